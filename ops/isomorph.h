// Whether two DES are the same up to a renumbering of their states, and the
// renumbering.  Called by Isomorph (TDS) and AIsomorph (ADS); knows no
// screen.
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

// True when there is a bijection f from the states of d1 onto those of d2
// with f(0) = 0 that keeps the marker bit and the vocal output of every
// state and maps the transitions of every state s exactly onto those of
// f(s); the forcible lists (ads false) or the time-bound lists (ads true,
// every field) must be equal.  On true, `correspondence[i]` is f(i);
// otherwise it holds one -1 per state of d1.  A list target outside the
// states (a damaged graph) makes the answer false.
//
// The search walks from state 0, where every transition on an event that a
// state has once fixes the pair of its targets; it chooses, and on a
// contradiction goes back and chooses again, only among the targets of a
// nondeterministic event and for the states the walk cannot reach
// (smallest state first, candidates in ascending order).  A deterministic
// DES reachable from state 0 therefore costs one walk.
bool iso_test(const des& d1, const des& d2, bool ads, std::vector<int32_t>& correspondence);
// The same on the flat view, read where it lies (the TDS procedure loads
// its inputs flat): the same answer and correspondence.
bool iso_test(const flat_graph& d1, const flat_graph& d2, bool ads,
              std::vector<int32_t>& correspondence);

}  // namespace korv
