// links: korv_app
// Whole screens written out cell by cell: the procedure menus, the reset
// dialogue, the introduction viewer at its limits, the listing of long names,
// the file-name prompt's line feeds, the closing rows of a run and the
// wrapping of history records.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/io_desff.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// A blank 80 x 25 grid with texts placed at (row, column).
struct grid {
  // Each row starts at the full 80 columns because screen rows are compared with their trailing
  // blanks.
  std::vector<std::string> rows = std::vector<std::string>(25, std::string(80, ' '));
  // Replaces as many cells as the text has characters, so the row stays 80 wide as long as the
  // text fits; a longer text would lengthen the row and fail the comparison. Returns the grid so
  // that calls can be chained.
  grid& at(int r, int c, const std::string& text) {
    rows[size_t(r)].replace(size_t(c), text.size(), text);
    return *this;
  }
};

// Keeps the screen of every wait for a key (not of the other flushes).
struct recording_keys : con::scripted_keys {
  using con::scripted_keys::scripted_keys;
  // Entry k is the screen at the moment key k was asked for, before that key had any effect. A
  // request beyond the end of the script is recorded too, since the screen is saved first.
  std::vector<std::string> screens;
  int get() override {
    screens.push_back(con::screen_text());
    return con::scripted_keys::get();
  }
};

// Gives each test its own working directory and settings file, and resets the menu switches. These
// belong to the whole process, so they must be put back or they would carry over into later tests.
class whole_screens : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    // The old directory has to be read before the move on the next line, or TearDown could not
    // return to it.
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    // Settings are directed into the test's directory, which lets a test check whether korv.ini
    // was written.
    setenv("KORV_INI", (root_ / "korv.ini").c_str(), 1);
    switch_to_atg = switch_to_ttg = 0;
  }
  void TearDown() override {
    // Leaves the test's directory before the base class tears down, so the process is not standing
    // in it during that step or when the next test starts.
    fs::current_path(old_cwd_);
    unsetenv("KORV_INI");
    user_dir_test::TearDown();
  }
  // Compares all 25 rows over their full width, so stray text anywhere on the screen fails the
  // test, not only wrong text in the expected places.
  void expect_screen(const grid& g) const {
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), g.rows[size_t(r)]) << "row " << r;
  }
  fs::path old_cwd_;
};

// --- procedure menus ----------------------------------------------------------

TEST_F(whole_screens, TtgMenuWholeScreen) {
  // The files may be empty because the menu only counts them; they give the 2 in its last line.
  write_file("A.TDS", "");
  write_file("B.TDS", "");
  // With an empty script the menu is drawn and the run ends at its first request for a key, which
  // leaves the menu on the screen.
  run_keys("", [] { ttg_menu(procedure_table{}); });
  grid g;
  g.at(3, 31, "KORV PROCEDURES: TTGs");
  const char* left[] = {"0: Create",   "1: Selfloop",    "2: Trim",     "3: Sync",
                        "4: Meet",     "5: Supcon",      "6: Mutex",    "7: Condat",
                        "8: Supreduce", "9: Minstate",   "10: Complement", "11: Localize"};
  for (int i = 0; i < 12; ++i) g.at(6 + i, 5, left[i]);
  g.at(6, 31, "P0: Project").at(7, 31, "P1: Convert");
  g.at(9, 31, "H0: Vocalize").at(10, 31, "H1: Outconsis").at(11, 31, "H2: Hiconsis");
  g.at(12, 31, "H3: Higen").at(13, 31, "H4: Allevents").at(16, 31, "R1: Supnorm");
  const char* right[] = {"I: Isomorph",
                         "N: Nonconflict",
                         "E: Edit",
                         "B: BFS-recode",
                         "U: User file directory",
                         "SE/SA/SX: Show TDS/DAT/TXT",
                         "FE/FA/FD: File TDS/DAT/ATS",
                         "GA/GB: Export DaVinci file",
                         "CE/DE: Convert/Display TDS"};
  for (int i = 0; i < 9; ++i) g.at(6 + i, 53, right[i]);
  g.at(16, 53, "A: Go to ATG procedures").at(17, 53, "X: Exit to main menu");
  g.at(19, 31, "Procedure desired: ");
  g.at(21, 5, "User directory: " + cfg().user_dir);
  g.at(23, 5, "Number files: 2");
  expect_screen(g);
  EXPECT_EQ(con::cursor_row(), 19);
  // The prompt starts at column 31 and is 19 characters long with its trailing blank, so the
  // cursor waits at 50.
  EXPECT_EQ(con::cursor_col(), 50);
}

