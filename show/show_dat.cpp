#include <fstream>
#include <sstream>
#include <vector>

#include "console/console.h"
#include "control/condat.h"
#include "shell/batch.h"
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

enum class page_key { forward, back, end, jump };

const char* const PAGE_PROMPT =
    "Press <Enter> or n to page table, p to page back or <ESC> to cancel  ";
const char* const FINAL_PROMPT = "Press <Enter> to return to KORV Procedures  ";

// G (a record number) and / (the next record after the current one that
// holds an event, / and Enter alone repeating the last search) at a prompt:
// the question on row 22, the answer read there.  True with `to` set when
// there is a record to show; otherwise row 23 shows `prompt` again, or says
// that no record was found.
struct dat_seek {
  size_t current = 0;  // the record at the top of the page shown
  int last_event = -1;

  bool ask(const des& data, int key, size_t& to, const char* prompt) {
    const int row = con::cursor_row(), col = con::cursor_col();
    const int n = int(data.states.size());
    bool found = false, said = false;
    int k = 0;
    con::clear_row(22);
    if (key == 'G') {
      con::cprintf("Go to state (0 ... %d): ", n - 1);
      const int v = con::read_int(0, n - 1, k);
      if (k != con::KEY_ESC) {
        to = size_t(v);
        found = true;
      }
    } else {
      if (last_event >= 0)
        con::cprintf("Find event after state %d (Enter: %d again): ", int(current), last_event);
      else
        con::cprintf("Find event after state %d: ", int(current));
      int v = con::read_optional_int(0, 999, k, "repeat the search");
      if (k == con::KEY_ENTER) v = last_event;
      if (k != con::KEY_ESC && v >= 0) {
        last_event = v;
        for (size_t r = current + 1; r < data.states.size() && !found; ++r)
          for (const des_tran& t : data.states[r].trans)
            if (t.event == v) {
              to = r;
              found = true;
              break;
            }
        if (!found) {
          con::clear_row(23);
          con::cprintf("No state after %d has event %d.", int(current), v);
          con::ring_bell();
          said = true;
        }
      }
    }
    con::clear_row(22);
    if (!found && !said) {
      con::clear_row(23);
      con::put(prompt);
    }
    if (!found) con::set_cursor(col, row);
    return found;
  }
};

// The pause of a full page: waits for a paging key.  Keys are taken as
// typed (PgDn arrives as 'D', PgUp as 'U').
page_key page_prompt(bool can_go_back, const des& data, dat_seek& seek, size_t& to) {
  con::clear_row(23);
  con::put(PAGE_PROMPT);
  while (true) {
    const int key = con::read_key();
    if (key == con::KEY_ESC) return page_key::end;
    if (key == con::KEY_ENTER || key == 'n' || key == 'D') return page_key::forward;
    if ((key == 'p' || key == 'U') && can_go_back) return page_key::back;
    if ((key == 'G' || key == 'g' || key == '/') &&
        seek.ask(data, key == '/' ? '/' : 'G', to, PAGE_PROMPT))
      return page_key::jump;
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
      seek_.current = start.record;
      const outcome o = draw_from(start, resume);
      if (o == outcome::end) return;
      if (o == outcome::back) {
        start = go_back(resume);
        continue;
      }
      if (o == outcome::jump) {
        start = jump(resume);
        continue;
      }
      // The list is done: the final prompt.
      con::clear_row(23);
      con::put(FINAL_PROMPT);
      bool jumped = false;
      while (true) {
        const int key = con::read_key();
        if (key == con::KEY_ESC) return;
        if (key == con::KEY_ENTER) {
          page_head(name_);
          return;
        }
        if ((key == 'p' || key == 'U') && !pages_.empty()) break;
        if ((key == 'G' || key == 'g' || key == '/') &&
            seek_.ask(data_, key == '/' ? '/' : 'G', jump_to_, FINAL_PROMPT)) {
          jumped = true;
          break;
        }
      }
      start = jumped ? jump(resume) : go_back(resume);
    }
  }

 private:
  enum class outcome { done, back, end, jump };

  // A page that begins at the record G or / chose; going back from it leads
  // to the first page.
  dat_pos jump(bool& resume) {
    const dat_pos at{jump_to_, 0, true};
    pages_.assign(1, at);
    page_head(name_);
    resume = true;
    return at;
  }

  // Position that begins the previous page (the first page when only one
  // was saved); the page head is shown.
  dat_pos go_back(bool& resume) {
    pages_.pop_back();
    page_head(name_);
    resume = !pages_.empty();
    return resume ? pages_.back() : dat_pos{};
  }


  // Before each new line and each entry: a full page pauses here.  A
  // record's label needs the room of its first entry too (`label`), so that
  // it is never left alone at the foot of a page.
  outcome check(size_t r, size_t k, bool before_line, bool label = false) {
    if (con::cursor_row() <= (label ? 20 : 21)) return outcome::done;
    switch (page_prompt(!pages_.empty(), data_, seek_, jump_to_)) {
      case page_key::forward:
        pages_.push_back(dat_pos{r, k, before_line});
        seek_.current = r;
        page_head(name_);
        return outcome::done;
      case page_key::back:
        return outcome::back;
      case page_key::jump:
        return outcome::jump;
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
        if (outcome o = check(r, 0, true, true); o != outcome::done) return o;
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
  dat_seek seek_;
  size_t jump_to_ = 0;
};

// The verdict of the last Condat record in the history that made `name`
// (1 controllable, 0 not), or -1 when there is none.  Condat judges the
// closed loop, which the file alone cannot show, so its word stands.
int recorded_verdict(const std::string& name) {
  std::ifstream f(history_path(), std::ios::binary);
  if (!f) return -1;
  std::ostringstream text;
  text << f.rdbuf();
  int verdict = -1;
  for (const std::string& rec : split_records(text.str())) {
    if (rec.find("Condat(") == std::string::npos) continue;
    batch_record r;
    std::string error;
    if (!parse_record(rec, r, error) || r.proc != "Condat" || r.result != name) continue;
    if (r.tail.find("Uncontrollable.") != std::string::npos)
      verdict = 0;
    else if (r.tail.find("Controllable.") != std::string::npos)
      verdict = 1;
  }
  return verdict;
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
    for (int k = 0; k != con::KEY_ENTER && k != con::KEY_ESC;) k = con::read_key();
    return;
  }
  con::cprintf("%s is:", name.c_str());
  int verdict = recorded_verdict(name);
  if (verdict < 0) verdict = controllable_verdict(data);
  con::put(verdict ? "  Controllable." : "  Uncontrollable.");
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
