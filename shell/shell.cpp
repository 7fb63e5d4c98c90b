// The common run of a procedure, its prompts and the history file.
#include "shell/shell.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <sys/stat.h>

#include "console/console.h"
#include "model/io_desff.h"
#include "model/safe_file.h"
#include "model/text_file.h"
#include "shell/menus.h"
#include "shell/names.h"

namespace korv {
namespace {

// The stamps of the latest run, shared by mark_start, mark_end and computing_seconds. A record's
// computing time is right only if mark_end ran before its text was built.
std::time_t start_time = 0;
std::time_t end_time = 0;

// A prompt's extensions: ".TXT", or ".TXT|.ATS|.AAS" when a name may also
// be typed with one of the others (the text viewer opens templates too).
// The first is added to a name typed without one.
std::vector<std::string_view> extensions(std::string_view ext) {
  // The parts are views into `ext`, not copies, so the caller's text must outlive them. There is
  // at least one: ".TXT" alone gives {".TXT"}.
  std::vector<std::string_view> out;
  for (size_t bar; (bar = ext.find('|')) != std::string_view::npos; ext.remove_prefix(bar + 1))
    out.push_back(ext.substr(0, bar));
  out.push_back(ext);
  return out;
}

bool ends_with(std::string_view s, std::string_view end) {
  // The comparison is strict, so a name that is nothing but the extension does not match: ".TXT"
  // does not end with ".TXT" here, and "A.TXT" does.
  return s.size() > end.size() && s.substr(s.size() - end.size()) == end;
}

// The path a typed name stands for.
std::string path_of(std::string_view name, std::string_view ext) {
  const std::vector<std::string_view> exts = extensions(ext);
  // Starts at 1 because the first extension is the one to be added. With ".TXT|.ATS", "A" becomes
  // A.TXT, while "A.ATS" is taken as it stands.
  for (size_t i = 1; i < exts.size(); ++i)
    if (ends_with(name, exts[i])) return build_path(name, "");
  return build_path(name, exts[0]);
}

// Tab in a file-name prompt: the names of the user directory's files with
// the prompt's extension that begin with what was typed (with their
// extension when it is one of the others).  Only names a prompt can take
// are offered.
std::vector<std::string> complete_file_name(const std::string& prefix, const void* extra) {
  // `extra` is the pointer that file_name_dialog hands to read_name: the address of its
  // string_view `ext`. Another caller must pass the same type, since the cast cannot check it.
  const std::vector<std::string_view> exts =
      extensions(*static_cast<const std::string_view*>(extra));
  std::vector<dir_entry> entries;
  std::vector<std::string> names;
  if (list_dir(cfg().user_dir, entries) < 0) return names;
  for (const dir_entry& e : entries) {
    for (size_t i = 0; i < exts.size(); ++i) {
      if (e.is_dir || !ends_with(e.name, exts[i])) continue;
      // With ".TXT|.ATS", the file A.TXT is offered as "A" and B.ATS as "B.ATS", so that path_of
      // leads back to the same file.
      std::string typed = i == 0 ? e.name.substr(0, e.name.size() - exts[i].size()) : e.name;
      if (typed.compare(0, prefix.size(), prefix) != 0) continue;
      bool typable = !typed.empty() && typed.size() <= 20;
      for (char c : typed)
        if (c < 33 || c > 126 || (c >= 'a' && c <= 'z')) typable = false;
      if (typable && name_problem(typed).empty()) names.push_back(typed);
    }
  }
  return names;
}

// Steps 2 to 8 of the file-name prompt; `ask_first` false skips the first
// reading of a name (confirm_output_name).
int file_name_dialog(std::string& path, std::string_view ext, std::string_view prompt,
                     std::string& name, bool output, bool ask_first) {
  // When false, the first pass checks the `name` the caller passed in; after that pass the user is
  // asked like in any other prompt.
  bool ask = ask_first;
  for (;;) {
    if (ask) {
      name.clear();
      // Near the bottom the screen is cleared first, so that the prompt and the messages after it
      // have room.
      if (con::cursor_row() > 22) {
        con::clear_screen();
        con::new_line();
      }
      con::put(prompt);
      con::show_esc_hint();
      std::string typed;
      int key = con::read_name(typed, 20, complete_file_name, &ext);
      con::new_line();
      if (key == con::KEY_ESC) return 1;
      // Spaces around a name are no part of it: the name that is stored
      // and recorded must be the one that was checked.
      const size_t first = typed.find_first_not_of(' ');
      name = first == std::string::npos
                 ? std::string()
                 : typed.substr(first, typed.find_last_not_of(' ') - first + 1);
    }
    ask = true;
    // The rules are checked before a path is built, so a name with '/' or '..' never reaches the
    // file system from here.
    std::string problem = name_problem(name);
    if (!problem.empty()) {
      con::new_line();
      con::put(problem);
      con::new_line();
      con::new_line();
      continue;
    }
    std::string candidate = path_of(name, ext);
    if (!output) {
      if (!file_exists(candidate)) {
        con::new_line();
        con::cprintf("Filename %s not in directory!", name.c_str());
        con::new_line();
        con::new_line();
        continue;
      }
    } else if (file_exists(candidate)) {
      con::overwrite_prompt(name);
      int key = con::read_key();
      con::echo_key(key);
      con::new_line();
      con::new_line();
      if (key == con::KEY_ESC) return 1;
      // Enter counts as yes. Any other answer but ESC goes back to the prompt for another name,
      // and the existing file is left alone.
      if (key != con::KEY_ENTER && key != 'Y' && key != 'y') continue;
    }
    path = candidate;
    con::new_line();
    return 0;
  }
}

// Row 23 cleared, and the out-of-memory closing when an allocation failed:
// true when the run may file.
bool may_file(const sink& out) {
  out.clear_row(23);
  return memory_ok(out);
}

}  // namespace

// True when no allocation has failed. Otherwise it reports the failure, waits at the return prompt
// on a screen, and clears mem_error, so that run_procedure does not report the same failure again
// when the dialog returns.
bool memory_ok(const sink& out) {
  if (!mem_error) return true;
  mark_end();
  if (out.screen) {
    con::show_out_of_memory();
    con::return_prompt();
  } else {
    std::fputs("Problem too large -- out of memory!\n", stderr);
  }
  mem_error = 0;
  return false;
}

namespace {

// The default lines the computing time up under the procedure's name: for "TDS2" it is 4 + 3 = 7,
// the width of "TDS2 = ".
int indent_of(const des_filing& f) { return f.indent >= 0 ? f.indent : int(f.name.size()) + 3; }

std::string counts_of(int64_t states, int64_t trans) {
  // Two 64-bit numbers with their signs take at most 20 characters each, 45 with the punctuation,
  // so the buffer cannot cut them.
  char buf[64];
  std::snprintf(buf, sizeof buf, "  (%ld,%ld)", long(states), long(trans));
  return buf;
}

// Under the extension of the procedure's output, whatever kind the DES
// carries.
int64_t store(const des_filing& f) {
  const std::string base = cfg().user_dir + f.name;
  // A flat graph takes precedence over the DES pointer and is stored as a TDS. A return of 0 means
  // that the store failed.
  if (f.g) return store_tds(base, *f.g, f.kind);
  return f.ads ? store_ads(base, *f.d, 0) : store_tds(base, *f.d, f.kind);
}

int64_t states_of(const des_filing& f) { return f.g ? f.g->states() : state_count(*f.d); }
int64_t transitions_of(const des_filing& f) {
  return f.g ? f.g->transitions() : transition_count(*f.d);
}

std::string record_of(const des_filing& f) {
  // A ready-made record is used as it is: counts, tail and computing time are added only to one
  // built from `head`.
  if (!f.record.empty()) return f.record;
  std::string record(f.head);
  if (f.counts == record_counts::shown) record += counts_of(states_of(f), transitions_of(f));
  record += f.tail;
  record += computing_time_text(indent_of(f));
  record += "\n\n";
  return record;
}

// A record as it goes into the history, made before the store: the store is
// the last step that can run out of memory, so running out leaves the old
// file whole and no record.
struct prepared_record {
  std::string unwrapped;  // what the run reports
  std::string text;       // what is appended
};
prepared_record prepare(const des_filing& f) {
  prepared_record p;
  // Empty texts mean that no record is wanted; record_filed takes an empty `text` the same way and
  // still reports the counts.
  if (f.head.empty() && f.record.empty()) return p;
  p.unwrapped = record_of(f);
  p.text = f.wrapped ? wrap_record(p.unwrapped, indent_of(f)) : p.unwrapped;
  return p;
}

// The record of a stored DES, and what the run reports.  Nothing here
// allocates but the failure message.
void record_filed(const sink& out, const des_filing& f, prepared_record& p, run_result& r,
                  bool first, int row = 22) {
  // Only the first DES of a run fills in the counts and the record that the result reports; a
  // second one can still turn the status into a failure.
  if (first) {
    r.has_counts = true;
    r.states = states_of(f);
    r.transitions = transitions_of(f);
  }
  if (p.text.empty()) return;
  // The text was wrapped in prepare, so it is appended unwrapped here, and the unwrapped form is
  // passed along for the screen line.
  if (!file_record(out, p.text, false, 0, row, p.unwrapped)) {
    r.status = 1;
    return;
  }
  if (first) {
    r.recorded = true;
    // Swapped and not copied, because a copy would allocate after the file is already stored.
    r.record.swap(p.unwrapped);
  }
}

}  // namespace

// Nonzero once the user has cancelled a prompt or an input could not be loaded. run_procedure
// clears it at the start of a dialog.
int proc_cancel = 0;

// In a batch run the lines go to stderr, empty ones left out, and nothing waits for a key. The
// precision in "%.*s" is needed because a string_view need not end in a zero byte.
void sink::refusal(std::string_view first, std::string_view second,
                   std::string_view third) const {
  if (!screen) {
    for (std::string_view line : {first, second, third})
      if (!line.empty()) std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    return;
  }
  con::goto_xy(1, 16);
  con::put(first);
  con::new_line();
  con::put(second);
  if (!third.empty()) {
    con::new_line();
    con::put(third);
  }
  con::return_prompt();
}

void sink::error(std::string_view text) const {
  if (!screen) {
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    return;
  }
  // Row 21 is used so that the reason file_record writes on row 20 stays readable above it.
  con::clear_row(21);
  con::set_cursor(0, 21);
  con::put(text);
}

void sink::return_prompt() const {
  if (screen) con::return_prompt();
}

void sink::clear_row(int row) const {
  if (screen) con::clear_row(row);
}

// One object for the whole program, made at the first call. Callers get a reference, so a change
// made through it, as in reset_user_directory, is seen by the next path that is built.
settings& cfg() {
  static settings s;
  return s;
}

// Joins directory, name and extension without adding a separator: "/data/korv/" + "T1" + ".TDS".
// At most two leading spaces are dropped, and nothing else about the name is checked here.
std::string build_path(std::string_view name, std::string_view ext) {
  for (int i = 0; i < 2 && !name.empty() && name.front() == ' '; ++i) name.remove_prefix(1);
  std::string p = cfg().user_dir;
  p += name;
  p += ext;
  return p;
}

// An empty string means that the name is acceptable; otherwise the result is the sentence to show.
// Adding a value to name_fault needs a case here, or it falls to the general message at the end.
std::string name_problem(std::string_view name) {
  // A name up to twice NAME_MAX_CHARS long is quoted whole; a longer one is cut to NAME_MAX_CHARS
  // and "...", so that it cannot flood the screen.
  const std::string shown =
      name.size() > 2 * NAME_MAX_CHARS ? std::string(name.substr(0, NAME_MAX_CHARS)) + "..."
                                       : std::string(name);
  switch (name_rule(name)) {
    case name_fault::none: return {};
    // A space inside a name would split it in records and command lines.
    case name_fault::inner_space:
      return "Filename " + shown + " refused: a name may not contain a space!";
    case name_fault::blank: return "A name must have a character other than a space!";
    case name_fault::path_part:
      return "Filename " + shown + " refused: a name may not contain '/', '\\' or '..'!";
    // The history's records must read back as records: these characters are
    // its syntax, a record that starts with '#' is a comment, and spaces
    // around a name are dropped.
    case name_fault::record_syntax:
      return "Filename " + shown +
             " refused: a name may not contain ',', '(', ')', '[', ']' or '='!";
    case name_fault::leading_hash:
      return "Filename " + shown + " refused: a name may not begin with '#'!";
    case name_fault::blank_ends:
      return "Filename " + shown + " refused: a name may not begin or end with a space!";
    case name_fault::too_long:
      return "Filename " + shown + " refused: a name has at most 20 characters!";
    case name_fault::lower_case:
      return "Filename " + shown + " refused: a name is in upper case!";
    case name_fault::not_typable: break;
  }
  // The name itself would upset the screen.
  return "A name may hold only letters, digits, spaces and the signs of the keyboard!";
}

// stat follows links, so a link to a regular file counts. A directory or a device of that name
// counts as no file.
bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int prompt_file_name(std::string& path, std::string_view ext, std::string_view prompt,
                     std::string& name, bool output) {
  return file_name_dialog(path, ext, prompt, name, output, true);
}

// For a name that was already built or given: it is checked at once, with the overwrite question
// if the file exists, and the prompt appears only when that name is not accepted.
int confirm_output_name(std::string& path, std::string_view ext, std::string_view prompt,
                        std::string& name) {
  return file_name_dialog(path, ext, prompt, name, true, false);
}

void run_procedure(const std::function<void()>& dialog) {
  proc_cancel = 0;
  // Both ways of running out of memory meet here: an exception that escaped the dialog, and a
  // mem_error that was set without one. Other exceptions pass through to the caller.
  try {
    dialog();
  } catch (const std::bad_alloc&) {
    mem_error = 1;
  }
  if (mem_error) {
    // The allocation failed outside the filing step: the run ends here.
    mark_end();
    con::show_out_of_memory();
    mem_error = 0;
    con::return_prompt();
  }
  show_freeing();
}

void proc_header(std::string_view title, std::string_view signature) {
  con::clear_screen();
  con::put(title);
  con::new_line();
  con::new_line();
  con::put(signature);
  con::new_line();
  con::new_line();
}

// The path is found only to check that the file exists. The caller keeps the name, from which the
// loaders build the path again.
bool ask_input(std::string_view prompt, std::string_view ext, std::string& name) {
  std::string path;
  proc_cancel = prompt_file_name(path, ext, prompt, name, false);
  return proc_cancel == 0;
}

bool ask_output(std::string_view prompt, std::string_view ext, std::string& name) {
  std::string path;
  proc_cancel = prompt_file_name(path, ext, prompt, name, true);
  return proc_cancel == 0;
}

// The question is separate from the reading of its answer, so a dialog with its own wording can
// print that and go on with answer_new_name.
bool ask_new_name(std::string_view input_name, std::string_view ext, std::string_view prompt,
                  std::string& out_name) {
  con::cprintf("Assign new name to %.*s?   (*y/n)   ", int(input_name.size()),
               input_name.data());
  return answer_new_name(input_name, ext, prompt, out_name);
}

bool answer_new_name(std::string_view input_name, std::string_view ext, std::string_view prompt,
                     std::string& out_name) {
  int key = con::read_key();
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return false;
  }
  con::echo_key(key);
  con::new_line();
  con::new_line();
  // N reuses the input's name without an overwrite question, so the result replaces the input
  // file. Any other key but ESC counts as yes and asks for a name.
  if (key == 'N' || key == 'n') {
    out_name = std::string(input_name);
    return true;
  }
  return ask_output(prompt, ext, out_name);
}

