// Supervisor reduction and localization: from a plant TDS and a supervisor
// TDS (as a rule Supcon's result), a supervisor with fewer states that exerts
// the same control on the plant (Supreduce), or two controllers that split
// its control between the events of a list and the tick (Localize).
//
// The control data the reduction works from give, per supervisor state, the
// events the supervisor disables there: all of them (supervisor_disable_data),
// the listed ones (event_disable_data) or the tick alone (tick_disable_data),
// each read off the closed loop product_common(plant, supervisor) with its
// pair map.
//
// The engine groups supervisor states into cells.  Two states may share a
// cell when neither disables an event the other enables, when they agree on
// marking where their plant states agree (Supreduce only), and when every
// pair of states reached from them by a common event may share a cell too.
// Cells are formed greedily over pairs of representatives (the smallest
// state of a cell) in increasing order, so the result depends on the state
// numbering; each cell becomes one state of the result, numbered in the
// order of its representative.  Supreduce also estimates a lower bound on
// the number of cells any reduction needs.
//
// Everything runs in memory on the loaded DES; no scratch file is written.
// Working memory grows with the pairs a merge attempt takes on and, for the
// estimate, with the pairs decided: two bits per pair of states where many
// pairs are consistent, a hashed entry per consistent pair where few are,
// and the list of compatible pairs.  An allocation failure arrives as
// std::bad_alloc.  Used by the Supreduce and Localize
// dialogs and batch forms, the property tests and the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"
#include "ops/product.h"

namespace korv {

// Per supervisor state, the events to disable there, ascending.
using disable_sets = std::vector<std::vector<uint16_t>>;

// Every event of plant state x that the loop state (x, y) does not carry is
// disabled at y (the tick included), the union over the loop states of y.
// The two sorted lists are walked together, equal labels taking one entry of
// each.  `n_sup` sets the number of records; a loop state whose supervisor
// state lies outside it is ignored.
disable_sets supervisor_disable_data(int32_t n_sup, const des& plant, const des& loop,
                                     const pair_map& map);
// The same, restricted to the events of `event_list` (ascending).
disable_sets event_disable_data(int32_t n_sup, const des& plant, const des& loop,
                                const pair_map& map, const std::vector<uint16_t>& event_list);
// The tick is disabled at y when some loop state (x, y) lacks the tick that
// plant state x offers and either has no transition at all or offers an
// event of `forcible_subset` (ascending): there the tick must be preempted.
disable_sets tick_disable_data(int32_t n_sup, const des& plant, const des& loop,
                               const pair_map& map, const std::vector<uint16_t>& forcible_subset);

// Engine codes.
constexpr int REDUCE_OK = 0;
constexpr int REDUCE_EMPTY = -1;     // plant or supervisor without states
constexpr int REDUCE_ONE_TRIPLE = -2;  // one state with at most one transition
constexpr int REDUCE_PLANT_RANGE = 4;  // a plant target outside the plant
constexpr int REDUCE_SUP_RANGE = 14;   // a supervisor target outside it
constexpr int REDUCE_UNMAPPED = 40;    // a supervisor state without plant state

struct reduce_result {
  int code = REDUCE_OK;
  // On REDUCE_OK: the cells, with the supervisor's marking carried to the
  // cell of every marked state; no forcible list, kind 0.
  des reduced;
  int32_t cells = 0;
  int32_t estimate = 0;  // Supreduce only
  double ratio = 0;      // supervisor states / cells
};

// Supreduce's engine: consistency includes marking; the estimate is made.
// `disabled` holds one set per supervisor state (missing sets are empty).
// Codes as above; a nondeterministic plant gives REDUCE_UNMAPPED, as does a
// supervisor state that state 0 does not reach or whose spanning-tree edge
// (a depth-first walk in preorder over the transitions in list order) the
// plant cannot follow.
// `estimate` false leaves the estimate out (0), for timing the cells alone.
reduce_result reduce_supervisor(const des& plant, const des& sup, const disable_sets& disabled,
                                bool estimate = true);
// Localize's twin: control consistency alone, no estimate.
reduce_result localize_supervisor(const des& plant, const des& sup, const disable_sets& disabled);

// The supervisor state -> plant state map of the engine (plant state 0 for
// state 0, then along the spanning tree), or an engine code.
int map_plant_states(const des& plant, const des& sup, std::vector<int32_t>& plant_state);

// The forcible list a reduction of `sup` for `plant` carries: the plant's,
// less the events that occur in the plant but not in `reduced`.
std::vector<uint16_t> reduced_forcible(const des& plant, const des& reduced);

// A control-data DES (kind -1) holding the sets as transitions to state 0.
des disable_sets_des(const disable_sets& sets);

}  // namespace korv

namespace korv {

// The whole Supreduce computation.  The caller has checked
// forcible_consistent_tds.  code 0: tds3 is the reduced supervisor with the
// forcible list reduced_forcible gives; -2: tds3 is a copy of the
// supervisor (ratio 1, estimate its state count); -1: tds3 is empty (ratio
// and estimate 0); a positive code: no tds3.
struct supreduce_result {
  int code = REDUCE_OK;
  des tds3;
  int32_t estimate = 0;
  double ratio = 0;
};
supreduce_result supreduce(const des& plant, const des& sup);

// The whole Localize computation.  The forcible subset is the plant's
// forcible events that occur in the supervisor and are listed.  Each
// controller is the engine's cells with the supervisor's forcible list, an
// empty DES for code -1, a copy of the supervisor for code -2; the tick
// control data go with them.  A positive code of either run: no controllers.
struct localize_result {
  int code3 = REDUCE_OK, code4 = REDUCE_OK;
  des des3, des4;
  des tick_data;  // kind -1, one record per supervisor state
};
localize_result localize(const des& plant, const des& sup, const std::vector<uint16_t>& event_list);

}  // namespace korv