TEST_F(whole_screens, AtgMenuWholeScreen) {
  run_keys("", [] { atg_menu(procedure_table{}); });
  grid g;
  g.at(3, 31, "KORV PROCEDURES: ATGs");
  const char* left[] = {"0: Create", "1: Selfloop", "2: Trim",      "3: Timed Graph",
                        "4: Compose", "5: Mutex",   "6: Complement"};
  // This menu's columns begin on row 7, one lower than in the TTG menu, and its last line falls on
  // row 24, the bottom of the screen.
  for (int i = 0; i < 7; ++i) g.at(7 + i, 5, left[i]);
  g.at(16, 5, "I: Isomorph");
  const char* right[] = {"E: Edit",      "B: BFS-recode",       "U: User file directory",
                         "SE: Show ADS", "FE/FD: File ADS/AAS", "GA/GB: Export DaVinci file",
                         "CE/DE: Convert/Display ADS"};
  for (int i = 0; i < 7; ++i) g.at(7 + i, 53, right[i]);
  g.at(15, 53, "T: Go to TTG procedures").at(16, 53, "X: Exit to main menu");
  g.at(20, 31, "Procedure desired: ");
  g.at(22, 5, "User directory: " + cfg().user_dir);
  g.at(24, 5, "Number files: 0");
  expect_screen(g);
  EXPECT_EQ(con::cursor_row(), 20);
  EXPECT_EQ(con::cursor_col(), 50);
}

TEST_F(whole_screens, UnreadableUserDirectoryInTheMenus) {
  // The directory is never created, so there is nothing to count and the menu shows a message in
  // place of the number.
  cfg().user_dir = (root_ / "gone").string() + "/";
  run_keys("", [] { ttg_menu(procedure_table{}); });
  EXPECT_EQ(row(23), grid().at(23, 5, "Number files: DIRECTORY NOT SET!").rows[23]);
  // A long directory is shortened to 3 + "..." + its last 52 characters.
  const std::string deep = "/" + std::string(70, 'd') + "/";
  // The path has 72 characters and is shown in 3 + 3 + 52 = 58: the slash and two d's, the dots,
  // then 51 d's and the closing slash.
  cfg().user_dir = deep;
  run_keys("", [] { atg_menu(procedure_table{}); });
  EXPECT_EQ(row(22), grid().at(22, 5, "User directory: /dd..." + deep.substr(deep.size() - 52)).rows[22]);
}

// --- reset dialogue -----------------------------------------------------------

TEST_F(whole_screens, ResetDialogueTextsInOrder) {
  const std::string dir = cfg().user_dir_text;
  // R opens the dialogue and each n answers one of its two questions. The script then runs out at
  // the last prompt, which keeps the whole text on the screen.
  run_keys("Rnn", [] { main_loop(procedure_table{}); });
  grid g;
  g.at(2, 0, "            RESETTING USER FILE DIRECTORY PATH");
  g.at(4, 0, "Files that you create while using KORV will be stored, by default,");
  g.at(5, 0, "in the current directory.  However, it is often convenient to copy");
  g.at(6, 0, "these files into a ramdisk or other location for speed of processing ");
  g.at(7, 0, "during the session.");
  g.at(9, 0, "If you wish to use an alternative directory, enter the corresponding");
  g.at(10, 0, "path (e.g.  C: or C:\\KORV ) in response to the prompt.");
  g.at(13, 0, "Current directory path is " + dir + ". OK?  (*y/n)  n");
  g.at(15, 0, "Have you created an alternative user directory? (*y/n)  n");
  g.at(17, 0, "Create new directory at the OS level,");
  g.at(18, 0, "then restart KORV.");
  g.at(20, 0, "Press any key to continue   ");
  expect_screen(g);
  EXPECT_EQ(con::cursor_row(), 20);
  // The prompt is 28 characters long counting its three trailing blanks, and the cursor stays
  // right behind it.
  EXPECT_EQ(con::cursor_col(), 28);
}