void show_processing() {
  con::clear_row(22);
  con::clear_row(23);
  con::put("Processing:  Please wait...");
  mark_start();
  // The computation that follows may read no key for a long time, so the message has to be pushed
  // out to the terminal now.
  con::flush();
}

// A failed load ends the run as cancelled.  The loader's message would vanish
// with the next menu, so the run waits at the return prompt first.
static bool loaded(const sink& out, bool ok) {
  if (ok) return true;
  // Set in a batch run as well; only the wait at the prompt is left to the screen.
  proc_cancel = 1;
  if (out.screen) {
    con::new_line();
    con::return_prompt();
  }
  return false;
}

// A file of the other kind behind the extension asked for: control data
// named .TDS, a DES named .DAT.  Taken as it is, its result would be filed
// under the wrong extension.
static bool kind_fits(int32_t file_kind, std::string_view name, int32_t kind, const char* what) {
  // Kind -1 stands for control data, and the message is chosen by what was asked for: either the
  // .DAT file holds something else, or the .TDS or .ADS file holds control data.
  if (file_kind == kind) return true;
  io_message("TDS file reading: " + std::string(name) +
             (kind == -1 ? ".DAT is not control data (abort)\n"
                         : std::string(".") + what + " holds control data, not a " + what +
                               " (abort)\n"));
  return false;
}

