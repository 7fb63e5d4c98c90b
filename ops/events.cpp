/*
 * Derives event sets from transition lists and edits the forcible and bound lists by them.
 * collect_events accepts transitions in any order, but the nondeterminism and tick tests look only
 * at neighbours or the front entry, so they need each state's list sorted by event.
 */
#include "ops/events.h"

#include <algorithm>
#include <bitset>

namespace korv {

event_set collect_events(const std::vector<des_state>& states) {
  // A presence bitmap over all 16-bit labels: one pass, no per-label search.
  std::bitset<65536> seen;
  size_t count = 0;
  for (const des_state& s : states)
    for (const des_tran& t : s.trans)
      if (!seen[t.event]) {
        seen[t.event] = true;
        ++count;
      }
  event_set out;
  out.reserve(count);
  // Stops once count labels are out: with labels 0, 3 and 7 the scan ends after 7 instead of
  // running to 65535.
  for (size_t e = 0; e < seen.size() && out.size() < count; ++e)
    if (seen[e]) out.push_back(uint16_t(e));
  return out;
}

void event_set_add(event_set& set, std::span<const uint16_t> labels) {
  for (uint16_t e : labels) event_insert(set, e);
}

void event_set_remove(event_set& set, std::span<const uint16_t> labels) {
  for (uint16_t e : labels) sorted_erase(set, e);
}

void set_bound_forcible(std::vector<time_bound>& bounds, std::span<const uint16_t> labels,
                        uint16_t value) {
  for (uint16_t e : labels) {
    auto it = std::lower_bound(bounds.begin(), bounds.end(), e,
                               [](const time_bound& b, uint16_t x) { return b.event < x; });
    // For an event without a bound, the search stops at the next larger event or at the end, so
    // both are ruled out before writing.
    if (it != bounds.end() && it->event == e) it->forcible = value;
  }
}

void prune_forcible(std::vector<uint16_t>& forcible, const event_set& events) {
  // erase_if keeps the order of what remains, so an ascending list stays ascending.
  std::erase_if(forcible, [&](uint16_t e) { return !event_find(events, e); });
}

void prune_time_bounds(std::vector<time_bound>& bounds, const event_set& events) {
  std::erase_if(bounds, [&](const time_bound& b) { return !event_find(events, b.event); });
}

std::vector<nondet_triple> nondeterministic_triples(const des& d) {
  std::vector<nondet_triple> out;
  for (size_t s = 0; s < d.states.size(); ++s) {
    const auto& trans = d.states[s].trans;
    for (size_t i = 0; i < trans.size(); ++i) {
      // Looking both ways reports the first and last of a run too: event 3 to targets 2 and 5
      // gives two triples, while a lone event 3 gives none.
      const bool same_as_prev = i > 0 && trans[i - 1].event == trans[i].event;
      const bool same_as_next = i + 1 < trans.size() && trans[i + 1].event == trans[i].event;
      if (same_as_prev || same_as_next)
        out.push_back({int32_t(s), trans[i].event, trans[i].target});
    }
  }
  return out;
}

bool has_tick(const des& d) {
  // Lists are sorted by event, so tick comes first wherever it occurs.
  for (const auto& s : d.states)
    if (!s.trans.empty() && s.trans.front().event == TICK) return true;
  return false;
}

bool has_tick(const flat_graph& g) {
  for (int32_t s = 0; s < g.states(); ++s) {
    const std::span<const des_tran> t = g.out(s);
    if (!t.empty() && t.front().event == TICK) return true;
  }
  return false;
}

}  // namespace korv
