// links: korv_show
#include "model/io_desff.h"
#include "show/show_text.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// Counts up from 1 in steps of two: odd(7) ends at 13 and odd(14) at 27. An n of zero gives an
// empty list.
std::vector<uint16_t> odd(int n) {
  std::vector<uint16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(uint16_t(2 * i + 1));
  return v;
}

class ShowDat : public user_dir_test {
 protected:
  // Kind -1 marks the file as control data. A failed ASSERT_GT leaves store alone, not the test
  // that called it. A second call in one test replaces D.
  void store(std::vector<des_state> records) {
    des d;
    d.kind = -1;
    d.states = std::move(records);
    ASSERT_GT(store_tds(path("D"), d), 0);
  }
  const std::string open = "d" + ENTER;
};

TEST_F(ShowDat, AllRecordsEmpty) {
  store({{}, {}});
  run_dialog(show_dat_procedure, open + "x" + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "D");
  EXPECT_EQ(trimmed(row(3)), "Control data are displayed as a list of supervisor states");
  EXPECT_EQ(trimmed(row(5)), "be disabled or forced there.");
  EXPECT_EQ(trimmed(row(7)), "empty.");
}

// The two prompts differ by one letter at the end, so they are compared in full. Record {2}
// disables an uncontrollable event, hence the verdict on row 7.
TEST_F(ShowDat, PromptsOfAnEmptyAndAFullList) {
  store({{}, {}});
  run_dialog(show_dat_procedure, open);
  EXPECT_EQ(trimmed(row(23)), "Press <Enter> to return to KORV Procedure");
  store({dat_record({2})});
  run_dialog(show_dat_procedure, open);
  EXPECT_EQ(trimmed(row(7)), "D is:  Uncontrollable.");
  EXPECT_EQ(trimmed(row(23)), "Press <Enter> to return to KORV Procedures");
}

// Record 1, with three entries, follows the six of record 0 on one row. Seven or more entries take
// a row of their own, and the empty record 2 gets no label. Row 14 holds thirteen events after its
// label; the fourteenth, 27, wraps to stand below the first.
TEST_F(ShowDat, LineSharingWrappingAndForcedMarks) {
  store({dat_record(odd(6)), dat_record({0, 2}, {5}), {}, dat_record(odd(7)), dat_record({2}),
         dat_record(odd(14))});
  run_dialog(show_dat_procedure, open);
  EXPECT_EQ(trimmed(row(7)), "D is:  Uncontrollable.");
  EXPECT_EQ(trimmed(row(9)), "control data:");
  EXPECT_EQ(trimmed(row(11)), "       0:   1    3    5    7    9   11    1:   0    2    5f");
  EXPECT_EQ(trimmed(row(12)), "       3:   1    3    5    7    9   11   13");
  EXPECT_EQ(trimmed(row(13)), "       4:   2");
  EXPECT_EQ(trimmed(row(14)),
            "       5:   1    3    5    7    9   11   13   15   17   19   21   23   25");
  EXPECT_EQ(trimmed(row(15)), "           27");
}