bool load_input_tds(const sink& out, std::string_view name, des& d, int32_t kind,
                    bool any_kind) {
  const bool ok = load_tds(cfg().user_dir + std::string(name), kind, d);
  // The kind is looked at only after a successful load, so a file that failed to load gets no
  // second message. `any_kind` is for callers that accept whatever the file holds.
  return loaded(out, ok && (any_kind || kind_fits(d.kind, name, kind, "TDS")));
}

bool load_input_ads(const sink& out, std::string_view name, des& d, int32_t kind,
                    bool any_kind) {
  const bool ok = load_ads(cfg().user_dir + std::string(name), kind, d);
  return loaded(out, ok && (any_kind || kind_fits(d.kind, name, kind, "ADS")));
}

// The flat form has no `any_kind`: the file's kind must equal the one asked for.
bool load_input_tds(const sink& out, std::string_view name, flat_graph& g, int32_t kind) {
  const bool ok = load_tds(cfg().user_dir + std::string(name), kind, g);
  return loaded(out, ok && kind_fits(g.kind, name, kind, "TDS"));
}

std::string record_line(std::string_view record) {
  // Cut at the first line feed, which also leaves out the computing time, since that stands on a
  // line of its own.
  std::string line(record.substr(0, record.find('\n')));
  if (line.size() <= size_t(con::COLS)) return line;
  // The counts "  (states,transitions)" and what follows them stay whole.
  size_t counts = std::string_view::npos;
  // Searched from the end, as the counts stand behind the arguments. In "A = Proc(B)  (12,30)
  // Done." the match is at "  (12,30)": digits, a comma, digits, then ')'. A "  (" followed by
  // anything else is passed over and the search goes on to its left.
  for (size_t at = line.rfind("  ("); at != std::string::npos && at > 0;
       at = line.rfind("  (", at - 1)) {
    size_t k = at + 3, digits = 0;
    while (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k]))) ++k, ++digits;
    if (digits == 0 || k >= line.size() || line[k] != ',') continue;
    size_t m = ++k;
    while (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k]))) ++k;
    if (k > m && k < line.size() && (line[k] == ')' || line[k] == ';')) {
      counts = at;
      break;
    }
  }
  const std::string rest = counts == std::string::npos ? "" : line.substr(counts);
  const size_t room = size_t(con::COLS) - 4;
  // Four columns are kept for " ...". When the counts and tail alone would fill the rest, they are
  // not kept whole and the line is simply cut at the right; otherwise the head is shortened, and
  // head, dots and tail make exactly COLS columns.
  if (rest.size() >= room) return line.substr(0, room) + " ...";
  return line.substr(0, room - rest.size()) + " ..." + rest;
}

