#include "abstraction/minstate.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "model/flat_graph.h"
#include "model/flat_vector.h"

namespace korv {
namespace {

// Marker bit and vocal output: the part of `flags` a class must agree on.
constexpr uint16_t CLASS_FLAGS = uint16_t(~(REACH_BIT | COREACH_BIT));

inline uint16_t class_key(const des_state& s) { return uint16_t(s.flags & CLASS_FLAGS); }

bool targets_in_range(const std::vector<des_state>& states) {
  const int64_t n = int64_t(states.size());
  for (const des_state& s : states)
    for (const des_tran& t : s.trans)
      if (t.target < 0 || t.target >= n) return false;
  return true;
}

// The incoming transitions of every state (the shared reverse index): the
// transitions into state t are in[first[t] .. first[t+1]), each as its
// source and its label renumbered densely (0 .. events-1).
struct in_tran {
  int32_t src;
  int32_t ev;
};
struct reverse_graph {
  reverse_index<in_tran> r;
  int32_t events = 0;
};

inline uint16_t graph_flags(const flat_graph& g, size_t i) { return g.flags[i]; }
inline uint16_t graph_flags(const std::vector<des_state>& s, size_t i) { return s[i].flags; }

enum class des_shape { bad_target, nondeterministic, deterministic };

// One pass over the transitions checks the targets and the determinism,
// finds the labels used and counts the transitions (into m).  Works on the
// editable state array and the flat view alike.
template <class Graph>
des_shape shape_of(const Graph& states, std::vector<int32_t>& dense, size_t& m) {
  const uint32_t n = uint32_t(graph_states(states));
  dense.assign(65536, 0);
  bool nondet = false;
  m = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t prev = -1;
    const auto out = graph_out(states, i);
    m += out.size();
    for (const des_tran& t : out) {
      if (t.target < 0 || uint32_t(t.target) >= n) return des_shape::bad_target;
      if (int32_t(t.event) == prev) nondet = true;
      prev = t.event;
      dense[t.event] = 1;
    }
  }
  return nondet ? des_shape::nondeterministic : des_shape::deterministic;
}

// The reverse index of a deterministic DES with targets in range, labels
// renumbered densely (`dense` as shape_of left it).
template <class Graph>
void reverse_of(const Graph& states, std::vector<int32_t>& dense, reverse_graph& g) {
  g.events = 0;
  for (int32_t& d : dense) d = d ? g.events++ : -1;
  g.r = build_reverse<in_tran>(states, [&](uint32_t src, const des_tran& t) {
    return in_tran{int32_t(src), dense[t.event]};
  });
}

// Signatures are a few words long: a plain loop beats a call to memcmp.
inline bool same_words(const uint64_t* a, const uint64_t* b, size_t len) {
  for (size_t i = 0; i < len; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Rounds of signature refinement: a state's next class is given by its
// class and, transition by transition, the label and the class of the
// target; states with equal signatures (compared whole, not by hash) share
// it.  Throughout the rounds a class goes by its smallest member, so a
// class that does not split keeps its name and a class of one state, which
// cannot split, is never looked at again: a round costs in proportion to
// the states of larger classes (the open states), not to all of them.  A
// round is three passes over the open states: their signatures and hashes
// (the targets' classes asked for ahead), the table where each joins the
// first earlier one of the same signature, and the renaming, which also
// drops the states whose class is now single.  A table slot leads straight
// to the signature it holds, and that signature's entry counts the states
// that joined it, so a state costs the table two fetches at most, both
// asked for ahead.
//
// Returns true when the classes are stable (no round splits them).
// Otherwise `open` is left with the states the last round looked at, and
// `coarse` with their classes one round before (for every state when
// whole_refine), which `cls` refines and is stable against (members of a
// class of `cls` have the same labels into the same classes of `coarse`);
// the classes of the other states are single and final.  Classes in and
// out are named by smallest member; `open` lists the states of classes of
// two or more, ascending, and `m` bounds their transitions.

// Whether the refiner takes the whole graph rather than the k open states
// among n: when nearly every state is open.
inline bool whole_refine(size_t k, size_t n) { return k * 4 > n * 3; }

inline uint64_t signature_step(uint64_t h, uint64_t v) {
  h ^= v;
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

template <class Graph>
bool signature_rounds(const Graph& g, size_t m, flat_vector<int32_t>& cls,
                      flat_vector<int32_t>& open, flat_vector<int32_t>& coarse) {
  // An open state's entry: its number and (once it heads a class) the
  // count of the others that joined it; its length and class; then label
  // and target class per transition.
  const size_t words = m + 2 * open.size();
  if (words >= UINT32_MAX) throw std::bad_alloc();
  flat_vector<uint64_t> sig(words);
  const size_t n = graph_states(g);
  flat_vector<uint64_t> hash(open.size());
  flat_vector<uint32_t> joined(open.size());  // the entry of the class it joins
  struct slot {
    uint32_t tag;  // high half of the signature's hash
    uint32_t at;   // the entry of the signature; EMPTY = none
  };
  constexpr uint32_t EMPTY = UINT32_MAX;
  flat_vector<slot> table;
  constexpr size_t AHEAD = 16;
  // Below this many open states a round's arrays stay in the caches, and
  // asking ahead only costs.
  constexpr size_t FETCH_AHEAD_FROM = size_t(1) << 14;
  auto same = [&](size_t a, size_t b) {
    return sig[a + 1] == sig[b + 1] &&
           same_words(sig.data() + a + 2, sig.data() + b + 2, size_t(sig[a + 1] >> 32));
  };
  constexpr int ROUNDS = 16;
  int slow = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    const size_t k = open.size();
    if (k == 0) return true;
    const bool far = k >= FETCH_AHEAD_FROM;
    // The entries, in open-state order.
    size_t at = 0, heads_before = 0;
    for (size_t i = 0; i < k; ++i) {
      if (far && i + AHEAD < k)
        for (const des_tran& t : graph_out(g, uint32_t(open[i + AHEAD])))
          prefetch_line(&cls[size_t(t.target)]);
      const int32_t s = open[i];
      const auto out = graph_out(g, uint32_t(s));
      const int32_t c = cls[size_t(s)];
      heads_before += c == s;
      sig[at++] = uint32_t(s);
      sig[at++] = uint64_t(out.size()) << 32 | uint32_t(c);
      uint64_t h = (0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(c))) * 0xD6E8FEB86659FD93ull;
      for (const des_tran& t : out) {
        const uint64_t v = uint64_t(t.event) << 32 | uint32_t(cls[size_t(t.target)]);
        sig[at++] = v;
        h = signature_step(h, v);
      }
      hash[i] = h;
    }
    size_t cap = 1024;
    while (cap < 2 * k) cap *= 2;  // at most half full
    const size_t mask = cap - 1;
    // Each state joins the first earlier one of the same signature: the
    // slot is asked for well ahead, the signature it leads to once the
    // slot is near.
    table.assign(cap, slot{0, EMPTY});
    size_t heads = 0;
    at = 0;
    for (size_t i = 0; i < k; ++i) {
      if (far && i + 2 * AHEAD < k) prefetch_line(&table[size_t(hash[i + 2 * AHEAD]) & mask]);
      if (far && i + AHEAD < k) {
        const uint64_t hj = hash[i + AHEAD];
        const slot& sj = table[size_t(hj) & mask];
        if (sj.at != EMPTY && sj.tag == uint32_t(hj >> 32)) prefetch_line(sig.data() + sj.at);
      }
      const size_t own = at;
      at += size_t(sig[own + 1] >> 32) + 2;
      const uint64_t h = hash[i];
      const uint32_t tag = uint32_t(h >> 32);
      for (size_t j = size_t(h) & mask;; j = (j + 1) & mask) {
        slot& sl = table[j];
        if (sl.at == EMPTY) {
          sl = {tag, uint32_t(own)};
          joined[i] = uint32_t(own);
          ++heads;
          break;
        }
        if (sl.tag == tag && same(own, sl.at)) {
          joined[i] = sl.at;
          sig[sl.at] += uint64_t(1) << 32;
          break;
        }
      }
    }
    const int32_t fresh = int32_t(heads - heads_before);
    if (fresh == 0) return true;
    // A round that splits off under half a percent of the states it looked
    // at is slow going; two of them in a row leave the rest to the refiner,
    // which also takes what the last round leaves.
    slow = int64_t(fresh) * 200 < int64_t(k) ? slow + 1 : 0;
    const bool last = slow == 2 || round == ROUNDS - 1;
    if (last && whole_refine(k, n)) {
      coarse = cls;
    } else if (last) {
      coarse.resize(k);
      for (size_t i = 0; i < k; ++i) coarse[i] = cls[size_t(open[i])];
    }
    // The new classes; the states of classes that are now single leave.
    size_t kept = 0;
    for (size_t i = 0; i < k; ++i) {
      if (far && i + AHEAD < k) prefetch_line(sig.data() + joined[i + AHEAD]);
      const uint64_t head = sig[joined[i]];
      cls[size_t(open[i])] = int32_t(uint32_t(head));
      if (!last && (head >> 32)) open[kept++] = open[i];
    }
    if (last) return false;
    open.resize(kept);
  }
  return false;  // not reached
}

// Hopcroft's refinement over flat arrays.  The states of a block lie
// together in `elems`; marking a state swaps it into the marked prefix of
// its block, and a split hands the smaller part a new block number.  Every
// block taken from the worklist acts as splitter for all labels at once:
// the sources of its incoming transitions are gathered per label, and each
// label's sources are marked and split in turn.  A new block is always the
// smaller part, so it alone goes on the worklist, which bounds the work by
// O(m log n).  A missing transition acts as one into a dead state that
// stays alone in its block; putting every initial block on the worklist
// spares the dead state its transitions.  When the initial blocks refine
// a coarser partition that they are stable against, each coarse class
// needs all its blocks but one as splitters (the classic start of the
// refinement, the whole state set being the coarse class there): the
// largest one stays off the worklist, and a start that signature rounds
// have nearly settled costs next to nothing.
struct refiner {
  // keys[s]: the initial class of state s, 0 .. key_count-1 (by marker
  // bit and vocal output, or a refinement of that); coarse, when given,
  // the partition the keys are stable against.
  refiner(const flat_vector<int32_t>& keys, int32_t key_count, const reverse_graph& g,
          const flat_vector<int32_t>* coarse = nullptr)
      : keys_(keys), key_count_(key_count), g_(g), n_(int32_t(keys.size())), coarse_(coarse) {}

  // Classes numbered by smallest member into class_of; returns the count.
  // rep[k] gets the smallest member of class k.
  int32_t run(flat_vector<int32_t>& class_of, std::vector<int32_t>* rep) {
    initial_blocks();
    refine();
    std::vector<int32_t> number(blocks_.size(), -1);
    class_of.resize(size_t(n_));
    int32_t classes = 0;
    if (rep) rep->clear();
    for (int32_t s = 0; s < n_; ++s) {
      int32_t& k = number[size_t(where_[size_t(s)].block)];
      if (k < 0) {
        k = classes++;
        if (rep) rep->push_back(s);
      }
      class_of[size_t(s)] = k;
    }
    return classes;
  }

  struct place {
    int32_t block, pos;
  };
  struct block {
    int32_t first, mid, end;  // [first, mid) marked, [mid, end) not
  };

  // Blocks by marker bit and vocal output: a counting sort on the flag
  // key keeps the states of a block in state order.
  void initial_blocks() {
    elems_.resize(size_t(n_));
    where_.resize(size_t(n_));
    blocks_.clear();
    blocks_.reserve(size_t(n_));
    std::vector<int32_t> start(size_t(key_count_) + 1, 0);
    for (const int32_t k : keys_) ++start[size_t(k) + 1];
    for (size_t k = 0; k < size_t(key_count_); ++k) {
      if (start[k + 1] > 0) {
        const int32_t b = int32_t(blocks_.size());
        blocks_.push_back({start[k], start[k], start[k] + start[k + 1]});
        work_.push_back(b);
      }
      start[k + 1] += start[k];
    }
    for (int32_t s = 0; s < n_; ++s) {
      const int32_t k = keys_[size_t(s)];
      const int32_t pos = start[size_t(k)]++;
      elems_[size_t(pos)] = s;
      where_[size_t(s)].pos = pos;
    }
    for (int32_t b = 0; b < int32_t(blocks_.size()); ++b)
      for (int32_t i = blocks_[size_t(b)].first; i < blocks_[size_t(b)].end; ++i)
        where_[size_t(elems_[size_t(i)])].block = b;
    if (coarse_) seed_from_coarse();
  }

  // The worklist for a start stable against *coarse_: every block but the
  // largest of its coarse class (the first of equals).
  void seed_from_coarse() {
    const flat_vector<int32_t>& coarse = *coarse_;
    int32_t coarse_count = 0;
    for (const int32_t c : coarse) coarse_count = std::max(coarse_count, c + 1);
    std::vector<int32_t> largest(size_t(coarse_count), -1);
    auto size_of = [&](int32_t b) { return blocks_[size_t(b)].end - blocks_[size_t(b)].first; };
    auto class_of = [&](int32_t b) { return coarse[size_t(elems_[size_t(blocks_[size_t(b)].first)])]; };
    for (int32_t b = 0; b < int32_t(blocks_.size()); ++b) {
      int32_t& l = largest[size_t(class_of(b))];
      if (l < 0 || size_of(b) > size_of(l)) l = b;
    }
    work_.clear();
    for (int32_t b = 0; b < int32_t(blocks_.size()); ++b)
      if (largest[size_t(class_of(b))] != b) work_.push_back(b);
  }

  void refine() {
    const flat_vector<uint32_t>& first = g_.r.first;
    const in_tran* in = g_.r.in.data();
    std::vector<int32_t> count(size_t(g_.events), 0), start(size_t(g_.events), 0);
    std::vector<int32_t> seen;
    seen.reserve(size_t(g_.events));
    // A block only ever loses states, so the incoming transitions of the
    // largest initial block bound what one splitter copies out.
    uint32_t most = 0;
    for (const block& x : blocks_) {
      uint32_t in_count = 0;
      for (int32_t i = x.first; i < x.end; ++i) {
        const int32_t t = elems_[size_t(i)];
        in_count += first[size_t(t) + 1] - first[size_t(t)];
      }
      most = std::max(most, in_count);
    }
    sources_.resize(most);
    pairs_.resize(most);
    touched_.reserve(size_t(n_));
    while (!work_.empty()) {
      const int32_t b = work_.back();
      work_.pop_back();
      const int32_t lo = blocks_[size_t(b)].first, hi = blocks_[size_t(b)].end;
      // Copy the incoming transitions of the block out, counting them per
      // label.  The block's states lie anywhere in the reverse graph, so
      // their entries are fetched well ahead of use.
      seen.clear();
      int32_t total = 0;
      for (int32_t i = lo; i < hi; ++i) {
        if (i + AHEAD < hi) __builtin_prefetch(&first[size_t(elems_[size_t(i + AHEAD)])]);
        if (i + AHEAD / 2 < hi) __builtin_prefetch(&in[first[size_t(elems_[size_t(i + AHEAD / 2)])]]);
        const int32_t t = elems_[size_t(i)];
        for (uint32_t k = first[size_t(t)]; k < first[size_t(t) + 1]; ++k) {
          const in_tran p = in[k];
          if (count[size_t(p.ev)]++ == 0) seen.push_back(p.ev);
          pairs_[size_t(total++)] = p;
        }
      }
      if (seen.empty()) continue;
      // Sources grouped by label.
      for (int32_t e = 0, at = 0; e < int32_t(seen.size()); ++e) {
        const int32_t l = seen[size_t(e)];
        start[size_t(l)] = at;
        at += count[size_t(l)];
        count[size_t(l)] = start[size_t(l)];
      }
      for (int32_t j = 0; j < total; ++j)
        sources_[size_t(count[size_t(pairs_[size_t(j)].ev)]++)] = pairs_[size_t(j)].src;
      for (int32_t l : seen) {
        const int32_t* src = sources_.data() + start[size_t(l)];
        const int32_t len = count[size_t(l)] - start[size_t(l)];
        count[size_t(l)] = 0;
        for (int32_t j = 0; j < len; ++j) {
          if (j + AHEAD < len) __builtin_prefetch(&where_[size_t(src[j + AHEAD])]);
          if (j + AHEAD / 2 < len) {
            const place& w = where_[size_t(src[j + AHEAD / 2])];
            __builtin_prefetch(&blocks_[size_t(w.block)], 1);
            __builtin_prefetch(&elems_[size_t(w.pos)], 1);
          }
          mark(src[j]);
        }
        split();
      }
    }
  }

  void mark(int32_t s) {
    place& w = where_[size_t(s)];
    block& x = blocks_[size_t(w.block)];
    const int32_t i = w.pos, j = x.mid;
    if (i < j) return;  // already marked
    if (j == x.first) touched_.push_back(w.block);
    const int32_t other = elems_[size_t(j)];
    elems_[size_t(i)] = other;
    where_[size_t(other)].pos = i;
    elems_[size_t(j)] = s;
    w.pos = j;
    x.mid = j + 1;
  }

  void split() {
    for (int32_t b : touched_) {
      block& x = blocks_[size_t(b)];
      if (x.mid == x.end) {
        x.mid = x.first;
        continue;
      }
      block y;
      if (x.mid - x.first <= x.end - x.mid) {
        y = {x.first, x.first, x.mid};
        x.first = x.mid;
      } else {
        y = {x.mid, x.mid, x.end};
        x.end = x.mid;
        x.mid = x.first;
      }
      const int32_t nb = int32_t(blocks_.size());
      blocks_.push_back(y);  // capacity n: x stays valid
      for (int32_t i = y.first; i < y.end; ++i) where_[size_t(elems_[size_t(i)])].block = nb;
      work_.push_back(nb);
    }
    touched_.clear();
  }

  // How far ahead the gathering and marking loops fetch.
  static constexpr int32_t AHEAD = 16;

  const flat_vector<int32_t>& keys_;
  const int32_t key_count_;
  const reverse_graph& g_;
  const int32_t n_;
  const flat_vector<int32_t>* coarse_;
  flat_vector<int32_t> elems_;
  flat_vector<place> where_;
  flat_vector<block> blocks_;
  std::vector<int32_t> work_;
  std::vector<int32_t> touched_;
  flat_vector<int32_t> sources_;
  flat_vector<in_tran> pairs_;
};

// What the signature rounds leave to the refiner: the states `open` (the
// last round's, ascending) with their classes in `cls` and the coarser
// classes `coarse` they are stable against.  Every other state is alone in
// its class and stays so; as a splitter it would not be taken (it is the
// largest block of its coarse class), and as a source it cannot split, so
// the refiner works on the open states and the transitions among them
// alone, numbered locally.  Their classes go back to `cls`, named by
// smallest member, and the result is false.  When nearly every state is
// open, the refiner takes the whole graph instead and numbers the classes
// of all states into class_of and rep itself: the result is then true.
template <class Graph>
bool refine_open(const Graph& g, std::vector<int32_t>& dense, const flat_vector<int32_t>& open,
                 const flat_vector<int32_t>& coarse, flat_vector<int32_t>& cls,
                 flat_vector<int32_t>& class_of, std::vector<int32_t>& rep) {
  const size_t n = graph_states(g), k = open.size();
  if (whole_refine(k, n)) {
    // Nearly every state is open: the whole graph, not a copy of it, with
    // `coarse` given for every state.
    flat_vector<int32_t> keys(n);
    int32_t count = 0;
    for (size_t s = 0; s < n; ++s) {
      const int32_t c = cls[s];
      keys[s] = c == int32_t(s) ? count++ : keys[size_t(c)];
    }
    reverse_graph rg;
    reverse_of(g, dense, rg);
    refiner(keys, count, rg, &coarse).run(class_of, &rep);
    return true;
  }
  flat_vector<int32_t> local(n, -1);
  for (size_t i = 0; i < k; ++i) local[size_t(open[i])] = int32_t(i);
  flat_graph sub;
  sub.first.resize(k + 1);
  sub.flags.resize(k);
  for (size_t i = 0; i < k; ++i) {
    for (const des_tran& t : graph_out(g, uint32_t(open[i]))) {
      const int32_t to = local[size_t(t.target)];
      if (to >= 0) sub.tran.push_back({to, t.event});
    }
    sub.first[i + 1] = uint32_t(sub.tran.size());
  }
  // A class of an open state has only open members, its smallest one
  // among them: local names by smallest member.
  flat_vector<int32_t> keys(k), sub_coarse(k), sub_class;
  for (size_t i = 0; i < k; ++i) {
    keys[i] = local[size_t(cls[size_t(open[i])])];
    sub_coarse[i] = local[size_t(coarse[i])];
  }
  reverse_graph rg;
  reverse_of(sub, dense, rg);
  std::vector<int32_t> sub_rep;
  refiner(keys, int32_t(k), rg, &sub_coarse).run(sub_class, &sub_rep);
  for (size_t i = 0; i < k; ++i) cls[size_t(open[i])] = open[size_t(sub_rep[size_t(sub_class[i])])];
  return false;
}

// The classes of a deterministic DES with targets in range, numbered by
// smallest member (rep[k] is the smallest member of class k): signature
// rounds first, the refiner for what they leave.  `keys` are the states'
// class keys, `dense` the labels as shape_of found them.
template <class Graph>
int32_t classify(const Graph& g, size_t m, const std::vector<uint16_t>& keys,
                 std::vector<int32_t>& dense,
                 flat_vector<int32_t>& class_of, std::vector<int32_t>& rep) {
  const size_t n = keys.size();
  // The first classes, by key, each named by its first state; the states
  // of keys met more than once are open.
  flat_vector<int32_t> cls(n), open;
  {
    std::vector<int32_t> first(65536, -1);
    std::vector<uint8_t> again(65536, 0);
    size_t k = 0;
    for (size_t s = 0; s < n; ++s) {
      const uint16_t key = keys[s];
      int32_t& f = first[key];
      if (f < 0) {
        f = int32_t(s);
      } else {
        k += again[key] ? 1 : 2;
        again[key] = 1;
      }
      cls[s] = f;
    }
    open.resize(k);
    k = 0;
    for (size_t s = 0; s < n; ++s)
      if (again[keys[s]]) open[k++] = int32_t(s);
  }
  flat_vector<int32_t> coarse;
  if (!signature_rounds(g, m, cls, open, coarse) &&
      refine_open(g, dense, open, coarse, cls, class_of, rep))
    return int32_t(rep.size());
  // Classes named by smallest member, numbered in that order: a member's
  // class is numbered before it is met.
  class_of.resize(n);
  rep.clear();
  for (size_t s = 0; s < n; ++s) {
    const int32_t c = cls[s];
    if (c == int32_t(s)) {
      class_of[s] = int32_t(rep.size());
      rep.push_back(c);
    } else {
      class_of[s] = class_of[size_t(c)];
    }
  }
  return int32_t(rep.size());
}

// Builds the reduced DES from the pairwise classification with `classes`
// classes: every member contributes (event, class of target) to its class.
std::vector<des_state> build_reduced(const std::vector<des_state>& states,
                                     const std::vector<int32_t>& class_of, int32_t classes) {
  std::vector<des_state> out(static_cast<size_t>(classes));
  for (size_t i = 0; i < states.size(); ++i) {
    des_state& r = out[size_t(class_of[i])];
    r.flags = class_key(states[i]);
    for (const des_tran& t : states[i].trans) tran_insert(r.trans, {class_of[size_t(t.target)], t.event});
  }
  return out;
}

bool pair_insert(std::vector<state_pair>& v, state_pair p) { return sorted_insert(v, p); }
bool pair_find(const std::vector<state_pair>& v, state_pair p) { return sorted_find(v, p); }

// The pairwise classification: class_of filled, class count returned.
int32_t pairwise_classes(const std::vector<des_state>& states, std::vector<int32_t>& class_of) {
  const int32_t n = int32_t(states.size());
  class_of.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) class_of[size_t(i)] = i;
  std::vector<char> classified(static_cast<size_t>(n), 0);
  std::vector<state_pair> assumed;
  int32_t last_class = -1;
  int32_t count = n;
  for (int32_t r = 0; r < n; ++r) {
    if (classified[size_t(r)]) continue;
    class_of[size_t(r)] = ++last_class;
    classified[size_t(r)] = 1;
    const des_state& sr = states[size_t(r)];
    for (int32_t j = r + 1; j < n; ++j) {
      if (classified[size_t(j)]) continue;
      const des_state& sj = states[size_t(j)];
      if (sr.trans.size() != sj.trans.size() || class_key(sr) != class_key(sj)) continue;
      bool equivalent = sr.trans.empty();
      if (!equivalent) {
        assumed.clear();
        equivalent = states_equivalent(r, j, states, states, class_of, assumed) == 1;
      }
      if (equivalent) {
        class_of[size_t(j)] = class_of[size_t(r)];
        classified[size_t(j)] = 1;
        --count;
      }
    }
  }
  return count;
}

// The states' flags and lists as one flat graph (no origins, no timers).
// The records and then the lists are fetched a few states ahead.
flat_graph flat_copy(const std::vector<des_state>& states) {
  const size_t n = states.size();
  flat_graph g;
  g.flags.resize(n);
  g.first.resize(n + 1);
  size_t m = 0;
  for (size_t s = 0; s < n; ++s) {
    g.flags[s] = states[s].flags;
    g.first[s] = uint32_t(m);
    m += states[s].trans.size();
  }
  g.first[n] = uint32_t(m);
  g.tran.resize(m);
  constexpr size_t AHEAD = 8;
  des_tran* out = g.tran.data();
  for (size_t s = 0; s < n; ++s) {
    if (s + AHEAD < n) prefetch_line(states[s + AHEAD].trans.data());
    const std::vector<des_tran>& t = states[s].trans;
    out = std::copy(t.begin(), t.end(), out);
  }
  return g;
}

// The minimized graph's states and transitions replace g's; the state
// origins and timers of the old states no longer apply.
void take_minimized(flat_graph& g, flat_graph& m) {
  g.first = std::move(m.first);
  g.tran = std::move(m.tran);
  g.flags = std::move(m.flags);
  g.origin.clear();
  g.timer_first.clear();
  g.timers.clear();
}

}  // namespace

