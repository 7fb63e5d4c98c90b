// links: korv_ops_ui
#include <map>
#include <random>
#include <set>

#include "ops/mutex.h"
#include "ops/reach.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

using pairs_t = std::vector<excluded_pair>;

// The pairs are written as (event, target), while des_tran takes the target first, so the two are
// swapped here. Vector equality makes the order of the listed transitions count as well.
std::vector<des_tran> T(std::initializer_list<std::pair<uint16_t, int32_t>> l) {
  std::vector<des_tran> v;
  for (auto [e, t] : l) v.push_back(des_tran{t, e});
  return v;
}

// Mutex of a DES with a one-state DES that shares no event: the product is
// the DES itself, product state i being the pair (i, 0).
des mutex_alone(des d, const std::vector<uint16_t>& forcible, const pairs_t& excluded) {
  // Only d gets the forcible list. The partner has no events, so it can neither block d nor
  // contribute a transition to the product.
  d.forcible = forcible;
  des one = make_des(1, {}, {0});
  return mutex_tds(d, one, excluded);
}

// Event 0 is tick, odd events are controllable and even nonzero events are not. Removing a state
// therefore spreads backwards along even events, and along tick where no forcible event with a
// surviving target can preempt it.
TEST(ExcludeStatePairs, TheRulesOfTheEvents) {
  struct cs {
    const char* what;
    des d;
    std::vector<uint16_t> forcible;
    pairs_t excluded;
    // Zero means that the initial state itself was lost, which empties the whole result.
    int32_t states;  // states left
  };
  // In the backwards case, excluding 3 takes 2 through event 4, and 2 takes 1 through event 2.
  // Event 1 can be disabled, so state 0 stays and one state is left. In the last case the partner
  // has only state 0, so {0, 1} names no pair, and {2, 0} is never reached.
  const cs cases[] = {
      {"initial pair excluded", make_des(2, {{0, 1, 1}}), {}, {{0, 0}}, 0},
      {"controllable: only the pair goes",
       make_des(3, {{0, 1, 1}, {1, 3, 2}, {0, 5, 2}}), {}, {{1, 0}}, 2},
      {"uncontrollable: the source goes as well, and so on backwards",
       make_des(4, {{0, 1, 1}, {1, 2, 2}, {2, 4, 3}}), {}, {{3, 0}}, 1},
      {"uncontrollable back to the initial state", make_des(2, {{0, 2, 1}}), {}, {{1, 0}}, 0},
      {"tick preempted by a forcible event that stays",
       make_des(3, {{0, 0, 1}, {0, 1, 2}}), {1}, {{1, 0}}, 2},
      {"tick with no forcible event", make_des(3, {{0, 0, 1}, {0, 1, 2}}), {}, {{1, 0}}, 0},
      // The forcible event leads into the excluded state itself: nothing is
      // left to preempt tick.
      {"forcible into the excluded state", make_des(2, {{0, 0, 1}, {0, 1, 1}}), {1}, {{1, 0}}, 0},
      // ... or into a state found bad later.
      {"forcible into a state found bad",
       make_des(4, {{0, 0, 1}, {0, 1, 2}, {2, 2, 3}}), {1}, {{1, 0}, {3, 0}}, 0},
      {"pairs out of range or unreachable are ignored",
       make_des(3, {{0, 2, 1}}), {}, {{-1, 0}, {0, 1}, {2, 0}, {7, 7}}, 2},
  };
  for (const cs& c : cases) {
    des r = mutex_alone(c.d, c.forcible, c.excluded);
    EXPECT_EQ(state_count(r), c.states) << c.what;
  }
}

