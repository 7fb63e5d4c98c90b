#include <cstdio>
#include <string>
#include <vector>

#include "abstraction/project.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "console/console.h"
#include "ops/events.h"
#include "shell/shell.h"

namespace korv {
namespace {

const char* const TITLE = "PROJECT";
const char* const SIGNATURE = "TDS2 = PROJECT (TDS1, NULL [or IMAGE])";

// Loads `in`, projects it (the labels erased, or all but the labels kept in
// image mode) and files the result as `out`.  0 when filed.
int run_project(const std::string& in, const std::string& out, bool image,
                const std::vector<uint16_t>& labels) {
  des d;
  if (!load_input_tds(in, d)) return 1;
  std::vector<uint16_t> nulled = labels;
  if (image) {
    nulled = collect_events(d.states);
    event_set_remove(nulled, labels);
  }
  // An erased event no longer occurs, so it cannot stay forcible.
  event_set_remove(d.forcible, nulled);
  project_des(nulled, d);

  std::string head = out + " = Project(" + in + "," + (image ? "Image[" : "Null[");
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) head += ",";
    head += std::to_string(labels[i]);
  }
  head += "])";
  return file_result_tds(d, out, head, true) ? 0 : 1;
}

void label_prompt(bool image) {
  con::put(image ? "Enter list of event labels to be retained (Tick = 0);"
                 : "Enter list of event labels to be nulled by projection (Tick = 0);");
  con::new_line();
  con::put("terminate list with -1.");
  con::new_line();
  con::new_line();
}

// Reads labels until -1 into a sorted list without repeats; false on ESC.
bool read_labels(bool image, std::vector<uint16_t>& labels) {
  label_prompt(image);
  int col = 5;
  for (;;) {
    con::set_cursor_col(col);
    int key = 0;
    const int v = con::read_int(-1, 999, key);
    if (key == con::KEY_ESC) return false;
    if (v == -1) return true;
    event_insert(labels, uint16_t(v));
    col += 7;
    if (col > 74) {
      col = 5;
      con::new_line();
      if (con::cursor_row() > 21) {
        con::clear_screen();
        label_prompt(image);
        con::show_esc_hint();
      }
    }
  }
}

}  // namespace

void project_dialog() {
  proc_header(TITLE, SIGNATURE);
  std::string in, out;
  if (!ask_input("Enter name of TDS1 to project .........  ", ".TDS", in)) return;
  if (!ask_output("Enter name of TDS2 to project onto ....  ", ".TDS", out)) return;
  if (con::cursor_row() > 15) con::clear_screen();
  for (const char* line : {"Enter either", "  NULL (list of event labels erased by projection)",
                           "or", "  IMAGE (event labels retained)"}) {
    con::put(line);
    con::new_line();
    con::new_line();
  }
  int key = 0;
  for (;;) {
    con::put("NULL/IMAGE ? (n/i) ");
    con::show_esc_hint();
    key = con::read_key();
    if (key == con::KEY_ESC) {
      proc_cancel = 1;
      return;
    }
    if (key >= 32 && key < 127) con::put_char(char(key));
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
  if (!read_labels(image, labels)) {
    proc_cancel = 1;
    return;
  }
  show_processing();
  run_project(in, out, image, labels);
}

int project_batch(const batch_record& r) {
  const char* usage =
      "Project takes a TDS name and Null[labels] or Image[labels], e.g. "
      "\"T2 = Project(T1,Null[1,3])\"";
  if (r.args.size() != 2) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  const std::string in = batch_name(r.args[0], "Project");
  const std::string out = batch_name(r.result, "Project");
  if (in.empty() || out.empty()) return 2;
  const std::string& arg = r.args[1];
  bool image;
  size_t skip;
  if (arg.rfind("Null", 0) == 0) {
    image = false;
    skip = 4;
  } else if (arg.rfind("Image", 0) == 0) {
    image = true;
    skip = 5;
  } else {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  std::string tag;
  std::vector<std::string> items;
  if (!parse_list(arg.substr(skip), tag, items) || !tag.empty()) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  std::vector<uint16_t> labels;
  for (const std::string& item : items) {
    int64_t v = 0;
    if (!parse_number(item, v) || v < 0 || v > 999) {
      std::fprintf(stderr, "Project: \"%s\" is not an event label (0..999)\n",
                   record_excerpt(item).c_str());
      return 2;
    }
    event_insert(labels, uint16_t(v));
  }
  mark_start();
  return run_project(in, out, image, labels);
}

}  // namespace korv
