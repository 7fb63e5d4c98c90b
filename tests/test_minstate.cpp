// links: korv_abstraction_ui korv_ops
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "abstraction/minstate.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "shell/menus.h"
#include "model/flat_graph.h"
#include "model/io_desff.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

std::vector<des_tran> trans_of(const des& d, int32_t s) { return d.states[size_t(s)].trans; }

// A DES in which states fall into `base` groups of look-alikes: state s
// copies the pattern of group s % base, its targets chosen among the copies
// of the pattern's targets.  Copies are equivalent unless `noise` breaks
// them; unreachable states come for free (nothing forces reachability).
des generated(uint32_t seed, int32_t n, int32_t base, int events, double noise,
              double self_loops) {
  std::mt19937 rng(seed);
  auto pick = [&](int32_t k) { return int32_t(rng() % uint32_t(k)); };
  struct pattern {
    bool marked;
    int vocal;
    std::vector<std::pair<uint16_t, int32_t>> trans;  // event, target group
  };
  std::vector<pattern> pat(static_cast<size_t>(base));
  for (auto& p : pat) {
    p.marked = pick(3) == 0;
    p.vocal = pick(4) == 0 ? 10 + pick(3) : 0;
    for (int e = 0; e < events; ++e)
      if (pick(3) != 0) p.trans.push_back({uint16_t(e * 2 + (e % 3 == 0)), pick(base)});
  }
  des d;
  d.states.resize(size_t(n));
  for (int32_t s = 0; s < n; ++s) {
    const pattern& p = pat[size_t(s % base)];
    des_state& st = d.states[size_t(s)];
    set_marked(st, p.marked);
    set_vocal_output(st, p.vocal);
    if (std::uniform_real_distribution<>(0, 1)(rng) < noise) set_marked(st, !p.marked);
    for (auto [e, g] : p.trans) {
      int32_t copies = (n - 1 - g) / base + 1;
      int32_t t = g + base * pick(copies);
      if (std::uniform_real_distribution<>(0, 1)(rng) < self_loops && s % base == g) t = s;
      tran_insert(st.trans, {t, e});
    }
  }
  return d;
}

std::string bytes(const std::vector<des_state>& states) {
  des d;
  d.states = states;
  return tds_bytes(d);
}

// --- small cases with known classes ------------------------------------------

struct min_case {
  const char* what;
  des input;
  des expected;
};

TEST(MinimizeDes, SmallCases) {
  auto vocal = [](des d, int32_t s, int out) {
    set_vocal_output(d.states[size_t(s)], out);
    return d;
  };
  const min_case cases[] = {
      {"two dead ends with the same marker merge",
       make_des(3, {{0, 1, 1}, {0, 3, 2}}, {1, 2}), make_des(2, {{0, 1, 1}, {0, 3, 1}}, {1})},
      {"dead ends with different vocal outputs stay apart",
       vocal(vocal(make_des(3, {{0, 1, 1}, {0, 3, 2}}), 1, 10), 2, 11),
       vocal(vocal(make_des(3, {{0, 1, 1}, {0, 3, 2}}), 1, 10), 2, 11)},
      {"same language, different vocal output: no merge",
       vocal(make_des(4, {{0, 1, 1}, {0, 3, 2}, {1, 5, 3}, {2, 5, 3}}), 1, 12),
       vocal(make_des(4, {{0, 1, 1}, {0, 3, 2}, {1, 5, 3}, {2, 5, 3}}), 1, 12)},
      {"state 0 equivalent to a later state is class 0",
       make_des(3, {{0, 1, 1}, {1, 1, 2}, {2, 1, 2}}, {0, 1, 2}), make_des(1, {{0, 1, 0}}, {0})},
      {"self-loops on one event are equivalent",
       make_des(3, {{0, 2, 1}, {0, 4, 2}, {1, 7, 1}, {2, 7, 2}}),
       make_des(2, {{0, 2, 1}, {0, 4, 1}, {1, 7, 1}})},
      {"a cycle of two and a self-loop collapse",
       make_des(3, {{0, 0, 1}, {1, 0, 2}, {2, 0, 1}}, {0, 1, 2}), make_des(1, {{0, 0, 0}}, {0})},
      {"marker difference deep in a chain keeps the chains apart",
       make_des(7, {{0, 1, 1}, {0, 3, 4}, {1, 5, 2}, {2, 5, 3}, {4, 5, 5}, {5, 5, 6}}, {3}),
       make_des(7, {{0, 1, 1}, {0, 3, 4}, {1, 5, 2}, {2, 5, 3}, {4, 5, 5}, {5, 5, 6}}, {3})},
  };
  for (const min_case& c : cases) {
    des d = c.input;
    bool changed = minimize_des(d);
    EXPECT_EQ(changed, !(c.input == c.expected)) << c.what;
    EXPECT_EQ(d, c.expected) << c.what;
    des ref = c.input;
    minimize_des_pairwise(ref.states);
    EXPECT_EQ(ref, c.expected) << c.what << " (pairwise)";
  }
}

