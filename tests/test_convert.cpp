// links: korv_abstraction_ui korv_ops
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "abstraction/convert.h"
#include "abstraction/determinism.h"
#include "abstraction/minstate.h"
#include "abstraction/project.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "model/io_desff.h"
#include "ops/reach.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// Generated and marked strings up to `depth` events of a DES of any kind.
std::set<std::pair<std::vector<uint16_t>, bool>> words(const des& d, size_t depth) {
  std::set<std::pair<std::vector<uint16_t>, bool>> out;
  if (d.states.empty()) return out;
  // Subsets of states per word, breadth first.
  std::map<std::vector<uint16_t>, std::set<int32_t>> layer{{{}, {0}}};
  // Layer k holds the words of length k, so k <= depth includes words of exactly depth events. The
  // walk also ends early once no word can be extended.
  for (size_t k = 0; k <= depth && !layer.empty(); ++k) {
    std::map<std::vector<uint16_t>, std::set<int32_t>> next;
    for (auto& [w, at] : layer) {
      bool marked = false;
      // The word counts as marked if one of the states it can reach is marked. This is what lets a
      // nondeterministic DES be compared with its deterministic counterpart.
      for (int32_t s : at) marked = marked || is_marked(d.states[size_t(s)]);
      out.insert({w, marked});
      for (int32_t s : at)
        for (const des_tran& t : d.states[size_t(s)].trans) {
          std::vector<uint16_t> longer = w;
          longer.push_back(t.event);
          // Targets for the same longer word gather in one set, whichever state they come from.
          // With 0 -1-> 1 and 0 -1-> 2, the word {1} maps to {1,2} and is reported once, with one
          // flag.
          next[longer].insert(t.target);
        }
    }
    layer = std::move(next);
  }
  return out;
}

// Each state draws zero to three transitions, with events from 1 to `events`; tick, event 0, is
// never drawn. One state can draw the same event with different targets, so the result can be
// nondeterministic.
des random_des(std::mt19937& rng, int n, int events) {
  des d;
  d.states.resize(size_t(n));
  for (int s = 0; s < n; ++s) {
    const int k = int(rng() % 4);
    for (int i = 0; i < k; ++i)
      add_tran(d, s, uint16_t(1 + rng() % uint32_t(events)), int32_t(rng() % uint32_t(n)));
    set_marked(d.states[size_t(s)], rng() % 2 == 0);
  }
  return d;
}

// check_deterministic has three results here: 1 when no event repeats with different targets, 0
// when one does, and -1 for a target outside the state list. Two events into the same target, as
// in the first case, are no clash.
TEST(Determinism, CheckFindsRepeatsAndBadTargets) {
  EXPECT_EQ(check_deterministic(make_des(2, {{0, 1, 1}, {0, 3, 1}}).states), 1);
  EXPECT_EQ(check_deterministic(make_des(3, {{0, 1, 1}, {0, 1, 2}}).states), 0);
  des bad = make_des(2, {{0, 1, 1}});
  bad.states[0].trans[0].target = 7;
  int64_t where = 0;
  EXPECT_EQ(check_deterministic(bad.states, &where), -1);
  EXPECT_EQ(where, 7);
}

TEST(Determinism, FreshLabelsAndTheirProjectionEqualTheDirectRoute) {
  std::mt19937 rng(21);
  int repaired = 0;
  for (int k = 0; k < 400; ++k) {
    des d = random_des(rng, 2 + k % 12, 3);
    if (check_deterministic(d.states) != 0) continue;
    ++repaired;
    des fresh = d;
    std::vector<uint16_t> labels;
    ASSERT_TRUE(make_deterministic(fresh.states, false, labels));
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(check_deterministic(fresh.states), 1);
    // make_deterministic has filled labels with the events it brought in. Erasing them again must
    // leave the same bytes as determinizing the untouched copy with nothing erased.
    project_des(labels, fresh);
    des direct = d;
    determinize_des(direct.states, {});
    EXPECT_EQ(tds_bytes(fresh), tds_bytes(direct)) << k;
    // Equal bytes only show that the two routes agree with each other; comparing words with the
    // original d shows that the language is kept, up to six events.
    EXPECT_EQ(words(direct, 6), words(d, 6)) << k;
  }
  // Skipped cases prove nothing, so the test also fails if too few of the 400 DES were
  // nondeterministic.
  EXPECT_GT(repaired, 100);
}

