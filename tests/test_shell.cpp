// The procedure shell: prompts, the common run, history records, batch runs.
#include <fstream>
#include <new>
#include <utility>

#include "model/io_desff.h"
#include "shell/batch.h"
#include "shell/procedure.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// A procedure of the common shape: one input, one output, a copy as result.

void greedy_dialog() { throw std::bad_alloc(); }



// Gives the tests a user directory that already holds T1, a graph with 5 states and 7 transitions.
// That is where the counts (5,7) in the expected history records come from.
class shell_test : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    // Triples are source, event, target, and the last list holds the marked states. Two of the
    // seven transitions leave state 0, which matters to the test that cuts the graph down to that
    // state.
    des d = make_des(5, {{0, 1, 1}, {1, 2, 2}, {2, 0, 3}, {3, 3, 4}, {4, 0, 0}, {0, 5, 2}, {2, 7, 0}},
                     {0});
    // A positive result means the file was stored. A fatal failure here makes the test framework
    // skip the test body, so no test runs without its input.
    ASSERT_GT(store_tds(cfg().user_dir + "T1", d), 0);
  }
};

TEST_F(shell_test, CommonRunFilesAndRecords) {
  // The names are typed in lower case, but the files and the record below carry them in upper
  // case.
  std::string screen = run_dialog(copy_dialog, "t1" + ENTER + "t2" + ENTER + ENTER);
  EXPECT_EQ(read_file("T2.TDS"), read_file("T1.TDS"));
  EXPECT_EQ(history(), "T2 = Copy(T1)  (5,7)\n\n");
  EXPECT_EQ(row(0).substr(0, 4), "COPY");
  EXPECT_EQ(row(2).substr(0, 18), "DES2 = COPY (DES1)");
  EXPECT_EQ(row(23).substr(0, 31), "Freeing memory:  Please wait...");
  // No keys left means the run read the closing ENTER as well; a prompt too few would leave a key
  // behind.
  EXPECT_EQ(keys_left(), 0u);
}

TEST_F(shell_test, ClockingAddsComputingTimeAligned) {
  cfg().clocking = 1;
  run_dialog(copy_dialog, "T1" + ENTER + "T2" + ENTER + ENTER);
  // The time line goes between the record line and the blank line that ends the record, so the two
  // stay one record.
  EXPECT_EQ(history(), "T2 = Copy(T1)  (5,7)\n     Computing time =      0 sec\n\n");
}

// The run is timed by the shell's clock: from "Processing" to the store.
TEST_F(shell_test, ComputingTimeIsTakenFromTheClock) {
  cfg().clocking = 1;
  // The lambda below captures nothing, so the counter it steps needs static storage. Setting it to
  // 100 separately gives a repeated run the same start.
  static std::time_t t;
  t = 100;
  // Hands out the current value and then steps it by 3, so two readings give 100 and 103 and a
  // difference of 3. One more reading in between would make it 6.
  set_clock([] { return std::exchange(t, t + 3); });
  run_dialog(copy_dialog, "T1" + ENTER + "T2" + ENTER + ENTER);
  EXPECT_EQ(history(), "T2 = Copy(T1)  (5,7)\n     Computing time =      3 sec\n\n");
}

TEST_F(shell_test, MissingInputIsAskedAgain) {
  run_dialog(copy_dialog, "NOPE" + ENTER);
  EXPECT_NE(con::screen_text().find("Filename NOPE not in directory!"), std::string::npos);
}

TEST_F(shell_test, NameWithPathPartsIsRefused) {
  // Besides the path separators, the list covers the signs a history record is built from: comma,
  // parentheses, equals sign and brackets. Inside a name they would make the record ambiguous to
  // parse_record.
  for (std::string bad : {"../T1", "A/B", "X\\Y", "Q,R", "F(X)", "A=B", "[L]"}) {
    run_dialog(copy_dialog, bad + ENTER);
    EXPECT_NE(con::screen_text().find("may not contain"), std::string::npos) << bad;
  }
}

TEST_F(shell_test, ExistingOutputNeedsConfirmation) {
  // 'n' asks for another name; ESC at the question cancels the run.
  run_dialog(copy_dialog, "T1" + ENTER + "T1" + ENTER + "n" + "T1" + ENTER + ESC);
  EXPECT_NE(con::screen_text().find("Filename T1 already exists.  OK to overwrite?  (*y/n)  n"),
            std::string::npos);
  EXPECT_FALSE(exists("MAKEIT.TXT"));
  // 'y' overwrites.
  run_dialog(copy_dialog, "T1" + ENTER + "T1" + ENTER + "y" + ENTER);
  // T1 is input and output at once; the counts are still (5,7), as the input is loaded before the
  // file is replaced.
  EXPECT_EQ(history(), "T1 = Copy(T1)  (5,7)\n\n");
}

