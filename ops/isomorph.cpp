#include "ops/isomorph.h"

#include <algorithm>
#include <new>
#include <span>
#include <unordered_map>

#include "model/flat_vector.h"

namespace korv {
namespace {

constexpr uint16_t KEPT_FLAGS = uint16_t(~(REACH_BIT | COREACH_BIT));

bool in_range(int32_t t, size_t n) { return t >= 0 && size_t(t) < n; }

// A DES laid out for the walk: one 16-byte record per state holding its
// list's place, its flags and the state it is matched with (-1 while
// unmatched), and every transition list end to end.  Whether a state is
// matched, and with what, is thus read from the record the walk fetches
// anyway.
struct flat_des {
  struct head {
    uint32_t first_low = 0;
    uint32_t count = 0;
    uint16_t flags = 0;  // without the reach bits
    uint16_t first_high = 0;
    int32_t image = -1;
    uint64_t first() const { return uint64_t(first_high) << 32 | first_low; }
  };
  static_assert(sizeof(head) == 16);
  std::vector<head> heads;
  std::vector<des_tran> trans;

  std::span<const des_tran> out(int32_t s) const {
    const head& h = heads[size_t(s)];
    return {trans.data() + h.first(), h.count};
  }
  const des_tran* out_data(int32_t s) const { return trans.data() + heads[size_t(s)].first(); }
};

// The number of transitions, in one pass over the state array (the lists
// themselves are not read).
int64_t count(const des& d) {
  int64_t trans = 0;
  for (const des_state& s : d.states) trans += int64_t(s.trans.size());
  return trans;
}

// False when a target is out of range or d has not exactly `trans`
// transitions (so that d2 is measured while it is copied).  `markers`
// receives the number of marker states.  Lists beyond what a record can
// place could not be held in memory anyway: they count as an allocation
// failure.
bool flatten(const des& d, int64_t trans, flat_des& f, int64_t& markers) {
  const size_t n = d.states.size();
  if (uint64_t(trans) >= uint64_t(1) << 48) throw std::bad_alloc();
  f.heads.resize(n);
  f.trans.resize(size_t(trans));
  markers = 0;
  uint64_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    // The lists lie wherever they were allocated: fetched a few states ahead.
    if (i + 32 < n) __builtin_prefetch(d.states[i + 32].trans.data());
    const des_state& s = d.states[i];
    const std::vector<des_tran>& t = s.trans;
    if (t.size() > uint64_t(trans) - at) return false;
    if (t.size() > UINT32_MAX) throw std::bad_alloc();
    flat_des::head& h = f.heads[i];
    h.first_low = uint32_t(at);
    h.first_high = uint16_t(at >> 32);
    h.count = uint32_t(t.size());
    h.flags = uint16_t(s.flags & KEPT_FLAGS);
    h.image = -1;
    markers += is_marked(s);
    for (const des_tran& x : t) {
      if (!in_range(x.target, n)) return false;
      f.trans[size_t(at++)] = x;
    }
  }
  return at == uint64_t(trans);
}

bool contains(std::span<const des_tran> v, des_tran x) {
  auto it = std::lower_bound(v.begin(), v.end(), x);
  return it != v.end() && !(x < *it);
}

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

std::vector<int32_t> in_degrees(const flat_des& d) {
  std::vector<int32_t> in(d.heads.size(), 0);
  for (const des_tran& t : d.trans) ++in[size_t(t.target)];
  return in;
}

// What a renumbering cannot change about a state: flags, its events in
// order, the number of its incoming transitions.
std::vector<uint64_t> signatures(const flat_des& d, const std::vector<int32_t>& in_degree) {
  std::vector<uint64_t> sig(d.heads.size());
  for (size_t i = 0; i < d.heads.size(); ++i) {
    const flat_des::head& s = d.heads[i];
    uint64_t h = mix(s.flags, uint64_t(in_degree[i]) << 20 | s.count);
    for (const des_tran& t : d.out(int32_t(i))) h = mix(h, t.event);
    sig[i] = h;
  }
  return sig;
}

// The search for the bijection, kept in the images of both DES' records
// (d1's: f, d2's: its inverse).  Both DES have n states, only targets in
// range and every image -1 (the caller sees to it).
class iso_search {
 public:
  iso_search(flat_des& a, flat_des& b) : a_(a), b_(b), n_(a.heads.size()) {}