TEST(ExcludeStatePairs, KeepsOrderAndDropsTheTransitionsIntoRemovedStates) {
  // 0 -1-> 1 (excluded), 0 -3-> 2 -0-> 3, 2 -5-> 1; 5 forcible excuses
  // nothing here because it leads into the excluded state; 2 -7-> 3.
  des d = make_des(4, {{0, 1, 1}, {0, 3, 2}, {2, 0, 3}, {2, 5, 1}, {2, 7, 3}}, {3});
  // The survivors 0, 2 and 3 are renumbered 0, 1 and 2 in their old order, so event 3, which led
  // to state 2, now leads to 1. State 2 stays because its tick goes to 3, which is not excluded.
  des r = mutex_alone(d, {7}, {{1, 0}});
  ASSERT_EQ(state_count(r), 3);
  EXPECT_EQ(r.states[0].trans, T({{3, 1}}));
  EXPECT_EQ(r.states[1].trans, T({{0, 2}, {7, 2}}));
  EXPECT_TRUE(is_marked(r.states[2]));
  EXPECT_EQ(r.forcible, (std::vector<uint16_t>{7}));
}

TEST(ExcludeStatePairs, PairsAreLookedUpInTheProduct) {
  // Two automata on disjoint events: the product is their grid.
  des a = make_des(2, {{0, 1, 1}}), b = make_des(2, {{0, 3, 1}}, {1});
  std::vector<excluded_pair> pairs;
  // The optional last argument receives, for each state of the result, the pair of component
  // states it stands for. Events 1 and 3 are controllable, so losing a move into (1,1) does not
  // remove the state it starts from.
  des r = mutex_tds(a, b, {{1, 1}}, &pairs);
  // (0,0) -1-> (1,0), -3-> (0,1); both lose their way into (1,1).
  ASSERT_EQ(state_count(r), 3);
  EXPECT_EQ(pairs, (pairs_t{{0, 0}, {1, 0}, {0, 1}}));
  EXPECT_TRUE(r.states[1].trans.empty());
  EXPECT_TRUE(r.states[2].trans.empty());
}

TEST(ExcludeStatePairs, PairsOfASparseProductAreFound) {
  // Two chains of 70 states in step: the product is the diagonal, 70 of
  // the 4900 pairs.
  des a, b;
  // Both chains move on the shared event 1, so neither can advance alone and only pairs (i, i) are
  // reached.
  for (int32_t i = 0; i + 1 < 70; ++i) {
    add_tran(a, i, 1, i + 1);
    add_tran(b, i, 1, i + 1);
  }
  std::vector<excluded_pair> pairs;
  // (5,6) lies off the diagonal and has no effect. Removing (40,40) cuts off 41 to 69 too, which
  // leaves the states 0 to 39. State 39 survives without a transition because event 1 is
  // controllable.
  des r = mutex_tds(a, b, {{5, 6}, {40, 40}}, &pairs);
  ASSERT_EQ(state_count(r), 40);
  EXPECT_EQ(pairs.back(), (excluded_pair{39, 39}));
  EXPECT_TRUE(r.states[39].trans.empty());
}

// The rule applied naively until nothing changes, from the product.
std::vector<uint8_t> reference_bad(const des& p, const std::vector<uint16_t>& forcible,
                                   const pair_map& m, const std::set<excluded_pair>& ex) {
  const size_t n = p.states.size();
  std::vector<uint8_t> bad(n, 0);
  // The lookup runs from product states to the excluded set, so excluded pairs that the product
  // does not contain never match.
  for (size_t j = 0; j < n; ++j) bad[j] = ex.count({m.first(int32_t(j)), m.second(int32_t(j))});
  // A mark is only ever set, never cleared, so the passes must end, at the latest once every state
  // is bad.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t j = 0; j < n; ++j) {
      if (bad[j]) continue;
      // These are recomputed on every pass, because a forcible event that rescued the state
      // earlier stops counting once its target turns bad.
      bool rescue = false, tick_bad = false, unc_bad = false;
      for (const des_tran& t : p.states[j].trans) {
        const bool tb = bad[size_t(t.target)];
        if (!tb && t.event != 0 && event_find(forcible, t.event)) rescue = true;
        if (tb && t.event == 0) tick_bad = true;
        if (tb && t.event != 0 && !is_controllable(t.event)) unc_bad = true;
      }
      // An uncontrollable move into a bad state condemns the source whatever is forcible; a rescue
      // only helps against tick. Controllable moves into bad states need no test, since they can
      // simply be disabled.
      if (unc_bad || (tick_bad && !rescue)) bad[j] = 1, changed = true;
    }
  }
  return bad;
}