TEST_F(shell_test, CancelLeavesNoFileAndNoRecord) {
  run_dialog(copy_dialog, "T1" + ENTER + ESC);
  EXPECT_FALSE(exists("MAKEIT.TXT"));
  // The cancel flag is still set after the run has ended, and a cancelled run passes through the
  // same closing screen as a finished one.
  EXPECT_EQ(proc_cancel, 1);
  EXPECT_EQ(row(23).substr(0, 31), "Freeing memory:  Please wait...");
}

// The dialog throws std::bad_alloc at once. The exception has to end as a message on the screen
// and not leave run_dialog, with mem_error at 0 afterwards and no record filed.
TEST_F(shell_test, OutOfMemoryEndsTheRunCleanly) {
  run_dialog(greedy_dialog, ENTER);
  EXPECT_EQ(mem_error, 0);
  EXPECT_FALSE(exists("MAKEIT.TXT"));
  // The screen before "Freeing memory" showed the message on row 16.
  EXPECT_EQ(row(16).substr(0, 35), "Problem too large -- out of memory!");
}

TEST(history_wrap, LongRecordWrapsAt74WithIndent) {
  // The record line is 6 + 94 = 100 characters long. It is cut after 74, and the other 26 go to a
  // second line below the text that follows the equals sign, hence the indent of 6.
  std::string rec = "SUP = " + std::string(94, 'x') + "\n\n";
  std::string w = wrap_record(rec, 6);
  EXPECT_EQ(w, rec.substr(0, 74) + "\n      " + rec.substr(74));
  size_t first = w.find('\n');
  EXPECT_EQ(first, 74u);
  EXPECT_EQ(w.substr(75, 6 + 26), "      " + std::string(26, 'x'));
}

TEST(history_wrap, ShortRecordUnchanged) {
  EXPECT_EQ(wrap_record("T2 = Trim(T1)  (5,7)\n\n", 5), "T2 = Trim(T1)  (5,7)\n\n");
}

TEST(batch_parse, Records) {
  struct {
    const char* text;
    const char* result;
    const char* proc;
    std::vector<std::string> args;
    bool counts;
    int64_t s, t;
  } cases[] = {
      {"T2 = Trim(T1)  (5,7)", "T2", "Trim", {"T1"}, true, 5, 7},
      {"T3 = Sync(T1,T2)", "T3", "Sync", {"T1", "T2"}, false, 0, 0},
      {"X = Create(X,[mark 0,1],[tran [0,1,1],[1,2,0]])  (2,2)",
       "X",
       "Create",
       {"X", "[mark 0,1]", "[tran [0,1,1],[1,2,0]]"},
       true,
       2,
       2},
  };
  // Commas inside brackets do not separate arguments: the Create record has three, and its two
  // lists arrive whole. Without counts both numbers are 0, so has_counts is what tells that case
  // from a real (0,0).
  for (const auto& c : cases) {
    batch_record r;
    std::string err;
    ASSERT_TRUE(parse_record(c.text, r, err)) << c.text << ": " << err;
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.proc, c.proc);
    EXPECT_EQ(r.args, c.args);
    EXPECT_EQ(r.has_counts, c.counts);
    EXPECT_EQ(r.states, c.s);
    EXPECT_EQ(r.transitions, c.t);
  }
  batch_record r;
  std::string err;
  // In order: no call at all, a missing closing parenthesis, a count that is no number, and an
  // empty result name.
  for (const char* bad : {"nothing here", "T2 = Trim(T1", "T2 = Trim(T1)  (5,x)", "= Trim(T1)"})
    EXPECT_FALSE(parse_record(bad, r, err)) << bad;
  // Text behind the counts is kept for the procedure to check.
  ASSERT_TRUE(parse_record("T3 = Sync(T1,T2)  (4,5)  Blocked_events = [3]", r, err)) << err;
  EXPECT_EQ(r.states, 4);
  EXPECT_EQ(r.tail, "Blocked_events = [3]");
}

TEST(batch_parse, Lists) {
  std::string tag;
  std::vector<std::string> items;
  ASSERT_TRUE(parse_list("[time bounds [1,2,3],[5,0,1000]]", tag, items));
  EXPECT_EQ(tag, "time bounds");
  EXPECT_EQ(items, (std::vector<std::string>{"[1,2,3]", "[5,0,1000]"}));
  // tag and items still hold the first list here, so the call must replace both and not append to
  // them.
  ASSERT_TRUE(parse_list("[1,2]", tag, items));
  EXPECT_EQ(tag, "");
  EXPECT_EQ(items, (std::vector<std::string>{"1", "2"}));
}

