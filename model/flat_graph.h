// The flat read-only view of a DES, for the procedures that only read a
// graph or build a new one in state order (the product engine, the Supcon
// fixpoint, coreachability, Minstate, Project, the timed graph) and for the
// files they load and store.
//
// Layout: the transitions of state s are tran[first[s] .. first[s+1]), in
// the list order of a des_state (event, then target; control data keeps
// its file order); flags[s] is the state's flags word.  ATG origins and
// timers are optional and, when present, held for every state: origin[s]
// (-1 = none) and timers[timer_first[s] .. timer_first[s+1]).  The forcible
// list, time bounds and kind are those of a `des`.  The arrays are sized
// once, so a graph of millions of states costs a handful of allocations
// instead of one per state, and eight bytes per transition; the arrays
// grow without copies (flat_array), so a graph can be built in one pass.
//
// The editable `des` stays for Create, Edit, the templates and whatever
// changes lists in place; to_flat and to_des convert, keeping every field a
// file can hold.  build_reverse lays out the incoming transitions of every
// state, the one reverse index the graph algorithms share.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "model/des.h"
#include "model/flat_vector.h"

namespace korv {

struct flat_graph {
  flat_array<uint32_t> first = flat_array<uint32_t>(1, 0);  // n + 1 offsets
  flat_array<des_tran> tran;
  flat_array<uint16_t> flags;
  flat_array<int32_t> origin;          // empty, or one per state (-1 = none)
  flat_array<uint32_t> timer_first;    // empty, or n + 1 offsets into timers
  flat_array<timer_entry> timers;
  std::vector<uint16_t> forcible;        // ascending, no duplicates
  std::vector<time_bound> bounds;        // ADS only
  int32_t kind = 0;

  int32_t states() const { return int32_t(flags.size()); }
  int64_t transitions() const { return int64_t(tran.size()); }
  std::span<const des_tran> out(int32_t s) const {
    return {tran.data() + first[size_t(s)], tran.data() + first[size_t(s) + 1]};
  }
  bool marked(int32_t s) const { return (flags[size_t(s)] & MARK_BIT) != 0; }
  bool has_origins() const { return !origin.empty(); }
  bool has_timers() const { return !timer_first.empty(); }
  std::span<const timer_entry> timers_of(int32_t s) const {
    return {timers.data() + timer_first[size_t(s)], timers.data() + timer_first[size_t(s) + 1]};
  }
};

inline int32_t state_count(const flat_graph& g) { return g.states(); }
inline int64_t transition_count(const flat_graph& g) { return g.transitions(); }

// Origins and timers are carried exactly as a store would write them: only
// when state 0 has them (the file holds them for all states or none).
flat_graph to_flat(const des& d);

// A state with two transitions on one event (lists are sorted by event, so
// a repeated event lies next to its twin), as is_nondeterministic of a DES.
bool is_nondeterministic(const flat_graph& g);
des to_des(const flat_graph& g);

// The ascending set of labels on the transitions.
std::vector<uint16_t> flat_events(const flat_graph& g);

// The incoming transitions of every state: those into t are
// in[first[t] .. first[t+1]), sources in increasing order, each entry
// made by `entry(source, transition)`.  Targets outside 0..n-1 are left
// out.  Built from the flat view or from an editable state array alike.
template <class T>
struct reverse_index {
  flat_vector<uint32_t> first;
  flat_vector<T> in;
};

inline size_t graph_states(const flat_graph& g) { return size_t(g.states()); }
inline size_t graph_states(const std::vector<des_state>& s) { return s.size(); }
inline std::span<const des_tran> graph_out(const flat_graph& g, uint32_t i) {
  return g.out(int32_t(i));
}
inline std::span<const des_tran> graph_out(const std::vector<des_state>& s, uint32_t i) {
  return s[i].trans;
}

template <class T, class Graph, class Entry>
reverse_index<T> build_reverse(const Graph& g, Entry entry) {
  reverse_index<T> r;
  const uint32_t n = uint32_t(graph_states(g));
  r.first.assign(size_t(n) + 1, 0);
  if constexpr (std::is_same_v<Graph, flat_graph>) {
    // The targets are spread over the whole graph: the count and the
    // cursor of a target are asked for a little ahead of their turn.
    constexpr size_t AHEAD = 16;
    const des_tran* tr = g.tran.data();
    const size_t m = g.tran.size();
    for (size_t k = 0; k < m; ++k) {
      if (k + AHEAD < m && uint32_t(tr[k + AHEAD].target) < n)
        __builtin_prefetch(&r.first[uint32_t(tr[k + AHEAD].target)], 1);
      if (uint32_t(tr[k].target) < n) ++r.first[uint32_t(tr[k].target)];
    }
  } else {
    for (uint32_t i = 0; i < n; ++i)
      for (const des_tran& t : graph_out(g, i))
        if (uint32_t(t.target) < n) ++r.first[uint32_t(t.target)];
  }
  uint32_t end = 0;
  for (uint32_t t = 0; t < n; ++t) {
    end += r.first[t];
    r.first[t] = end;
  }
  r.first[n] = end;
  r.in.resize(end);
  // Backwards, so that each block lists its sources in increasing order.
  if constexpr (std::is_same_v<Graph, flat_graph>) {
    constexpr uint32_t AHEAD = 16;
    const des_tran* tr = g.tran.data();
    for (uint32_t i = n; i-- > 0;)
      for (uint32_t k = g.first[i + 1]; k-- > g.first[i];) {
        if (k >= AHEAD && uint32_t(tr[k - AHEAD].target) < n)
          __builtin_prefetch(&r.first[uint32_t(tr[k - AHEAD].target)], 1);
        const uint32_t t = uint32_t(tr[k].target);
        if (t < n) r.in[--r.first[t]] = entry(i, tr[k]);
      }
  } else {
    for (uint32_t i = n; i-- > 0;) {
      const auto tr = graph_out(g, i);
      for (size_t k = tr.size(); k-- > 0;) {
        const uint32_t t = uint32_t(tr[k].target);
        if (t < n) r.in[--r.first[t]] = entry(i, tr[k]);
      }
    }
  }
  return r;
}

}  // namespace korv
