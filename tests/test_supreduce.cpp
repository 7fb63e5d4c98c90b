// links: korv_app
// Supreduce and Localize end to end: scripted keys, screens, file bytes,
// records, and the replay of the records through `korv run`.
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <set>

#include "app/procedures.h"
#include "control/reduce.h"
#include "control/ui/control_procedures.h"
#include "model/io_desff.h"
#include "shell/menus.h"
#include "ops/product.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Plant: one marked state offering 1, 2 and 5; forcible 1, 5 and 7 (7 on no
// transition).  Supervisor: 1 and 2 alternate, twice round a four-state
// cycle with states 0 and 2 marked, so 0 and 2, and 1 and 3, share a cell.
des plant() {
  // Triples read source, event, target, and the last argument lists the marked states.
  des d = make_des(1, {{0, 1, 0}, {0, 2, 0}, {0, 5, 0}}, {0});
  d.forcible = {1, 5, 7};
  return d;
}
des cycle_supervisor() {
  des d = make_des(4, {{0, 1, 1}, {1, 2, 2}, {2, 1, 3}, {3, 2, 0}}, {0, 2});
  // 5 is missing here though the plant can force it. The supervisor has no transition on 5, so the
  // two lists still count as consistent; 7 is on no transition of either and has to stand in both.
  d.forcible = {1, 7};
  return d;
}

// Collects bare file names into a set, so two listings compare equal whatever order the directory
// hands them out in.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Each test starts with the plant filed as P and the cycle supervisor as S, then drives a
// procedure with typed keys or with batch records and compares screen, files and history.
class ReduceDialog : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    // store_tds returns a positive value on success. A fatal failure in SetUp makes GoogleTest
    // skip the test body, so no test runs on missing inputs.
    ASSERT_GT(store_tds(path("P"), plant()), 0);
    ASSERT_GT(store_tds(path("S"), cycle_supervisor()), 0);
  }
  // The whole batch list rather than two entries, because one history replayed below also holds a
  // Supcon record.
  std::vector<const procedure*> table() const { return all_procedures().batch; }
  // Answers the three name prompts with P as the plant; the fourth ENTER is for the prompt that
  // follows the result.
  std::string supreduce_keys(const std::string& sup, const std::string& out) {
    return "p" + ENTER + sup + ENTER + out + ENTER + ENTER;
  }
  // Replays the history in a cleared directory (inputs kept) and checks that
  // every file named comes back byte for byte.
  void replay_matches(const std::vector<std::string>& files) {
    // The history has to be read before the file that holds it is removed below.
    const std::string h = history();
    std::vector<std::string> bytes;
    for (const std::string& f : files) {
      bytes.push_back(read_file(f));
      // Removing each result first means that a file found after the replay was written by the
      // replay.
      fs::remove(path(f));
    }
    // With the old history gone, the final comparison also shows that the replay writes the same
    // records once, not a second set after the first.
    fs::remove(path("MAKEIT.TXT"));
    EXPECT_EQ(run_batch_records(split_records(h), table()), 0);
    for (size_t k = 0; k < files.size(); ++k) EXPECT_EQ(read_file(files[k]), bytes[k]) << files[k];
    EXPECT_EQ(history(), h);
  }
};

