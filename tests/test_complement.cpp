// links: korv_ops_ui
#include <random>

#include "ops/complement.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// Pairs are written as event, target, while des_tran takes the target first. The list is not
// sorted here, so callers give it in the order they expect in the state.
std::vector<des_tran> T(std::initializer_list<std::pair<uint16_t, int32_t>> l) {
  std::vector<des_tran> v;
  for (auto [e, t] : l) v.push_back(des_tran{t, e});
  return v;
}

std::vector<bool> marks(const des& d) {
  std::vector<bool> m;
  for (const des_state& s : d.states) m.push_back(is_marked(s));
  return m;
}

// Event 5 leaves state 0 twice but counts once, and the labels come out ascending although they
// were added as 5, 5, 0, 2.
TEST(StateEventSet, DistinctLabelsInOrder) {
  des d = make_des(3, {{0, 5, 1}, {0, 5, 2}, {0, 0, 0}, {0, 2, 1}});
  EXPECT_EQ(state_event_set(d.states[0]), (event_set{0, 2, 5}));
  EXPECT_TRUE(state_event_set(d.states[1]).empty());
}

TEST(ComplementDes, MissingLabelsGoToAMarkedDumpState) {
  // 0 -1-> 1 -2-> 0, 1 marked; auxiliary 3 (and 1, already there).
  des d = make_des(2, {{0, 1, 1}, {1, 2, 0}}, {1});
  // The vocal output, timers and origin are set so that the checks below can tell what survives:
  // the output stays, the other two are cleared.
  set_vocal_output(d.states[0], 12);
  d.states[0].timers = {{1, 4}};
  d.states[1].atg_origin = {7};
  d.forcible = {1};
  // Label 1 is already in the alphabet and must not give a second move. The union is {1,2,3}, so
  // state 0 gains 2 and 3, state 1 gains 1 and 3, all leading to the new state 2.
  const uint16_t aux[] = {3, 1};
  complement_des(d, aux);
  ASSERT_EQ(state_count(d), 3);
  EXPECT_EQ(d.states[0].trans, T({{1, 1}, {2, 2}, {3, 2}}));
  EXPECT_EQ(d.states[1].trans, T({{1, 2}, {2, 0}, {3, 2}}));
  EXPECT_EQ(d.states[2].trans, T({{1, 2}, {2, 2}, {3, 2}}));
  // The markers of the old states turn over, and the dump state is marked because a word that
  // leaves the input's moves is one the input does not mark.
  EXPECT_EQ(marks(d), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(vocal_output(d.states[0]), 12);
  EXPECT_EQ(vocal_output(d.states[2]), 0);
  for (const des_state& s : d.states) {
    EXPECT_TRUE(s.timers.empty());
    EXPECT_TRUE(s.atg_origin.empty());
  }
  EXPECT_EQ(d.forcible, (std::vector<uint16_t>{1}));  // the caller's business
}

TEST(ComplementDes, EdgeCases) {
  // Every state has every label: only the marker bits turn.
  des full = make_des(2, {{0, 1, 1}, {1, 1, 0}}, {0});
  // No label is missing anywhere, so no dump state is added.
  complement_des(full);
  EXPECT_EQ(state_count(full), 2);
  EXPECT_EQ(marks(full), (std::vector<bool>{false, true}));
  EXPECT_EQ(full.states[1].trans, T({{1, 0}}));

  // No state: the dump state alone, with the auxiliary labels.
  des none;
  // Given out of order on purpose: the loops on the dump state are expected as 0, then 4.
  const uint16_t aux[] = {4, 0};
  complement_des(none, aux);
  ASSERT_EQ(state_count(none), 1);
  EXPECT_TRUE(is_marked(none.states[0]));
  EXPECT_EQ(none.states[0].trans, T({{0, 0}, {4, 0}}));
  // With neither states nor labels, the result is one marked state without moves, which marks just
  // the empty word.
  des bare;
  complement_des(bare);
  ASSERT_EQ(state_count(bare), 1);
  EXPECT_TRUE(bare.states[0].trans.empty());

  // Twice: the first marking comes back, the dump state is now unmarked.
  des d = make_des(3, {{0, 1, 1}, {1, 3, 2}}, {2});
  const des before = d;
  const uint16_t aux2[] = {5};
  // The first call adds state 3 and gives the marks true, true, false, true. After it no label is
  // missing, 5 included, so the second call adds no state and only turns the marks back.
  complement_des(d, aux2);
  complement_des(d, aux2);
  ASSERT_EQ(state_count(d), 4);
  EXPECT_EQ(marks(d), (std::vector<bool>{false, false, true, false}));
  // The input's own moves must survive both calls. The lookup relies on the lists being sorted.
  for (size_t i = 0; i < 3; ++i)
    for (const des_tran& t : before.states[i].trans)
      EXPECT_TRUE(sorted_find(d.states[i].trans, t));
}

// Whether the deterministic DES accepts (marks the end of) the word.
bool accepts(const des& d, const std::vector<uint16_t>& w) {
  // Without an initial state not even the empty word is accepted.
  if (d.states.empty()) return false;
  int32_t s = 0;
  for (uint16_t e : w) {
    int32_t next = -1;
    // If several moves carried the same event, the last would win, so the answer holds only for
    // deterministic input.
    for (const des_tran& t : d.states[size_t(s)].trans)
      if (t.event == e) next = t.target;
    if (next < 0) return false;
    s = next;
  }
  return is_marked(d.states[size_t(s)]);
}

TEST(ComplementDes, MarksExactlyTheWordsTheInputDoesNotMark) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    const int32_t n = 1 + int32_t(rng() % 5);
    des d;
    d.states.resize(size_t(n));
    for (int32_t s = 0; s < n; ++s) {
      // A label gets at most one target in a state, about two times in three, so the input is
      // deterministic and has gaps for the dump state to fill.
      for (uint16_t e : {0, 1, 2})
        if (rng() % 3) add_tran(d, s, e, int32_t(rng() % uint32_t(n)));
      if (rng() % 2) set_marked(d.states[size_t(s)], true);
    }
    // complement_des works in place, so the input is copied for the comparison.
    const des original = d;
    const uint16_t aux[] = {7};
    complement_des(d, aux);
    // The alphabet comes from the input plus label 7, on which the input has no move. Words with 7
    // are therefore refused by the input and have to be marked by the result.
    event_set alphabet = collect_events(original.states);
    event_insert(alphabet, 7);
    // Every word over the alphabet up to length 4.
    std::vector<std::vector<uint16_t>> words{{}};
    // The list grows while it is walked, shortest words first. With all of 0, 1, 2 and 7 in the
    // alphabet it ends at 1 + 4 + 16 + 64 + 256 = 341 words.
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i].size() == 4) continue;
      for (uint16_t e : alphabet) {
        // The word is copied before the append, because push_back on words may move its elements
        // and leave a reference dangling.
        auto w = words[i];
        w.push_back(e);
        words.push_back(w);
      }
    }
    // Exactly one of the two may accept a word. If both or neither did, the values would be equal
    // and the round would fail.
    for (const auto& w : words) ASSERT_NE(accepts(d, w), accepts(original, w)) << round;
  }
}

}  // namespace
}  // namespace korv::test