int states_equivalent(int32_t p, int32_t q, const std::vector<des_state>& a,
                      const std::vector<des_state>& b, const std::vector<int32_t>& class_of,
                      std::vector<state_pair>& assumed) {
  // One entry per pending pair: the pair and the positions reached in its
  // two lists.  Positions are full-width: a nondeterministic state may hold
  // up to 32767 transitions.
  struct frame {
    int32_t s1, s2;
    size_t i, j;
  };
  std::vector<frame> stack;
  int32_t s1 = p, s2 = q;
  size_t i = 0, j = 0;
  int result = 0;
  for (;;) {
    // Walk the current pair until it settles or descends.
    bool descend = false;
    for (;;) {
      const des_state& x = a[size_t(s1)];
      const des_state& y = b[size_t(s2)];
      if (i >= x.trans.size()) {
        result = j >= y.trans.size() ? 1 : 0;
        break;
      }
      if (j >= y.trans.size() || x.trans[i].event != y.trans[j].event) {
        result = 0;
        break;
      }
      pair_insert(assumed, {s1, s2});
      const int32_t t1 = x.trans[i].target;
      const int32_t t2 = y.trans[j].target;
      if (t1 == t2 || class_of[size_t(t1)] == class_of[size_t(t2)] ||
          pair_find(assumed, {t1, t2})) {
        ++i;
        ++j;
        continue;
      }
      const des_state& u = a[size_t(t1)];
      const des_state& v = b[size_t(t2)];
      if (class_key(u) != class_key(v) || u.trans.size() != v.trans.size()) {
        result = 0;
        break;
      }
      stack.push_back({s1, s2, i, j});
      s1 = t1;
      s2 = t2;
      i = j = 0;
      descend = true;
      break;
    }
    if (descend) continue;
    // Unwind: a settled pair lets its parent go on; a failure ends the test.
    if (stack.empty() || result == 0) return result;
    const frame f = stack.back();
    stack.pop_back();
    s1 = f.s1;
    s2 = f.s2;
    i = f.i + 1;
    j = f.j + 1;
  }
}

