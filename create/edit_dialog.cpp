// The Edit TDS and Edit ADS dialogs: each section shows what the DES holds
// now and asks whether it is OK; a "no" opens its entry fields.  Every entry
// is applied at once to the DES being edited (so later sections show the
// result), and only the entries that changed it are kept for the record.
#include <cstdio>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "create/edit.h"
#include "create/edit_procedures.h"
#include "create/entry.h"
#include "model/io_desff.h"
#include "ops/events.h"
#include "shell/dialogs.h"
#include "shell/shell.h"

namespace korv {
namespace {

using namespace con;

template <class... A>
std::string format(const char* fmt, A... a) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a...);
  return buf;
}

using kit::cancelled;
using kit::next_field;

void start_line() {
  if (cursor_col() > 0) new_line();
}

// The first line of a section, on a fresh screen when the section's first
// line and its question would not fit.
void section_start() {
  start_line();
  if (cursor_row() > 20) clear_screen();
}

using text_lines = std::vector<std::string>;

void write_lines(const text_lines& lines) {
  for (const std::string& l : lines) {
    put(l);
    new_line();
  }
  show_esc_hint();
}

// The instructions a full screen of the list being entered shows again.
const text_lines* full_screen_lines = nullptr;

// A message under the entries; the entries go on below it.  At the bottom
// it would land on the hint row and vanish with the next redraw: it starts
// a fresh screen instead, under the list's instructions.  `then` more lines
// that must follow it on the same screen.
void message(const std::string& text, int then = 0) {
  start_line();
  if (cursor_row() + then > 21) {
    clear_screen();
    if (full_screen_lines)
      write_lines(*full_screen_lines);
    else
      show_esc_hint();
  }
  put(text);
  new_line();
}

// Names the instructions of the list being entered for as long as it lasts.
struct list_lines {
  const text_lines* saved;
  explicit list_lines(const text_lines& l) : saved(full_screen_lines) { full_screen_lines = &l; }
  ~list_lines() { full_screen_lines = saved; }
  list_lines(const list_lines&) = delete;
  list_lines& operator=(const list_lines&) = delete;
};

void out_of_memory_message() { message("Problem too large -- out of memory!"); }

// The first line of a section that shows a table: on a fresh screen when
// the line, the table and the question after it would not fit below the
// text but would on a screen of their own.
void listing_start(const std::string& head, size_t count, int width, int lead) {
  start_line();
  int rows = 1, col = int(head.size()) + lead;
  for (size_t i = 0; i < count && rows <= 21; ++i) {
    if (col + width > COLS) {
      ++rows;
      col = lead;
    }
    col += width;
  }
  if (cursor_row() > 20 || (rows <= 21 && cursor_row() + rows > 21)) clear_screen();
  put(head);
}

// A table of fixed-width items behind the current text: `lead` blanks first
// and at the start of every further line; a table that passes row 22 waits
// for Enter at `page_prompt` and goes on on a cleared screen, and so does
// one that ends too low for the question after it.
template <class Item>
void show_table(size_t count, Item item, int width, int lead, const char* page_prompt) {
  const std::string blanks(size_t(lead), ' ');
  put(blanks);
  for (size_t i = 0; i < count; ++i) {
    if (cursor_col() + width > COLS) {
      if (cursor_row() >= 22) {
        clear_row(23);
        put(page_prompt);
        for (int k = 0; k != KEY_ENTER && k != KEY_ESC;) k = read_key();  // ESC leaves as Enter
        clear_screen();
      } else {
        new_line();
      }
      put(blanks);
    }
    const int col = cursor_col();
    put(item(i));
    set_cursor_col(col + width);
  }
  // A table that ends where its question can no longer follow waits too:
  // the question's fresh screen would clear it unread.
  if (cursor_row() >= 21) {
    clear_row(23);
    put(page_prompt);
    while (read_key() != KEY_ENTER) {
    }
    clear_screen();
  }
}

// A yes/no question on a line of its own, with the cancel hint.  Returns the
// key, or KEY_ESC after setting proc_cancel.
int ask(const std::string& question) {
  start_line();
  if (cursor_row() > 21) clear_screen();
  put(question);
  show_esc_hint();
  const int key = read_yes_no_key();
  if (key == KEY_ESC) {
    proc_cancel = 1;
    return key;
  }
  if (key != KEY_ENTER) new_line();
  return key;
}
bool is_no(int key) { return key == 'N' || key == 'n'; }
bool is_yes(int key) { return key == 'Y' || key == 'y'; }

