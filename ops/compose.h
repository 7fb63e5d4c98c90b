// Composition of two activity DES: the synchronous product of their activity
// graphs (shared events jointly, private events interleaved) with one
// time-bound list for all events, a shared event getting the intersection of
// its two intervals.  Called by the Compose procedure and its batch form, and
// by the ADS Mutex; knows no screen.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/des.h"
#include "ops/product.h"

namespace korv {

// Shown by every caller when a merged interval is empty.
inline constexpr std::string_view EMPTY_INTERVAL_MESSAGE =
    "Condition l < u violated ! Undefined ! Aborted !";

// Merges `added` into `bounds` (both ascending by event): an event in both
// gets the larger lower and the smaller upper bound and keeps the forcible
// flag of `bounds`; an event of `added` alone is inserted whole.  Returns 1
// at the first empty interval (upper < lower; `bounds` is then partly
// merged), else 0.  Equal bounds are accepted.
int merge_time_bounds(std::vector<time_bound>& bounds, const std::vector<time_bound>& added);

// ADS3 = composition of ADS1 and ADS2: each ADS gets self-loops of the
// events only the other uses, then the product engine (product_common)
// builds the reachable product from (0,0), numbered breadth-first; a product
// state is marked when both components are;
// vocal outputs are not carried.  The bounds of ADS3 are those of ADS1
// merged with those of ADS2 (the union of both event sets); ADS3 takes the
// file kind of ADS2.  If either input has no states, ADS3 has no states and
// no bounds.  Returns 1 (ADS3 left empty) when a merged interval is empty,
// else 0.  `map`, when given, receives the (ADS1, ADS2) pair of every
// product state (empty when either input has no states).  The caller checks
// forcible_consistent_ads first.
int compose_product(const des& ads1, const des& ads2, des& ads3, pair_map* map = nullptr);

}  // namespace korv
