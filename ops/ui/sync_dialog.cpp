#include <cctype>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "ops/product.h"
#include "ops/ui/sync_procedures.h"
#include "shell/shell.h"

namespace korv {
namespace {

// "Events blocked in %s: " on row 21; at most 7 labels fit on the screen.
void show_blocked(const std::string& name, const std::vector<uint16_t>& blocked) {
  con::clear_row(20);
  con::set_cursor(0, 21);
  con::cprintf("Events blocked in %s: ", name.c_str());
  if (blocked.empty()) {
    con::put("None.\n");
  } else if (blocked.size() <= 7) {
    con::put("[");
    for (size_t i = 0; i < blocked.size(); ++i) con::cprintf(i ? ",%3d" : "%3d", blocked[i]);
    con::put("]");
  } else {
    con::put("See MAKEIT.TXT file.\n");
  }
}

std::string blocked_text(const std::vector<uint16_t>& blocked) {
  if (blocked.empty()) return "Blocked_events = None  ";
  std::string s = "Blocked_events = [";
  for (size_t i = 0; i < blocked.size(); ++i) {
    if (i) s += ",";
    s += std::to_string(blocked[i]);
  }
  return s + "]  ";
}

// Loads both inputs, checks them, computes and files.  0 when filed.
int run_product(bool meet, const std::string& in1, const std::string& in2,
                const std::string& out) {
  des d1, d2;
  if (!load_input_tds(in1, d1) || !load_input_tds(in2, d2)) return 1;
  if (forcible_consistent_tds(d1, d2)) {
    show_forcible_inconsistent("TDS");
    return 1;
  }
  const std::string head = out + " = " + (meet ? "Meet(" : "Sync(") + in1 + "," + in2 + ")";
  if (meet) return file_result_tds(meet_product_flat(d1, d2), out, head, false) ? 0 : 1;

  const flat_graph p = sync_product_flat(d1, d2);
  const std::vector<uint16_t> blocked = blocked_events(d1, d2, p);
  if (!batch_mode) show_blocked(out, blocked);
  return file_result_tds(p, out, head, false, "  " + blocked_text(blocked)) ? 0 : 1;
}

void product_dialog(bool meet) {
  proc_header(meet ? "MEET" : "SYNC", meet ? "TDS3 = MEET (TDS1, TDS2)" : "TDS3 = SYNC (TDS1, TDS2)");
  std::string in1, in2, out;
  if (!ask_input("Enter name of TDS1 ....  ", ".TDS", in1)) return;
  if (!ask_input("Enter name of TDS2 ....  ", ".TDS", in2)) return;
  if (!ask_output("Enter name of TDS3 ....  ", ".TDS", out)) return;
  show_processing();
  run_product(meet, in1, in2, out);
}

int batch(bool meet, const batch_record& r) {
  const char* proc = meet ? "Meet" : "Sync";
  std::vector<std::string> n;
  if (!batch_names(r, 2, proc, "TDS", n)) return 2;
  mark_start();
  return run_product(meet, n[0], n[1], n[2]);
}

}  // namespace

void sync_dialog() { product_dialog(false); }
void meet_dialog() { product_dialog(true); }

int sync_batch(const batch_record& r) { return batch(false, r); }
int meet_batch(const batch_record& r) { return batch(true, r); }

}  // namespace korv
