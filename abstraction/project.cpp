#include "abstraction/project.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>

#include "abstraction/minstate.h"
#include "abstraction/subset_table.h"
#include "model/flat_graph.h"
#include "ops/reach.h"

namespace korv {
namespace {

// Silent closures of the input, each computed once: a state without erased
// transitions is its own closure; the others are kept sorted in one arena
// as they are first asked for, while the arena stays within a budget of
// the input's size (past it a closure is walked again each time).
struct closures {
  const flat_graph& g;
  const std::vector<char>& erased;
  const std::vector<char>& has_erased;
  flat_array<uint32_t> at;     // per state: 1 + offset of its closure, 0 = not kept
  flat_array<uint32_t> len;
  flat_array<int32_t> arena;
  size_t budget;
  std::vector<uint32_t> stamp;  // of a union being gathered
  uint32_t round = 0;
  std::vector<uint32_t> own_stamp;  // of a closure being walked
  uint32_t own_round = 0;
  std::vector<int32_t> stack, walk;

  closures(const flat_graph& graph, const std::vector<char>& e, const std::vector<char>& h)
      : g(graph), erased(e), has_erased(h) {
    const size_t n = size_t(g.states());
    at.resize(n);
    len.resize(n);
    stamp.assign(n, 0);
    own_stamp.assign(n, 0);
    budget = 2 * (n + g.tran.size());
  }

  void new_round() {
    if (++round == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      round = 1;
    }
  }

  // Adds to `out` the members of the closure of s not yet stamped in this
  // round: a kept closure is copied, any other walked.
  void gather(int32_t s, std::vector<int32_t>& out) {
    if (stamp[size_t(s)] == round) return;
    if (!has_erased[size_t(s)]) {
      stamp[size_t(s)] = round;
      out.push_back(s);
      return;
    }
    int32_t self = 0;
    const auto c = of(s, self);
    for (const int32_t x : c)
      if (stamp[size_t(x)] != round) {
        stamp[size_t(x)] = round;
        out.push_back(x);
      }
  }

  // Asks for what a closure lookup of s reads first.
  void prefetch(int32_t s) const {
    prefetch_line(&has_erased[size_t(s)]);
    prefetch_line(&at[size_t(s)]);
    prefetch_line(&stamp[size_t(s)]);
  }