TEST(MinimizeDes, UnchangedDesKeepsOriginsTimersAndTransientBits) {
  des d = make_des(2, {{0, 1, 1}}, {1});
  d.states[0].atg_origin = {4};
  d.states[1].timers = {{1, 3}};
  d.states[1].flags |= REACH_BIT;
  d.forcible = {1};
  const des before = d;
  EXPECT_FALSE(minimize_des(d));
  EXPECT_EQ(d, before);
}

TEST(MinimizeDes, ReducedDesDropsOriginsTimersAndTransientBits) {
  des d = make_des(3, {{0, 1, 1}, {0, 3, 2}}, {1, 2});
  d.states[1].atg_origin = {4};
  d.states[2].timers = {{1, 3}};
  d.states[2].flags |= REACH_BIT | COREACH_BIT;
  set_vocal_output(d.states[1], 20);
  set_vocal_output(d.states[2], 20);
  d.forcible = {3};
  d.kind = -1;
  ASSERT_TRUE(minimize_des(d));
  ASSERT_EQ(state_count(d), 2);
  EXPECT_TRUE(d.states[1].atg_origin.empty());
  EXPECT_TRUE(d.states[1].timers.empty());
  EXPECT_EQ(d.states[1].flags, 20 * 8 + 1);
  EXPECT_EQ(d.forcible, std::vector<uint16_t>{3});
  EXPECT_EQ(d.kind, -1);
}

TEST(MinimizeDes, EmptyDesAndDamagedTargetsAreLeftAlone) {
  des empty;
  EXPECT_FALSE(minimize_des(empty));
  des bad = make_des(3, {{0, 1, 7}, {1, 1, 2}, {2, 1, 2}});
  const des before = bad;
  EXPECT_FALSE(minimize_des(bad));
  EXPECT_EQ(bad, before);
}

// --- refinement against the pairwise walk ------------------------------------

TEST(MinimizeDes, RefinementMatchesPairwiseWalkOnGeneratedDes) {
  struct shape {
    int32_t n, base;
    int events;
    double noise, self_loops;
  };
  const shape shapes[] = {
      {1, 1, 3, 0, 0},       {40, 40, 3, 0, 0},     {60, 7, 3, 0, 0},
      {150, 13, 5, 0.02, 0}, {200, 5, 2, 0, 0.5},   {200, 50, 8, 0.01, 0.1},
      {150, 3, 1, 0.05, 0.3}, {250, 250, 4, 0, 0.2}, {300, 60, 6, 0.005, 0},
  };
  int merged_runs = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed)
    for (const shape& sh : shapes) {
      des d = generated(seed, sh.n, sh.base, sh.events, sh.noise, sh.self_loops);
      ASSERT_FALSE(is_nondeterministic(d));
      std::vector<des_state> fast = d.states, ref = d.states;
      const bool a = minimize_des(fast);
      const bool b = minimize_des_pairwise(ref);
      ASSERT_EQ(a, b) << "seed " << seed << " n " << sh.n;
      ASSERT_EQ(bytes(fast), bytes(ref)) << "seed " << seed << " n " << sh.n;
      merged_runs += a;
      // Every target lies below the class count.
      for (const des_state& s : fast)
        for (const des_tran& t : s.trans) ASSERT_LT(t.target, int32_t(fast.size()));
    }
  EXPECT_GT(merged_runs, 20);  // the shapes do exercise merging
}

