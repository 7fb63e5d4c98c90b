// Supcon: for a plant TDS and a legal-language generator, the generator of
// the supremal controllable sublanguage of the legal behaviour in the timed
// setting.  Even labels (tick included) are uncontrollable and may never be
// disabled, except that tick may be preempted where a forcible event is
// enabled.  The result is trim, carries the plant's forcible events less
// those that occur in the plant but not in the result (an empty result has
// none) and, where the plant has them, its ATG origins and timers.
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
// The same on the flat candidate, compacted in place.
void supcon_fixpoint(const des& plant, flat_graph& cand, pair_map& map);
void supcon_fixpoint(const flat_graph& plant, flat_graph& cand, pair_map& map);

// Every candidate state gets a one-node ATG origin and a copy of the timers
// of its plant state.
void copy_plant_timers(des& cand, const des& plant, const pair_map& map);
void copy_plant_timers(flat_graph& cand, const des& plant, const pair_map& map);
void copy_plant_timers(flat_graph& cand, const flat_graph& plant, const pair_map& map);

// The whole computation.  The caller has checked forcible_consistent_tds.
// Result kind: the plant's.
des supcon(const des& plant, const des& legal);
// The same result in the flat view, as the Supcon procedure files it.
flat_graph supcon_flat(const des& plant, const des& legal);
// From a flat plant and legal generator, as the Supcon procedure loads them.
flat_graph supcon_flat(const flat_graph& plant, const flat_graph& legal);

}  // namespace korv
