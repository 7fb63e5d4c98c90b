/*
 * Runs Supnorm from a dialog or a batch record, both of which store the labels to erase in
 * c.values and their text in c.args. supnorm_compute checks the two flat inputs before it calls
 * supnorm_des, since that operation is defined only for deterministic inputs without ticks. The
 * tick refusal text is kept here as well and can be used line by line or through refuse_ticks.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "abstraction/supnorm.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "console/console.h"
#include "model/flat_graph.h"
#include "ops/events.h"
#include "shell/dialogs.h"

namespace korv {
namespace {

constexpr const char* TITLE = "SUPNORM";
constexpr const char* SIGNATURE = "TDS3 = SUPNORM (TDS1, TDS2, NULL_EVENT_LIST)";

// Labels 1 and 3 give [1,3], and an empty list gives [].
std::string list_arg(const std::vector<int64_t>& labels) {
  std::string arg = "[";
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) arg += ",";
    arg += std::to_string(labels[i]);
  }
  return arg + "]";
}

void supnorm_compute(call& c) {
  // Both inputs are tested for ticks before either is tested for determinism, so the tick message
  // wins when both apply.
  for (const flat_graph& g : c.flat_in)
    if (has_tick(g)) return refuse_ticks(c);
  for (size_t i = 0; i < 2; ++i)
    if (is_nondeterministic(c.flat_in[i]))
      return c.refuse(c.in_names[i] + " is nondeterministic: Supnorm is defined for deterministic DES.",
                      "Convert with an empty pair list makes it deterministic.");
  std::vector<uint16_t> nulled(c.values.begin(), c.values.end());
  c.result = supnorm_des(c.flat_in[0], c.flat_in[1], nulled);
  // Replaces the kind 0 set by supnorm_des with that of the plant, the second input.
  c.result.kind = c.flat_in[1].kind;
}

void null_prompt(bool again) {
  if (again) {
    con::put("Continue to enter list of event labels to be ");
    con::put("nulled by projection;");
  } else {
    con::put("Enter list of event labels to be nulled by projection;");
  }
  con::new_line();
  con::put("terminate list with -1.");
  con::new_line();
}

bool supnorm_ask(call& c) {
  std::vector<uint16_t> labels;
  // Tells the first call of the prompt from later ones. Later calls follow a cleared screen and so
  // must write the title again and use the "Continue" wording.
  bool first = true;
  // A full screen is cleared by the kit; the header comes back with the
  // prompt.
  if (!label_list_field(
          [&] {
            if (!first) {
              con::put(TITLE);
              con::new_line();
              con::new_line();
            }
            null_prompt(!first);
            first = false;
          },
          labels))
    return false;
  con::new_line();
  con::new_line();
  c.values.assign(labels.begin(), labels.end());
  c.args = {list_arg(c.values)};
  return true;
}

bool supnorm_parse(const batch_record& r, call& c) {
  std::string tag;
  std::vector<std::string> items;
  if (r.args.size() != 3 || !parse_list(r.args[2], tag, items) || !tag.empty()) {
    std::fprintf(stderr,
                 "Supnorm takes a legal language generator, a plant and a list of labels to "
                 "null, e.g. \"T3 = Supnorm(T1,T2,[5])\": %s\n",
                 r.text.c_str());
    return false;
  }
  std::vector<uint16_t> labels;
  for (const std::string& item : items) {
    int64_t v = 0;
    // Checked at full width, before the cast below could turn a large number into a valid label.
    if (!parse_number(item, v) || v < 0 || v > MAX_LABEL) {
      std::fprintf(stderr, "Supnorm: \"%s\" is not an event label (0..999): %s\n", item.c_str(),
                   r.text.c_str());
      return false;
    }
    event_insert(labels, uint16_t(v));
  }
  c.values.assign(labels.begin(), labels.end());
  // The text is rebuilt from the collected labels and not copied from the record.
  c.args = {list_arg(c.values)};
  return true;
}

}  // namespace

// Lines are numbered from 0 to 2; other numbers also give the last line.
std::string tick_text(int line) {
  switch (line) {
    case 0:
      return "There are either TICKs in your TDS (operation not defined)";
    case 1:
      return "or you used 0 as event label which is reserved for TICK";
    default:
      return "In the latter case you can use Convert to remap event labels.";
  }
}

void refuse_ticks(call& c) {
  // The refusal takes two texts, so the second and third lines are joined into one. On the screen
  // the break needs a carriage return to go back to the first column.
  c.refuse(tick_text(0), tick_text(1) + (c.out.screen ? "\r\n" : "\n") + tick_text(2));
}

const procedure supnorm_procedure{
    .record = "Supnorm",
    .menu = menu_id::ttg,
    .keys = "R1",
    .title = TITLE,
    .signature = SIGNATURE,
    .prompts = {{prompt_kind::input, "Enter name of legal language generator TDS1 ...  ", ".TDS"},
                {prompt_kind::input, "Enter name of plant generator TDS2 ............  ", ".TDS"},
                {prompt_kind::output, "Enter name of TDS3 ....  ", ".TDS"}},
    .compute = supnorm_compute,
    .wrapped = true,
    .flat_inputs = true,
    .ask = supnorm_ask,
    .parse_args = supnorm_parse,
};

}  // namespace korv
