// The dialog kit: entry dialogs that several procedures share, and the
// building blocks of the longer entry dialogs.  Create uses all of them;
// Selfloop, Complement and Mutex the forcible-event and time-bound dialogs;
// Project (and the procedures that take a list of event labels) the
// label-list field.
//
// Every dialog writes at the cursor of the console and reads keys from it.
// A dialog that returns false was cancelled with ESC: it has set
// proc_cancel, and its caller ends the run without a file or a record.
// Screens that fill up are redrawn from the top (or scrolled by one row).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "model/des.h"

namespace korv {

// Lets the user pick forcible events among `events` (ascending; tick is
// never offered).  `picked` receives the picks sorted ascending, possibly
// with repeats: callers merge them into their list with event_set_add.
// Asks nothing when `events` holds no event other than tick.  A full
// screen is redrawn under "CREATE(name)".
bool forcible_dialog_tds(const std::vector<uint16_t>& events, std::string_view name,
                         std::vector<uint16_t>& picked);
// The same for an ADS (no tick; the redraw of a full screen has no
// "CREATE(name)" line).
bool forcible_dialog_ads(const std::vector<uint16_t>& events, std::vector<uint16_t>& picked);

// Asks the lower and upper bound of every event of `events` (ascending) and
// inserts [event, lower, upper, not forcible] into `bounds` at its place.
// Enter alone gives lower 0 and upper infinity (INFINITE_BOUND); a
// controllable (odd) event always gets upper infinity without a question.
// An event that already has a bound keeps it, and the user is told.  On
// cancel `bounds` is left as it was.
bool time_bound_dialog(const std::vector<uint16_t>& events, std::vector<time_bound>& bounds);

// A list of event labels (0..MAX_LABEL) ended by -1: `prompt` writes the
// lines above the fields (and again, with the ESC hint, when the screen is
// full); fields 7 columns apart from column 5, wrapping before column 75.
// `labels` receives them ascending without repeats.
bool label_list_field(const std::function<void()>& prompt, std::vector<uint16_t>& labels);

// Building blocks.
namespace kit {
// Sets proc_cancel; returns false (the dialogs' cancelled result).
bool cancelled();
void lines(int n);
// "CREATE(name)" and two line feeds.
void create_title(std::string_view name);
// Lists of fields on one row: 10 columns apart, eight to a row.
void next_field(int field_col);
// A dialog whose entry rows have reached the bottom: the screen moves up one
// row, the header (rows 0 .. header_rows-1) is written again over the top,
// and the entry goes on at the start of the row above.
void scroll_entry(int header_rows, const std::function<void()>& header);
}  // namespace kit

}  // namespace korv
