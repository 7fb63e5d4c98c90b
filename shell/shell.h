// The procedure framework: the settings every procedure reads (user
// directory, clocking mode), the file-name prompts, the common run of a
// procedure (header, prompts, "Processing", out-of-memory screen, filing,
// history record, return prompt, "Freeing memory") and the history file
// MAKEIT.TXT.  Procedure dialogs in the folders' ui/ parts, create/ and show/
// are built from these pieces; the batch runner (batch.h) uses the same
// filing and record functions so that a batch run writes exactly what the
// interactive run writes.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "model/des.h"
#include "model/flat_graph.h"
#include "shell/batch.h"

namespace korv {

// --- settings ---------------------------------------------------------------
struct settings {
  std::string settings_path;  // korv.ini
  std::string user_dir_text;  // as typed, no trailing '/'
  std::string user_dir;       // user_dir_text + '/'
  int clocking = 0;
  int bell = 0;
};
settings& cfg();

// Cancellation flag of the current run (1 = cancelled).
extern int proc_cancel;

// Where a run shows itself: on the console (menu dialogs), or, in a batch
// run, nowhere but the standard error stream (nothing drawn, no key read).
// Every function below that may draw takes one.
struct sink {
  bool screen;
  // A refusal of the inputs: one or two lines from row 15 and the return
  // prompt; the lines on stderr in a batch run.
  // A third line, when given, says more (the culprits).
  void refusal(std::string_view first, std::string_view second = {},
               std::string_view third = {}) const;
  // A failed write: on row 21 (the return prompt follows), or on stderr.
  void error(std::string_view text) const;
  void return_prompt() const;
  void clear_row(int row) const;
};
inline constexpr sink screen_sink{true};
inline constexpr sink batch_sink{false};

// --- names and paths --------------------------------------------------------
// user_dir + name + ext, up to two leading spaces of the name removed.
std::string build_path(std::string_view name, std::string_view ext);
// Empty when the name may name a file in the user directory and read back
// from a history record (see names.h), else the reason shown to the user.
std::string name_problem(std::string_view name);
bool file_exists(const std::string& path);

// File-name prompt (0 accepted, 1 cancelled).  output = false: the file must
// exist; output = true: an existing file is overwritten only after the
// overwrite question.  `name` receives the upper-cased name, `path` its path.
// `ext` may list alternatives, ".TXT|.ATS|.AAS": a name typed with one of
// the others is taken as it is, any other gets the first.  Tab completes a
// name from the user directory.
int prompt_file_name(std::string& path, std::string_view ext, std::string_view prompt,
                     std::string& name, bool output);
// As prompt_file_name for an output, starting from the name already in
// `name`; asks for another name only when the overwrite is refused.
int confirm_output_name(std::string& path, std::string_view ext, std::string_view prompt,
                        std::string& name);

// --- the common run ---------------------------------------------------------
// Runs one procedure dialog: catches an allocation failure anywhere in it and
// shows the out-of-memory closing; resets proc_cancel before and mem_error
// after, and shows "Freeing memory:  Please wait..." when the dialog has
// returned (dialogs do not show it themselves).  Menus call procedures only
// through this.
void run_procedure(const std::function<void()>& dialog);

// Clears the screen and writes the title and signature lines.
void proc_header(std::string_view title, std::string_view signature);
// prompt_file_name wrappers that set proc_cancel; false when cancelled.
bool ask_input(std::string_view prompt, std::string_view ext, std::string& name);
bool ask_output(std::string_view prompt, std::string_view ext, std::string& name);
// "Assign new name to %s?   (*y/n)   ": 'n' keeps the input name, anything
// else but ESC asks for a new name with `prompt`.  False when cancelled.
bool ask_new_name(std::string_view input_name, std::string_view ext, std::string_view prompt,
                  std::string& out_name);
// The answer to such a question already written (in any wording).
bool answer_new_name(std::string_view input_name, std::string_view ext, std::string_view prompt,
                     std::string& out_name);
// Rows 22/23 cleared, "Processing:  Please wait..." on row 23, mark_start.
void show_processing();
// Loads name.TDS / name.ADS (kind -1: .DAT) from the user directory; on
// failure sets proc_cancel and, on the screen, waits at the return prompt
// so that the loader's message can be read.  A file whose kind is not `kind`
// (control data in a .TDS, a DES in a .DAT) is refused with a message unless
// `any_kind`.
bool load_input_tds(const sink& out, std::string_view name, des& d, int32_t kind = 0,
                    bool any_kind = false);
bool load_input_ads(const sink& out, std::string_view name, des& d, int32_t kind = 0,
                    bool any_kind = false);
inline bool load_input_tds(std::string_view name, des& d, int32_t kind = 0,
                           bool any_kind = false) {
  return load_input_tds(screen_sink, name, d, kind, any_kind);
}
// As load_input_tds, straight into the flat view (for procedures that only
// read their input); the same kind check.
bool load_input_tds(const sink& out, std::string_view name, flat_graph& g, int32_t kind = 0);
inline bool load_input_ads(std::string_view name, des& d, int32_t kind = 0,
                           bool any_kind = false) {
  return load_input_ads(screen_sink, name, d, kind, any_kind);
}

// The out-of-memory closing (screen, or the message on stderr in a batch run)
// when an allocation failed; true, and nothing shown, when none did.
bool memory_ok(const sink& out);

// --- filing -----------------------------------------------------------------
// The one filing path.  Each function closes a run that files (steps 7 and
// 8 of the common run): row 23 cleared; when mem_error is set, the
// out-of-memory closing instead and nothing written; else the files are
// written, then the record(s) appended, then the return prompt (screen
// only).  A failed store writes no record; a failed history append is shown
// (sink.error) and makes the result's status nonzero.
//
// How a record goes on behind its head: the counts and then `tail` (Sync's
// blocked events), or `tail` alone (Condat's verdict).
enum class record_counts { shown, left_out };
struct des_filing {
  const des* d = nullptr;
  std::string name = {};  // result name; the file is name + extension
  bool ads = false;   // .ADS, else by the DES's kind (.TDS, .DAT)
  std::string head = {};  // "T2 = Trim(T1)"; empty: no record
  std::string tail = {};
  record_counts counts = record_counts::shown;
  bool wrapped = false;
  int indent = -1;    // computing-time indent; -1: name length + 3
  std::string record = {};  // the whole record, when its maker built it (Create)
  // The kind of file the procedure files (-1: control data, .DAT; ADS: 0),
  // whatever kind the DES carries.
  int32_t kind = 0;
  const flat_graph* g = nullptr;  // a TDS in the flat view, in place of d
};
run_result file_des(const sink& out, const des_filing& f);
// The store and record of file_des alone, without its closing (no row
// cleared, no out-of-memory check, no return prompt): for runs that file
// many DES or close with a screen of their own.
run_result store_and_record(const sink& out, const des_filing& f);
// Two DES, each with its record (both stored before either record).
run_result file_two_des(const sink& out, const des_filing& first, const des_filing& second);
// A text file name + ext in the user directory, written to a temporary
// file and renamed over the old one (which survives a failed write).  With
// a nonempty head, the record head + tail follows.  A failed write is shown
// with the path and the reason.
run_result file_text(const sink& out, std::string_view name, std::string_view ext,
                     std::string_view bytes, std::string_view head = {},
                     std::string_view tail = {});
// The write of file_text alone, without its closing: for a procedure that
// shows its own confirmation (or none).  A failure is shown through `out`.
bool store_text(const sink& out, std::string_view name, std::string_view ext,
                std::string_view bytes);
// A verdict: no file, the record `head` + `tail` alone, with the
// computing-time line indented by `indent` (-1: result-name length + 3).
run_result file_verdict(const sink& out, std::string_view head, std::string_view tail,
                        bool wrapped, int indent = -1);
// Appends one record (computing-time line and "\n\n" included by the
// caller), wrapped or not; a failure is shown through `out` and returns
// false.
// On the screen the record's first line then stands on `row` (the row
// above the return prompt), so that the user sees what was filed; `shown`
// is the record as it reads unwrapped, when `record` is already wrapped.
bool file_record(const sink& out, std::string_view record, bool wrapped, int indent,
                 int row = 22, std::string_view shown = {});
// The line of the closing screen that shows a record: its first line, cut
// to the screen's width around the counts, which always stay in view.
std::string record_line(std::string_view record);

// file_des of a TDS on the screen, for a dialog written by hand.
bool file_result_tds(const des& d, std::string_view name, std::string_view head, bool wrapped);
// The refusal of two inputs whose forcible events disagree ("TDS" or "ADS").
std::string forcible_inconsistent_text(std::string_view kind);
// The line that names the culprits of an inconsistency: "Forcible in P
// only: 3,5;  forcible in S only: 7" (a side with none is left out).
std::string forcible_culprits_text(std::string_view name1, const std::vector<uint16_t>& only1,
                                   std::string_view name2, const std::vector<uint16_t>& only2);

// Rows 22/23 cleared and "Freeing memory:  Please wait..." on row 23
// (run_procedure calls it).
void show_freeing();

// --- history ----------------------------------------------------------------
std::string history_path();
void mark_start();
void mark_end();
double computing_seconds();
// "" when clocking is off, else "\n" + indent spaces + "Computing time = %6.0f sec".
std::string computing_time_text(int indent);
// "  (%ld,%ld)" with the state and transition counts.
std::string counts_text(const des& d);
// Appends the record as it is, whole or not at all: the one function that
// writes MAKEIT.TXT, one write under a lock on the file, cut back when it
// did not go in whole.  False when the history could not be written;
// history_problem() then tells why.
bool append_history(std::string_view record);
// Why the last append failed: "MAKEIT.TXT: reason", or with the history's
// full path.
std::string history_problem(bool full_path);
// How many appends have failed so far in this process.
uint64_t history_append_failures();
// Appends the record wrapped at 74 columns, continuation lines indented.
bool append_wrapped(std::string_view record, int indent);
// The wrapping alone.
std::string wrap_record(std::string_view record, int indent);

// Rows 19..21 cleared; "%s has been filed as %s%s%s" on row 20; return prompt.
void filed_message(std::string_view name, std::string_view ext);

// Current time as the history and viewers use it: the system clock, or the
// clock a test sets (a clock that stands still keeps every computing time
// at 0 seconds, however slow the machine).  nullptr: the system clock.
using clock_source = std::time_t (*)();
void set_clock(clock_source c);
std::time_t now();

}  // namespace korv
