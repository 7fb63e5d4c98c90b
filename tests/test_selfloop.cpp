// links: korv_ops_ui
// Selfloop (TTG key 1) and ASelfloop (ATG key 1) driven by keys, and their
// records replayed through the batch runner.
#include "model/io_desff.h"
#include "ops/ui/edit_procedures.h"
#include "shell/batch.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// Scripted keys drive two selfloop dialogs, and the tests compare screen rows, filed bytes and the
// history with literal expectations. Successful dialog runs that file under a new name then pass
// through expect_replay, which removes the outputs and the history and lets the batch runner
// rebuild both from the record alone. The user directory and the scripted console are shared
// state, so inputs must be stored before a dialog starts. A keys_left of 0 shows that the dialog
// asked exactly as many questions as the script answers.
class SelfloopDialog : public user_dir_test {
 protected:
  std::vector<const procedure*> table() const {
    return {&selfloop_tds_procedure, &selfloop_ads_procedure};
  }
  // Replays the history in a cleared directory (the inputs kept) and
  // expects the same files and the same history.
  void expect_replay(const std::vector<std::string>& outputs) {
    // The history must be read before MAKEIT.TXT is removed below, because it is both the script
    // of the replay and the text expected from it.
    const std::string keyed = history();
    std::vector<std::string> bytes;
    // Removing each output after reading it keeps a stale file from passing the comparison. An
    // output must therefore not be an input of its own record, or the replay would have nothing to
    // load.
    for (const std::string& f : outputs) {
      bytes.push_back(read_file(f));
      std::filesystem::remove(path(f));
    }
    // Records are appended, so an old history left here would end up with every record twice.
    std::filesystem::remove(path("MAKEIT.TXT"));
    EXPECT_EQ(run_batch_records(split_records(keyed), table()), 0);
    for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(read_file(outputs[i]), bytes[i]);
    EXPECT_EQ(history(), keyed);
  }
};

TEST_F(SelfloopDialog, TdsEventsWithTickAndANewForcibleEvent) {
  des t1 = make_des(2, {{0, 1, 1}, {1, 5, 0}}, {0});
  t1.forcible = {1};
  ASSERT_GT(store_tds(path("T1"), t1), 0);
  // The y/n question takes a single key without Enter, while names and numbers need one. Here 5 is
  // typed twice as a forcible event, and the last Enter answers the return prompt.
  run_dialog(selfloop_tds_procedure, "t1" + ENTER + "n" + "t2" + ENTER + "5" + ENTER + "7" +
                                         ENTER + "0" + ENTER + "-1" + ENTER + "5" + ENTER +
                                         "5" + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "SELFLOOP");
  EXPECT_EQ(trimmed(row(2)), "TDS2 = SELFLOOP (TDS1, EVENT_LIST)");
  EXPECT_EQ(trimmed(row(4)), "Enter name of TDS1 to be augmented ....  T1");
  EXPECT_EQ(trimmed(row(6)), "Same name for TDS2?   (*y/n)   n");
  EXPECT_EQ(trimmed(row(8)), "Enter new name for TDS2 ...............  T2");
  EXPECT_EQ(trimmed(row(10)), "Enter list of events to be adjoined (0=tick).  Terminate list with -1.");
  EXPECT_EQ(trimmed(row(12)), "     5      7      0      -1");
  EXPECT_EQ(trimmed(row(13)), "Enter list of forcible events in");
  EXPECT_EQ(trimmed(row(15)), "[     5    7]");  // tick is never forcible
  EXPECT_EQ(trimmed(row(17)), "To quit, enter -1");
  EXPECT_EQ(trimmed(row(19)), "5         5         -1");
  // Three events at two states add six loops to the two old transitions, which gives the (2,8) of
  // the record. State 1 keeps its move 5 to state 0 beside the new loop on 5.
  des want = make_des(2, {{0, 0, 0}, {0, 1, 1}, {0, 5, 0}, {0, 7, 0},
                          {1, 0, 1}, {1, 5, 0}, {1, 5, 1}, {1, 7, 1}}, {0});
  // The repeated 5 is stored once and joins the old forcible event 1; 7 was offered but not
  // chosen.
  want.forcible = {1, 5};
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "T2 = Selfloop(T1,[0,5,7],[new forcible 5])  (2,8)\n\n");
  expect_replay({"T2.TDS"});
}
TEST_F(SelfloopDialog, SameNameOverwritesAndExistingTransitionsStay) {
  des t1 = make_des(2, {{0, 0, 1}, {1, 0, 1}});
  ASSERT_GT(store_tds(path("T1"), t1), 0);
  // Enter keeps the name; no forcible question for a list of tick alone.
  run_dialog(selfloop_tds_procedure, "t1" + ENTER + ENTER + "0" + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(6)), "Same name for TDS2?   (*y/n)");
  // State 1 already loops on tick, so only state 0 gains a transition: 2 + 2 - 1 duplicate = 3.
  EXPECT_EQ(read_file("T1.TDS"), tds_bytes(make_des(2, {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}})));
  EXPECT_EQ(history(), "T1 = Selfloop(T1,[0])  (2,3)\n\n");
}

