// `korv run` as a user runs it: records with and without counts or the text
// behind them, the clocking a record was written with, a user directory
// named by -C that leaves korv.ini and the current directory alone, and
// messages that name the script line and the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "model/io_desff.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string rather than an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Wraps text for the shell in single quotes. A quote inside closes the string, adds an escaped
// quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class batch_runner : public user_dir_test {
 protected:
  // P and S are built so that their results are known by hand. After event 3 both are in state 1,
  // where P can do event 0 and S cannot, which is why Condat(P,S) gives "Uncontrollable.".
  void SetUp() override {
    user_dir_test::SetUp();
    cwd_ = root_ / "cwd";
    fs::create_directories(cwd_);
    ini_ = root_ / "korv.ini";
    // The settings name a user directory other than the one passed with -C, and turn clocking on,
    // so a run that follows the wrong source shows in the results.
    std::ofstream(ini_) << (root_ / "elsewhere").string() << "\nCLOCK 1\n";
    des plant = make_des(3, {{0, 3, 1}, {0, 5, 2}, {1, 0, 1}, {1, 7, 0}, {2, 0, 2}}, {0, 1, 2});
    plant.forcible = {7};
    des sup = make_des(2, {{0, 3, 1}, {0, 5, 1}, {1, 7, 0}});
    sup.forcible = {7};
    ASSERT_GT(store_tds(path("P"), plant), 0);
    ASSERT_GT(store_tds(path("S"), sup), 0);
  }

  struct outcome {
    int status = -1;
    std::string out, err;
  };
  // The program in the directory cwd_, with the test's korv.ini.
  outcome korv(const std::string& args) {
    // The assignment of KORV_INI holds for this one command, and && keeps the program from
    // starting if cd fails. Both streams go to files under root_, outside cwd_, so capturing them
    // adds nothing to the current directory.
    const std::string cmd = "cd " + quoted(cwd_.string()) + " && KORV_INI=" +
                            quoted(ini_.string()) + " " + quoted(KORV_BINARY) + " run -C " +
                            quoted((root_ / "user").string()) + " " + args + " >" +
                            quoted((root_ / "out").string()) + " 2>" +
                            quoted((root_ / "err").string());
    outcome o;
    const int st = std::system(cmd.c_str());
    // A program ended by a signal has no exit status; it is reported as -1, which no expected
    // status equals.
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.out = slurp(root_ / "out");
    o.err = slurp(root_ / "err");
    return o;
  }
  // Overwrites the same script file at each call, so line numbers in messages count from the start
  // of this text.
  outcome script(const std::string& text) {
    std::ofstream(root_ / "script.txt", std::ios::binary) << text;
    return korv(quoted((root_ / "script.txt").string()));
  }

  fs::path cwd_, ini_;
};

TEST_F(batch_runner, records_without_counts_or_verdict_run_unchecked) {
  outcome o = korv("-e 'Y = Sync(P,S)'");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "korv run: 1 record run, 0 verified, 1 stored\n");
  o = korv("-e 'D = Condat(P,S)'");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(exists("D.DAT"));
  // What a record gives is checked.
  o = korv("-e 'D = Condat(P,S)  Controllable.'");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("mismatch: D gives \"Uncontrollable.\", the record says \"Controllable.\"; "
                       "the result was stored as computed"),
            std::string::npos)
      << o.err;
  // The pair reached by 3 is (1,1), by 5 is (2,1). With event 0 looping in both and 7 leading back
  // from (1,1), that makes 3 states and 5 transitions, hence (3,5).
  o = korv("-e 'Y = Sync(P,S)  (9,9)'");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("mismatch: Y gives (3,5), the record says (9,9)"), std::string::npos) << o.err;
}

TEST_F(batch_runner, each_record_replays_with_the_clocking_it_was_written_with) {
  // The two records differ in the time line, which is what tells the runner whether clocking was
  // on when a record was written.
  const std::string timed = "A = Trim(P)  (3,5)\n    Computing time =      0 sec\n\n";
  const std::string plain = "B = Trim(P)  (3,5)\n\n";
  outcome o = script(timed + plain);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(history(), timed + plain);
  EXPECT_EQ(o.out, "korv run: 2 records run, 2 verified, 2 stored\n");

  // The history has to go before each further run, or the comparison would also see the records of
  // the run before.
  fs::remove(path("MAKEIT.TXT"));
  // An explicit --clock overrides what the records show: off drops the time line of A, and on,
  // further down, adds one to B.
  o = korv("--clock off " + quoted((root_ / "script.txt").string()));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(history(), "A = Trim(P)  (3,5)\n\n" + plain);

  fs::remove(path("MAKEIT.TXT"));
  o = korv("--clock on " + quoted((root_ / "script.txt").string()));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(history(), timed + "B = Trim(P)  (3,5)\n    Computing time =      0 sec\n\n");

  // An -e record cannot tell: korv.ini's CLOCK 1 decides.
  fs::remove(path("MAKEIT.TXT"));
  o = korv("-e 'C = Trim(P)'");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(history(), "C = Trim(P)  (3,5)\n    Computing time =      0 sec\n\n");
}

TEST_F(batch_runner, a_directory_named_by_C_leaves_settings_and_current_directory_alone) {
  const std::string ini_before = slurp(ini_);
  // The time stamp catches a rewrite that leaves the same bytes, which comparing the text alone
  // would let through.
  const auto time_before = fs::last_write_time(ini_);
  outcome o = korv("-e 'T = Trim(P)'");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(exists("T.TDS"));
  EXPECT_EQ(slurp(ini_), ini_before);
  EXPECT_EQ(fs::last_write_time(ini_), time_before);
  // Neither a user directory under the current one nor the directory named in korv.ini may have
  // been created.
  EXPECT_FALSE(fs::exists(cwd_ / "user"));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

TEST_F(batch_runner, messages_name_the_line_and_the_record) {
  outcome o = script("A = Trim(P)  (3,5)\n\nB = trim(P)\n");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korv run: line 3: unknown procedure \"trim\" (did you mean \"Trim\"?) in: "
                   "B = trim(P)\n");
  EXPECT_EQ(o.out, "");
  o = script("A = Trim(P)\nnonsense\n");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "korv run: line 2: not a record (no \" = \"): nonsense\n");
  o = script("\n\nX = Trim(NONE)\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("korv run: line 3: failed: X = Trim(NONE)"), std::string::npos) << o.err;
  o = script("X = Frobnicate(P)\n");
  EXPECT_EQ(o.err, "korv run: line 1: unknown procedure \"Frobnicate\" in: X = Frobnicate(P)\n");
}

}  // namespace
}  // namespace korv::test