void instructions(const text_lines& lines) {
  start_line();
  if (cursor_row() + int(lines.size()) > 21) clear_screen();
  write_lines(lines);
}

enum class entry { end, next, said };  // list over / next field / a message was written

// One list of numbers written side by side.  `read` reads one field (its
// key out), `take` acts on the value.  A full screen is cleared and shows
// `again` (the instructions unless given).
template <class Read, class Take>
bool side_by_side(const text_lines& lines, const text_lines& again, Read read, Take take) {
  instructions(lines);
  const list_lines shown(again.empty() ? lines : again);
  for (;;) {
    if (cursor_col() > 74) new_line();
    if (cursor_row() > 21) {
      clear_screen();
      write_lines(again.empty() ? lines : again);
    }
    const int col = cursor_col();
    int key = 0;
    const int v = read(key);
    if (key == KEY_ESC) return cancelled();
    const entry e = take(v, key);
    if (e == entry::end) return true;
    if (e == entry::next) next_field(col);
  }
}

// Entries of one row each; `body` reads the fields of one row and returns
// end, next or said; false from it means cancelled.
template <class Body>
bool row_entries(const text_lines& lines, Body body) {
  instructions(lines);
  const list_lines shown(lines);
  for (;;) {
    start_line();
    if (cursor_row() > 21) {
      clear_screen();
      write_lines(lines);
    }
    entry e = entry::next;
    if (!body(e)) return false;
    if (e == entry::end) return true;
  }
}

// A field at `col` of the current row, behind its label.
void label_at(int col, const char* label) {
  set_cursor_col(col);
  put(label);
}

struct editor {
  bool ads = false;
  std::string in, name;  // the DES edited and the name it is filed under
  des d;
  int32_t loaded = 0;    // the state count at loading
  edit_changes c;

  int32_t n() const { return state_count(d); }
  const char* nm() const { return name.c_str(); }

  // Runs an entry that may grow the state array; a failed growth refuses the
  // entry and the edit goes on.
  template <class F>
  bool growing(F f) {
    try {
      f();
      return true;
    } catch (const std::bad_alloc&) {
      out_of_memory_message();
      return false;
    }
  }

  // --- marker states --------------------------------------------------------
  bool markers() {
    std::vector<int32_t> marked;
    for (int32_t s = 0; s < n(); ++s)
      if (is_marked(d.states[size_t(s)])) marked.push_back(s);
    listing_start(format("List of marker states of %s is currently: ", nm()), marked.size(), 7, 5);
    if (marked.empty())
      put(" empty");
    else
      show_table(
          marked.size(), [&](size_t i) { return std::to_string(marked[i]); }, 7, 5,
          "Press <Enter> to page marker state table  ");
    const int key = ask("OK?  (*y/n)  ");
    if (key == KEY_ESC) return false;
    if (!is_no(key)) return true;

    std::set<int32_t> added, removed;
    if (!side_by_side(
            {format("Enter states of %s to be newly marked.  New states not in", nm()),
             "current structure may be listed if required (type -1 to quit).",
             "To mark all states, enter '*':"},
            {}, [](int& k) { return read_state_or_all(MAX_EDIT_STATE, k); },
            [&](int s, int k) {
              if (k == '*') {
                for (int32_t i = 0; i < n(); ++i)
                  if (edit_mark(d, i)) added.insert(i);
                return entry::next;
              }
              if (s == -1) return entry::end;
              return growing([&] {
                       if (edit_mark(d, s)) added.insert(s);
                     })
                         ? entry::next
                         : entry::said;
            }))
      return false;
    if (!side_by_side({"Enter old marker states to be unmarked (type -1 to quit).",
                       "To unmark all states, enter '*':"},
                      {}, [](int& k) { return read_state_or_all(MAX_EDIT_STATE, k); },
                      [&](int s, int k) {
                        if (k == '*') {
                          for (int32_t i = 0; i < n(); ++i)
                            if (edit_unmark(d, i)) removed.insert(i);
                          return entry::end;
                        }
                        if (s == -1) return entry::end;
                        if (s >= n()) {
                          message(format("Marker state %d is illegal, please reenter!", s));
                          return entry::said;
                        }
                        if (edit_unmark(d, s)) removed.insert(s);
                        return entry::next;
                      }))
      return false;
    c.mark_added.assign(added.begin(), added.end());
    c.mark_removed.assign(removed.begin(), removed.end());
    return true;
  }