// --- the dialogs and their records ---------------------------------------------
#include "model/io_desff.h"
#include "ops/ui/edit_procedures.h"
#include "shell/batch.h"

namespace korv::test {
namespace {

// Tests type a dialog's keys and look at the screen, the filed bytes and the history. The replay
// then runs that history as batch records, so a record has to carry everything the dialog asked
// for.
class ComplementDialog : public user_dir_test {
 protected:
  std::vector<const procedure*> table() const {
    return {&complement_tds_procedure, &complement_ads_procedure};
  }
  // Replays the history with the outputs removed: the same files, the same
  // history.
  void expect_replay(const std::vector<std::string>& outputs) {
    // History and outputs are read before they are removed; otherwise the comparison would have
    // nothing to hold the replay against.
    const std::string keyed = history();
    std::vector<std::string> bytes;
    for (const std::string& f : outputs) {
      bytes.push_back(read_file(f));
      std::filesystem::remove(path(f));
    }
    std::filesystem::remove(path("MAKEIT.TXT"));
    EXPECT_EQ(run_batch_records(split_records(keyed), table()), 0);
    for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(read_file(outputs[i]), bytes[i]);
    EXPECT_EQ(history(), keyed);
  }
  const std::string names = "t1" + ENTER + "t2" + ENTER;
};

TEST_F(ComplementDialog, AuxiliaryLabelWithANewForcibleEvent) {
  des t1 = make_des(2, {{0, 1, 1}, {1, 2, 0}}, {1});
  t1.forcible = {1};
  ASSERT_GT(store_tds(path("T1"), t1), 0);
  // After "n" come two lists, each closed by -1: first the auxiliary labels, then the new forcible
  // events.
  run_dialog(complement_tds_procedure,
             names + "n" + "3" + ENTER + "-1" + ENTER + "3" + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "COMPLEMENT");
  EXPECT_EQ(trimmed(row(2)), "TDS2 = COMPLEMENT (TDS1, LIST)");
  EXPECT_EQ(trimmed(row(6)), "Enter name of TDS2 ....  T2");
  EXPECT_EQ(trimmed(row(8)), "Compute complement using event labels of TDS1 only? (*y/n)  n");
  EXPECT_EQ(trimmed(row(10)), "Enter auxiliary LIST of event labels not in TDS1;");
  EXPECT_EQ(trimmed(row(11)), "type -1 to quit:");
  EXPECT_EQ(trimmed(row(13)), "     3      -1");
  EXPECT_EQ(trimmed(row(16)), "[     3]");
  // State 0 lacks 2 and 3, state 1 lacks 1 and 3, and dump state 2 loops on all three labels. That
  // gives 3 states times 3 labels, the (3,9) of the record.
  des want = make_des(3, {{0, 1, 1}, {0, 2, 2}, {0, 3, 2}, {1, 1, 2}, {1, 2, 0}, {1, 3, 2},
                          {2, 1, 2}, {2, 2, 2}, {2, 3, 2}},
                      {0, 2});
  want.forcible = {1, 3};
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "T2 = Complement(T1,[3],[new forcible 3])  (3,9)\n\n");
  expect_replay({"T2.TDS"});
}

TEST_F(ComplementDialog, OwnLabelsOnlyAndEveryLabelEverywhereToggleTheMarkers) {
  ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 1}, {1, 1, 0}}, {0})), 0);
  // A bare Enter takes the starred answer y, so no list is asked for and the record shows it as
  // [].
  run_dialog(complement_tds_procedure, names + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(make_des(2, {{0, 1, 1}, {1, 1, 0}}, {1})));
  EXPECT_EQ(history(), "T2 = Complement(T1,[])  (2,2)\n\n");
  expect_replay({"T2.TDS"});
}

