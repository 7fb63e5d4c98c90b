// State minimization of a DES: replaces it by the equivalent DES whose states
// are the classes of equivalent states.  Two states are equivalent when they
// agree on marker bit and vocal output and, transition by transition, lead to
// equivalent states.  Used by Minstate and as the last step of Project,
// Supnorm, Convert and the hierarchical procedures.
//
// Classes are numbered in the order of their smallest member, so state 0
// stays the initial state and the stored result does not depend on how the
// classes were found.  A deterministic DES is classified by a few rounds of
// signature refinement (each a few passes over the states whose classes may
// still split) and, when they go slowly, partition refinement from where
// they stopped (O(m log n)); a DES with two
// transitions of one state on one event keeps the pairwise walk, which
// pairs transitions by list position.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

// Minimizes in place.  When no two states are equivalent the states are left
// exactly as they were (origins and timers included) and the result is false;
// otherwise the reduced DES (no origins, no timers) replaces them and the
// result is true.  Every state is classified, reachable or not; callers run
// reach_tds first.  The forcible list and kind of a `des` are not touched.
bool minimize_des(std::vector<des_state>& states);
inline bool minimize_des(des& d) { return minimize_des(d.states); }
// The same in the flat view; forcible list and kind untouched.
bool minimize_des(flat_graph& g);

// The same result computed by the pairwise classification alone (quadratic);
// minimize_des uses it for nondeterministic DES.
bool minimize_des_pairwise(std::vector<des_state>& states);

using state_pair = std::pair<int32_t, int32_t>;

// The pairwise walk: 1 when state p of `a` and state q of `b` are equivalent
// under `class_of` (a state's class once classified, else its own number),
// else 0.  `assumed` is the sorted list of pairs taken as equivalent while
// under examination; the caller empties it before each test.
int states_equivalent(int32_t p, int32_t q, const std::vector<des_state>& a,
                      const std::vector<des_state>& b, const std::vector<int32_t>& class_of,
                      std::vector<state_pair>& assumed);

}  // namespace korv
