#include <cctype>
#include <cstdio>
#include <string>

#include "abstraction/minstate.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "console/console.h"
#include "ops/reach.h"
#include "shell/shell.h"

namespace korv {
namespace {

// Loads `in`, drops its unreachable states, minimizes and files as `out`.
// 0 when filed.
int run_minstate(const std::string& in, const std::string& out) {
  des d;
  if (!load_input_tds(in, d)) return 1;
  reach_tds(d);
  minimize_des(d);
  return file_result_tds(d, out, out + " = Minstate(" + in + ")", false) ? 0 : 1;
}

}  // namespace

void minstate_dialog() {
  proc_header("MINSTATE", "TDS2 = MINSTATE (TDS1)");
  std::string in, out;
  if (!ask_input("Enter name of TDS1 ....  ", ".TDS", in)) return;
  con::cprintf("Assign new name to %s ? (*y/n)   ", in.c_str());
  const int key = con::read_key();
  if (key == con::KEY_ESC) {
    proc_cancel = 1;
    return;
  }
  if (key >= 32 && key < 127) con::put_char(char(key));
  con::new_line();
  con::new_line();
  if (key == 'N' || key == 'n')
    out = in;
  else if (!ask_output("Enter name of TDS2 ....  ", ".TDS", out))
    return;
  show_processing();
  run_minstate(in, out);
}

int minstate_batch(const batch_record& r) {
  if (r.args.size() != 1) {
    std::fprintf(stderr, "Minstate takes one TDS name\n");
    return 2;
  }
  const std::string in = batch_name(r.args[0], "Minstate");
  const std::string out = batch_name(r.result, "Minstate");
  if (in.empty() || out.empty()) return 2;
  mark_start();
  return run_minstate(in, out);
}

}  // namespace korv
