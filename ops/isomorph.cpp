#include "ops/isomorph.h"

#include <algorithm>
#include <unordered_map>

namespace korv {
namespace {

constexpr uint16_t KEPT_FLAGS = uint16_t(~(REACH_BIT | COREACH_BIT));

bool in_range(int32_t t, size_t n) { return t >= 0 && size_t(t) < n; }

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

// What a renumbering cannot change about a state: flags, its events in
// order, the number of its incoming transitions.
std::vector<uint64_t> signatures(const des& d, const std::vector<int32_t>& in_degree) {
  std::vector<uint64_t> sig(d.states.size());
  for (size_t i = 0; i < d.states.size(); ++i) {
    const des_state& s = d.states[i];
    uint64_t h = mix(uint16_t(s.flags & KEPT_FLAGS), uint64_t(in_degree[i]) << 20 | s.trans.size());
    for (const des_tran& t : s.trans) h = mix(h, t.event);
    sig[i] = h;
  }
  return sig;
}

std::vector<int32_t> in_degrees(const des& d) {
  std::vector<int32_t> in(d.states.size(), 0);
  for (const des_state& s : d.states)
    for (const des_tran& t : s.trans)
      if (in_range(t.target, in.size())) ++in[size_t(t.target)];
  return in;
}

class iso_search {
 public:
  iso_search(const des& a, const des& b) : a_(a), b_(b), n_(a.states.size()) {}

  bool run(std::vector<int32_t>& correspondence);

 private:
  // A point where the search chose, with what it needs to choose again.
  struct choice {
    int32_t s1;
    size_t pos, end;  // candidates left: group positions, or bucket positions
    bool in_group;    // a target of a nondeterministic event (else: unreached)
    int32_t group_owner;  // the d2 state whose group holds the candidates
    size_t trail, groups, group_pos, next_unmatched, bucket, cursor;
  };
  struct group {
    int32_t s1;
    uint32_t first, count;  // positions in the transition lists
  };

  bool compatible(int32_t s1, int32_t s2) const;
  bool assign(int32_t s1, int32_t s2);  // with propagation; false on contradiction
  int32_t next_candidate(choice& c) const;
  void undo(const choice& c);