des random_des(std::mt19937& rng, int32_t n) {
  des d;
  // All states are made up front, since a state may end up with no outgoing transition and targets
  // are drawn from the full range.
  d.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    for (uint16_t e : {0, 1, 2, 3, 4})
      if (rng() % 3 == 0) add_tran(d, i, e, int32_t(rng() % uint32_t(n)));
    // The extra draw can repeat an event that the loop above has already placed, so a state may
    // have two targets for one event.
    if (rng() % 3 == 0) add_tran(d, i, uint16_t(rng() % 5), int32_t(rng() % uint32_t(n)));
    if (rng() % 3 == 0) set_marked(d.states[size_t(i)], true);
  }
  return d;
}

TEST(ExcludeStatePairs, GeneratedProductsGiveControllableResultsWithoutExcludedPairs) {
  // The seed is fixed and the round number is printed on failure, so a failing round can be run
  // again.
  std::mt19937 rng(11);
  int nonempty = 0, shrunk = 0;
  for (int round = 0; round < 300; ++round) {
    des a = random_des(rng, 2 + int32_t(rng() % 6));
    des b = random_des(rng, 2 + int32_t(rng() % 6));
    // Both operands get the same list, since differing ones could be refused as inconsistent. Odd
    // rounds include the uncontrollable event 2, so forcing is not tied to controllability.
    a.forcible = round % 2 ? std::vector<uint16_t>{1, 2} : std::vector<uint16_t>{3};
    b.forcible = a.forcible;
    std::set<excluded_pair> ex;
    // One to four pairs are drawn with indices 0 to 7, while the operands have 2 to 7 states, so
    // some pairs are out of range. Duplicates merge in the set.
    for (int k = 1 + int(rng() % 4); k > 0; --k)
      ex.insert({int32_t(rng() % 8), int32_t(rng() % 8)});
    const pairs_t excluded(ex.begin(), ex.end());
    // The product is built from copies because Sync adds selfloops to its operands; a and b must
    // reach mutex_tds as drawn.
    des a2 = a, b2 = b;
    pair_map m;
    const des p = sync_product(a2, b2, &m);
    // Inverse of the pair map, used below to find the product state behind each state of the
    // result.
    std::map<excluded_pair, int32_t> state_of;
    for (size_t j = 0; j < p.states.size(); ++j)
      state_of[{m.first(int32_t(j)), m.second(int32_t(j))}] = int32_t(j);

    const flat_graph fa = to_flat(a), fb = to_flat(b);  // before Sync's selfloops
    std::vector<excluded_pair> pairs;
    const des r = mutex_tds(a, b, excluded, &pairs);
    ASSERT_EQ(pairs.size(), r.states.size());

    // The same states as the naive fixpoint followed by reach.
    des want = p;
    const auto bad = reference_bad(p, p.forcible, m, ex);
    if (!p.states.empty() && bad[0]) {
      // A bad initial state leaves nothing, whatever other states are still good.
      want.states.clear();
    } else if (!p.states.empty()) {
      // Bad states keep -1 and the others are numbered without gaps: bad = 0, 1, 0 gives num = 0,
      // -1, 1.
      std::vector<int32_t> num(p.states.size(), -1);
      int32_t next = 0;
      for (size_t j = 0; j < bad.size(); ++j)
        if (!bad[j]) num[j] = next++;
      compact_states(want.states, num);
      // Good states may have been reachable only through removed ones, so reach has to follow the
      // compaction.
      reach_tds(want);
    }
    ASSERT_EQ(r, want) << round;
    // The flat inputs give the same result and pairs.
    std::vector<excluded_pair> flat_pairs;
    ASSERT_EQ(to_des(mutex_tds(fa, fb, excluded, &flat_pairs)), r) << round;
    ASSERT_EQ(flat_pairs, pairs) << round;
    if (!r.states.empty()) ++nonempty;
    if (r.states.size() < p.states.size()) ++shrunk;

    // Checks the result against the product without relying on the reference: no excluded pair
    // remains, and every disabled event was one that may be disabled.
    for (size_t i = 0; i < r.states.size(); ++i) {
      EXPECT_EQ(ex.count(pairs[i]), 0u) << round;
      const des_state& ps = p.states[size_t(state_of.at(pairs[i]))];
      const des_state& rs = r.states[i];
      bool forced = false;
      // A forcible event other than tick that is still present in the result is what justifies a
      // missing tick.
      for (const des_tran& t : rs.trans) forced |= t.event != 0 && event_find(r.forcible, t.event);
      for (const des_tran& t : ps.trans) {
        // Targets are compared as pairs, because the same state can have different numbers in the
        // product and in the result.
        const bool kept = std::any_of(rs.trans.begin(), rs.trans.end(), [&](const des_tran& u) {
          return u.event == t.event && pairs[size_t(u.target)] ==
                                           excluded_pair{m.first(t.target), m.second(t.target)};
        });
        if (t.event == 0) {
          EXPECT_TRUE(kept || forced) << "tick disabled with nothing forced, round " << round;
        } else if (!is_controllable(t.event)) {
          EXPECT_TRUE(kept) << "uncontrollable " << t.event << " disabled, round " << round;
        }
      }
    }
  }
  // The per-state checks do nothing on an empty result, and a result of full size exercises no
  // removal. These bounds keep the test from passing on such rounds alone.
  EXPECT_GT(nonempty, 50);
  EXPECT_GT(shrunk, 30);
}

}  // namespace
}  // namespace korv::test