// With a label erased, successor sets are silent closures met again from
// other subsets: the direct route gives the projection's bytes.
TEST(Determinism, ErasedLabelGivesTheProjection) {
  std::mt19937 rng(23);
  int projected_cases = 0;
  for (int k = 0; k < 400; ++k) {
    const des d = random_des(rng, 2 + k % 14, 4);
    const uint16_t erased = uint16_t(1 + k % 4);
    bool carried = false;
    for (const des_state& s : d.states)
      for (const des_tran& t : s.trans) carried = carried || t.event == erased;
    if (!carried) continue;  // nothing to erase: the projection leaves d as it is
    ++projected_cases;
    des projected = d;
    project_des({erased}, projected);
    des direct = d;
    determinize_des(direct.states, {erased});
    EXPECT_EQ(tds_bytes(projected), tds_bytes(direct)) << k;
  }
  EXPECT_GT(projected_cases, 200);
}

// With true passed, the two tick transitions stay although they clash, while event 4 is still
// repaired. Its second transition now goes by fresh label 1 to state 3, a state added after 0, 1
// and 2. Transitions are written {target, event} here, whereas make_des takes {source, event,
// target}. The 0 already in labels stays and 1 joins it.
TEST(Determinism, TickExemptKeepsItsRepeats) {
  des d = make_des(3, {{0, 0, 1}, {0, 0, 2}, {0, 4, 1}, {0, 4, 2}});
  std::vector<uint16_t> labels{0};
  ASSERT_TRUE(make_deterministic(d.states, true, labels));
  EXPECT_EQ(labels, (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(d.states[0].trans, (std::vector<des_tran>{{1, 0}, {2, 0}, {3, 1}, {1, 4}}));
}

TEST(Determinism, RunningOutOfFreshLabelsIsReported) {
  des d;
  d.states.resize(1200);
  for (int32_t t = 1; t < 1200; ++t) add_tran(d, 0, 2, t);
  std::vector<uint16_t> labels;
  EXPECT_FALSE(make_deterministic(d.states, false, labels));
}

// --- Convert -------------------------------------------------------------------

TEST(Convert, RelabelAndItsEdgeCases) {
  struct row {
    const char* what;
    des in;
    std::vector<label_pair> pairs;
    des want;
  };
  des forced = make_des(2, {{0, 1, 1}, {0, 3, 1}, {1, 0, 0}}, {1});
  forced.forcible = {1, 3};
  des forced_out = make_des(2, {{0, 3, 1}, {1, 8, 0}}, {1});
  forced_out.forcible = {3};
  des timed = make_des(2, {{0, 1, 1}});
  timed.states[1].timers = {{1, 5}};
  timed.states[1].atg_origin = {4};
  const row rows[] = {
      {"no pairs: copy without origins and timers", timed, {}, make_des(2, {{0, 1, 1}})},
      {"merge with one target; forcible 1 relabelled away, tick to 8", forced,
       {{0, 8}, {1, 3}}, forced_out},
      {"smallest new label of an old one", make_des(2, {{0, 5, 1}}), {{5, 7}, {5, 9}},
       make_des(2, {{0, 7, 1}})},
      {"a label to tick", make_des(2, {{0, 5, 1}}), {{5, 0}}, make_des(2, {{0, 0, 1}})},
      // 0 -1-> 1 (marked), 0 -3-> 2 -5-> 2: both become 1; the relabelled
      // language's automaton: {0} -1-> {1,2} -5-> {2}.
      {"clash with different targets", make_des(3, {{0, 1, 1}, {0, 3, 2}, {2, 5, 2}}, {1}),
       {{3, 1}}, make_des(3, {{0, 1, 1}, {1, 5, 2}, {2, 5, 2}}, {1})},
      {"nondeterministic input, no pairs", make_des(3, {{0, 1, 1}, {0, 1, 2}}, {1, 2}), {},
       make_des(2, {{0, 1, 1}}, {1})},
  };
  for (const row& r : rows) {
    des out;
    ASSERT_EQ(convert_des(r.in, r.pairs, out), 0) << r.what;
    EXPECT_EQ(out, r.want) << r.what;
  }
  // An old label with several new ones is reported once, with its smallest: 5 goes to 7, 9 and 11
  // and yields {5,7}, while 3 and 6 have one new label each and are left out.
  EXPECT_EQ(repeated_old_labels({{3, 4}, {5, 7}, {5, 9}, {5, 11}, {6, 1}}),
            (std::vector<label_pair>{{5, 7}}));
}

TEST(Convert, ClashingPairsGiveTheRelabelledLanguage) {
  std::mt19937 rng(22);
  for (int k = 0; k < 300; ++k) {
    const des d = random_des(rng, 2 + k % 10, 6);
    // Pairs that merge events: 1..6 onto 1..3.
    std::vector<label_pair> pairs;
    for (int32_t e = 1; e <= 6; ++e)
      if (rng() % 2) pairs.push_back({e, 1 + int32_t(rng() % 3)});
    std::sort(pairs.begin(), pairs.end());
    des out;
    ASSERT_EQ(convert_des(d, pairs, out), 0);
    EXPECT_EQ(check_deterministic(out.states), 1) << k;
    des relabelled;
    // The relabelled states may be nondeterministic, as several events can now read alike. words
    // follows sets of states, so the two languages can still be compared.
    relabelled.states = relabel_des(d.states, pairs);
    EXPECT_EQ(words(out, 6), words(relabelled, 6)) << k;
  }
}

TEST(Convert, FreshLabelsRunningOutStillGivesTheRelabelledLanguage) {
  // 1100 transitions on one label out of state 0 after relabelling: more
  // fixes than fresh labels.
  des d;
  d.states.resize(1101);
  for (int32_t t = 1; t <= 1100; ++t) {
    // t % 400 spreads the targets over the even events 2 to 800: t = 1, 401 and 801 get event 4.
    // Mapping these events to 2 leaves state 0 with 1100 transitions on one event.
    add_tran(d, 0, uint16_t(2 * (t % 400) + 2), t);
    add_tran(d, t, 1, t % 7 == 0 ? 0 : t);
    set_marked(d.states[size_t(t)], t % 3 == 0);
  }
  std::vector<label_pair> pairs;
  for (int32_t e = 2; e <= 800; e += 2) pairs.push_back({e, 2});
  des out;
  ASSERT_EQ(convert_des(d, pairs, out), 0);
  EXPECT_EQ(check_deterministic(out.states), 1);
  des relabelled;
  relabelled.states = relabel_des(d.states, pairs);
  EXPECT_EQ(words(out, 4), words(relabelled, 4));
  // Four subsets can be reached: {0}; 1 to 1100 on event 2; then on event 1 state 0 with the
  // non-multiples of 7; and on another 1 those non-multiples alone. Event 2 from the third leads
  // back to the second, so the result stays tiny next to 1101 states.
  EXPECT_LT(state_count(out), 20);
}

}  // namespace
}  // namespace korv::test