// Returns false when the history could not be written; the failure has then been shown already.
// `shown`, when not empty, replaces `record` on the screen line.
bool file_record(const sink& out, std::string_view record, bool wrapped, int indent, int row,
                 std::string_view shown) {
  if (wrapped ? append_wrapped(record, indent) : append_history(record)) {
    if (out.screen) {
      // The cursor is put back afterwards, so the record line does not move the place where the
      // caller goes on writing.
      const int col = con::cursor_col(), at = con::cursor_row();
      con::clear_row(row);
      con::put(record_line(shown.empty() ? record : shown));
      con::set_cursor(col, at);
    }
    return true;
  }
  const char* lost = "History file MAKEIT.TXT could not be written: the record is lost!";
  // Building the explanation allocates. An exception leaving here would make run_procedure report
  // the whole run as out of memory although its file may be stored, so a fixed text on stderr
  // takes its place.
  try {
    if (out.screen) {
      // Why, on the row above.
      con::clear_row(20);
      con::set_cursor(0, 20);
      con::put(history_problem(false));
      out.error(lost);
    } else {
      out.error(std::string(lost) + " (" + history_problem(true) + ")");
    }
  } catch (const std::bad_alloc&) {
    std::fputs("The history record could not be written!\n", stderr);
  }
  return false;
}

