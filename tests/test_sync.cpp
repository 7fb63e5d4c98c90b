// links: korv_ops_ui
#include <algorithm>
#include <map>
#include <queue>
#include <random>

#include "model/flat_graph.h"
#include "model/io_desff.h"
#include "ops/product.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// Lets expectations be written as {event, target}, whereas des_tran holds the target first. The
// order given is kept, not sorted.
std::vector<des_tran> T(std::initializer_list<std::pair<uint16_t, int32_t>> l) {
  std::vector<des_tran> v;
  for (auto [e, t] : l) v.push_back(des_tran{t, e});
  return v;
}

// --- the product engine -----------------------------------------------------

TEST(ProductCommon, NumbersPairsBreadthFirstInEventOrder) {
  // d1: 0 -1-> 1, 0 -3-> 2, 1 -5-> 0 ; d2: 0 -1-> 0, 0 -3-> 1, 1 -5-> 0 (both 1,3,5)
  des d1 = make_des(3, {{0, 1, 1}, {0, 3, 2}, {1, 5, 0}, {2, 5, 0}}, {0, 2});
  des d2 = make_des(2, {{0, 1, 0}, {0, 3, 1}, {1, 5, 0}, {0, 5, 1}}, {1});
  pair_map m;
  des p = product_common(d1, d2, &m);
  // (0,0) -> 1:(1,0), 3:(2,1); (1,0) -5-> (0,1); (2,1) -5-> (0,0); (0,1) nothing.
  ASSERT_EQ(state_count(p), 4);
  EXPECT_EQ(p.states[0].trans, T({{1, 1}, {3, 2}}));
  EXPECT_EQ(p.states[1].trans, T({{5, 3}}));
  EXPECT_EQ(p.states[2].trans, T({{5, 0}}));
  EXPECT_TRUE(p.states[3].trans.empty());
  // A pair is stored as N1 * second + first, with N1 = 3 states in d1. State 2 is the pair (2,1),
  // stored as 5, and state 3 is (0,1), stored as 3.
  EXPECT_EQ(m.pairs, (std::vector<int64_t>{0, 1, 3 * 1 + 2, 3 * 1 + 0}));
  // Undoes the packing: 5 % 3 = 2 and 5 / 3 = 1.
  EXPECT_EQ(m.first(2), 2);
  EXPECT_EQ(m.second(2), 1);
  // Marked only where both components are: (2,1) and (0,1).
  std::vector<bool> marked;
  for (auto& s : p.states) marked.push_back(is_marked(s));
  EXPECT_EQ(marked, (std::vector<bool>{false, false, true, true}));
  EXPECT_TRUE(p.forcible.empty());
}

