// The procedure descriptor: one table row per procedure, from which the menu
// dispatch, the dialog, the batch form (`korv run`) and the filing of its
// results all come.
//
// HOW TO ADD A PROCEDURE
//   1. In the folder's ui/ part, write the compute function
//        void my_compute(call& c);
//      It finds its loaded inputs in c.in (in prompt order) and their names
//      in c.in_names; it puts the DES to file in c.result (and, for a
//      two-DES procedure, c.result2), or the text in c.text, and may set
//      c.tail (text behind the counts, e.g. "  Controllable."), c.counts,
//      c.result_name / c.head (a record that is not "OUT = Proc(IN,..)").
//      To refuse the inputs it calls c.refuse("first line", "second line")
//      and returns; nothing is filed.  Two inputs whose forcible events
//      must agree: `if (!c.consistent(forcible_consistent_tds, "TDS"))
//      return;` (ops/product.h).  Screen-only extras go through c.out
//      (`if (c.out.screen) ...`), never through a global.
//   2. Define its row next to it and declare it in the folder's ui header:
//        const procedure my_procedure{
//            .record = "Selfloop", .menu = menu_id::ttg, .keys = "1\r",
//            .title = "SELFLOOP", .signature = "TDS2 = SELFLOOP (TDS1, LIST)",
//            .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
//                        {prompt_kind::output, "Enter name of TDS2 ....  ", ".TDS"}},
//            .compute = my_compute, .files = files_kind::des};
//      Optional: .ask (questions after the name prompts, e.g. a label
//      list; false = cancelled), .ask_loaded (questions that need the
//      loaded inputs, asked after the loads), .parse_args (the batch
//      form's reading of the record arguments behind the input names into
//      c.args and the values the compute needs; false = bad record,
//      message on stderr), .wrapped (record through the 74-column
//      wrapping), .flat_inputs (TDS inputs loaded into c.flat_in, for a
//      compute that only reads them; its forcible check is then
//      c.flat_consistent).  Extra record arguments go in c.args (the
//      dialog's .ask sets them too), written behind the input names:
//      "Project(T1,Null[1])".
//      Shared entry dialogs (forcible events, time bounds, label lists)
//      are in shell/dialogs.h.
//   3. Add `&my_procedure` to the one table, procedure_rows() in
//      app/procedures.cpp.  Nothing else: the menus offer every key already
//      and the batch runner finds the row by its record name.
//
// DIALOGS THAT DO NOT FIT THE SKELETON (Edit, Create, Show, multi-step
// dialogs) give .dialog (a void() run through run_procedure) and, when they
// write a record, .batch (run_result(const batch_record&)); both replace
// the skeleton's.  They may still build a `call` and finish with run_call,
// which loads, computes and files exactly as the skeleton does.
//
// FILING (shell/shell.h): file_des files one DES (.TDS, .ADS or .DAT) and
// its record, file_two_des two DES and two records, file_text a text file
// (temporary file, then rename; store_text without the closing),
// file_verdict a record alone.  Each returns a `run_result` that says what
// happened; a failed write is shown through the sink and never ignored.
// run_call picks the right one from the row's .files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/des.h"
#include "shell/batch.h"
#include "shell/shell.h"

namespace korv {

enum class menu_id { none, ttg, atg };

enum class prompt_kind {
  input,     // an existing file: ask_input(text, ext)
  output,    // a result name: ask_output(text, ext)
  new_name,  // "Assign new name to IN?" of the last input; `question` is its
             // printf form ("Assign new name to %s?   (*y/n)   "), `text`
             // the prompt for the new name
  line,      // `text` written as it is, then a line feed
};

struct prompt {
  prompt_kind kind;
  const char* text;
  const char* ext = "";
  const char* question = nullptr;
};

// What a run files.
enum class files_kind {
  des,      // c.result as out_names[0] + the output's extension, one record
  two_des,  // c.result and c.result2, a record for each
  text,     // c.text as out_names[0] + the output's extension (no record
            // unless the row has a record name)
  verdict,  // no file, one record (c.result_name names the verdict)
  nothing,  // neither file nor record (viewers)
};

struct procedure;

// One run of a procedure: its inputs, its arguments and what it computed.
struct call {
  const procedure& proc;
  const sink& out;
  std::vector<std::string> in_names;   // upper-cased, prompt order
  std::vector<des> in;                 // loaded by run_call
  std::vector<flat_graph> flat_in;     // in place of `in` for flat_inputs rows
  std::vector<std::string> out_names;  // result names, prompt order
  std::vector<std::string> args;       // record arguments behind the input names
  // Values the dialog's questions or the batch form's parse_args give.
  int choice = 0;
  std::vector<int64_t> values;

