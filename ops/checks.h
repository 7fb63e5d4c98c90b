// Inspections of TDS: whether two of them conflict, the one-state TDS of all
// the events of another, and the sanity of a TDS's transitions.  Called by
// Nonconflict, Allevents and the sanity check (TTG keys N, H4, H5); knows no
// screen.
#pragma once

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

// True when every state of the reachable product of d1 and d2 (both move
// together, on equal events only; every pair of equal-label transitions is
// a joint move) can reach a state marked in both.  A DES without states
// conflicts with nothing.  The product is held as its lean moves (targets
// and mark bits, no events): sized by its reachable part, but for one bit
// per pair while the pairs are few enough (N1 x N2 up to 2^24).
bool nonconflicting(const des& d1, const des& d2);
bool nonconflicting(const flat_graph& d1, const flat_graph& d2);

// One marked state with a selfloop on every event of d's transitions (tick
// too, when it occurs); d's forcible list cut down to those events; d's kind.
des allevents_build(const des& d);

// False when a transition has a label above 999 or a target outside the
// state range; markers, vocal outputs, lists and timers are not looked at.
bool sanity_check(const des& d);

}  // namespace korv
