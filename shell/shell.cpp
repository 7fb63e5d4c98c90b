// The common run of a procedure, its prompts and the history file.
#include "shell/shell.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "console/console.h"
#include "model/io_desff.h"
#include "model/safe_file.h"
#include "shell/batch.h"
#include "shell/names.h"

namespace korv {
namespace {

std::time_t start_time = 0;
std::time_t end_time = 0;

// Echo of a yes/no answer key (Enter is not echoed).
void echo_key(int key) {
  if (key >= 32 && key < 127) con::put_char(char(key));
}

// Steps 2 to 8 of the file-name prompt; `ask_first` false skips the first
// reading of a name (confirm_output_name).
int file_name_dialog(std::string& path, std::string_view ext, std::string_view prompt,
                     std::string& name, bool output, bool ask_first) {
  bool ask = ask_first;
  for (;;) {
    if (ask) {
      name.clear();
      if (con::cursor_row() > 22) {
        con::clear_screen();
        con::new_line();
      }
      con::put(prompt);
      con::show_esc_hint();
      std::string typed;
      int key = con::read_name(typed, 20);
      con::new_line();
      if (key == con::KEY_ESC) return 1;
      // build_path drops up to two leading spaces; the name that is stored
      // and recorded must be the one that was checked.
      for (int i = 0; i < 2 && !typed.empty() && typed.front() == ' '; ++i) typed.erase(0, 1);
      name = typed;
    }
    ask = true;
    std::string problem = name_problem(name);
    if (!problem.empty()) {
      con::new_line();
      con::put(problem);
      con::new_line();
      con::new_line();
      continue;
    }
    std::string candidate = build_path(name, ext);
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
      if (key != con::KEY_ENTER) echo_key(key);
      con::new_line();
      con::new_line();
      if (key == con::KEY_ESC) return 1;
      if (key != con::KEY_ENTER && key != 'Y' && key != 'y') continue;
    }
    path = candidate;
    con::new_line();
    return 0;
  }
}

// The record, its wrapping included, is made before the store: the store is
// the run's last step that can fail for want of memory, so running out
// leaves the old file whole and no record.
bool file_result(const des& d, std::string_view name, std::string_view head, bool wrapped,
                 bool ads, std::string_view tail = {},
                 record_counts counts = record_counts::shown, int32_t out_kind = 0) {
  if (!batch_mode) con::clear_row(23);
  if (mem_error) {
    mark_end();
    if (batch_mode) {
      std::fputs("Problem too large -- out of memory!\n", stderr);
    } else {
      con::show_out_of_memory();
      con::return_prompt();
    }
    mem_error = 0;
    return false;
  }
  const std::string base = cfg().user_dir + std::string(name);
  mark_end();
  const int indent = int(name.size()) + 3;
  std::string record(head);
  if (counts == record_counts::shown) record += counts_text(d);
  record += tail;
  record += computing_time_text(indent);
  record += "\n\n";
  if (wrapped) record = wrap_record(record, indent);
  int64_t size = ads ? store_ads(base, d, 0) : store_tds(base, d, out_kind);
  if (size == 0) {
    if (!batch_mode) con::return_prompt();
    return false;
  }
  const bool recorded = append_history(record);
  batch_set_last_counts(state_count(d), transition_count(d));
  if (!batch_mode) con::return_prompt();
  return recorded;
}

}  // namespace

int proc_cancel = 0;
bool batch_mode = false;

settings& cfg() {
  static settings s;
  return s;
}

std::string build_path(std::string_view name, std::string_view ext) {
  for (int i = 0; i < 2 && !name.empty() && name.front() == ' '; ++i) name.remove_prefix(1);
  std::string p = cfg().user_dir;
  p += name;
  p += ext;
  return p;
}