TEST_F(ShowDat, PagesForwardAndBack) {
  // Records of 7 entries, one line each: the line of record 11 is opened on
  // row 22, and its entries go on at the top of the next page.
  std::vector<des_state> recs(30, dat_record(odd(7)));
  store(recs);
  // trimmed leaves leading blanks in place. Entries carried over to a new page start at the left
  // edge, without the indent that a wrapped row has.
  const std::string seven = "   1    3    5    7    9   11   13";
  // Verdict and heading push record r down to row 11 + r here, so record 11 falls on row 22.
  run_dialog(show_dat_procedure, open);
  EXPECT_EQ(trimmed(row(21)).substr(0, 9), "      10:");
  EXPECT_EQ(trimmed(row(22)), "      11:");
  EXPECT_EQ(trimmed(row(23)),
            "Press <Enter> or n to page table, p to page back or <ESC> to cancel");
  // Without the heading, record r of this page stands on row r - 4: 12 on row 8, 26 on row 22,
  // with its entries again left for the next page.
  run_dialog(show_dat_procedure, open + ENTER);
  EXPECT_EQ(trimmed(row(7)), seven);
  EXPECT_EQ(trimmed(row(8)).substr(0, 9), "      12:");
  EXPECT_EQ(trimmed(row(22)), "      26:");
  run_dialog(show_dat_procedure, open + "n" + pgdn());
  EXPECT_EQ(trimmed(row(7)), seven);
  EXPECT_EQ(trimmed(row(10)).substr(0, 9), "      29:");
  EXPECT_EQ(trimmed(row(23)), "Press <Enter> to return to KORV Procedures");
  run_dialog(show_dat_procedure, open + ENTER + ENTER + "p");
  EXPECT_EQ(trimmed(row(7)), seven);
  EXPECT_EQ(trimmed(row(8)).substr(0, 9), "      12:");
  // Reached by paging back, the first page has record 0 on row 8, not on row 11 as when the
  // display opens.
  run_dialog(show_dat_procedure, open + ENTER + ENTER + "p" + pgup());
  EXPECT_EQ(trimmed(row(8)).substr(0, 9), "       0:");
  // p on the first page and n at the end change nothing; Enter at the end
  // ends the display.
  run_dialog(show_dat_procedure, open + "p" + ENTER + ENTER + "n" + ENTER);
  EXPECT_EQ(keys_left(), 0u);
}

class ShowTxt : public user_dir_test {};

// Each line takes width + 2 bytes with its line end, so 50 lines of width 10 make the 600 bytes
// expected in the history title. A width below 8 would cut into the numbers.
std::string numbered_lines(int n, int width) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    std::string l = "line " + std::to_string(100 + i);
    l.resize(size_t(width), '.');
    s += l + "\r\n";
  }
  return s;
}

// Twenty text rows, 2 to 21, split 50 lines into pages starting at 100, 120 and 140; the last
// holds ten lines.
TEST_F(ShowTxt, HistoryOpensAtItsLastPageAndPagesBack) {
  write_file("MAKEIT.TXT", numbered_lines(50, 10));
  run_dialog(show_txt_procedure, "makeit" + ENTER);
  EXPECT_EQ(row(0).substr(0, 15), "MAKEIT     600 ");
  EXPECT_EQ(trimmed(row(2)), "line 140..");
  EXPECT_EQ(trimmed(row(11)), "line 149..");
  EXPECT_EQ(trimmed(row(23)), " D=PgDn  U=PgUp  Esc (Exit Show)");
  run_dialog(show_txt_procedure, "makeit" + ENTER + "u");
  EXPECT_EQ(trimmed(row(2)), "line 120..");
  run_dialog(show_txt_procedure, "makeit" + ENTER + "u" + pgup());
  EXPECT_EQ(trimmed(row(2)), "line 100..");
  EXPECT_EQ(trimmed(row(21)), "line 119..");
}

TEST_F(ShowTxt, LongLinesCountAsTheirScreenRows) {
  write_file("LONG.TXT", numbered_lines(25, 100));
  run_dialog(show_txt_procedure, "long" + ENTER);
  EXPECT_EQ(trimmed(row(2)), std::string("line 100") + std::string(72, '.'));
  EXPECT_EQ(trimmed(row(3)), std::string(20, '.'));
  EXPECT_EQ(trimmed(row(20)), "line 109" + std::string(72, '.'));
  run_dialog(show_txt_procedure, "long" + ENTER + "d");
  EXPECT_EQ(trimmed(row(2)).substr(0, 8), "line 110");
  run_dialog(show_txt_procedure, "long" + ENTER + "d" + ENTER + "d" + ENTER);
  EXPECT_EQ(keys_left(), 0u);
}

}  // namespace
}  // namespace korv::test