  // Set by the compute function.
  des result;
  // A TDS result in the flat view, filed in place of `result` when `flat`
  // is set: the products, Supcon, Project and Timed Graph build it
  // directly, with no per-state lists.
  flat_graph flat_result;
  bool flat = false;
  des result2;
  std::string text;
  std::string result_name;  // the record's left side; default out_names[0]
  std::string head;         // whole record head; default built from the rest
  std::string tail;         // behind the counts
  record_counts counts = record_counts::shown;
  std::string head2, tail2;  // the second record of a two-DES run
  int indent = -1;           // computing-time indent; default name length + 3

  // Refuses the inputs: nothing is filed, the lines are shown (stderr in a
  // batch run).
  void refuse(std::string first, std::string second = {}, std::string third = {});
  // The first two inputs' forcible events checked with `check` (ops'
  // forcible_consistent_tds or _ads, nonzero when they disagree); refuses
  // with the inconsistency message naming `kind` ("TDS", "ADS") and, with
  // `culprits` (ops' forcible_culprits_tds or _ads), a line naming the
  // events forcible in one input only.  False when refused.
  using culprit_fn = void (*)(const des&, const des&, std::vector<uint16_t>& only_first,
                              std::vector<uint16_t>& only_second);
  bool consistent(int (*check)(const des&, const des&), const char* kind,
                  culprit_fn culprits = nullptr);
  // The same for the inputs loaded flat.
  using flat_culprit_fn = void (*)(const flat_graph&, const flat_graph&,
                                   std::vector<uint16_t>& only_first,
                                   std::vector<uint16_t>& only_second);
  bool flat_consistent(int (*check)(const flat_graph&, const flat_graph&), const char* kind,
                       flat_culprit_fn culprits = nullptr);
  bool refused = false;
  std::string refusal[3];

  call(const procedure& p, const sink& s) : proc(p), out(s) {}
};

struct procedure {
  const char* record = nullptr;  // record name ("Trim"); nullptr: no record
  menu_id menu = menu_id::none;
  const char* keys = "";         // upper-cased key sequence: "2", "1\r", "SE"
  const char* title = "";
  const char* signature = "";
  std::vector<prompt> prompts = {};
  void (*compute)(call&) = nullptr;
  files_kind files = files_kind::des;
  bool wrapped = false;  // record through the 74-column wrapping
  // The TDS inputs only read: run_call loads them into c.flat_in, with the
  // same checks and messages, and c.in stays empty.
  bool flat_inputs = false;
  // Questions after the name prompts; false when cancelled (ESC).
  bool (*ask)(call&) = nullptr;
  // Questions that need the loaded inputs (e.g. the events to offer): on
  // the screen only, after the loads and before the computation; false when
  // cancelled (nothing filed).  The batch form takes the answers from
  // parse_args instead.
  bool (*ask_loaded)(call&) = nullptr;
  // The batch form's reading of the record's arguments: sets c.args and
  // the values; false (message on stderr) when the record is bad.  Without
  // it a record takes exactly the input names.
  bool (*parse_args)(const batch_record& r, call& c) = nullptr;
  // Escape hatch: a dialog of its own, and a batch form of its own.
  void (*dialog)() = nullptr;
  run_result (*batch)(const batch_record& r) = nullptr;
};

// Loads c.in from c.in_names, computes and files; what was filed.  The
// dialog calls it after show_processing, the batch form after mark_start.
run_result run_call(call& c);

// The skeleton dialog of a row (header, prompts, ask, "Processing", run_call).
void run_dialog_of(const procedure& p);
// The skeleton batch form of a row.
run_result run_batch_of(const procedure& p, const batch_record& r);

// The record head "OUT = Proc(IN1,IN2,args..)" of a call.
std::string head_of(const call& c);

}  // namespace korv
