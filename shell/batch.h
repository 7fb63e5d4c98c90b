// The batch runner: `korv run SCRIPT` and `korv run -e 'RECORD'` execute
// history records in the MAKEIT.TXT syntax ("T2 = Trim(T1)  (5,7)") against
// the user directory, each storing its result and appending exactly the
// record the interactive run would.  The procedures are the rows of the
// program's procedure table (shell/procedure.h), found by record name.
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
  // Per argument, 1 when a space follows its comma in the record as written
  // (Localize's second record: "L4 = Localize(P,S, [Tick])").
  std::vector<uint8_t> spaced;
  bool has_counts = false;
  int64_t states = 0;
  int64_t transitions = 0;
  // What follows the counts inside their parentheses after a ';' ("slb=3"
  // of "(4,9;slb=3)"); the procedure checks it.
  std::string count_note;
  // The record after this one in the script (null at its end), for a
  // procedure whose one run writes two records; it sets
  // run_result::took_following when it has run that record too.
  const batch_record* following = nullptr;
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

// A record of a script with where it stands and how it was written.
struct script_record {
  std::string text;  // continuation lines joined
  int line = 0;      // the script line it starts on, from 1
  bool timed = false;  // a "Computing time = ..." line stands under it
};
// split_records with the line numbers and computing-time lines kept.
std::vector<script_record> split_script(std::string_view script);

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

// The record builder: "RESULT = Proc(arg1,arg2,..)", in the grammar
// parse_record reads (arguments joined by ",", nothing around them).
std::string record_head(std::string_view result, std::string_view proc,
                        const std::vector<std::string>& args);
// The whole record of a parsed one, as the program writes it: the head,
// "  (states,transitions)" when it has counts, "  " + tail when it has one.
std::string record_text(const batch_record& r);

// What one run of a procedure did; the batch runner checks a record's
// counts and tail against it.
struct run_result {
  int status = 0;            // 0 done; 1 failed, refused or cancelled; 2 bad record
  bool recorded = false;     // a history record was appended
  bool has_counts = false;   // the counts of the (first) DES filed
  int64_t states = 0;
  int64_t transitions = 0;
  std::string record;        // the (first) record appended, unwrapped
  bool took_following = false;  // the run also answered batch_record::following
};

struct procedure;

// A record's text as messages echo it: its first 200 characters, control
// characters shown as '?'.
std::string record_excerpt(std::string_view text);

// Executes records with the procedures of `table` (found by record name);
// returns the process exit status.  A record whose run fails, or whose
// history record could not be written, ends the run; the failed record is
// echoed once.
int run_batch_records(const std::vector<std::string>& records,
                      const std::vector<const procedure*>& table);

// How the clocking mode of each record is chosen: from its computing-time
// line (a record written with clocking on has one), or forced.  `untold`
// is the mode of a record that cannot tell (an -e record).
struct batch_clock {
  enum { from_record, on, off } mode = from_record;
  int untold = 0;
};
// The runner proper: every record in turn, messages naming the script line
// and the record, and, when all went well, a one-line summary on stdout
// ("korv run: 3 records run, 2 verified, 3 stored").
int run_batch_script(const std::vector<script_record>& records,
                     const std::vector<const procedure*>& table, const batch_clock& clock);

}  // namespace korv
