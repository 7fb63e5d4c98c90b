// Vocalize (H0), Outconsis (H1), Hiconsis (H2) and Higen (H3).  Their
// refusals (a vocal state 0, the output overflow) have screens of their
// own, so each has a dialog and batch form of its own around one run
// function shared by both.
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "abstraction/hierarchy.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "abstraction/vocalize.h"
#include "console/console.h"
#include "ops/events.h"
#include "shell/dialogs.h"

namespace korv {
namespace {

// Status 1 marks a run that was refused or failed; the batch forms use status 2 for a record they
// cannot accept.
run_result failed() {
  run_result r;
  r.status = 1;
  return r;
}

// A boxed two-line message over rows 10..15, then the return prompt.
void boxed(const sink& out, int width, const char* indent, const char* first, const char* second) {
  // Without a screen there is no box and no return prompt, so a batch run does not wait for a key.
  if (!out.screen) {
    std::fprintf(stderr, "%s\n%s\n", first, second);
    return;
  }
  // The rows are cleared first because the box overwrites only parts of them. The upper rule goes
  // on row 10, the texts on rows 12 and 14 and the lower rule on row 15.
  for (int r = 10; r <= 15; ++r) con::clear_row(r);
  con::set_cursor(0, 10);
  const std::string rule(size_t(width), '_');
  con::put(rule);
  con::new_line();
  con::new_line();
  con::put(std::string(indent) + first);
  con::new_line();
  con::new_line();
  con::put(std::string(indent) + second);
  con::new_line();
  con::put(rule);
  con::new_line();
  out.return_prompt();
}

void show_silent_initial_banner(const sink& out) {
  boxed(out, 77, "        ", "Sorry! Initial state 0 of TDS1 must be silent (output 0).",
        "Computation cancelled.");
}

// The tick message from the cursor (`row` < 0) or from a given row.
void show_ticks(const sink& out, int row) {
  if (!out.screen) {
    std::fprintf(stderr, "%s\n%s\n%s\n", tick_text(0).c_str(), tick_text(1).c_str(),
                 tick_text(2).c_str());
    return;
  }
  // A negative row leaves the cursor where it is: Vocalize passes -1, while run_step passes 15.
  if (row >= 0) con::set_cursor(0, row);
  for (int i = 0; i < 3; ++i) {
    con::put(tick_text(i));
    con::new_line();
  }
  out.return_prompt();
}

// --- Outconsis, Hiconsis, Higen --------------------------------------------------

enum class step { outconsis, hiconsis, higen };

// These names match the .record fields of the procedures below and appear in the filed head.
const char* record_name(step s) {
  return s == step::outconsis ? "Outconsis" : s == step::hiconsis ? "Hiconsis" : "Higen";
}

// Loads the input, checks it, changes d in place and files it under the new name. Each refusal
// returns before file_des, so a half-changed d is never filed. The sink decides whether messages
// go to the screen or to the batch output, which lets dialog and batch share this code.
run_result run_step(step s, const sink& out, const std::string& in, const std::string& name) {
  des d;
  if (!load_input_tds(out, in, d)) return failed();
  // The empty test must come first, since a DES without states has no states[0] to look at.
  if (!d.states.empty() && vocal_output(d.states[0]) != 0) {
    show_silent_initial_banner(out);
    return failed();
  }
  if (has_tick(d)) {
    show_ticks(out, 15);
    return failed();
  }
  // Shared by Outconsis and Hiconsis, which can both fail to settle.
  const char* settle[] = {"The output statuses did not settle; no result.",
                          "Computation cancelled."};
  switch (s) {
    case step::outconsis:
      if (make_output_consistent(d) != 0) {
        out.refusal(settle[0], settle[1]);
        return failed();
      }
      break;
    case step::hiconsis: {
      // The two failures need different messages: 1 is an overflow of the vocal outputs, 2 means
      // that the statuses did not settle. Other values go on to filing.
      const int r = make_hierarchically_consistent(d);
      if (r == 1) {
        boxed(out, 75, "               ", "Sorry! Vocal output overflow.", "Computation cancelled.");
        return failed();
      }
      if (r == 2) {
        out.refusal(settle[0], settle[1]);
        return failed();
      }
      break;
    }
    case step::higen: {
      // Outputs become event labels; a file may carry outputs past the
      // labels (up to 4095), which would be cut to 10 bits or read as the
      // erased label.
      for (size_t i = 0; i < d.states.size(); ++i) {
        const int o = vocal_output(d.states[i]);
        // Output 1029, for example, would become label 5 when cut to 10 bits. The scan covers each
        // state before higen_des changes anything, and the message names the first state that
        // fails.
        if (o > MAX_LABEL) {
          out.refusal("State " + std::to_string(i) + " has vocal output " + std::to_string(o) +
                          ", which is no event label (0.." + std::to_string(MAX_LABEL) + ").",
                      "Computation cancelled.");
          return failed();
        }
      }
      int64_t bad = 0;
      // A negative return refuses the input as corrupted, with bad as the number to report.
      if (higen_des(d, &bad) < 0) {
        out.refusal("Corrupted DES file: " + std::to_string(bad) + " out of range",
                    in + " is refused.");
        return failed();
      }
      break;
    }
  }
  des_filing f;
  f.d = &d;
  f.name = name;
  // For input T1 and result T2 in the Higen step this gives "T2 = Higen(T1)".
  f.head = name + " = " + record_name(s) + "(" + in + ")";
  return file_des(out, f);
}

// Leaving either name prompt ends the dialog before anything is loaded. The result of run_step is
// not needed here, because its refusals have already been shown through screen_sink.
void step_dialog(step s, const char* title, const char* signature) {
  proc_header(title, signature);
  std::string in, out;
  if (!ask_input("Enter name of TDS1 ....  ", ".TDS", in)) return;
  if (!ask_output("Enter name of TDS2 ....  ", ".TDS", out)) return;
  show_processing();
  run_step(s, screen_sink, in, out);
}

// A record whose names cannot be used gives status 2 and never reaches run_step. Otherwise
// names[0] is the input and names[1] the result.
run_result step_batch(step s, const batch_record& r) {
  std::vector<std::string> names;
  if (!batch_names(r, 1, record_name(s), "TDS", names)) {
    run_result bad;
    bad.status = 2;
    return bad;
  }
  mark_start();
  return run_step(s, batch_sink, names[0], names[1]);
}

// The procedure records hold plain functions that take no step, so each step gets a small dialog
// and batch function that fills it in.
void outconsis_dialog() { step_dialog(step::outconsis, "OUTCONSIS", "TDS2 = OUTCONSIS (TDS1)"); }
void hiconsis_dialog() { step_dialog(step::hiconsis, "HICONSIS", "TDS2 = HICONSIS (TDS1)"); }
void higen_dialog() { step_dialog(step::higen, "HIGEN", "TDS2 = HIGEN (TDS1)"); }
run_result outconsis_batch(const batch_record& r) { return step_batch(step::outconsis, r); }
run_result hiconsis_batch(const batch_record& r) { return step_batch(step::hiconsis, r); }
run_result higen_batch(const batch_record& r) { return step_batch(step::higen, r); }

// --- Vocalize --------------------------------------------------------------------

constexpr const char* VOCALIZE = "VOCALIZE";
constexpr const char* VOCALIZE_SIGNATURE = "TDS2 = VOCALIZE (TDS1, VOCAL_LIST)";

// Header and instructions: rows 0..7.
void vocal_instructions() {
  con::put(VOCALIZE);
  con::new_line();
  con::new_line();
  con::put(VOCALIZE_SIGNATURE);
  con::new_line();
  con::new_line();
  con::put("Enter list of triples [source state, event, vocal output].");
  con::new_line();
  con::put("To vocalize all instances of an event, enter * for Exit state.");
  con::new_line();
  con::put("Press <Enter> after each element and quit with -1.");
  con::new_line();
  con::new_line();
}

// The entries until -1; false on ESC.
bool read_vocal_list(const des& d, std::vector<vocal_entry>& list) {
  con::clear_screen();
  vocal_instructions();
  con::show_esc_hint();
  // This is the highest state number that may be entered; for a DES without states it is -1.
  const int last = state_count(d) - 1;
  for (;;) {
    // The 8 matches the rows taken by vocal_instructions, so a change to the number of lines there
    // must be made here and in the other scroll call too.
    if (con::cursor_row() > 21) kit::scroll_entry(8, vocal_instructions);
    int key = 0;
    con::set_cursor_col(0);
    con::put("Source state:  ");
    const int source = con::read_state_or_all(last, key);
    if (key == con::KEY_ESC) return false;
    // The star is reported through key, not through the returned number.
    const bool all = key == '*';
    // With a star the value of source is not looked at, so it cannot end the list by accident. A
    // plain -1 does end it.
    if (!all && source == -1) return true;
    con::set_cursor_col(20);
    con::put("Event:  ");
    const int event = con::read_int(-1, MAX_LABEL, key);
    if (key == con::KEY_ESC) return false;
    // Quitting at this prompt or at the output prompt drops the unfinished triple; the entries
    // already accepted stay in list.
    if (event == -1) return true;
    con::set_cursor_col(40);
    con::put("Target state vocal output:  ");
    const int output = con::read_int(-1, 99, key);
    if (key == con::KEY_ESC) return false;
    if (output == -1) return true;
    // A star applies the event and output to all instances of the event, while a numbered source
    // goes through the named form. In both cases false means that the entry was refused and must
    // be typed again.
    const bool ok = all ? vocal_list_add_all(list, d, event, output)
                        : vocal_list_add_named(list, d, source, event, output);
    if (ok) {
      con::new_line();
      continue;
    }
    // The message goes two rows below the refused entry and the next entry
    // two rows below it; near the bottom the entries move up first, so that
    // the message is not written on the hint row.
    for (int k = con::cursor_row() + 4 - 21; k > 0; --k) kit::scroll_entry(8, vocal_instructions);
    con::new_line();
    con::new_line();
    con::put("This entry is illegal; please reenter!");
    con::new_line();
    con::new_line();
  }
}

run_result file_vocalized(const sink& out, des& d, std::vector<vocal_entry>& list,
                          const std::string& in, const std::string& name) {
  // This must run before the head is built: the run itself adds entries for the copied states to
  // list, and the head records them as well.
  vocalize_des(d, list);
  std::string head = name + " = Vocalize(" + in + ",[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) head += ",";
    // Only source, event and target are written. The output is left out, which is why
    // vocalize_batch asks for a fourth item when such a record is replayed.
    head += "[" + std::to_string(list[i].source) + "," + std::to_string(list[i].event) + "," +
            std::to_string(list[i].target) + "]";
  }
  head += "])";
  des_filing f;
  f.d = &d;
  f.name = name;
  f.head = head;
  f.wrapped = true;
  return file_des(out, f);
}

void vocalize_dialog() {
  proc_header(VOCALIZE, VOCALIZE_SIGNATURE);
  std::string in, out;
  if (!ask_input("Enter name of TDS1 ....  ", ".TDS", in)) return;
  if (!ask_output("Enter name of TDS2 ....  ", ".TDS", out)) return;
  des d;
  if (!load_input_tds(in, d)) return;
  // Ticks are checked before the list is asked for, so the user does not type entries for an input
  // that will be refused.
  if (has_tick(d)) {
    show_ticks(screen_sink, -1);
    proc_cancel = 1;
    return;
  }
  std::vector<vocal_entry> list;
  if (!read_vocal_list(d, list)) {
    proc_cancel = 1;
    return;
  }
  show_processing();
  file_vocalized(screen_sink, d, list, in, out);
}

// Works in two passes. The text is first parsed into numbers without loading anything; then the
// input is loaded and each entry is checked against its states and transitions. One bad entry
// refuses the whole record, so nothing is filed from a partly valid list.
run_result vocalize_batch(const batch_record& r) {
  run_result bad;
  bad.status = 2;
  const char* usage =
      "Vocalize takes a TDS name and a list of [source,event,target,output] entries, e.g. "
      "\"T2 = Vocalize(T1,[[0,1,2,10],[1,3,0,20]])\"";
  std::string tag;
  std::vector<std::string> items;
  if (r.args.size() != 2 || !parse_list(r.args[1], tag, items) || !tag.empty()) {
    std::fprintf(stderr, "%s: %s\n", usage, r.text.c_str());
    return bad;
  }
  const std::string in = batch_name(r.args[0], "Vocalize");
  const std::string name = batch_name(r.result, "Vocalize");
  if (in.empty() || name.empty()) return bad;
  std::vector<std::vector<int64_t>> entries;
  for (const std::string& item : items) {
    std::vector<std::string> parts;
    std::vector<int64_t> v;
    // The tag is overwritten by each parse_list call, so it has to be tested right after the call.
    bool numbers = parse_list(item, tag, parts) && tag.empty();
    for (const std::string& p : parts) {
      int64_t x = 0;
      // Once one part has failed, the later ones are no longer parsed, but a value is still pushed
      // for each. The size of v therefore equals the number of parts in the size tests below.
      numbers = numbers && parse_number(p, x);
      v.push_back(x);
    }
    // An entry such as [0,1,2] is what the filed head contains. The message drops the outer
    // brackets of the item and suggests [0,1,2,10..99].
    if (numbers && v.size() == 3) {
      std::fprintf(stderr,
                   "Vocalize: the history lists each entry as [source,event,target] without its "
                   "vocal output; add the output as a fourth item ([%s,10..99]) to replay it: %s\n",
                   item.substr(1, item.size() - 2).c_str(), r.text.c_str());
      return bad;
    }
    if (!numbers || v.size() != 4) {
      std::fprintf(stderr, "Vocalize: \"%s\" is not an entry [source,event,target,output]: %s\n",
                   item.c_str(), r.text.c_str());
      return bad;
    }
    entries.push_back(v);
  }
  mark_start();
  des d;
  if (!load_input_tds(batch_sink, in, d)) return failed();
  if (has_tick(d)) {
    show_ticks(batch_sink, -1);
    return failed();
  }
  // The run numbers its copies from the input's state count on, one per
  // distinct (target, output) of the entries that take effect (the last
  // output given for a transition).
  std::map<std::array<int64_t, 3>, int64_t> last;
  // Entries whose source lies past the input's states are left out, as they may belong to copies.
  // Writing to the same key again replaces the output, so the last one given counts.
  for (const std::vector<int64_t>& v : entries)
    if (v[0] < state_count(d)) last[{v[0], v[1], v[2]}] = v[3];
  // With 5 states and the entries [0,1,2,10], [1,3,2,10] and [1,4,0,20], the pairs are (2,10) and
  // (0,20). That makes copy_end 7, so entries with source 5 or 6 are skipped below and one with
  // source 7 is refused.
  std::set<std::pair<int64_t, int64_t>> copies;
  for (const auto& [k, o] : last) copies.insert({k[2], o});
  const int64_t copy_end = state_count(d) + int64_t(copies.size());
  std::vector<vocal_entry> list;
  for (const std::vector<int64_t>& v : entries) {
    // Entries of copies (sources from the input's state count to
    // copy_end) are what the run itself adds; they come again.
    if (v[0] >= state_count(d) && v[0] < copy_end) continue;
    // The order of the tests matters: the source must be in range before it indexes d.states, and
    // the event and target before they are narrowed. Otherwise event 65537 would be looked up as
    // 1.
    const bool named = v[0] >= 0 && v[0] < state_count(d) && v[1] >= 0 && v[1] <= MAX_LABEL &&
                       v[2] >= 0 && v[2] < state_count(d) &&
                       sorted_find(d.states[size_t(v[0])].trans, des_tran{int32_t(v[2]), uint16_t(v[1])});
    if (!named || v[3] < 10 || v[3] > 99) {
      std::fprintf(stderr,
                   "Vocalize: [%lld,%lld,%lld,%lld] names no transition of %s or an output outside "
                   "10..99: %s\n",
                   (long long)v[0], (long long)v[1], (long long)v[2], (long long)v[3], in.c_str(),
                   r.text.c_str());
      return bad;
    }
    // The casts lose nothing, because all four numbers have passed the range checks above.
    vocal_list_put(list, {int32_t(v[0]), uint16_t(v[1]), int32_t(v[2]), int16_t(v[3])});
  }
  return file_vocalized(batch_sink, d, list, in, name);
}

}  // namespace

