// korv: the interactive workbench on the terminal, or `korv run ...` for
// batch runs of history records.
#include <string>
#include <vector>

#include "app/procedures.h"
#include "console/terminal.h"

int main(int argc, char** argv) {
  const korv::procedure_table table = korv::all_procedures();
  if (argc >= 2 && std::string(argv[1]) == "run") {
    std::vector<std::string> args(argv + 2, argv + argc);
    return korv::run_batch_command(argv[0], args, table);
  }
  korv::con::terminal term;
  if (!term.ok()) return 1;
  korv::con::set_key_source(&term);
  int status = korv::run_korv(argv[0], table);
  korv::con::set_key_source(nullptr);
  return status;
}
