#include <cctype>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "control/condat.h"
#include "control/supcon.h"
#include "control/ui/control_procedures.h"
#include "model/io_desff.h"
#include "ops/product.h"
#include "shell/shell.h"

namespace korv {
namespace {

const char* const INCONSISTENT = "The forcible events of both TDS are not consistent !";
const char* const RESOLVE = "Please resolve !";

void report_inconsistent() {
  if (batch_mode) {
    std::fprintf(stderr, "%s\n%s\n", INCONSISTENT, RESOLVE);
    return;
  }
  con::goto_xy(1, 16);
  con::put(INCONSISTENT);
  con::new_line();
  con::put(RESOLVE);
  con::return_prompt();
}

// Loads plant and second TDS and checks their forcible events.
bool load_pair(const std::string& in1, const std::string& in2, des& d1, des& d2) {
  if (!load_input_tds(in1, d1) || !load_input_tds(in2, d2)) return false;
  if (forcible_consistent_tds(d1, d2)) {
    report_inconsistent();
    return false;
  }
  return true;
}

int run_supcon(const std::string& in1, const std::string& in2, const std::string& out) {
  des plant, legal;
  if (!load_pair(in1, in2, plant, legal)) return 1;
  des s = supcon(plant, legal);
  const std::string head = out + " = Supcon(" + in1 + "," + in2 + ")";
  return file_result_tds(s, out, head, false) ? 0 : 1;
}

int run_condat(const std::string& in1, const std::string& in2, const std::string& out) {
  des plant, sup;
  if (!load_pair(in1, in2, plant, sup)) return 1;
  condat_result r = condat(plant, sup);
  sup = des{};
  if (!batch_mode) con::clear_row(23);
  const int64_t size = store_tds(cfg().user_dir + out, r.data);
  mark_end();
  if (size == 0) {
    if (!batch_mode) con::return_prompt();
    return 1;
  }
  append_history(out + " = Condat(" + in1 + "," + in2 + ")" +
                 (r.controllable ? "  Controllable." : "  Uncontrollable.") +
                 computing_time_text(int(out.size()) + 3) + "\n\n");
  if (!batch_mode) con::return_prompt();
  return 0;
}

void supcon_form() {
  proc_header("SUPCON", "TDS3 = SUPCON (TDS1, TDS2)");
  std::string in1, in2, out;
  if (!ask_input("Enter name of plant generator TDS1 .............  ", ".TDS", in1)) return;
  if (!ask_input("Enter name of legal language generator TDS2 ....  ", ".TDS", in2)) return;
  con::put("Enter name of supremal");
  con::new_line();
  if (!ask_output("  controllable sublanguage generator TDS3 ......  ", ".TDS", out)) return;
  show_processing();
  run_supcon(in1, in2, out);
}

void condat_form() {
  proc_header("CONDAT", "DAT3 = CONDAT (TDS1, TDS2)");
  std::string in1, in2, out;
  if (!ask_input("Enter name of plant generator TDS1 ......  ", ".TDS", in1)) return;
  if (!ask_input("Enter name of supervisor TDS2 ...........  ", ".TDS", in2)) return;
  if (!ask_output("Enter name of control data file DAT3 ....  ", ".DAT", out)) return;
  show_processing();
  run_condat(in1, in2, out);
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

int batch(const char* proc, int (*run)(const std::string&, const std::string&, const std::string&),
          const batch_record& r) {
  if (r.args.size() != 2) {
    std::fprintf(stderr, "%s takes two TDS names: %s\n", proc, r.text.c_str());
    return 2;
  }
  const std::string in1 = upper(r.args[0]), in2 = upper(r.args[1]), out = upper(r.result);
  for (const std::string* n : {&in1, &in2, &out}) {
    std::string problem = n->empty() ? std::string(proc) + ": a name is empty" : name_problem(*n);
    if (problem.empty() && n->size() > 20) problem = "Name longer than 20 characters: " + *n;
    if (!problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 2;
    }
  }
  mark_start();
  return run(in1, in2, out);
}

}  // namespace

void supcon_dialog() { supcon_form(); }
void condat_dialog() { condat_form(); }

int supcon_batch(const batch_record& r) { return batch("Supcon", run_supcon, r); }
int condat_batch(const batch_record& r) { return batch("Condat", run_condat, r); }

}  // namespace korv