// --- the Convert procedure -------------------------------------------------------

namespace korv::test {
namespace {

class convert_run : public user_dir_test {
 protected:
  // 0 -1-> 1 (m), 0 -3-> 2 -5-> 2, 2 -0-> 0; 1 and 3 forcible.
  void SetUp() override {
    user_dir_test::SetUp();
    des d = make_des(3, {{0, 1, 1}, {0, 3, 2}, {2, 5, 2}, {2, 0, 0}}, {1});
    d.forcible = {1, 3};
    ASSERT_GT(store_tds(cfg().user_dir + "T1", d), 0);
  }
  static std::string names() { return "T1" + ENTER + "T2" + ENTER; }
  static std::string pair(int a, int b) { return std::to_string(a) + ENTER + std::to_string(b) + ENTER; }
  static procedure_table table() { return table_of({&convert_procedure}); }
};

TEST_F(convert_run, ClashingPairsGiveTheDeterministicRelabelledDes) {
  // 3 becomes 1 (and 5 first 7, then 9 is ignored): {0} -1-> {1,2}, where
  // 1 is marked; {1,2} -7-> {2} -7-> {2}, tick back to {0}.
  const std::string screen =
      run_dialog(convert_procedure, names() + pair(3, 1) + pair(5, 9) + pair(5, 7) + pair(3, 1) +
                                        "-1" + ENTER + ENTER);
  // The subsets are numbered as met: 0 is {0}, 1 is {1,2} and 2 is {2}. The tick out of old state
  // 2 survives in both later subsets, and forcible 3 turns into 1, which is forcible already.
  des want = make_des(3, {{0, 1, 1}, {1, 0, 0}, {1, 7, 2}, {2, 0, 0}, {2, 7, 2}}, {1});
  want.forcible = {1};
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(want));
  // The pairs are recorded sorted, with the second 3,1 dropped, and 5,9 stays although it has no
  // effect. The closing figures are states and transitions.
  EXPECT_EQ(history(), "T2 = Convert(T1,[[3,1],[5,7],[5,9]])  (3,5)\n\n");
  const std::vector<std::string> rows = lines_of(screen);
  EXPECT_EQ(rows[0], "CONVERT");
  EXPECT_EQ(rows[2], "TDS2 = CONVERT (TDS1, EVENT_MAP_PAIR_LIST)");
  EXPECT_EQ(rows[4], "Old label 5 has more than one new label; the smallest, 7, is used.");
}

TEST_F(convert_run, EntryScreenAndScrolling) {
  std::string keys = names();
  for (int k = 0; k < 25; ++k) keys += pair(100 + k, 200 + k);
  const std::vector<std::string> rows = lines_of(run_dialog(convert_procedure, keys));
  // Still entering: the header stays on top and the entries go on at the
  // bottom.
  EXPECT_EQ(rows[0], "CONVERT");
  EXPECT_EQ(rows[2], "TDS2 = CONVERT (TDS1, EVENT_MAP_PAIR_LIST)");
  EXPECT_EQ(rows[4], "Continue to enter list of event label pairs.");
  EXPECT_EQ(rows[5], "Press <Enter> after each element and quit with -1:");
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[20], "Old value:  124          New value:  224");
  EXPECT_EQ(rows[21], "Old value:");
  EXPECT_EQ(rows[23].substr(0, 5), "Press");
}