// --- the dialogs and their records ---------------------------------------------
#include "model/io_desff.h"
#include "ops/ui/edit_procedures.h"
#include "shell/batch.h"

namespace korv::test {
namespace {

class MutexDialog : public user_dir_test {
 protected:
  std::vector<const procedure*> table() const { return {&mutex_tds_procedure, &mutex_ads_procedure}; }
  // Call this after a dialog has filed its result. It removes the output and the history, runs the
  // saved records as a batch, and expects the same bytes and the same history again.
  void expect_replay(const std::string& output) {
    const std::string keyed = history(), bytes = read_file(output);
    std::filesystem::remove(path(output));
    std::filesystem::remove(path("MAKEIT.TXT"));
    EXPECT_EQ(run_batch_records(split_records(keyed), table()), 0);
    EXPECT_EQ(read_file(output), bytes);
    EXPECT_EQ(history(), keyed);
  }
  // The operands share no event, so the full product has 4 states and 8 transitions. A failed
  // ASSERT here leaves only this helper; the calling test goes on.
  void store_pair() {
    ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0})), 0);
    ASSERT_GT(store_tds(path("T2"), make_des(2, {{0, 3, 1}, {1, 4, 0}}, {0})), 0);
  }
  // Answers to the three name prompts: both operands, then the result.
  const std::string names = "t1" + ENTER + "t2" + ENTER + "t3" + ENTER;
};

