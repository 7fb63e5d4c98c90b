#include "abstraction/determinism.h"

#include <algorithm>
#include <array>
#include <span>

#include "abstraction/minstate.h"
#include "abstraction/subset_table.h"
#include "model/flat_graph.h"

namespace korv {

int check_deterministic(const std::vector<des_state>& states, int64_t* bad_target) {
  const int64_t n = int64_t(states.size());
  for (const des_state& s : states) {
    for (size_t i = 0; i < s.trans.size(); ++i) {
      const int32_t t = s.trans[i].target;
      if (t < 0 || t >= n) {
        if (bad_target) *bad_target = t;
        return -1;
      }
      if (i > 0 && s.trans[i].event == s.trans[i - 1].event) return 0;
    }
  }
  return 1;
}

bool make_deterministic(std::vector<des_state>& states, bool exempt_tick,
                        std::vector<uint16_t>& fresh) {
  std::array<bool, 1024> present{};
  for (const des_state& s : states)
    for (const des_tran& t : s.trans) present[t.event & 1023] = true;
  for (size_t j = 0; j < states.size(); ++j) {
    int from = 0;  // later fixes in one state count on from the last label
    size_t p = 1;
    while (p < states[j].trans.size()) {
      const des_tran cur = states[j].trans[p];
      if (cur.event != states[j].trans[p - 1].event || (exempt_tick && cur.event == TICK)) {
        ++p;
        continue;
      }
      int m = from;
      while (m < 1024 && present[size_t(m)]) ++m;
      if (m + 1 > 1022) return false;
      present[size_t(m)] = true;
      from = m + 1;
      des_state copy;
      copy.flags = uint16_t(states[j].flags & MARK_BIT);
      for (const des_tran& t : states[j].trans)
        if (t.event != cur.event) copy.trans.push_back(t);
      tran_insert(copy.trans, cur);
      const int32_t added = int32_t(states.size());
      states.push_back(std::move(copy));
      tran_delete(states[j].trans, cur);
      tran_insert(states[j].trans, {added, uint16_t(m)});
      event_insert(fresh, uint16_t(m));
    }
  }
  return true;
}

namespace {

inline bool graph_marked(const std::vector<des_state>& s, int32_t x) { return is_marked(s[size_t(x)]); }
inline bool graph_marked(const flat_graph& g, int32_t x) { return g.marked(x); }

// The subset construction over either view of the input; the minimized
// result goes to `result`.
template <class Graph>
void determinize(const Graph& states, const std::vector<uint16_t>& erased,
                 std::vector<des_state>& result) {
  const int32_t n = int32_t(graph_states(states));
  std::array<bool, 65536> silent{};
  for (uint16_t e : erased) silent[e] = true;
  std::vector<uint32_t> stamp(size_t(n), 0);
  uint32_t round = 0;
  std::vector<int32_t> stack;

  // Completes the seeds in `m` to their silent closure, sorted.
  auto close = [&](std::vector<int32_t>& m) {
    stack.assign(m.begin(), m.end());
    while (!stack.empty()) {
      const int32_t x = stack.back();
      stack.pop_back();
      for (const des_tran& t : graph_out(states, uint32_t(x)))
        if (silent[t.event] && t.target >= 0 && t.target < n && stamp[size_t(t.target)] != round) {
          stamp[size_t(t.target)] = round;
          m.push_back(t.target);
          stack.push_back(t.target);
        }
    }
    std::sort(m.begin(), m.end());
  };

  // The subset automaton is built flat, subset by subset in number order,
  // so that its minimization reads it where it lies.  A subset of one
  // state can only be the closure of that state alone, met once per state,
  // so it is numbered without the table, which holds the larger ones.
  flat_subsets table;
  std::vector<int32_t> lone;      // per subset: its one state, or -1
  std::vector<int32_t> in_table;  // per subset: its number in the table
  std::vector<int32_t> subset_of; // per table entry: its subset number
  flat_graph out;  // its offsets start as {0}
  auto number = [&](const std::vector<int32_t>& m, int32_t lone_state, int32_t entry) {
    bool marked = false;
    for (int32_t x : m) marked = marked || graph_marked(states, x);
    out.flags.push_back(marked ? MARK_BIT : uint16_t(0));
    lone.push_back(lone_state);
    in_table.push_back(entry);
    return int32_t(lone.size() - 1);
  };
  auto find_or_add = [&](const std::vector<int32_t>& m) {
    if (m.size() == 1) return number(m, m[0], -1);
    bool added = false;
    const int32_t j = table.find_or_add(m.data(), m.size(), added);
    if (!added) return subset_of[size_t(j)];
    subset_of.push_back(int32_t(lone.size()));
    return number(m, -1, j);
  };
  // Most successor sets come from one state: its closed subset is kept
  // per state (-1 = not met yet), sparing the closure and the lookup.
  std::vector<int32_t> single(size_t(n), -1);

  std::vector<int32_t> m{0};
  ++round;
  stamp[0] = round;
  close(m);
  single[0] = find_or_add(m);
  std::vector<uint64_t> visible;
  for (int32_t k = 0; k < int32_t(lone.size()); ++k) {
    visible.clear();
    const std::span<const int32_t> members =
        lone[size_t(k)] >= 0 ? std::span<const int32_t>(&lone[size_t(k)], 1)
                             : table.members(in_table[size_t(k)]);
    for (int32_t x : members)
      for (const des_tran& t : graph_out(states, uint32_t(x)))
        if (!silent[t.event] && t.target >= 0 && t.target < n)
          visible.push_back(uint64_t(t.event) << 32 | uint32_t(t.target));
    if (members.size() > 1) std::sort(visible.begin(), visible.end());
    for (size_t i = 0; i < visible.size();) {
      const uint16_t event = uint16_t(visible[i] >> 32);
      const size_t from = i;
      while (i < visible.size() && uint16_t(visible[i] >> 32) == event) ++i;
      const int32_t first = int32_t(uint32_t(visible[from]));
      bool one = true;
      for (size_t j = from + 1; j < i && one; ++j) one = int32_t(uint32_t(visible[j])) == first;
      if (one && single[size_t(first)] >= 0) {
        out.tran.push_back({single[size_t(first)], event});
        continue;
      }
      m.clear();
      if (++round == 0) {
        std::fill(stamp.begin(), stamp.end(), 0);
        round = 1;
      }
      for (size_t j = from; j < i; ++j) {
        const int32_t t = int32_t(uint32_t(visible[j]));
        if (stamp[size_t(t)] != round) {
          stamp[size_t(t)] = round;
          m.push_back(t);
        }
      }
      close(m);
      const int32_t succ = find_or_add(m);
      if (one) single[size_t(first)] = succ;
      out.tran.push_back({succ, event});
    }
    out.first.push_back(uint32_t(out.tran.size()));
  }
  minimize_des(out);
  result = to_des(out).states;
}

}  // namespace

void determinize_des(std::vector<des_state>& states, const std::vector<uint16_t>& erased) {
  if (states.empty()) return;
  std::vector<des_state> result;
  determinize(states, erased, result);
  states = std::move(result);
}

void determinize_des(const flat_graph& g, const std::vector<uint16_t>& erased,
                     std::vector<des_state>& states) {
  if (g.states() == 0) {
    states.clear();
    return;
  }
  determinize(g, erased, states);
}

}  // namespace korv