// Long cycles and paths need many rounds of splitting, and a missing
// transition must keep a state apart from one that has it.
TEST(MinimizeDes, CyclesAndPathsSplitAsDeepAsNeeded) {
  auto ring = [](int32_t n, int32_t period, bool cut) {
    des d;
    d.states.resize(size_t(n));
    for (int32_t s = 0; s < n; ++s) {
      if (!(cut && s == n - 1)) d.states[size_t(s)].trans.push_back({(s + 1) % n, 1});
      set_marked(d.states[size_t(s)], s % period == 0);
    }
    return d;
  };
  struct ring_case {
    const char* what;
    des input;
    int32_t classes;
  };
  const ring_case cases[] = {
      // Sizes that the pairwise reference checks in moments, also under the
      // sanitizers; the depth of splitting grows with them all the same.
      {"ring of 120 marked every 6th folds to a ring of 6", ring(120, 6, false), 6},
      {"ring of 121 marked every 6th stays whole", ring(121, 6, false), 121},
      {"path of 90, all marked: every distance to the end differs", ring(90, 1, true), 90},
      {"ring of 90, all marked: one state", ring(90, 1, false), 1},
  };
  for (const ring_case& c : cases) {
    des d = c.input, ref = c.input;
    minimize_des(d);
    minimize_des_pairwise(ref.states);
    EXPECT_EQ(state_count(d), c.classes) << c.what;
    EXPECT_EQ(tds_bytes(d), tds_bytes(ref)) << c.what;
  }
  // A marked dead end and a marked state with a loop on 1 look alike to
  // their common source until the missing transition is seen.
  des e = make_des(4, {{0, 1, 1}, {0, 3, 2}, {2, 1, 3}, {3, 1, 3}}, {1, 2, 3});
  EXPECT_TRUE(minimize_des(e));
  EXPECT_EQ(e, make_des(3, {{0, 1, 1}, {0, 3, 2}, {2, 1, 2}}, {1, 2}));
}

// Rings with chords and sparse marks split only a few states per round,
// so the splitting refiner takes over from classes that the rounds have
// nearly settled; whatever it leaves out of its first splitters must not
// change the classes.
TEST(MinimizeDes, SlowlySplittingRingsMatchThePairwiseWalk) {
  int merged = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    std::mt19937 rng(seed);
    const int32_t period = int32_t(2 + rng() % 7);
    const int32_t n = period * int32_t(20 + rng() % 40) + int32_t(rng() % 2);
    // Marks and chords by position in the period fold the ring to one
    // period; a stray chord or a ring one state long keeps it whole.
    std::vector<char> mark(static_cast<size_t>(period)), chord(static_cast<size_t>(period));
    for (int32_t r = 0; r < period; ++r) {
      mark[size_t(r)] = r == 0 || rng() % 4 == 0;
      chord[size_t(r)] = rng() % 3 == 0;
    }
    des d;
    d.states.resize(size_t(n));
    for (int32_t s = 0; s < n; ++s) {
      des_state& st = d.states[size_t(s)];
      st.trans.push_back({(s + 1) % n, 1});
      if (chord[size_t(s % period)]) st.trans.push_back({(s + period) % n, 3});
      if (seed % 4 == 0 && rng() % 60 == 0) st.trans.push_back({int32_t(rng() % uint32_t(n)), 5});
      set_marked(st, mark[size_t(s % period)]);
    }
    std::vector<des_state> fast = d.states, ref = d.states;
    const bool a = minimize_des(fast);
    ASSERT_EQ(a, minimize_des_pairwise(ref)) << "seed " << seed;
    ASSERT_EQ(bytes(fast), bytes(ref)) << "seed " << seed;
    merged += a;
  }
  EXPECT_GT(merged, 0);
}

// Large state arrays are classified from a flat copy of their lists, small
// ones where they lie; the flat view gives the same DES at every size.
TEST(MinimizeDes, StateArrayAndFlatViewGiveTheSameResult) {
  for (const int32_t n : {3000, 40000, 70001}) {
    des d = generated(uint32_t(n), n, n / 12, 6, 0.0005, 0.05);
    flat_graph g = to_flat(d);
    const bool b = minimize_des(g);
    const des flat_result = to_des(g);
    const bool a = minimize_des(d);
    ASSERT_EQ(a, b) << n;
    EXPECT_TRUE(a) << n;
    EXPECT_EQ(tds_bytes(d), tds_bytes(flat_result)) << n;
  }
}