TEST_F(ReduceDialog, SupreduceFilesCellsShowsRatioAndEstimate) {
  write_file("STMP.DAT", "a user's file");  // the name an older scratch file took
  // Taken after STMP.DAT is written, so that file belongs to the expected listing.
  const std::set<std::string> before = listing(path(""));
  const std::string screen = run_dialog(supreduce_procedure, supreduce_keys("s", "s3"));
  EXPECT_EQ(keys_left(), 0u);
  const std::vector<std::string> rows = lines_of(screen);
  EXPECT_EQ(rows[0], "SUPREDUCE");
  EXPECT_EQ(rows[2], "TDS3 = SUPREDUCE(TDS1,TDS2)");
  EXPECT_EQ(rows[4], "Enter name of plant generator TDS1 ..........  P");
  EXPECT_EQ(rows[6], "Enter name of TDS2 [= Supcon(TDS1,TDS?)] ....  S");
  EXPECT_EQ(rows[8], "Enter name of TDS3 ..........................  S3");
  // Four supervisor states over two cells give 4 / 2 = 2.
  EXPECT_EQ(rows[20], "Simplified supervisor S3 has 2 states; compression ratio = 2.000000");
  // States 0 and 1 cannot share a cell: state 0 allows 1 and disables 2, which the plant offers,
  // while state 1 does the opposite. Hence at least two states.
  EXPECT_EQ(rows[21], "Lower bound estimate of minimal state size: 2");

  // Cell {0,2} becomes state 0 and cell {1,3} state 1. Event 1 leads from the first to the second
  // and 2 leads back; the first is marked because 0 and 2 are.
  des want = make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0});
  want.forcible = {1, 7};  // 5 occurs in the plant and no more here
  EXPECT_EQ(read_file("S3.TDS"), tds_bytes(want));
  des back;
  ASSERT_TRUE(load_tds(path("S3"), 0, back));
  // The filed result must still pass the forcible check against the plant, so it can be used with
  // P in a later procedure.
  EXPECT_EQ(forcible_consistent_tds(plant(), back), 0);
  // The record holds states, transitions and, after slb=, the estimate shown on row 21.
  EXPECT_EQ(history(), "S3 = Supreduce(P,S)  (2,2;slb=2)\n\n");

  // Nothing but the result and the history is new; the user's file is whole.
  std::set<std::string> after = listing(path(""));
  after.erase("S3.TDS");
  after.erase("MAKEIT.TXT");
  EXPECT_EQ(after, before);
  EXPECT_EQ(read_file("STMP.DAT"), "a user's file");

  replay_matches({"S3.TDS"});
}

TEST_F(ReduceDialog, SupreduceOneTripleCopyAndEmptySupervisor) {
  // A single state leaves nothing to merge. The result must equal the input byte for byte,
  // although the plant also offers 2 and 5, which ONE disables.
  des one = make_des(1, {{0, 1, 0}}, {0});
  one.forcible = {1, 7};
  ASSERT_GT(store_tds(path("ONE"), one), 0);
  std::string screen = run_dialog(supreduce_procedure, supreduce_keys("one", "c"));
  EXPECT_EQ(read_file("C.TDS"), read_file("ONE.TDS"));
  EXPECT_EQ(lines_of(screen)[20],
            "Simplified supervisor C has 1 states; compression ratio = 1.000000");
  EXPECT_EQ(lines_of(screen)[21], "Lower bound estimate of minimal state size: 1");

  // P would not do as the plant for an empty supervisor: it forces 7, which is on no transition
  // and so counts as a conflict with an empty list. BARE forces nothing.
  des bare = make_des(1, {{0, 1, 0}, {0, 2, 0}}, {0});
  ASSERT_GT(store_tds(path("BARE"), bare), 0);
  ASSERT_GT(store_tds(path("NONE"), des{}), 0);
  screen = run_dialog(supreduce_procedure, "bare" + ENTER + "none" + ENTER + "e" + ENTER + ENTER);
  EXPECT_EQ(read_file("E.TDS"), tds_bytes(des{}));
  // With no states on either side the ratio is shown as zero instead of dividing 0 by 0.
  EXPECT_EQ(lines_of(screen)[20],
            "Simplified supervisor E has 0 states; compression ratio = 0.000000");
  EXPECT_EQ(lines_of(screen)[21], "Lower bound estimate of minimal state size: 0");
  EXPECT_EQ(history(),
            "C = Supreduce(P,ONE)  (1,1;slb=1)\n\nE = Supreduce(BARE,NONE)  (0,0;slb=0)\n\n");
  // P, ONE, BARE and NONE stay on disk, since the replay clears just the files named here and the
  // history.
  replay_matches({"C.TDS", "E.TDS"});
}

