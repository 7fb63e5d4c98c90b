#include "show/show.h"

#include <utility>

#include "console/console.h"
#include "shell/shell.h"

namespace korv {
namespace {

using namespace con;

// A view pauses for a new page once the cursor row passes this.
constexpr int LAST_ROW = 20;

const char* const TDS_KEYS_1 = " D=PgDn  U=PgUp  H(ead)  F(orcible events) I(nfo on timers)";
const char* const TDS_KEYS_2 = " V(ocal table)  T(ransition table)  Esc (Exit Show)  ";
const char* const ADS_KEYS_1 = " D=PgDn  U=PgUp  H(ead)  V(ocal table)  E(vent time bound)";
const char* const ADS_KEYS_2 = " F(orcible events)  T(ransition table)  Esc (Exit Show)  ";

int32_t n_states(const show_data& s) { return state_count(*s.d); }

bool has_timer_view(const show_data& s) {
  return !s.ads && n_states(s) > 0 && !s.d->states[0].timers.empty();
}

bool all_marked(const des& d) {
  for (const auto& st : d.states)
    if (!is_marked(st)) return false;
  return !d.states.empty();
}

bool any_marked(const des& d) {
  for (const auto& st : d.states)
    if (is_marked(st)) return true;
  return false;
}

bool any_vocal(const des& d) {
  for (const auto& st : d.states)
    if (vocal_output(st) != 0) return true;
  return false;
}

bool any_forcible(const show_data& s) {
  if (!s.ads) return !s.d->forcible.empty();
  for (const auto& b : s.d->bounds)
    if (b.forcible) return true;
  return false;
}

// Items are written on lines of a fixed number; the line is ended when it
// is full and when the items run out.
struct line_fill {
  int per_line;
  int count = 0;
  void item_done() {
    if (++count == per_line) {
      new_line();
      count = 0;
    }
  }
  void finish() {
    if (count > 0) new_line();
    count = 0;
  }
};

bool past_page() { return cursor_row() > LAST_ROW; }

// Marker states and forcible events test the row after each item.
page_end draw_markers(const des& d, show_pos from) {
  line_fill line{8};
  const int64_t n = int64_t(d.states.size());
  for (int64_t i = from.item; i < n; ++i) {
    if (!is_marked(d.states[size_t(i)])) continue;
    cprintf("%7d  ", int(i));
    line.item_done();
    if (past_page()) return {{i + 1, 0}, false};
  }
  line.finish();
  return {{n, 0}, true};
}

page_end draw_forcible(const show_data& s, show_pos from) {
  line_fill line{8};
  const des& d = *s.d;
  const int64_t n = s.ads ? int64_t(d.bounds.size()) : int64_t(d.forcible.size());
  for (int64_t i = from.item; i < n; ++i) {
    if (s.ads) {
      const time_bound& b = d.bounds[size_t(i)];
      if (!b.forcible) continue;
      cprintf("%7d   ", int(b.event));
    } else {
      cprintf("%7d  ", int(d.forcible[size_t(i)]));
    }
    line.item_done();
    if (past_page()) return {{i + 1, 0}, false};
  }
  line.finish();
  return {{n, 0}, true};
}

// The remaining views test the row before each item.
page_end draw_timers(const des& d, show_pos from) {
  const int64_t n = int64_t(d.states.size());
  int64_t sub = from.sub;
  for (int64_t i = from.item; i < n; ++i, sub = 0) {
    const des_state& st = d.states[size_t(i)];
    const int64_t pairs = int64_t(st.timers.size());
    do {
      if (past_page()) return {{i, sub}, false};
      if (sub == 0) {
        if (st.atg_origin.empty())
          cprintf("%5d  :  %5s  ", int(i), "-");
        else
          cprintf("%5d  :  %5d  ", int(i), int(st.atg_origin.front()));
      } else {
        cprintf("%-17s", " ");
      }
      for (int k = 0; k < 3 && sub < pairs; ++k, ++sub) {
        const timer_entry& t = st.timers[size_t(sub)];
        cprintf("[%5d, %5d]  ", int(t.event), int(t.timer));
      }
      new_line();
    } while (sub < pairs);
  }
  return {{n, 0}, true};
}

page_end draw_vocal(const des& d, show_pos from) {
  line_fill line{5};
  const int64_t n = int64_t(d.states.size());
  const char* fmt = n <= 99999 ? "[%5ld,%4d]   " : n <= 999999 ? "[%6ld,%4d]  " : "[%7ld,%4d] ";
  for (int64_t i = from.item; i < n; ++i) {
    const int out = vocal_output(d.states[size_t(i)]);
    if (out == 0) continue;
    if (past_page()) return {{i, 0}, false};
    cprintf(fmt, long(i), out);
    line.item_done();
  }
  line.finish();
  return {{n, 0}, true};
}

page_end draw_bounds(const des& d, show_pos from) {
  const int64_t n = int64_t(d.bounds.size());
  for (int64_t i = from.item; i < n; ++i) {
    if (past_page()) return {{i, 0}, false};
    const time_bound& b = d.bounds[size_t(i)];
    if (b.upper == INFINITE_BOUND)
      cprintf("event: %3ld    [%5ld, Inf]", long(b.event), long(b.lower));
    else
      cprintf("event: %3ld    [%5ld,%4ld]", long(b.event), long(b.lower), long(b.upper));
    new_line();
  }
  return {{n, 0}, true};
}

page_end draw_transitions(const des& d, show_pos from) {
  const int64_t n = int64_t(d.states.size());
  const bool wide = n > 99999;
  line_fill line{wide ? 3 : 4};
  const char* fmt = wide ? "[%7ld,%3d,%7ld]  " : "[%5ld,%3d,%5ld]  ";
  int64_t k = from.sub;
  for (int64_t i = from.item; i < n; ++i, k = 0) {
    const auto& trans = d.states[size_t(i)].trans;
    for (; k < int64_t(trans.size()); ++k) {
      if (past_page()) return {{i, k}, false};
      const des_tran& t = trans[size_t(k)];
      cprintf(fmt, long(i), int(t.event), long(t.target));
      line.item_done();
    }
  }
  line.finish();
  return {{n, 0}, true};
}

// --- the key-driven paging ---------------------------------------------------

enum class act { next_page, back, enter, switch_seq, quit, jump };
struct pause_answer {
  act what;
  char key = 0;
  int64_t state = 0;  // jump: the state to show
};

// What G and / go by: the state at the top of the page shown last (-1
// before any) and the event of the last search.
struct seek_state {
  int64_t current = -1;
  int last_event = -1;
};

bool is_state_view(show_view v) {
  return v == show_view::marker || v == show_view::timers || v == show_view::vocal ||
         v == show_view::transitions;
}

// The first state after `after` with a transition labelled `event`, or -1.
int64_t next_state_with(const des& d, int64_t after, int event) {
  for (int64_t i = after + 1; i < int64_t(d.states.size()); ++i)
    for (const des_tran& t : d.states[size_t(i)].trans)
      if (t.event == event) return i;
  return -1;
}

enum class seek_result { found, cancelled, not_found };

// G and / at a pause: the question on row 22 (the hint row below it), its
// answer read there.  `found` sets `to`; `not_found` leaves its word on
// row 23.
seek_result seek(const show_data& s, seek_state& at, int key, int64_t& to) {
  const int32_t n = n_states(s);
  if (n <= 0) return seek_result::cancelled;
  clear_row(22);
  int k = 0;
  if (key == 'G') {
    cprintf("Go to state (0 ... %d): ", int(n - 1));
    const int v = read_int(0, n - 1, k);
    if (k == KEY_ESC) return seek_result::cancelled;
    to = v;
    return seek_result::found;
  }
  if (at.last_event >= 0)
    cprintf("Find event after state %ld (Enter: %d again): ", long(at.current), at.last_event);
  else
    cprintf("Find event after state %ld: ", long(at.current));
  int v = read_optional_int(0, 999, k, "repeat the search");
  if (k == KEY_ESC) return seek_result::cancelled;
  if (k == KEY_ENTER) {
    if (at.last_event < 0) return seek_result::cancelled;
    v = at.last_event;
  }
  at.last_event = v;
  to = next_state_with(*s.d, at.current, v);
  if (to >= 0) return seek_result::found;
  clear_row(23);
  cprintf("No state after %ld has event %d.", long(at.current), v);
  ring_bell();
  return seek_result::not_found;
}

bool is_view_key(const show_data& s, int k) {
  switch (k) {
    case 'H': case 'F': case 'V': case 'T': return true;
    case 'I': return !s.ads;
    case 'E': return s.ads;
    default: return false;
  }
}

// One pause: key lines (not for the vocal view, unless `key_lines` asks for
// them), then keys until one that means something here.  `final` is the
// pause at the end of a view, where D does nothing; `can_back` whether U has
// a page to go back to.
pause_answer pause(const show_data& s, show_view v, seek_state& at, bool final, bool can_back,
                   bool key_lines = false) {
  auto draw_key_lines = [&] {
    if (key_lines || v != show_view::vocal) {
      if (s.ads)
        show_two_lines(ADS_KEYS_1, ADS_KEYS_2);
      else
        show_two_lines(TDS_KEYS_1, TDS_KEYS_2);
    } else {
      clear_row(23);
    }
  };
  draw_key_lines();
  for (;;) {
    const int k = read_key();
    if (k == 'G' || k == 'g' || k == '/') {
      int64_t to = 0;
      const int row = cursor_row(), col = cursor_col();
      const seek_result r = seek(s, at, k == '/' ? '/' : 'G', to);
      if (r == seek_result::found) return {act::jump, 0, to};
      if (r == seek_result::cancelled) {
        draw_key_lines();
      } else {
        const std::string word = row_text(23);
        draw_key_lines();
        clear_row(23);
        put(word);
      }
      set_cursor(col, row);
      continue;
    }
    if (k == KEY_ESC) return {act::quit};
    if (k == KEY_ENTER) return {final ? act::enter : act::next_page};
    if (k == 'D') {
      if (!final) return {act::next_page};
      continue;
    }
    if (k == 'U') {
      if (can_back) return {act::back};
      continue;
    }
    const int up = (k >= 'a' && k <= 'z') ? k - 'a' + 'A' : k;
    if (is_view_key(s, up)) return {act::switch_seq, char(up)};
  }
}

// How a view was left.
struct view_exit {
  act what;  // enter (go on with the next view), switch_seq, quit or jump
  char key = 0;
  int64_t state = 0;
};

bool leaves(const pause_answer& a) {
  return a.what == act::quit || a.what == act::switch_seq || a.what == act::jump;
}

// Draws the items from `pos`, pausing at every full page (D or Enter: next
// page, U: previous page), until the items end.  True, with `left` filled
// in, when Escape or a view key left the view instead.
bool page_items(const show_data& s, show_view v, seek_state& at, std::vector<show_pos>& pages,
                show_pos pos, bool& paused, view_exit& left) {
  for (;;) {
    if (is_state_view(v)) at.current = pos.item;
    page_end pe = draw_view_items(s, v, pos);
    if (pe.done) return false;
    paused = true;
    pause_answer a = pause(s, v, at, false, !pages.empty());
    if (leaves(a)) {
      left = {a.what, a.key, a.state};
      return true;
    }
    if (a.what == act::back) {
      pages.pop_back();
      pos = pages.empty() ? show_pos{} : pages.back();
    } else {
      pages.push_back(pe.next);
      pos = pe.next;
    }
    draw_header_line(s);
    draw_view_title(s, v);
  }
}

// `start` is where the view's items begin: the first item, or the state a
// jump asked for (the page stack then leads back to the first item).
view_exit run_view(const show_data& s, show_view v, seek_state& at, show_pos start = {}) {
  const bool table = v == show_view::transitions;
  const bool empty = view_is_empty(s, v);
  std::vector<show_pos> pages;  // where each page after the first began
  if (start != show_pos{}) pages.push_back(start);
  view_exit left{act::enter};

  // The transition table opens on a fresh page when little room is left.
  if (table && cursor_row() >= (empty ? 19 : 18)) {
    pause_answer a = pause(s, v, at, false, false);
    if (leaves(a)) return {a.what, a.key, a.state};
    draw_header_line(s);
  }

  // An empty text is the whole view: below row 20 the key lines of the next
  // pause would overwrite it, so it opens a fresh page like an item would.
  // Nothing of the view is on this page yet, so even the vocal view shows
  // the key lines here.
  if (empty && !table && past_page()) {
    pause_answer a = pause(s, v, at, false, false, true);
    if (leaves(a)) return {a.what, a.key, a.state};
    draw_header_line(s);
  }

  draw_view_title(s, v);
  bool paused = false;
  if (empty) {
    new_line();
    if (!table) {
      new_line();
      return left;
    }
  } else {
    if (page_items(s, v, at, pages, start, paused, left)) return left;
    if (!table) new_line();
  }
  if (!table && !paused) return left;

  // Final pause: Enter goes on, U shows the previous page again.
  for (;;) {
    pause_answer a = pause(s, v, at, true, !pages.empty());
    if (leaves(a)) return {a.what, a.key, a.state};
    if (a.what == act::enter) {
      draw_header_line(s);
      return left;
    }
    pages.pop_back();
    draw_header_line(s);
    draw_view_title(s, v);
    if (page_items(s, v, at, pages, pages.empty() ? show_pos{} : pages.back(), paused, left))
      return left;
    if (!table) new_line();
  }
}

void show_procedure(bool ads) {
  clear_screen();
  put("SHOW");
  new_line();
  new_line();
  put(ads ? "SHOW(ADS)" : "SHOW(TDS)");
  new_line();
  new_line();
  std::string name, path;
  if (prompt_file_name(path, ads ? ".ADS" : ".TDS",
                       ads ? "Enter name of ADS ...  " : "Enter name of TDS ...  ", name,
                       false) != 0) {
    proc_cancel = 1;
    return;
  }
  des d;
  // Control data behind the name gets its own screen below.
  if (!(ads ? load_input_ads(name, d, 0, true) : load_input_tds(name, d, 0, true))) return;
  clear_screen();
  if (d.kind == -1) {
    put("This is a DAT file.");
    new_line();
    put("Use show DAT command.");
    new_line();
    return_prompt();
    return;
  }
  show_des(show_data{&d, name, ads});
}

}  // namespace

void draw_header_line(const show_data& s) {
  clear_screen();
  const int32_t n = n_states(s);
  cprintf("%s    # states: %d", s.name.c_str(), int(n));
  if (n <= 0) {
    put("    state set: empty ");
    put("    initial state: none");
  } else {
    cprintf("    state set: 0 ... %d", int(n - 1));
    cprintf("    initial state: %d", int(s.d->kind));
  }
  new_line();
}

std::vector<show_view> view_sequence(const show_data& s, char key) {
  using v = show_view;
  std::vector<v> seq;
  if (s.ads) {
    switch (key) {
      case 'H': seq = {v::marker, v::vocal, v::bounds, v::forcible, v::transitions}; break;
      case 'F': seq = {v::forcible, v::transitions}; break;
      case 'V': seq = {v::vocal, v::bounds, v::forcible, v::transitions}; break;
      case 'E': seq = {v::bounds, v::forcible, v::transitions}; break;
      case 'T': seq = {v::transitions}; break;
      default: break;
    }
    return seq;
  }
  switch (key) {
    case 'H': seq = {v::marker, v::forcible, v::timers, v::vocal, v::transitions}; break;
    case 'F': seq = {v::forcible, v::timers, v::vocal, v::transitions}; break;
    case 'I': seq = {v::timers, v::vocal, v::transitions}; break;
    case 'V': seq = {v::vocal, v::transitions}; break;
    case 'T': seq = {v::transitions}; break;
    default: break;
  }
  if (!has_timer_view(s)) std::erase(seq, v::timers);
  return seq;
}

bool view_is_empty(const show_data& s, show_view v) {
  const des& d = *s.d;
  switch (v) {
    case show_view::marker: return !any_marked(d) || all_marked(d);
    case show_view::forcible: return !any_forcible(s);
    case show_view::timers: return false;
    case show_view::vocal: return !any_vocal(d);
    case show_view::bounds: return d.bounds.empty();
    case show_view::transitions: return d.states.empty() || transition_count(d) == 0;
  }
  return true;
}

void draw_view_title(const show_data& s, show_view v) {
  const des& d = *s.d;
  const bool empty = view_is_empty(s, v);
  switch (v) {
    case show_view::marker:
      if (empty) {
        put(all_marked(d) ? "marker states: all" : "marker states: none");
        return;
      }
      put("marker states:       ");
      break;
    case show_view::forcible:
      if (empty) {
        put("forcible events: none");
        return;
      }
      put("forcible events:       ");
      break;
    case show_view::timers:
      put("State and timer information, in format     ");
      new_line();
      put("[TTG state]: [ATG state] [event,timer], [event,timer],...");
      break;
    case show_view::vocal:
      if (empty) {
        put("vocal states: none");
        return;
      }
      put("vocal states:      ");
      break;
    case show_view::bounds:
      if (empty) {
        put("No assigned time bounds");
        return;
      }
      put("event time bounds:      ");
      break;
    case show_view::transitions:
      if (empty) {
        put("transition table : empty");
        return;
      }
      cprintf("# transitions: %ld", long(transition_count(d)));
      new_line();
      new_line();
      put("transitions: ");
      break;
  }
  new_line();
  new_line();
}

page_end draw_view_items(const show_data& s, show_view v, show_pos from) {
  if (view_is_empty(s, v)) return {from, true};
  switch (v) {
    case show_view::marker: return draw_markers(*s.d, from);
    case show_view::forcible: return draw_forcible(s, from);
    case show_view::timers: return draw_timers(*s.d, from);
    case show_view::vocal: return draw_vocal(*s.d, from);
    case show_view::bounds: return draw_bounds(*s.d, from);
    case show_view::transitions: return draw_transitions(*s.d, from);
  }
  return {from, true};
}

page_end draw_view_page(const show_data& s, show_view v, show_pos from) {
  draw_header_line(s);
  draw_view_title(s, v);
  return draw_view_items(s, v, from);
}

void show_des(const show_data& s) {
  char key = 'H';
  seek_state at;
  show_pos start;  // a jump's state, shown in the transition table
  draw_header_line(s);
  for (;;) {
    const std::vector<show_view> seq = view_sequence(s, key);
    bool switched = false;
    for (size_t i = 0; i < seq.size() && !switched; ++i) {
      const show_pos from = std::exchange(start, show_pos{});
      view_exit e = run_view(s, seq[i], at, from);
      if (e.what == act::quit) return;
      if (e.what == act::switch_seq || e.what == act::jump) {
        key = e.what == act::jump ? 'T' : e.key;
        if (e.what == act::jump) start = show_pos{e.state, 0};
        draw_header_line(s);
        switched = true;
      }
    }
  }
}

void show_tds_dialog() { show_procedure(false); }
void show_ads_dialog() { show_procedure(true); }

}  // namespace korv
