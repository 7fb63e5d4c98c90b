#include "ops/isomorph.h"

#include <algorithm>
#include <new>
#include <span>
#include <unordered_map>

#include "model/flat_vector.h"

namespace korv {
namespace {

constexpr uint16_t KEPT_FLAGS = uint16_t(~(REACH_BIT | COREACH_BIT));

// A DES as the search reads it: the list of state s is
// tran[first[s] .. first[s+1]), sorted; flags[s] holds its marker bit and
// vocal output (the reach bits are not compared).  Targets are checked
// against n where the search first reads them, so a damaged graph makes the
// answer false and is never read beyond its ends.
struct view {
  size_t n = 0;
  const uint32_t* first = nullptr;
  const des_tran* tran = nullptr;
  const uint16_t* flags = nullptr;

  uint16_t kept(int32_t s) const { return uint16_t(flags[size_t(s)] & KEPT_FLAGS); }
  uint32_t count(int32_t s) const { return first[size_t(s) + 1] - first[size_t(s)]; }
  std::span<const des_tran> out(int32_t s) const { return {tran + first[size_t(s)], count(s)}; }
  bool in_range(int32_t t) const { return uint32_t(t) < n; }
};

view view_of(const flat_graph& g) {
  return view{size_t(g.states()), g.first.data(), g.tran.data(), g.flags.data()};
}

bool contains(std::span<const des_tran> v, des_tran x) {
  auto it = std::lower_bound(v.begin(), v.end(), x);
  return it != v.end() && !(x < *it);
}

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

// The search for the bijection f, kept in two arrays of images (d1's: f,
// held in `image1`, all -1 to begin with; d2's: its inverse, made at the
// first choice).  Both DES have n > 0 states.
class iso_search {
 public:
  iso_search(const view& a, const view& b, int32_t* image1)
      : a_(a), b_(b), n_(a.n), img1_(image1) {}

  bool run();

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
  struct pair {
    int32_t s1, s2;
  };

  bool compatible(int32_t s1, int32_t s2) const;
  bool first_walk();
  bool same_flags() const;
  void make_inverse();
  bool assign(int32_t s1, int32_t s2);  // with propagation; false on contradiction
  int32_t next_candidate(choice& c) const;
  void undo(const choice& c);
  bool next_choice(choice& c);  // false when every state is matched (or d is damaged)
  void prepare_choices();
  bool whole_map_carries() const;
  bool damaged() {
    damaged_ = true;
    return false;
  }

  int32_t f(int32_t s1) const { return img1_[size_t(s1)]; }
  int32_t g(int32_t s2) const { return img2_[size_t(s2)]; }

