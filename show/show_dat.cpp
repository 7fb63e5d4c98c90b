#include <cctype>
#include <vector>

#include "console/console.h"
#include "control/condat.h"
#include "shell/shell.h"
#include "show/show_text.h"

namespace korv {
namespace {

// Where a page starts: a record and the index of its first entry shown.
struct dat_pos {
  size_t record = 0;
  size_t entry = 0;
};

void page_head(const std::string& name) {
  con::clear_screen();
  con::put(name);
  con::new_line();
  con::new_line();
  con::new_line();
  con::put("Control data are displayed as a list of supervisor states");
  con::new_line();
  con::put("where disabling occurs, together with the events that must");
  con::new_line();
  con::put("be disabled or forced there.");
  con::new_line();
  con::new_line();
}

// Draws the list from `at` until the page is full (true, `at` is where the
// next page starts) or the records are done (false).
bool draw_list(const des& data, dat_pos& at) {
  size_t prev_count = 0;
  bool prev_opened = false;  // line sharing never reaches across pages
  for (size_t r = at.record; r < data.states.size(); ++r) {
    const des_state& rec = data.states[r];
    const size_t count = rec.trans.size();
    if (count == 0) continue;
    size_t k = r == at.record ? at.entry : 0;
    auto full = [&] {
      if (con::cursor_row() <= 21) return false;
      at = dat_pos{r, k};
      return true;
    };
    if (k > 0) {
      // A record continued from the previous page.
      if (full()) return true;
      con::new_line();
      con::cprintf("%9s", " ");
      prev_opened = false;
    } else if (prev_opened && prev_count <= 6 && count <= 6) {
      for (size_t m = prev_count; m < 6; ++m) con::cprintf("%5s", " ");
      con::cprintf("%4d:", int(r));
      prev_opened = false;
    } else {
      if (full()) return true;
      con::new_line();
      con::cprintf("%4s", " ");
      con::cprintf("%4d:", int(r));
      prev_opened = true;
    }
    for (; k < count; ++k) {
      if (full()) return true;
      con::cprintf(entry_forced(rec, k) ? "%4df" : "%4d ", int(rec.trans[k].event));
      if (k % 12 == 0 && k > 0 && k + 1 < count) {
        if (con::cursor_row() > 21) {
          at = dat_pos{r, k + 1};
          return true;
        }
        con::new_line();
        con::cprintf("%9s", " ");
      }
    }
    prev_count = count;
  }
  return false;
}

bool has_entries(const des& data) {
  for (const des_state& s : data.states)
    if (!s.trans.empty()) return true;
  return false;
}

}  // namespace

void show_dat_data(const des& data, const std::string& name) {
  page_head(name);
  if (!has_entries(data)) {
    con::put("empty.");
    con::new_line();
    con::clear_row(23);
    con::put("Press <Enter> to return to KORV Procedure  ");
    while (con::read_key() != con::KEY_ENTER) {
    }
    return;
  }
  con::cprintf("%s is:", name.c_str());
  con::put(controllable_verdict(data) ? "  Controllable." : "  Uncontrollable.");
  con::new_line();
  con::new_line();
  con::put("control data: ");
  con::new_line();

  std::vector<dat_pos> pages;  // starts of the pages after the first
  dat_pos at;
  while (true) {
    const bool paused = draw_list(data, at);
    con::clear_row(23);
    con::put(paused ? "Press <Enter> or n to page table, p to page back or <ESC> to cancel  "
                    : "Press <Enter> to return to KORV Procedures  ");
    while (true) {
      const int key = con::read_key();
      if (key == con::KEY_ESC) return;
      const int up = std::toupper(key);
      if (key == con::KEY_ENTER || (paused && (up == 'N' || up == 'D'))) {
        page_head(name);
        if (!paused) return;
        pages.push_back(at);
        break;
      }
      if ((up == 'P' || up == 'U') && !pages.empty()) {
        pages.pop_back();
        at = pages.empty() ? dat_pos{} : pages.back();
        page_head(name);
        break;
      }
    }
  }
}

void show_dat() {
  proc_header("SHOW", "SHOW(DAT)");
  std::string name;
  if (!ask_input("Enter name of DAT ...  ", ".DAT", name)) return;
  des data;
  if (!load_input_tds(name, data, -1)) return;
  show_dat_data(data, name);
}

}  // namespace korv
