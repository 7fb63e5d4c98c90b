/*
 * Converts an ADS to a timed TDS, from the screen or from a batch record. Both routes fill a call
 * with one input name, one output name and the marking choice, then hand it to run_call;
 * timed_graph_compute reads that choice and builds the graph. Cancelling or bad arguments end
 * either route before a call is made.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include "atg/timed_graph.h"
#include "atg/ui/atg_procedures.h"
#include "console/console.h"

namespace korv {

namespace {

// Builds the timed graph of the ADS; c.choice: mark only default timers.
void timed_graph_compute(call& c) {
  // The graph is built straight into the flat result, so c.flat must be set to tell which result
  // holds it.
  timed_graph_result r = build_timed_graph(c.in[0], c.choice != 0, c.flat_result);
  c.flat = true;
  if (r.status != timed_graph_status::ok) {
    c.out.clear_row(23);
    c.refuse(r.message);
  }
}

// One key of a yes/no question, echoed (Enter only gives the line feeds).
int answer_key() {
  int key = con::read_key();
  if (key != con::KEY_ESC) con::echo_key(key);
  if (key != con::KEY_ESC) {
    con::new_line();
    con::new_line();
  }
  return key;
}

void timed_graph_dialog() {
  proc_header("CONVERT", "TDS = TIMED_GRAPH (ADS)");
  std::string ads_name, tds_name, path;
  if (!ask_input("Enter name of ADS to be converted ....  ", ".ADS", ads_name)) return;

  con::cprintf("Assign new name to %s?   (y/*n)   ", ads_name.c_str());
  int key = answer_key();
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return;
  }
  const char* new_name_prompt = "Enter new name for TDS ....  ";
  // Enter means no here: the TDS takes the ADS's name, and confirmation is asked only if a TDS of
  // that name exists. Any other key except Esc counts as yes and prompts for a name.
  if (key == con::KEY_ENTER || key == 'N' || key == 'n') {
    tds_name = ads_name;
    if (file_exists(build_path(tds_name, ".TDS")))
      proc_cancel = confirm_output_name(path, ".TDS", new_name_prompt, tds_name);
  } else {
    proc_cancel = prompt_file_name(path, ".TDS", new_name_prompt, tds_name, true);
  }
  if (proc_cancel) return;

  con::put("Mark only default timers ?   (*y/n)   ");
  key = answer_key();
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return;
  }
  call c(timed_graph_procedure, screen_sink);
  c.in_names = {ads_name};
  c.out_names = {tds_name};
  // The default is reversed from the first question: only N or n gives 0, so Enter marks only
  // default timers.
  c.choice = !(key == 'N' || key == 'n');

  show_processing();
  run_call(c);
}

run_result timed_graph_batch(const batch_record& r) {
  run_result bad;
  // Every early return below hands back this status 2, before any call is built.
  bad.status = 2;
  if (r.args.size() != 1 && r.args.size() != 2) {
    std::fprintf(stderr,
                 "Timed_Graph takes the ADS name and optionally y or n (mark only default "
                 "timers)\n");
    return bad;
  }
  bool mark_default = true;
  if (r.args.size() == 2) {
    std::string a = r.args[1];
    // The cast matters because toupper is undefined for negative char values other than EOF.
    for (char& c : a) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (a != "Y" && a != "N") {
      std::fprintf(stderr, "Timed_Graph: the second argument must be y or n, not \"%s\"\n",
                   record_excerpt(r.args[1]).c_str());
      return bad;
    }
    // With arguments (M1, n), a becomes "N" and this yields false; with (M1) alone the initial
    // true stands.
    mark_default = a == "Y";
  }
  const std::string ads_name = batch_name(r.args[0], "Timed_Graph"),
                    tds_name = batch_name(r.result, "Timed_Graph");
  if (ads_name.empty() || tds_name.empty()) return bad;
  call c(timed_graph_procedure, batch_sink);
  c.in_names = {ads_name};
  c.out_names = {tds_name};
  c.choice = mark_default;
  mark_start();
  return run_call(c);
}

}  // namespace

const procedure timed_graph_procedure{
    .record = "Timed_Graph",
    .menu = menu_id::atg,
    .keys = "3",
    .title = "CONVERT",
    .signature = "TDS = TIMED_GRAPH (ADS)",
    .prompts = {{prompt_kind::input, "Enter name of ADS to be converted ....  ", ".ADS"},
                {prompt_kind::output, "Enter new name for TDS ....  ", ".TDS"}},
    .compute = timed_graph_compute,
    .dialog = timed_graph_dialog,
    .batch = timed_graph_batch,
};

}  // namespace korv