TEST(ProductCommon, NondeterministicEventsMatchEveryPair) {
  // Two choices on event 1 in each input give 2 * 2 = 4 target pairs; with the initial pair that
  // makes five states.
  des d1 = make_des(3, {{0, 1, 1}, {0, 1, 2}});
  des d2 = make_des(3, {{0, 1, 1}, {0, 1, 2}});
  des p = product_common(d1, d2);
  ASSERT_EQ(state_count(p), 5);
  EXPECT_EQ(p.states[0].trans, T({{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
}

TEST(ProductCommon, EmptyInputGivesEmptyProduct) {
  des d1 = make_des(2, {{0, 1, 1}});
  des none;
  pair_map m;
  EXPECT_EQ(state_count(product_common(d1, none, &m)), 0);
  EXPECT_EQ(state_count(product_common(none, d1)), 0);
  // The map handed in must come back empty too, not just the product.
  EXPECT_TRUE(m.pairs.empty());
}

// Random generators on a few events; deterministic unless asked otherwise.
// Targets stay below `reach`, so larger states exist but are unreachable.
des random_des(std::mt19937& rng, int32_t n, int events, int out, bool nondet = false,
               int32_t reach = 0) {
  des d;
  d.states.resize(size_t(n));
  // The distribution includes both ends, hence the -1. With a reach of 150 the targets are 0 to
  // 149; a reach of 0 stands for all n states.
  std::uniform_int_distribution<int32_t> st(0, (reach ? reach : n) - 1);
  std::uniform_int_distribution<int> ev(0, events - 1);
  for (int32_t i = 0; i < n; ++i) {
    for (int k = 0; k < out; ++k) {
      uint16_t e = uint16_t(ev(rng));
      // Looks for the drawn event among those the state already has. A deterministic generator
      // drops the repeat without drawing again, so `out` is an upper limit per state.
      bool has = false;
      for (auto& t : d.states[size_t(i)].trans) has |= t.event == e;
      if (has && !nondet) continue;
      add_tran(d, i, e, st(rng));
    }
    // Marks roughly one state in three, using the target distribution as the source of chance.
    if (st(rng) % 3 == 0) set_marked(d.states[size_t(i)], true);
  }
  return d;
}

// A plain breadth-first product with std::map: the reference for the tables.
des reference_product(const des& a, const des& b) {
  des p;
  if (a.states.empty() || b.states.empty()) return p;
  // num gives each pair its number and inv leads back from number to pair. inv is also the work
  // queue, and the order of entry into it is the breadth-first numbering.
  std::map<std::pair<int32_t, int32_t>, int32_t> num{{{0, 0}, 0}};
  std::vector<std::pair<int32_t, int32_t>> inv{{0, 0}};
  // Runs by index because inv grows inside the loop; the size has to be read anew each time round.
  for (size_t j = 0; j < inv.size(); ++j) {
    // The pair is copied, not referenced, since push_back below may move the vector's storage.
    auto [x, y] = inv[j];
    std::vector<des_tran> out;
    for (auto& t1 : a.states[size_t(x)].trans)
      for (auto& t2 : b.states[size_t(y)].trans) {
        if (t1.event != t2.event) continue;
        // A new pair gets the current length of inv as its number, which is the very place
        // push_back then puts it. A known pair keeps its old number.
        auto [it, fresh] = num.try_emplace({t1.target, t2.target}, int32_t(inv.size()));
        if (fresh) inv.push_back(it->first);
        tran_insert(out, des_tran{it->second, t1.event});
      }
    // Grows the states to cover all pairs found so far. After the last round that is the full set.
    p.states.resize(inv.size());
    p.states[j].trans = out;
  }
  // Marks are set once the numbering is complete; a pair is marked when both its parts are.
  for (size_t j = 0; j < inv.size(); ++j)
    set_marked(p.states[j], is_marked(a.states[size_t(inv[j].first)]) &&
                                is_marked(b.states[size_t(inv[j].second)]));
  return p;
}

// Sizes of two generated inputs, whether they are nondeterministic, and how
// far their transitions reach (0: anywhere).
struct product_case {
  int32_t n1, n2;
  bool nondet;
  int32_t reach;
};

TEST(ProductCommon, MatchesReferenceWithDirectAndHashedTables) {
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // 5000 x 5000 pairs exceed the direct table: the hashed table is used.
  for (product_case c : {product_case{40, 30, false, 0}, product_case{25, 25, true, 0},
                         product_case{5000, 5000, false, 150},
                         product_case{6000, 4000, true, 100}}) {
    // In the large cases the limited reach keeps the search small: 5000 x 5000 is 25,000,000
    // possible pairs, but at most 150 * 150 = 22,500 can be reached.
    des a = random_des(rng, c.n1, 6, 3, c.nondet, c.reach);
    des b = random_des(rng, c.n2, 6, 3, c.nondet, c.reach);
    des p = product_common(a, b);
    des r = reference_product(a, b);
    // Comparing the counts first ends the test with a short message when the sizes differ.
    ASSERT_EQ(state_count(p), state_count(r)) << c.n1;
    EXPECT_TRUE(p.states == r.states) << c.n1 << "x" << c.n2;
  }
}

// The lean moves of a verdict find the states in the order of the full
// product: per state the same targets (in search order, repeats kept), the
// same marks, under names that are pair indices for a small N1 x N2 (direct
// case) and state numbers for a large one (hashed case).
TEST(ProductMoves, SameStatesAsTheFullProductUnderTheirNames) {
  std::mt19937 rng(9);
  for (product_case c : {product_case{40, 30, false, 0}, product_case{25, 25, true, 0},
                         product_case{5000, 5000, true, 150}, product_case{1, 1, true, 0}}) {
    des a = random_des(rng, c.n1, 4, 3, c.nondet, c.reach);
    des b = random_des(rng, c.n2, 4, 3, c.nondet, c.reach);
    pair_map map;
    const flat_graph p = product_flat(a, b, &map);
    const product_moves lean = product_moves_of(a, b);
    // The overload that takes flat graphs must give the same arrays, element for element.
    const product_moves lean_flat = product_moves_of(to_flat(a), to_flat(b));
    ASSERT_EQ(int32_t(lean.states()), p.states()) << c.n1;
    EXPECT_TRUE(lean.first == lean_flat.first && lean.target == lean_flat.target &&
                lean.name == lean_flat.name && lean.marked == lean_flat.marked)
        << c.n1;
    // The limit is 2^24 = 16,777,216 pairs. 40 x 30 = 1200 falls under it and uses pair indices;
    // 5000 x 5000 = 25,000,000 lies above it and uses state numbers.
    const bool by_pair = int64_t(c.n1) * c.n2 <= (int64_t(1) << 24);
    // names is the size of the name space, not always the number of states: 1200 for the 40 x 30
    // case, however few of the pairs are reached.
    EXPECT_EQ(lean.names, by_pair ? uint64_t(c.n1) * uint64_t(c.n2) : uint64_t(p.states()));
    std::map<uint32_t, int32_t> number;  // name -> state number
    for (int32_t s = 0; s < p.states(); ++s) {
      const uint32_t want_name = by_pair ? uint32_t(map.pairs[size_t(s)]) : uint32_t(s);
      ASSERT_EQ(lean.name[size_t(s)], want_name) << s;
      // All names are entered before the next loop, because a state's targets may have higher
      // numbers than the state itself.
      number[want_name] = s;
    }
    for (int32_t s = 0; s < p.states(); ++s) {
      std::vector<int32_t> want, got;
      for (const des_tran& t : p.out(s)) want.push_back(t.target);
      // The targets of state s lie from first[s] up to, but not including, first[s + 1]. The
      // lookup with at() throws on a target that names no known state.
      for (uint32_t k = lean.first[size_t(s)]; k < lean.first[size_t(s) + 1]; ++k)
        got.push_back(number.at(lean.target[k]));
      // Both lists are cut down to sets before comparing, so this step checks neither order nor
      // repeats.
      std::sort(got.begin(), got.end());
      got.erase(std::unique(got.begin(), got.end()), got.end());
      std::sort(want.begin(), want.end());
      want.erase(std::unique(want.begin(), want.end()), want.end());
      ASSERT_EQ(got, want) << c.n1 << " state " << s;
      const uint32_t nm = lean.name[size_t(s)];
      // The marks are a bit set indexed by name, not by state number: name 130 is bit 2 of word 2.
      ASSERT_EQ(((lean.marked[nm / 64] >> (nm % 64)) & 1) != 0, p.marked(s)) << s;
    }
  }
  des none;
  // An empty second input leaves no states, not even an initial one.
  EXPECT_EQ(product_moves_of(make_des(2, {{0, 1, 1}}), none).states(), 0u);
}

// --- sync, meet and the checks ----------------------------------------------

TEST(SyncProduct, DisjointEventsGiveTheShuffleAndBlockNothing) {
  des a = make_des(2, {{0, 1, 1}}, {1});
  des b = make_des(2, {{0, 2, 1}}, {1});
  a.forcible = {1};
  // 4 is on no transition of either input, yet it must appear in the result's list, which is the
  // union of both.
  b.forcible = {4};
  // sync_product changes its inputs: each gets loops on the events that just the other one has. a
  // gains 2 at both states, as the last check of this test shows.
  des p = sync_product(a, b);
  // (0,0) -1-> (1,0), -2-> (0,1); (1,0) -2-> (1,1); (0,1) -1-> (1,1)
  ASSERT_EQ(state_count(p), 4);
  EXPECT_EQ(p.states[0].trans, T({{1, 1}, {2, 2}}));
  EXPECT_EQ(p.states[1].trans, T({{2, 3}}));
  EXPECT_EQ(p.states[2].trans, T({{1, 3}}));
  EXPECT_TRUE(is_marked(p.states[3]));
  EXPECT_EQ(p.forcible, (std::vector<uint16_t>{1, 4}));
  EXPECT_TRUE(blocked_events(a, b, p).empty());
  // The inputs keep their selfloops.
  EXPECT_EQ(a.states[1].trans, T({{2, 1}}));
}

TEST(SyncProduct, TickIsSelfloopedWhereOneSideLacksIt) {
  des a = make_des(2, {{0, 0, 1}, {1, 0, 1}});
  des b = make_des(1, {{0, 3, 0}});
  des p = sync_product(a, b);
  ASSERT_EQ(state_count(p), 2);
  // b has no tick and a has no 3, so each is given a loop on what it lacks. The tick then follows
  // a from 0 to 1, while 3 stays in place.
  EXPECT_EQ(p.states[0].trans, T({{0, 1}, {3, 0}}));
}

TEST(SyncProduct, BlockedEventsAreTheSharedOnesNeverJointlyEnabled) {
  // Both use 1 and 3; d1 offers 3 only after 1, d2 only before 1.
  des a = make_des(2, {{0, 1, 1}, {1, 3, 1}, {0, 5, 0}});
  des b = make_des(2, {{0, 3, 0}, {0, 1, 1}, {1, 7, 1}});
  des p = sync_product(a, b);
  // 5 and 7 each belong to one input alone and are looped in the other, so they are not blocked.
  EXPECT_EQ(blocked_events(a, b, p), (std::vector<uint16_t>{3}));
}

TEST(SyncProduct, EmptyInputBlocksEveryEventOfTheOther) {
  des a = make_des(2, {{0, 1, 1}, {1, 4, 0}});
  a.forcible = {1};
  des b;
  des p = sync_product(a, b);
  EXPECT_EQ(state_count(p), 0);
  EXPECT_TRUE(p.forcible.empty());
  // With no state in the product, none of a's events can occur, so both are reported although b
  // never used them.
  EXPECT_EQ(blocked_events(a, b, p), (std::vector<uint16_t>{1, 4}));
}

TEST(MeetProduct, NoCommonEventLeavesTheInitialState) {
  // The initial pair stays as the single state in both rounds; it is marked when both initial
  // states are, not when one is.
  for (bool both_marked : {false, true}) {
    des a = make_des(2, {{0, 1, 1}}, {0});
    des b = make_des(2, {{0, 2, 1}}, both_marked ? std::initializer_list<int32_t>{0}
                                                 : std::initializer_list<int32_t>{1});
    a.forcible = {1};
    des p = meet_product(a, b);
    ASSERT_EQ(state_count(p), 1);
    EXPECT_TRUE(p.states[0].trans.empty());
    EXPECT_EQ(is_marked(p.states[0]), both_marked);
    EXPECT_TRUE(p.forcible.empty());  // 1 no longer occurs
  }
}

TEST(ForcibleConsistency, OnlySharedEventsCount) {
  // t2 holds the transitions of the second input, f1 and f2 are the two forcible lists, and expect
  // is 1 for a conflict and 0 for agreement.
  struct cs {
    std::initializer_list<tr> t2;
    std::vector<uint16_t> f1, f2;
    int expect;
  };
  const cs cases[] = {
      {{{0, 1, 0}}, {1}, {}, 1},          // 1 in both, forcible in one
      {{{0, 3, 0}}, {1}, {}, 0},          // 1 only in the first
      {{{0, 1, 0}}, {1}, {1}, 0},         // agree
      {{{0, 3, 0}}, {}, {3}, 1},          // 3 shared via d1's 0 -3-> 0
      {{{0, 5, 0}}, {}, {7}, 1},          // 7 on no transition still counts
  };
  for (const cs& c : cases) {
    des a = make_des(1, {{0, 1, 0}, {0, 3, 0}});
    des b = make_des(1, c.t2);
    a.forcible = c.f1;
    b.forcible = c.f2;
    EXPECT_EQ(forcible_consistent_tds(a, b), c.expect);
  }
  des a = make_des(1, {{0, 1, 0}}), b = make_des(1, {{0, 1, 0}});
  a.bounds = {{1, 0, 5, 1}};
  b.bounds = {{1, 0, 5, 0}};
  EXPECT_EQ(forcible_consistent_ads(a, b), 1);
  // In the bounds the flag counts as yes or no: 0 against 1 is a conflict, 2 against 1 is not.
  b.bounds[0].forcible = 2;
  EXPECT_EQ(forcible_consistent_ads(a, b), 0);
}

}  // namespace
}  // namespace korv::test

// --- dialogs and batch ------------------------------------------------------
#include "ops/ui/sync_procedures.h"
#include "shell/batch.h"

namespace korv::test {
namespace {

class SyncDialog : public user_dir_test {
 protected:
  // T1 loops on 1..13 (and 17 when `eight`); T2 loops on 15 and has the
  // same events only at an unreachable state, so they are all blocked.
  void store_blocking_pair(bool eight) {
    des a = make_des(1, {}, {0});
    // State 1 is never entered, so the events put on it below belong to T2's event set without
    // ever being possible.
    des b = make_des(2, {{0, 15, 0}}, {0});
    // The odd labels 1 to 13 make seven blocked events. Going on to 17 and passing over 15, which
    // must stay T2's own, makes eight.
    for (uint16_t e = 1; e <= (eight ? 17 : 13); e += 2) {
      if (e == 15) continue;
      add_tran(a, 0, e, 0);
      add_tran(b, 1, e, 1);
    }
    // 21 is on no transition, so it has to be in both lists to avoid a conflict.
    a.forcible = {21};
    b.forcible = {15, 21};  // 15 is T2's alone: no conflict
    ASSERT_GT(store_tds(path("T1"), a), 0);
    ASSERT_GT(store_tds(path("T2"), b), 0);
  }
  std::vector<const procedure*> table() const { return {&sync_procedure, &meet_procedure}; }
  // The names are typed in lower case, while screen, files and records show them in upper case.
  const std::string names = "t1" + ENTER + "t2" + ENTER + "t3" + ENTER;
};

TEST_F(SyncDialog, SevenBlockedEventsAreListedOnScreen) {
  store_blocking_pair(false);
  run_dialog(sync_procedure, names + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "SYNC");
  EXPECT_EQ(trimmed(row(2)), "TDS3 = SYNC (TDS1, TDS2)");
  EXPECT_EQ(trimmed(row(4)), "Enter name of TDS1 ....  T1");
  EXPECT_EQ(trimmed(row(21)), "Events blocked in T3: [  1,  3,  5,  7,  9, 11, 13]");
  // Just 15 survives: T1 does not know it and gets a loop on it, while the seven shared events
  // never meet an enabling state in T2.
  des want = make_des(1, {{0, 15, 0}}, {0});
  want.forcible = {15, 21};  // the union, not reduced to the result's events
  EXPECT_EQ(read_file("T3.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "T3 = Sync(T1,T2)  (1,1)  Blocked_events = [1,3,5,7,9,11,13]  \n\n");
}

TEST_F(SyncDialog, EightBlockedEventsGoToTheRecordOnly) {
  store_blocking_pair(true);
  cfg().clocking = 1;
  run_dialog(sync_procedure, names + ENTER);
  // Seven labels still fit on the screen line; with eight it points to the history, where the
  // record lists them all.
  EXPECT_EQ(trimmed(row(21)), "Events blocked in T3: See MAKEIT.TXT file.");
  EXPECT_EQ(history(),
            "T3 = Sync(T1,T2)  (1,1)  Blocked_events = [1,3,5,7,9,11,13,17]  \n"
            "     Computing time =      0 sec\n\n");
}

TEST_F(SyncDialog, NoBlockedEventSaysNone) {
  ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 1}}, {1})), 0);
  ASSERT_GT(store_tds(path("T2"), make_des(1, {{0, 2, 0}}, {0})), 0);
  run_dialog(sync_procedure, names + ENTER);
  EXPECT_EQ(trimmed(row(21)), "Events blocked in T3: None.");
  // Two states, and three transitions: 1 from state 0, and the loop on 2 that T1 is given at both
  // of its states.
  EXPECT_EQ(history(), "T3 = Sync(T1,T2)  (2,3)  Blocked_events = None  \n\n");
}

TEST_F(SyncDialog, InconsistentForcibleEventsFileNothing) {
  // Sync and Meet must refuse alike. The inputs are filed again for each, and the history has to
  // stay empty through both rounds.
  for (auto dialog : {sync_procedure, meet_procedure}) {
    des a = make_des(1, {{0, 1, 0}}), b = make_des(1, {{0, 1, 0}});
    a.forcible = {1};
    ASSERT_GT(store_tds(path("T1"), a), 0);
    ASSERT_GT(store_tds(path("T2"), b), 0);
    run_dialog(dialog, names + ENTER);
    EXPECT_EQ(keys_left(), 0u);
    EXPECT_EQ(trimmed(row(15)), "The forcible events of both TDS are not consistent !");
    EXPECT_EQ(trimmed(row(16)), "Please resolve !");
    EXPECT_EQ(trimmed(row(17)), "Forcible in T1 only: 1");
    EXPECT_FALSE(exists("T3.TDS"));
    EXPECT_EQ(history(), "");
  }
}

TEST_F(SyncDialog, MeetKeepsCommonEventsAndPrunesForcible) {
  des a = make_des(3, {{0, 1, 1}, {1, 3, 2}, {0, 5, 2}}, {2});
  // 5 is forcible in T1 alone but is no conflict, because T2 has no transition on it.
  a.forcible = {3, 5};
  des b = make_des(2, {{0, 1, 1}, {1, 3, 1}, {0, 7, 0}}, {1});
  b.forcible = {3};
  ASSERT_GT(store_tds(path("T1"), a), 0);
  ASSERT_GT(store_tds(path("T2"), b), 0);
  std::string screen = run_dialog(meet_procedure, names + ENTER);
  EXPECT_EQ(trimmed(row(2)), "TDS3 = MEET (TDS1, TDS2)");
  // The pairs run (0,0), (1,1), (2,1) on events 1 and 3. 5 and 7 each lack a partner and drop out,
  // and 5 leaves the forcible list with them.
  des want = make_des(3, {{0, 1, 1}, {1, 3, 2}}, {2});
  want.forcible = {3};
  EXPECT_EQ(read_file("T3.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "T3 = Meet(T1,T2)  (3,2)\n\n");
  EXPECT_EQ(screen.find("Events blocked"), std::string::npos);
}

TEST_F(SyncDialog, BatchMatchesKeyDrivenRun) {
  store_blocking_pair(true);
  run_dialog(sync_procedure, names + ENTER);
  run_dialog(meet_procedure, "T1" + ENTER + "T2" + ENTER + "M" + ENTER + ENTER);
  // Results and history are kept in memory before the files are removed, so the replay is compared
  // with the typed run.
  const std::string sync_bytes = read_file("T3.TDS"), meet_bytes = read_file("M.TDS");
  const std::string keyed = history();
  for (const char* f : {"MAKEIT.TXT", "T3.TDS", "M.TDS"}) std::filesystem::remove(path(f));

  EXPECT_EQ(run_batch_records(split_records(keyed), table()), 0);
  EXPECT_EQ(read_file("T3.TDS"), sync_bytes);
  EXPECT_EQ(read_file("M.TDS"), meet_bytes);
  EXPECT_EQ(history(), keyed);

  // One record lacks an argument and the other names an input that is not on disk; both fail the
  // run and neither may leave a T4.
  EXPECT_NE(run_batch_records({"T4 = Sync(T1)"}, table()), 0);
  EXPECT_NE(run_batch_records({"T4 = Meet(T1,NOPE)"}, table()), 0);
  EXPECT_FALSE(exists("T4.TDS"));
}

}  // namespace
}  // namespace korv::test
