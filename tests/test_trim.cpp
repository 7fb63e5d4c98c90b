// links: korv_ops_ui korv_ops
#include <gtest/gtest.h>

#include "ops/events.h"
#include "ops/reach.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// Indices come out in ascending order because the loop counts up, so a test can compare the result
// with a plain literal such as {2}.
std::vector<int> marked_states(const des& d) {
  std::vector<int> out;
  for (size_t i = 0; i < d.states.size(); ++i)
    if (is_marked(d.states[i])) out.push_back(int(i));
  return out;
}

// --- event sets -------------------------------------------------------------

TEST(EventSets, CollectUnionDifference) {
  // Each triple passed to make_des is source, event, target, so {0, 7, 1} is event 7 from state 0
  // to state 1. A des_tran literal further down has another order, target first and then event.
  des d = make_des(3, {{0, 7, 1}, {1, 0, 2}, {2, 7, 0}, {2, 3, 1}});
  event_set s = collect_events(d.states);
  // Event 7 sits on two transitions but is collected once, and the set is in ascending order
  // whatever the order of the transitions.
  EXPECT_EQ(s, (event_set{0, 3, 7}));
  const uint16_t add[] = {9, 1, 3, 9};
  // The added list is unsorted, repeats 9 and contains 3, which is already in the set; only 1 and
  // 9 are new.
  event_set_add(s, add);
  EXPECT_EQ(s, (event_set{0, 1, 3, 7, 9}));
  // Event 4 is not in the set and is passed over without effect; 3 and 0 go.
  const uint16_t rem[] = {3, 4, 0};
  event_set_remove(s, rem);
  EXPECT_EQ(s, (event_set{1, 7, 9}));
  EXPECT_TRUE(collect_events({}).empty());
}

TEST(EventSets, PruneAndBoundForcible) {
  std::vector<uint16_t> forc{1, 2, 5, 8};
  // Pruning is an intersection that keeps the list's order: 1 and 5 go, and the 3 found only in
  // the set is not added to the list.
  prune_forcible(forc, {2, 3, 8});
  EXPECT_EQ(forc, (std::vector<uint16_t>{2, 8}));

  // In a time_bound literal the event comes first and the forcible flag last.
  std::vector<time_bound> b{{1, 0, 1000, 0}, {4, 2, 5, 0}, {6, 0, 3, 1}};
  // Event 5 has no entry in b, so only the entry of event 4 changes; no bound is created for 5.
  const uint16_t f[] = {4, 5};
  set_bound_forcible(b, f, 1);
  EXPECT_EQ(b[1].forcible, 1);
  const uint16_t g[] = {6};
  set_bound_forcible(b, g, 0);
  EXPECT_EQ(b[2].forcible, 0);
  prune_time_bounds(b, {1, 6});
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].event, 1);
  EXPECT_EQ(b[1].event, 6);
}

// --- reach marks ------------------------------------------------------------

TEST(Marks, ReachableAndCoreachable) {
  // 0 -> 1 -> 2(marked); 1 -> 3 <-> 4 (dead-end cycle); 5 unreachable -> 2.
  des d = make_des(6, {{0, 1, 1}, {1, 3, 2}, {1, 5, 3}, {3, 7, 4}, {4, 9, 3}, {5, 11, 2}}, {2});
  // The start state is flagged by hand before the search, so its 'r' below does not depend on
  // mark_reachable flagging its own start.
  d.states[0].flags |= REACH_BIT;
  mark_reachable(0, d.states);
  // No start is passed here: the search runs backwards from the marked states, so 2 leads to 1 and
  // 5, and 1 leads to 0.
  mark_coreachable(d.states);
  std::string r, c;
  for (const auto& s : d.states) {
    r += (s.flags & REACH_BIT) ? 'r' : '.';
    c += (s.flags & COREACH_BIT) ? 'c' : '.';
  }
  // Character i stands for state i. States 3 and 4 are reachable but never get to 2, while 5 gets
  // to 2 but is not reached from 0.
  EXPECT_EQ(r, "rrrrr.");
  EXPECT_EQ(c, "ccc..c");
}

