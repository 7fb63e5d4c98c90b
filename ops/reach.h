// Reachability, coreachability and the removal and renumbering of states, on
// which most procedures rest; and the Trim and Recode computations.  All
// operations work in place on the state array (state 0 the initial state) and
// keep every transition list sorted by (event, target).
//
// The reach and coreach marks (REACH_BIT, COREACH_BIT of des_state::flags)
// are owned by these operations: they mean something only between the call
// that sets them and the caller's next step, and are never stored.
//
// Targets outside 0..n-1 are never followed: a reach search skips them and a
// compaction drops them, so a damaged list cannot make these operations read
// outside the state array.  No recursion anywhere: deep graphs are fine.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "model/des.h"
#include "model/flat_graph.h"
#include "model/flat_vector.h"

namespace korv {

// Breadth-first search from `start`: sets the reach mark of every state
// reached through a transition.  The caller clears all reach marks and sets
// that of `start` first (so a search can also extend earlier marks).
void mark_reachable(int32_t start, std::vector<des_state>& states);

// Sets the coreach mark on exactly the states from which a marker state can
// be reached (marker states included) and clears it on all others.
void mark_coreachable(std::vector<des_state>& states);

// Keeps the states with new_number[j] >= 0 and moves state j to number
// new_number[j]; transitions into dropped states are deleted, the others
// retargeted.  The numbers of kept states must be 0, 1, 2, ... in increasing
// order of their old numbers (a monotone map), which keeps every list sorted.
// The array shrinks to the kept count.  new_number has one entry per state.
void compact_states(std::vector<des_state>& states, const std::vector<int32_t>& new_number);

// Keep only the states reachable from state 0 (reach) or reachable and
// coreachable (trim), in their old relative order; state 0 keeps number 0
// when kept.  When a state goes, the forcible list (TDS) or the time-bound
// list (ADS) is pruned to the events left on the transitions; when no state
// goes, nothing at all changes.  If state 0 is not coreachable, trim leaves
// 0 states and an empty list.  Reach and coreach marks are clear afterwards.
void reach_tds(des& d);
// The same in the flat view (origins and timers move with their states).
void reach_tds(flat_graph& g);
// Keeps the states of g whose `number` is not negative, each under that
// number (the kept states' new numbers in their old order, 0 to
// kept - 1), with the transitions between them; clears the reach marks.
// The events the kept transitions use.
std::bitset<65536> keep_numbered(flat_graph& g, const flat_vector<int32_t>& number, int32_t kept);
void reach_ads(des& d);
void trim_tds(des& d);
void trim_ads(des& d);

// Renumbers the states reachable from state 0 in breadth-first order (queue
// order, each state's transitions in list order); state 0 stays 0.
// Unreached states and transitions into them are dropped, as are the ATG
// origins and timers of every state (a recoded DES carries none).  A list
// that renumbering takes out of (event, target) order (two transitions on
// one event) is sorted again.  Returns the map old number -> new number,
// -1 for a dropped state.
std::vector<int32_t> bfs_recode(std::vector<des_state>& states);

// The Recode computation: reach, then breadth-first renumbering.
void bfs_recode_tds(des& d);
void bfs_recode_ads(des& d);

}  // namespace korv
