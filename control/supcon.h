// Supcon: for a plant TDS and a legal-language generator, the generator of
// the supremal controllable sublanguage of the legal behaviour in the timed
// setting.  Even labels (tick included) are uncontrollable and may never be
// disabled, except that tick may be preempted where a forcible event is
// enabled.  The result is trim, carries the plant's forcible events that it
// still uses and, where the plant has them, its ATG origins and timers.
//
// The candidate is the product of plant and legal generator (product_common,
// plant first); its states keep their breadth-first product numbers, with
// removed states squeezed out in order.  Used by the Supcon dialog and batch
// form, Edit and the property tests.
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"
#include "ops/cut.h"
#include "ops/product.h"

namespace korv {

// compact_states (ops/reach.h), the pair map moving with the kept states.
void compact_states_with_map(des& d, const std::vector<int32_t>& new_number, pair_map& map);

// Removes from the candidate every state that is bad (an uncontrollable
// event other than tick enabled in its plant state leads nowhere good, or
// tick does and no forcible event is enabled), unreachable or unable to
// reach a marker state, until none is left.  The result is the largest such
// candidate whatever the state numbering: a tick into a bad state counts as
// a missing tick, so forcing can still save its source.  May leave the
// candidate empty (0 states, empty forcible list, empty map).  When states
// go, the candidate's forcible list keeps only the events still in use.  `map` pairs
// candidate states with plant states (map.first).  A target outside the
// candidate leads nowhere: it is never followed and its transition goes.
// Linear in the candidate's transitions; working memory about 20 bytes per
// state and 8 per transition.
void supcon_fixpoint(const des& plant, des& cand, pair_map& map);

// Every candidate state gets a one-node ATG origin and a copy of the timers
// of its plant state.
void copy_plant_timers(des& cand, const des& plant, const pair_map& map);

// The whole computation.  The caller has checked forcible_consistent_tds.
// Result kind: the plant's.
des supcon(const des& plant, const des& legal);

}  // namespace korv