TEST(Marks, BroadSearchVisitsEverySuccessorOnce) {
  des d;
  d.states.resize(2001);
  // Events repeat after 1000, so state 0 has two targets on each event: event 1, for example,
  // leads to both 1 and 1001. A search that took only one target per event would miss half of the
  // states.
  for (int32_t i = 1; i <= 2000; ++i) add_tran(d, 0, uint16_t(i % 1000), i);
  // Each state leads straight back to 0, so the search ends only if states already flagged are not
  // expanded again.
  for (int32_t i = 1; i <= 2000; ++i) add_tran(d, i, 1, 0);
  d.states[0].flags |= REACH_BIT;
  mark_reachable(0, d.states);
  for (const auto& s : d.states) EXPECT_TRUE(s.flags & REACH_BIT);
}

// --- trim and reach ---------------------------------------------------------

TEST(Trim, DropsUnreachableAndBlockingKeepsOrder) {
  // 0 -> 2 -> 4(marked); 0 -> 1 -> 3 -> 1 dead-end cycle; 5 unreachable.
  des d = make_des(6, {{0, 1, 2}, {0, 3, 1}, {1, 5, 3}, {3, 7, 1}, {2, 9, 4}, {5, 1, 0}}, {4});
  d.forcible = {1, 5, 7, 9};
  // The copy is taken before trimming because trim_tds changes its argument in place, and
  // reach_tds needs the same starting automaton.
  des r = d;
  trim_tds(d);
  ASSERT_EQ(d.states.size(), 3u);
  // States 0, 2 and 4 survive and become 0, 1 and 2. The transition on event 1 now points to 1,
  // and the one on event 3 went with its target, old state 1.
  EXPECT_EQ(d.states[0].trans, (std::vector<des_tran>{{1, 1}}));
  EXPECT_EQ(d.states[1].trans, (std::vector<des_tran>{{2, 9}}));
  EXPECT_TRUE(d.states[2].trans.empty());
  EXPECT_EQ(marked_states(d), (std::vector<int>{2}));
  // Events 5 and 7 occurred only inside the dead-end cycle and leave the forcible list. Event 1
  // stays, because 0 -> 2 still uses it although 5 -> 0 is gone.
  EXPECT_EQ(d.forcible, (std::vector<uint16_t>{1, 9}));
  // The search bits are working marks and must not remain in the result.
  for (const auto& s : d.states) EXPECT_EQ(s.flags & (REACH_BIT | COREACH_BIT), 0);

  // Reach keeps the dead-end cycle.
  reach_tds(r);
  ASSERT_EQ(r.states.size(), 5u);
  // Only state 5, the last one, is dropped, so no number changes and the list stays sorted by
  // event, not by target.
  EXPECT_EQ(r.states[0].trans, (std::vector<des_tran>{{2, 1}, {1, 3}}));
  EXPECT_EQ(r.states[1].trans, (std::vector<des_tran>{{3, 5}}));
  EXPECT_EQ(r.states[3].trans, (std::vector<des_tran>{{1, 7}}));
  EXPECT_EQ(r.forcible, (std::vector<uint16_t>{1, 5, 7, 9}));
}

TEST(Trim, NothingToRemoveLeavesListsAlone) {
  des d = make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0});
  d.forcible = {1, 3, 99};  // 3 and 99 occur on no transition
  des before = d;
  // All states are reachable and coreachable, so the event lists are not pruned either: 3 and 99
  // stay although no transition carries them.
  trim_tds(d);
  EXPECT_EQ(d, before);
  reach_tds(d);
  EXPECT_EQ(d, before);

  des a = d;
  a.forcible.clear();
  // Event 5 has a bound but no transition; that bound must also survive a trim that removes
  // nothing.
  a.bounds = {{1, 0, 1000, 1}, {5, 0, 4, 0}};
  des abefore = a;
  trim_ads(a);
  EXPECT_EQ(a, abefore);
}

