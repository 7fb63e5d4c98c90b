// Sync and Meet (TTG keys 3 and 4).  Records: "T3 = Sync(T1,T2)  (n,m)
// Blocked_events = [..]" and "T3 = Meet(T1,T2)  (n,m)"; the blocked-event
// list of a Sync record is recomputed by a replay and checked, not read.
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure sync_procedure;
extern const procedure meet_procedure;

}  // namespace korv