  // --- transitions ------------------------------------------------------------
  // The three fields of a transition; false when cancelled, `e` end when a
  // field ended the list.
  bool tran_fields(entry& e, int& source, bool& all, int& event, int& target) {
    int key = 0;
    label_at(0, " Source state:  ");
    source = read_state_or_all(MAX_EDIT_STATE, key);
    if (key == KEY_ESC) return cancelled();
    all = key == '*';
    if (!all && source == -1) {
      e = entry::end;
      return true;
    }
    label_at(25, "Event label:  ");
    event = ads ? read_event_nontick(key) : read_int(-1, MAX_LABEL, key);
    if (key == KEY_ESC) return cancelled();
    if (event == -1) {
      e = entry::end;
      return true;
    }
    label_at(50, "Target state:  ");
    target = read_int(-1, MAX_EDIT_STATE, key);
    if (key == KEY_ESC) return cancelled();
    if (target == -1) {
      e = entry::end;
      return true;
    }
    new_line();
    return true;
  }

  bool transitions() {
    section_start();
    put(format("# transitions in %s is currently %lld", nm(), (long long)transition_count(d)));
    const int key = ask("Current transition list OK?  (*y/n)  ");
    if (key == KEY_ESC) return false;
    if (!is_no(key)) return true;

    std::set<edit_triple> added, removed;
    if (!row_entries({"Enter new transitions to adjoin.",
                      "To add multiple transitions, enter * for Source state.",
                      "New source or target states may be introduced as needed;",
                      "type -1 to quit:"},
                     [&](entry& e) {
                       int s = 0, ev = 0, t = 0;
                       bool all = false;
                       if (!tran_fields(e, s, all, ev, t)) return false;
                       if (e == entry::end) return true;
                       growing([&] {
                         // "*" stands for the states the DES was loaded with.
                         const int32_t from = all ? 0 : s, to = all ? loaded : s + 1;
                         for (int32_t i = from; i < to; ++i) {
                           const edit_triple tr{i, uint16_t(ev), t};
                           if (edit_add_tran(d, tr)) added.insert(tr);
                         }
                       });
                       return true;
                     }))
      return false;
    if (!row_entries(
            {"Enter old transitions to delete.",
             "To delete multiple transitions, enter * for Source state (type -1 to quit):"},
            [&](entry& e) {
              int s = 0, ev = 0, t = 0;
              bool all = false;
              if (!tran_fields(e, s, all, ev, t)) return false;
              if (e == entry::end) return true;
              if (!all && s >= n()) {
                message(format("Source state %d is illegal, please reenter!", s));
              } else if (t >= n()) {
                message(format("Source state %d is illegal, please reenter!", t));
              } else {
                const int32_t from = all ? 0 : s, to = all ? n() : s + 1;
                for (int32_t i = from; i < to; ++i) {
                  const edit_triple tr{i, uint16_t(ev), t};
                  if (edit_delete_tran(d, tr)) removed.insert(tr);
                }
              }
              return true;
            }))
      return false;
    c.trans_added.assign(added.begin(), added.end());
    c.trans_removed.assign(removed.begin(), removed.end());
    return true;
  }

  // --- forcible events --------------------------------------------------------
  std::vector<uint16_t> forcible_now() const {
    if (!ads) return d.forcible;
    std::vector<uint16_t> out;
    for (const time_bound& b : d.bounds)
      if (b.forcible) out.push_back(b.event);
    return out;
  }

  time_bound* bound(uint16_t e) {
    for (time_bound& b : d.bounds)
      if (b.event == e) return &b;
    return nullptr;
  }

  bool set_forcible(uint16_t e, bool on) {
    if (!ads) return on ? event_insert(d.forcible, e) : sorted_erase(d.forcible, e);
    time_bound* b = bound(e);
    if (!b || (b->forcible != 0) == on) return false;
    b->forcible = on ? 1 : 0;
    return true;
  }

