// STUB: start-up and menus, to be replaced.
#include "shell/menus.h"
#include "console/console.h"
namespace korv {
int run_korv(const std::string&, const procedure_table&) { return 0; }
void start_up(const std::string&) {}
void main_loop(const procedure_table&) {}
void ttg_menu(const procedure_table&) {}
void atg_menu(const procedure_table&) {}
void not_yet_available() {}
void user_directory_listing() {}
}  // namespace korv
