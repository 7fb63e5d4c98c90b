// The batch runner: `korv run SCRIPT` and `korv run -e 'RECORD'` execute
// history records in the MAKEIT.TXT syntax ("T2 = Trim(T1)  (5,7)") against
// the user directory, each storing its result and appending exactly the
// record the interactive run would.  Each procedure contributes one
// batch_entry; the entries are gathered in the program's procedure table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korv {

// One argument of a record: a plain word ("T1", "3") or a bracketed list
// ("[mark 0,1]", "[tran [0,1,1],[1,2,0]]") kept as its text, brackets
// included.
struct batch_record {
  std::string text;    // the record as written, continuation lines joined
  std::string result;  // left of " = "
  std::string proc;    // procedure's record name ("Trim")
  std::vector<std::string> args;
  bool has_counts = false;
  int64_t states = 0;
  int64_t transitions = 0;
  // Text after the argument list and the counts that some records carry
  // ("Blocked_events = [3]", "Controllable."); the procedure may check it.
  std::string tail;
};

// Parses one record (continuation lines already joined).  False with a
// message in `error` when it is not a record.
bool parse_record(std::string_view text, batch_record& out, std::string& error);
// Splits a script into records: a record starts at a line that is not
// indented; indented lines continue it; "Computing time = ..." lines and
// empty lines are skipped.
std::vector<std::string> split_records(std::string_view script);

// A bracketed list's items: "[mark 0,1]" -> tag "mark", items {"0","1"};
// "[tran [0,1,1],[1,2]]" -> tag "tran", items {"[0,1,1]","[1,2]"}.
bool parse_list(std::string_view arg, std::string& tag, std::vector<std::string>& items);
bool parse_number(std::string_view text, int64_t& value);
// A DES name taken from a record: upper-cased as the dialogs take names, and
// checked like a typed name (not empty, at most 20 characters, no path
// parts).  Empty, with a message on stderr naming `proc`, when refused.
std::string batch_name(std::string_view name, const char* proc);
// A record that names exactly `n` input DES of `kind` ("TDS", "ADS"): the
// inputs and then the result, each through batch_name.  False with a
// message on stderr otherwise.
bool batch_names(const batch_record& r, size_t n, const char* proc, const char* kind,
                 std::vector<std::string>& names);

// A procedure's batch form: computes and files from the record; returns 0 on
// success, else prints a message to stderr and returns nonzero.  The result's
// counts are checked by the runner against the record through
// `batch_last_counts`.
struct batch_entry {
  const char* proc;  // record name, e.g. "Trim"
  int (*run)(const batch_record& r);
};

// Set by file_result_* so that the runner can compare counts.
void batch_set_last_counts(int64_t states, int64_t transitions);

// A record's text as messages echo it: its first 200 characters.
std::string record_excerpt(std::string_view text);

// Executes records; returns the process exit status.  A record whose run
// fails, or whose history record could not be written, ends the run.
int run_batch_records(const std::vector<std::string>& records,
                      const std::vector<batch_entry>& table);

}  // namespace korv
