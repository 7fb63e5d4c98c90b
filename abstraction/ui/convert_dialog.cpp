/*
 * Runs Convert from either a dialog or a batch record. Both front ends collect old/new label pairs
 * through sorted_insert and hand them to set_pairs, which stores them flat in c.values and as text
 * in c.args. convert_compute later rebuilds the pairs from c.values, so that layout is the
 * contract between the steps. Old labels with several new ones are reported but do not stop the
 * run.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "abstraction/convert.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "console/console.h"
#include "shell/dialogs.h"

namespace korv {
namespace {

constexpr const char* TITLE = "CONVERT";
constexpr const char* SIGNATURE = "TDS2 = CONVERT (TDS1, EVENT_MAP_PAIR_LIST)";

// Reads the values two at a time, so 5,7,3,9 gives (5,7) and (3,9). The i + 1 bound keeps a last
// value without a partner from being read as a pair.
std::vector<label_pair> pairs_of(const call& c) {
  std::vector<label_pair> pairs;
  for (size_t i = 0; i + 1 < c.values.size(); i += 2)
    pairs.push_back({int32_t(c.values[i]), int32_t(c.values[i + 1])});
  return pairs;
}

// Writes both forms from the same pairs, so the numbers that are run and the text that is recorded
// agree. The pairs (3,9) and (5,7) give the values 3,9,5,7 and the argument [[3,9],[5,7]]; no
// pairs give [].
void set_pairs(call& c, const std::vector<label_pair>& pairs) {
  c.values.clear();
  std::string arg = "[";
  for (size_t i = 0; i < pairs.size(); ++i) {
    c.values.push_back(pairs[i].first);
    c.values.push_back(pairs[i].second);
    if (i > 0) arg += ",";
    arg += "[" + std::to_string(pairs[i].first) + "," + std::to_string(pairs[i].second) + "]";
  }
  c.args = {arg + "]"};
}

std::string repeat_text(const label_pair& p) {
  return "Old label " + std::to_string(p.first) + " has more than one new label; the smallest, " +
         std::to_string(p.second) + ", is used.";
}

void convert_compute(call& c) {
  int64_t bad = 0;
  // A negative return means the input was refused, and bad then holds the number shown in the
  // message.
  if (convert_des(c.in[0], pairs_of(c), c.result, &bad) < 0)
    c.refuse("Corrupted DES file: " + std::to_string(bad) + " out of range", c.in_names[0] + " is refused.");
}

void entry_lines(bool again) {
  con::put(again ? "Continue to enter list of event label pairs." : "Enter list of event label pairs.");
  con::new_line();
  con::put("Press <Enter> after each element and quit with -1:");
  con::new_line();
  con::new_line();
}

bool convert_ask(call& c) {
  proc_header(TITLE, SIGNATURE);
  con::show_esc_hint();
  entry_lines(false);
  std::vector<label_pair> pairs;
  for (;;) {
    if (con::cursor_row() > 21)
      kit::scroll_entry(7, [] {
        con::put(TITLE);
        con::new_line();
        con::new_line();
        con::put(SIGNATURE);
        con::new_line();
        con::new_line();
        entry_lines(true);
      });
    int key = 0;
    con::put("Old value:  ");
    const int old_label = con::read_int(-1, MAX_LABEL, key);
    if (key == con::KEY_ESC) return false;
    if (old_label == -1) break;
    con::set_cursor_col(25);
    con::put("New value:  ");
    const int new_label = con::read_int(-1, MAX_LABEL, key);
    if (key == con::KEY_ESC) return false;
    // Ending here drops the old label just typed; pairs completed earlier are kept.
    if (new_label == -1) break;
    sorted_insert(pairs, label_pair{old_label, new_label});
    con::new_line();
  }
  const std::vector<label_pair> repeats = repeated_old_labels(pairs);
  if (!repeats.empty()) {
    // Shown before the run, so that the choice can be read.
    proc_header(TITLE, SIGNATURE);
    // At most 14 repeats are listed, which keeps the text on one screen.
    for (size_t i = 0; i < repeats.size() && i < 14; ++i) {
      con::put(repeat_text(repeats[i]));
      con::new_line();
    }
  }
  set_pairs(c, pairs);
  return true;
}

bool convert_parse(const batch_record& r, call& c) {
  const char* usage =
      "Convert takes a TDS name and a list of [old,new] label pairs, e.g. "
      "\"T2 = Convert(T1,[[5,7],[3,9]])\"";
  std::string tag;
  std::vector<std::string> items;
  if (r.args.size() != 2 || !parse_list(r.args[1], tag, items) || !tag.empty()) {
    std::fprintf(stderr, "%s: %s\n", usage, r.text.c_str());
    return false;
  }
  std::vector<label_pair> pairs;
  for (const std::string& item : items) {
    std::vector<std::string> parts;
    int64_t old_label = -1, new_label = -1;
    // The numbers are range checked while still 64 bits wide, before the casts below narrow them.
    if (!parse_list(item, tag, parts) || !tag.empty() || parts.size() != 2 ||
        !parse_number(parts[0], old_label) || !parse_number(parts[1], new_label) ||
        old_label < 0 || old_label > MAX_LABEL || new_label < 0 || new_label > MAX_LABEL) {
      std::fprintf(stderr, "Convert: \"%s\" is not a pair of event labels [old,new] (0..999): %s\n",
                   item.c_str(), r.text.c_str());
      return false;
    }
    sorted_insert(pairs, label_pair{int32_t(old_label), int32_t(new_label)});
  }
  for (const label_pair& p : repeated_old_labels(pairs))
    std::fprintf(stderr, "%s\n", repeat_text(p).c_str());
  set_pairs(c, pairs);
  return true;
}

}  // namespace

const procedure convert_procedure{
    .record = "Convert",
    .menu = menu_id::ttg,
    .keys = "P1",
    .title = TITLE,
    .signature = SIGNATURE,
    .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
                {prompt_kind::output, "Enter name of TDS2 ....  ", ".TDS"}},
    .compute = convert_compute,
    .wrapped = true,
    .ask = convert_ask,
    .parse_args = convert_parse,
};

}  // namespace korv