run_result store_and_record(const sink& out, const des_filing& f) {
  run_result r;
  r.status = 1;
  // The clock stops before prepare, because the record text contains the computing time.
  mark_end();
  prepared_record p = prepare(f);
  const int64_t size = store(f);
  // A failed store leaves the status at 1 and appends nothing, so the history does not name a
  // result that was not written.
  if (size == 0) return r;
  r.status = 0;
  record_filed(out, f, p, r, true);
  return r;
}

run_result file_des(const sink& out, const des_filing& f) {
  // memory_ok has already shown its message and waited, so this path returns without a second
  // prompt.
  if (!may_file(out)) {
    run_result r;
    r.status = 1;
    return r;
  }
  run_result r = store_and_record(out, f);
  out.return_prompt();
  return r;
}

run_result file_two_des(const sink& out, const des_filing& first, const des_filing& second) {
  run_result r;
  r.status = 1;
  if (!may_file(out)) return r;
  mark_end();
  // Both records are built before the first file is written, so running out of memory here changes
  // nothing on disk.
  prepared_record p1 = prepare(first), p2 = prepare(second);
  // The second DES is not tried once the first has failed, and records are appended only when both
  // are stored.
  const bool stored = store(first) != 0 && store(second) != 0;
  if (!stored) {
    out.return_prompt();
    return r;
  }
  r.status = 0;
  // Rows 21 and 22 keep the two record lines from overwriting each other.
  record_filed(out, first, p1, r, true, 21);
  record_filed(out, second, p2, r, false, 22);
  out.return_prompt();
  return r;
}