TEST_F(whole_screens, ResetToAMissingDirectory) {
  // An upper-case N is accepted like n and echoed as typed. The y then leads to the path prompt,
  // which the first test never reaches.
  run_keys("RNy/no/such" + ENTER, [] { main_loop(procedure_table{}); });
  EXPECT_EQ(row(13).substr(0, 26 + cfg().user_dir_text.size()),
            "Current directory path is " + cfg().user_dir_text);
  // The row is checked in two pieces: 26 characters of fixed text plus the directory, then the 16
  // characters of the question and its answer.
  EXPECT_EQ(row(13).substr(26 + cfg().user_dir_text.size(), 16), ". OK?  (*y/n)  N");
  // A search with rfind limited to position 0 is a prefix test, so what follows the question is
  // left open here.
  EXPECT_EQ(row(15).rfind("Have you created an alternative user directory? (*y/n)  ", 0), 0u);
  EXPECT_EQ(row(17), grid().at(17, 0, "Enter path for new user directory:  /no/such").rows[17]);
  EXPECT_EQ(row(19), grid().at(19, 0, "Directory /no/such does not exist!").rows[19]);
  EXPECT_EQ(row(23), grid().at(23, 0, "Press <Enter> to return KORV Procedures  ").rows[23]);
  // A refused path must not be saved as the new setting.
  EXPECT_FALSE(fs::exists(root_ / "korv.ini"));
}

// --- introduction ---------------------------------------------------------------

TEST_F(whole_screens, IntroductionPageLongerThanTheScreen) {
  // Lines past row 22 land on row 23 without line feeds; the prompt then
  // clears that row.  Row 24 is never written.
  std::ofstream info(root_ / "korvinfo.txt", std::ios::binary);
  for (int i = 1; i <= 30; ++i) info << "L" << i << "\n";
  // A line with $ ends a page, so the first page has 30 lines and the second has two.
  info << "$\n#\nlast\n";
  info.close();
  run_keys("I", [] { main_loop(procedure_table{}); });
  grid g;
  // L1 to L23 fill rows 0 to 22. L24 to L30 all land on row 23, where the prompt replaces them.
  for (int i = 1; i <= 23; ++i) g.at(i - 1, 0, "L" + std::to_string(i));
  g.at(23, 0, " D=PgDn  U=PgUp  Esc (Return to Main Options)  ");
  expect_screen(g);

  // The second page: '#' gives an empty line; Enter at the end is ignored.
  run_keys("I\r\r", [] { main_loop(procedure_table{}); });
  grid g2;
  g2.at(1, 0, "last");
  g2.at(23, 0, " D=PgDn  U=PgUp  Esc (Return to Main Options)  ");
  expect_screen(g2);
}

// --- listing ----------------------------------------------------------------------

