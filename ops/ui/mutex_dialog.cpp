/*
 * Collects a list of excluded state pairs and runs the mutex computation on two TDS or two ADS.
 * The pairs come from the keyboard through mutex_ask or from a batch record through mutex_parse;
 * both store them as one text in c.args[0], in the form the record carries. mutex_compute reads
 * that text back, so interactive runs and replays take the same path from there on. Inputs are
 * checked for consistent forcible events before the product is built.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "ops/compose.h"
#include "ops/mutex.h"
#include "ops/product.h"
#include "ops/ui/edit_procedures.h"
#include "shell/dialogs.h"

namespace korv {
namespace {

// "[[0,1],[2,3]]": the pairs in list order.
std::string pairs_text(const std::vector<excluded_pair>& pairs) {
  // An empty list gives "[]", which is still a valid argument.
  std::string s = "[";
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) s += ",";
    s += "[" + std::to_string(pairs[i].first) + "," + std::to_string(pairs[i].second) + "]";
  }
  return s + "]";
}

// The pairs of a list as pairs_text writes it, ascending without repeats;
// false when it is not one.
bool parse_pairs(const std::string& text, std::vector<excluded_pair>& pairs) {
  // parse_list puts a leading word such as "new forcible" here; a pair list has none, so a tag is
  // refused at both levels.
  std::string tag;
  std::vector<std::string> items;
  pairs.clear();
  if (!parse_list(text, tag, items) || !tag.empty()) return false;
  for (const std::string& item : items) {
    std::vector<std::string> f;
    // Read as 64-bit and range-checked before the narrowing to int32_t, so an oversized number is
    // refused instead of wrapping.
    int64_t x = 0, y = 0;
    if (!parse_list(item, tag, f) || !tag.empty() || f.size() != 2 || !parse_number(f[0], x) ||
        !parse_number(f[1], y) || x < 0 || y < 0 || x > MAX_ENTRY_STATES || y > MAX_ENTRY_STATES)
      return false;
    // "[[2,3],[0,1],[2,3]]" becomes (0,1),(2,3).
    sorted_insert(pairs, excluded_pair{int32_t(x), int32_t(y)});
  }
  return true;
}

void pair_instructions() {
  con::put("Press <Enter> after each element and quit with -1:");
  con::new_line();
}

// Reads pairs until -1 or ESC. ESC returns false and leaves c.args untouched; -1 at once stores
// "[]".
bool mutex_ask(call& c) {
  std::vector<excluded_pair> pairs;
  con::new_line();
  con::put("Enter list of excluded state pairs.");
  con::new_line();
  pair_instructions();
  for (;;) {
    con::new_line();
    // Starts a fresh page when the rows run out; the pairs entered so far are kept in the vector
    // and not shown again.
    if (con::cursor_row() > 21) {
      proc_header(c.proc.title, c.proc.signature);
      con::put("Continue to enter list of excluded state pairs.");
      con::new_line();
      pair_instructions();
      con::new_line();
      con::show_esc_hint();
    }
    int key = 0;
    con::set_cursor_col(0);
    const int x = con::read_int(-1, MAX_ENTRY_STATES, key);
    // Looked at before the number, so that ESC cancels whatever value read_int returned.
    if (key == con::KEY_ESC) return false;
    if (x == -1) break;
    con::set_cursor_col(15);
    const int y = con::read_int(-1, MAX_ENTRY_STATES, key);
    if (key == con::KEY_ESC) return false;
    // -1 as the second number also ends the list, and the first number of that pair is dropped.
    if (y == -1) break;
    sorted_insert(pairs, excluded_pair{x, y});
  }
  c.args = {pairs_text(pairs)};
  return true;
}

bool mutex_parse(const batch_record& r, call& c) {
  std::vector<excluded_pair> pairs;
  if (r.args.size() != 3 || !parse_pairs(r.args[2], pairs)) {
    std::fprintf(stderr,
                 "%s takes two names and a list of state pairs, e.g. \"X3 = %s(X1,X2,[[0,1]])\": "
                 "%s\n",
                 c.proc.record, c.proc.record, r.text.c_str());
    return false;
  }
  // Written out afresh rather than copied, so order and repeats in the record do not carry over.
  c.args = {pairs_text(pairs)};
  return true;
}

void mutex_compute(call& c, bool ads) {
  std::vector<excluded_pair> pairs;
  parse_pairs(c.args.at(0), pairs);  // made by pairs_text: always reads
  if (ads) {
    // When the check fails the function returns without a result; the TDS branch does the same.
    if (!c.consistent(forcible_consistent_ads, "ADS", forcible_culprits_ads)) return;
    // A true return means that an event has an empty time interval: the call is refused and the
    // culprit is found from the bounds of both inputs.
    if (mutex_ads(c.in[0], c.in[1], pairs, c.result))
      c.refuse(std::string(EMPTY_INTERVAL_MESSAGE),
               empty_interval_culprit(c.in[0].bounds, c.in[1].bounds));
    return;
  }
  if (!c.flat_consistent(forcible_consistent_tds, "TDS", forcible_culprits_tds)) return;
  c.flat_result = mutex_tds(c.flat_in[0], c.flat_in[1], pairs);
  // Marks that the result lies in flat_result, not in c.result.
  c.flat = true;
}
void mutex_tds_compute(call& c) { mutex_compute(c, false); }
void mutex_ads_compute(call& c) { mutex_compute(c, true); }

}  // namespace

// flat_inputs is needed because the TDS branch of mutex_compute reads c.flat_in.
const procedure mutex_tds_procedure{
    .record = "Mutex",
    .menu = menu_id::ttg,
    .keys = "6",
    .title = "MUTEX",
    .signature = "TDS3 = MUTEX (TDS1, TDS2, EXCLUDED_STATE_PAIR_LIST)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
                {prompt_kind::input, "Enter name of TDS2 ....  ", ".TDS"},
                {prompt_kind::output, "Enter name of TDS3 ....  ", ".TDS"}},
    .compute = mutex_tds_compute,
    .wrapped = true,
    .flat_inputs = true,
    .ask = mutex_ask,
    .parse_args = mutex_parse,
};

// Without flat_inputs: the ADS branch works on c.in.
const procedure mutex_ads_procedure{
    .record = "AMutex",
    .menu = menu_id::atg,
    .keys = "5",
    .title = "MUTEX",
    .signature = "ADS3 = MUTEX (ADS1, ADS2, EXCLUDED_STATE_PAIR_LIST)",
    .prompts = {{prompt_kind::input, "Enter name of ADS1 ....  ", ".ADS"},
                {prompt_kind::input, "Enter name of ADS2 ....  ", ".ADS"},
                {prompt_kind::output, "Enter name of ADS3 ....  ", ".ADS"}},
    .compute = mutex_ads_compute,
    .wrapped = true,
    .ask = mutex_ask,
    .parse_args = mutex_parse,
};

}  // namespace korv