  const des& a_;
  const des& b_;
  size_t n_;
  std::vector<int32_t> f_, g_, trail_;
  std::vector<int32_t> in1_, in2_;
  std::vector<int64_t> rev_first_;
  std::vector<des_tran> rev_;  // (source, event) of d1's incoming transitions
  std::vector<uint64_t> sig1_, sig2_;
  std::vector<int32_t> bucket_states_;  // d2's states sorted by signature
  std::vector<size_t> bucket_of1_;      // per d1 state: its bucket, or SIZE_MAX
  std::vector<size_t> bucket_begin_, bucket_end_, cursor_;
  std::vector<group> groups_;
  size_t group_pos_ = 0;
  size_t next_unmatched_ = 0;
  std::vector<std::pair<int32_t, int32_t>> queue_;
};

bool iso_search::compatible(int32_t s1, int32_t s2) const {
  const des_state& x = a_.states[size_t(s1)];
  const des_state& y = b_.states[size_t(s2)];
  if (uint16_t(x.flags & KEPT_FLAGS) != uint16_t(y.flags & KEPT_FLAGS)) return false;
  if (x.trans.size() != y.trans.size() || in1_[size_t(s1)] != in2_[size_t(s2)]) return false;
  for (size_t k = 0; k < x.trans.size(); ++k)
    if (x.trans[k].event != y.trans[k].event) return false;
  return true;
}

bool iso_search::assign(int32_t s1, int32_t s2) {
  queue_.clear();
  queue_.emplace_back(s1, s2);
  for (size_t head = 0; head < queue_.size(); ++head) {
    const auto [x1, x2] = queue_[head];
    if (f_[size_t(x1)] == x2) continue;
    if (f_[size_t(x1)] >= 0 || g_[size_t(x2)] >= 0) return false;
    f_[size_t(x1)] = x2;
    g_[size_t(x2)] = x1;
    trail_.push_back(x1);
    const std::vector<des_tran>& t1 = a_.states[size_t(x1)].trans;
    const std::vector<des_tran>& t2 = b_.states[size_t(x2)].trans;
    // Every transition of d1 must have its image in d2; one is checked when
    // the later of its two ends is matched.  Equal list lengths and a
    // one-to-one map then make the lists correspond exactly.
    for (const des_tran& t : t1) {
      const int32_t ft = f_[size_t(t.target)];
      if (ft >= 0 && !sorted_find(t2, des_tran{ft, t.event})) return false;
    }
    for (int64_t k = rev_first_[size_t(x1)]; k < rev_first_[size_t(x1) + 1]; ++k) {
      const des_tran in = rev_[size_t(k)];
      const int32_t fp = f_[size_t(in.target)];
      if (fp >= 0 && in.target != x1 &&
          !sorted_find(b_.states[size_t(fp)].trans, des_tran{x2, in.event}))
        return false;
    }
    // An event the state has once fixes the pair of targets; one it has
    // several times leaves a choice for later.
    for (size_t k = 0; k < t1.size();) {
      size_t end = k + 1;
      while (end < t1.size() && t1[end].event == t1[k].event) ++end;
      if (end - k == 1) {
        const int32_t y1 = t1[k].target, y2 = t2[k].target;
        const int32_t fy = f_[size_t(y1)];
        if (fy < 0) {
          if (g_[size_t(y2)] >= 0 || !compatible(y1, y2)) return false;
          queue_.emplace_back(y1, y2);
        } else if (fy != y2) {
          return false;
        }
      } else {
        groups_.push_back(group{x1, uint32_t(k), uint32_t(end - k)});
      }
      k = end;
    }
  }
  return true;
}

int32_t iso_search::next_candidate(choice& c) const {
  while (c.pos < c.end) {
    const size_t p = c.pos++;
    const int32_t s2 = c.in_group ? b_.states[size_t(c.group_owner)].trans[p].target
                                  : bucket_states_[p];
    if (g_[size_t(s2)] < 0 && compatible(c.s1, s2)) return s2;
  }
  return -1;
}

void iso_search::undo(const choice& c) {
  while (trail_.size() > c.trail) {
    const int32_t s1 = trail_.back();
    trail_.pop_back();
    g_[size_t(f_[size_t(s1)])] = -1;
    f_[size_t(s1)] = -1;
  }
  groups_.resize(c.groups);
  group_pos_ = c.group_pos;
  next_unmatched_ = c.next_unmatched;
  if (!c.in_group) cursor_[c.bucket] = c.cursor;
}

bool iso_search::run(std::vector<int32_t>& correspondence) {
  f_.assign(n_, -1);
  g_.assign(n_, -1);
  in1_ = in_degrees(a_);
  in2_ = in_degrees(b_);
  rev_first_.assign(n_ + 1, 0);
  for (const des_state& s : a_.states)
    for (const des_tran& t : s.trans)
      if (in_range(t.target, n_)) ++rev_first_[size_t(t.target) + 1];
  for (const des_state& s : b_.states)
    for (const des_tran& t : s.trans)
      if (!in_range(t.target, n_)) return false;
  for (size_t i = 0; i < n_; ++i) {
    rev_first_[i + 1] += rev_first_[i];
    for (const des_tran& t : a_.states[i].trans)
      if (!in_range(t.target, n_)) return false;
  }
  rev_.resize(static_cast<size_t>(rev_first_[n_]));
  {
    std::vector<int64_t> fill(rev_first_.begin(), rev_first_.end() - 1);
    for (size_t i = 0; i < n_; ++i)
      for (const des_tran& t : a_.states[i].trans)
        rev_[size_t(fill[size_t(t.target)]++)] = des_tran{int32_t(i), t.event};
  }
  sig1_ = signatures(a_, in1_);
  sig2_ = signatures(b_, in2_);

  // Buckets of d2's states by signature, each in ascending state order.
  bucket_states_.resize(n_);
  for (size_t i = 0; i < n_; ++i) bucket_states_[i] = int32_t(i);
  std::sort(bucket_states_.begin(), bucket_states_.end(), [&](int32_t x, int32_t y) {
    return sig2_[size_t(x)] != sig2_[size_t(y)] ? sig2_[size_t(x)] < sig2_[size_t(y)] : x < y;
  });
  std::unordered_map<uint64_t, size_t> bucket_id;
  for (size_t k = 0; k < n_;) {
    size_t end = k + 1;
    while (end < n_ && sig2_[size_t(bucket_states_[end])] == sig2_[size_t(bucket_states_[k])])
      ++end;
    bucket_id.emplace(sig2_[size_t(bucket_states_[k])], bucket_begin_.size());
    bucket_begin_.push_back(k);
    bucket_end_.push_back(end);
    k = end;
  }
  cursor_ = bucket_begin_;
  bucket_of1_.assign(n_, SIZE_MAX);
  for (size_t i = 0; i < n_; ++i) {
    auto it = bucket_id.find(sig1_[i]);
    if (it == bucket_id.end()) return false;  // a state with no counterpart
    bucket_of1_[i] = it->second;
  }

  if (!compatible(0, 0)) return false;
  bool failed = !assign(0, 0);
  std::vector<choice> stack;
  for (;;) {
    if (failed) {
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
      continue;
    }
    choice c{};
    c.trail = trail_.size();
    c.groups = groups_.size();
    // First the open targets of nondeterministic events met so far.
    while (group_pos_ < groups_.size()) {
      const group& gr = groups_[group_pos_];
      const std::vector<des_tran>& t1 = a_.states[size_t(gr.s1)].trans;
      int32_t open = -1;
      for (uint32_t k = gr.first; k < gr.first + gr.count && open < 0; ++k)
        if (f_[size_t(t1[k].target)] < 0) open = t1[k].target;
      if (open >= 0) {
        c.s1 = open;
        c.in_group = true;
        c.group_owner = f_[size_t(gr.s1)];
        c.pos = gr.first;
        c.end = gr.first + gr.count;
        break;
      }
      ++group_pos_;
    }
    if (group_pos_ == groups_.size()) {
      // Then the smallest state the walk has not reached.
      while (next_unmatched_ < n_ && f_[next_unmatched_] >= 0) ++next_unmatched_;
      if (next_unmatched_ == n_) break;
      c.s1 = int32_t(next_unmatched_);
      c.in_group = false;
      c.bucket = bucket_of1_[next_unmatched_];
      c.cursor = cursor_[c.bucket];
      size_t& cur = cursor_[c.bucket];
      while (cur < bucket_end_[c.bucket] && g_[size_t(bucket_states_[cur])] >= 0) ++cur;
      c.pos = cur;
      c.end = bucket_end_[c.bucket];
    }
    c.group_pos = group_pos_;
    c.next_unmatched = next_unmatched_;
    stack.push_back(c);
    const int32_t s2 = next_candidate(stack.back());
    failed = s2 < 0 || !assign(c.s1, s2);
  }
  correspondence = f_;
  return true;
}

bool same_lists(const des& d1, const des& d2, bool ads) {
  return ads ? d1.bounds == d2.bounds : d1.forcible == d2.forcible;
}

int64_t marker_count(const des& d) {
  int64_t m = 0;
  for (const des_state& s : d.states) m += is_marked(s);
  return m;
}

}  // namespace

bool iso_test(const des& d1, const des& d2, bool ads, std::vector<int32_t>& correspondence) {
  correspondence.assign(d1.states.size(), -1);
  if (d1.states.size() != d2.states.size() || marker_count(d1) != marker_count(d2) ||
      transition_count(d1) != transition_count(d2) || !same_lists(d1, d2, ads))
    return false;
  if (d1.states.empty()) return true;
  iso_search search(d1, d2);
  std::vector<int32_t> found;
  if (!search.run(found)) return false;
  correspondence = std::move(found);
  return true;
}

}  // namespace korv
