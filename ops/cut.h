// The cut that follows a fixpoint over a product: transitions into the
// states it found bad go.  Supcon uses it after its fixpoint; the procedures
// built on the same fixpoint (supervisor reduction, localization, the
// normal sublanguage) link it here.
#pragma once

#include "model/des.h"

namespace korv {

// For every state with the good mark (REACH_BIT), deletes each transition
// into a state without it; a state without the mark loses all transitions.
// No state is removed or renumbered.
void cut_bad_transitions(des& d);

}  // namespace korv