// Shows the error but does not wait at the return prompt, so a caller can store a text in the
// middle of its own dialog.
bool store_text(const sink& out, std::string_view name, std::string_view ext,
                std::string_view bytes) {
  std::string error;
  if (write_text_file(build_path(name, ext), bytes, error)) return true;
  out.error(error);
  return false;
}

run_result file_text(const sink& out, std::string_view name, std::string_view ext,
                     std::string_view bytes, std::string_view head, std::string_view tail) {
  run_result r;
  r.status = 1;
  if (!may_file(out)) return r;
  mark_end();
  // The record before the file: see prepare().
  std::string record;
  if (!head.empty()) {
    // The indent is the width up to the procedure's name: in "OUT = Proc(A)" the " = " is at 3,
    // which gives 6. A head without " = " gets no indent.
    const size_t eq = head.find(" = ");
    const int indent = eq == std::string_view::npos ? 0 : int(eq) + 3;
    record = std::string(head);
    record += tail;
    record += computing_time_text(indent);
    record += "\n\n";
  }
  const bool ok = store_text(out, name, ext, bytes);
  if (!ok) {
    out.return_prompt();
    return r;
  }
  r.status = 0;
  // An empty head means that the text file is the whole result. With a head, losing the record
  // makes the status 1 even though the file has been written.
  if (!record.empty()) {
    if (file_record(out, record, false, 0)) {
      r.recorded = true;
      r.record.swap(record);
    } else {
      r.status = 1;
    }
  }
  out.return_prompt();
  return r;
}

run_result file_verdict(const sink& out, std::string_view head, std::string_view tail,
                        bool wrapped, int indent) {
  run_result r;
  r.status = 1;
  if (!may_file(out)) return r;
  mark_end();
  // A negative indent asks for the default, worked out from the head as in file_text.
  if (indent < 0) {
    const size_t eq = head.find(" = ");
    indent = eq == std::string_view::npos ? 0 : int(eq) + 3;
  }
  std::string record(head);
  record += tail;
  record += computing_time_text(indent);
  record += "\n\n";
  // The record is all that this run leaves behind, so the status is 0 only if it was appended.
  if (file_record(out, record, wrapped, indent)) {
    r.status = 0;
    r.recorded = true;
    r.record = record;
  }
  out.return_prompt();
  return r;
}

// A shortcut for screen dialogs. False covers a record that was lost as well as a DES that was not
// stored.
bool file_result_tds(const des& d, std::string_view name, std::string_view head, bool wrapped) {
  des_filing f{&d, std::string(name), false, std::string(head)};
  f.wrapped = wrapped;
  return file_des(screen_sink, f).status == 0;
}

std::string forcible_inconsistent_text(std::string_view kind) {
  return "The forcible events of both " + std::string(kind) + " are not consistent !";
}

// Events {2,4} of T1 and {6} of T2 give "Forcible in T1 only: 2,4;  forcible in T2 only: 6". A
// side without events is left out, and with none on either side the text is empty.
std::string forcible_culprits_text(std::string_view name1, const std::vector<uint16_t>& only1,
                                   std::string_view name2, const std::vector<uint16_t>& only2) {
  auto side = [](std::string_view name, const std::vector<uint16_t>& events) {
    std::string s = "forcible in " + std::string(name) + " only: ";
    for (size_t i = 0; i < events.size(); ++i) s += (i ? "," : "") + std::to_string(events[i]);
    return s;
  };
  std::string text;
  if (!only1.empty()) text = side(name1, only1);
  if (!only2.empty()) text += (text.empty() ? "" : ";  ") + side(name2, only2);
  // Each side begins with a small "forcible", so whichever comes first gets its capital here.
  if (!text.empty()) text[0] = 'F';
  return text;
}