  const view& a_;
  const view& b_;
  size_t n_;
  int32_t* img1_;
  flat_array<int32_t> img2_;
  flat_array<int32_t> trail_;
  flat_array<pair> queue_;
  std::vector<group> groups_;
  size_t group_pos_ = 0;
  size_t next_unmatched_ = 0;
  bool grouped_ = false;  // some matched state has an event several times
  bool damaged_ = false;  // a target out of range was met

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
  const uint32_t count = a_.count(s1);
  if (a_.kept(s1) != b_.kept(s2) || count != b_.count(s2)) return false;
  if (choosing_ && in1_[size_t(s1)] != in2_[size_t(s2)]) return false;
  const des_tran* tx = a_.tran + a_.first[size_t(s1)];
  const des_tran* ty = b_.tran + b_.first[size_t(s2)];
  for (uint32_t k = 0; k < count; ++k)
    if (tx[k].event != ty[k].event) return false;
  return true;
}

// The walk from (0, 0) before any choice: the same pairs in the same order,
// with the same groups met, as assign(0, 0); only the order in which it
// finds a contradiction differs, and a contradiction here ends the search
// anyway.  A target pair is settled where it is met: a new one is matched
// at once (list lengths compared, its d2 state marked taken, so the map
// stays one-to-one), a matched one must agree with its image; so every
// pair queued is new and carries where both its lists lie.  Which states
// are matched or taken is held one bit a state, at hand in the cache
// however large the DES; the queue fetches ahead what its pairs need, in
// stages: both lists, then the images and, for the targets still
// unmatched, the list places of both.  That the pairs keep the flags is
// seen afterwards, in one pass (same_flags); the inverse map is made only
// for a search that goes on to choose.
bool iso_search::first_walk() {
  // A matched pair whose lists are still to be walked (its d2 state is
  // its d1 state's image).
  struct pending {
    int32_t s1;
    uint32_t first1, first2, count;
  };
  constexpr size_t LISTS = 40, PLACES = 12;
  // Each state is queued once at most: room for all of them, taken up
  // (and its pages touched) only as the walk goes.
  flat_array<pending> q;
  q.reserve(n_);
  std::vector<uint64_t> matched((n_ + 63) / 64), taken((n_ + 63) / 64);
  uint64_t* const m1 = matched.data();
  uint64_t* const m2 = taken.data();
  const auto is_set = [](const uint64_t* bits, int32_t s) {
    return (bits[uint32_t(s) >> 6] >> (uint32_t(s) & 63)) & 1;
  };
  const auto set = [](uint64_t* bits, int32_t s) {
    bits[uint32_t(s) >> 6] |= uint64_t(1) << (uint32_t(s) & 63);
  };
  int32_t* const f1 = img1_;
  const uint32_t* const o1 = a_.first;
  const uint32_t* const o2 = b_.first;
  const des_tran* const tr1 = a_.tran;
  const des_tran* const tr2 = b_.tran;
  set(m1, 0);
  set(m2, 0);
  f1[0] = 0;
  q.push_back(pending{0, o1[0], o2[0], a_.count(0)});
  for (size_t head = 0; head < q.size(); ++head) {
    const size_t tail = q.size();
    if (head + LISTS < tail) {
      const pending& p = q[head + LISTS];
      const des_tran* l1 = tr1 + p.first1;
      const des_tran* l2 = tr2 + p.first2;
      __builtin_prefetch(l1);
      __builtin_prefetch(l2);
      // A list that runs into the next cache line.
      if (p.count > 1 && (uintptr_t(l1) ^ uintptr_t(l1 + p.count - 1)) >= 64)
        __builtin_prefetch(l1 + p.count - 1);
      if (p.count > 1 && (uintptr_t(l2) ^ uintptr_t(l2 + p.count - 1)) >= 64)
        __builtin_prefetch(l2 + p.count - 1);
    }
    if (head + PLACES < tail) {
      const pending& p = q[head + PLACES];
      for (uint32_t k = 0; k < p.count; ++k) {
        const int32_t t1 = tr1[p.first1 + k].target, t2 = tr2[p.first2 + k].target;
        if (!a_.in_range(t1) || !b_.in_range(t2)) continue;
        __builtin_prefetch(f1 + t1, 1);
        // Without a branch (whether a target is new is as good as random):
        // a matched one asks for state 0's place, which is at hand.
        const size_t fresh = !is_set(m1, t1);
        __builtin_prefetch(o1 + size_t(t1) * fresh);
        __builtin_prefetch(o2 + size_t(t2) * fresh);
      }
    }
    const pending p = q[head];
    const des_tran* const t1 = tr1 + p.first1;
    const des_tran* const t2 = tr2 + p.first2;
    for (uint32_t k = 0; k < p.count; ++k)
      if (t1[k].event != t2[k].event) return false;
    for (uint32_t k = 0; k < p.count;) {
      uint32_t end = k + 1;
      while (end < p.count && t1[end].event == t1[k].event) ++end;
      if (end - k == 1) {
        const int32_t u1 = t1[k].target, u2 = t2[k].target;
        if (!a_.in_range(u1) || !b_.in_range(u2)) return damaged();
        if (is_set(m1, u1)) {
          if (f1[u1] != u2) return false;
        } else {
          const uint32_t c = o1[u1 + 1] - o1[u1];
          if (is_set(m2, u2) || c != o2[u2 + 1] - o2[u2]) return false;
          set(m1, u1);
          set(m2, u2);
          f1[u1] = u2;
          q.push_back(pending{u1, o1[u1], o2[u2], c});
        }
      } else {
        for (uint32_t j = k; j < end; ++j)
          if (!a_.in_range(t1[j].target) || !b_.in_range(t2[j].target)) return damaged();
        groups_.push_back(group{p.s1, k, end - k});
        grouped_ = true;
      }
      k = end;
    }
  }
  return true;
}

// After the first walk: every matched pair has equal flags.
bool iso_search::same_flags() const {
  for (size_t i = 0; i < n_; ++i) {
    if (i + 16 < n_) {
      const int32_t ahead = f(int32_t(i + 16));
      if (ahead >= 0) __builtin_prefetch(b_.flags + ahead);
    }
    const int32_t y = f(int32_t(i));
    if (y >= 0 && a_.kept(int32_t(i)) != b_.kept(y)) return false;
  }
  return true;
}

// The inverse of the map found, for the search with choices.
void iso_search::make_inverse() {
  img2_.assign(n_, -1);
  int32_t* const g2 = img2_.data();
  for (size_t i = 0; i < n_; ++i) {
    if (i + 16 < n_) {
      const int32_t ahead = f(int32_t(i + 16));
      if (ahead >= 0) __builtin_prefetch(g2 + ahead, 1);
    }
    const int32_t y = f(int32_t(i));
    if (y >= 0) g2[y] = int32_t(i);
  }
}

bool iso_search::assign(int32_t s1, int32_t s2) {
  queue_.clear();
  queue_.push_back(pair{s1, s2});
  for (size_t head = 0; head < queue_.size(); ++head) {
    const auto [x1, x2] = queue_[head];
    if (f(x1) == x2) continue;
    if (f(x1) >= 0 || g(x2) >= 0 || !compatible(x1, x2)) return false;
    img1_[size_t(x1)] = x2;
    img2_[size_t(x2)] = x1;
    trail_.push_back(x1);
    const std::span<const des_tran> t1 = a_.out(x1), t2 = b_.out(x2);
    // A wrong choice shows as soon as possible: a transition of d1 is
    // checked for its image in d2 when the later of its ends is matched.
    // Every target is in range by now: prepare_choices has looked at them
    // all.
    for (const des_tran& t : t1) {
      const int32_t ft = f(t.target);
      if (ft >= 0 && !contains(t2, des_tran{ft, t.event})) return false;
    }
    for (int64_t k = rev_first_[size_t(x1)]; k < rev_first_[size_t(x1) + 1]; ++k) {
      const des_tran in = rev_[size_t(k)];
      const int32_t fp = f(in.target);
      if (fp >= 0 && in.target != x1 && !contains(b_.out(fp), des_tran{x2, in.event}))
        return false;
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
    const int32_t s2 = c.in_group ? b_.out(c.group_owner)[p].target : bucket_states_[p];
    if (g(s2) < 0 && compatible(c.s1, s2)) return s2;
  }
  return -1;
}

void iso_search::undo(const choice& c) {
  while (trail_.size() > c.trail) {
    const int32_t s1 = trail_.back();
    trail_.resize(trail_.size() - 1);
    img2_[size_t(f(s1))] = -1;
    img1_[size_t(s1)] = -1;
  }
  groups_.resize(c.groups);
  group_pos_ = c.group_pos;
  next_unmatched_ = c.next_unmatched;
  if (!c.in_group && c.bucket != SIZE_MAX) cursor_[c.bucket] = c.cursor;
}

// The number of incoming transitions of every state; false when a target
// is out of range.
bool in_degrees(const view& d, std::vector<int32_t>& in) {
  in.assign(d.n, 0);
  for (const des_tran* t = d.tran; t < d.tran + d.first[d.n]; ++t) {
    if (!d.in_range(t->target)) return false;
    ++in[size_t(t->target)];
  }
  return true;
}

// What a renumbering cannot change about a state: flags, its events in
// order, the number of its incoming transitions.
std::vector<uint64_t> signatures(const view& d, const std::vector<int32_t>& in_degree) {
  std::vector<uint64_t> sig(d.n);
  for (size_t i = 0; i < d.n; ++i) {
    const uint32_t first = d.first[i], end = d.first[i + 1];
    uint64_t h = mix(d.kept(int32_t(i)), uint64_t(in_degree[i]) << 20 | (end - first));
    for (uint32_t k = first; k < end; ++k) h = mix(h, d.tran[k].event);
    sig[i] = h;
  }
  return sig;
}

void iso_search::prepare_choices() {
  choosing_ = true;
  make_inverse();
  if (!in_degrees(a_, in1_) || !in_degrees(b_, in2_)) {
    damaged_ = true;
    return;
  }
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
    const des_tran* t1 = a_.out(gr.s1).data();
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
      return !damaged_;
    }
  }
  // Then the smallest state the walk has not reached.
  while (next_unmatched_ < n_ && f(int32_t(next_unmatched_)) >= 0) ++next_unmatched_;
  if (next_unmatched_ == n_) return false;
  c.s1 = int32_t(next_unmatched_);
  c.group_pos = group_pos_;
  c.next_unmatched = next_unmatched_;
  if (!choosing_) prepare_choices();
  if (damaged_) return false;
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
    if (i + 16 < n_) __builtin_prefetch(b_.first + f(int32_t(i + 16)));
    if (i + 8 < n_) {
      __builtin_prefetch(b_.out(f(int32_t(i + 8))).data());
      for (const des_tran& t : a_.out(int32_t(i + 8))) __builtin_prefetch(img1_ + t.target);
    }
    const std::span<const des_tran> t2 = b_.out(f(int32_t(i)));
    for (const des_tran& t : a_.out(int32_t(i)))
      if (!contains(t2, des_tran{f(t.target), t.event})) return false;
  }
  return true;
}