TEST_F(whole_screens, ListingPadsShortNamesAndKeepsLongOnes) {
  // The name is longer than a normal column of the listing, so it tests that names are not cut.
  write_file("ABCDEFGHIJKLMNOPQRSTUVWXYZ.TDS", "");  // 30 characters
  write_file("B", "");
  fs::create_directories(root_ / "user" / "C");
  run_keys("U", [] { ttg_menu(procedure_table{}); });
  grid g;
  g.at(0, 0, "FILES IN: " + cfg().user_dir);
  // Four blanks still follow the long name, which puts B at column 34. B is padded to 26
  // characters, so the directory, shown in brackets, starts at column 60.
  g.at(3, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ.TDS    B" + std::string(25, ' ') + "[C]");
  g.at(23, 0, "D=PgDn  U=PgUp  Esc (Exit Directory)  ");
  expect_screen(g);
}

// --- the file-name prompt ------------------------------------------------------


TEST_F(whole_screens, FileNamePromptLineFeeds) {
  ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 1}})), 0);
  // The script is a missing input, a valid input, an output name that exists, n to refuse the
  // overwrite, the same name again, Enter to accept the overwrite, and Enter for the return
  // prompt.
  recording_keys keys("nope" + ENTER + "t1" + ENTER + "t1" + ENTER + "n" + "T1" + ENTER + ENTER +
                      ENTER);
  con::set_key_source(&keys);
  // If the dialog asks for more keys than the script holds, the exception is caught so that the
  // key source is still reset and the count below reports the difference.
  try {
    run_procedure(copy_dialog);
  } catch (const con::keys_exhausted&) {
  }
  // The key source points to a local object and must be withdrawn before that object is destroyed.
  con::set_key_source(nullptr);
  // One screen per key: 5 + 3 + 3 + 1 + 3 + 1 + 1 = 17. The first twelve keys, 0 to 11, end with
  // the n, so index 12 is the first key of the second output name.
  ASSERT_EQ(keys.screens.size(), 17u);
  // The screen at the first key of the second output name: the missing
  // input, the refused overwrite and the new prompt, each in its row.
  const std::vector<std::string> at_new_name = lines_of(keys.screens[12]);
  const std::vector<std::string> want = {
      "COPY",
      "",
      "DES2 = COPY (DES1)",
      "",
      "Enter name of DES1:  NOPE",
      "",
      "Filename NOPE not in directory!",
      "",
      "Enter name of DES1:  T1",
      "",
      "Enter name of DES2:  T1",
      "",
      "Filename T1 already exists.  OK to overwrite?  (*y/n)  n",
      "",
      "Enter name of DES2:",
  };
  // These lines come without trailing blanks, unlike those of row(), so they can be compared with
  // short literals.
  for (size_t r = 0; r < want.size(); ++r) EXPECT_EQ(at_new_name[r], want[r]) << "row " << r;
  EXPECT_EQ(at_new_name[23], "Press <ESC> to cancel");

  // Enter at the overwrite question accepts without an echo; the run ends
  // at the return prompt on row 23.
  const std::vector<std::string> at_return = lines_of(keys.screens.back());
  EXPECT_EQ(at_return[16], "Filename T1 already exists.  OK to overwrite?  (*y/n)");
  EXPECT_EQ(at_return[22], "");
  EXPECT_EQ(at_return[23], "Press <Enter> to return to KORV Procedures");
  // The record is written for the accepted overwrite only; the missing input and the refused name
  // leave no trace in the history.
  EXPECT_EQ(history(), "T1 = Copy(T1)  (2,1)\n\n");
  EXPECT_EQ(row(22), std::string(80, ' '));
  EXPECT_EQ(row(23), grid().at(23, 0, "Freeing memory:  Please wait...").rows[23]);
}

void prompt_low() {
  con::clear_screen();
  // The text on row 0 shows afterwards whether the prompt cleared the screen.
  con::put("old text");
  // The column comes first here and the row second, the reverse of grid::at.
  con::set_cursor(0, 22);
  std::string name;
  ask_input("Name:  ", ".TDS", name);
}

TEST_F(whole_screens, FileNamePromptAtTheBottomStartsAgainAtTheTop) {
  // A prompt on row 22 is written in place.
  run_dialog(prompt_low, "NOP");
  grid g;
  g.at(0, 0, "old text").at(22, 0, "Name:  NOP").at(23, 0, "Press <ESC> to cancel");
  expect_screen(g);

  // The missing-file message and its line feeds leave the cursor below
  // row 22: the next prompt clears the screen and starts on row 1.
  run_dialog(prompt_low, "NOPE" + ENTER);
  grid after;
  after.at(1, 0, "Name:  ").at(23, 0, "Press <ESC> to cancel");
  expect_screen(after);
  EXPECT_EQ(con::cursor_row(), 1);
  EXPECT_EQ(con::cursor_col(), 7);
}

// --- closing rows of a run ---------------------------------------------------------

void greedy_filing() {
  proc_header("COPY", "DES2 = COPY (DES1)");
  show_processing();
  // The flag is raised by hand just before filing, so the failure path runs without a really large
  // automaton.
  mem_error = 1;
  file_result_tds(make_des(1, {}), "BIG", "BIG = Copy(T1)", false);
}

