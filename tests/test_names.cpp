// links: korv_app
// One name rule wherever a name comes in (a prompt, a template's file name,
// a history record): what passes can be typed at a prompt and reads back
// from its record.
#include "app/procedures.h"
#include "formats/templates.h"
#include "formats/ui/template_procedures.h"
#include "model/io_desff.h"
#include "ops/ui/trim_procedures.h"
#include "shell/batch.h"
#include "shell/names.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// The cases also pin which fault wins when a name has several: the long second name contains a
// space too but reports too_long, and three spaces report blank, not blank_ends. The length limit
// is tested on both sides, 20 digits passing and 21 failing. The last case gives an explicit size
// of 6, because a plain literal would end at its NUL and test X.ATS instead.
TEST(name_rule, every_fault_of_a_name) {
  const struct {
    std::string name;
    name_fault fault;
  } cases[] = {
      {"T1", name_fault::none},
      {"A B-C_D.E+F!*~:;'\"<>?&%$@^{}|`", name_fault::too_long},
      {"AB-C_D.E+F!*~:;'<>?", name_fault::none},
      {"A B", name_fault::inner_space},
      {"12345678901234567890", name_fault::none},
      {"123456789012345678901", name_fault::too_long},
      {"", name_fault::blank},
      {"   ", name_fault::blank},
      {" X", name_fault::blank_ends},
      {"X ", name_fault::blank_ends},
      {"#C", name_fault::leading_hash},
      {"C#", name_fault::none},
      {"A,B", name_fault::record_syntax},
      {"A(B", name_fault::record_syntax},
      {"A=B", name_fault::record_syntax},
      {"A]", name_fault::record_syntax},
      {"../X", name_fault::path_part},
      {"A/B", name_fault::path_part},
      {"A\\B", name_fault::path_part},
      {"lower", name_fault::lower_case},
      {"X\x01", name_fault::not_typable},
      {"X\t", name_fault::not_typable},
      {"X\x7f", name_fault::not_typable},
      {"X\xc3\xa9", name_fault::not_typable},
      {std::string("X.ATS\0", 6), name_fault::not_typable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_rule(c.name), c.fault);
    // The message and the enum must agree: the text is empty exactly for a name without a fault.
    EXPECT_EQ(name_problem(c.name).empty(), c.fault == name_fault::none);
  }
}

// T1 has two states and two transitions, which is where the (2,2) in the expected records comes
// from. A failed store is fatal in SetUp, so a test body does not run without its input.
class names_test : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0})), 0);
  }
};

