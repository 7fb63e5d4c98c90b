// korv: the interactive workbench on the terminal, or `korv run ...` for
// batch runs of history records.
#include <cstdio>
#include <string>
#include <vector>

#include "app/procedures.h"
#include "console/terminal.h"

namespace {

// Printed to stdout when asked for with --help, and to stderr after the complaint about an unknown
// command.
const char* const usage_text =
    "Usage:\n"
    "  korv                       the workbench on this terminal (80 x 25 or larger)\n"
    "  korv run [-C DIR] SCRIPT   run the history records of SCRIPT (MAKEIT.TXT syntax)\n"
    "  korv run [-C DIR] -e REC   run one history record\n"
    "  korv --help                this text\n"
    "  korv --version             the version\n"
    "\n"
    "  -C DIR    the user directory of a batch run (else the one of korv.ini)\n"
    "  --clock on|off\n"
    "            computing times in the records a batch run writes, or none (else\n"
    "            as each record read has them)\n"
    "\n"
    "Environment:\n"
    "  KORV_INI     the settings file to use instead of korv.ini beside the program\n"
    "  KORV_VIEWER  the image viewer that shows the images made through Graphviz\n"
    "\n"
    "dot (Graphviz) is taken from the folder GRAPHVIZ of the current directory, else\n"
    "from PATH.\n";

}  // namespace

// Settles help, version and unknown words before the procedure table is built. Exit status is 0
// for the first two, 2 for an unknown word and 1 when the terminal cannot be used; otherwise it is
// what the batch run or the workbench returns.
int main(int argc, char** argv) {
  if (argc >= 2) {
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    }
    if (first == "--version") {
      std::printf("%s\n", korv::korv_version);
      return 0;
    }
    if (first != "run") {
      std::fprintf(stderr, "korv: unknown option or command '%s'\n%s", first.c_str(), usage_text);
      return 2;
    }
  }
  const korv::procedure_table table = korv::all_procedures();
  // Any first argument other than `run` has returned above, so this is a batch run, and it needs
  // no terminal.
  if (argc >= 2) {
    // Skips the program name and `run`; a bare `korv run` gives an empty list.
    std::vector<std::string> args(argv + 2, argv + argc);
    return korv::run_batch_command(argv[0], args, table);
  }
  korv::con::terminal term;
  if (!term.ok()) return 1;
  korv::con::set_key_source(&term);
  int status = korv::run_korv(argv[0], table);
  // Unhooked before term is destroyed on return, so that the key source never points to a dead
  // object.
  korv::con::set_key_source(nullptr);
  return status;
}