TEST_F(SelfloopDialog, EscapeAnywhereFilesNothing) {
  ASSERT_GT(store_tds(path("T1"), make_des(1, {})), 0);
  // ESC comes in turn at the same-name question, in the new name field, in the event list and in
  // the forcible list. The third script keeps the name T1, so a store made too early would show in
  // the input itself.
  for (const std::string& keys : {"t1" + ENTER + ESC, "t1" + ENTER + "n" + ESC,
                                  "t1" + ENTER + ENTER + "5" + ENTER + ESC,
                                  "t1" + ENTER + "n" + "t2" + ENTER + "5" + ENTER + "-1" + ENTER +
                                      ESC}) {
    run_dialog(selfloop_tds_procedure, keys);
    EXPECT_EQ(keys_left(), 0u);
    EXPECT_FALSE(exists("T2.TDS"));
    EXPECT_EQ(read_file("T1.TDS"), tds_bytes(make_des(1, {})));
    EXPECT_EQ(history(), "");
  }
}

TEST_F(SelfloopDialog, LongListsContinueOnANewPageAndWrapInTheRecord) {
  ASSERT_GT(store_tds(path("T1"), make_des(1, {})), 0);
  std::string keys = "t1" + ENTER + "n" + "lots" + ENTER;
  for (int e = 1; e <= 101; ++e) keys += std::to_string(e) + ENTER;
  // The keys stop before the list is ended, which leaves the second page on the screen for the
  // checks below.
  run_dialog(selfloop_tds_procedure, keys);
  // Ten labels a row from row 12: the 101st is on a new page.
  EXPECT_EQ(trimmed(row(0)), "Continue to enter list of events to be adjoined.  Terminate list with -1.");
  EXPECT_EQ(trimmed(row(2)), "     101");
  EXPECT_EQ(trimmed(row(23)), "Press <ESC> to cancel");
  // The whole script runs again from the start. The first -1 ends the events and the second ends
  // an empty forcible list, so the record has no forcible part.
  run_dialog(selfloop_tds_procedure, keys + "-1" + ENTER + "-1" + ENTER + ENTER);
  const std::string h = history();
  EXPECT_EQ(h.substr(0, 74),
            "LOTS = Selfloop(T1,[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,");
  // A record line breaks after 74 characters, and the next one is indented by the width of "LOTS =
  // ", 7 columns.
  EXPECT_EQ(h.substr(74, 8), "\n       ");
  EXPECT_NE(h.find(",100,101])  (1,101)\n\n"), std::string::npos);
  expect_replay({"LOTS.TDS"});
}

class ASelfloopDialog : public SelfloopDialog {
 protected:
  void SetUp() override {
    SelfloopDialog::SetUp();
    // A bound lists event, lower, upper and forcible flag, with 1000 as the infinite upper bound.
    // Event 2 at [3,5] is the one that later entries narrow or contradict.
    des a1 = ads_of(2, {{0, 1, 1}, {1, 2, 0}}, {{1, 0, 1000, 0}, {2, 3, 5, 0}}, {0});
    ASSERT_GT(store_ads(path("A1"), a1), 0);
  }
};

TEST_F(ASelfloopDialog, BoundsNarrowedOrAddedAndFiledWithoutTheReturnPrompt) {
  // Label 0 is refused in the field (an ADS has no tick): Backspace, then 9.
  run_dialog(selfloop_ads_procedure, "a1" + ENTER + "n" + "a2" + ENTER + "2" + ENTER + "0" +
                                         ENTER + "\b9" + ENTER + "-1" + ENTER +
                                         // event 2: [4, Enter = infinity]; event 9: [Enter = 0, Inf]
                                         "4" + ENTER + ENTER + ENTER +
                                         // forcible: 9
                                         "9" + ENTER + "-1" + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "CREATE");
  EXPECT_EQ(trimmed(row(8)), "Event    2  Lower Time Bound:  4                  Upper Time Bound:  Inf");
  EXPECT_EQ(trimmed(row(9)), "Event    9  Lower Time Bound:  0                  Upper Time Bound:  Inf");
  EXPECT_EQ(trimmed(row(23)), "Freeing memory:  Please wait...");
  // Event 2 gets the intersection of [3,5] and the typed [4,1000], which is [4,5]. Event 9 had no
  // bound, so [0,1000] is filed as entered.
  des want = ads_of(2, {{0, 1, 1}, {0, 2, 0}, {0, 9, 0}, {1, 2, 0}, {1, 2, 1}, {1, 9, 1}},
                    {{1, 0, 1000, 0}, {2, 4, 5, 0}, {9, 0, 1000, 1}}, {0});
  EXPECT_EQ(read_file("A2.ADS"), ads_bytes(want));
  // The record holds the bounds as typed, 2,4,1000 and not the resulting 2,4,5, so a replay must
  // intersect again. The break at column 74 may fall inside a word, and reading the record has to
  // join the halves.
  EXPECT_EQ(history(),
            "A2 = ASelfloop(A1,[2,9],[new time bounds [2,4,1000],[9,0,1000]],[new forci\n"
            "     ble 9])  (2,6)\n\n");
  expect_replay({"A2.ADS"});
}