  bool forcible(const event_set& events) {
    const std::vector<uint16_t> now = forcible_now();
    listing_start(format("List of forcible events of %s is currently: ", nm()), now.size(), 7, 5);
    if (now.empty())
      put(" empty");
    else
      show_table(
          now.size(), [&](size_t i) { return std::to_string(now[i]); }, 7, 5,
          "Press <Enter> to page forcible events table  ");
    const int key = ask("OK?  (*y/n)  ");
    if (key == KEY_ESC) return false;
    if (!is_no(key)) return true;

    auto pick = [this](std::vector<uint16_t>& record, bool on) {
      return [&record, on, this](int e, int) {
        if (e == -1) return entry::end;
        if (set_forcible(uint16_t(e), on)) record.push_back(uint16_t(e));
        return entry::next;
      };
    };
    if (!side_by_side({format("Enter new forcible events of %s (type -1 to quit):", nm())}, {},
                      [&](int& k) { return read_int_in_list(MAX_LABEL, events, k); },
                      pick(c.forcible_added, true)))
      return false;
    const std::vector<uint16_t> offer = forcible_now();
    return side_by_side({"Enter old forcible events to delete (type -1 to quit):"}, {},
                        [&](int& k) { return read_int_in_list(MAX_LABEL, offer, k); },
                        pick(c.forcible_removed, false));
  }

  // --- time bounds (ADS) --------------------------------------------------------
  bool time_bounds(const event_set& events) {
    listing_start(format("List of time bounds of events of %s is currently:", nm()),
                  d.bounds.size(), 16, 3);
    if (d.bounds.empty())
      put(" none");
    else
      show_table(
          d.bounds.size(),
          [&](size_t i) {
            const time_bound& b = d.bounds[i];
            return b.upper == INFINITE_BOUND ? format(" %3d [%4d, Inf] ", b.event, b.lower)
                                             : format(" %3d [%4d,%4d] ", b.event, b.lower, b.upper);
          },
          16, 3, "  Press <Enter> to page state output table  ");
    const int key = ask("OK?  (*y/n)  ");
    if (key == KEY_ESC) return false;
    if (!is_no(key)) return true;
    return row_entries(
        {"For events time bounds to be altered, enter event and new time bounds.",
         "   Lower Time Bound      : RETURN signifies 0",
         "   Upper Time Bound      : RETURN signifies Infinity", "Type -1 to quit:"},
        [&](entry& e) {
          int key = 0;
          label_at(0, " Event:  ");
          const int ev = read_int_in_list(MAX_LABEL, events, key);
          if (key == KEY_ESC) return cancelled();
          if (ev == -1) {
            e = entry::end;
            return true;
          }
          label_at(25, "Low:  ");
          int lower = read_time_bound(0, key);
          if (key == KEY_ESC) return cancelled();
          if (key == KEY_ENTER) put(std::to_string(lower = 0));
          label_at(50, "Upper:  ");
          int upper = INFINITE_BOUND;
          if (is_controllable(uint16_t(ev))) {
            put("Inf");
          } else {
            upper = read_time_bound(lower, key);
            if (key == KEY_ESC) return cancelled();
            if (key == KEY_ENTER) put(std::to_string(upper = INFINITE_BOUND));
          }
          new_line();
          const time_bound want{uint16_t(ev), uint16_t(lower), uint16_t(upper), 0};
          time_bound* b = bound(want.event);
          if (!b) {
            d.bounds.push_back(want);
            std::sort(d.bounds.begin(), d.bounds.end(),
                      [](const time_bound& x, const time_bound& y) { return x.event < y.event; });
          } else if (b->lower != want.lower || b->upper != want.upper) {
            b->lower = want.lower;
            b->upper = want.upper;
          } else {
            return true;  // the bounds it has already
          }
          c.bounds_changed.push_back(want);
          return true;
        });
  }