TEST_F(ReduceDialog, InternalError40LeavesOldResultAndNoRecord) {
  // A plant and supervisor pair that the reduction has to give up on; the text labels the failing
  // case in the test output.
  struct error_case {
    const char* what;
    des plant, sup;
  };
  des free_plant = make_des(1, {{0, 1, 0}, {0, 2, 0}}, {0});
  // Event 1 leads from state 0 to both 0 and 1, so the plant state after a 1 is not determined.
  des nondet = make_des(2, {{0, 1, 0}, {0, 1, 1}, {0, 2, 0}, {1, 2, 1}}, {0});
  // In the first case state 1 is entered from itself alone. In the third, the supervisor goes from
  // 1 to 2 on event 3, which the plant does not offer.
  const error_case cases[] = {
      {"unreachable supervisor state", free_plant, make_des(2, {{0, 1, 0}, {1, 2, 1}}, {0})},
      {"nondeterministic plant", nondet, make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0})},
      {"plant cannot follow a tree edge", free_plant,
       make_des(3, {{0, 1, 1}, {1, 3, 2}, {2, 2, 0}}, {0})},
  };
  // Text that is no valid TDS content, so a write to the file would show in the comparison.
  write_file("OLD.TDS", "old result");
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(store_tds(path("X"), c.plant), 0);
    ASSERT_GT(store_tds(path("Y"), c.sup), 0);
    // The closing y agrees to overwrite OLD. The old bytes must survive even after that consent,
    // so the file may not be touched before the reduction has succeeded.
    const std::string screen =
        run_dialog(supreduce_procedure, "x" + ENTER + "y" + ENTER + "old" + ENTER + "y");
    EXPECT_EQ(lines_of(screen)[22], "Internal error 40");
    EXPECT_EQ(read_file("OLD.TDS"), "old result");
    // The batch path must fail in the same way, with a nonzero return and the old file whole.
    EXPECT_NE(run_batch_records({"OLD = Supreduce(X,Y)"}, table()), 0);
    EXPECT_EQ(read_file("OLD.TDS"), "old result");
  }
  EXPECT_EQ(history(), "");
}

TEST_F(ReduceDialog, SupreduceBatchChecksCountsAndEstimate) {
  // Numbers in a record are checked against the computed result. The estimate may be left out, as
  // in the next record, but a wrong one (1 for 2) or a wrong state count (3 for 2) fails the run.
  EXPECT_EQ(run_batch_records({"S3 = Supreduce(P,S)  (2,2;slb=2)"}, table()), 0);
  EXPECT_EQ(run_batch_records({"S4 = Supreduce(P,S)  (2,2)"}, table()), 0);
  EXPECT_NE(run_batch_records({"S5 = Supreduce(P,S)  (2,2;slb=1)"}, table()), 0);
  EXPECT_NE(run_batch_records({"S6 = Supreduce(P,S)  (3,2;slb=2)"}, table()), 0);
  EXPECT_NE(run_batch_records({"S7 = Supreduce(P,S)  (2,2;slb=x)"}, table()), 0);
  EXPECT_NE(run_batch_records({"S8 = Supreduce(P)"}, table()), 0);
  // A record that cannot be parsed files nothing. For S5 and S6, whose numbers are merely wrong,
  // no claim is made about the files.
  EXPECT_FALSE(exists("S7.TDS"));
  EXPECT_FALSE(exists("S8.TDS"));
}

TEST_F(ReduceDialog, InconsistentForcibleEventsAreRefused) {
  des sup = cycle_supervisor();
  // 1 and 2 occur in both P and the supervisor; P forces just 1 of them and this list just 2, so
  // they disagree on both.
  sup.forcible = {2};
  ASSERT_GT(store_tds(path("BAD"), sup), 0);
  const std::string screen = run_dialog(supreduce_procedure, supreduce_keys("bad", "r"));
  EXPECT_EQ(lines_of(screen)[15], "The forcible events of both TDS are not consistent !");
  EXPECT_EQ(lines_of(screen)[16], "Please resolve !");
  // rfind with position 0 can match at the start alone, which makes it a test for the prefix.
  EXPECT_EQ(lines_of(screen)[17].rfind("Forcible in ", 0), 0u) << lines_of(screen)[17];
  EXPECT_NE(lines_of(screen)[17].find("BAD only: 2"), std::string::npos) << lines_of(screen)[17];
  EXPECT_FALSE(exists("R.TDS"));
  EXPECT_EQ(history(), "");
}

