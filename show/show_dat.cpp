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
  bool before_line = false;  // the page began with the line that opens `entry`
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

enum class page_key { forward, back, end };

// The pause of a full page: waits for a paging key.  Keys are taken as
// typed (PgDn arrives as 'D', PgUp as 'U').
page_key page_prompt(bool can_go_back) {
  con::clear_row(23);
  con::put("Press <Enter> or n to page table, p to page back or <ESC> to cancel  ");
  while (true) {
    const int key = con::read_key();
    if (key == con::KEY_ESC) return page_key::end;
    if (key == con::KEY_ENTER || key == 'n' || key == 'D') return page_key::forward;
    if ((key == 'p' || key == 'U') && can_go_back) return page_key::back;
  }
}

// The listing, with the paging keys answered as they come.  A page that
// is continued (forward) goes on at the cursor below the page head, with
// the line-sharing memory kept; a page that is gone back to starts afresh
// from its saved position with that memory cleared.
class dat_list {
 public:
  dat_list(const des& data, const std::string& name) : data_(data), name_(name) {}

  void run() {
    dat_pos start;
    bool resume = false;
    while (true) {
      const outcome o = draw_from(start, resume);
      if (o == outcome::end) return;
      if (o == outcome::back) {
        start = go_back(resume);
        continue;
      }
      // The list is done: the final prompt.
      con::clear_row(23);
      con::put("Press <Enter> to return to KORV Procedures  ");
      while (true) {
        const int key = con::read_key();
        if (key == con::KEY_ESC) return;
        if (key == con::KEY_ENTER) {
          page_head(name_);
          return;
        }
        if ((key == 'p' || key == 'U') && !pages_.empty()) break;
      }
      start = go_back(resume);
    }
  }

 private:
  enum class outcome { done, back, end };

  // Position that begins the previous page (the first page when only one
  // was saved); the page head is shown.
  dat_pos go_back(bool& resume) {
    pages_.pop_back();
    page_head(name_);
    resume = !pages_.empty();
    return resume ? pages_.back() : dat_pos{};
  }

  // Before each new line and each entry: a full page pauses here.
  outcome check(size_t r, size_t k, bool before_line) {
    if (con::cursor_row() <= 21) return outcome::done;
    switch (page_prompt(!pages_.empty())) {
      case page_key::forward:
        pages_.push_back(dat_pos{r, k, before_line});
        page_head(name_);
        return outcome::done;
      case page_key::back:
        return outcome::back;
      case page_key::end:
        break;
    }
    return outcome::end;
  }

  // From the first record, or (resume) from a saved page start, where the
  // entries go on at the cursor as they did when the page was first shown.
  outcome draw_from(dat_pos at, bool resume) {
    size_t prev_count = 0;
    bool prev_opened = false;
    for (size_t r = at.record; r < data_.states.size(); ++r) {
      const des_state& rec = data_.states[r];
      const size_t count = rec.trans.size();
      if (count == 0) continue;
      size_t k = 0;
      if (resume && r == at.record && !(at.before_line && at.entry == 0)) {
        k = at.entry;
        if (at.before_line) {
          con::new_line();
          con::cprintf("%9s", " ");
        }
      } else if (prev_opened && prev_count <= 6 && count <= 6) {
        for (size_t m = prev_count; m < 6; ++m) con::cprintf("%5s", " ");
        con::cprintf("%4d:", int(r));
        prev_opened = false;
      } else {
        if (outcome o = check(r, 0, true); o != outcome::done) return o;
        con::new_line();
        con::cprintf("%4s", " ");
        con::cprintf("%4d:", int(r));
        prev_opened = true;
      }
      for (; k < count; ++k) {
        if (outcome o = check(r, k, false); o != outcome::done) return o;
        con::cprintf(entry_forced(rec, k) ? "%4df" : "%4d ", int(rec.trans[k].event));
        if (k > 0 && k % 12 == 0 && k + 1 < count) {
          if (outcome o = check(r, k + 1, true); o != outcome::done) return o;
          con::new_line();
          con::cprintf("%9s", " ");
        }
      }
      prev_count = count;
    }
    return outcome::done;
  }

  const des& data_;
  const std::string& name_;
  std::vector<dat_pos> pages_;  // starts of the pages after the first
};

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
  dat_list(data, name).run();
}

void show_dat_dialog() {
  proc_header("SHOW", "SHOW(DAT)");
  std::string name;
  if (!ask_input("Enter name of DAT ...  ", ".DAT", name)) return;
  des data;
  if (!load_input_tds(name, data, -1)) return;
  show_dat_data(data, name);
}

}  // namespace korv