TEST_F(ASelfloopDialog, AnEmptyIntersectionStopsTheRun) {
  // The typed [6,1000] and the stored [3,5] have no common value, since 6 is above 5.
  run_dialog(selfloop_ads_procedure,
             "a1" + ENTER + ENTER + "2" + ENTER + "-1" + ENTER + "6" + ENTER + ENTER + "-1" + ENTER +
                 ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(15)), "Condition l < u violated ! Undefined ! Aborted !");
  des a1;
  ASSERT_TRUE(load_ads(path("A1"), 0, a1));
  // The name A1 was kept for the result, so unchanged bounds show that nothing was stored over the
  // input.
  EXPECT_EQ(a1.bounds[1], (time_bound{2, 3, 5, 0}));
  EXPECT_EQ(history(), "");
  EXPECT_NE(run_batch_records({"A1 = ASelfloop(A1,[2],[new time bounds [2,6,1000]])"}, table()), 0);
  EXPECT_EQ(history(), "");
}

TEST_F(ASelfloopDialog, AFailedStoreWaitsAtTheReturnPromptWithItsMessage) {
  // Without the return prompt of a failure, the message would go with the
  // menu's redraw: here the result's place is taken by a directory.
  std::filesystem::create_directory(path("ZZ.ADS"));
  std::string messages;
  set_io_message_sink([&](std::string_view t) { messages += t; });
  // With an empty event list neither bounds nor forcible events are asked for, so the store
  // follows directly after -1.
  const std::string keys = "a1" + ENTER + "n" + "zz" + ENTER + "-1" + ENTER;
  run_dialog(selfloop_ads_procedure, keys);
  EXPECT_EQ(trimmed(row(23)), "Press <Enter> to return to KORV Procedures");
  EXPECT_EQ(messages, "Could not create file: " + path("ZZ.ADS") + "\n");
  // The first sink refers to the local messages and must be replaced before this test ends, or a
  // later message would write to a dead string.
  set_io_message_sink([](std::string_view t) { con::put(t); });
  run_dialog(selfloop_ads_procedure, keys + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(history(), "");
}

TEST_F(SelfloopDialog, BatchRecordsAsTheHistoryWritesThem) {
  ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 1}}, {1})), 0);
  ASSERT_GT(store_ads(path("A1"), ads_of(1, {}, {}, {0})), 0);
  // The pair at the end is checked against the result: T1 has one transition, and two events at
  // two states make it 5. An empty list is accepted and copies A1 unchanged.
  EXPECT_EQ(run_batch_records({"T2 = Selfloop(T1,[5,7],[new forcible 5])  (2,5)",
                               "A2 = ASelfloop(A1,[5],[new time bounds [5,2,10]])  (1,1)",
                               "A3 = ASelfloop(A1,[])  (1,0)"},
                              table()),
            0);
  des t2;
  ASSERT_TRUE(load_tds(path("T2"), 0, t2));
  EXPECT_EQ(t2.forcible, (std::vector<uint16_t>{5}));
  des a2;
  ASSERT_TRUE(load_ads(path("A2"), 0, a2));
  EXPECT_EQ(a2.bounds, (std::vector<time_bound>{{5, 2, 10, 0}}));
  EXPECT_EQ(history(),
            "T2 = Selfloop(T1,[5,7],[new forcible 5])  (2,5)\n\n"
            "A2 = ASelfloop(A1,[5],[new time bounds [5,2,10]])  (1,1)\n\n"
            "A3 = ASelfloop(A1,[])  (1,0)\n\n");
  // The refused forms are, in order: no list, a label of 1000, a forcible event outside the list,
  // tick as forcible, tick in an ADS, a new event without bounds, a lower bound above the upper,
  // bounds for an unlisted event, and a surplus argument.
  for (const char* bad : {"T3 = Selfloop(T1)", "T3 = Selfloop(T1,[1000])",
                          "T3 = Selfloop(T1,[5],[new forcible 7])",
                          "T3 = Selfloop(T1,[0],[new forcible 0])", "A3 = ASelfloop(A1,[0])",
                          "A3 = ASelfloop(A1,[5])", "A3 = ASelfloop(A1,[5],[new time bounds [5,9,2]])",
                          "A3 = ASelfloop(A1,[5],[new time bounds [7,0,9]])",
                          "T3 = Selfloop(T1,[5],[new forcible 5],[9])"})
    EXPECT_NE(run_batch_records({bad}, table()), 0) << bad;
  // A3 was already filed by the good record above, so only the absence of T3 can be tested.
  EXPECT_FALSE(exists("T3.TDS"));
  // A count that differs is a mismatch.
  EXPECT_EQ(run_batch_records({"T4 = Selfloop(T1,[5])  (2,9)"}, table()), 1);
}

}  // namespace
}  // namespace korv::test