TEST_F(ComplementDialog, AnUnreachableDumpStateIsNotKept) {
  // State 1 lacks event 1 but cannot be reached: the dump state it leads
  // to goes with it.
  ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 0}}, {0})), 0);
  // State 0 already has event 1 and needs no dump state. Only its marker changes, from marked to
  // unmarked, and the counts are (1,1).
  run_dialog(complement_tds_procedure, names + ENTER + ENTER);
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(make_des(1, {{0, 1, 0}})));
  EXPECT_EQ(history(), "T2 = Complement(T1,[])  (1,1)\n\n");
}

TEST_F(ComplementDialog, ANondeterministicInputIsRefused) {
  // Word 1 leads to state 0, unmarked, and to state 1, marked. Turning the markers over would
  // still leave one marked end, so the word would be marked before and after; the input is refused
  // instead.
  ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 0}, {0, 1, 1}}, {1})), 0);
  run_dialog(complement_tds_procedure, names + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(15)),
            "T1 is nondeterministic: Complement needs a deterministic TDS !");
  EXPECT_EQ(trimmed(row(16)), "Please resolve !");
  EXPECT_FALSE(exists("T2.TDS"));
  EXPECT_EQ(history(), "");
  // The same refusal must hold for a batch record, again with no file and no history entry.
  EXPECT_NE(run_batch_records({"T2 = Complement(T1,[])"}, table()), 0);
  EXPECT_FALSE(exists("T2.TDS"));
  EXPECT_EQ(history(), "");
}

TEST_F(ComplementDialog, LongAuxiliaryListsContinueUnderTheHeader) {
  ASSERT_GT(store_tds(path("T1"), make_des(1, {})), 0);
  std::string keys = names + "n";
  // The keys stop inside the list, so the screen is seen in the middle of the entry. Rows 13 to 21
  // take 90 labels, and one more forces the new page.
  for (int e = 1; e <= 91; ++e) keys += k(e);
  run_dialog(complement_tds_procedure, keys);
  // Ten labels a row from row 13: the 91st is on a new page.
  EXPECT_EQ(trimmed(row(0)), "COMPLEMENT");
  EXPECT_EQ(trimmed(row(2)), "TDS2 = COMPLEMENT (TDS1, LIST)");
  EXPECT_EQ(trimmed(row(4)), "Continue to enter auxilary LIST");
  EXPECT_EQ(trimmed(row(5)), "of event labels not in TDS1;");
  EXPECT_EQ(trimmed(row(7)), "     91");
}

TEST_F(ComplementDialog, EscapeAtTheQuestionOrInTheListFilesNothing) {
  ASSERT_GT(store_tds(path("T1"), make_des(1, {})), 0);
  // Escape is tried at the question, inside the auxiliary list, and after that list has been
  // closed, where the new forcible events are asked for.
  for (const std::string& keys :
       {names + ESC, names + "n" + "4" + ENTER + ESC, names + "n" + "4" + ENTER + "-1" + ENTER + ESC}) {
    run_dialog(complement_tds_procedure, keys);
    EXPECT_EQ(keys_left(), 0u);
    EXPECT_FALSE(exists("T2.TDS"));
    EXPECT_EQ(history(), "");
  }
}

