// Start-up, the settings file korv.ini, the main menu, the TTG and ATG
// procedure menus with their key dispatch, and the small screens reached from
// them (introduction, reset of the user directory, "Not yet available!",
// user-directory listing).  The procedures themselves come in through a
// procedure_table, so this folder does not depend on them.
#pragma once

#include <string>
#include <vector>

#include "shell/batch.h"

namespace korv {

// One dispatch entry: the key sequence as upper-cased keys ("2", "1\r",
// "10", "SE", "GA") and the dialog run through run_procedure.
struct menu_entry {
  std::string keys;
  void (*dialog)();
};

struct procedure_table {
  std::vector<menu_entry> ttg;
  std::vector<menu_entry> atg;
  std::vector<batch_entry> batch;
};

// Each folder with procedures adds its entries (defined in its ui part).
void register_ops_procedures(procedure_table& t);
void register_control_procedures(procedure_table& t);
void register_abstraction_procedures(procedure_table& t);
void register_atg_procedures(procedure_table& t);
void register_formats_procedures(procedure_table& t);
void register_create_procedures(procedure_table& t);
void register_show_procedures(procedure_table& t);

// The program: start-up (settings, user directory, banner), the main loop
// and the ending.  `argv0` locates korv.ini.  Returns the exit status.
int run_korv(const std::string& argv0, const procedure_table& table);

// Start-up without the banner and loop: settings path, korv.ini read and
// rewritten, user directory fixed (and created when it is the default).
void start_up(const std::string& argv0);

// The main loop alone (after start-up), and the two procedure menus.
void main_loop(const procedure_table& table);
void ttg_menu(const procedure_table& table);
void atg_menu(const procedure_table& table);

void not_yet_available();
void user_directory_listing();

}  // namespace korv

namespace korv {

// `korv run [-C DIR] SCRIPT` and `korv run [-C DIR] -e RECORD`: args are the
// words after "run".  Returns the exit status.
int run_batch_command(const std::string& argv0, const std::vector<std::string>& args,
                      const procedure_table& table);

}  // namespace korv
