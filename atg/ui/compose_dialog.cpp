#include <cctype>
#include <cstdio>
#include <string>

#include "atg/compose.h"
#include "atg/ui/atg_procedures.h"
#include "console/console.h"
#include "ops/product.h"
#include "shell/batch.h"
#include "shell/shell.h"

namespace korv {

namespace {

// Loads both ADS, composes and files the result.  0 when filed.
int compose(const std::string& n1, const std::string& n2, const std::string& n3) {
  des ads1, ads2;
  if (!load_input_ads(n1, ads1)) return 1;
  if (!load_input_ads(n2, ads2)) return 1;
  if (forcible_consistent_ads(ads1, ads2) != 0) {
    show_forcible_inconsistent("ADS");
    return 1;
  }
  des ads3;
  if (compose_product(ads1, ads2, ads3) != 0) {
    show_refusal(EMPTY_INTERVAL_MESSAGE);
    return 1;
  }
  return file_result_ads(ads3, n3, n3 + " = Comp(" + n1 + "," + n2 + ")", false) ? 0 : 1;
}

}  // namespace

void compose_ads() {
  proc_header("COMP", "ADS3 = COMP (ADS1, ADS2)");
  std::string n1, n2, n3;
  if (!ask_input("Enter name of ADS1 ....  ", ".ADS", n1)) return;
  if (!ask_input("Enter name of ADS2 ....  ", ".ADS", n2)) return;
  if (!ask_output("Enter name of ADS3 ....  ", ".ADS", n3)) return;
  show_processing();
  compose(n1, n2, n3);
}

int compose_batch(const batch_record& r) {
  std::vector<std::string> n;
  if (!batch_names(r, 2, "Comp", "ADS", n)) return 2;
  mark_start();
  return compose(n[0], n[1], n[2]);
}

}  // namespace korv