// As the other two-input procedures do, the refusal names the events
// forcible in one input only, in the menus and in a batch run.
TEST_F(ReduceDialog, InconsistentForcibleEventsAreNamed) {
  des sup = cycle_supervisor();
  sup.forcible = {2};
  ASSERT_GT(store_tds(path("BAD"), sup), 0);
  std::string screen = run_dialog(supreduce_procedure, supreduce_keys("bad", "r"));
  // 5 is forcible in P too but is not named, as BAD has no transition on it. 7 is named although
  // it is on no transition at all.
  EXPECT_EQ(lines_of(screen)[17], "Forcible in P only: 1,7;  forcible in BAD only: 2") << screen;
  // Localize gets both result names and a label list, and must still refuse on the same row with
  // the same text.
  screen = run_dialog(localize_procedure, "p" + ENTER + "bad" + ENTER + "l3" + ENTER + "l4" +
                                              ENTER + "1" + ENTER + "-1" + ENTER);
  EXPECT_EQ(lines_of(screen)[17], "Forcible in P only: 1,7;  forcible in BAD only: 2") << screen;
  EXPECT_FALSE(exists("R.TDS"));
  EXPECT_FALSE(exists("L3.TDS"));
  EXPECT_EQ(history(), "");
}

// Where every pair of states may share a cell, the estimate keeps all of
// them: with the address space capped, that runs out of memory.
TEST_F(ReduceDialog, OutOfMemoryKeepsTheOldResultAndRecordsNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the cap leaves";
#endif
  // 6000 states make 6000 * 5999 / 2 = 17,997,000 pairs. From about 5.6 bytes a pair on, keeping
  // them all exceeds the 96 MiB of room allowed below.
  const int32_t n = 6000;
  des sup;
  sup.states.resize(size_t(n));
  for (int32_t p = 0; p < n; ++p) {
    // Event 1 runs round a ring through all states, so each is reachable. Both events are enabled
    // everywhere, so no pair is kept apart by a disabled event.
    add_tran(sup, p, 1, (p + 1) % n);
    // A second pattern of targets: state 1 goes to 8, state 5999 to 41994 % 6000 = 5994.
    add_tran(sup, p, 3, int32_t((int64_t(p) * 7 + 1) % n));
    // All states are marked, so marking keeps no pair apart either.
    set_marked(sup.states[size_t(p)], true);
  }
  ASSERT_GT(store_tds(path("BIG"), sup), 0);
  ASSERT_GT(store_tds(path("Q"), make_des(1, {{0, 1, 0}, {0, 3, 0}}, {0})), 0);
  write_file("OLD.TDS", "old result");
  // The limit is set in a child process, because it would otherwise stay in force for the tests
  // that follow.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    // The first number in statm is the total size of the process, in pages.
    std::ifstream("/proc/self/statm") >> pages;
    // The cap is the present size plus 96 MiB, so the room left does not depend on how much the
    // test program has already mapped.
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(96) << 20);
    const rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    run_dialog(supreduce_procedure, "q" + ENTER + "big" + ENTER + "old" + ENTER + "y");
    // The message is 35 characters long; the rest of the row is ignored. The verdict is gathered
    // into one flag because a failed expectation in the child would not reach the parent's test
    // result.
    const bool ok = row(16).substr(0, 35) == "Problem too large -- out of memory!" &&
                    read_file("OLD.TDS") == "old result" && !exists("MAKEIT.TXT");
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, so the
    // child does not act as a second test runner.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal, for instance after an uncaught failure to allocate, counts as a
  // failure too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file("OLD.TDS"), "old result");
  EXPECT_EQ(history(), "");
}

// --- Localize --------------------------------------------------------------------