bool minimize_des_pairwise(std::vector<des_state>& states) {
  if (states.empty() || !targets_in_range(states)) return false;
  std::vector<int32_t> class_of;
  const int32_t classes = pairwise_classes(states, class_of);
  if (classes == int32_t(states.size())) return false;
  states = build_reduced(states, class_of, classes);
  return true;
}

bool minimize_des(std::vector<des_state>& states) {
  // A target outside the state range cannot be classified; such a DES is
  // left as it is.
  if (states.empty()) return false;
  flat_vector<int32_t> class_of;
  std::vector<int32_t> rep;
  int32_t classes = 0;
  // The class count, or -1 for a target out of range, 0 for a
  // nondeterministic DES.
  auto classes_of = [&](const auto& g) {
    std::vector<int32_t> dense;
    size_t m = 0;
    switch (shape_of(g, dense, m)) {
      case des_shape::bad_target: return -1;
      case des_shape::nondeterministic: return 0;
      case des_shape::deterministic: break;
    }
    std::vector<uint16_t> keys(graph_states(g));
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = uint16_t(graph_flags(g, i) & CLASS_FLAGS);
    return classify(g, m, keys, dense, class_of, rep);
  };
  // The rounds walk every list several times; once the records outgrow
  // the caches, lists spread over the heap are gathered into one flat
  // copy first.
  constexpr size_t FLAT_COPY_FROM = size_t(1) << 15;
  classes = states.size() >= FLAT_COPY_FROM ? classes_of(flat_copy(states)) : classes_of(states);
  if (classes < 0) return false;
  if (classes == 0) return minimize_des_pairwise(states);
  if (classes == int32_t(states.size())) return false;
  // Equivalent members of a deterministic DES have the same labels with
  // targets in the same classes, so the smallest member's list, retargeted,
  // is the class's list.  Class k's smallest member is state k or a later
  // one, so the classes are laid out in place, front to back, with their
  // lists moved and not copied; nothing is allocated.
  for (int32_t k = 0; k < classes; ++k) {
    des_state& d = states[size_t(k)];
    const size_t r = size_t(rep[size_t(k)]);
    if (r != size_t(k)) d.trans = std::move(states[r].trans);
    d.flags = class_key(states[r]);
    if (!d.atg_origin.empty()) d.atg_origin = {};
    if (!d.timers.empty()) d.timers = {};
    for (des_tran& t : d.trans) t.target = class_of[size_t(t.target)];
  }
  states.resize(size_t(classes));
  return true;
}

