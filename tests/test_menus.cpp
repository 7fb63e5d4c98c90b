// links: korv_app
// Start-up, korv.ini, the three menus and their dispatch, and the screens of
// the main menu, driven end to end with scripted keys.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "app/procedures.h"
#include "model/io_desff.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Scripted keys are run through the menu code and the result is judged from the screen left
// behind, the shared settings in cfg() and the bytes of korv.ini. Each menus_test case starts in
// its own directory tree, with KORV_INI pointing into it, and then calls start_up, run_korv or one
// menu through the fixture helpers. A script that runs out ends the call, so the screen stays as
// it was at that moment and can be read cell by cell. Dispatch is observed through counting
// procedures placed in a procedure_table. Settings changed by one run carry over to the next run
// within a test.
int probe_calls = 0;
int other_calls = 0;
void probe() { ++probe_calls; }
void other() { ++other_calls; }

class menus_test : public user_dir_test {
 protected:
  // The base class goes first because root_ comes from it. The old working directory must be saved
  // before the change, and here_ is read back after it, so that expected paths have the same
  // absolute form the program gets from the system.
  void SetUp() override {
    user_dir_test::SetUp();
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    here_ = fs::current_path().string();
    ini_ = here_ + "/korv.ini";
    setenv("KORV_INI", ini_.c_str(), 1);
    // These counters and switch flags are globals, so a value left by an earlier test in the same
    // process would otherwise leak into this one. other_calls is not cleared here; the test that
    // uses it clears it itself.
    probe_calls = 0;
    switch_to_atg = switch_to_ttg = 0;
  }
  // Undoes SetUp in reverse: the process leaves root_ and drops the override before the base class
  // tears down.
  void TearDown() override {
    fs::current_path(old_cwd_);
    unsetenv("KORV_INI");
    user_dir_test::TearDown();
  }
  // Reads in binary mode so that line ends compare byte for byte. A file that cannot be opened
  // gives an empty string, the same as an empty file.
  std::string slurp(const std::string& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces the whole file. The stream is a temporary and closes at the end of the statement, so
  // the bytes are written out before the caller goes on to start_up.
  void spit(const std::string& p, const std::string& bytes) const {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Returns the text that run_keys hands back, while most tests ignore it and read the screen with
  // row() or at(). With the default empty table, every offered procedure answers "Not yet
  // available!".
  std::string main_menu(const std::string& keys, const procedure_table& t = {}) {
    return run_keys(keys, [&] { main_loop(t); });
  }
  std::string ttg(const std::string& keys, const procedure_table& t = {}) {
    return run_keys(keys, [&] { ttg_menu(t); });
  }
  std::string atg(const std::string& keys, const procedure_table& t = {}) {
    return run_keys(keys, [&] { atg_menu(t); });
  }
  // Text of row r from column c, trailing spaces dropped.
  std::string at(int r, int c) const {
    std::string s = row(r).substr(size_t(c));
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased and the result is "".
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  fs::path old_cwd_;
  // here_ has no trailing slash, so callers add "/" themselves; ini_ is the settings file inside
  // it.
  std::string here_, ini_;
};

// --- start-up ---------------------------------------------------------------

TEST_F(menus_test, FirstStartCreatesDefaultUserDirAndWritesIni) {
  // Without the directory and without an ini file, start_up has to fall back to "user" under the
  // working directory, create it and record it. user_dir_text is the form without the final slash
  // that goes into the file; user_dir carries the slash.
  fs::remove_all(root_ / "user");
  start_up("");
  EXPECT_EQ(cfg().settings_path, ini_);
  EXPECT_EQ(cfg().user_dir_text, here_ + "/user");
  EXPECT_EQ(cfg().user_dir, here_ + "/user/");
  EXPECT_TRUE(fs::is_directory(root_ / "user"));
  EXPECT_EQ(slurp(ini_), here_ + "/user\nCLOCK 0\n");
}

// start_up rewrites the file in normal form each time, so each case checks the result in cfg() and
// on disk. The two lines are judged separately: in the third case the directory is replaced by the
// default, yet CLOCK 1 survives. "CLOCKS 1" is not taken for CLOCK, which leaves clocking at 0.
// The third case needs a file system that tells case apart.
TEST_F(menus_test, IniDirectoryKeptAsTypedOrReplacedWhenMissing) {
  fs::create_directories(root_ / "Work" / "Mixed");
  const std::string mixed = here_ + "/Work/Mixed";
  struct {
    std::string ini;
    std::string dir;
    int clocking;
  } cases[] = {
      {mixed + "\nCLOCK 1\n", mixed, 1},
      {mixed + "/\r\nCLOCK 0\r\n", mixed, 0},           // trailing '/' and CRLF
      {here_ + "/work/mixed\nCLOCK 1\n", here_ + "/user", 1},  // case matters
      {"/no/such/dir\nCLOCK 0\n", here_ + "/user", 0},
      {"", here_ + "/user", 0},
      {mixed + "\nCLOCKS 1\n", mixed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    spit(ini_, c.ini);
    start_up("");
    EXPECT_EQ(cfg().user_dir_text, c.dir);
    EXPECT_EQ(cfg().user_dir, c.dir + "/");
    EXPECT_EQ(cfg().clocking, c.clocking);
    EXPECT_EQ(slurp(ini_), c.dir + "\nCLOCK " + std::to_string(c.clocking) + "\n");
  }
}

// With the override gone, the settings file belongs next to the executable. The expected directory
// is taken from /proc/self/exe, so this test needs Linux.
TEST_F(menus_test, IniBesideTheProgramWithoutOverride) {
  unsetenv("KORV_INI");
  const std::string dir = program_dir("");
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir, fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
  EXPECT_EQ(settings_file_path(""), dir + "korv.ini");
}

TEST_F(menus_test, BannerThenMainMenuAndQuitClearsScreen) {
  std::string screen;
  // The blank screen is 24 line feeds because screen_text drops trailing spaces and ends each of
  // the 24 rows with one.
  auto banner = run_keys("", [&] { run_korv("", procedure_table{}); });
  // run_korv ends with a cleared screen even when the keys run out.
  EXPECT_EQ(banner, std::string(24, '\n'));

  // run_korv would clear the banner before it could be looked at, so start_up and show_banner are
  // called directly here.
  run_keys("", [&] {
    start_up("");
    show_banner();
    screen = con::screen_text();
  });
  EXPECT_EQ(at(12, 31), "KORV 2023.04.28");
  EXPECT_NE(screen.find("OOO"), std::string::npos);
  EXPECT_EQ(con::cursor_row(), 0);
  EXPECT_EQ(con::cursor_col(), 0);

  // Any key (an extended one too) passes the banner; X quits.
  run_keys(pgdn() + "X" + "T", [&] { run_korv("", procedure_table{}); });
  // PgDn is used up by the banner and X by the main menu. The T still unread shows that the
  // program stopped at X and that PgDn counted as one key.
  EXPECT_EQ(keys_left(), 1u);
  EXPECT_EQ(con::screen_text(), std::string(24, '\n'));
}

// --- main menu ----------------------------------------------------------------

TEST_F(menus_test, MainMenuRowsAndToggles) {
  main_menu("");
  const std::pair<int, std::string> rows[] = {
      {4, "PROGRAM KORV"},
      {7, "MAIN OPTIONS"},
      {9, "I:  Introduction to KORV"},
      {10, "A:  KORV Procedures (Activity Transition Graph)"},
      {11, "T:  KORV Procedures (Timed Transition Graph)"},
      {12, "R:  Reset USER File Directory Path"},
      {13, "B:  Bell (Off)"},
      {14, "C:  Clocking mode (Off)"},
      {15, "X:  Quit KORV"},
      {20, "Option desired?"},
  };
  // Compares the full 80 columns, so stray characters on either side fail too. "PROGRAM KORV" has
  // 12 characters: 24 blanks, 12 of text and 56 - 12 = 44 blanks.
  for (const auto& [r, text] : rows) EXPECT_EQ(row(r), std::string(24, ' ') + text + std::string(56 - text.size(), ' ')) << r;
  EXPECT_EQ(con::cursor_col(), 43);

  // An ignored key is wiped before the next one is read.
  main_menu("zq1");
  EXPECT_EQ(at(20, 24), "Option desired?");
  EXPECT_EQ(con::cursor_col(), 43);

  // Both toggles live outside main_menu and keep their state between calls, so the second run with
  // the same letters in the other case switches them off again. The order of the two runs matters.
  main_menu("Bc");
  EXPECT_EQ(at(13, 24), "B:  Bell (On)");
  EXPECT_EQ(at(14, 24), "C:  Clocking mode (On)");
  EXPECT_EQ(cfg().clocking, 1);
  main_menu("bC");
  EXPECT_EQ(at(13, 24), "B:  Bell (Off)");
  EXPECT_EQ(cfg().clocking, 0);
  EXPECT_FALSE(fs::exists(ini_));  // the toggle is for this run only
}

// The menu shows cfg(), not the file, so start_up has to run first to load the value.
TEST_F(menus_test, ClockingFromIniShownOn) {
  spit(ini_, here_ + "/user\nCLOCK 1\n");
  start_up("");
  main_menu("");
  EXPECT_EQ(at(14, 24), "C:  Clocking mode (On)");
}

// O is answered although no row of the menu lists it. The next key, whichever it is, leads back to
// the main menu.
TEST_F(menus_test, NotYetAvailableFromKeyO) {
  main_menu("O");
  EXPECT_EQ(at(1, 2), "Not yet available!");
  EXPECT_EQ(at(2, 2), "Press a key to continue");
  main_menu("Ox");
  EXPECT_EQ(at(4, 24), "PROGRAM KORV");
}

TEST_F(menus_test, SwitchingBetweenProcedureMenus) {
  main_menu("T");
  EXPECT_EQ(at(3, 31), "KORV PROCEDURES: TTGs");
  main_menu("TA");
  EXPECT_EQ(at(3, 31), "KORV PROCEDURES: ATGs");
  main_menu("Ta");  // lower case counts
  EXPECT_EQ(at(3, 31), "KORV PROCEDURES: ATGs");
  main_menu("TAT");
  EXPECT_EQ(at(3, 31), "KORV PROCEDURES: TTGs");
  main_menu("TATX");
  EXPECT_EQ(at(4, 24), "PROGRAM KORV");
  main_menu("AX");
  EXPECT_EQ(at(4, 24), "PROGRAM KORV");
  // X in the main menu ends the loop with a cleared screen.
  EXPECT_EQ(main_menu("TAXXT"), std::string(24, '\n'));
  EXPECT_EQ(keys_left(), 1u);
  // Both switch requests must be used up once the menus are left; one still set could send a later
  // visit to the wrong menu.
  EXPECT_EQ(switch_to_atg + switch_to_ttg, 0);
}

// --- procedure menus ------------------------------------------------------------

TEST_F(menus_test, TtgMenuLayout) {
  ttg("");
  const std::tuple<int, int, std::string> cells[] = {
      {3, 31, "KORV PROCEDURES: TTGs"},
      {6, 5, "0: Create"},
      {17, 5, "11: Localize"},
      {6, 31, "P0: Project"},
      {7, 31, "P1: Convert"},
      {9, 31, "H0: Vocalize"},
      {13, 31, "H4: Allevents"},
      {16, 31, "R1: Supnorm"},
      {6, 53, "I: Isomorph"},
      {11, 53, "SE/SA/SX: Show TDS/DAT/TXT"},
      {14, 53, "CE/DE: Convert/Display TDS"},
      {16, 53, "A: Go to ATG procedures"},
      {17, 53, "X: Exit to main menu"},
      {19, 31, "Procedure desired:"},
      {21, 5, "User directory: " + cfg().user_dir},
      {23, 5, "Number files: 0"},
  };
  // Only the start of each cell is compared, since another column of the menu may follow on the
  // same row.
  for (const auto& [r, c, text] : cells) EXPECT_EQ(row(r).substr(size_t(c), text.size()), text) << r;
  EXPECT_EQ(con::cursor_row(), 19);
  // The prompt fills columns 31 to 48; one blank follows, and the key typed appears at column 50.
  EXPECT_EQ(con::cursor_col(), 50);

  write_file("A.TDS", "x");
  write_file("MAKEIT.TXT", "x");
  // The count is taken afresh whenever the menu is drawn, so files added between two calls show
  // up.
  ttg("");
  EXPECT_EQ(at(23, 5), "Number files: 2");

  // Set straight in cfg() to reach a state the reset dialog refuses: a user directory that does
  // not exist.
  cfg().user_dir = here_ + "/gone/";
  ttg("");
  EXPECT_EQ(at(23, 5), "Number files: DIRECTORY NOT SET!");
}

TEST_F(menus_test, AtgMenuLayout) {
  atg("");
  const std::tuple<int, int, std::string> cells[] = {
      {3, 31, "KORV PROCEDURES: ATGs"},
      {7, 5, "0: Create"},
      {10, 5, "3: Timed Graph"},
      {13, 5, "6: Complement"},
      {16, 5, "I: Isomorph"},
      {7, 53, "E: Edit"},
      {13, 53, "CE/DE: Convert/Display ADS"},
      {15, 53, "T: Go to TTG procedures"},
      {16, 53, "X: Exit to main menu"},
      {20, 31, "Procedure desired:"},
      {22, 5, "User directory: " + cfg().user_dir},
      {24, 5, "Number files: 0"},
  };
  for (const auto& [r, c, text] : cells) EXPECT_EQ(row(r).substr(size_t(c), text.size()), text) << r;
  EXPECT_EQ(con::cursor_row(), 20);
  EXPECT_EQ(con::cursor_col(), 50);
}

// Every key sequence of a menu reaches its own entry, typed in either case;
// with no entry it shows "Not yet available!".
TEST_F(menus_test, EveryDispatchSequenceReachesItsEntry) {
  // In the TTG menu 1 is also the start of 10 and 11, so procedure 1 needs Enter after it. The ATG
  // menu has no two-digit numbers and takes 1 at once.
  const std::vector<std::string> ttg_keys = {
      "0",  "1\r", "10", "11", "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "B",
      "CE", "DE",  "E",  "FA", "FD", "FE", "GA", "GB", "GC", "GD", "H0", "H1", "H2",
      "H3", "H4",  "H5", "I",  "N",  "P0", "P1", "R1", "SA", "SE", "SX"};
  const std::vector<std::string> atg_keys = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "B", "CE",
                                             "DE", "E",  "FD", "FE", "GA", "GB", "I",  "SE"};
  for (bool is_ttg : {true, false}) {
    for (const std::string& k : is_ttg ? ttg_keys : atg_keys) {
      SCOPED_TRACE((is_ttg ? "TTG " : "ATG ") + k);
      // Every other sequence leads elsewhere, so only the right entry counts.
      procedure_table t;
      // The table is rebuilt for each sequence with probe on that one entry and other on the rest,
      // so a wrong turn is counted rather than lost.
      for (const std::string& o : is_ttg ? ttg_keys : atg_keys)
        (is_ttg ? t.ttg : t.atg).push_back({o, o == k ? probe : other});
      probe_calls = other_calls = 0;
      std::string lower = k;
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      is_ttg ? ttg(lower, t) : atg(lower, t);
      EXPECT_EQ(probe_calls, 1);
      EXPECT_EQ(other_calls, 0);

      // Run again with an empty table, as typed in capitals: the sequence must still be
      // recognised, and then report that nothing is behind it.
      is_ttg ? ttg(k) : atg(k);
      EXPECT_EQ(at(1, 2), "Not yet available!");
    }
  }
}

// A rejected sequence must run nothing and leave the menu on screen, without even the "Not yet
// available!" message. That separates keys the menu does not offer from offered ones that lack an
// entry.
TEST_F(menus_test, SequencesOutsideTheMenuDoNothing) {
  procedure_table t;
  for (const char* k : {"0", "1", "1\r", "10", "11", "2", "3", "4", "5", "6", "I", "P0", "H0",
                        "H5", "GA", "GB", "GC", "CE", "SE", "SA", "FD", "FE", "FA", "R1"}) {
    t.ttg.push_back({k, probe});
  }
  struct {
    bool is_ttg;
    std::string keys;
  } cases[] = {
      {true, "1X"},  {true, "12"},   {true, "1" + pgdn()}, {true, "H6"},
      {true, "CA"},  {true, "S1"},   {true, "GE"},         {true, "R0"},
      {true, "Q"},   {true, "O"},    {true, "Z"},          {true, "P\r"},
      {false, "GC"}, {false, "SA"},  {false, "FA"},        {false, "H"},
      {false, "P"},  {false, "R"},   {false, "7"},         {false, "N"},
  };
  // The ATG menu gets the TTG entries as well, among them GC, SA and FA. Silence on those keys
  // therefore comes from the menu's own key set and not from a gap in the table.
  t.atg = t.ttg;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    probe_calls = 0;
    c.is_ttg ? ttg(c.keys, t) : atg(c.keys, t);
    EXPECT_EQ(probe_calls, 0);
    EXPECT_EQ(at(3, 31), c.is_ttg ? "KORV PROCEDURES: TTGs" : "KORV PROCEDURES: ATGs");
  }
  // Keys outside the ATG key set are skipped, so "P0" there is Create.
  probe_calls = 0;
  atg("P0", t);
  EXPECT_EQ(probe_calls, 1);
}

// A first key that can start a pair is echoed as typed and waits. A second key that completes no
// pair wipes the echo, and the menu asks again.
TEST_F(menus_test, SecondKeyIsReadBehindTheFirst) {
  ttg("s");
  EXPECT_EQ(at(19, 31), "Procedure desired: s");
  ttg("sx", procedure_table{});
  EXPECT_EQ(at(1, 2), "Not yet available!");
  ttg("s?");
  EXPECT_EQ(at(19, 31), "Procedure desired:");
}

// --- introduction -------------------------------------------------------------

TEST_F(menus_test, IntroductionPages) {
  // A line starting with $ ends a page and a line with only # shows as a blank row. The text mixes
  // line ends and has no final line feed on purpose, to cover both.
  spit(here_ + "/korvinfo.txt", "Page one\n#\nline three\n$\nPage two\r\n$\nPage three");
  struct {
    std::string keys;
    std::string first_row;
  } cases[] = {
      {"I", "Page one"},
      {"Id", "Page one"},        // lower case is not taken
      {"IU", "Page one"},        // no page before the first
      {"ID", "Page two"},
      {"I" + pgdn(), "Page two"},
      {"I\r\r", "Page three"},   // last line kept whole without its line feed
      {"IDDD", "Page three"},    // D at the end is ignored
      {"IDDDU", "Page two"},
      {"IDU", "Page one"},
      {"IDD" + pgup() + "U", "Page one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    main_menu(c.keys);
    EXPECT_EQ(at(0, 0), c.first_row);
    const std::string prompt = " D=PgDn  U=PgUp  Esc (Return to Main Options)  ";
    // The row is 80 columns wide, so it is cut to the length of the prompt, whose own trailing
    // blanks are compared too.
    EXPECT_EQ(row(23).substr(0, prompt.size()), prompt);
  }
  main_menu("I");
  EXPECT_EQ(at(1, 0), "");
  EXPECT_EQ(at(2, 0), "line three");
  main_menu("ID" + ESC);
  EXPECT_EQ(at(4, 24), "PROGRAM KORV");
}

TEST_F(menus_test, IntroductionMissing) {
  main_menu("I");
  EXPECT_EQ(at(7, 0), "FILE KORVINFO.TXT NOT FOUND!");
  EXPECT_EQ(at(23, 0), "Press <Enter> to return to KORV Procedures");
  main_menu("IX" + ENTER);
  EXPECT_EQ(at(4, 24), "PROGRAM KORV");
}

// The shipped introduction must fit the viewer: no page runs into the
// paging prompt and no line wraps.
TEST_F(menus_test, ShippedIntroductionFitsTheScreen) {
  // KORV_SOURCE_DIR must be defined by the build as a string. The file is read from the source
  // tree, not through the viewer.
  std::ifstream in(std::string(KORV_SOURCE_DIR) + "/app/korvinfo.txt");
  ASSERT_TRUE(in);
  std::string line;
  int lines = 0, pages = 1;
  while (std::getline(in, line)) {
    // 79 characters leave the last of the 80 columns free.
    EXPECT_LE(line.size(), 79u) << line;
    if (!line.empty() && line[0] == '$') {
      ++pages;
      lines = 0;
      continue;
    }
    // The count goes up inside the check, so removing the check would also stop the counting. 22
    // lines fill rows 0 to 21, clear of the prompt on row 23.
    EXPECT_LE(++lines, 22) << "page " << pages;
  }
  EXPECT_GE(pages, 3);
}

// --- reset of the user directory ------------------------------------------------

TEST_F(menus_test, ResetToAnExistingDirectoryKeepsItsCase) {
  fs::create_directories(root_ / "Alt" / "KorvFiles");
  const std::string path = here_ + "/Alt/KorvFiles";
  main_menu("R");
  EXPECT_EQ(at(2, 0), "            RESETTING USER FILE DIRECTORY PATH");
  EXPECT_EQ(at(10, 0), "path (e.g.  C: or C:\\KORV ) in response to the prompt.");
  EXPECT_EQ(at(13, 0), "Current directory path is " + here_ + "/user. OK?  (*y/n)");

  // R opens the dialog, n declines the current path, y says another directory exists, and the path
  // follows. Without Enter the run stops in the field, so the typed path can be read; the next run
  // adds Enter and commits it.
  main_menu("Rny" + path);
  EXPECT_EQ(at(15, 0), "Have you created an alternative user directory? (*y/n)");
  EXPECT_EQ(at(17, 0), "Enter path for new user directory:  " + path);

  main_menu("Rny" + path + ENTER);
  EXPECT_EQ(cfg().user_dir_text, path);
  EXPECT_EQ(cfg().user_dir, path + "/");
  EXPECT_EQ(slurp(ini_), path + "\nCLOCK 0\n");
  EXPECT_EQ(at(4, 24), "PROGRAM KORV");

  // A relative path is stored as the directory it names now.
  cfg().clocking = 1;
  main_menu("RNY" + std::string("user/") + ENTER);
  EXPECT_EQ(cfg().user_dir, here_ + "/user/");
  EXPECT_EQ(slurp(ini_), here_ + "/user\nCLOCK 1\n");
}

// Each way out of the dialog short of an accepted path must leave both cfg() and the disk alone.
// One row is checked per case, which is why some key sequences appear several times.
TEST_F(menus_test, ResetRefusedOrCancelledChangesNothing) {
  const std::string before = cfg().user_dir;
  const std::string menu = "PROGRAM KORV";
  struct {
    std::string keys;
    int row, col;
    std::string text;
  } cases[] = {
      {"R" + ESC, 4, 24, menu},
      {"Ry", 4, 24, menu},
      {"R" + pgdn(), 4, 24, menu},
      {"Rn" + ESC, 4, 24, menu},
      {"Rnn", 17, 0, "Create new directory at the OS level,"},
      {"Rnn", 18, 0, "then restart KORV."},
      {"Rnn", 20, 0, "Press any key to continue"},
      {"Rnnq", 4, 24, menu},
      {"Rny/tmp" + ESC, 4, 24, menu},
      {"Rny/no/Such" + ENTER, 19, 0, "Directory /no/Such does not exist!"},
      {"Rny/no/Such" + ENTER, 23, 0, "Press <Enter> to return KORV Procedures"},
      {"Rny/no/Such" + ENTER + "x" + pgdn(), 23, 0, "Press <Enter> to return KORV Procedures"},
      {"Rny/no/Such" + ENTER + ENTER, 4, 24, menu},
      {"Rny" + ENTER + ESC, 4, 24, menu},  // an empty path is not taken
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    main_menu(c.keys);
    EXPECT_EQ(at(c.row, c.col), c.text);
    EXPECT_EQ(cfg().user_dir, before);
  }
  // Checked once after the loop: no case may have written the settings file.
  EXPECT_FALSE(fs::exists(ini_));
}

TEST_F(menus_test, PathFieldEditing) {
  fs::create_directories(root_ / "ab");
  // Backspace removes the c, so /abc becomes /ab, which exists. Were it not erased, the path would
  // be refused and the directory would stay as it was.
  main_menu("Rny" + here_ + "/abc" + std::string(1, char(8)) + ENTER);
  EXPECT_EQ(cfg().user_dir, here_ + "/ab/");
}

// --- user directory listing -----------------------------------------------------

TEST_F(menus_test, ListDirSortsBytewiseAndMarksDirectories) {
  write_file("b.TDS", "");
  write_file("B.TDS", "");
  write_file("A", "");
  fs::create_directories(root_ / "user" / "SUB");
  fs::create_symlink(root_ / "user" / "SUB", root_ / "user" / "LINK");
  // Byte order puts capitals before small letters, so b.TDS comes after SUB. A symbolic link to a
  // directory is listed but not marked as one. The returned count is asserted because the loop
  // below indexes e by it.
  std::vector<dir_entry> e;
  ASSERT_EQ(list_dir(cfg().user_dir, e), 5);
  const std::vector<std::pair<std::string, bool>> expect = {
      {"A", false}, {"B.TDS", false}, {"LINK", false}, {"SUB", true}, {"b.TDS", false}};
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(e[i].name, expect[i].first);
    EXPECT_EQ(e[i].is_dir, expect[i].second) << e[i].name;
  }
  // Failure gives -1, not 0, so a missing directory differs from an empty one. The vector still
  // holds five entries here and must be emptied.
  EXPECT_EQ(list_dir(here_ + "/missing/", e), -1);
  EXPECT_TRUE(e.empty());
}

// A page has rows 3 to 21, 19 in all, with three names each: 57 entries. The 59 files and one
// directory make 60, so 3 are left for the second page. Entry 54 lands on row 3 + 54 / 3 = 21.
TEST_F(menus_test, ListingOfSixtyEntriesPages57And3) {
  char name[16];
  for (int i = 0; i < 59; ++i) {
    std::snprintf(name, sizeof name, "F%02d.TDS", i);
    write_file(name, "");
  }
  fs::create_directories(root_ / "user" / "ZDIR");
  // Columns are 26 wide, so the third starts at column 52. The last name on a row is left unpadded
  // in the comparisons because at() trims it.
  auto cell = [](const std::string& s) { return s + std::string(26 - s.size(), ' '); };

  ttg("U");
  EXPECT_EQ(at(0, 0), "FILES IN: " + cfg().user_dir);
  EXPECT_EQ(at(3, 0), cell("F00.TDS") + cell("F01.TDS") + "F02.TDS");
  EXPECT_EQ(at(21, 0), cell("F54.TDS") + cell("F55.TDS") + "F56.TDS");
  EXPECT_EQ(at(22, 0), "");
  EXPECT_EQ(at(23, 0), "D=PgDn  U=PgUp  Esc (Exit Directory)");

  ttg("UU");  // no page before the first
  EXPECT_EQ(at(3, 0).substr(0, 7), "F00.TDS");
  // Small letters turn pages here, unlike in the introduction viewer. Row 4 must be blank, so
  // nothing of the fuller first page may remain.
  ttg("Ud");
  EXPECT_EQ(at(0, 0), "FILES IN: " + cfg().user_dir);
  EXPECT_EQ(at(3, 0), cell("F57.TDS") + cell("F58.TDS") + "[ZDIR]");
  EXPECT_EQ(at(4, 0), "");
  ttg("U" + pgdn() + "D");  // D at the end is ignored
  EXPECT_EQ(at(3, 0).substr(0, 7), "F57.TDS");
  ttg("UDu");
  EXPECT_EQ(at(3, 0).substr(0, 7), "F00.TDS");
  EXPECT_EQ(at(21, 0).substr(52), "F56.TDS");
  // Enter at the end, or ESC anywhere, ends the listing.
  ttg("U\r\r");
  EXPECT_EQ(at(3, 31), "KORV PROCEDURES: TTGs");
  ttg("U" + ESC);
  EXPECT_EQ(at(3, 31), "KORV PROCEDURES: TTGs");
  atg("UD" + ESC);
  EXPECT_EQ(at(3, 31), "KORV PROCEDURES: ATGs");
}

// An empty directory gets a message page instead of a listing, and the script returns to the menu
// with Enter.
TEST_F(menus_test, ListingOfAnEmptyDirectory) {
  ttg("U");
  EXPECT_EQ(at(7, 0), "NO FILES IN " + cfg().user_dir);
  EXPECT_EQ(at(23, 0), "Press <Enter> to return to KORV Procedures");
  ttg("U" + ESC + ENTER);
  EXPECT_EQ(at(3, 31), "KORV PROCEDURES: TTGs");
}

// --- messages of the file loader ---------------------------------------------

// Keeps the screen of every wait for a key, since run_korv clears it at the end.
struct recording_keys : con::scripted_keys {
  using con::scripted_keys::scripted_keys;
  std::vector<std::string> screens;
  // Reads the shared screen text instead of the argument, giving the same row format as the other
  // tests use.
  void show(const con::screen&) override { screens.push_back(con::screen_text()); }
};

// Stands in for a procedure whose input file fails to load. The result of the load is ignored,
// since only the message it leaves on screen matters.
void load_damaged() {
  show_processing();
  des d;
  load_input_tds("BAD", d);
}

TEST_F(menus_test, LoaderMessageOfTheProgramStaysReadableOnScreen) {
  ASSERT_GT(store_tds(path("GOOD"), make_des(3, {{0, 1, 1}, {1, 2, 2}})), 0);
  // Keeping no more than the first 60 bytes of a good file makes the loader run out of data and
  // report a reading error.
  write_file("BAD.TDS", read_file("GOOD.TDS").substr(0, 60));
  set_io_message_sink(nullptr);  // as in the program: run_korv points it at the screen
  procedure_table t;
  t.ttg.push_back({"2", load_damaged});
  // The space passes the banner, T opens the TTG menu and 2 runs load_damaged. The script then
  // ends at the return prompt.
  recording_keys keys(" T2");
  con::set_key_source(&keys);
  run_korv("", t);
  // keys is a local object, so the global key source must let go of it before the test returns.
  con::set_key_source(nullptr);
  // The return prompt waits with the message above rows 22 and 23.
  std::string at_prompt;
  for (const std::string& s : keys.screens)
    if (s.find("Press <Enter> to return") != std::string::npos) at_prompt = s;
  std::istringstream lines(at_prompt);
  std::vector<std::string> rows;
  for (std::string l; std::getline(lines, l);) rows.push_back(l);
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[20].rfind("io_desff: ", 0), 0u) << at_prompt;
  // The message may wrap at the edge of the screen, so both rows are joined before the search.
  EXPECT_NE((rows[20] + rows[21]).find("a reading error has occurred"), std::string::npos);
  EXPECT_EQ(rows[23], "Press <Enter> to return to KORV Procedures");
}

// The one procedure table: every row is reached by a key sequence its menu
// offers, no two rows share a menu key or a record name, and a row either
// runs the skeleton (a compute function and prompts) or brings its own
// dialog.
TEST(procedure_table, RowsAreReachableAndDistinct) {
  // Keys are stored together with their menu because both menus may use the same sequence, such as
  // "0". Record names have no such pairing and must be unique across both.
  std::set<std::pair<int, std::string>> keys;
  std::set<std::string> records;
  for (const procedure* p : procedure_rows()) {
    SCOPED_TRACE(p->keys);
    ASSERT_NE(p->menu, menu_id::none);
    EXPECT_TRUE(p->menu == menu_id::ttg ? ttg_offers(p->keys) : atg_offers(p->keys));
    EXPECT_TRUE(keys.insert({int(p->menu), p->keys}).second);
    if (p->record) {
      EXPECT_TRUE(records.insert(p->record).second) << p->record;
    }
    EXPECT_TRUE(p->dialog || (p->compute && !p->prompts.empty()));
    // A row with a dialog but no compute function passes the check above. If it also has a record
    // name and no batch function of its own, nothing could run it in batch, so compute is
    // required.
    if (p->record && !p->batch) {
      EXPECT_NE(p->compute, nullptr);
    }
  }
  const procedure_table t = all_procedures();
  // No row may be lost or doubled when the table is built: each goes to one of the two menus, and
  // each record name gives one batch entry.
  EXPECT_EQ(t.ttg.size() + t.atg.size(), procedure_rows().size());
  EXPECT_EQ(t.batch.size(), records.size());
}

}  // namespace
}  // namespace korv::test