TEST_F(ReduceDialog, LocalizeFilesBothControllersTheTickDataAndTwoRecords) {
  const std::set<std::string> before = listing(path(""));
  const std::string screen = run_dialog(
      localize_procedure, "p" + ENTER + "s" + ENTER + "l3" + ENTER + "l4" + ENTER + "1" + ENTER +
                              "1" + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  const std::vector<std::string> rows = lines_of(screen);
  EXPECT_EQ(rows[0], "LOCALIZE");
  EXPECT_EQ(rows[2], "(DES3, DES4) = LOCALIZE(DES1,DES2,EVENT_LIST)");
  EXPECT_EQ(rows[4], "Enter name of plant generator DES1 ......... P");
  EXPECT_EQ(rows[6], "Enter name of legal language generator DES2 .... S");
  EXPECT_EQ(rows[8], "Enter name of localized event controller DES3 .... L3");
  EXPECT_EQ(rows[10], "Enter name of localized tick controller DES4 .... L4");
  EXPECT_EQ(rows[12], "Enter list of event labels to be checked by localize;");
  EXPECT_EQ(rows[13], "terminate list with -1.");
  // Label 1 was typed twice and both entries stay on screen, but the record below lists it once,
  // as [1].
  EXPECT_EQ(rows[14], "     1      1      -1") << screen;
  EXPECT_EQ(rows[15], "Generating L3.TDS...") << screen;
  EXPECT_EQ(rows[16], "L3.TDS is generated.") << screen;
  EXPECT_EQ(rows[17], "L4.TDS is generated.");

  // DES3 keeps 0/2 and 1/3 apart where 1 is disabled; DES4, with nothing to
  // disable, is one state.  Both carry the supervisor's forcible list.
  des want3 = make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0});
  want3.forcible = {1, 7};
  des want4 = make_des(1, {{0, 1, 0}, {0, 2, 0}}, {0});
  want4.forcible = {1, 7};
  EXPECT_EQ(read_file("L3.TDS"), tds_bytes(want3));
  EXPECT_EQ(read_file("L4.TDS"), tds_bytes(want4));
  // The tick data file uses the TDS byte format with kind -1. Here it has four states without
  // transitions, as many as S has.
  des tick_data;
  tick_data.kind = -1;
  tick_data.states.resize(4);
  EXPECT_EQ(read_file("L4.DAT"), tds_bytes(tick_data));
  // One dialog writes two records. The blank before [Tick] and its absence before [1] belong to
  // the exact text compared.
  EXPECT_EQ(history(), "L3 = Localize(P,S,[1])  (2,2)\n\nL4 = Localize(P,S, [Tick])  (1,2)\n\n");

  std::set<std::string> after = listing(path(""));
  for (const char* f : {"L3.TDS", "L4.TDS", "L4.DAT", "MAKEIT.TXT"}) after.erase(f);
  EXPECT_EQ(after, before);

  // One run answers both records.
  replay_matches({"L3.TDS", "L4.TDS", "L4.DAT"});
}