TEST_F(convert_run, EmptyListCopiesWithoutClash) {
  run_dialog(convert_procedure, names() + "-1" + ENTER + ENTER);
  des want = make_des(3, {{0, 1, 1}, {0, 3, 2}, {2, 5, 2}, {2, 0, 0}}, {1});
  want.forcible = {1, 3};
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "T2 = Convert(T1,[])  (3,4)\n\n");
}

TEST_F(convert_run, EscapeFilesNothing) {
  for (const std::string& keys : {names() + ESC, names() + "3" + ENTER + ESC, "T1" + ENTER + ESC}) {
    run_dialog(convert_procedure, keys);
    EXPECT_FALSE(exists("T2.TDS"));
    EXPECT_EQ(history(), "");
  }
}

TEST_F(convert_run, BatchAndProgramReplayTheRecord) {
  run_dialog(convert_procedure, names() + pair(3, 1) + pair(5, 7) + pair(0, 8) + "-1" + ENTER + ENTER);
  const std::string file = read_file("T2.TDS"), record = history();
  ASSERT_FALSE(file.empty());
  std::filesystem::remove(path("T2.TDS"));
  std::filesystem::remove(path("MAKEIT.TXT"));
  EXPECT_EQ(run_batch_records(split_records(record), table().batch), 0);
  EXPECT_EQ(read_file("T2.TDS"), file);
  EXPECT_EQ(history(), record);

  std::filesystem::remove(path("T2.TDS"));
  std::filesystem::remove(path("MAKEIT.TXT"));
  const std::string ini = (root_ / "program.ini").string();
  std::ofstream(ini) << cfg().user_dir_text << "\nCLOCK 0\n";
  // The program runs as a child process and inherits this variable; it is unset again so that
  // later tests in this process do not see it.
  setenv("KORV_INI", ini.c_str(), 1);
  // The pairs come in another order than in the dialog, yet file and record must match, so the
  // order of entry has no effect. The single quotes keep the shell from reading the brackets and
  // parentheses.
  const std::string command = std::string("'") + KORV_BINARY + "' run -C '" + cfg().user_dir_text +
                              "' -e 'T2 = Convert(T1,[[5,7],[3,1],[0,8]])' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  unsetenv("KORV_INI");
  EXPECT_EQ(read_file("T2.TDS"), file);
  EXPECT_EQ(history(), record);
}

TEST_F(convert_run, MenuKeysPThenOne) {
  const procedure_table t = table();
  run_keys("P1" + names() + "-1" + ENTER + ENTER, [&] { ttg_menu(t); });
  EXPECT_EQ(history(), "T2 = Convert(T1,[])  (3,4)\n\n");
}

TEST_F(convert_run, BatchRefusesBadRecords) {
  // In turn: no pair list, a label out of range, three numbers in a pair, numbers instead of
  // pairs, a source that does not exist, and a negative new label. Each must give a nonzero result
  // and leave no file or record.
  for (const char* r : {"T2 = Convert(T1)", "T2 = Convert(T1,[[1000,1]])", "T2 = Convert(T1,[[1,2,3]])",
                        "T2 = Convert(T1,[1,2])", "T2 = Convert(NONE,[[1,2]])",
                        "T2 = Convert(T1,[[1,-1]])"}) {
    EXPECT_NE(run_batch_records({r}, table().batch), 0) << r;
  }
  EXPECT_FALSE(exists("T2.TDS"));
  EXPECT_EQ(history(), "");
}

}  // namespace
}  // namespace korv::test
