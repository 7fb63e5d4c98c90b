// The main menu and the two procedure menus: drawing, their key loops and the
// dispatch of key sequences to the procedure table.
#include "shell/menus.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "console/console.h"
#include "shell/procedure.h"
#include "shell/shell.h"

namespace korv {

// A menu that is left for the other one sets a flag and returns, instead of calling the other
// menu. The user can then go back and forth any number of times without nesting calls.
int switch_to_atg = 0;
int switch_to_ttg = 0;

namespace {

// Every key sequence each menu offers a procedure for; a sequence that is
// here but not yet in the procedure table shows "Not yet available!".
constexpr std::string_view ttg_sequences[] = {
    "0",  "1\r", "10", "11", "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
    "B",  "CE",  "DE", "E",  "FA", "FD", "FE", "GA", "GB", "GC", "GD", "H0",
    "H1", "H2",  "H3", "H4", "H5", "I",  "N",  "P0", "P1", "R1", "SA", "SE",
    "SX"};
// Selfloop is plain "1" here but "1\r" in the TTG list: there 1 may also begin "10" or "11", so
// Enter has to end it, while in this menu 1 takes no second key.
constexpr std::string_view atg_sequences[] = {
    "0", "1", "2", "3", "4", "5", "6", "B", "CE", "DE", "E", "FD", "FE", "GA", "GB", "I", "SE"};

// What procedure_menu needs to know about one menu. `key_set` holds the first keys it accepts, so
// each key in `two_keys` must be in it too, and the first key of each sequence as well, or the
// sequence cannot be typed. `prompt_row` must be the row where the menu's draw function writes the
// prompt.
struct menu_kind {
  std::string_view key_set;
  std::string_view two_keys;  // first keys that take a second key
  const std::string_view* sequences;
  size_t n_sequences;
  int prompt_row;
};

constexpr menu_kind ttg_kind{"0123456789PHRNIBEDSOXGFAUC", "1CDFGHPRS", ttg_sequences,
                             std::size(ttg_sequences), 19};
constexpr menu_kind atg_kind{"0123456IBEDSOXGFTUC", "CDFGS", atg_sequences,
                             std::size(atg_sequences), 20};

constexpr const char* main_prompt = "Option desired?    ";
constexpr const char* proc_prompt = "Procedure desired: ";

void put_at(int col, int row, std::string_view text) {
  con::set_cursor(col, row);
  con::put(text);
}

// std::toupper is defined only for EOF and unsigned char values, so key codes outside 0..255 are
// passed through unchanged.
int upper(int key) { return key >= 0 && key < 256 ? std::toupper(key) : key; }

// Reads keys behind a prompt until one of `key_set` (after upper-casing);
// the row behind the prompt is cleared before each key.
int read_choice(int col, int row, std::string_view key_set) {
  for (;;) {
    con::set_cursor(col, row);
    con::clear_to_eol();
    int key = con::read_key();
    // The key is echoed before it is checked; the echo of a refused key is wiped by clear_to_eol
    // on the next pass.
    con::echo_key(key);
    key = upper(key);
    // Zero and negative codes are dropped before the search, which compares plain characters.
    if (key > 0 && key_set.find(char(key)) != std::string_view::npos) return key;
  }
}

// The directory is read again at each drawing, so the count includes files that the procedure just
// run has added. A negative count means that the directory could not be read.
void draw_dir_lines(int dir_row, int count_row) {
  const std::string& dir = cfg().user_dir;
  con::set_cursor(5, dir_row);
  con::put("User directory: ");
  con::print_user_dir(dir);
  std::vector<dir_entry> entries;
  int n = list_dir(dir, entries);
  con::set_cursor(5, count_row);
  if (n < 0)
    con::put("Number files: DIRECTORY NOT SET!");
  else
    con::cprintf("Number files: %d", n);
}

// Bell and clocking are shown as they stand in cfg(); main_loop draws the menu again after a
// toggle, which is how the new state appears. The prompt's place, column 24 and row 20, is
// repeated in main_loop and has to change there as well.
void draw_main_menu() {
  const settings& s = cfg();
  con::clear_screen();
  put_at(24, 4, "PROGRAM KORV");
  put_at(24, 7, "MAIN OPTIONS");
  put_at(24, 9, "I:  Introduction to KORV");
  put_at(24, 10, "A:  KORV Procedures (Activity Transition Graph)");
  put_at(24, 11, "T:  KORV Procedures (Timed Transition Graph)");
  put_at(24, 12, "R:  Reset USER File Directory Path");
  put_at(24, 13, s.bell ? "B:  Bell (On)" : "B:  Bell (Off)");
  put_at(24, 14, s.clocking ? "C:  Clocking mode (On)" : "C:  Clocking mode (Off)");
  put_at(24, 15, "X:  Quit KORV");
  put_at(24, 20, main_prompt);
}

void draw_ttg_menu() {
  con::clear_screen();
  put_at(31, 3, "KORV PROCEDURES: TTGs");
  static const char* const left[] = {"0: Create",   "1: Selfloop",    "2: Trim",
                                     "3: Sync",     "4: Meet",        "5: Supcon",
                                     "6: Mutex",    "7: Condat",      "8: Supreduce",
                                     "9: Minstate", "10: Complement", "11: Localize"};
  for (int i = 0; i < 12; ++i) put_at(5, 6 + i, left[i]);
  put_at(31, 6, "P0: Project");
  put_at(31, 7, "P1: Convert");
  static const char* const hier[] = {"H0: Vocalize", "H1: Outconsis", "H2: Hiconsis",
                                     "H3: Higen", "H4: Allevents"};
  for (int i = 0; i < 5; ++i) put_at(31, 9 + i, hier[i]);
  put_at(31, 16, "R1: Supnorm");
  static const char* const right[] = {"I: Isomorph",
                                      "N: Nonconflict",
                                      "E: Edit",
                                      "B: BFS-recode",
                                      "U: User file directory",
                                      "SE/SA/SX: Show TDS/DAT/TXT",
                                      "FE/FA/FD: File TDS/DAT/ATS",
                                      "GA/GB: Export DaVinci file",
                                      "CE/DE: Convert/Display TDS"};
  for (int i = 0; i < 9; ++i) put_at(53, 6 + i, right[i]);
  put_at(53, 16, "A: Go to ATG procedures");
  put_at(53, 17, "X: Exit to main menu");
  draw_dir_lines(21, 23);
  // Column 31 is also the base of `prompt_col` in procedure_menu, and row 19 is ttg_kind's
  // `prompt_row`; keep them equal, or keys are read away from the prompt.
  put_at(31, 19, proc_prompt);
}

void draw_atg_menu() {
  con::clear_screen();
  put_at(31, 3, "KORV PROCEDURES: ATGs");
  static const char* const left[] = {"0: Create",      "1: Selfloop", "2: Trim",
                                     "3: Timed Graph", "4: Compose",  "5: Mutex",
                                     "6: Complement"};
  for (int i = 0; i < 7; ++i) put_at(5, 7 + i, left[i]);
  put_at(5, 16, "I: Isomorph");
  static const char* const right[] = {"E: Edit",
                                      "B: BFS-recode",
                                      "U: User file directory",
                                      "SE: Show ADS",
                                      "FE/FD: File ADS/AAS",
                                      "GA/GB: Export DaVinci file",
                                      "CE/DE: Convert/Display ADS"};
  for (int i = 0; i < 7; ++i) put_at(53, 7 + i, right[i]);
  put_at(53, 15, "T: Go to TTG procedures");
  put_at(53, 16, "X: Exit to main menu");
  draw_dir_lines(22, 24);
  // Row 20 is atg_kind's `prompt_row`.
  put_at(31, 20, proc_prompt);
}

// Runs the procedure of `keys`, or tells that it is still to come; key
// sequences the menu does not offer do nothing.
void dispatch(const menu_kind& kind, const std::vector<menu_entry>& entries,
              const std::string& keys) {
  const std::string_view* end = kind.sequences + kind.n_sequences;
  // Tested before the table so that a mistyped pair such as "1Z" just brings the menu back, while
  // an offered sequence without a runnable entry reaches the message at the end.
  if (std::find(kind.sequences, end, keys) == end) return;
  for (const menu_entry& e : entries) {
    if (e.keys != keys) continue;
    // A procedure row goes before a bare dialog function. An entry with neither does not end the
    // search, so a later entry with the same keys can still run.
    if (e.proc) {
      run_procedure([&] { run_dialog_of(*e.proc); });
      return;
    }
    if (e.dialog) {
      run_procedure(e.dialog);
      return;
    }
  }
  not_yet_available();
}

// One procedure menu.  Returns when X, or the switch key `other`, ends it.
void procedure_menu(const menu_kind& kind, void (*draw)(), const std::vector<menu_entry>& entries,
                    int other, int& switch_flag) {
  // The column just behind the prompt text: 31 + 19 = 50.
  const int prompt_col = 31 + int(std::string_view(proc_prompt).size());
  for (;;) {
    draw();
    int key = read_choice(prompt_col, kind.prompt_row, kind.key_set);
    if (key == 'X') return;
    // `other` is tested before the two-key step and ends the menu with the flag set; main_loop
    // sees the flag and opens the other menu without drawing the main one.
    if (key == other) {
      switch_flag = 1;
      return;
    }
    if (key == 'O') continue;
    if (key == 'U') {
      user_directory_listing();
      continue;
    }
    std::string keys(1, char(key));
    // The second key is not checked here: S then e gives "SE", 1 then Enter gives "1\r", and a
    // pair that means nothing is dropped by dispatch.
    if (kind.two_keys.find(char(key)) != std::string_view::npos) {
      con::clear_to_eol();
      int second = con::read_key();
      con::echo_key(second);
      keys += char(upper(second));
    }
    dispatch(kind, entries, keys);
  }
}

}  // namespace

// Searches the same list as dispatch, so a row whose keys fail here could not be started from the
// menu: dispatch returns before it looks at the table.
bool ttg_offers(std::string_view keys) {
  return std::find(std::begin(ttg_sequences), std::end(ttg_sequences), keys) !=
         std::end(ttg_sequences);
}

bool atg_offers(std::string_view keys) {
  return std::find(std::begin(atg_sequences), std::end(atg_sequences), keys) !=
         std::end(atg_sequences);
}

void ttg_menu(const procedure_table& table) {
  // The flag handed over is the one of the menu that A leads to, not of this menu.
  procedure_menu(ttg_kind, draw_ttg_menu, table.ttg, 'A', switch_to_atg);
}

void atg_menu(const procedure_table& table) {
  procedure_menu(atg_kind, draw_atg_menu, table.atg, 'T', switch_to_ttg);
}

// Each pass either follows a switch flag or draws the main menu and acts on one key. X in a
// procedure menu leaves both flags clear and so comes back to the main menu; X in the main menu
// ends the loop.
void main_loop(const procedure_table& table) {
  settings& s = cfg();
  const int prompt_col = 24 + int(std::string_view(main_prompt).size());
  switch_to_atg = switch_to_ttg = 0;
  for (;;) {
    if (switch_to_atg == 1) {
      atg_menu(table);
      // Cleared after the menu returns. This is safe for a switch back, because T in the ATG menu
      // sets the other flag, which the next pass finds.
      switch_to_atg = 0;
      continue;
    }
    if (switch_to_ttg == 1) {
      ttg_menu(table);
      switch_to_ttg = 0;
      continue;
    }
    draw_main_menu();
    switch (read_choice(prompt_col, 20, "IRBTAXCO")) {
      case 'I': introduction_viewer(); break;
      case 'R': reset_user_directory(); break;
      case 'B': s.bell = s.bell ? 0 : 1; break;
      case 'T': ttg_menu(table); break;
      case 'A': atg_menu(table); break;
      case 'C': s.clocking = s.clocking ? 0 : 1; break;
      case 'O': not_yet_available(); break;
      case 'X':
        con::clear_screen();
        return;
    }
  }
}

}  // namespace korv