bool iso_search::run() {
  if (!compatible(0, 0)) return false;
  bool failed = !first_walk() || !same_flags();
  std::vector<choice> stack;
  for (;;) {
    if (damaged_) return false;
    if (!failed) {
      choice c;
      if (!next_choice(c)) {
        if (damaged_) return false;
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
      if (stack.empty() || damaged_) return false;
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
  return true;
}

bool same_lists(const std::vector<uint16_t>& forcible1, const std::vector<time_bound>& bounds1,
                const std::vector<uint16_t>& forcible2, const std::vector<time_bound>& bounds2,
                bool ads) {
  return ads ? bounds1 == bounds2 : forcible1 == forcible2;
}

// Both DES with the same number of states and equal lists.
bool iso_views(const view& a, const view& b, std::vector<int32_t>& correspondence) {
  if (a.n > 0 && a.first[a.n] == b.first[b.n]) {
    // The images looked up most, on huge pages while the search runs.
    flat_array<int32_t> image1(a.n, -1);
    iso_search search(a, b, image1.data());
    if (search.run()) {
      correspondence.assign(image1.begin(), image1.end());
      return true;
    }
  }
  correspondence.assign(a.n, -1);
  return a.n == 0;
}

}  // namespace

bool iso_test(const des& d1, const des& d2, bool ads, std::vector<int32_t>& correspondence) {
  if (d1.states.size() != d2.states.size() ||
      !same_lists(d1.forcible, d1.bounds, d2.forcible, d2.bounds, ads)) {
    correspondence.assign(d1.states.size(), -1);
    return false;
  }
  const flat_graph g1 = to_flat(d1), g2 = to_flat(d2);
  return iso_views(view_of(g1), view_of(g2), correspondence);
}

bool iso_test(const flat_graph& g1, const flat_graph& g2, bool ads,
              std::vector<int32_t>& correspondence) {
  if (g1.states() != g2.states() ||
      !same_lists(g1.forcible, g1.bounds, g2.forcible, g2.bounds, ads)) {
    correspondence.assign(size_t(g1.states()), -1);
    return false;
  }
  return iso_views(view_of(g1), view_of(g2), correspondence);
}

}  // namespace korv
