#include <cctype>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "ops/reach.h"
#include "ops/ui/trim_procedures.h"
#include "shell/shell.h"

namespace korv {
namespace {

// What differs between the four procedures.
struct clean_proc {
  const char* record;  // record name, "Trim"
  bool ads;
  void (*compute)(des&);
};

const clean_proc TRIM_TDS{"Trim", false, trim_tds};
const clean_proc TRIM_ADS{"ATrim", true, trim_ads};
const clean_proc RECODE_TDS{"Recode", false, bfs_recode_tds};
const clean_proc RECODE_ADS{"ARecode", true, bfs_recode_ads};

// Loads `in`, computes and files the result as `out`.  0 when filed.
int run_clean(const clean_proc& p, const std::string& in, const std::string& out) {
  des d;
  if (!(p.ads ? load_input_ads(in, d) : load_input_tds(in, d))) return 1;
  p.compute(d);
  const std::string head = out + " = " + p.record + "(" + in + ")";
  return (p.ads ? file_result_ads(d, out, head, false) : file_result_tds(d, out, head, false))
             ? 0
             : 1;
}

void trim_dialog(const clean_proc& p) {
  const char* ext = p.ads ? ".ADS" : ".TDS";
  proc_header("TRIM", "DES2 = TRIM (DES1)");
  std::string in, out;
  if (!ask_input(p.ads ? "Enter name of ADS1 to be trimmed ....  "
                       : "Enter name of TDS1 to be trimmed ....  ",
                 ext, in))
    return;
  if (!ask_new_name(in, ext, p.ads ? "Enter new name for ADS2 ....  " : "Enter new name for TDS2 ....  ",
                    out))
    return;
  show_processing();
  run_clean(p, in, out);
}

void recode_dialog(const clean_proc& p) {
  const char* ext = p.ads ? ".ADS" : ".TDS";
  proc_header("REACH & BREADTH-FIRST SEARCH RECODE",
              p.ads ? "ADS2 = RECODE (ADS1)" : "TDS2 = RECODE (TDS1)");
  std::string in, out;
  if (!ask_input(p.ads ? "Enter name of ADS1 ....  " : "Enter name of TDS1 ....  ", ext, in)) return;
  if (!ask_output(p.ads ? "Enter name of ADS2 ....  " : "Enter name of TDS2 ....  ", ext, out))
    return;
  show_processing();
  run_clean(p, in, out);
}

int batch(const clean_proc& p, const batch_record& r) {
  std::vector<std::string> n;
  if (!batch_names(r, 1, p.record, p.ads ? "ADS" : "TDS", n)) return 2;
  mark_start();
  return run_clean(p, n[0], n[1]);
}

}  // namespace

void trim_tds_dialog() { trim_dialog(TRIM_TDS); }
void trim_ads_dialog() { trim_dialog(TRIM_ADS); }
void recode_tds_dialog() { recode_dialog(RECODE_TDS); }
void recode_ads_dialog() { recode_dialog(RECODE_ADS); }

int trim_tds_batch(const batch_record& r) { return batch(TRIM_TDS, r); }
int trim_ads_batch(const batch_record& r) { return batch(TRIM_ADS, r); }
int recode_tds_batch(const batch_record& r) { return batch(RECODE_TDS, r); }
int recode_ads_batch(const batch_record& r) { return batch(RECODE_ADS, r); }

}  // namespace korv