TEST(Trim, NoMarkerOrBlockedInitialStateGivesEmpty) {
  // No marked list is given, so no state is coreachable and even the initial state goes. With no
  // transitions left, the forcible list empties too.
  des d = make_des(3, {{0, 1, 1}, {1, 2, 2}});
  d.forcible = {1};
  trim_tds(d);
  EXPECT_TRUE(d.states.empty());
  EXPECT_TRUE(d.forcible.empty());

  des a = make_des(2, {{0, 1, 1}});
  a.bounds = {{1, 0, 1000, 0}};
  trim_ads(a);
  EXPECT_TRUE(a.states.empty());
  EXPECT_TRUE(a.bounds.empty());

  // An automaton without states has no state 0 to start from; the three operations must accept it
  // and leave it empty.
  des empty;
  trim_tds(empty);
  reach_tds(empty);
  bfs_recode_tds(empty);
  EXPECT_TRUE(empty.states.empty());
}

TEST(Trim, AdsPrunesTimeBoundsOnlyWhenStatesGo) {
  // State 2 is reachable but neither marked nor able to reach a marked state. It goes, and event 3
  // and its time bound go with it.
  des a = make_des(3, {{0, 1, 1}, {0, 3, 2}}, {1});
  a.bounds = {{1, 0, 1000, 1}, {3, 2, 7, 1}};
  trim_ads(a);
  ASSERT_EQ(a.states.size(), 2u);
  EXPECT_EQ(a.bounds, (std::vector<time_bound>{{1, 0, 1000, 1}}));
}

TEST(Trim, OriginsAndTimersMoveWithTheirState) {
  // State 1 has no incoming transition, so state 2 moves down to index 1 and must bring all its
  // attached data along.
  des d = make_des(3, {{0, 1, 2}}, {2});
  d.states[2].atg_origin = {7};
  d.states[2].timers = {{1, 4}};
  set_vocal_output(d.states[2], 12);
  trim_tds(d);
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_EQ(d.states[1].atg_origin, (std::vector<int32_t>{7}));
  EXPECT_EQ(d.states[1].timers, (std::vector<timer_entry>{{1, 4}}));
  EXPECT_EQ(vocal_output(d.states[1]), 12);
  EXPECT_TRUE(is_marked(d.states[1]));
}

TEST(Trim, TargetsOutsideTheArrayAreNotFollowed) {
  // Targets 9 and -4 are no valid indices. They must neither be used to index the array nor
  // survive the renumbering.
  des d = make_des(2, {{0, 1, 1}, {0, 3, 9}, {0, 5, -4}}, {1});
  d.states.resize(3);  // state 2 unreachable, forces a compaction
  trim_tds(d);
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_EQ(d.states[0].trans, (std::vector<des_tran>{{1, 1}}));
}

// --- breadth-first recode ---------------------------------------------------

TEST(Recode, BreadthFirstNumbering) {
  // From 0: event 2 -> 7 and event 5 -> 3, so 7 becomes 1 and 3 becomes 2.
  des d = make_des(8, {{0, 5, 3}, {0, 2, 7}, {3, 1, 4}, {7, 1, 0}, {4, 3, 3}, {6, 1, 6}}, {4});
  // These are set so that the loop at the end can show them being cleared; recoding discards
  // origins and timers, whereas trimming moves them.
  d.states[3].atg_origin = {1};
  d.states[3].timers = {{1, 2}};
  // The vocal output does survive, and is found at index 1 afterwards because state 7 becomes 1.
  set_vocal_output(d.states[7], 10);
  // States are visited as 0, 7, 3, 4, which gives the new numbers 0 to 3; the unreachable 1, 2, 5
  // and 6 are dropped.
  bfs_recode_tds(d);
  ASSERT_EQ(d.states.size(), 4u);
  EXPECT_EQ(d.states[0].trans, (std::vector<des_tran>{{1, 2}, {2, 5}}));
  EXPECT_EQ(d.states[1].trans, (std::vector<des_tran>{{0, 1}}));
  EXPECT_EQ(d.states[2].trans, (std::vector<des_tran>{{3, 1}}));
  EXPECT_EQ(d.states[3].trans, (std::vector<des_tran>{{2, 3}}));
  EXPECT_EQ(marked_states(d), (std::vector<int>{3}));
  EXPECT_EQ(vocal_output(d.states[1]), 10);
  for (const auto& s : d.states) {
    EXPECT_TRUE(s.atg_origin.empty());
    EXPECT_TRUE(s.timers.empty());
  }
}