bool minimize_des(flat_graph& g) {
  const int32_t n = g.states();
  if (n == 0) return false;
  flat_vector<int32_t> class_of;
  std::vector<int32_t> rep;
  int32_t classes = 0;
  {
    std::vector<int32_t> dense;
    size_t m = 0;
    switch (shape_of(g, dense, m)) {
      case des_shape::bad_target: return false;
      case des_shape::nondeterministic: {
        des d = to_des(g);
        if (!minimize_des_pairwise(d.states)) return false;
        flat_graph m = to_flat(d);
        take_minimized(g, m);
        return true;
      }
      case des_shape::deterministic: break;
    }
    std::vector<uint16_t> keys(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) keys[size_t(i)] = uint16_t(g.flags[size_t(i)] & CLASS_FLAGS);
    classes = classify(g, m, keys, dense, class_of, rep);
  }
  if (classes == n) return false;
  // Each class takes its smallest member's list, retargeted (see above).
  flat_graph out;
  out.first.reserve(size_t(classes) + 1);
  out.flags.resize(size_t(classes));
  size_t m = 0;
  for (int32_t k = 0; k < classes; ++k) m += g.out(rep[size_t(k)]).size();
  out.tran.reserve(m);
  for (int32_t k = 0; k < classes; ++k) {
    const int32_t r = rep[size_t(k)];
    out.flags[size_t(k)] = uint16_t(g.flags[size_t(r)] & CLASS_FLAGS);
    for (const des_tran& t : g.out(r)) out.tran.push_back({class_of[size_t(t.target)], t.event});
    out.first.push_back(uint32_t(out.tran.size()));
  }
  take_minimized(g, out);
  return true;
}

}  // namespace korv