TEST_F(MutexDialog, ExcludedPairGoesOutOfRangePairIsKeptInTheRecord) {
  store_pair();
  run_dialog(mutex_tds_procedure, names + "1" + ENTER + "1" + ENTER + "7" + ENTER + "9" + ENTER +
                                      "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "MUTEX");
  EXPECT_EQ(trimmed(row(2)), "TDS3 = MUTEX (TDS1, TDS2, EXCLUDED_STATE_PAIR_LIST)");
  EXPECT_EQ(trimmed(row(8)), "Enter name of TDS3 ....  T3");
  EXPECT_EQ(trimmed(row(11)), "Enter list of excluded state pairs.");
  EXPECT_EQ(trimmed(row(12)), "Press <Enter> after each element and quit with -1:");
  EXPECT_EQ(trimmed(row(14)), "1              1");
  EXPECT_EQ(trimmed(row(15)), "7              9");
  EXPECT_EQ(trimmed(row(16)), "-1");
  // (0,0) -1-> (1,0), -3-> (0,1); (1,1) goes with the controllable moves into it.
  EXPECT_EQ(read_file("T3.TDS"),
            tds_bytes(make_des(3, {{0, 1, 1}, {0, 3, 2}, {1, 2, 0}, {2, 4, 0}}, {0})));
  // The pair (7,9) matches no state but is still recorded as typed. The counts are states and
  // transitions of the result.
  EXPECT_EQ(history(), "T3 = Mutex(T1,T2,[[1,1],[7,9]])  (3,4)\n\n");
  expect_replay("T3.TDS");
}

TEST_F(MutexDialog, PairsContinueOnANewPage) {
  store_pair();
  std::string keys = names;
  // T2 has only states 0 and 1, so no pair with a 5 exists and the product stays whole at (4,8).
  for (int i = 0; i < 9; ++i) keys += std::to_string(i) + ENTER + "5" + ENTER;
  // The keys stop after the ninth pair, without the closing -1, so that the second page can be
  // examined while the list is still open.
  run_dialog(mutex_tds_procedure, keys);
  EXPECT_EQ(trimmed(row(0)), "MUTEX");
  EXPECT_EQ(trimmed(row(4)), "Continue to enter list of excluded state pairs.");
  EXPECT_EQ(trimmed(row(5)), "Press <Enter> after each element and quit with -1:");
  EXPECT_EQ(trimmed(row(7)), "8              5");
  // The dialog is run again from the start, this time to its end. The single record below shows
  // that the unfinished run filed nothing.
  run_dialog(mutex_tds_procedure, keys + "-1" + ENTER + ENTER);
  EXPECT_EQ(history(),
            "T3 = Mutex(T1,T2,[[0,5],[1,5],[2,5],[3,5],[4,5],[5,5],[6,5],[7,5],[8,5]]) \n"
            "      (4,8)\n\n");
  // The record is wrapped onto an indented second line, so the replay also checks that
  // split_records puts it together again.
  expect_replay("T3.TDS");
}

TEST_F(MutexDialog, EscapeOrInconsistentForcibleEventsFileNothing) {
  store_pair();
  // Escape is pressed once at the start of a pair and once between its two numbers.
  for (const std::string& keys : {names + ESC, names + "1" + ENTER + ESC}) {
    run_dialog(mutex_tds_procedure, keys);
    EXPECT_EQ(keys_left(), 0u);
  }
  // Event 1 is shared but forcible in T1 only, which is the inconsistency reported below.
  des a = make_des(1, {{0, 1, 0}}), b = make_des(1, {{0, 1, 0}});
  a.forcible = {1};
  ASSERT_GT(store_tds(path("T1"), a), 0);
  ASSERT_GT(store_tds(path("T2"), b), 0);
  run_dialog(mutex_tds_procedure, names + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(15)), "The forcible events of both TDS are not consistent !");
  EXPECT_EQ(trimmed(row(16)), "Please resolve !");
  // Nothing is cleaned up between the runs, so this covers both escapes as well as the refused
  // operands.
  EXPECT_FALSE(exists("T3.TDS"));
  EXPECT_EQ(history(), "");
}