void show_freeing() {
  con::clear_row(22);
  con::clear_row(23);
  con::put("Freeing memory:  Please wait...");
  con::flush();
}

// append_history puts the same path together in a fixed buffer; the two must go on naming the same
// file.
std::string history_path() { return cfg().user_dir + "MAKEIT.TXT"; }

namespace {
std::time_t system_clock() { return std::time(nullptr); }
clock_source the_clock = system_clock;
}  // namespace

// Lets a caller replace the source of time for every stamp; a null pointer brings the system clock
// back. Changing it between mark_start and mark_end would mix two clocks in one difference.
void set_clock(clock_source c) { the_clock = c ? c : system_clock; }
std::time_t now() { return the_clock(); }
void mark_start() { start_time = now(); }
void mark_end() { end_time = now(); }
double computing_seconds() { return std::difftime(end_time, start_time); }

std::string computing_time_text(int indent) {
  // With clocking off the text is empty, so callers append it without asking. With 3 seconds and
  // an indent of 7 it is a line feed, 7 spaces and "Computing time =      3 sec".
  if (!cfg().clocking) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%6.0f sec", computing_seconds());
  return "\n" + std::string(size_t(indent > 0 ? indent : 0), ' ') + "Computing time = " + buf;
}

std::string counts_text(const des& d) { return counts_of(state_count(d), transition_count(d)); }

namespace {
// What the latest failed append left behind, set together in append_history and read by
// history_problem, which therefore has a meaning only after a failure.
uint64_t append_failures = 0;
append_status last_failure = append_status::ok;
int last_errno = 0;
}  // namespace

uint64_t history_append_failures() { return append_failures; }

std::string history_problem(bool full_path) {
  // A full disk gets its own wording when the write fell short; other failures use the system's
  // text for the saved errno.
  const char* why = last_failure == append_status::not_regular ? "not a regular file"
                    : last_failure == append_status::short_write && last_errno == ENOSPC
                        ? "no room left on the disk"
                        : std::strerror(last_errno);
  return (full_path ? history_path() : std::string("MAKEIT.TXT")) + ": " + why;
}

// The record goes in whole or not at all (see append_whole).  Nothing here
// allocates: a record comes after its file is stored, and running out of
// memory now would leave the file unrecorded.
bool append_history(std::string_view record) {
  char path[PATH_MAX];
  // snprintf returns the length it needed, so a result of PATH_MAX or more means that the path was
  // cut. It is then refused with ENAMETOOLONG and not opened under a shortened name.
  const int n = std::snprintf(path, sizeof path, "%sMAKEIT.TXT", cfg().user_dir.c_str());
  append_status st = append_status::cannot_open;
  if (n > 0 && size_t(n) < sizeof path)
    st = append_whole(path, record);
  else
    errno = ENAMETOOLONG;
  if (st == append_status::ok) return true;
  // Saved first, before later calls can overwrite errno.
  last_errno = errno;
  last_failure = st;
  ++append_failures;
  return false;
}

// Breaks by column, not by word. A line of 80 characters with an indent of 7 gives 74 on the first
// line, then 7 spaces and the other 6. A line feed in the record starts the count again, and a
// zero byte ends the text.
std::string wrap_record(std::string_view record, int indent) {
  std::string out;
  out.reserve(record.size() + record.size() / 16);
  const std::string pad(size_t(indent > 0 ? indent : 0), ' ');
  int col = 0;
  for (char c : record) {
    if (c == '\0') break;
    if (c == '\n') {
      out += c;
      col = 0;
      continue;
    }
    if (col + 1 > 74) {
      out += '\n';
      out += pad;
      col = indent;
    }
    out += c;
    ++col;
  }
  return out;
}

bool append_wrapped(std::string_view record, int indent) {
  return append_history(wrap_record(record, indent));
}

// Rows 19 to 21 are cleared because the full path may run on past the end of row 20.
void filed_message(std::string_view name, std::string_view ext) {
  con::clear_row(19);
  con::clear_row(20);
  con::clear_row(21);
  con::set_cursor(0, 20);
  std::string n(name);
  con::put(n + " has been filed as " + cfg().user_dir + n + std::string(ext));
  con::return_prompt();
}

}  // namespace korv
