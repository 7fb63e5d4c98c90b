// The entry dialogs with which a user types a DES or parts of one: states,
// marker states, transitions and vocal states (`create_entry_dialog`), the
// forcible events of a TDS or an ADS, the time bounds of an ADS, and the
// nondeterminism check offered before a DES is filed.  Create uses all of
// them; Selfloop and Complement reuse the forcible and time-bound dialogs,
// Edit TDS the nondeterminism check, and the hierarchical procedures and
// Supnorm `has_tick`.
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

namespace korv {

// Asks the number of states (0..2000000), then marker states ("*" = all),
// transitions (source, event, target; -1 in any field ends the list) and,
// for a TDS whose transitions do not use tick, vocal states with outputs
// 10..99.  TDS events are 0..999, ADS events 1..999; a transition entered
// twice is kept once.  `d` is replaced by the DES entered (kind 0, no
// forcible list, no time bounds).
bool create_entry_dialog(bool ads, std::string_view name, des& d);

// Lets the user pick forcible events among `events` (ascending; tick is
// never offered).  `picked` receives the picks sorted ascending, possibly
// with repeats: callers merge them into their list with event_set_add.
// Asks nothing when `events` holds no event other than tick.
bool forcible_dialog_tds(const std::vector<uint16_t>& events, std::string_view name,
                         std::vector<uint16_t>& picked);
// The same for an ADS (no tick; the redraw of a full screen has no
// "CREATE(name)" line).
bool forcible_dialog_ads(const std::vector<uint16_t>& events, std::vector<uint16_t>& picked);

// Asks the lower and upper bound of every event of `events` (ascending) and
// inserts [event, lower, upper, not forcible] into `bounds` at its place.
// Enter alone gives lower 0 and upper infinity (1000); a controllable (odd)
// event always gets upper infinity without a question.  An event that
// already has a bound keeps it, and the user is told.  On cancel `bounds`
// is left as it was.
bool time_bound_dialog(const std::vector<uint16_t>& events, std::vector<time_bound>& bounds);

// A transition that shares its source and event with another.
struct nondet_triple {
  int32_t state = 0;
  uint16_t event = 0;
  int32_t target = 0;
  friend bool operator==(const nondet_triple&, const nondet_triple&) = default;
};
// Every such transition, in (state, event, target) order.
std::vector<nondet_triple> nondeterministic_triples(const des& d);

// "Check NAME for nondeterminism?  (y/*n)": on 'y' lists the
// nondeterministic transitions page by page or reports NAME as OK; with
// `wait` it then waits for Enter.  The DES is never changed: a
// nondeterministic DES is reported, and the caller files it all the same.
bool nondeterminism_check(const des& d, std::string_view name, bool wait);

// True when some transition carries tick (event 0).
bool has_tick(const des& d);

}  // namespace korv