// The shared event 2 has bounds 1 to 3 in T1 and 2 to 5 in T2. The result takes the larger lower
// and the smaller upper bound, 2 to 3; events 1 and 3 occur in one operand each and keep theirs.
TEST_F(MutexDialog, AdsCompositionWithMergedBounds) {
  ASSERT_GT(store_ads(path("T1"), ads_of(2, {{0, 1, 1}, {1, 2, 0}},
                                         {{1, 0, 1000, 1}, {2, 1, 3, 0}}, {0})),
            0);
  ASSERT_GT(store_ads(path("T2"), ads_of(2, {{0, 2, 1}, {1, 3, 0}},
                                         {{2, 2, 5, 0}, {3, 0, 1000, 0}}, {0})),
            0);
  run_dialog(mutex_ads_procedure, names + "1" + ENTER + "1" + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(2)), "ADS3 = MUTEX (ADS1, ADS2, EXCLUDED_STATE_PAIR_LIST)");
  // (0,0) -1-> (1,0) -2-> (0,1) -3-> (0,0); (0,1) -1-> (1,1) is excluded.
  EXPECT_EQ(read_file("T3.ADS"),
            ads_bytes(ads_of(3, {{0, 1, 1}, {1, 2, 2}, {2, 3, 0}},
                             {{1, 0, 1000, 1}, {2, 2, 3, 0}, {3, 0, 1000, 0}}, {0})));
  EXPECT_EQ(history(), "T3 = AMutex(T1,T2,[[1,1]])  (3,3)\n\n");
  expect_replay("T3.ADS");
}

TEST_F(MutexDialog, AdsEmptyMergedIntervalStops) {
  // Event 2 is shared with bounds 1 to 3 and 4 to 5. Merging gives a lower bound of 4 above an
  // upper bound of 3, so no interval is left.
  ASSERT_GT(store_ads(path("T1"), ads_of(1, {{0, 2, 0}}, {{2, 1, 3, 0}})), 0);
  ASSERT_GT(store_ads(path("T2"), ads_of(1, {{0, 2, 0}}, {{2, 4, 5, 0}})), 0);
  run_dialog(mutex_ads_procedure, names + "-1" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(15)), "Condition l < u violated ! Undefined ! Aborted !");
  EXPECT_FALSE(exists("T3.ADS"));
  EXPECT_EQ(history(), "");
  // The same operands must fail from a batch record too, with a nonzero return and no file.
  EXPECT_NE(run_batch_records({"T3 = AMutex(T1,T2,[])"}, table()), 0);
  EXPECT_FALSE(exists("T3.ADS"));
}

TEST_F(MutexDialog, BatchRecords) {
  store_pair();
  // For T3, excluding (0,1) also takes (1,1), whose uncontrollable event 2 leads there. (0,0) and
  // (1,0) remain with events 1 and 2 between them, hence (2,2). T4 loses its initial state and is
  // still filed, as an empty result.
  EXPECT_EQ(run_batch_records({"T3 = Mutex(T1,T2,[[0,1],[2,3]])  (2,2)", "T4 = Mutex(T1,T2,[[0,0]])  (0,0)",
                               "T5 = Mutex(T1,T2,[])  (4,8)"},
                              table()),
            0);
  EXPECT_EQ(history(),
            "T3 = Mutex(T1,T2,[[0,1],[2,3]])  (2,2)\n\n"
            "T4 = Mutex(T1,T2,[[0,0]])  (0,0)\n\n"
            "T5 = Mutex(T1,T2,[])  (4,8)\n\n");
  // In turn: no list, numbers instead of pairs, a pair with one element, a negative state and an
  // operand that was not stored. mutex_tds itself ignores a negative pair, but a record containing
  // one is refused.
  for (const char* bad : {"T6 = Mutex(T1,T2)", "T6 = Mutex(T1,T2,[1,2])", "T6 = Mutex(T1,T2,[[1]])",
                          "T6 = Mutex(T1,T2,[[-1,0]])", "T6 = Mutex(T1,NONE,[])"})
    EXPECT_NE(run_batch_records({bad}, table()), 0) << bad;
  EXPECT_FALSE(exists("T6.TDS"));
}

}  // namespace
}  // namespace korv::test
