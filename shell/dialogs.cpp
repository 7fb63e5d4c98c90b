/*
 * Runs the shared entry dialogs for forcible events, time bounds and event labels, built on a few
 * small cursor helpers. Each dialog loops over console fields, tests for ESC before it uses the
 * value read, and passes a cancel up as `return cancelled()`, so the flag and the false result go
 * together. A dialog with nothing to ask returns true, which callers must not take for a cancel.
 * Columns and rows are fixed numbers for the screen layout, and the wrap limits depend on the
 * field widths.
 */
#include "shell/dialogs.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "shell/shell.h"

namespace korv {

static_assert(con::LABEL_FIELD_MAX == MAX_LABEL && con::TIME_FIELD_MAX == INFINITE_BOUND,
              "the console's fields take the model's labels and bounds");

namespace kit {

using namespace con;

bool cancelled() {
  proc_cancel = 1;
  return false;
}

void lines(int n) {
  for (int i = 0; i < n; ++i) new_line();
}

void create_title(std::string_view name) {
  cprintf("CREATE(%.*s)", int(name.size()), name.data());
  lines(2);
}

// `field_col` is the column where the field began, not where the cursor stands after typing. From
// column 60 the next field goes to 70; from 70 it would reach 80, so it starts a new line.
void next_field(int field_col) {
  if (field_col + 10 >= 75)
    new_line();
  else
    set_cursor_col(field_col + 10);
}

void scroll_entry(int header_rows, const std::function<void()>& header) {
  // The row is taken first because the header moves the cursor. Row 23 is cleared before the
  // scroll so that its text does not move up into the entry rows. An entry that had reached row 22
  // goes on at row 21.
  const int row = cursor_row();
  clear_row(23);
  scroll_up();
  for (int r = 0; r < header_rows; ++r) clear_row(r);
  set_cursor(0, 0);
  header();
  show_esc_hint();
  set_cursor(0, row - 1);
}

}  // namespace kit

namespace {

using namespace con;
using namespace kit;

// "Enter list of forcible events in", then the offered events in brackets.
void forcible_list(const std::vector<uint16_t>& events) {
  put("Enter list of forcible events in");
  lines(2);
  put("[ ");
  for (uint16_t e : events) {
    if (e == TICK) continue;
    // A label takes five columns, so one that starts at column 74 still ends at 78. The first row
    // starts behind "[ " at column 2, later rows at column 5.
    if (cursor_col() > 74) {
      new_line();
      set_cursor_col(5);
    }
    cprintf("%5d", int(e));
  }
  put("]");
}

bool forcible_dialog(const std::vector<uint16_t>& events, bool ads, std::string_view name,
                     std::vector<uint16_t>& picked) {
  picked.clear();
  const bool offers = ads ? !events.empty()
                          : std::any_of(events.begin(), events.end(),
                                        [](uint16_t e) { return e != TICK; });
  if (!offers) return true;
  new_line();
  forcible_list(events);
  lines(2);
  put("To quit, enter -1");
  lines(2);
  for (;;) {
    if (cursor_col() > 74) new_line();
    if (cursor_row() > 21) {
      // The redraw keeps the way out: without it the field gives no hint
      // that -1 ends the list.
      clear_screen();
      if (!ads) create_title(name);
      forcible_list(events);
      lines(2);
      put("To quit, enter -1");
      lines(2);
      show_esc_hint();
    }
    // The start column is kept before the read, since typing moves the cursor and next_field
    // counts from the field's start.
    const int col = cursor_col();
    int key = 0;
    const int e = read_int_in_list(MAX_LABEL, events, key);
    if (key == KEY_ESC) return cancelled();
    if (e == -1) break;
    picked.push_back(uint16_t(e));
    next_field(col);
  }
  std::sort(picked.begin(), picked.end());
  return true;
}

void time_bound_header() {
  put("CREATE");
  lines(2);
  put("Enter time bounds for transitions using:");
  lines(2);
  cprintf("   Time bounds           : integers 0,1,2,...,%d", int(INFINITE_BOUND));
  new_line();
  put("   Lower Time Bound      : RETURN signifies 0");
  new_line();
  put("   Upper Time Bound      : RETURN signifies Infinity");
  lines(2);
}
// Must match what time_bound_header writes: text on rows 0 to 6, with blank rows between, and the
// last two line feeds leave the cursor on row 8, the first entry row.
constexpr int TIME_BOUND_HEADER_ROWS = 8;

}  // namespace

bool forcible_dialog_tds(const std::vector<uint16_t>& events, std::string_view name,
                         std::vector<uint16_t>& picked) {
  return forcible_dialog(events, false, name, picked);
}

bool forcible_dialog_ads(const std::vector<uint16_t>& events, std::vector<uint16_t>& picked) {
  return forcible_dialog(events, true, {}, picked);
}

bool time_bound_dialog(const std::vector<uint16_t>& events, std::vector<time_bound>& bounds) {
  if (events.empty()) return true;
  // Entries go into a copy that replaces `bounds` after the last event, which is how ESC halfway
  // leaves the caller's list unchanged.
  std::vector<time_bound> out = bounds;
  out.reserve(bounds.size() + events.size());
  clear_screen();
  time_bound_header();
  show_esc_hint();
  for (uint16_t e : events) {
    if (cursor_row() > 21) scroll_entry(TIME_BOUND_HEADER_ROWS, time_bound_header);
    int key = 0;
    set_cursor_col(0);
    cprintf("Event %4d  ", int(e));
    put("Lower Time Bound:  ");
    int lower = read_time_bound(0, key);
    if (key == KEY_ESC) return cancelled();
    if (key == KEY_ENTER) {
      lower = 0;
      cprintf("%d", lower);
    }
    set_cursor_col(50);
    put("Upper Time Bound:  ");
    int upper = INFINITE_BOUND;
    if (is_controllable(e)) {
      put("Inf");
    } else {
      upper = read_time_bound(lower, key);
      if (key == KEY_ESC) return cancelled();
      if (key == KEY_ENTER) {
        upper = INFINITE_BOUND;
        cprintf("%d", upper);
      }
    }
    new_line();
    const time_bound b{e, uint16_t(lower), uint16_t(upper), 0};
    if (!sorted_insert(out, b, [](const time_bound& x, const time_bound& y) {
          return x.event < y.event;
        })) {
      // Only an entry from before the dialog can hold the event.
      put("Transition exists! Has to be fixed!");
      new_line();
      // The prompt and its clean-up move the cursor, so the row is kept and the next event is
      // asked there.
      const int row = cursor_row();
      return_prompt();
      clear_row(23);
      show_esc_hint();
      set_cursor(0, row);
    }
  }
  bounds = std::move(out);
  return true;
}

// Labels go straight into the caller's list: what it held before stays, and so do labels typed
// before an ESC. Fields start at columns 5, 12, .. 68; the next would be 75, so a row holds ten.
bool label_list_field(const std::function<void()>& prompt, std::vector<uint16_t>& labels) {
  prompt();
  int col = 5;
  for (;;) {
    set_cursor_col(col);
    int key = 0;
    const int v = read_int(-1, MAX_LABEL, key);
    if (key == KEY_ESC) return cancelled();
    if (v == -1) return true;
    event_insert(labels, uint16_t(v));
    col += 7;
    if (col > 74) {
      col = 5;
      new_line();
      if (cursor_row() > 21) {
        clear_screen();
        prompt();
        show_esc_hint();
      }
    }
  }
}

}  // namespace korv