TEST_F(ComplementDialog, AdsAuxiliaryLabelGetsItsBoundAndForcibleFlag) {
  ASSERT_GT(store_ads(path("T1"),
                      ads_of(2, {{0, 1, 1}, {1, 2, 0}}, {{1, 0, 1000, 0}, {2, 3, 5, 0}}, {1})),
            0);
  // Label 0 is refused in the field; event 4: [2, 8]; forcible 4.
  run_dialog(complement_ads_procedure, names + "n" + "4" + ENTER + "0" + ENTER + "\b-1" + ENTER +
                                           "2" + ENTER + "8" + ENTER + "4" + ENTER + "-1" + ENTER +
                                           ENTER);
  EXPECT_EQ(keys_left(), 0u);
  // The \b in the keys erases the refused 0 before -1 is typed. The added label carries its bound
  // and flag in its timer entry {4, 2, 8, 1}: lower 2, upper 8, forcible.
  des want = ads_of(3, {{0, 1, 1}, {0, 2, 2}, {0, 4, 2}, {1, 1, 2}, {1, 2, 0}, {1, 4, 2},
                        {2, 1, 2}, {2, 2, 2}, {2, 4, 2}},
                    {{1, 0, 1000, 0}, {2, 3, 5, 0}, {4, 2, 8, 1}}, {0, 2});
  EXPECT_EQ(read_file("T2.ADS"), ads_bytes(want));
  EXPECT_EQ(history(),
            "T2 = AComplement(T1,[4],[new time bounds [4,2,8]],[new forcible 4])  (3,9)\n\n");
  expect_replay({"T2.ADS"});
}

TEST_F(ComplementDialog, AdsWithoutAuxiliaryLabelsRecordsNoList) {
  ASSERT_GT(store_ads(path("T1"), ads_of(2, {{0, 1, 1}}, {{1, 0, 1000, 0}}, {1})), 0);
  run_dialog(complement_ads_procedure, names + "y" + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(8)), "Compute complement using event labels of ADS1 only? (*y/n)");
  // The argument after the comma stays empty here, where a TDS record has []. State 1 lacks event
  // 1, so the dump state joins: 0 to 1, 1 to 2 and the loop on 2 make (3,3).
  EXPECT_EQ(history(), "T2 = AComplement(T1,)  (3,3)\n\n");
  expect_replay({"T2.ADS"});
}

TEST_F(ComplementDialog, AdsEmptyIntervalStops) {
  // Label 2 already has the bound [3,5] in T1, and the 6 typed as its lower bound lies above that
  // 5. The run stops with the message and files nothing.
  ASSERT_GT(store_ads(path("T1"), ads_of(1, {{0, 2, 0}}, {{2, 3, 5, 0}}, {0})), 0);
  run_dialog(complement_ads_procedure,
             names + "n" + "2" + ENTER + "-1" + ENTER + "6" + ENTER + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(15)), "Condition l < u violated ! Undefined ! Aborted !");
  EXPECT_FALSE(exists("T2.ADS"));
  EXPECT_EQ(history(), "");
}

TEST_F(ComplementDialog, BatchRecords) {
  ASSERT_GT(store_tds(path("E"), des{}), 0);
  ASSERT_GT(store_ads(path("A1"), ads_of(1, {}, {}, {0})), 0);
  // E has no states, so the dump state alone remains, marked and looping on both labels. A1 has no
  // labels, so just its marker changes. In A3 label 3 is new: state 0 moves to the dump state,
  // which loops, giving (2,2).
  EXPECT_EQ(run_batch_records({"T2 = Complement(E,[5,0])  (1,2)",
                               "A2 = AComplement(A1,)  (1,0)",
                               "A3 = AComplement(A1,[3],[new time bounds [3,0,1000]])  (2,2)"},
                              table()),
            0);
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(make_des(1, {{0, 0, 0}, {0, 5, 0}}, {0})));
  EXPECT_EQ(read_file("A2.ADS"), ads_bytes(ads_of(1, {}, {}, {})));
  // The list given as [5,0] is recorded as [0,5]: the history holds the labels in ascending order,
  // not as typed.
  EXPECT_EQ(history(),
            "T2 = Complement(E,[0,5])  (1,2)\n\n"
            "A2 = AComplement(A1,)  (1,0)\n\n"
            "A3 = AComplement(A1,[3],[new time bounds [3,0,1000]])  (2,2)\n\n");
  // Refused in turn: a TDS record without its list, time bounds on a TDS, label 0 as an auxiliary
  // ADS label, and a new ADS label without a time bound.
  for (const char* bad : {"T3 = Complement(E)", "T3 = Complement(E,[3],[new time bounds [3,0,9]])",
                          "A3 = AComplement(A1,[0],[new time bounds [0,0,9]])",
                          "A3 = AComplement(A1,[3])"})
    EXPECT_NE(run_batch_records({bad}, table()), 0) << bad;
  EXPECT_FALSE(exists("T3.TDS"));
}

}  // namespace
}  // namespace korv::test