TEST_F(whole_screens, OutOfMemoryClosing) {
  // The single Enter is for the return prompt; one recorded screen therefore shows that the
  // failure asks no question of its own.
  recording_keys keys(ENTER);
  con::set_key_source(&keys);
  run_procedure(greedy_filing);
  con::set_key_source(nullptr);
  ASSERT_EQ(keys.screens.size(), 1u);
  const std::vector<std::string> at_prompt = lines_of(keys.screens[0]);
  EXPECT_EQ(at_prompt[16], "Problem too large -- out of memory!");
  EXPECT_EQ(at_prompt[22], "");
  EXPECT_EQ(at_prompt[23], "Press <Enter> to return to KORV Procedures");
  // The flag is global and has to be cleared by the end of the run, or the next procedure would
  // start out as failed.
  EXPECT_EQ(mem_error, 0);
  EXPECT_FALSE(exists("BIG.TDS"));
  EXPECT_FALSE(exists("MAKEIT.TXT"));
}

void filing_of_create() {
  con::clear_screen();
  // Rows 18 to 22 are filled so that the rows cleared around the message can be told from those
  // left alone.
  for (int r = 18; r < 23; ++r) {
    con::set_cursor(0, r);
    con::put("xxxxxxxxxx");
  }
  filed_message("NEW", ".ADS");
}

TEST_F(whole_screens, FiledMessageRows) {
  run_dialog(filing_of_create, ENTER);
  // Rows 19 to 21 were cleared; the message is on row 20.
  grid g;
  // Row 18 lies above the cleared area and keeps its text. Row 22 is blank by the end of the run
  // as well, so it has no entry here.
  g.at(18, 0, "xxxxxxxxxx");
  g.at(20, 0, "NEW has been filed as " + cfg().user_dir + "NEW.ADS");
  g.at(23, 0, "Freeing memory:  Please wait...");
  expect_screen(g);
}

// --- history records -------------------------------------------------------------

TEST(history_records, WrappingAt74Columns) {
  const std::string x70(70, 'x');
  struct {
    std::string record;
    // The number of blanks put before a continuation line, which leaves 74 - indent characters for
    // text: with 6, the 146 b's split into 68 + 68 + 10.
    int indent;
    // In the last case "A = " and 70 x's fill the 74 columns exactly, so the counts move to the
    // next line and keep their own two blanks behind the indent.
    std::string want;
  } cases[] = {
      // A line of exactly 74 characters stays whole.
      {"SUP = " + std::string(68, 'a') + "\n\n", 6, "SUP = " + std::string(68, 'a') + "\n\n"},
      // Continuation lines wrap again after their own 74th character.
      {"SUP = " + std::string(68 + 68 + 10, 'b') + "\n\n", 6,
       "SUP = " + std::string(68, 'b') + "\n      " + std::string(68, 'b') + "\n      " +
           std::string(10, 'b') + "\n\n"},
      // The computing-time line starts at column 0 and is not wrapped.
      {"A = " + x70 + "  (1,0)\n    Computing time =      0 sec\n\n", 4,
       "A = " + x70 + "\n    " + "  (1,0)\n    Computing time =      0 sec\n\n"},
  };
  for (const auto& c : cases) {
    // Names the record in the failure message, since the cases share one assertion.
    SCOPED_TRACE(c.record);
    EXPECT_EQ(wrap_record(c.record, c.indent), c.want);
  }
}

TEST_F(whole_screens, RecordsReachTheHistoryAsWritten) {
  wrote_history_ = true;  // texts of the test's own, not records
  cfg().clocking = 1;
  // Both marks are set back to back, so the measured time is 0 seconds and the expected text is
  // fixed.
  mark_start();
  mark_end();
  // The argument is the number of blanks before the time text, which begins with its own line
  // feed; a record passed to append_history needs no line feed before it.
  ASSERT_TRUE(append_history("T2 = Trim(T1)  (5,7)" + computing_time_text(5) + "\n\n"));
  // The first line takes 68 of the 94 z's and the second the other 26. The time line keeps its own
  // six blanks and gets no further indent.
  ASSERT_TRUE(append_wrapped("SUP = " + std::string(94, 'z') + computing_time_text(6) + "\n\n", 6));
  EXPECT_EQ(history(),
            "T2 = Trim(T1)  (5,7)\n     Computing time =      0 sec\n\n"
            "SUP = " + std::string(68, 'z') + "\n      " + std::string(26, 'z') +
                "\n      Computing time =      0 sec\n\n");
  cfg().clocking = 0;
  // With clocking off the text is empty, so callers can append it to a record without asking
  // first.
  EXPECT_EQ(computing_time_text(5), "");
}

}  // namespace
}  // namespace korv::test
