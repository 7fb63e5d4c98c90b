// The complement of a DES's marked language and the per-state event set it
// rests on.  Complement (both menus) and Supnorm call `complement_des`; it
// knows no screen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/des.h"
#include "ops/events.h"

namespace korv {

// The labels on the transitions of one state, ascending, each once.
event_set state_event_set(const des_state& s);

// In place, over the alphabet E = the events on d's transitions plus the
// `auxiliary` labels: every marker bit is toggled, and every state that
// lacks a label of E gets a transition on it to a new dump state (number n,
// marked, one selfloop on every label of E).  The dump state is made only
// when some state lacks a label, or when d has no state at all (then d
// becomes that one state).  ATG origins and timers are dropped everywhere;
// the forcible list and time bounds are left to the caller.
//
// This is the complement of the marked language only for a deterministic
// DES; callers refuse a nondeterministic one (is_nondeterministic).
void complement_des(des& d, std::span<const uint16_t> auxiliary = {});

}  // namespace korv