// The classes of a deterministic DES by plain rounds of signatures (class,
// then label and target class per transition) kept in a map until they stop
// changing, numbered by smallest member; the reduced DES as minimize_des
// lays it out.  Slow, but plainly right at any size.
des reference_minimized(const des& d) {
  const size_t n = d.states.size();
  std::vector<int32_t> cls(n);
  std::map<uint16_t, int32_t> by_key;
  for (size_t s = 0; s < n; ++s)
    cls[s] = by_key.emplace(uint16_t(d.states[s].flags & ~(REACH_BIT | COREACH_BIT)),
                            int32_t(by_key.size()))
                 .first->second;
  for (size_t count = by_key.size();;) {
    std::map<std::vector<int64_t>, int32_t> ids;
    std::vector<int32_t> next(n);
    for (size_t s = 0; s < n; ++s) {
      std::vector<int64_t> sig{cls[s]};
      for (const des_tran& t : d.states[s].trans) sig.push_back(int64_t(t.event) << 32 | cls[size_t(t.target)]);
      next[s] = ids.emplace(std::move(sig), int32_t(ids.size())).first->second;
    }
    cls.swap(next);
    if (ids.size() == count) break;
    count = ids.size();
  }
  des r;
  for (size_t s = 0; s < n; ++s) {
    if (size_t(cls[s]) < r.states.size()) continue;
    des_state& c = r.states.emplace_back();
    c.flags = uint16_t(d.states[s].flags & ~(REACH_BIT | COREACH_BIT));
    for (const des_tran& t : d.states[s].trans) c.trans.push_back({cls[size_t(t.target)], t.event});
  }
  return r.states.size() == n ? d : r;
}

// DES large enough for the rounds' bookkeeping to matter: classes that
// settle in a few rounds, rings that split a few states a round (the
// refiner takes over), and many kinds of path that split a level each round
// past the round limit.
TEST(MinimizeDes, LargeDesMatchPlainSignatureRounds) {
  // A ring marked every period-th state with chords; `stray` chords at
  // random break its symmetry, so that it splits a few states a round.
  auto ring = [](int32_t n, int32_t period, uint32_t stray) {
    std::mt19937 rng(7);
    des d;
    d.states.resize(size_t(n));
    for (int32_t s = 0; s < n; ++s) {
      d.states[size_t(s)].trans.push_back({(s + 1) % n, 1});
      if (s % period == 3) d.states[size_t(s)].trans.push_back({(s + period) % n, 3});
      if (stray && rng() % stray == 0) d.states[size_t(s)].trans.push_back({int32_t(rng() % uint32_t(n)), 5});
      set_marked(d.states[size_t(s)], s % period == 0);
    }
    return d;
  };
  auto paths = [](int32_t kinds, int32_t copies, int32_t length) {
    des d;
    d.states.resize(size_t(kinds * copies * length));
    for (int32_t p = 0; p < kinds * copies; ++p)
      for (int32_t l = 0; l < length; ++l) {
        const int32_t s = p * length + l;
        if (l + 1 < length) d.states[size_t(s)].trans.push_back({s + 1, uint16_t(1 + 2 * ((p % kinds) % 400))});
        set_marked(d.states[size_t(s)], l + 1 == length);
      }
    return d;
  };
  // Two DES side by side, b's states after a's.
  auto side_by_side = [](des a, const des& b) {
    const int32_t off = state_count(a);
    for (des_state s : b.states) {
      for (des_tran& t : s.trans) t.target += off;
      a.states.push_back(std::move(s));
    }
    return a;
  };
  struct large_case {
    const char* what;
    des input;
  };
  const large_case cases[] = {
      {"look-alike copies", generated(5, 60000, 4000, 6, 0.0005, 0.05)},
      {"look-alikes with vocal outputs and noise", generated(6, 50000, 20000, 4, 0.01, 0.2)},
      {"ring folding to its period", ring(45000, 9, 0)},
      {"ring split slowly by stray chords", ring(17000, 7, 300)},
      {"paths of many kinds", paths(800, 4, 24)},
      {"states told apart at once beside a slowly splitting ring",
       side_by_side(generated(8, 24000, 24000, 5, 0, 0), ring(6000, 7, 300))},
  };
  for (const large_case& c : cases) {
    des d = c.input;
    minimize_des(d);
    EXPECT_EQ(tds_bytes(d), tds_bytes(reference_minimized(c.input))) << c.what;
  }
}