  bool run(std::vector<int32_t>& correspondence);

 private:
  // A point where the search chose, with what it needs to choose again.
  struct choice {
    int32_t s1 = 0;
    size_t pos = 0, end = 0;  // candidates left: list positions, or bucket positions
    bool in_group = false;    // a target of a nondeterministic event (else: unreached)
    int32_t group_owner = 0;  // the d2 state whose list holds the candidates
    size_t trail = 0, groups = 0, group_pos = 0, next_unmatched = 0, bucket = 0, cursor = 0;
  };
  // The transitions of d1 state s1 on one event that it has several times.
  struct group {
    int32_t s1;
    uint32_t first, count;
  };

  bool compatible(int32_t s1, int32_t s2) const;
  bool assign(int32_t s1, int32_t s2);  // with propagation; false on contradiction
  int32_t next_candidate(choice& c) const;
  void undo(const choice& c);
  bool next_choice(choice& c);  // false when every state is matched
  void prepare_choices();
  bool whole_map_carries() const;

  int32_t f(int32_t s1) const { return a_.heads[size_t(s1)].image; }
  int32_t g(int32_t s2) const { return b_.heads[size_t(s2)].image; }

  struct pair {
    int32_t s1, s2;
  };
  flat_des& a_;
  flat_des& b_;
  size_t n_;
  flat_array<int32_t> trail_;
  flat_array<pair> queue_;
  std::vector<group> groups_;
  size_t group_pos_ = 0;
  size_t next_unmatched_ = 0;
  bool grouped_ = false;  // some matched state has an event several times

