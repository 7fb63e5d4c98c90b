#include <cctype>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "control/condat.h"
#include "control/supcon.h"
#include "control/ui/control_procedures.h"
#include "ops/product.h"
#include "shell/shell.h"

namespace korv {
namespace {

// Loads plant and second TDS and checks their forcible events.
bool load_pair(const std::string& in1, const std::string& in2, des& d1, des& d2) {
  if (!load_input_tds(in1, d1) || !load_input_tds(in2, d2)) return false;
  if (forcible_consistent_tds(d1, d2)) {
    show_forcible_inconsistent("TDS");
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
  return file_result_tds(r.data, out, out + " = Condat(" + in1 + "," + in2 + ")", false,
                         r.controllable ? "  Controllable." : "  Uncontrollable.",
                         record_counts::left_out, -1)
             ? 0
             : 1;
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

int batch(const char* proc, int (*run)(const std::string&, const std::string&, const std::string&),
          const batch_record& r) {
  std::vector<std::string> n;
  if (!batch_names(r, 2, proc, "TDS", n)) return 2;
  mark_start();
  return run(n[0], n[1], n[2]);
}

}  // namespace

void supcon_dialog() { supcon_form(); }
void condat_dialog() { condat_form(); }

int supcon_batch(const batch_record& r) { return batch("Supcon", run_supcon, r); }
int condat_batch(const batch_record& r) { return batch("Condat", run_condat, r); }

}  // namespace korv