TEST(Recode, NondeterministicListsStaySorted) {
  // State 0 on event 1 to 2 and to 1; 2 is reached first through event 0,
  // so renumbering would put (1,->2),(1,->1) out of order.
  des d = make_des(3, {{0, 0, 2}, {0, 1, 1}, {0, 1, 2}});
  // The map is indexed by old number and holds the new one: old state 1 becomes 2 and old state 2
  // becomes 1.
  std::vector<int32_t> map = bfs_recode(d.states);
  EXPECT_EQ(map, (std::vector<int32_t>{0, 2, 1}));
  // Lists are sorted by event and then by target, so after renumbering the two entries of event 1
  // have to change places.
  EXPECT_EQ(d.states[0].trans, (std::vector<des_tran>{{1, 0}, {1, 1}, {2, 1}}));
}

}  // namespace
}  // namespace korv::test

// --- dialogs and batch ------------------------------------------------------
#include "model/io_desff.h"
#include "ops/ui/trim_procedures.h"
#include "shell/batch.h"

namespace korv::test {
namespace {

// Runs the dialogs from scripted keys and the batch runner from history records, on the same two
// stored automata, and compares screens, file bytes and history text.
class TrimDialog : public user_dir_test {
 protected:
  // 0 -> 1 -> 2(marked), 1 -> 3 -> 3 (dead end), 4 unreachable; forcible 3, 7.
  void SetUp() override {
    user_dir_test::SetUp();
    des d = make_des(5, {{0, 1, 1}, {1, 2, 2}, {1, 3, 3}, {3, 7, 3}, {4, 1, 0}}, {2});
    d.forcible = {3, 7};
    // A positive return means the file was stored; without it the tests would have no input, hence
    // ASSERT.
    ASSERT_GT(store_tds(path("T1"), d), 0);
    des a = d;
    a.forcible.clear();
    // A1 has the same graph as T1 but carries time bounds in place of the forcible list. Events 3
    // and 7 occur only on the dead end, so a trim must drop their bounds.
    a.bounds = {{1, 0, 1000, 0}, {2, 1, 4, 1}, {3, 0, 2, 1}, {7, 0, 1000, 0}};
    ASSERT_GT(store_ads(path("A1"), a), 0);
  }
  std::vector<const procedure*> table() const {
    return {&trim_tds_procedure, &trim_ads_procedure, &recode_tds_procedure,
            &recode_ads_procedure};
  }
};

TEST_F(TrimDialog, TrimFilesResultAndRecord) {
  // The second Enter accepts the default yes to a new name, and the last one answers the return
  // prompt. Names typed in lower case appear in upper case.
  run_dialog(trim_tds_procedure, "t1" + ENTER + ENTER + "t2" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  const char* rows[] = {"TRIM", "", "DES2 = TRIM (DES1)", "",
                        "Enter name of TDS1 to be trimmed ....  T1", "",
                        "Assign new name to T1?   (*y/n)", "",
                        "Enter new name for TDS2 ....  T2"};
  // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so substr yields the
  // empty string that the table expects.
  for (int r = 0; r < 9; ++r) EXPECT_EQ(row(r).substr(0, row(r).find_last_not_of(' ') + 1), rows[r]);
  EXPECT_EQ(row(23).substr(0, 31), "Freeing memory:  Please wait...");
  des want = make_des(3, {{0, 1, 1}, {1, 2, 2}}, {2});
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(want));  // forcible list pruned to nothing
  // The pair in a record is the number of states and then of transitions in the result, not in the
  // input.
  EXPECT_EQ(history(), "T2 = Trim(T1)  (3,2)\n\n");
}

TEST_F(TrimDialog, NoOverwritesInputAndAtrimPrunesBounds) {
  // Answering n skips the question for a second name, so the result replaces A1 itself and only
  // the return prompt is left to answer.
  run_dialog(trim_ads_procedure, "A1" + ENTER + "n" + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  des want = make_des(3, {{0, 1, 1}, {1, 2, 2}}, {2});
  want.bounds = {{1, 0, 1000, 0}, {2, 1, 4, 1}};
  EXPECT_EQ(read_file("A1.ADS"), ads_bytes(want));
  EXPECT_EQ(history(), "A1 = ATrim(A1)  (3,2)\n\n");
}

TEST_F(TrimDialog, EscapeLeavesNoFileNoRecord) {
  // Escape is pressed at the prompt for the new name, after the input has been accepted. Recode
  // reaches that prompt without the yes/no question, so it needs one Enter fewer.
  run_dialog(trim_tds_procedure, "T1" + ENTER + ENTER + ESC);
  run_dialog(recode_tds_procedure, "T1" + ENTER + ESC);
  EXPECT_FALSE(exists("T2.TDS"));
  EXPECT_EQ(history(), "");
}

TEST_F(TrimDialog, RecodeWithClockingRecordsTime) {
  cfg().clocking = 1;
  std::string screen = run_dialog(recode_tds_procedure, "T1" + ENTER + "R" + ENTER + ENTER);
  EXPECT_NE(screen.find("REACH & BREADTH-FIRST SEARCH RECODE"), std::string::npos);
  EXPECT_NE(screen.find("TDS2 = RECODE (TDS1)"), std::string::npos);
  EXPECT_NE(screen.find("Enter name of TDS2 ....  R"), std::string::npos);
  // Recoding removes only unreachable states: 4 goes with its transition, while the dead end at 3
  // stays, and with it events 3 and 7 in the forcible list.
  des want = make_des(4, {{0, 1, 1}, {1, 2, 2}, {1, 3, 3}, {3, 7, 3}}, {2});
  want.forcible = {3, 7};
  EXPECT_EQ(read_file("R.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "R = Recode(T1)  (4,4)\n    Computing time =      0 sec\n\n");
}

TEST_F(TrimDialog, BatchMatchesKeyDrivenRun) {
  run_dialog(trim_tds_procedure, "T1" + ENTER + ENTER + "K" + ENTER + ENTER);
  run_dialog(recode_ads_procedure, "A1" + ENTER + "KA" + ENTER + ENTER);
  const std::string keyed_t = read_file("K.TDS"), keyed_a = read_file("KA.ADS");
  const std::string keyed_history = history();
  // The history and both results are removed so that what is compared below can only come from the
  // batch run.
  std::filesystem::remove(path("MAKEIT.TXT"));
  std::filesystem::remove(path("K.TDS"));
  std::filesystem::remove(path("KA.ADS"));

  // The records carry the counts of the keyed run, so the replay has to arrive at the same state
  // and transition numbers as well.
  EXPECT_EQ(run_batch_records(split_records(keyed_history), table()), 0);
  EXPECT_EQ(read_file("K.TDS"), keyed_t);
  EXPECT_EQ(read_file("KA.ADS"), keyed_a);
  EXPECT_EQ(history(), keyed_history);
}

TEST_F(TrimDialog, BatchErrorsExitNonzeroAndWriteNothing) {
  EXPECT_NE(run_batch_records({"T3 = Trim(T1)  (9,9)"}, table()), 0);  // count mismatch
  // From here on the records fail before any filing: a missing input, one argument too many, a
  // name with a path in it, and an unknown procedure.
  EXPECT_NE(run_batch_records({"T3 = Trim(NOPE)"}, table()), 0);
  EXPECT_NE(run_batch_records({"T3 = Trim(T1,T2)"}, table()), 0);
  EXPECT_NE(run_batch_records({"T3 = Trim(../T1)"}, table()), 0);
  EXPECT_NE(run_batch_records({"T3 = Trum(T1)"}, table()), 0);
  EXPECT_FALSE(exists("NOPE.TDS"));
  // The mismatch run filed T3 before the counts were compared; only that.
  EXPECT_EQ(history(), "T3 = Trim(T1)  (3,2)\n\n");
}

}  // namespace
}  // namespace korv::test