TEST_F(names_test, a_prompt_refuses_a_name_a_record_would_lose) {
  const struct {
    std::string typed, message;
  } cases[] = {
      {"#X", "Filename #X refused: a name may not begin with '#'!"},
      {"A B", "Filename A B refused: a name may not contain a space!"},
      {"  A B  ", "Filename A B refused: a name may not contain a space!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto screen = run_dialog(trim_tds_procedure, "T1" + ENTER + ENTER + c.typed + ENTER);
    EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    // Row 12 must equal the bare prompt, so the refused text is gone and the dialog waits for
    // another name. The padded case expects plain A B in its message: outer spaces are stripped
    // before the name is judged.
    EXPECT_EQ(lines_of(screen)[12], "Enter new name for TDS2 ....") << screen;
  }
  EXPECT_FALSE(exists("MAKEIT.TXT"));
  // The ordinary name still files, and reads back.
  run_dialog(trim_tds_procedure, "T1" + ENTER + ENTER + "C#" + ENTER + ENTER);
  EXPECT_EQ(history(), "C# = Trim(T1)  (2,2)\n\n");
  // With the filed result removed, its return below can come from the replayed record alone.
  fs::remove(path("C#.TDS"));
  EXPECT_EQ(run_batch_records(split_records(history()), all_procedures().batch), 0);
  EXPECT_TRUE(exists("C#.TDS"));
}

TEST_F(names_test, a_record_naming_what_no_prompt_can_type_is_refused) {
  write_file("X.ATS", "the user's template");
  const auto& table = all_procedures().batch;
  // The explicit sizes keep the NUL inside the string: 5 + 1 + 11 = 17 and 10 + 1 + 11 = 22. A
  // path handled as a C string would end at that NUL and reach the user's X.ATS or the history
  // file, hence the checks on both below. The last record has its bad character in the operand,
  // not in the result.
  const std::string refused[] = {
      std::string("X.ATS\0 = Trim(T1)", 17),
      std::string("MAKEIT.TXT\0 = Trim(T1)", 22),
      "X\x01 = Trim(T1)",
      "X\x7f = Trim(T1)",
      "X\xc3\xa9 = Trim(T1)",
      "#C = Trim(T1)",
      "ABCDEFGHIJKLMNOPQRSTU = Trim(T1)",
      "T2 = Trim(T\x02)",
  };
  for (const std::string& rec : refused) {
    SCOPED_TRACE(rec);
    EXPECT_NE(run_batch_records({rec}, table), 0);
  }
  EXPECT_EQ(read_file("X.ATS"), "the user's template");
  EXPECT_FALSE(exists("MAKEIT.TXT"));
  // The two entries are T1.TDS and X.ATS. Counting them catches a stray file under whatever name a
  // refused record might have produced.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "user"), fs::directory_iterator()), 2);
  // Lower case is what a prompt would make of it: upper-cased.
  EXPECT_EQ(run_batch_records({"t2 = Trim(t1)"}, table), 0);
  EXPECT_EQ(history(), "T2 = Trim(T1)  (2,2)\n\n");
}

TEST_F(names_test, filing_all_templates_skips_names_no_prompt_can_type) {
  // One template text serves for every file, so the names alone decide what is filed and what is
  // skipped.
  const std::string tpl = filled_template("N", template_kind::ats, make_des(1, {{0, 1, 0}}, {0}));
  for (const char* f : {"GOOD.ATS", "a,b.ATS", "lower.ATS", "#C.ATS", "ABCDEFGHIJKLMNOPQRSTU.ATS",
                        "TAB\t.ATS"})
    write_file(f, tpl);
  // The keys stop after the option, which leaves the list of skipped names on screen. It comes in
  // byte order: '#', then capitals, then lower case. A long name is cut to 21 characters plus
  // dots, and the tab is shown as a question mark.
  auto screen = lines_of(run_dialog(file_template_ats_procedure, "2" + ENTER));
  EXPECT_EQ(screen[9], "Skipped, as no prompt can name the result:");
  EXPECT_EQ(screen[10], "  #C.ATS                    begins with '#'");
  EXPECT_EQ(screen[11], "  ABCDEFGHIJKLMNOPQRSTU...  longer than 20 characters");
  EXPECT_EQ(screen[12], "  TAB?.ATS                  a character no prompt can type");
  EXPECT_EQ(screen[13], "  a,b.ATS                   one of , ( ) [ ] =");
  EXPECT_EQ(screen[14], "  lower.ATS                 lower-case letters");
  EXPECT_EQ(screen[23], "Press <Enter> to go on");
  // Clears the history so that the single record counted at the end belongs to the second run.
  // Removing a file that does not exist is no error for fs::remove.
  fs::remove(path("MAKEIT.TXT"));
  const std::string summary = run_dialog(file_template_ats_procedure, "2" + ENTER + ENTER);
  screen = lines_of(summary);
  EXPECT_EQ(screen[7], "Please choose Option 1 or 2 ....  2") << summary;
  EXPECT_EQ(screen[9], "Number of successful filings is: 1") << summary;
  // Skipped names are not counted as failures.
  EXPECT_EQ(screen[11], "Failures: 0") << summary;
  EXPECT_TRUE(exists("GOOD.TDS"));
  for (const char* f : {"a,b.TDS", "lower.TDS", "#C.TDS", "ABCDEFGHIJKLMNOPQRSTU.TDS", "TAB\t.TDS"})
    EXPECT_FALSE(exists(f)) << f;
  EXPECT_EQ(split_records(history()).size(), 1u);
}

}  // namespace
}  // namespace korv::test
