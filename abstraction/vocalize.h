// Vocal outputs for a DES without ticks (Vocalize): the user names
// transitions by (source, event, target) with an output 10..99, and the
// target of each named transition is reached through a copy of it that
// carries the output.  A state entered with different outputs gets one copy
// per output.  Outconsis, Hiconsis and Higen work on the result.
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"

namespace korv {

struct vocal_entry {
  int32_t source = 0;
  uint16_t event = 0;
  int32_t target = 0;
  int16_t output = 0;
  friend bool operator==(const vocal_entry&, const vocal_entry&) = default;
  friend auto operator<=>(const vocal_entry&, const vocal_entry&) = default;
};

// Vocal list: ascending, at most one entry per (source, event, target).
// Adds `e`, replacing an entry of the same transition (a later output wins,
// so that no state is entered twice on one event).
void vocal_list_put(std::vector<vocal_entry>& list, const vocal_entry& e);

// Adds (source, event, first target of source on event, output) for the
// numbered source; false when the output is not 10..99 or the source does
// not exist or has no transition on the event.
bool vocal_list_add_named(std::vector<vocal_entry>& list, const des& d, int64_t source,
                          int64_t event, int64_t output);
// The same for every state with a transition on the event ("*"); false only
// for an output outside 10..99 or an event outside 0..999.
bool vocal_list_add_all(std::vector<vocal_entry>& list, const des& d, int64_t event,
                        int64_t output);

// Vocalizes `d` in place: copies are appended after the input states in
// ascending order of target and output, named transitions are redirected to
// them, and states no longer reached from state 0 are removed (the forcible
// list is kept as it is).  The list ends with every entry taken into
// account, those for copies included; its numbers are those before the
// removal.  Entries must name existing transitions.
void vocalize_des(des& d, std::vector<vocal_entry>& list);

}  // namespace korv
