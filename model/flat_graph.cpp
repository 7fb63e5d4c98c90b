/*
 * Converts a DES between one vector per state and a flat form, where the transitions of all states
 * lie in a single array cut up by offsets. to_flat appends the states in number order and notes
 * where each begins; to_des copies the slices back into separate lists. State 0 decides whether
 * origins and timers are carried at all, and only the first origin of a state is kept, so a round
 * trip need not give back an equal DES.
 */
#include "model/flat_graph.h"

#include <bitset>
#include <new>

namespace korv {

bool is_nondeterministic(const flat_graph& g) {
  for (int32_t s = 0; s < g.states(); ++s) {
    const std::span<const des_tran> t = g.out(s);
    for (size_t i = 1; i < t.size(); ++i)
      if (t[i].event == t[i - 1].event) return true;
  }
  return false;
}

flat_graph to_flat(const des& d) {
  flat_graph g;
  const size_t n = d.states.size();
  size_t m = 0;
  for (const des_state& s : d.states) m += s.trans.size();
  // Offsets are stored in 32 bits, so a larger total could not be indexed.
  if (m > UINT32_MAX) throw std::bad_alloc();
  // Filled in state order without a zero-fill first.
  g.first.clear();
  g.first.reserve(n + 1);
  g.tran.reserve(m);
  g.flags.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // The lists lie wherever they were allocated: fetched a few states ahead.
    if (i + 16 < n) prefetch_line(d.states[i + 16].trans.data());
    const des_state& s = d.states[i];
    g.first.push_back(uint32_t(g.tran.size()));
    g.flags.push_back(s.flags);
    g.tran.append(s.trans.begin(), s.trans.end());
  }
  // The closing offset ends the last state's slice. Lists of 2, 0 and 3 transitions give first =
  // 0, 2, 2, 5; equal neighbours mean an empty list.
  g.first.push_back(uint32_t(g.tran.size()));
  // Once state 0 has an origin every state gets an entry, with -1 for none, which to_des turns
  // back into an empty list.
  if (n > 0 && !d.states[0].atg_origin.empty()) {
    g.origin.resize(n);
    for (size_t i = 0; i < n; ++i)
      g.origin[i] = d.states[i].atg_origin.empty() ? -1 : d.states[i].atg_origin[0];
  }
  if (n > 0 && !d.states[0].timers.empty()) {
    size_t k = 0;
    for (const des_state& s : d.states) k += s.timers.size();
    if (k > UINT32_MAX) throw std::bad_alloc();
    g.timer_first.resize(n + 1);
    g.timers.reserve(k);
    for (size_t i = 0; i < n; ++i) {
      // The same offset scheme as for transitions, with its closing entry set after the loop.
      g.timer_first[i] = uint32_t(g.timers.size());
      g.timers.append(d.states[i].timers.begin(), d.states[i].timers.end());
    }
    g.timer_first[n] = uint32_t(g.timers.size());
  }
  g.forcible = d.forcible;
  g.bounds = d.bounds;
  g.kind = d.kind;
  return g;
}

des to_des(const flat_graph& g) {
  des d;
  const int32_t n = g.states();
  d.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    des_state& s = d.states[size_t(i)];
    s.flags = g.flags[size_t(i)];
    const auto tr = g.out(i);
    if (!tr.empty()) s.trans.assign(tr.begin(), tr.end());
    if (g.has_origins() && g.origin[size_t(i)] != -1) s.atg_origin.push_back(g.origin[size_t(i)]);
    if (g.has_timers()) {
      const auto tm = g.timers_of(i);
      if (!tm.empty()) s.timers.assign(tm.begin(), tm.end());
    }
  }
  d.forcible = g.forcible;
  d.bounds = g.bounds;
  d.kind = g.kind;
  return d;
}

std::vector<uint16_t> flat_events(const flat_graph& g) {
  // One bit for each uint16_t value, so no event can fall outside; reading the bits upwards gives
  // an ascending list without duplicates.
  std::bitset<65536> used;
  for (const des_tran& t : g.tran) used.set(t.event);
  std::vector<uint16_t> out;
  for (size_t e = 0; e < used.size(); ++e)
    if (used.test(e)) out.push_back(uint16_t(e));
  return out;
}

}  // namespace korv