  // --- vocal outputs (TDS without tick) ---------------------------------------
  bool vocal() {
    std::vector<int32_t> vocal_states;
    for (int32_t s = 0; s < n(); ++s)
      if (vocal_output(d.states[size_t(s)]) != 0) vocal_states.push_back(s);
    listing_start(format("List of vocal states of %s is currently:", nm()), vocal_states.size(),
                  12, 3);
    if (vocal_states.empty())
      put(" none");
    else
      show_table(
          vocal_states.size(),
          [&](size_t i) {
            const int32_t s = vocal_states[i];
            return format("[%5d,%3d] ", s, vocal_output(d.states[size_t(s)]));
          },
          12, 3, "  Press <Enter> to page state output table  ");
    int key = ask("OK?  (*y/n)  ");
    if (key == KEY_ESC) return false;
    if (!is_no(key)) return true;

    key = ask("Make uniform alteration in a vocal state output?  (y/*n)  ");
    if (key == KEY_ESC) return false;
    auto legal = [](int v) { return v == 0 || (v >= 10 && v <= MAX_EDIT_OUTPUT); };
    if (is_yes(key)) {
      std::set<std::pair<int32_t, int32_t>> pairs;
      if (!row_entries({"Enter list of vocal state output pairs.",
                        "To make all states with Old output silent, enter 0 for New output.",
                        "Type -1 to quit:"},
                       [&](entry& e) {
                         int k = 0;
                         label_at(0, "Old output:  ");
                         const int o = read_int(-1, MAX_EDIT_OUTPUT, k);
                         if (k == KEY_ESC) return cancelled();
                         if (o == -1) {
                           e = entry::end;
                           return true;
                         }
                         label_at(40, "New output:  ");
                         const int nw = read_int(-1, MAX_EDIT_OUTPUT, k);
                         if (k == KEY_ESC) return cancelled();
                         if (nw == -1) {
                           e = entry::end;
                           return true;
                         }
                         new_line();
                         if (legal(o) && legal(nw))
                           pairs.insert({o, nw});
                         else
                           message("This vocalization is illegal; please reenter");
                         return true;
                       }))
        return false;
      c.unif = apply_uniform_outputs(d, {pairs.begin(), pairs.end()});
    }

    // The outputs before the single changes: a state set back to its old
    // output is no change, unless the entry brought the state in.
    const int32_t before = n();
    std::map<int32_t, int32_t> old_output;
    if (!row_entries({"For each state output to be altered, enter state and new output.",
                      "To make State silent, enter Output 0.", "Type -1 to quit:"},
                     [&](entry& e) {
                       int k = 0;
                       label_at(0, " State:  ");
                       const int s = read_int(-1, MAX_EDIT_STATE, k);
                       if (k == KEY_ESC) return cancelled();
                       if (s == -1) {
                         e = entry::end;
                         return true;
                       }
                       label_at(30, "Vocal Output:  ");
                       const int o = read_int(-1, MAX_EDIT_OUTPUT, k);
                       if (k == KEY_ESC) return cancelled();
                       if (o == -1) {
                         e = entry::end;
                         return true;
                       }
                       new_line();
                       if (!legal(o)) {
                         message("This vocalization is illegal; please reenter");
                         return true;
                       }
                       growing([&] {
                         const int32_t was = s < n() ? vocal_output(d.states[size_t(s)]) : 0;
                         edit_set_output(d, s, o);
                         old_output.emplace(s, was);
                       });
                       return true;
                     }))
      return false;
    for (auto [s, was] : old_output) {
      const int32_t now = vocal_output(d.states[size_t(s)]);
      if (s >= before || now != was) c.voc.push_back({s, now});
    }
    return true;
  }

