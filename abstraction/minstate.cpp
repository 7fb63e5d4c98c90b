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

enum class des_shape { bad_target, nondeterministic, deterministic };

// One pass over the transitions checks the targets and the determinism and
// finds the labels used; then the reverse index is laid out.  Nothing is
// laid out unless the DES is deterministic with targets in range.  Works on
// the editable state array and the flat view alike.
template <class Graph>
des_shape reverse_of(const Graph& states, reverse_graph& g) {
  const uint32_t n = uint32_t(graph_states(states));
  std::vector<int32_t> dense(65536, 0);
  bool nondet = false;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t prev = -1;
    for (const des_tran& t : graph_out(states, i)) {
      if (t.target < 0 || uint32_t(t.target) >= n) return des_shape::bad_target;
      if (int32_t(t.event) == prev) nondet = true;
      prev = t.event;
      dense[t.event] = 1;
    }
  }
  if (nondet) return des_shape::nondeterministic;
  g.events = 0;
  for (int32_t& d : dense) d = d ? g.events++ : -1;
  g.r = build_reverse<in_tran>(states, [&](uint32_t src, const des_tran& t) {
    return in_tran{int32_t(src), dense[t.event]};
  });
  return des_shape::deterministic;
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
// spares the dead state its transitions.
struct refiner {
  // keys[s]: the class key (marker bit and vocal output) of state s.
  refiner(const std::vector<uint16_t>& keys, const reverse_graph& g)
      : keys_(keys), g_(g), n_(int32_t(keys.size())) {}

  // Classes numbered by smallest member into class_of; returns the count.
  // rep[k] gets the smallest member of class k.
  int32_t run(std::vector<int32_t>& class_of, std::vector<int32_t>* rep) {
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
    std::vector<int32_t> start(65537, 0);
    for (const uint16_t k : keys_) ++start[size_t(k) + 1];
    for (size_t k = 0; k < 65536; ++k) {
      if (start[k + 1] > 0) {
        const int32_t b = int32_t(blocks_.size());
        blocks_.push_back({start[k], start[k], start[k] + start[k + 1]});
        work_.push_back(b);
      }
      start[k + 1] += start[k];
    }
    for (int32_t s = 0; s < n_; ++s) {
      const uint16_t k = keys_[size_t(s)];
      const int32_t pos = start[k]++;
      elems_[size_t(pos)] = s;
      where_[size_t(s)].pos = pos;
    }
    for (int32_t b = 0; b < int32_t(blocks_.size()); ++b)
      for (int32_t i = blocks_[size_t(b)].first; i < blocks_[size_t(b)].end; ++i)
        where_[size_t(elems_[size_t(i)])].block = b;
  }

  void refine() {
    const flat_vector<uint32_t>& first = g_.r.first;
    const in_tran* in = g_.r.in.data();
    std::vector<int32_t> count(size_t(g_.events), 0), start(size_t(g_.events), 0);
    std::vector<int32_t> seen;
    seen.reserve(size_t(g_.events));
    sources_.resize(g_.r.in.size());
    pairs_.resize(g_.r.in.size());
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

  const std::vector<uint16_t>& keys_;
  const reverse_graph& g_;
  const int32_t n_;
  flat_vector<int32_t> elems_;
  flat_vector<place> where_;
  flat_vector<block> blocks_;
  std::vector<int32_t> work_;
  std::vector<int32_t> touched_;
  flat_vector<int32_t> sources_;
  flat_vector<in_tran> pairs_;
};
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
  std::vector<int32_t> class_of, rep;
  int32_t classes = 0;
  {
    reverse_graph g;
    switch (reverse_of(states, g)) {
      case des_shape::bad_target: return false;
      case des_shape::nondeterministic: return minimize_des_pairwise(states);
      case des_shape::deterministic: break;
    }
    std::vector<uint16_t> keys(states.size());
    for (size_t i = 0; i < states.size(); ++i) keys[i] = class_key(states[i]);
    classes = refiner(keys, g).run(class_of, &rep);
  }
  if (classes == int32_t(states.size())) return false;
  // Equivalent members of a deterministic DES have the same labels with
  // targets in the same classes, so the smallest member's list, retargeted,
  // is the class's list: it is moved, not copied.  The one allocation comes
  // first, so a failure leaves the input as it was.
  std::vector<des_state> out(static_cast<size_t>(classes));
  for (int32_t k = 0; k < classes; ++k) {
    des_state& d = out[size_t(k)];
    des_state& s = states[size_t(rep[size_t(k)])];
    d.flags = class_key(s);
    d.trans = std::move(s.trans);
    for (des_tran& t : d.trans) t.target = class_of[size_t(t.target)];
  }
  states.swap(out);
  return true;
}

bool minimize_des(flat_graph& g) {
  const int32_t n = g.states();
  if (n == 0) return false;
  std::vector<int32_t> class_of, rep;
  int32_t classes = 0;
  {
    reverse_graph rg;
    switch (reverse_of(g, rg)) {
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
    classes = refiner(keys, rg).run(class_of, &rep);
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
