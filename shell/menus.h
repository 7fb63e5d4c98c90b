// Start-up, the settings file korv.ini, the main menu, the TTG and ATG
// procedure menus with their key dispatch, and the small screens reached from
// them (introduction, reset of the user directory, "Not yet available!",
// user-directory listing).  The procedures themselves come in through a
// procedure_table, so this folder does not depend on them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/batch.h"

namespace korv {

struct procedure;

// One dispatch entry: the key sequence as upper-cased keys ("2", "1\r",
// "10", "SE", "GA") and what runs through run_procedure: the row's dialog
// (its own or the skeleton), or a bare dialog function.
struct menu_entry {
  std::string keys;
  void (*dialog)() = nullptr;
  const procedure* proc = nullptr;
};

struct procedure_table {
  std::vector<menu_entry> ttg;
  std::vector<menu_entry> atg;
  std::vector<const procedure*> batch;  // rows with a record name
};

// The menus' and the batch runner's view of a list of rows.
procedure_table table_of(const std::vector<const procedure*>& rows);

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

// Whether the TTG / ATG menu offers the key sequence (a row's keys must be
// one of these).
bool ttg_offers(std::string_view keys);
bool atg_offers(std::string_view keys);

void not_yet_available();
void user_directory_listing();

// --- start-up pieces ---------------------------------------------------------
inline constexpr const char* korv_version = "KORV 2023.04.28";

// Where korv.ini lives: $KORV_INI when set and not empty (tests and private
// installs); else beside the program when that place is writable; else
// $XDG_CONFIG_HOME/korv/korv.ini (or ~/.config/korv/korv.ini), whose folder
// is created.
std::string settings_file_path(const std::string& argv0);
// The directory of the program file ("" when unknown), with a trailing '/'.
std::string program_dir(const std::string& argv0);
// Rewrites korv.ini from cfg(): the user directory text and "CLOCK %d".
// False when the file could not be written.
bool write_settings();
// The start banner on a cleared screen; the cursor is left at row 0, col 0.
void show_banner();

// --- screens of the main menu ------------------------------------------------
// korvinfo.txt from the current directory, else from beside the program.
void introduction_viewer();
void reset_user_directory();

// Switches between the procedure menus: set by A (TTG menu) and T (ATG
// menu), taken and cleared by the main loop.
extern int switch_to_atg;
extern int switch_to_ttg;

// --- the user directory ------------------------------------------------------
struct dir_entry {
  std::string name;
  bool is_dir = false;  // a real directory (symbolic links are shown as files)
};
// The entries of `dir` except "." and "..", sorted by name in byte order.
// Returns their number, or -1 when the directory cannot be read.
int list_dir(const std::string& dir, std::vector<dir_entry>& out);

}  // namespace korv

namespace korv {

// `korv run [-C DIR] SCRIPT` and `korv run [-C DIR] -e RECORD`: args are the
// words after "run".  Returns the exit status.
int run_batch_command(const std::string& argv0, const std::vector<std::string>& args,
                      const procedure_table& table);

}  // namespace korv