  // Made at the first choice (prepare_choices): a walk that never chooses
  // needs none of it.
  bool choosing_ = false;
  std::vector<int32_t> in1_, in2_;
  std::vector<int64_t> rev_first_;
  std::vector<des_tran> rev_;           // (source, event) of d1's incoming transitions
  std::vector<int32_t> bucket_states_;  // d2's states by signature, ascending in each
  std::vector<size_t> bucket_of1_;      // per d1 state: its bucket, SIZE_MAX for none
  std::vector<size_t> bucket_end_, cursor_;
};

inline bool iso_search::compatible(int32_t s1, int32_t s2) const {
  const flat_des::head& x = a_.heads[size_t(s1)];
  const flat_des::head& y = b_.heads[size_t(s2)];
  if (x.flags != y.flags || x.count != y.count) return false;
  if (choosing_ && in1_[size_t(s1)] != in2_[size_t(s2)]) return false;
  const des_tran* tx = a_.trans.data() + x.first();
  const des_tran* ty = b_.trans.data() + y.first();
  for (uint32_t k = 0; k < x.count; ++k)
    if (tx[k].event != ty[k].event) return false;
  return true;
}

bool iso_search::assign(int32_t s1, int32_t s2) {
  queue_.clear();
  queue_.push_back(pair{s1, s2});
  for (size_t head = 0; head < queue_.size(); ++head) {
    // The walk jumps about both DES: the records of the pairs some places
    // ahead are fetched while this one is looked at, and then, since most
    // pairs come again already matched, only a new one's other record and
    // lists.
    if (head + 128 < queue_.size()) __builtin_prefetch(&a_.heads[size_t(queue_[head + 128].s1)]);
    if (head + 64 < queue_.size()) {
      const pair p = queue_[head + 64];
      const flat_des::head& h = a_.heads[size_t(p.s1)];
      if (h.image < 0) {
        __builtin_prefetch(&b_.heads[size_t(p.s2)]);
        __builtin_prefetch(a_.trans.data() + h.first());
      }
    }
    if (head + 24 < queue_.size()) {
      const pair p = queue_[head + 24];
      if (a_.heads[size_t(p.s1)].image < 0) __builtin_prefetch(b_.out_data(p.s2));
    }
    const auto [x1, x2] = queue_[head];
    flat_des::head& h1 = a_.heads[size_t(x1)];
    if (h1.image == x2) continue;
    flat_des::head& h2 = b_.heads[size_t(x2)];
    if (h1.image >= 0 || h2.image >= 0 || !compatible(x1, x2)) return false;
    h1.image = x2;
    h2.image = x1;
    trail_.push_back(x1);
    const std::span<const des_tran> t1 = a_.out(x1), t2 = b_.out(x2);
    if (choosing_) {
      // A wrong choice shows as soon as possible: a transition of d1 is
      // checked for its image in d2 when the later of its ends is matched.
      // (Before the first choice a contradiction ends the search anyway,
      // and the check of the whole map finds it.)
      for (const des_tran& t : t1) {
        const int32_t ft = f(t.target);
        if (ft >= 0 && !contains(t2, des_tran{ft, t.event})) return false;
      }
      for (int64_t k = rev_first_[size_t(x1)]; k < rev_first_[size_t(x1) + 1]; ++k) {
        const des_tran in = rev_[size_t(k)];
        const int32_t fp = f(in.target);
        if (fp >= 0 && in.target != x1 &&
            !contains(b_.out(fp), des_tran{x2, in.event}))
          return false;
      }
    }
    // An event the state has once pairs the two targets (checked when the
    // pair comes off the queue); one it has several times leaves a choice
    // for later.
    for (size_t k = 0; k < t1.size();) {
      size_t end = k + 1;
      while (end < t1.size() && t1[end].event == t1[k].event) ++end;
      if (end - k == 1)
        queue_.push_back(pair{t1[k].target, t2[k].target});
      else {
        groups_.push_back(group{x1, uint32_t(k), uint32_t(end - k)});
        grouped_ = true;
      }
      k = end;
    }
  }
  return true;
}

int32_t iso_search::next_candidate(choice& c) const {
  while (c.pos < c.end) {
    const size_t p = c.pos++;
    const int32_t s2 = c.in_group ? b_.out_data(c.group_owner)[p].target
                                  : bucket_states_[p];
    if (g(s2) < 0 && compatible(c.s1, s2)) return s2;
  }
  return -1;
}

void iso_search::undo(const choice& c) {
  while (trail_.size() > c.trail) {
    const int32_t s1 = trail_.back();
    trail_.resize(trail_.size() - 1);
    b_.heads[size_t(f(s1))].image = -1;
    a_.heads[size_t(s1)].image = -1;
  }
  groups_.resize(c.groups);
  group_pos_ = c.group_pos;
  next_unmatched_ = c.next_unmatched;
  if (!c.in_group && c.bucket != SIZE_MAX) cursor_[c.bucket] = c.cursor;
}

void iso_search::prepare_choices() {
  choosing_ = true;
  in1_ = in_degrees(a_);
  in2_ = in_degrees(b_);
  rev_first_.assign(n_ + 1, 0);
  for (size_t i = 0; i < n_; ++i) rev_first_[i + 1] = rev_first_[i] + in1_[i];
  rev_.resize(static_cast<size_t>(rev_first_[n_]));
  std::vector<int64_t> fill(rev_first_.begin(), rev_first_.end() - 1);
  for (size_t i = 0; i < n_; ++i)
    for (const des_tran& t : a_.out(int32_t(i)))
      rev_[size_t(fill[size_t(t.target)]++)] = des_tran{int32_t(i), t.event};

  const std::vector<uint64_t> sig1 = signatures(a_, in1_), sig2 = signatures(b_, in2_);
  bucket_states_.resize(n_);
  for (size_t i = 0; i < n_; ++i) bucket_states_[i] = int32_t(i);
  std::sort(bucket_states_.begin(), bucket_states_.end(), [&](int32_t x, int32_t y) {
    return sig2[size_t(x)] != sig2[size_t(y)] ? sig2[size_t(x)] < sig2[size_t(y)] : x < y;
  });
  std::unordered_map<uint64_t, size_t> bucket_id;
  for (size_t k = 0; k < n_;) {
    const uint64_t h = sig2[size_t(bucket_states_[k])];
    size_t end = k + 1;
    while (end < n_ && sig2[size_t(bucket_states_[end])] == h) ++end;
    bucket_id.emplace(h, cursor_.size());
    cursor_.push_back(k);
    bucket_end_.push_back(end);
    k = end;
  }
  bucket_of1_.assign(n_, SIZE_MAX);
  for (size_t i = 0; i < n_; ++i) {
    auto it = bucket_id.find(sig1[i]);
    if (it != bucket_id.end()) bucket_of1_[i] = it->second;
  }
}

bool iso_search::next_choice(choice& c) {
  c = choice{};
  c.trail = trail_.size();
  c.groups = groups_.size();
  // First the open targets of the nondeterministic events met so far.
  for (; group_pos_ < groups_.size(); ++group_pos_) {
    const group& gr = groups_[group_pos_];
    const des_tran* t1 = a_.out_data(gr.s1);
    for (uint32_t k = gr.first; k < gr.first + gr.count; ++k) {
      if (f(t1[k].target) >= 0) continue;
      c.s1 = t1[k].target;
      c.in_group = true;
      c.group_owner = f(gr.s1);
      c.pos = gr.first;
      c.end = gr.first + gr.count;
      c.group_pos = group_pos_;
      c.next_unmatched = next_unmatched_;
      if (!choosing_) prepare_choices();
      return true;
    }
  }
  // Then the smallest state the walk has not reached.
  while (next_unmatched_ < n_ && f(int32_t(next_unmatched_)) >= 0) ++next_unmatched_;
  if (next_unmatched_ == n_) return false;
  c.s1 = int32_t(next_unmatched_);
  c.group_pos = group_pos_;
  c.next_unmatched = next_unmatched_;
  if (!choosing_) prepare_choices();
  c.bucket = bucket_of1_[next_unmatched_];
  if (c.bucket == SIZE_MAX) return true;  // no candidate at all
  c.cursor = cursor_[c.bucket];
  size_t& cur = cursor_[c.bucket];
  while (cur < bucket_end_[c.bucket] && g(bucket_states_[cur]) >= 0) ++cur;
  c.pos = cur;
  c.end = bucket_end_[c.bucket];
  return true;
}

bool iso_search::whole_map_carries() const {
  for (size_t i = 0; i < n_; ++i) {
    // Images are looked up all over d2: fetched a few states ahead.
    if (i + 16 < n_) __builtin_prefetch(&b_.heads[size_t(f(int32_t(i + 16)))]);
    if (i + 8 < n_) {
      __builtin_prefetch(b_.out_data(f(int32_t(i + 8))));
      for (const des_tran& t : a_.out(int32_t(i + 8)))
        __builtin_prefetch(&a_.heads[size_t(t.target)]);
    }
    const std::span<const des_tran> t2 = b_.out(f(int32_t(i)));
    for (const des_tran& t : a_.out(int32_t(i)))
      if (!contains(t2, des_tran{f(t.target), t.event})) return false;
  }
  return true;
}

bool iso_search::run(std::vector<int32_t>& correspondence) {
  if (!compatible(0, 0)) return false;
  bool failed = !assign(0, 0);
  std::vector<choice> stack;
  for (;;) {
    if (!failed) {
      choice c;
      if (!next_choice(c)) {
        // Every state matched: equal list lengths and a one-to-one map make
        // the lists correspond exactly when every image exists.  A walk
        // that never chose and met only events a state has once has paired
        // every transition's targets itself.
        if ((!choosing_ && !grouped_) || whole_map_carries()) break;
        failed = true;
        if (stack.empty()) return false;
      } else {
        stack.push_back(c);
        const int32_t s2 = next_candidate(stack.back());
        failed = s2 < 0 || !assign(c.s1, s2);
        continue;
      }
    }
    // Back to the latest choice with a candidate left.
    for (;;) {
      if (stack.empty()) return false;
      choice& c = stack.back();
      undo(c);
      const int32_t s2 = next_candidate(c);
      if (s2 >= 0) {
        failed = !assign(c.s1, s2);
        break;
      }
      stack.pop_back();
    }
  }
  correspondence.resize(n_);
  for (size_t i = 0; i < n_; ++i) correspondence[i] = f(int32_t(i));
  return true;
}

bool same_lists(const des& d1, const des& d2, bool ads) {
  return ads ? d1.bounds == d2.bounds : d1.forcible == d2.forcible;
}

}  // namespace

bool iso_test(const des& d1, const des& d2, bool ads, std::vector<int32_t>& correspondence) {
  correspondence.assign(d1.states.size(), -1);
  if (d1.states.size() != d2.states.size() || !same_lists(d1, d2, ads)) return false;
  if (d1.states.empty()) return true;
  const int64_t trans = count(d1);
  flat_des f1, f2;
  int64_t markers1 = 0, markers2 = 0;
  if (!flatten(d1, trans, f1, markers1) || !flatten(d2, trans, f2, markers2) ||
      markers1 != markers2)
    return false;
  iso_search search(f1, f2);
  std::vector<int32_t> found;
  if (!search.run(found)) return false;
  correspondence = std::move(found);
  return true;
}

}  // namespace korv
