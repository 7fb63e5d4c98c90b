// Mutual exclusion of state pairs in a product: the excluded pairs go, and
// with them every state from which an event that cannot be disabled leads
// into a state that goes.  Called by Mutex (TDS) and AMutex (ADS); knows no
// screen.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/des.h"
#include "ops/product.h"

namespace korv {

// (state of DES1, state of DES2); lists of them ascending, each pair once.
using excluded_pair = std::pair<int32_t, int32_t>;

// In place on `product`, whose states have the pairs of `map` (the pair map
// of the product engine; n1, n2 the state counts of its two inputs).  Bad
// at first: the states of the excluded pairs (pairs out of range or not in
// the product are ignored).  Then, to a fixpoint, a state becomes bad when
//  - an uncontrollable event other than tick (even, not 0) leads from it
//    into a bad state, or
//  - tick leads from it into a bad state and no transition on a `forcible`
//    event leads from it into a state that is not bad (only a forcible
//    event that stays possible can preempt tick).
// A controllable event into a bad state is simply disabled.  The bad states
// are removed (the others keep their order, transitions into removed states
// go); if state 0 is bad, no state is left.  The result does not depend on
// the order of the pairs.  `kept`, when given, receives for every state
// left its number in the product before the removal.
void exclude_state_pairs(des& product, const std::vector<uint16_t>& forcible, int32_t n1,
                         int32_t n2, const pair_map& map,
                         const std::vector<excluded_pair>& excluded,
                         std::vector<int32_t>* kept = nullptr);

// Mutex of two TDS (their forcible events consistent): the synchronous
// product (d1 and d2 keep the selfloops it adds), exclude_state_pairs with
// the product's forcible list, then reach_tds.  `pairs`, when given,
// receives the (DES1, DES2) pair of every state of the result.
des mutex_tds(des& d1, des& d2, const std::vector<excluded_pair>& excluded,
              std::vector<excluded_pair>* pairs = nullptr);

// The same from flat inputs, which stay as they are; the result flat.
flat_graph mutex_tds(const flat_graph& d1, const flat_graph& d2,
                     const std::vector<excluded_pair>& excluded,
                     std::vector<excluded_pair>* pairs = nullptr);

// Mutex of two ADS (their forcible events consistent): the composition
// (compose_product), exclude_state_pairs with the forcible events of its
// time bounds, then reach_ads, into `out`.  Returns 1, `out` empty, when
// the composition finds an event's merged interval empty; else 0.
int mutex_ads(const des& a1, const des& a2, const std::vector<excluded_pair>& excluded,
              des& out, std::vector<excluded_pair>* pairs = nullptr);

}  // namespace korv
