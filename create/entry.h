// The entry dialogs of Create and Edit: states, marker states, transitions
// and vocal states (`create_entry_dialog`), and the nondeterminism check
// offered before a DES is filed.  The forcible-event and time-bound dialogs
// they use are in the dialog kit (shell/dialogs.h), `has_tick` and
// `nondeterministic_triples` in ops/events.h.
//
// Every dialog writes at the cursor of the console and reads keys from it.
// A dialog that returns false was cancelled with ESC: it has set
// proc_cancel, and its caller ends the run without a file or a record.
// Screens that fill up are redrawn from the top (or scrolled by one row) with
// the header "CREATE(name)", whatever the calling procedure.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/des.h"
#include "ops/events.h"
#include "shell/dialogs.h"

namespace korv {

// Asks the number of states (0..2000000), then marker states ("*" = all),
// transitions (source, event, target; -1 in any field ends the list) and,
// for a TDS whose transitions do not use tick, vocal states with outputs
// 10..99.  TDS events are 0..999, ADS events 1..999; a transition entered
// twice is kept once.  `d` is replaced by the DES entered (kind 0, no
// forcible list, no time bounds).
bool create_entry_dialog(bool ads, std::string_view name, des& d);

// "Check NAME for nondeterminism?  (y/*n)": on 'y' lists the
// nondeterministic transitions page by page or reports NAME as OK; with
// `wait` it then waits for Enter.  The DES is never changed: a
// nondeterministic DES is reported, and the caller files it all the same.
bool nondeterminism_check(const des& d, std::string_view name, bool wait);

}  // namespace korv
