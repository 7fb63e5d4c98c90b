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
#include <string>
#include <string_view>

#include "model/des.h"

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
// True while the batch runner executes records: nothing is drawn and no key
// is read; messages go to the standard error stream.
extern bool batch_mode;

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
void run_procedure(void (*dialog)());

// Clears the screen and writes the title and signature lines.
void proc_header(std::string_view title, std::string_view signature);
// prompt_file_name wrappers that set proc_cancel; false when cancelled.
bool ask_input(std::string_view prompt, std::string_view ext, std::string& name);
bool ask_output(std::string_view prompt, std::string_view ext, std::string& name);
// "Assign new name to %s?   (*y/n)   ": 'n' keeps the input name, anything
// else but ESC asks for a new name with `prompt`.  False when cancelled.
bool ask_new_name(std::string_view input_name, std::string_view ext, std::string_view prompt,
                  std::string& out_name);
// Rows 22/23 cleared, "Processing:  Please wait..." on row 23, mark_start.
void show_processing();
// Loads name.TDS / name.ADS (kind -1: .DAT) from the user directory; on
// failure sets proc_cancel and, interactively, waits at the return prompt so
// that the loader's message can be read.  A file whose kind is not `kind`
// (control data in a .TDS, a DES in a .DAT) is refused with a message unless
// `any_kind`.
bool load_input_tds(std::string_view name, des& d, int32_t kind = 0, bool any_kind = false);
bool load_input_ads(std::string_view name, des& d, int32_t kind = 0, bool any_kind = false);

// The closing of a run that computes a DES (steps 7 and 8 of the common
// run): row 23 cleared; unless mem_error, `d` is stored as name + its
// extension and the record `head` + counts (+ computing time) + "\n\n" is
// appended to the history; then the return prompt (unless batch_mode).  A
// failed store writes no record.  `wrapped` chooses the wrapped append.
// Returns true when the DES was filed.
bool file_result_tds(const des& d, std::string_view name, std::string_view head, bool wrapped);
bool file_result_ads(const des& d, std::string_view name, std::string_view head, bool wrapped);
// How the record goes on behind its head: the counts and then `tail`
// (Sync's blocked events), or `tail` alone (Condat's verdict).
enum class record_counts { shown, left_out };
// `out_kind`: the kind of file the procedure files (-1: control data, .DAT),
// whatever kind `d` carries.
bool file_result_tds(const des& d, std::string_view name, std::string_view head, bool wrapped,
                     std::string_view tail, record_counts counts = record_counts::shown,
                     int32_t out_kind = 0);
// A procedure's refusal of its inputs: one or two lines from row 15 and the
// return prompt; on stderr in a batch run.
void show_refusal(std::string_view first, std::string_view second = {});
// The refusal of two inputs whose forcible events disagree ("TDS" or "ADS").
void show_forcible_inconsistent(std::string_view kind);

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
// Appends the record as it is, whole or not at all: one write under a lock
// on the file, cut back when it did not go in whole.  False, with a message,
// when the history could not be written; the run then counts as failed.
bool append_history(std::string_view record);
// Appends the record wrapped at 74 columns, continuation lines indented.
bool append_wrapped(std::string_view record, int indent);
// The wrapping alone.
std::string wrap_record(std::string_view record, int indent);
// The last record appended, as it went into the history.
const std::string& last_history_record();
// How many records have been appended so far in this process, and how many
// appends failed.
uint64_t history_appends();
uint64_t history_append_failures();

// Rows 19..21 cleared; "%s has been filed as %s%s%s" on row 20; return prompt.
void filed_message(std::string_view name, std::string_view ext);

// Current time as the history and viewers use it.
std::time_t now();

}  // namespace korv
