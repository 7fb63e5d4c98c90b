#include <cctype>
#include <cstdio>
#include <string>

#include "atg/timed_graph.h"
#include "atg/ui/atg_procedures.h"
#include "console/console.h"
#include "shell/batch.h"
#include "shell/shell.h"

namespace korv {

namespace {

// Loads the ADS, builds its timed graph and files it.  0 when filed.
int convert(const std::string& ads_name, const std::string& tds_name, bool mark_default) {
  des ads;
  if (!load_input_ads(ads_name, ads)) return 1;
  des tds;
  timed_graph_result r = build_timed_graph(ads, mark_default, tds);
  if (r.status != timed_graph_status::ok) {
    if (!batch_mode) con::clear_row(23);
    show_refusal(r.message);
    return 1;
  }
  return file_result_tds(tds, tds_name, tds_name + " = Timed_Graph(" + ads_name + ")", false)
             ? 0
             : 1;
}

// One key of a yes/no question, echoed (Enter only gives the line feeds).
int answer_key() {
  int key = con::read_key();
  if (key != con::KEY_ESC && key != con::KEY_ENTER && key >= 32 && key < 127)
    con::put_char(char(key));
  if (key != con::KEY_ESC) {
    con::new_line();
    con::new_line();
  }
  return key;
}

}  // namespace

void timed_graph() {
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
  const bool mark_default = !(key == 'N' || key == 'n');

  show_processing();
  convert(ads_name, tds_name, mark_default);
}

int timed_graph_batch(const batch_record& r) {
  if (r.args.size() != 1 && r.args.size() != 2) {
    std::fprintf(stderr,
                 "Timed_Graph takes the ADS name and optionally y or n (mark only default "
                 "timers)\n");
    return 2;
  }
  bool mark_default = true;
  if (r.args.size() == 2) {
    std::string a = r.args[1];
    for (char& c : a) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (a != "Y" && a != "N") {
      std::fprintf(stderr, "Timed_Graph: the second argument must be y or n, not \"%s\"\n",
                   record_excerpt(r.args[1]).c_str());
      return 2;
    }
    mark_default = a == "Y";
  }
  const std::string ads_name = batch_name(r.args[0], "Timed_Graph"),
                    tds_name = batch_name(r.result, "Timed_Graph");
  if (ads_name.empty() || tds_name.empty()) return 2;
  mark_start();
  return convert(ads_name, tds_name, mark_default);
}

}  // namespace korv
