/*
 * Runs Supreduce and Localize from the screen and from batch records. For each procedure a dialog
 * or a batch function gathers the names and options, and both hand over to one run function with a
 * sink that says where messages go. The run function loads plant and supervisor, computes, frees
 * the inputs, checks memory and the result code, and only then files the results. The batch
 * functions also compare figures from the run with those in the record, so a replay that gives
 * something else ends with a nonzero status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "control/reduce.h"
#include "control/ui/control_procedures.h"
#include "model/io_desff.h"
#include "ops/events.h"
#include "ops/product.h"

namespace korv {
namespace {

// Status 1 stands for a run that was started and failed; the batch functions pass 2 for a record
// they refuse before anything is loaded.
run_result failed_run(int status = 1) {
  run_result r;
  r.status = status;
  return r;
}

// Loads plant and supervisor and checks their forcible events; false (run
// ended) otherwise.
bool load_plant_and_supervisor(const sink& out, const std::string& in1, const std::string& in2,
                               des& plant, des& sup) {
  // The supervisor is not loaded when the plant fails to load.
  if (!load_input_tds(out, in1, plant) || !load_input_tds(out, in2, sup)) return false;
  if (forcible_consistent_tds(plant, sup)) {
    proc_cancel = 1;
    std::vector<uint16_t> only_plant, only_sup;
    forcible_culprits_tds(plant, sup, only_plant, only_sup);
    out.refusal(forcible_inconsistent_text("TDS"), "Please resolve !",
                forcible_culprits_text(in1, only_plant, in2, only_sup));
    return false;
  }
  return true;
}

// The out-of-memory closing when a loader or the computation ran short;
// true when the run may go on to file.
bool memory_left(const sink& out) {
  if (out.screen) {
    // The cursor is put back after row 23 is cleared, because callers such as localize_run go on
    // writing at the current position.
    const int col = con::cursor_col(), row = con::cursor_row();
    con::clear_row(23);
    con::set_cursor(col, row);
  }
  return memory_ok(out);
}

// --- Supreduce -----------------------------------------------------------------

// `estimate` receives the estimate the record gives.
run_result supreduce_run(const sink& out, const std::string& in1, const std::string& in2,
                         const std::string& name, int32_t& estimate) {
  des plant, sup;
  if (!load_plant_and_supervisor(out, in1, in2, plant, sup)) return failed_run();
  supreduce_result s = supreduce(plant, sup);
  // Both inputs are emptied before filing, so that they do not take up memory beside the result;
  // nothing below needs them.
  plant = des{};
  sup = des{};
  // Memory is checked before s.code, so a computation that ran short is not reported as an
  // internal error.
  if (!memory_left(out)) return failed_run();
  if (s.code > 0) {
    mark_end();
    char text[40];
    std::snprintf(text, sizeof text, "Internal error %d", s.code);
    if (out.screen) {
      con::clear_row(22);
      con::put(text);
      con::return_prompt();
    } else {
      std::fprintf(stderr, "Supreduce: %s\n", text);
    }
    return failed_run();
  }
  des_filing f;
  // The filing holds a pointer into s, so s must stay alive and unchanged until store_and_record
  // returns.
  f.d = &s.tds3;
  f.name = name;
  f.head = record_head(name, "Supreduce", {in1, in2});
  f.counts = record_counts::left_out;
  // The tail carries the sizes itself, which is why the usual counts are left out: 12 states, 30
  // transitions and an estimate of 9 give "  (12,30;slb=9)". supreduce_batch reads the slb part
  // back from such a record.
  f.tail = "  (" + std::to_string(state_count(s.tds3)) + "," +
           std::to_string(transition_count(s.tds3)) + ";slb=" + std::to_string(s.estimate) + ")";
  run_result r = store_and_record(out, f);
  if (r.status == 0 && out.screen) {
    for (int row = 19; row <= 21; ++row) con::clear_row(row);
    con::set_cursor(0, 20);
    con::cprintf("Simplified supervisor %s has %d states; compression ratio = %f", name.c_str(),
                 int(state_count(s.tds3)), double(float(s.ratio)));
    con::set_cursor(0, 21);
    con::cprintf("Lower bound estimate of minimal state size: %d", int(s.estimate));
  }
  // Set even when filing failed, but not on the earlier returns, so callers start it at 0 and look
  // at the status before using it.
  estimate = s.estimate;
  out.return_prompt();
  return r;
}

void supreduce_dialog() {
  proc_header("SUPREDUCE", "TDS3 = SUPREDUCE(TDS1,TDS2)");
  std::string in1, in2, name;
  if (!ask_input("Enter name of plant generator TDS1 ..........  ", ".TDS", in1)) return;
  if (!ask_input("Enter name of TDS2 [= Supcon(TDS1,TDS?)] ....  ", ".TDS", in2)) return;
  if (!ask_output("Enter name of TDS3 ..........................  ", ".TDS", name)) return;
  show_processing();
  int32_t estimate = 0;
  supreduce_run(screen_sink, in1, in2, name, estimate);
}

// Replays one Supreduce record. The names come back as plant, supervisor and result, and the
// estimate is compared only when the record has a note.
run_result supreduce_batch(const batch_record& r) {
  std::vector<std::string> n;
  if (!batch_names(r, 2, "Supreduce", "TDS", n)) return failed_run(2);
  int64_t slb = 0;
  // The note must begin with "slb=" and the rest must be a number: "slb=9" passes "9" to
  // parse_number. An empty note is accepted and turns the comparison off.
  if (!r.count_note.empty() &&
      (r.count_note.rfind("slb=", 0) != 0 || !parse_number(r.count_note.substr(4), slb))) {
    std::fprintf(stderr, "Supreduce: bad estimate \"%s\" in: %s\n", r.count_note.c_str(),
                 r.text.c_str());
    return failed_run(2);
  }
  mark_start();
  int32_t estimate = 0;
  run_result done = supreduce_run(batch_sink, n[0], n[1], n[2], estimate);
  // The comparison comes after filing, so a mismatch changes the status but leaves the new result
  // in place.
  if (done.status == 0 && !r.count_note.empty() && estimate != slb) {
    std::fprintf(stderr, "korv run: mismatch: %s gives slb=%d, the record says slb=%lld\n",
                 n[2].c_str(), int(estimate), (long long)slb);
    done.status = 1;
  }
  return done;
}

// --- Localize ------------------------------------------------------------------

std::string labels_text(const std::vector<uint16_t>& list) {
  std::string s = "[";
  // The comma goes before each label but the first: 3 and 5 give "[3,5]", and an empty list gives
  // "[]".
  for (size_t k = 0; k < list.size(); ++k) s += (k ? "," : "") + std::to_string(list[k]);
  return s + "]";
}

// Computes both controllers in one go and files them as two records. counts4 receives the states
// and transitions of DES4, and is left untouched when the run ends before filing.
run_result localize_run(const sink& out, const std::string& in1, const std::string& in2,
                        const std::string& name3, const std::string& name4,
                        const std::vector<uint16_t>& list, int64_t counts4[2]) {
  des plant, sup;
  if (!load_plant_and_supervisor(out, in1, in2, plant, sup)) return failed_run();
  if (out.screen) {
    con::cprintf("Generating %s%s...", name3.c_str(), ".TDS");
    con::new_line();
    con::flush();
  }
  localize_result l = localize(plant, sup, list);
  plant = des{};
  sup = des{};
  if (!memory_left(out)) return failed_run();
  // Either code being positive gives up both controllers, so DES3 is not filed without DES4. The
  // message to stderr shows code3 when it is positive and code4 otherwise.
  if (l.code3 > 0 || l.code4 > 0) {
    mark_end();
    proc_cancel = 1;
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s%s and %s%scannot be generated: possible error in data entry.",
                  name3.c_str(), ".TDS", name4.c_str(), ".TDS");
    if (out.screen) {
      con::new_line();
      con::put(text);
      con::new_line();
      con::return_prompt();
    } else {
      std::fprintf(stderr, "Localize: %s (Internal error %d)\n", text,
                   l.code3 > 0 ? l.code3 : l.code4);
    }
    return failed_run();
  }
  if (out.screen) {
    con::cprintf("%s%s is generated.", name3.c_str(), ".TDS");
    con::new_line();
    con::cprintf("%s%s is generated.", name4.c_str(), ".TDS");
    con::new_line();
  }
  // The tick control data go first, under DES4's name.
  if (store_tds(cfg().user_dir + name4, l.tick_data) == 0) {
    mark_end();
    out.return_prompt();
    return failed_run();
  }
  // Both filings point into l, which must outlive file_two_des. The two heads name the same inputs
  // and the second ends in [Tick], the pairing that localize_batch demands of two neighbouring
  // records.
  des_filing f3, f4;
  f3.d = &l.des3;
  f3.name = name3;
  f3.head = name3 + " = Localize(" + in1 + "," + in2 + "," + labels_text(list) + ")";
  f3.indent = 4;
  f4.d = &l.des4;
  f4.name = name4;
  f4.head = name4 + " = Localize(" + in1 + "," + in2 + ", [Tick])";
  f4.indent = 4;
  run_result r = file_two_des(out, f3, f4);
  counts4[0] = state_count(l.des4);
  counts4[1] = transition_count(l.des4);
  return r;
}

void label_lines() {
  con::put("Enter list of event labels to be checked by localize;");
  con::new_line();
  con::put("terminate list with -1.");
  con::new_line();
}

// Reads labels until -1 into a sorted list without repeats; false on ESC.
bool read_localize_labels(std::vector<uint16_t>& list) {
  // With the cursor below row 12 the screen is started afresh, which leaves room for several rows
  // of labels.
  if (con::cursor_row() > 12) {
    proc_header("LOCALIZE", "(DES3, DES4) = LOCALIZE(DES1,DES2,EVENT_LIST)");
    con::show_esc_hint();
  }
  label_lines();
  int col = 5;
  for (;;) {
    con::set_cursor_col(col);
    int key = 0;
    const int v = con::read_int(-1, 999, key);
    // ESC is tested before the value, so whatever read_int returned with it is ignored. The -1
    // that ends the list is caught next and never reaches the conversion to uint16_t.
    if (key == con::KEY_ESC) return false;
    if (v == -1) return true;
    event_insert(list, uint16_t(v));
    // Entries stand 7 columns apart from column 5 to column 75, which makes 11 to a row; the next
    // step gives 82 and wraps. Past row 21 the screen is cleared and the instructions are shown
    // again, while the labels already read stay in the list.
    col += 7;
    if (col > 75) {
      col = 5;
      con::new_line();
      if (con::cursor_row() > 21) {
        con::clear_screen();
        label_lines();
        con::show_esc_hint();
      }
    }
  }
}

// DES4's name: its .TDS and, as a second output, its .DAT must be free or
// given up by the user, and it may not be DES3's (one file would be lost).
bool ask_tick_controller(const std::string& name3, std::string& name) {
  for (;;) {
    if (!ask_output("Enter name of localized tick controller DES4 .... ", ".TDS", name))
      return false;
    // Compared before the .DAT check, so a clash with DES3 is refused without an overwrite
    // question.
    if (name == name3) {
      con::cprintf("%s names DES3 already!", name.c_str());
      con::new_line();
      con::new_line();
      continue;
    }
    if (!file_exists(build_path(name, ".DAT"))) return true;
    con::overwrite_prompt(name + ".DAT");
    const int key = con::read_key();
    if (key != con::KEY_ENTER) con::echo_key(key);
    con::new_line();
    con::new_line();
    if (key == con::KEY_ESC) {
      proc_cancel = 1;
      return false;
    }
    // Enter counts as yes. Any key other than Enter, Y or ESC falls through to the top of the loop
    // and asks for a new name.
    if (key == con::KEY_ENTER || key == 'Y' || key == 'y') return true;
  }
}

void localize_dialog() {
  proc_header("LOCALIZE", "(DES3, DES4) = LOCALIZE(DES1,DES2,EVENT_LIST)");
  std::string in1, in2, name3, name4;
  if (!ask_input("Enter name of plant generator DES1 ......... ", ".TDS", in1)) return;
  if (!ask_input("Enter name of legal language generator DES2 .... ", ".TDS", in2)) return;
  if (!ask_output("Enter name of localized event controller DES3 .... ", ".TDS", name3)) return;
  if (!ask_tick_controller(name3, name4)) return;
  std::vector<uint16_t> list;
  if (!read_localize_labels(list)) {
    proc_cancel = 1;
    return;
  }
  // The cursor position is kept across the processing notice, so that the progress lines of
  // localize_run follow the label list.
  const int col = con::cursor_col(), row = con::cursor_row();
  show_processing();
  con::set_cursor(col, row);
  con::new_line();
  int64_t counts4[2] = {0, 0};
  localize_run(screen_sink, in1, in2, name3, name4, list, counts4);
}

// An exact match, capitals included: "[tick]" would go on to be parsed as an ordinary label list.
bool is_tick_list(const std::string& arg) { return arg == "[Tick]"; }

// Replays two records as one run: r gives the event list and DES3, the record after it gives DES4.
// Everything that can be checked in the two records is checked before loading.
run_result localize_batch(const batch_record& r) {
  const char* proc = "Localize";
  if (r.args.size() != 3) {
    std::fprintf(stderr, "Localize takes two TDS names and a label list: %s\n", r.text.c_str());
    return failed_run(2);
  }
  if (is_tick_list(r.args[2])) {
    std::fprintf(stderr,
                 "Localize: a [Tick] record follows the record of its event list: %s\n",
                 r.text.c_str());
    return failed_run(2);
  }
  const batch_record* t = r.following;
  // The null test comes first, since the list record may be the last one. The inputs are compared
  // as written in the records, before batch_name has worked on them.
  if (!t || t->proc != "Localize" || t->args.size() != 3 || !is_tick_list(t->args[2]) ||
      t->args[0] != r.args[0] || t->args[1] != r.args[1]) {
    std::fprintf(stderr,
                 "Localize: the record of the event list is followed by its [Tick] record "
                 "with the same DES1 and DES2: %s\n",
                 r.text.c_str());
    return failed_run(2);
  }
  std::string tag;
  std::vector<std::string> items;
  std::vector<uint16_t> list;
  bool ok = parse_list(r.args[2], tag, items) && tag.empty();
  for (const std::string& item : items) {
    int64_t v = 0;
    // Once ok is false it stays false and no further label is inserted. The range is that of the
    // dialog without its terminator, so the conversion to uint16_t loses nothing.
    ok = ok && parse_number(item, v) && v >= 0 && v <= 999;
    if (ok) event_insert(list, uint16_t(v));
  }
  if (!ok) {
    std::fprintf(stderr, "Localize: bad event list %s in: %s\n", r.args[2].c_str(),
                 r.text.c_str());
    return failed_run(2);
  }
  const std::string in1 = batch_name(r.args[0], proc), in2 = batch_name(r.args[1], proc);
  const std::string name3 = batch_name(r.result, proc), name4 = batch_name(t->result, proc);
  if (in1.empty() || in2.empty() || name3.empty() || name4.empty()) return failed_run(2);
  if (name3 == name4) {
    std::fprintf(stderr, "Localize: %s names both controllers: %s\n", name3.c_str(),
                 r.text.c_str());
    return failed_run(2);
  }
  mark_start();
  int64_t counts4[2] = {0, 0};
  run_result done = localize_run(batch_sink, in1, in2, name3, name4, list, counts4);
  // Set whether or not the run succeeded, because the [Tick] record was used up by this run; the
  // refusals above return without setting it.
  done.took_following = true;
  // Only the counts of the [Tick] record are compared here, and only if it has them. Both values
  // are checked, so a difference in transitions alone is a mismatch too.
  if (done.status == 0 && t->has_counts &&
      (counts4[0] != t->states || counts4[1] != t->transitions)) {
    std::fprintf(stderr,
                 "korv run: mismatch: %s gives (%lld,%lld), the record says (%lld,%lld)\n",
                 name4.c_str(), (long long)counts4[0], (long long)counts4[1], (long long)t->states,
                 (long long)t->transitions);
    done.status = 1;
  }
  return done;
}

}  // namespace

// The prompts are empty because supreduce_dialog asks its own questions; dialog and batch take the
// place of a compute function.
const procedure supreduce_procedure{
    .record = "Supreduce",
    .menu = menu_id::ttg,
    .keys = "8",
    .title = "SUPREDUCE",
    .signature = "TDS3 = SUPREDUCE(TDS1,TDS2)",
    .prompts = {},
    .dialog = supreduce_dialog,
    .batch = supreduce_batch,
};

const procedure localize_procedure{
    .record = "Localize",
    .menu = menu_id::ttg,
    .keys = "11",
    .title = "LOCALIZE",
    .signature = "(DES3, DES4) = LOCALIZE(DES1,DES2,EVENT_LIST)",
    .prompts = {},
    .dialog = localize_dialog,
    .batch = localize_batch,
};

}  // namespace korv