TEST(batch_parse, ScriptsJoinWrappedRecords) {
  std::string rec = "SUP = Create(SUP,[tran " + std::string(80, '1') + "])  (1,0)\n\n";
  // The time line is indented much like a wrapped continuation, yet it must be dropped and not
  // joined. The wrap falls inside the run of ones, so joining has to remove the newline and the
  // indent without leaving a space.
  std::string script = wrap_record(rec, 6) + "T2 = Trim(T1)  (5,7)\n     Computing time =      0 sec\n\n";
  auto records = split_records(script);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], rec.substr(0, rec.size() - 2));
  EXPECT_EQ(records[1], "T2 = Trim(T1)  (5,7)");
  // CRLF line ends are taken too.
  EXPECT_EQ(split_records("A = B(C)\r\n")[0], "A = B(C)");
}

TEST_F(shell_test, BatchRunMatchesTheDialog) {
  std::vector<const procedure*> table{&copy_procedure};
  EXPECT_EQ(run_batch_records({"T2 = Copy(T1)  (5,7)"}, table), 0);
  std::string batch_hist = history();
  std::string batch_file = read_file("T2.TDS");
  // The batch history is already saved in batch_hist, so the dialog can start with none. It writes
  // to T3 because T2 now exists and would bring up the overwrite question.
  std::filesystem::remove(path("MAKEIT.TXT"));
  run_dialog(copy_dialog, "T1" + ENTER + "T3" + ENTER + ENTER);
  EXPECT_EQ(read_file("T3.TDS"), batch_file);
  EXPECT_EQ(batch_hist, "T2 = Copy(T1)  (5,7)\n\n");
}

TEST_F(shell_test, BlankNamesAreRefusedAndLeadingSpacesDropped) {
  run_dialog(copy_dialog, "T1" + ENTER + "  " + ENTER);
  EXPECT_NE(con::screen_text().find("A name must have a character other than a space!"),
            std::string::npos);
  run_dialog(copy_dialog, "T1" + ENTER + " T2" + ENTER + ENTER);
  EXPECT_TRUE(exists("T2.TDS"));
  // One record in all: the refused blank name filed nothing, and the name typed with a leading
  // space is recorded without it.
  EXPECT_EQ(history(), "T2 = Copy(T1)  (5,7)\n\n");
}

