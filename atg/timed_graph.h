// Timed graph: turns an activity DES (an ATG whose events carry time bounds
// [lower, upper], upper 1000 = infinity) into the timed DES whose states are
// pairs (ATG state, timer vector) and in which `tick` is an ordinary
// transition wherever time may pass.  Called by the Timed Graph procedure and
// its batch form; knows no screen.
//
// Numbering: TTG states are numbered breadth-first in creation order, state 0
// from ATG state 0 with every timer at its default; from each state the
// successors are built in ascending event order, `tick` last.  Each TTG state
// carries its ATG state as its origin and one timer entry per outgoing
// transition of that ATG state, in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

// Index of the time-bound entry of `event`, or -1 when it has none.
int find_time_bound(const std::vector<time_bound>& bounds, uint16_t event);

// Value a timer takes when its event becomes enabled or has just occurred:
// the upper bound when finite, else the lower bound.
inline int16_t default_timer(const time_bound& b) {
  return int16_t(b.upper != INFINITE_BOUND ? b.upper : b.lower);
}

// Rebuilds `timers` (the timers of the source state) against the transition
// list of the target ATG state: entries of events still enabled keep their
// value, the entry of `occurred` (0 = none) and entries of newly enabled
// events take their default, entries of disabled events go.  The result has
// one entry per transition of `target_trans`, in that order.  Every event of
// `target_trans` must have a time bound.
void merge_timers(std::vector<timer_entry>& timers, const std::vector<des_tran>& target_trans,
                  const std::vector<time_bound>& bounds, uint16_t occurred);

enum class timed_graph_status {
  ok,
  missing_bounds,   // some ATG transition's event has no time bound
  tick_transition,  // an ATG transition on tick (event 0)
  bad_bounds,       // a used event's bound lies outside 0..1000
  too_many_states,  // more TTG states than a transition target can name
  too_many_trans,   // a TTG state with more transitions than a file holds
};

struct timed_graph_result {
  timed_graph_status status = timed_graph_status::ok;
  std::vector<uint16_t> missing;  // events lacking a bound (or with a bad one), ascending
  std::string message;            // the reason shown to the user; "" when ok
};

// How the walk finds a TTG state it has built before.  The graph is the
// same whichever is used; the choice is there for tests and benchmarks.
enum class timed_graph_index {
  automatic,  // hash table, then a direct array over the timer values once dense
  hashed,     // hash table throughout
  direct,     // direct array from the start wherever the timer values allow it
};

// Builds the timed graph of `ads` into `tds` (states, forcible list = the
// ADS's forcible events that label some TTG transition, kind carried over).
// `mark_default`: a TTG state stays marked only when all its timers hold
// their defaults; otherwise every TTG state keeps its ATG state's marker.
// On any failure `tds` is left empty and nothing partial escapes.
timed_graph_result build_timed_graph(const des& ads, bool mark_default, des& tds,
                                     timed_graph_index how = timed_graph_index::automatic);
// The same graph in the flat view, built in one pass: every state has its
// origin and timer list, the timers in one arena.  Whatever `tds` held is
// replaced; its arrays keep their room for the new graph.
timed_graph_result build_timed_graph(const des& ads, bool mark_default, flat_graph& tds,
                                     timed_graph_index how = timed_graph_index::automatic);

}  // namespace korv