std::string name_problem(std::string_view name) {
  const std::string shown =
      name.size() > 2 * NAME_MAX_CHARS ? std::string(name.substr(0, NAME_MAX_CHARS)) + "..."
                                       : std::string(name);
  switch (name_rule(name)) {
    case name_fault::none: return {};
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

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int prompt_file_name(std::string& path, std::string_view ext, std::string_view prompt,
                     std::string& name, bool output) {
  return file_name_dialog(path, ext, prompt, name, output, true);
}

int confirm_output_name(std::string& path, std::string_view ext, std::string_view prompt,
                        std::string& name) {
  return file_name_dialog(path, ext, prompt, name, true, false);
}

void run_procedure(void (*dialog)()) {
  proc_cancel = 0;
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

bool ask_new_name(std::string_view input_name, std::string_view ext, std::string_view prompt,
                  std::string& out_name) {
  con::cprintf("Assign new name to %.*s?   (*y/n)   ", int(input_name.size()),
               input_name.data());
  int key = con::read_key();
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return false;
  }
  if (key != con::KEY_ENTER) echo_key(key);
  con::new_line();
  con::new_line();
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
  con::flush();
}

// A failed load ends the run as cancelled.  The loader's message would vanish
// with the next menu, so the run waits at the return prompt first.
static bool loaded(bool ok) {
  if (ok) return true;
  proc_cancel = 1;
  if (!batch_mode) {
    con::new_line();
    con::return_prompt();
  }
  return false;
}

// A file of the other kind behind the extension asked for: control data
// named .TDS, a DES named .DAT.  Taken as it is, its result would be filed
// under the wrong extension.
static bool kind_fits(const des& d, std::string_view name, int32_t kind, const char* what) {
  if (d.kind == kind) return true;
  io_message("TDS file reading: " + std::string(name) +
             (kind == -1 ? ".DAT is not control data (abort)\n"
                         : std::string(".") + what + " holds control data, not a " + what +
                               " (abort)\n"));
  return false;
}

bool load_input_tds(std::string_view name, des& d, int32_t kind, bool any_kind) {
  const bool ok = load_tds(cfg().user_dir + std::string(name), kind, d);
  return loaded(ok && (any_kind || kind_fits(d, name, kind, "TDS")));
}

bool load_input_ads(std::string_view name, des& d, int32_t kind, bool any_kind) {
  const bool ok = load_ads(cfg().user_dir + std::string(name), kind, d);
  return loaded(ok && (any_kind || kind_fits(d, name, kind, "ADS")));
}

bool file_result_tds(const des& d, std::string_view name, std::string_view head, bool wrapped) {
  return file_result(d, name, head, wrapped, false);
}

bool file_result_tds(const des& d, std::string_view name, std::string_view head, bool wrapped,
                     std::string_view tail, record_counts counts, int32_t out_kind) {
  return file_result(d, name, head, wrapped, false, tail, counts, out_kind);
}

bool file_result_ads(const des& d, std::string_view name, std::string_view head, bool wrapped) {
  return file_result(d, name, head, wrapped, true);
}

void show_refusal(std::string_view first, std::string_view second) {
  if (batch_mode) {
    std::fprintf(stderr, "%.*s\n", int(first.size()), first.data());
    if (!second.empty()) std::fprintf(stderr, "%.*s\n", int(second.size()), second.data());
    return;
  }
  con::goto_xy(1, 16);
  con::put(first);
  con::new_line();
  con::put(second);
  con::return_prompt();
}

void show_forcible_inconsistent(std::string_view kind) {
  show_refusal("The forcible events of both " + std::string(kind) + " are not consistent !",
               "Please resolve !");
}

void show_freeing() {
  if (batch_mode) return;
  con::clear_row(22);
  con::clear_row(23);
  con::put("Freeing memory:  Please wait...");
  con::flush();
}

std::string history_path() { return cfg().user_dir + "MAKEIT.TXT"; }

std::time_t now() { return std::time(nullptr); }
void mark_start() { start_time = now(); }
void mark_end() { end_time = now(); }
double computing_seconds() { return std::difftime(end_time, start_time); }

std::string computing_time_text(int indent) {
  if (!cfg().clocking) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%6.0f sec", computing_seconds());
  return "\n" + std::string(size_t(indent > 0 ? indent : 0), ' ') + "Computing time = " + buf;
}

std::string counts_text(const des& d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "  (%ld,%ld)", long(state_count(d)), long(transition_count(d)));
  return buf;
}

namespace {
// The last record appended as it went into the history, so that the batch
// runner can check a replayed record against what the run wrote.
std::string last_record;
uint64_t appends = 0;
uint64_t append_failures = 0;
}  // namespace

const std::string& last_history_record() { return last_record; }
uint64_t history_appends() { return appends; }
uint64_t history_append_failures() { return append_failures; }

// The record goes in whole or not at all (see append_whole).  Nothing here
// allocates before the write: a record comes after its file is stored, and
// running out of memory now would leave the file unrecorded.
bool append_history(std::string_view record) {
  char path[PATH_MAX];
  const std::string& dir = cfg().user_dir;
  const int n = std::snprintf(path, sizeof path, "%sMAKEIT.TXT", dir.c_str());
  const append_status st = n > 0 && size_t(n) < sizeof path
                               ? append_whole(path, record)
                               : (errno = ENAMETOOLONG, append_status::cannot_open);
  if (st == append_status::ok) {
    ++appends;
    try {
      last_record.assign(record);
    } catch (const std::bad_alloc&) {
      last_record.clear();
    }
    return true;
  }
  const int e = errno;
  ++append_failures;
  const char* why = st == append_status::not_regular ? "not a regular file"
                    : st == append_status::short_write && e == ENOSPC
                        ? "no room left on the disk"
                        : std::strerror(e);
  const char* head = st == append_status::short_write ? "The history record did not fit into "
                                                      : "The history record could not be written to ";
  try {
    if (batch_mode) {
      io_message(std::string(head) + path + " (" + why + "); the run is not recorded!\n");
    } else {
      // Above the return prompt, where the user looks next.
      con::clear_row(20);
      con::clear_row(21);
      con::set_cursor(0, 20);
      con::put(std::string(head) + "MAKEIT.TXT (" + why + ")!");
      con::set_cursor(0, 21);
      con::put("The run is not recorded in " + std::string(path));
    }
  } catch (const std::bad_alloc&) {
    std::fputs("The history record could not be written; the run is not recorded!\n", stderr);
  }
  return false;
}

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
