/*
 * Fills a DES from the keyboard in a fixed order: state count, marker states, transitions, then
 * vocal states. create_entry_dialog sizes the state list first, since the later steps index
 * straight into it and derive their upper limit from its size. Entries go into the DES as they are
 * read, so a cancelled run leaves it partly filled. nondeterminism_check stands apart: it only
 * reads a DES and lists what it finds.
 */
#include "create/entry.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "shell/dialogs.h"
#include "shell/shell.h"

namespace korv {
namespace {

using namespace con;
using namespace kit;

void marker_instructions() {
  put("Enter list of marker states in {0,1,...,Size-1}");
  new_line();
  put("To mark all states, enter '*'");
  new_line();
  new_line();
  put("To quit, enter -1");
  new_line();
  new_line();
}

// Both -1 and '*' end the step with true, '*' at once after marking every state. The flag is only
// ever set here, so a state entered twice stays marked. A full screen is cleared from view, not
// from `d`.
bool marker_entry(std::string_view name, des& d) {
  const int32_t n = state_count(d);
  new_line();
  marker_instructions();
  for (;;) {
    if (cursor_col() > 74) new_line();
    if (cursor_row() > 21) {
      clear_screen();
      create_title(name);
      marker_instructions();
      show_esc_hint();
    }
    // next_field needs the column where this entry began, so it is taken before the read can move
    // the cursor.
    const int col = cursor_col();
    int key = 0;
    const int s = read_state_or_all(n - 1, key);
    if (key == KEY_ESC) return cancelled();
    if (key == '*') {
      for (auto& st : d.states) set_marked(st, true);
      return true;
    }
    if (s == -1) return true;
    set_marked(d.states[size_t(s)], true);
    next_field(col);
  }
}

void transition_header(bool ads, std::string_view name) {
  create_title(name);
  put("Enter transitions using:");
  lines(2);
  put("   States                : integers 0,1,2,...,Size-1");
  new_line();
  if (!ads) put("   Tick event            : 0");
  new_line();
  put("   Uncontrollable Events : even integers 2,4,... <= 998");
  new_line();
  put("   Controllable Events   : odd integers 1,3,5,... <= 999");
  lines(2);
  put("To quit, enter -1 for Source State.");
  lines(2);
}
// Rows of transition_header, for scroll_entry: its own line breaks make 9, leaving 2 for the
// title. An ADS gets a blank row in place of the tick line, so one count serves both.
constexpr int TRANSITION_HEADER_ROWS = 11;

bool transition_entry(bool ads, std::string_view name, des& d) {
  const int32_t last = state_count(d) - 1;
  clear_screen();
  transition_header(ads, name);
  show_esc_hint();
  for (;;) {
    if (cursor_row() > 21)
      scroll_entry(TRANSITION_HEADER_ROWS, [&] { transition_header(ads, name); });
    int key = 0;
    set_cursor_col(0);
    put("Source State:  ");
    const int source = read_int(-1, last, key);
    if (key == KEY_ESC) return cancelled();
    if (source == -1) return true;
    set_cursor_col(25);
    put("Event Label:  ");
    const int event = ads ? read_event_nontick(key) : read_int(-1, MAX_LABEL, key);
    if (key == KEY_ESC) return cancelled();
    if (event == -1) return true;
    set_cursor_col(50);
    put("Target State:  ");
    const int target = read_int(-1, last, key);
    if (key == KEY_ESC) return cancelled();
    if (target == -1) return true;
    new_line();
    // Reached only with all three fields given: -1 at Event Label or Target State drops the
    // unfinished transition, and no -1 gets to the casts.
    tran_insert(d.states[size_t(source)].trans, des_tran{target, uint16_t(event)});
  }
}

void vocal_header(std::string_view name) {
  create_title(name);
  new_line();
  put("Enter vocal states with output: integer in 10,...,99");
  lines(2);
  put("To quit, enter -1 for State.");
  lines(2);
}
constexpr int VOCAL_HEADER_ROWS = 7;

bool vocal_entry(std::string_view name, des& d) {
  const int32_t last = state_count(d) - 1;
  clear_screen();
  vocal_header(name);
  show_esc_hint();
  for (;;) {
    if (cursor_row() > 21) scroll_entry(VOCAL_HEADER_ROWS, [&] { vocal_header(name); });
    int key = 0;
    set_cursor_col(0);
    put("State:  ");
    const int s = read_int(-1, last, key);
    if (key == KEY_ESC) return cancelled();
    if (s == -1) return true;
    set_cursor_col(20);
    put("Output:  ");
    // The range leaves out -1: once a state is given its output must follow, or ESC cancels the
    // entry.
    const int out = read_int(10, 99, key);
    if (key == KEY_ESC) return cancelled();
    new_line();
    set_vocal_output(d.states[size_t(s)], out);
  }
}

}  // namespace

bool create_entry_dialog(bool ads, std::string_view name, des& d) {
  d = des{};
  if (cursor_row() < 23) new_line();
  put("States will be numbered 0,1,2,3,....");
  new_line();
  put("The initial state is 0.");
  lines(2);
  put("Enter total number of states...  ");
  show_esc_hint();
  int key = 0;
  const int n = read_int(0, MAX_ENTRY_STATES, key);
  if (key == KEY_ESC) return cancelled();
  d.states.resize(size_t(n));
  // Without states the later dialogs would have an upper limit of -1 and nothing to index.
  if (n == 0) return true;
  if (!marker_entry(name, d)) return false;
  if (!transition_entry(ads, name, d)) return false;
  // has_tick looks at the transitions, so this test must come after transition_entry.
  if (!ads && !has_tick(d) && !vocal_entry(name, d)) return false;
  return true;
}

bool nondeterminism_check(const des& d, std::string_view name, bool wait) {
  const std::string n(name);
  clear_screen();
  show_esc_hint();
  new_line();
  cprintf("Check %s for nondeterminism?  (y/*n)  ", n.c_str());
  const int key = read_yes_no_key();
  new_line();
  if (key == KEY_ESC) return cancelled();
  if (key != 'Y' && key != 'y') return true;

  const std::vector<nondet_triple> triples = nondeterministic_triples(d);
  new_line();
  if (triples.empty()) {
    cprintf("%s is OK.", n.c_str());
  } else {
    cprintf("WARNING: %s is nondeterministic!", n.c_str());
    new_line();
    new_line();
    put("Nondeterministic transitions: ");
    int on_line = 0;
    int prev_event = -1;
    for (const nondet_triple& t : triples) {
      // A new event ends a partly filled row and leaves a blank one. Grouping compares with the
      // previous triple only, so it relies on triples of one event being adjacent.
      if (t.event != prev_event) {
        if (cursor_col() > 0) new_line();
        new_line();
        on_line = 0;
      }
      if (cursor_row() >= 20) {
        clear_row(23);
        put("Press <Enter> to page transitions  ");
        // Keys other than Enter are ignored here, ESC included; the listing cannot be cancelled
        // once begun.
        while (read_key() != KEY_ENTER) {
        }
        clear_screen();
        show_esc_hint();
        new_line();
        put("Nondeterministic transitions: ");
        lines(2);
        on_line = 0;
      }
      cprintf("[%5ld,%3d,%5ld]  ", long(t.state), int(t.event), long(t.target));
      prev_event = t.event;
      // With states of up to five digits an entry is 19 columns wide, so four take 76.
      if (++on_line == 4) {
        new_line();
        on_line = 0;
      }
    }
    if (on_line > 0) new_line();
    if (cursor_row() >= 20) {
      clear_screen();
      show_esc_hint();
    }
    new_line();
    cprintf("Please revise %s using the editor.", n.c_str());
    new_line();
  }
  if (wait) {
    clear_row(23);
    put("Press <Enter> to continue  ");
    while (read_key() != KEY_ENTER) {
    }
  }
  return true;
}

}  // namespace korv