  // --- deleted states -----------------------------------------------------------
  bool delete_states() {
    const int key = ask(format("Delete any states from %s?  (y/*n)  ", nm()));
    if (key == KEY_ESC) return false;
    if (!is_yes(key)) return true;
    // Deleting a state without transitions in or out changes nothing.
    std::vector<char> linked(size_t(n()), 0);
    for (size_t s = 0; s < d.states.size(); ++s)
      for (const des_tran& t : d.states[s].trans) {
        linked[s] = 1;
        if (t.target >= 0 && t.target < n()) linked[size_t(t.target)] = 1;
      }
    std::set<int32_t> entered;
    bool asked_initial = false;
    if (!side_by_side(
            {format("Enter states of %s to delete", nm()), "To quit, enter -1"},
            {format("Continue to enter states of %s to delete (type -1 to quit):", nm())},
            [](int& k) { return read_int(-1, MAX_EDIT_STATE, k); },
            [&](int s, int) {
              if (s == -1) return entry::end;
              if (s >= n()) {
                message(format("State %d is not in %s!", s, nm()));
                return entry::said;
              }
              if (s == c.new_initial) {
                message(format("State %d is the new initial state of %s!", s, nm()));
                return entry::said;
              }
              entered.insert(s);
              if (linked[size_t(s)]) sorted_insert(c.deleted, int32_t(s));
              if (s != 0 || asked_initial) return entry::next;
              asked_initial = true;
              message("Former initial state 0 will be deleted.", 1);
              if (int32_t(entered.size()) >= n()) return entry::said;  // no state is left
              return choose_initial(entered) ? entry::said : entry::end;
            }))
      return false;
    if (proc_cancel) return false;
    if (c.new_initial > 0) sorted_insert(c.deleted, int32_t(0));
    return true;
  }

  // The new initial state: a state of the DES not deleted.  False when
  // cancelled (proc_cancel set).
  bool choose_initial(const std::set<int32_t>& entered) {
    if (cursor_row() > 21) {
      clear_screen();
      show_esc_hint();
      // The notice just given went with the full screen.
      put("Former initial state 0 will be deleted.");
      new_line();
    }
    put("Please enter the new initial state ....  ");
    const int col = cursor_col(), row = cursor_row();
    // Why an entry was refused, on the row below the prompt.
    auto say = [&](const std::string& why) {
      if (row >= 22) return;
      set_cursor(0, row + 1);
      clear_to_eol();
      put(why);
      set_cursor(col, row);
    };
    for (;;) {
      set_cursor(col, row);
      clear_to_eol();
      int key = 0;
      const int k = read_int(-1, MAX_EDIT_STATE, key);
      if (key == KEY_ESC) return cancelled();
      if (k > 0 && k < n() && !entered.count(k)) {
        c.new_initial = k;
        const int end = cursor_col();
        say("");
        set_cursor(end, row);
        new_line();
        return true;
      }
      say(k < 0 || k >= n() ? format("State %d is not in %s!", k, nm())
                            : format("State %d is deleted from %s!", k, nm()));
    }
  }

  bool closing() {
    edit_cut(d, c, ads);
    if (!ads && !nondeterminism_check(d, name, true)) return false;
    if (c.new_initial > 0)
      message(format("%s will be recoded with initial state relabelled to 0.", nm()));
    const int key = ask(ads ? "Do you want the edited ADS reachable?  (y/*n)  "
                            : "Do you want the edited TDS reachable?  (y/*n)  ");
    if (key == KEY_ESC) return false;
    c.reachable = is_yes(key);
    edit_close(d, c, ads, loaded);
    return true;
  }

  bool sections() {
    if (!markers() || !transitions()) return false;
    event_set events = collect_events(d.states);
    if (ads) {
      std::vector<uint16_t> new_events;
      for (const edit_triple& t : c.trans_added) new_events.push_back(t.event);
      std::sort(new_events.begin(), new_events.end());
      add_default_bounds(d.bounds, new_events);
      prune_time_bounds(d.bounds, events);
      if (!forcible(events) || !time_bounds(events)) return false;
    } else {
      prune_forcible(d.forcible, events);
      if (!forcible(events)) return false;
      if (!has_tick(d) && !vocal()) return false;
    }
    return delete_states() && closing();
  }
};

// Stores the edited DES and writes its record; "EDITING COMPLETE" on the
// screen.
run_result file_edit(const sink& out, const des& d, const std::string& name,
                     const std::string& record, bool ads) {
  out.clear_row(23);
  if (mem_error) {
    mark_end();
    if (out.screen) {
      show_out_of_memory();
      return_prompt();
    } else {
      std::fputs("Problem too large -- out of memory!\n", stderr);
    }
    mem_error = 0;
    run_result r;
    r.status = 1;
    return r;
  }
  des_filing f;
  f.d = &d;
  f.name = name;
  f.ads = ads;
  f.wrapped = true;
  f.indent = edit_record_indent(name);
  f.record = record;
  const run_result r = store_and_record(out, f);
  if (r.status == 0 && out.screen) {
    clear_screen();
    set_cursor(0, 7);
    put("EDITING COMPLETE");
    // The record it wrote, above the return prompt, as every filing shows.
    if (r.recorded) {
      set_cursor(0, 22);
      put(record_line(r.record));
    }
  }
  out.return_prompt();
  return r;
}