TEST_F(ReduceDialog, LocalizeAsksBeforeOverwritingTheTickData) {
  // L4.TDS does not exist, so the data file alone must be enough to raise the overwrite question.
  write_file("L4.DAT", "kept");
  // 'n' to the overwrite of L4.DAT: the name is asked again.
  run_dialog(localize_procedure, "p" + ENTER + "s" + ENTER + "l3" + ENTER + "l4" + ENTER + "n" +
                                     "m4" + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(read_file("L4.DAT"), "kept");
  EXPECT_TRUE(exists("M4.DAT"));
  // With no labels to check, DES3 has nothing to disable and shrinks to one state with two loops,
  // just like the tick controller.
  EXPECT_EQ(history(), "L3 = Localize(P,S,[])  (1,2)\n\nM4 = Localize(P,S, [Tick])  (1,2)\n\n");

  // DES4 may not take DES3's name: asked again.
  run_dialog(localize_procedure, "p" + ENTER + "s" + ENTER + "n3" + ENTER + "n3" + ENTER);
  // The keys end at the refused name, so the message is still on screen. The next run types the
  // same keys and goes on with n4.
  EXPECT_NE(con::screen_text().find("N3 names DES3 already!"), std::string::npos);
  run_dialog(localize_procedure, "p" + ENTER + "s" + ENTER + "n3" + ENTER + "n3" + ENTER + "n4" +
                                     ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_TRUE(exists("N3.TDS") && exists("N4.TDS"));
  // The batch run keeps the rule that the two results need different names.
  EXPECT_NE(run_batch_records({"Q = Localize(P,S,[1])", "Q = Localize(P,S, [Tick])"}, table()),
            0);

  // ESC in the label list: nothing filed, nothing recorded.
  const std::string h = history();
  run_dialog(localize_procedure,
             "p" + ENTER + "s" + ENTER + "e3" + ENTER + "e4" + ENTER + "3" + ENTER + ESC);
  EXPECT_FALSE(exists("E3.TDS") || exists("E4.TDS") || exists("E4.DAT"));
  EXPECT_EQ(history(), h);
}

TEST_F(ReduceDialog, LocalizeCopiesAndEmptiesLikeSupreduceAndRefusesErrors) {
  des one = make_des(1, {{0, 1, 0}}, {0});
  one.forcible = {1, 7};
  ASSERT_GT(store_tds(path("ONE"), one), 0);
  run_dialog(localize_procedure,
             "p" + ENTER + "one" + ENTER + "a" + ENTER + "b" + ENTER + "-1" + ENTER + ENTER);
  // As in Supreduce, a one-state supervisor is copied byte for byte, here into both controllers.
  EXPECT_EQ(read_file("A.TDS"), read_file("ONE.TDS"));
  EXPECT_EQ(read_file("B.TDS"), read_file("ONE.TDS"));
  EXPECT_EQ(history(), "A = Localize(P,ONE,[])  (1,1)\n\nB = Localize(P,ONE, [Tick])  (1,1)\n\n");

  // A supervisor state the plant cannot reach: no file, no record.
  const std::string h = history();
  ASSERT_GT(store_tds(path("X"), make_des(1, {{0, 1, 0}, {0, 2, 0}}, {0})), 0);
  // Y moves from 1 to 2 on event 3, which X does not offer.
  ASSERT_GT(store_tds(path("Y"), make_des(3, {{0, 1, 1}, {1, 3, 2}}, {0})), 0);
  const std::string screen = run_dialog(
      localize_procedure, "x" + ENTER + "y" + ENTER + "c" + ENTER + "d" + ENTER + "-1" + ENTER);
  EXPECT_NE(screen.find("C.TDS and D.TDScannot be generated: possible error in data entry."),
            std::string::npos);
  EXPECT_FALSE(exists("C.TDS"));
  EXPECT_FALSE(exists("D.TDS"));
  EXPECT_FALSE(exists("D.DAT"));
  EXPECT_EQ(history(), h);
}

TEST_F(ReduceDialog, LocalizeBatchNeedsBothRecords) {
  // The two records are one job: the first supplies DES3 and the labels, the second DES4.
  EXPECT_EQ(run_batch_records({"L3 = Localize(P,S,[1])  (2,2)",
                               "L4 = Localize(P,S, [Tick])  (1,2)"},
                              table()),
            0);
  EXPECT_EQ(history(), "L3 = Localize(P,S,[1])  (2,2)\n\nL4 = Localize(P,S, [Tick])  (1,2)\n\n");
  // Refused in turn: a tick record alone, an event record alone, a pair that disagrees on the
  // second input, a label of 1000, and a pair whose second counts are wrong.
  EXPECT_NE(run_batch_records({"L4 = Localize(P,S, [Tick])"}, table()), 0);
  EXPECT_NE(run_batch_records({"M3 = Localize(P,S,[1])"}, table()), 0);
  EXPECT_NE(run_batch_records({"M3 = Localize(P,S,[1])", "M4 = Localize(P,T, [Tick])"}, table()),
            0);
  EXPECT_NE(run_batch_records({"M3 = Localize(P,S,[1000])", "M4 = Localize(P,S, [Tick])"},
                              table()),
            0);
  EXPECT_NE(run_batch_records({"M3 = Localize(P,S,[1])", "M4 = Localize(P,S, [Tick])  (9,9)"},
                              table()),
            0);
  // M3 may not be left behind without its partner M4.
  EXPECT_FALSE(exists("M3.TDS") && !exists("M4.TDS"));
}

TEST_F(ReduceDialog, ClockingIndentsTheComputingTime) {
  // Turns on the time line in the history. Supreduce indents it by five blanks, Localize by four,
  // and each of Localize's two records gets its own.
  cfg().clocking = 1;
  run_dialog(supreduce_procedure, supreduce_keys("s", "s3"));
  run_dialog(localize_procedure,
             "p" + ENTER + "s" + ENTER + "l3" + ENTER + "l4" + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(history(),
            "S3 = Supreduce(P,S)  (2,2;slb=2)\n     Computing time =      0 sec\n\n"
            "L3 = Localize(P,S,[])  (1,2)\n    Computing time =      0 sec\n\n"
            "L4 = Localize(P,S, [Tick])  (1,2)\n    Computing time =      0 sec\n\n");
  replay_matches({"S3.TDS", "L3.TDS", "L4.TDS", "L4.DAT"});
}

TEST_F(ReduceDialog, TtgMenuKeysReachBothProcedures) {
  const procedure_table t = all_procedures();
  // The menu takes 8 for Supreduce and 11 for Localize with no ENTER after the number; x leaves
  // it.
  run_keys("8" + supreduce_keys("s", "s3") + "11" + "p" + ENTER + "s" + ENTER + "l3" + ENTER +
               "l4" + ENTER + "-1" + ENTER + ENTER + "x",
           [&] { ttg_menu(t); });
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(history(),
            "S3 = Supreduce(P,S)  (2,2;slb=2)\n\n"
            "L3 = Localize(P,S,[])  (1,2)\n\nL4 = Localize(P,S, [Tick])  (1,2)\n\n");
}

// A small timed factory: machines started (controllable) and finishing
// (uncontrollable) with the tick in both states, buffers of one place
// between neighbours.
des machine(int i) {
  // State 0 is idle and marked, state 1 is working. Machine i starts on 10i+1 and finishes on
  // 10i+2, so machine 2 uses 21 and 22.
  des d;
  d.states.resize(2);
  add_tran(d, 0, TICK, 0);
  add_tran(d, 0, uint16_t(10 * i + 1), 1);
  add_tran(d, 1, TICK, 1);
  add_tran(d, 1, uint16_t(10 * i + 2), 0);
  set_marked(d.states[0], true);
  return d;
}

TEST_F(ReduceDialog, SupconSupreduceLocalizeOnATimedFactoryReplay) {
  des plant = machine(0);
  for (int i = 1; i < 3; ++i) {
    des m = machine(i);
    // The machines share no event but the tick, so the three together have 2 * 2 * 2 = 8 states.
    plant = sync_product(plant, m);
  }
  des legal;
  legal.states.resize(4);  // buffers (b1, b2), each 0 or 1: state b1 + 2 b2
  for (int32_t b = 0; b < 4; ++b) {
    const int b1 = b & 1, b2 = b >> 1;
    // Finishing in one machine fills the buffer behind it and starting the next empties it. From b
    // = 1, event 11 leads to 0 and 12 to 3; 2 is absent, as buffer 1 is full.
    if (!b1) add_tran(legal, b, 2, b | 1);
    if (b1) add_tran(legal, b, 11, b & ~1);
    if (!b2) add_tran(legal, b, 12, b | 2);
    if (b2) add_tran(legal, b, 21, b & ~2);
    // The tick, the first start and the last finish touch no buffer, so they loop everywhere and
    // are not restricted here.
    for (uint16_t e : {uint16_t(0), uint16_t(1), uint16_t(22)}) add_tran(legal, b, e, b);
  }
  set_marked(legal.states[0], true);
  ASSERT_GT(store_tds(path("PLANT"), plant), 0);
  ASSERT_GT(store_tds(path("LEGAL"), legal), 0);

  const procedure_table t = all_procedures();
  auto typed = [](const std::string& text) { return text + ENTER; };
  // Supcon (5) files SUP, which Supreduce and Localize then read back, so the order of the three
  // menu choices matters.
  run_keys("5" + typed("plant") + typed("legal") + typed("sup") + ENTER + "8" + typed("plant") +
               typed("sup") + typed("red") + ENTER + "11" + typed("plant") + typed("sup") +
               typed("le") + typed("lt") + typed("1") + typed("11") + typed("21") + typed("-1") +
               ENTER + "x",
           [&] { ttg_menu(t); });
  EXPECT_EQ(keys_left(), 0u);
  des sup, red, le, lt;
  ASSERT_TRUE(load_tds(path("SUP"), 0, sup));
  ASSERT_TRUE(load_tds(path("RED"), 0, red));
  ASSERT_TRUE(load_tds(path("LE"), 0, le));
  ASSERT_TRUE(load_tds(path("LT"), 0, lt));
  EXPECT_LT(state_count(red), state_count(sup));
  EXPECT_EQ(forcible_consistent_tds(plant, red), 0);
  // The reduced supervisor and the two controllers steer the plant alike.
  const des loop = product_common(plant, sup);
  EXPECT_EQ(state_count(product_common(plant, red)) > 0, true);
  // Equal transition counts of the controlled plant serve as the test of equal behaviour; the
  // state numbering is not compared.
  EXPECT_EQ(transition_count(product_common(plant, red)), transition_count(loop));
  // Each controller covers part of the events, so the two are applied to the plant one after the
  // other before comparing.
  EXPECT_EQ(transition_count(product_common(product_common(plant, le), lt)), transition_count(loop));
  const std::vector<std::string> records = split_records(history());
  ASSERT_EQ(records.size(), 4u) << history();
  // Just the text up to the bracket is compared, since the counts are not fixed in this test.
  EXPECT_EQ(records[1].rfind("RED = Supreduce(PLANT,SUP)  (", 0), 0u);
  EXPECT_EQ(records[2].rfind("LE = Localize(PLANT,SUP,[1,11,21])  (", 0), 0u);
  EXPECT_EQ(records[3].rfind("LT = Localize(PLANT,SUP, [Tick])  (", 0), 0u);

  // SUP is removed as well, so its record has to rebuild it before the later records can read it.
  replay_matches({"SUP.TDS", "RED.TDS", "LE.TDS", "LT.TDS", "LT.DAT"});
}

// The same records through the program.
TEST_F(ReduceDialog, ProgramReplaysSupreduceAndLocalize) {
  const std::string script =
      "S3 = Supreduce(P,S)  (2,2;slb=2)\n\n"
      "L3 = Localize(P,S,[1])  (2,2)\n\n"
      "L4 = Localize(P,S, [Tick])  (1,2)\n\n";
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before the program starts. The same holds for the settings file.
  std::ofstream(root_ / "script.txt") << script;
  const fs::path ini = root_ / "program.ini";
  std::ofstream(ini) << path("") << "\nCLOCK 0\n";
  // The program started through the shell inherits this variable; it is removed again right after
  // the run.
  setenv("KORV_INI", ini.c_str(), 1);
  const std::string command = std::string("'") + KORV_BINARY + "' run -C '" + path("") + "' '" +
                              (root_ / "script.txt").string() + "' 2>'" +
                              (root_ / "stderr.txt").string() + "'";
  // Zero means that the shell ran and the program exited with 0. Otherwise its error output, sent
  // to a file, is shown with the failure.
  const int rc = std::system(command.c_str());
  unsetenv("KORV_INI");
  std::ifstream err(root_ / "stderr.txt");
  std::string err_text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  ASSERT_EQ(rc, 0) << err_text;
  EXPECT_EQ(history(), script);
  des want3 = make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0});
  want3.forcible = {1, 7};
  EXPECT_EQ(read_file("S3.TDS"), tds_bytes(want3));
  // Localizing on label 1 yields the same two cells as the full reduction, so both files have the
  // same bytes.
  EXPECT_EQ(read_file("L3.TDS"), tds_bytes(want3));
}

}  // namespace
}  // namespace korv::test
