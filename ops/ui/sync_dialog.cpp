/*
 * Binds the Sync and Meet menu entries to flat products of two TDS operands. Each compute function
 * first checks that both inputs are consistent, then leaves its product in flat_result and sets
 * flat. Sync goes on to derive the blocked events from the operands and the finished product,
 * shows them if there is a screen, and puts them in the record's tail.
 */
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
    // The first label goes without a comma, so 3 and 12 print as [  3, 12].
    for (size_t i = 0; i < blocked.size(); ++i) con::cprintf(i ? ",%3d" : "%3d", blocked[i]);
    con::put("]");
  } else {
    con::put("See MAKEIT.TXT file.\n");
  }
}

// Labels 3 and 12 give [3,12] here, without the screen's padding. A batch run trims both tails
// before comparing them, so the outer spaces do not count, but the text between must match
// exactly.
std::string blocked_text(const std::vector<uint16_t>& blocked) {
  if (blocked.empty()) return "Blocked_events = None  ";
  std::string s = "Blocked_events = [";
  for (size_t i = 0; i < blocked.size(); ++i) {
    if (i) s += ",";
    s += std::to_string(blocked[i]);
  }
  return s + "]  ";
}

void meet_compute(call& c) {
  if (!c.flat_consistent(forcible_consistent_tds, "TDS", forcible_culprits_tds)) return;
  c.flat_result = meet_product_flat(c.flat_in[0], c.flat_in[1]);
  c.flat = true;
}

void sync_compute(call& c) {
  // An inconsistent operand ends the run here, with flat not set and no tail written.
  if (!c.flat_consistent(forcible_consistent_tds, "TDS", forcible_culprits_tds)) return;
  c.flat_result = sync_product_flat(c.flat_in[0], c.flat_in[1]);
  c.flat = true;
  // Reads flat_result, so it has to follow the product.
  const std::vector<uint16_t> blocked = blocked_events(c.flat_in[0], c.flat_in[1], c.flat_result);
  if (c.out.screen) show_blocked(c.out_names[0], blocked);
  c.tail = "  " + blocked_text(blocked);
}

}  // namespace

const procedure sync_procedure{
    .record = "Sync",
    .menu = menu_id::ttg,
    .keys = "3",
    .title = "SYNC",
    .signature = "TDS3 = SYNC (TDS1, TDS2)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
                {prompt_kind::input, "Enter name of TDS2 ....  ", ".TDS"},
                {prompt_kind::output, "Enter name of TDS3 ....  ", ".TDS"}},
    .compute = sync_compute,
    .flat_inputs = true,
};

const procedure meet_procedure{
    .record = "Meet",
    .menu = menu_id::ttg,
    .keys = "4",
    .title = "MEET",
    .signature = "TDS3 = MEET (TDS1, TDS2)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
                {prompt_kind::input, "Enter name of TDS2 ....  ", ".TDS"},
                {prompt_kind::output, "Enter name of TDS3 ....  ", ".TDS"}},
    .compute = meet_compute,
    .flat_inputs = true,
};

}  // namespace korv