std::string record_of(const editor& e) {
  return e.ads ? edit_record_ads(e.name, e.in, e.c, e.d) : edit_record_tds(e.name, e.in, e.c, e.d);
}

void edit_dialog(bool ads) {
  const char* ext = ads ? ".ADS" : ".TDS";
  proc_header("EDIT", ads ? "ADS2 = EDIT (ADS1)" : "TDS2 = EDIT (TDS1)");
  editor e;
  e.ads = ads;
  if (!ask_input(ads ? "Enter ADS1 to be edited ....  " : "Enter TDS1 to be edited ....  ", ext,
                 e.in))
    return;
  // Control data behind the name gets this dialog's own refusal below.
  if (!(ads ? load_input_ads(e.in, e.d, 0, true) : load_input_tds(e.in, e.d, 0, true))) return;
  if (e.d.kind == -1) {
    start_line();
    put(format("%s IS A CONTROL DATA FILE, AND CANNOT BE EDITED!", e.in.c_str()));
    new_line();
    return_prompt();
    proc_cancel = 1;
    return;
  }
  if (!ask_new_name(e.in, ext, ads ? "Enter new name of ADS2 ....  " : "Enter new name of TDS2 ....  ",
                    e.name))
    return;
  e.loaded = e.n();
  start_line();
  put(format("# states assigned to %s is %d.", e.nm(), e.n()));
  new_line();
  if (!e.sections()) return;
  e.d.kind = 0;
  file_edit(screen_sink, e.d, e.name, record_of(e), ads);
}

run_result edit_batch(const batch_record& r, bool ads) {
  const char* proc = ads ? "AEdit" : "Edit";
  run_result bad;
  bad.status = 2;
  const std::string out = batch_name(r.result, proc);
  if (out.empty()) return bad;
  if (r.args.empty()) {
    std::fprintf(stderr, "%s names the DES it edits first: %s\n", proc, r.text.c_str());
    return bad;
  }
  editor e;
  e.ads = ads;
  e.name = out;
  e.in = batch_name(r.args[0], proc);
  if (e.in.empty()) return bad;
  std::string error;
  if (!parse_edit_lists({r.args.begin() + 1, r.args.end()}, ads, e.c, error)) {
    std::fprintf(stderr, "%s: %s\n", proc, error.c_str());
    return bad;
  }
  run_result failed;
  failed.status = 1;
  if (!(ads ? load_input_ads(batch_sink, e.in, e.d, 0, true)
            : load_input_tds(batch_sink, e.in, e.d, 0, true)))
    return failed;
  if (e.d.kind == -1) {
    std::fprintf(stderr, "%s IS A CONTROL DATA FILE, AND CANNOT BE EDITED!\n", e.in.c_str());
    return failed;
  }
  mark_start();
  error = ads ? apply_edit_ads(e.d, e.c) : apply_edit_tds(e.d, e.c);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s in: %s\n", proc, error.c_str(), r.text.c_str());
    return bad;
  }
  e.d.kind = 0;
  return file_edit(batch_sink, e.d, e.name, record_of(e), ads);
}

void edit_tds_dialog() { edit_dialog(false); }
void edit_ads_dialog() { edit_dialog(true); }
run_result edit_tds_batch(const batch_record& r) { return edit_batch(r, false); }
run_result edit_ads_batch(const batch_record& r) { return edit_batch(r, true); }

}  // namespace

namespace {
procedure edit_row(const char* record, menu_id menu, void (*dialog)(),
                   run_result (*batch)(const batch_record&)) {
  procedure p;
  p.record = record;
  p.menu = menu;
  p.keys = "E";
  p.dialog = dialog;
  p.batch = batch;
  return p;
}
}  // namespace

const procedure edit_tds_procedure = edit_row("Edit", menu_id::ttg, edit_tds_dialog, edit_tds_batch);
const procedure edit_ads_procedure = edit_row("AEdit", menu_id::atg, edit_ads_dialog, edit_ads_batch);

}  // namespace korv