TEST(MinimizeDes, MinimizingTwiceChangesNothing) {
  des d = generated(9, 900, 30, 6, 0.01, 0.1);
  ASSERT_TRUE(minimize_des(d));
  const des once = d;
  EXPECT_FALSE(minimize_des(d));
  EXPECT_EQ(d, once);
}

// --- nondeterministic DES: the positional walk -------------------------------

TEST(MinimizeDes, NondeterministicStatesPairTransitionsByPosition) {
  // 1 and 2 both go on event 1 to {3, 4} and {3, 5}; 4 and 5 are alike.
  des d = make_des(6, {{0, 2, 1}, {0, 4, 2}, {1, 1, 3}, {1, 1, 4}, {2, 1, 3}, {2, 1, 5}},
                   {3});
  ASSERT_TRUE(minimize_des(d));
  EXPECT_EQ(d, make_des(4, {{0, 2, 1}, {0, 4, 1}, {1, 1, 2}, {1, 1, 3}}, {2}));

  // With 4 marked the second positions disagree, so 1 and 2 stay apart even
  // though 3 and 5 merge (and 2's two transitions then collapse into one).
  des f = make_des(6, {{0, 2, 1}, {0, 4, 2}, {1, 1, 3}, {1, 1, 4}, {2, 1, 3}, {2, 1, 5}},
                   {4});
  ASSERT_TRUE(minimize_des(f));
  EXPECT_EQ(f, make_des(5, {{0, 2, 1}, {0, 4, 2}, {1, 1, 3}, {1, 1, 4}, {2, 1, 3}}, {4}));
}

TEST(MinimizeDes, WalkKeepsTransitionPositionsBeyond1023) {
  // States 1 and 2 each have 1100 transitions on event 1 to the same dead
  // ends, except at position 1050, where they go to x and y, two marked
  // states that must be walked (each loops on event 3).  After that walk the
  // test must resume at position 1051 of both lists.
  const int32_t k = 1100, x = 1053, y = 1054, last = 1103;
  des d;
  d.states.resize(size_t(last + 3));
  add_tran(d, 0, 2, 1);
  add_tran(d, 0, 4, 2);
  for (int32_t t = 3; t <= last; ++t) {
    if (t == y) continue;
    add_tran(d, 1, 1, t);
    add_tran(d, 2, 1, t == x ? y : t);
  }
  add_tran(d, x, 3, x);
  add_tran(d, y, 3, y);
  set_marked(d.states[size_t(x)], true);
  set_marked(d.states[size_t(y)], true);
  ASSERT_EQ(trans_of(d, 1).size(), size_t(k));
  ASSERT_EQ(trans_of(d, 1)[1050].target, x);
  ASSERT_EQ(trans_of(d, 2)[1050].target, y);

  std::vector<int32_t> class_of(d.states.size(), 0);
  auto fresh = [&] {
    for (size_t i = 0; i < class_of.size(); ++i) class_of[i] = int32_t(i);
  };
  fresh();
  std::vector<state_pair> assumed;
  EXPECT_EQ(states_equivalent(1, 2, d.states, d.states, class_of, assumed), 1);

  // A difference at the last position, after the walk of (x, y), is seen.
  des e = d;
  e.states[2].trans.back().target = last + 2;
  set_marked(e.states[size_t(last + 2)], true);
  assumed.clear();
  EXPECT_EQ(states_equivalent(1, 2, e.states, e.states, class_of, assumed), 0);

  ASSERT_TRUE(minimize_des(d));
  EXPECT_EQ(d.states[1].trans.size(), 2u) << "1 and 2 merge; the dead ends merge";
}

}  // namespace
}  // namespace korv::test

// --- the Minstate procedure ----------------------------------------------------

