/*
 * Runs Project from a dialog or a batch record. Both front ends leave the same three things in the
 * call: the mode in c.choice, the labels in c.values and the record text in c.args.
 * project_compute turns an image list into the matching null list, so the projection itself only
 * ever deals with erased labels. The work is done on the flat graph, which is moved from input to
 * result.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "abstraction/project.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "console/console.h"
#include "ops/events.h"
#include "shell/dialogs.h"
#include "shell/shell.h"

namespace korv {
namespace {

constexpr const char* TITLE = "PROJECT";
constexpr const char* SIGNATURE = "TDS2 = PROJECT (TDS1, NULL [or IMAGE])";

// The record argument: "Null[1,3]" or "Image[0,5]".
std::string labels_arg(bool image, const std::vector<int64_t>& labels) {
  std::string arg = image ? "Image[" : "Null[";
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) arg += ",";
    arg += std::to_string(labels[i]);
  }
  return arg + "]";
}

// Projects the input: the labels erased, or all but the labels kept in
// image mode.
void project_compute(call& c) {
  flat_graph& g = c.flat_result;
  // The input graph is consumed here; later steps must use g.
  g = std::move(c.flat_in[0]);
  // Tells the caller that the result is in c.flat_result and not in c.result.
  c.flat = true;
  const bool image = c.choice != 0;
  std::vector<uint16_t> labels;
  for (int64_t v : c.values) labels.push_back(uint16_t(v));
  std::vector<uint16_t> nulled = labels;
  if (image) {
    // Image mode erases what is left after taking the kept labels from the events in use. With
    // events 0,1,3,5 and Image[0,5] the erased labels are 1 and 3. An empty image list erases them
    // all.
    nulled = flat_events(g);
    event_set_remove(nulled, labels);
  }
  // An erased event no longer occurs, so it cannot stay forcible.
  event_set_remove(g.forcible, nulled);
  project_des(nulled, g);
}

void label_prompt(bool image) {
  con::put(image ? "Enter list of event labels to be retained (Tick = 0);"
                 : "Enter list of event labels to be nulled by projection (Tick = 0);");
  con::new_line();
  con::put("terminate list with -1.");
  con::new_line();
  con::new_line();
}

// The NULL/IMAGE question and the label list.
bool project_ask(call& c) {
  if (con::cursor_row() > 15) con::clear_screen();
  for (const char* line : {"Enter either", "  NULL (list of event labels erased by projection)",
                           "or", "  IMAGE (event labels retained)"}) {
    con::put(line);
    con::new_line();
    con::new_line();
  }
  int key = 0;
  // Asks until one of the four letters or ESC is pressed. Other keys are echoed and the question
  // comes again, with a fresh header once the cursor passes row 20.
  for (;;) {
    con::put("NULL/IMAGE ? (n/i) ");
    con::show_esc_hint();
    key = con::read_key();
    if (key == con::KEY_ESC) return false;
    con::echo_key(key);
    con::new_line();
    if (key == 'N' || key == 'n' || key == 'I' || key == 'i') break;
    if (con::cursor_row() > 20) {
      proc_header(TITLE, SIGNATURE);
      con::show_esc_hint();
    }
  }
  con::new_line();
  const bool image = key == 'I' || key == 'i';
  std::vector<uint16_t> labels;
  if (!label_list_field([image] { label_prompt(image); }, labels)) return false;
  c.choice = image;
  c.values.assign(labels.begin(), labels.end());
  // Built from the stored labels, so the record shows exactly what is run.
  c.args = {labels_arg(image, c.values)};
  return true;
}

bool project_parse(const batch_record& r, call& c) {
  const char* usage =
      "Project takes a TDS name and Null[labels] or Image[labels], e.g. "
      "\"T2 = Project(T1,Null[1,3])\"";
  if (r.args.size() != 2) {
    std::fprintf(stderr, "%s\n", usage);
    return false;
  }
  const std::string& arg = r.args[1];
  bool image;
  size_t skip;
  // Searching with start position 0 tests for a prefix only. Skipping 4 characters of "Null[1,3]"
  // leaves "[1,3]" for parse_list, and "Image" needs 5.
  if (arg.rfind("Null", 0) == 0) {
    image = false;
    skip = 4;
  } else if (arg.rfind("Image", 0) == 0) {
    image = true;
    skip = 5;
  } else {
    std::fprintf(stderr, "%s\n", usage);
    return false;
  }
  std::string tag;
  std::vector<std::string> items;
  if (!parse_list(arg.substr(skip), tag, items) || !tag.empty()) {
    std::fprintf(stderr, "%s\n", usage);
    return false;
  }
  std::vector<uint16_t> labels;
  for (const std::string& item : items) {
    int64_t v = 0;
    // The range test comes before the cast to 16 bits; 65537 would otherwise pass as label 1.
    if (!parse_number(item, v) || v < 0 || v > MAX_LABEL) {
      std::fprintf(stderr, "Project: \"%s\" is not an event label (0..999)\n",
                   record_excerpt(item).c_str());
      return false;
    }
    event_insert(labels, uint16_t(v));
  }
  c.choice = image;
  c.values.assign(labels.begin(), labels.end());
  c.args = {labels_arg(image, c.values)};
  return true;
}

}  // namespace

const procedure project_procedure{
    .record = "Project",
    .menu = menu_id::ttg,
    .keys = "P0",
    .title = TITLE,
    .signature = SIGNATURE,
    .prompts = {{prompt_kind::input, "Enter name of TDS1 to project .........  ", ".TDS"},
                {prompt_kind::output, "Enter name of TDS2 to project onto ....  ", ".TDS"}},
    .compute = project_compute,
    .wrapped = true,
    .flat_inputs = true,
    .ask = project_ask,
    .parse_args = project_parse,
};

}  // namespace korv
