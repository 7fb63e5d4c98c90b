/*
 * Merges each state's transitions with the ascending alphabet, adding a move to the dump state
 * where a label is absent. Both sequences must be sorted by event, since one pass walks them side
 * by side.
 */
#include "ops/complement.h"

#include <algorithm>
#include <iterator>

namespace korv {

event_set state_event_set(const des_state& s) {
  event_set out;
  // Comparing with back() alone catches repeats only because equal events stand next to each other
  // in a sorted list.
  for (const des_tran& t : s.trans)
    if (out.empty() || out.back() != t.event) out.push_back(t.event);
  return out;
}

void complement_des(des& d, std::span<const uint16_t> auxiliary) {
  event_set alphabet = collect_events(d.states);
  event_set_add(alphabet, auxiliary);
  const int32_t dump = state_count(d);
  bool dump_needed = d.states.empty();
  std::vector<des_tran> merged;
  for (des_state& s : d.states) {
    set_marked(s, !is_marked(s));
    s.atg_origin.clear();
    s.timers.clear();
    // The missing labels, as transitions to the dump state.  The dump state
    // has the largest number, so (e, dump) sorts behind every (e, t).
    merged.clear();
    auto it = s.trans.begin();
    for (uint16_t e : alphabet) {
      while (it != s.trans.end() && it->event < e) merged.push_back(*it++);
      if (it != s.trans.end() && it->event == e) {
        while (it != s.trans.end() && it->event == e) merged.push_back(*it++);
      } else {
        merged.push_back(des_tran{dump, e});
        dump_needed = true;
      }
    }
    merged.insert(merged.end(), it, s.trans.end());
    // Merging only adds transitions, so an equal size means the list is unchanged.
    if (merged.size() != s.trans.size()) s.trans.assign(merged.begin(), merged.end());
  }
  if (!dump_needed) return;
  // Appended after the loop: earlier, it could move the states being iterated and have its own
  // marker toggled.
  des_state& x = d.states.emplace_back();
  x.flags = MARK_BIT;
  x.trans.reserve(alphabet.size());
  for (uint16_t e : alphabet) x.trans.push_back(des_tran{dump, e});
}

}  // namespace korv