const procedure vocalize_procedure{.record = "Vocalize",
                                   .menu = menu_id::ttg,
                                   .keys = "H0",
                                   .title = VOCALIZE,
                                   .signature = VOCALIZE_SIGNATURE,
                                   .dialog = vocalize_dialog,
                                   .batch = vocalize_batch};
const procedure outconsis_procedure{.record = "Outconsis",
                                    .menu = menu_id::ttg,
                                    .keys = "H1",
                                    .title = "OUTCONSIS",
                                    .signature = "TDS2 = OUTCONSIS (TDS1)",
                                    .dialog = outconsis_dialog,
                                    .batch = outconsis_batch};
const procedure hiconsis_procedure{.record = "Hiconsis",
                                   .menu = menu_id::ttg,
                                   .keys = "H2",
                                   .title = "HICONSIS",
                                   .signature = "TDS2 = HICONSIS (TDS1)",
                                   .dialog = hiconsis_dialog,
                                   .batch = hiconsis_batch};
const procedure higen_procedure{.record = "Higen",
                                .menu = menu_id::ttg,
                                .keys = "H3",
                                .title = "HIGEN",
                                .signature = "TDS2 = HIGEN (TDS1)",
                                .dialog = higen_dialog,
                                .batch = higen_batch};

}  // namespace korv
