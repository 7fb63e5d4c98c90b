#include "create/entry.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "shell/shell.h"

namespace korv {
namespace {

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

// Lists of fields on one row: 10 columns apart, eight to a row.
void next_field(int field_col) {
  if (field_col + 10 >= 75)
    new_line();
  else
    set_cursor_col(field_col + 10);
}

// A dialog whose entry rows have reached the bottom: the screen moves up one
// row, the header (rows 0 .. header_rows-1) is written again over the top,
// and the entry goes on at the start of the row above.
template <class Header>
void scroll_entry(int header_rows, Header header) {
  const int row = cursor_row();
  clear_row(23);
  scroll_up();
  for (int r = 0; r < header_rows; ++r) clear_row(r);
  set_cursor(0, 0);
  header();
  show_esc_hint();
  set_cursor(0, row - 1);
}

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
    const int event = ads ? read_event_nontick(key) : read_int(-1, 999, key);
    if (key == KEY_ESC) return cancelled();
    if (event == -1) return true;
    set_cursor_col(50);
    put("Target State:  ");
    const int target = read_int(-1, last, key);
    if (key == KEY_ESC) return cancelled();
    if (target == -1) return true;
    new_line();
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
    const int out = read_int(10, 99, key);
    if (key == KEY_ESC) return cancelled();
    new_line();
    set_vocal_output(d.states[size_t(s)], out);
  }
}

// "Enter list of forcible events in", then the offered events in brackets.
void forcible_list(const std::vector<uint16_t>& events) {
  put("Enter list of forcible events in");
  lines(2);
  put("[ ");
  for (uint16_t e : events) {
    if (e == TICK) continue;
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
    const int col = cursor_col();
    int key = 0;
    const int e = read_int_in_list(999, events, key);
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
constexpr int TIME_BOUND_HEADER_ROWS = 8;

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
  if (n == 0) return true;
  if (!marker_entry(name, d)) return false;
  if (!transition_entry(ads, name, d)) return false;
  if (!ads && !has_tick(d) && !vocal_entry(name, d)) return false;
  return true;
}

bool forcible_dialog_tds(const std::vector<uint16_t>& events, std::string_view name,
                         std::vector<uint16_t>& picked) {
  return forcible_dialog(events, false, name, picked);
}

bool forcible_dialog_ads(const std::vector<uint16_t>& events, std::vector<uint16_t>& picked) {
  return forcible_dialog(events, true, {}, picked);
}

bool time_bound_dialog(const std::vector<uint16_t>& events, std::vector<time_bound>& bounds) {
  if (events.empty()) return true;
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

std::vector<nondet_triple> nondeterministic_triples(const des& d) {
  std::vector<nondet_triple> out;
  for (size_t s = 0; s < d.states.size(); ++s) {
    const auto& trans = d.states[s].trans;
    for (size_t i = 0; i < trans.size(); ++i) {
      const bool same_as_prev = i > 0 && trans[i - 1].event == trans[i].event;
      const bool same_as_next = i + 1 < trans.size() && trans[i + 1].event == trans[i].event;
      if (same_as_prev || same_as_next)
        out.push_back({int32_t(s), trans[i].event, trans[i].target});
    }
  }
  return out;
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
      if (t.event != prev_event) {
        if (cursor_col() > 0) new_line();
        new_line();
        on_line = 0;
      }
      if (cursor_row() >= 20) {
        clear_row(23);
        put("Press <Enter> to page transitions  ");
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

bool has_tick(const des& d) {
  // Lists are sorted by event, so tick comes first wherever it occurs.
  for (const auto& s : d.states)
    if (!s.trans.empty() && s.trans.front().event == TICK) return true;
  return false;
}

}  // namespace korv
