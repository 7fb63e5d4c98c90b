// Natural projection of a TDS: the events of a NULL list are erased and the
// result is made deterministic again by a subset construction over silent
// closures, then cut to its reachable part and minimized.  Used by Project,
// Supnorm, Convert and Higen.
//
// Subsets, and so the states of a step's result, are numbered in
// breadth-first order of discovery from the closure of state 0, successors
// taken in ascending event order.  The projected DES keeps only marker bits
// and transitions (no vocal outputs, origins or timers).
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

// One projection step in place: erases the labels of `null_list` (ascending,
// distinct) and builds the subset DES.  When no transition carries a listed
// label the DES is left unchanged and the result is false.  Targets must lie
// inside the state range.
bool project_step(std::vector<des_state>& states, const std::vector<uint16_t>& null_list);
// The same step in the flat view: silent closures computed once per state
// (kept while they fit a budget of the input's size), subsets as sorted
// runs in one arena behind a table of stored hashes.  Forcible list and
// kind are carried.
bool project_step(flat_graph& g, const std::vector<uint16_t>& null_list);

// Projects `d` in place and leaves it reachable and minimized.  Labels are
// erased all at once below 100 states, two at a time below 1000 states and
// one at a time from 1000 states on (state count at entry), with reach_tds
// (pruning d.forcible) and minimize_des after each step; an empty list gives
// reach_tds and minimize_des alone.  Removing the nulled labels from the
// forcible list is the caller's business.
void project_des(const std::vector<uint16_t>& null_list, des& d);
// The same in the flat view, as the Project procedure runs it.
void project_des(const std::vector<uint16_t>& null_list, flat_graph& g);

}  // namespace korv