  // The closure of s as a sorted run.  The span stays valid until the next
  // call only when the closure is not kept.
  std::span<const int32_t> of(int32_t s, int32_t& self) {
    if (!has_erased[size_t(s)]) {
      self = s;
      return {&self, 1};
    }
    if (at[size_t(s)]) return {arena.data() + at[size_t(s)] - 1, len[size_t(s)]};
    if (++own_round == 0) {
      std::fill(own_stamp.begin(), own_stamp.end(), 0);
      own_round = 1;
    }
    walk.clear();
    own_stamp[size_t(s)] = own_round;
    walk.push_back(s);
    stack.push_back(s);
    const int32_t n = g.states();
    while (!stack.empty()) {
      const int32_t x = stack.back();
      stack.pop_back();
      for (const des_tran& t : g.out(x)) {
        if (!erased[t.event] || t.target < 0 || t.target >= n ||
            own_stamp[size_t(t.target)] == own_round)
          continue;
        own_stamp[size_t(t.target)] = own_round;
        walk.push_back(t.target);
        if (has_erased[size_t(t.target)]) stack.push_back(t.target);
      }
    }
    std::sort(walk.begin(), walk.end());
    if (arena.size() + walk.size() <= budget && arena.size() + walk.size() < UINT32_MAX) {
      at[size_t(s)] = uint32_t(arena.size()) + 1;
      len[size_t(s)] = uint32_t(walk.size());
      arena.append(walk.begin(), walk.end());
      return {arena.data() + at[size_t(s)] - 1, walk.size()};
    }
    return {walk.data(), walk.size()};
  }
};

}  // namespace

bool project_step(flat_graph& g, const std::vector<uint16_t>& null_list) {
  const int32_t n = g.states();
  if (n == 0) return false;
  std::vector<char> erased(65536, 0);
  for (uint16_t e : null_list) erased[e] = 1;
  std::vector<char> has_erased(size_t(n), 0);
  bool any = false;
  for (int32_t s = 0; s < n; ++s)
    for (const des_tran& t : g.out(s))
      if (erased[t.event]) {
        has_erased[size_t(s)] = 1;
        any = true;
        break;
      }
  if (!any) return false;

  closures cl(g, erased, has_erased);
  flat_subsets table;
  flat_graph out;
  out.kind = g.kind;
  out.forcible = g.forcible;
  bool added = false;

  auto any_marked = [&](const int32_t* m, size_t k) {
    for (size_t i = 0; i < k; ++i)
      if (g.marked(m[i])) return true;
    return false;
  };
  std::vector<int32_t> members;
  {
    int32_t self = 0;
    const auto c0 = cl.of(0, self);
    table.find_or_add(c0.data(), c0.size(), added);
    out.flags.push_back(any_marked(c0.data(), c0.size()) ? MARK_BIT : 0);
  }

  // The successors of the subsets a little ahead of the one at hand are
  // built first (a subset's successors depend only on its members) and
  // looked up in turn, so that their table slots, and then the members the
  // slots name, are fetched while other subsets are worked on.
  struct pending {
    uint16_t event;
    uint64_t hash;
    uint32_t at, len;  // its members in the ring entry's buffer
  };
  struct ahead {
    std::vector<uint64_t> visible;  // (event << 32 | target) of the subset
    std::vector<pending> succ;
    std::vector<int32_t> members;
  };
  constexpr int32_t LOOKAHEAD = 8, RING = 16;
  static_assert(RING > LOOKAHEAD);
  std::vector<ahead> ring(RING);
  // First stage: the non-erased transitions of all members, in (event,
  // target) order; what their closures need is asked for.
  auto collect = [&](int32_t k) {
    std::vector<uint64_t>& visible = ring[size_t(k % RING)].visible;
    visible.clear();
    const auto m = table.members(k);
    for (const int32_t x : m)
      for (const des_tran& t : g.out(x))
        if (!erased[t.event]) {
          visible.push_back(uint64_t(t.event) << 32 | uint32_t(t.target));
          if (t.target >= 0 && t.target < n) cl.prefetch(t.target);
        }
    if (m.size() > 1) std::sort(visible.begin(), visible.end());
  };
  // Second stage: the successor subsets and their hashes.
  auto build = [&](int32_t k) {
    ahead& A = ring[size_t(k % RING)];
    A.succ.clear();
    A.members.clear();
    const std::vector<uint64_t>& visible = A.visible;
    for (size_t i = 0; i < visible.size();) {
      const uint16_t event = uint16_t(visible[i] >> 32);
      size_t j = i;
      while (j < visible.size() && uint16_t(visible[j] >> 32) == event) ++j;
      // The union of the targets' closures: a single closure as it is,
      // more gathered once each by a stamp and sorted.
      const size_t at = A.members.size();
      size_t valid = 0;
      for (size_t q = i; q < j; ++q) {
        const int32_t t = int32_t(uint32_t(visible[q]));
        if (t >= 0 && t < n && (q + 1 == j || int32_t(uint32_t(visible[q + 1])) != t)) ++valid;
      }
      if (valid == 1) {
        for (size_t q = i; q < j; ++q) {
          const int32_t t = int32_t(uint32_t(visible[q]));
          if (t < 0 || t >= n) continue;
          int32_t self = 0;
          const auto c = cl.of(t, self);
          A.members.insert(A.members.end(), c.begin(), c.end());
          break;
        }
      } else if (valid > 1) {
        cl.new_round();
        for (size_t q = i; q < j; ++q) {
          const int32_t t = int32_t(uint32_t(visible[q]));
          if (t >= 0 && t < n) cl.gather(t, A.members);
        }
        std::sort(A.members.begin() + std::ptrdiff_t(at), A.members.end());
      }
      i = j;
      if (valid == 0) continue;  // only targets outside the state range
      const uint32_t len = uint32_t(A.members.size() - at);
      const uint64_t h = hash_members(A.members.data() + at, len);
      table.prefetch(h);
      A.succ.push_back({event, h, uint32_t(at), len});
    }
  };

  int32_t collected = 0, built = 0;
  for (int32_t k = 0; k < table.count(); ++k) {
    while (collected < table.count() && collected <= k + LOOKAHEAD) collect(collected++);
    while (built < collected && built <= k + LOOKAHEAD / 2) build(built++);
    if (k + LOOKAHEAD / 4 < built)
      for (const pending& pd : ring[size_t((k + LOOKAHEAD / 4) % RING)].succ)
        table.prefetch_members(pd.hash);
    const ahead& A = ring[size_t(k % RING)];
    for (const pending& pd : A.succ) {
      const int32_t* run = A.members.data() + pd.at;
      const int32_t succ = table.find_or_add(run, pd.len, pd.hash, added);
      if (added) out.flags.push_back(any_marked(run, pd.len) ? MARK_BIT : 0);
      out.tran.push_back({succ, pd.event});
    }
    out.first.push_back(uint32_t(out.tran.size()));
  }
  g = std::move(out);
  return true;
}

bool project_step(std::vector<des_state>& states, const std::vector<uint16_t>& null_list) {
  if (states.empty()) return false;
  des d;
  d.states = std::move(states);
  flat_graph g = to_flat(d);
  if (!project_step(g, null_list)) {
    states = std::move(d.states);
    return false;
  }
  states = to_des(g).states;
  return true;
}

namespace {

template <class Graph>
void project_any(const std::vector<uint16_t>& null_list, Graph& d,
                 bool (*one_step)(Graph&, const std::vector<uint16_t>&)) {
  std::vector<uint16_t> labels(null_list);
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  if (labels.empty()) {
    reach_tds(d);
    minimize_des(d);
    return;
  }
  // Smaller steps on larger DES keep the subset construction from growing.
  const int32_t n = state_count(d);
  const size_t step = n < 100 ? labels.size() : n < 1000 ? 2 : 1;
  for (size_t pos = 0; pos < labels.size(); pos += step) {
    const std::vector<uint16_t> part(labels.begin() + std::ptrdiff_t(pos),
                                     labels.begin() + std::ptrdiff_t(std::min(pos + step, labels.size())));
    one_step(d, part);
    if (state_count(d) > 1) {
      reach_tds(d);
      minimize_des(d);
    }
  }
}

bool des_step(des& d, const std::vector<uint16_t>& part) {
  flat_graph g = to_flat(d);
  d.states.clear();
  d.states.shrink_to_fit();
  const bool changed = project_step(g, part);
  d.states = std::move(to_des(g).states);
  return changed;
}

bool flat_step(flat_graph& g, const std::vector<uint16_t>& part) { return project_step(g, part); }

}  // namespace

void project_des(const std::vector<uint16_t>& null_list, des& d) { project_any(null_list, d, des_step); }

void project_des(const std::vector<uint16_t>& null_list, flat_graph& g) {
  project_any(null_list, g, flat_step);
}

}  // namespace korv
