// Determinism of a DES: the check for two transitions of one state on one
// event, the repair by fresh labels that Convert and Higen project away
// again, and the direct subset construction used when fresh labels run out.
//
// After the fresh labels are erased by project_des, each state generates and
// marks what it did before.  determinize_des gives that same projected,
// minimized DES in one pass, state for state and byte for byte (both number
// the states of the minimal automaton by their shortlex-least strings).
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

// From this many states on, Convert and Higen go the direct way at once.
inline constexpr size_t fresh_route_limit = 100;

// 1 when no state has two transitions with one event, 0 when some state
// has, -1 when a target met on the way lies outside 0..n-1 (its value goes
// to `bad_target`).  Transitions are walked state by state in list order and
// the answer is given at the first repeated event.
int check_deterministic(const std::vector<des_state>& states, int64_t* bad_target = nullptr);

// Splits every pair of transitions of one state on one event: the second
// goes to a new state reached by a fresh label (the smallest label not yet
// on any transition, from 0 up), which also gets the state's transitions on
// other events.  Fresh labels are added to `fresh` (ascending).  Tick (0)
// keeps its repeats when `exempt_tick`.  False when a fix would need label
// 1022 or more; `states` is then half-repaired and the caller should start
// again from its own copy with determinize_des.
bool make_deterministic(std::vector<des_state>& states, bool exempt_tick,
                        std::vector<uint16_t>& fresh);

// Subset construction: the labels of `erased` (ascending) are taken as
// silent, subsets are numbered in breadth-first order from the silent
// closure of state 0 (successors by ascending event), a subset is marked
// when a member is, and the result is minimized.  Only marker bits and
// transitions survive.  Targets outside the state range are ignored.
void determinize_des(std::vector<des_state>& states, const std::vector<uint16_t>& erased);
// The same from the flat view of the input, the result into `states`.
void determinize_des(const flat_graph& g, const std::vector<uint16_t>& erased,
                     std::vector<des_state>& states);

}  // namespace korv