TEST(batch_parse, BlankLineEndsARecord) {
  // An indented line after a blank line continues nothing: it stands alone,
  // so the runner reports it instead of gluing it to the record before.
  auto records = split_records("A = B(C)\n\n   = Trim(P1)  (3,6)\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "A = B(C)");
  EXPECT_EQ(records[1], "   = Trim(P1)  (3,6)");
  EXPECT_EQ(split_records("  T2 = Trim(T1)").size(), 1u);
}

// A batch procedure whose record ends in text behind the counts. When the input does not load it
// returns status 1 before anything is written to the history.
run_result tail_batch(const batch_record& r) {
  run_result done;
  des d;
  if (!load_input_tds(batch_sink, r.args[0], d)) {
    done.status = 1;
    return done;
  }
  d.states.resize(1);
  done.record = r.result + " = Tail(" + r.args[0] + ")" + counts_text(d) + "  Controllable.\n\n";
  // Passes on whether the history took the record, so that the runner can fail a run whose record
  // was lost.
  done.recorded = append_history(done.record);
  done.has_counts = true;
  done.states = 1;
  return done;
}

const procedure tail_procedure{.record = "Tail", .batch = tail_batch};

// A verdict procedure: its record's left side is what it found.
run_result verdict_batch(const batch_record& r) {
  run_result done;
  // The left side is "false" whatever the script says, so a script that claims "true" must be
  // found to differ. at() throws when the record has no argument.
  done.record = "false = Verdict(" + r.args.at(0) + ")\n\n";
  done.recorded = append_history(done.record);
  return done;
}

const procedure verdict_procedure{.record = "Verdict", .batch = verdict_batch};

// A row whose question needs its loaded input: asked after the load, ESC
// files nothing.
const procedure keep_procedure{
    .record = "Keep",
    .title = "KEEP",
    .signature = "DES2 = KEEP (DES1)",
    .prompts = {{prompt_kind::input, "Enter name of DES1:  ", ".TDS"},
                {prompt_kind::output, "Enter name of DES2:  ", ".TDS"}},
    .compute =
        [](call& c) {
          // Moving empties the loaded input, so whatever needs its size has to run earlier, as
          // ask_loaded does.
          c.result = std::move(c.in[0]);
          if (!c.choice) c.result.states.resize(1);
        },
    .ask_loaded =
        [](call& c) {
          con::cprintf("Keep all %d states? ", int(c.in[0].states.size()));
          const int key = con::read_key();
          c.choice = key == 'y';
          // Any key but 'y' counts as no, except ESC: returning false cancels the run before
          // compute.
          return key != con::KEY_ESC;
        },
};

TEST_F(shell_test, QuestionsOnTheLoadedInputComeAfterTheLoad) {
  run_dialog(keep_procedure, "T1" + ENTER + "T2" + ENTER + "y" + ENTER);
  run_dialog(keep_procedure, "T1" + ENTER + "T3" + ENTER + "n" + ENTER);
  run_dialog(keep_procedure, "T1" + ENTER + "T4" + ENTER + ESC);
  EXPECT_FALSE(exists("T4.TDS"));
  // With 'n' just state 0 remains, with its two transitions on events 1 and 5, hence (1,2). The
  // run ended by ESC adds no record.
  EXPECT_EQ(history(), "T2 = Keep(T1)  (5,7)\n\nT3 = Keep(T1)  (1,2)\n\n");
}

TEST_F(shell_test, BatchChecksTheVerdict) {
  std::vector<const procedure*> table{&verdict_procedure};
  EXPECT_EQ(run_batch_records({"false = Verdict(T1)"}, table), 0);
  EXPECT_EQ(run_batch_records({"true = Verdict(T1)"}, table), 1);
}

TEST_F(shell_test, BatchChecksTheTextBehindTheCounts) {
  std::vector<const procedure*> table{&tail_procedure};
  EXPECT_EQ(run_batch_records({"X = Tail(T1)  (1,0)  Controllable."}, table), 0);
  EXPECT_EQ(run_batch_records({"X = Tail(T1)  (1,0)  Uncontrollable."}, table), 1);
  // The right text at the start is not enough; the whole tail has to match.
  EXPECT_EQ(run_batch_records({"X = Tail(T1)  (1,0)  Controllable. junk"}, table), 1);
}

TEST_F(shell_test, BatchErrors) {
  std::vector<const procedure*> table{&copy_procedure};
  // 2 stands for a procedure that is not in the table; 1 covers a result that differs from the
  // record and an input that cannot be loaded.
  EXPECT_EQ(run_batch_records({"T2 = Nosuch(T1)"}, table), 2);
  EXPECT_EQ(run_batch_records({"T2 = Copy(T1)  (5,8)"}, table), 1);  // mismatch
  EXPECT_EQ(run_batch_records({"T2 = Copy(MISSING)"}, table), 1);
}

// A history that cannot be written is said so, and a batch run fails.
TEST_F(shell_test, UnwritableHistoryIsReportedAndFailsTheRun) {
  // A directory under the history's name makes opening the file fail whatever the user's
  // permissions are.
  std::filesystem::create_directory(path("MAKEIT.TXT"));
  run_dialog(copy_procedure, "T1" + ENTER + "T2" + ENTER + ENTER);
  EXPECT_TRUE(exists("T2.TDS"));
  EXPECT_EQ(row(21).substr(0, 65),
            "History file MAKEIT.TXT could not be written: the record is lost!");
  EXPECT_EQ(row(23).substr(0, 31), "Freeing memory:  Please wait...");

  std::vector<const procedure*> table{&copy_procedure};
  // This record gives no counts to compare, so the lost history alone must turn the result into 1.
  EXPECT_EQ(run_batch_records({"T3 = Copy(T1)"}, table), 1);

  const std::string ini = (root_ / "program.ini").string();
  // The temporary stream is closed at the end of this statement, so the settings are on disk
  // before run_program reads them.
  std::ofstream(ini) << cfg().user_dir_text << "\nCLOCK 0\n";
  std::string err;
  const int rc = run_program({"run", "-C", cfg().user_dir_text, "-e", "T4 = Trim(T1)  (5,7)"},
                             ini, err);
  EXPECT_EQ(rc, 1) << err;
  EXPECT_NE(err.find("History file MAKEIT.TXT could not be written: the record is lost!"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("korv run: failed: T4 = Trim(T1)"), std::string::npos) << err;
}

}  // namespace
}  // namespace korv::test
