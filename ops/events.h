// Event sets and the event lists that hang off a DES: the forcible list of a
// TDS and the time-bound list of an ADS.  An event set is an ascending vector
// of distinct labels.  Procedures that change which events occur on the
// transitions of a DES use these to bring its forcible or time-bound list in
// line (prune), and the entry dialogs use them to build the lists.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

using event_set = std::vector<uint16_t>;  // ascending, no duplicates

// Every label that occurs on a transition of `states`, ascending.
event_set collect_events(const std::vector<des_state>& states);

// Union: every label of `labels` not yet in `set` is inserted at its place.
// `labels` need not be sorted and may repeat.
void event_set_add(event_set& set, std::span<const uint16_t> labels);
// Difference: every label of `labels` present in `set` is removed; others
// are ignored.
void event_set_remove(event_set& set, std::span<const uint16_t> labels);

// Sets the forcible flag of each listed event that has a time bound to
// `value` (1 or 0); events without a bound are ignored.
void set_bound_forcible(std::vector<time_bound>& bounds, std::span<const uint16_t> labels,
                        uint16_t value);

// Drops every forcible event / time bound whose event is not in `events`.
void prune_forcible(std::vector<uint16_t>& forcible, const event_set& events);
void prune_time_bounds(std::vector<time_bound>& bounds, const event_set& events);

// True when some transition carries tick (event 0).
bool has_tick(const des& d);
bool has_tick(const flat_graph& g);

// A transition that shares its source and event with another.
struct nondet_triple {
  int32_t state = 0;
  uint16_t event = 0;
  int32_t target = 0;
  friend bool operator==(const nondet_triple&, const nondet_triple&) = default;
};
// Every such transition, in (state, event, target) order.
std::vector<nondet_triple> nondeterministic_triples(const des& d);

}  // namespace korv