namespace korv::test {
namespace {

class minstate_run : public user_dir_test {
 protected:
  // 0 -1-> 1, 0 -3-> 2 (1 and 2 alike, marked); 3 unreachable, 3 -7-> 0.
  void SetUp() override {
    user_dir_test::SetUp();
    des d = make_des(4, {{0, 1, 1}, {0, 3, 2}, {1, 5, 1}, {2, 5, 2}, {3, 7, 0}}, {1, 2});
    d.forcible = {5, 7};
    ASSERT_GT(store_tds(cfg().user_dir + "T1", d), 0);
    expected_ = make_des(2, {{0, 1, 1}, {0, 3, 1}, {1, 5, 1}}, {1});
    expected_.forcible = {5};  // 7 went with state 3
  }
  des expected_;
};

TEST_F(minstate_run, NewNameFilesResultAndRecord) {
  run_dialog(minstate_procedure, "t1" + ENTER + ENTER + "t2" + ENTER + ENTER);
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(expected_));
  EXPECT_EQ(history(), "T2 = Minstate(T1)  (2,3)\n\n");
  EXPECT_EQ(row(0).substr(0, 8), "MINSTATE");
  EXPECT_EQ(row(2).substr(0, 22), "TDS2 = MINSTATE (TDS1)");
  EXPECT_EQ(row(4).substr(0, 27), "Enter name of TDS1 ....  T1");
  EXPECT_EQ(row(6).substr(0, 34), "Assign new name to T1 ? (*y/n)    ");
  EXPECT_EQ(row(8).substr(0, 27), "Enter name of TDS2 ....  T2");
  EXPECT_EQ(row(23).substr(0, 31), "Freeing memory:  Please wait...");
  EXPECT_EQ(keys_left(), 0u);
}

TEST_F(minstate_run, AnswerNoReplacesTheInput) {
  run_dialog(minstate_procedure, "T1" + ENTER + "n" + ENTER);
  EXPECT_EQ(read_file("T1.TDS"), tds_bytes(expected_));
  EXPECT_EQ(history(), "T1 = Minstate(T1)  (2,3)\n\n");
  EXPECT_EQ(row(6).substr(0, 34), "Assign new name to T1 ? (*y/n)   n");
}

TEST_F(minstate_run, AnyOtherKeyAsksForTheNewNameAndClockingAddsTheTime) {
  cfg().clocking = 1;
  run_dialog(minstate_procedure, "T1" + ENTER + "q" + "LONGNAME" + ENTER + ENTER);
  EXPECT_EQ(read_file("LONGNAME.TDS"), tds_bytes(expected_));
  EXPECT_EQ(history(), "LONGNAME = Minstate(T1)  (2,3)\n" + std::string(11, ' ') +
                           "Computing time =      0 sec\n\n");
}

TEST_F(minstate_run, EscapeFilesNothing) {
  for (const std::string& keys : {ESC, "T1" + ENTER + ESC, "T1" + ENTER + ENTER + ESC}) {
    run_dialog(minstate_procedure, keys);
    EXPECT_FALSE(exists("T2.TDS"));
    EXPECT_EQ(history(), "");
  }
}

TEST_F(minstate_run, DamagedInputIsRefusedWithoutRecord) {
  write_file("BAD.TDS", "not a DES file at all");
  run_dialog(minstate_procedure, "BAD" + ENTER + "n" + ENTER + ENTER);
  EXPECT_EQ(read_file("BAD.TDS"), "not a DES file at all");
  EXPECT_EQ(history(), "");
}

TEST_F(minstate_run, MenuKeyNineRunsMinstate) {
  procedure_table t = table_of({&minstate_procedure});
  run_keys("9" + std::string("T1") + ENTER + "n" + ENTER, [&] { ttg_menu(t); });
  EXPECT_EQ(history(), "T1 = Minstate(T1)  (2,3)\n\n");
}

TEST_F(minstate_run, BatchWritesWhatTheDialogWrites) {
  run_dialog(minstate_procedure, "T1" + ENTER + ENTER + "T2" + ENTER + ENTER);
  const std::string file = read_file("T2.TDS"), record = history();
  std::filesystem::remove(path("T2.TDS"));
  std::filesystem::remove(path("MAKEIT.TXT"));

  procedure_table t = table_of({&minstate_procedure});
  EXPECT_EQ(run_batch_records({"T2 = Minstate(T1)  (2,3)"}, t.batch), 0);
  EXPECT_EQ(read_file("T2.TDS"), file);
  EXPECT_EQ(history(), record);

  EXPECT_NE(run_batch_records({"T3 = Minstate(NONE)"}, t.batch), 0);
  EXPECT_NE(run_batch_records({"T3 = Minstate(T1,T2)"}, t.batch), 0);
  EXPECT_NE(run_batch_records({"T3 = Minstate(../T1)"}, t.batch), 0);
  EXPECT_FALSE(exists("T3.TDS"));
  EXPECT_EQ(history(), record);
}

}  // namespace
}  // namespace korv::test
