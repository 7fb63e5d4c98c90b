// links: korv_control_ui korv_control
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "control/condat.h"
#include "control/supcon.h"
#include "model/io_desff.h"
#include "ops/reach.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// --- fixpoint cases ---------------------------------------------------------

// Plant: 0 -1-> 1, 0 -3-> 2; 1 (marked) -2-> 3; 2 -tick-> 1, 2 -7-> 3;
// 3 marked.  The legal generator forbids 2 at state 1, so product state 1
// is bad; state 2 sits after it in the pass and reaches it by tick, but it
// can force 7 (forcible) and must stay.
des forcing_plant() {
  // make_des takes {source, event, target} triples and then the marked states. Event 0 is the
  // tick. Forcible events have to be set separately.
  des p = make_des(4, {{0, 1, 1}, {0, 3, 2}, {1, 2, 3}, {2, 0, 1}, {2, 7, 3}}, {1, 3});
  p.forcible = {7};
  return p;
}
// The forcible list repeats the plant's because the dialog tests file this pair too, and the
// dialog refuses lists that disagree.
des forcing_legal() {
  des l = make_des(4, {{0, 1, 1}, {0, 3, 2}, {2, 0, 1}, {2, 7, 3}}, {1, 3});
  l.forcible = {7};
  return l;
}

TEST(Supcon, ForcingPreemptsTickIntoABadState) {
  des s = supcon(forcing_plant(), forcing_legal());
  // Product: 0=(0,0) 1=(1,1) 2=(2,2) 3=(3,3); 1 goes; 2 keeps 7 only.
  ASSERT_EQ(state_count(s), 3);
  // A des_tran is {target, event}, the reverse of the order in make_des: {1, 3} is event 3 to
  // state 1. Old state 2 has become state 1, since survivors are renumbered without gaps.
  EXPECT_EQ(s.states[0].trans, (std::vector<des_tran>{{1, 3}}));
  EXPECT_EQ(s.states[1].trans, (std::vector<des_tran>{{2, 7}}));
  EXPECT_TRUE(s.states[2].trans.empty());
  EXPECT_TRUE(is_marked(s.states[2]));
  EXPECT_EQ(s.forcible, (std::vector<uint16_t>{7}));
}

TEST(Supcon, ResultDoesNotDependOnTheCandidateNumbering) {
  des plant = forcing_plant();
  pair_map m1;
  des c1 = product_common(plant, forcing_legal(), &m1);
  // The same candidate with states 1 and 2 swapped (the tick now leads to a
  // state later in the pass).
  const std::vector<int32_t> perm{0, 2, 1, 3};
  des c2;
  // A pair is stored as n1 * legal state + plant state, so (2,2) is 4 * 2 + 2 = 10. The fixpoint
  // needs n1 to find the plant state again, and the pair has to move with its candidate state.
  pair_map m2{m1.n1, std::vector<int64_t>(4)};
  c2.states.resize(4);
  for (int32_t i = 0; i < 4; ++i) {
    des_state s = c1.states[size_t(i)];
    for (auto& t : s.trans) t.target = perm[size_t(t.target)];
    // New targets can upset the order of the list, so it is sorted again after the renaming.
    std::sort(s.trans.begin(), s.trans.end());
    c2.states[size_t(perm[size_t(i)])] = s;
    m2.pairs[size_t(perm[size_t(i)])] = m1.pairs[size_t(i)];
  }
  supcon_fixpoint(plant, c1, m1);
  supcon_fixpoint(plant, c2, m2);
  // Names every state by its pair, which the renumbering leaves alone. The map is read after the
  // fixpoint, so it must have been compacted together with the states, or the names would belong
  // to the wrong ones.
  auto by_pairs = [](const des& c, const pair_map& m) {
    std::set<std::tuple<int64_t, uint16_t, int64_t>> out;
    for (size_t i = 0; i < c.states.size(); ++i) {
      // This entry stands for the state itself; without it, a state with no transitions could
      // vanish unnoticed. Target -1 is no valid pair.
      out.insert({m.pairs[i], 0xffff, -1});
      for (auto& t : c.states[i].trans) out.insert({m.pairs[i], t.event, m.pairs[size_t(t.target)]});
    }
    return out;
  };
  EXPECT_EQ(state_count(c1), 3);
  EXPECT_EQ(by_pairs(c1, m1), by_pairs(c2, m2));
}

TEST(Supcon, RenumberedInputsGiveTheSameSupervisor) {
  // Reverse the states 1..3 of both inputs.
  auto renumber = [](const des& d) {
    const int32_t n = state_count(d);
    // State 0 is the initial state and must stay. With four states, 1 and 3 change places and 2
    // keeps its number.
    auto f = [n](int32_t s) { return s == 0 ? 0 : n - s; };
    des r;
    r.forcible = d.forcible;
    r.states.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      set_marked(r.states[size_t(f(i))], is_marked(d.states[size_t(i)]));
      for (auto& t : d.states[size_t(i)].trans) add_tran(r, f(i), t.event, f(t.target));
    }
    return r;
  };
  des a = supcon(forcing_plant(), forcing_legal());
  des b = supcon(renumber(forcing_plant()), renumber(forcing_legal()));
  // Exact equality is fair here: the product numbers its states as the search from (0,0) meets
  // them, by ascending event, so the input numbers leave no trace.
  EXPECT_TRUE(a.states == b.states);
}

TEST(Supcon, UncontrollableChainsAreRemovedAndTickNeedsForcing) {
  struct cs {
    const char* what;
    std::vector<uint16_t> forcible;
    int32_t states;
  };
  // Plant 0 -1-> 1 -2-> 2 -4-> 3; 1 -tick-> 3; 3 marked.
  // Legal allows 1, 2 and tick but not 4: state (2,2) is bad, and (1,1)
  // reaches it by the uncontrollable 2: it goes too, leaving (0,0) alone,
  // unmarked: empty.
  des plant = make_des(4, {{0, 1, 1}, {1, 2, 2}, {2, 4, 3}, {1, 0, 3}}, {3});
  des legal = make_des(4, {{0, 1, 1}, {1, 2, 2}, {1, 0, 3}}, {3});
  EXPECT_EQ(state_count(supcon(plant, legal)), 0);

  // Plant 0 -tick-> 1, 0 -5-> 1, 1 marked; legal forbids tick at 0.
  const cs cases[] = {{"5 forcible: tick preempted", {5}, 2},
                      {"nothing forcible: state 0 bad", {}, 0}};
  // Legal omits the tick in both cases. With 5 forcible and still enabled, the tick may be
  // preempted and both states stay. With nothing to force, state 0 is bad, and losing the initial
  // state empties the supervisor.
  for (const cs& c : cases) {
    des p = make_des(2, {{0, 0, 1}, {0, 5, 1}}, {1});
    p.forcible = c.forcible;
    des l = make_des(2, {{0, 5, 1}}, {1});
    des s = supcon(p, l);
    EXPECT_EQ(state_count(s), c.states) << c.what;
    EXPECT_EQ(s.forcible, c.states ? c.forcible : std::vector<uint16_t>{}) << c.what;
  }
}

// A removal takes away the shortest way of state 0 to its marker state;
// the longer way 0 -5-> 3 -9-> 5 -11-> 2 must then keep it alive, unless
// that way fails too, later in the fixpoint: state 6 reaches the marker only
// through the bad state 1, and 5 reaches 6 by an uncontrollable event.
TEST(Supcon, StatesKeepTheirLongerWayToAMarkerStateOnlyWhileItLasts) {
  struct fixture {
    bool second_branch;
    int32_t states;
    std::vector<std::vector<des_tran>> trans;
  };
  const fixture cases[] = {
      {false, 4, {{{1, 5}}, {{3, 9}}, {}, {{2, 11}}}},
      {true, 0, {}},
  };
  for (const fixture& c : cases) {
    // Event 2 from state 1 is missing in legal, which makes state 1 bad. Eight states are declared
    // so that the second branch can use state 6; those that the search does not reach stay out of
    // the product.
    des plant = make_des(8, {{0, 3, 1}, {0, 5, 3}, {1, 7, 2}, {1, 2, 4}, {3, 9, 5}, {5, 11, 2}}, {2});
    des legal = make_des(8, {{0, 3, 1}, {0, 5, 3}, {1, 7, 2}, {3, 9, 5}, {5, 11, 2}}, {2});
    if (c.second_branch)
      for (des* d : {&plant, &legal}) {
        // Once 1 is gone, 6 has no way to the marker and goes. State 5 then lacks the
        // uncontrollable 4 and follows, and 3 and 0 are left without a way as well.
        add_tran(*d, 5, 4, 6);
        add_tran(*d, 6, 13, 1);
      }
    des s = supcon(plant, legal);
    ASSERT_EQ(state_count(s), c.states) << c.second_branch;
    // Without the branch, supervisor states 0, 1, 2, 3 are plant states 0, 3, 2, 5, in the order
    // the product met them: the marker is reached through 1 before 5 is found.
    for (int32_t i = 0; i < c.states; ++i) EXPECT_EQ(s.states[size_t(i)].trans, c.trans[size_t(i)]) << i;
    if (c.states) {
      EXPECT_TRUE(is_marked(s.states[2]));
    }
  }
}

TEST(Supcon, FixpointPrunesTheForcibleListOnlyWhenStatesGo) {
  // 0 -1-> 1 (dead end) and 0 -3-> 2 (marked): state 1 goes, and with it
  // the only transition on the forcible event 1.
  des plant = make_des(3, {{0, 1, 1}, {0, 3, 2}}, {2});
  for (bool trimmed : {true, false}) {
    // This changes the plant for good, so the trimmed case has to run first. The added transition
    // gives state 1 a way to the marker, and nothing is removed.
    if (!trimmed) add_tran(plant, 1, 3, 2);
    pair_map m;
    des cand = product_common(plant, plant, &m);
    // Set by hand so that the pruning shows: 1 must drop out when state 1 goes, while 3 remains on
    // the transition from 0 to 2.
    cand.forcible = {1, 3};
    supcon_fixpoint(plant, cand, m);
    EXPECT_EQ(cand.forcible, (trimmed ? std::vector<uint16_t>{3} : std::vector<uint16_t>{1, 3}));
  }
}

// A damaged target leads nowhere: it is never followed, an uncontrollable
// event that has only such a transition is missing, and the transition
// does not survive.
TEST(Supcon, FixpointTreatsATargetOutOfRangeAsNowhere) {
  struct fixture {
    uint16_t event;  // of the transition whose target is damaged
    int32_t states;
  };
  // Losing the controllable 5 costs just that transition, and event 1 still joins both states.
  // Losing the uncontrollable 2, which the plant has at state 0, makes the initial state bad and
  // leaves nothing.
  const fixture cases[] = {{5, 2}, {2, 0}};
  for (const fixture& c : cases) {
    des plant = make_des(2, {{0, 1, 1}, {0, c.event, 1}}, {1});
    pair_map m;
    des cand = product_common(plant, plant, &m);
    for (des_tran& t : cand.states[0].trans)
      if (t.event == c.event) t.target = 99;
    supcon_fixpoint(plant, cand, m);
    ASSERT_EQ(state_count(cand), c.states) << c.event;
    if (c.states) {
      EXPECT_EQ(cand.states[0].trans, (std::vector<des_tran>{{1, 1}}));
    }
    EXPECT_EQ(m.pairs.size(), size_t(c.states));
  }
}

TEST(Supcon, LegalEqualToPlantGivesTheTrimmedPlantAndCarriesTimers) {
  des plant = make_des(4, {{0, 1, 1}, {1, 0, 0}, {0, 2, 3}, {3, 3, 3}}, {1});
  plant.forcible = {1, 9};
  for (int i = 0; i < 4; ++i) {
    // Values differ from state to state, so a supervisor state shows which plant state its data
    // came from.
    plant.states[size_t(i)].atg_origin = {10 + i};
    plant.states[size_t(i)].timers = {{1, int16_t(i)}};
  }
  des s = supcon(plant, plant);
  // 0 -2-> 3 leads to a non-coreachable state: uncontrollable 2 makes 0 bad.
  EXPECT_EQ(state_count(s), 0);

  // Marked, state 3 is its own way to a marker, so event 2 no longer leads to a state that must
  // go.
  plant.states[3].trans.clear();
  set_marked(plant.states[3], true);
  s = supcon(plant, plant);
  ASSERT_EQ(state_count(s), 3);
  EXPECT_EQ(s.forcible, (std::vector<uint16_t>{1}));  // 9 occurs nowhere
  // Plant state 2 is unreachable, so supervisor state 2 is plant state 3, with origin 10 + 3 and
  // timer 3.
  EXPECT_EQ(s.states[2].atg_origin, (std::vector<int32_t>{13}));
  EXPECT_EQ(s.states[2].timers, (std::vector<timer_entry>{{1, 3}}));
}

// --- properties on generated models -----------------------------------------

des random_tdes(std::mt19937& rng, int32_t n, double mark, double edge) {
  static const uint16_t events[] = {0, 1, 2, 3, 4, 5, 7};
  des d;
  d.states.resize(size_t(n));
  std::uniform_int_distribution<int32_t> st(0, n - 1);
  std::uniform_real_distribution<double> u(0, 1);
  for (int32_t i = 0; i < n; ++i) {
    for (uint16_t e : events)
      if (u(rng) < edge) add_tran(d, i, e, st(rng));
    set_marked(d.states[size_t(i)], u(rng) < mark);
  }
  return d;
}

// The largest sub-candidate that is reachable, coreachable and
// controllable, found by whole-set rounds: independent of pass order.
des reference_supcon(const des& plant, const des& legal) {
  pair_map m;
  des c = product_common(plant, legal, &m);
  const size_t n = c.states.size();
  std::vector<uint8_t> keep(n, 1);
  std::set<uint16_t> forc(plant.forcible.begin(), plant.forcible.end());
  bool changed = n > 0;
  // Once state 0 is dropped nothing can be reached, so the rounds stop. Otherwise they go on until
  // one drops no state.
  while (changed && keep[0]) {
    changed = false;
    // All three are worked out from the same keep set, and drops are applied after the whole
    // round. Applying them earlier would bring back the dependence on pass order that this
    // reference avoids.
    std::vector<uint8_t> reach(n, 0), co(n, 0), drop(n, 0);
    std::vector<int32_t> q{0};
    reach[0] = 1;
    for (size_t k = 0; k < q.size(); ++k)
      for (auto& t : c.states[size_t(q[k])].trans)
        if (keep[size_t(t.target)] && !reach[size_t(t.target)]) {
          reach[size_t(t.target)] = 1;
          q.push_back(t.target);
        }
    // Works back from the marked states: each sweep adds states with a kept successor already in
    // co. A sweep that adds none ends the loop, so cycles without a marker stay out.
    for (bool more = true; more;) {
      more = false;
      for (size_t i = 0; i < n; ++i) {
        if (!keep[i] || co[i]) continue;
        bool ok = is_marked(c.states[i]);
        for (auto& t : c.states[i].trans) ok |= keep[size_t(t.target)] && co[size_t(t.target)];
        if (ok) co[i] = more = 1;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      if (!keep[i]) continue;
      // Counts just the events that lead to kept states. A forcible event into a dropped state can
      // therefore not excuse a missing tick.
      std::set<uint16_t> live;
      bool forcing = false;
      for (auto& t : c.states[i].trans)
        if (keep[size_t(t.target)]) {
          live.insert(t.event);
          forcing |= forc.count(t.event) > 0;
        }
      bool bad = false;
      // Judged by the plant state behind the pair, since the product has already lost what legal
      // forbids. A missing uncontrollable event is bad, except for a tick that some live forcible
      // event can preempt.
      for (auto& t : plant.states[size_t(m.first(int32_t(i)))].trans) {
        if (is_controllable(t.event) || live.count(t.event)) continue;
        bad |= t.event != TICK || !forcing;
      }
      drop[i] = bad || !reach[i] || !co[i];
    }
    for (size_t i = 0; i < n; ++i)
      if (keep[i] && drop[i]) keep[i] = 0, changed = true;
  }
  des r;
  if (n == 0 || !keep[0]) return r;
  std::vector<int32_t> num(n, -1);
  int32_t next = 0;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) num[i] = next++;
  // num holds -1 for dropped states and gap-free new numbers for the rest, in product order, so
  // the result can be compared with supcon state by state. The forcible list is left empty;
  // callers compare states alone.
  compact_states(c.states, num);
  r.states = c.states;
  return r;
}

TEST(SupconProperties, GeneratedModels) {
  std::mt19937 rng(2024);
  int nonempty = 0;
  for (int round = 0; round < 400; ++round) {
    // Plants have 3 to 12 states and legal generators 2 to 7. Every third round has no forcible
    // events, so both outcomes of a missing tick come up.
    des plant = random_tdes(rng, 3 + round % 10, 0.4, 0.45);
    plant.forcible = round % 3 ? std::vector<uint16_t>{1, 7} : std::vector<uint16_t>{};
    des legal = random_tdes(rng, 2 + round % 6, 0.6, 0.8);
    legal.forcible = plant.forcible;
    des s = supcon(plant, legal);
    SCOPED_TRACE(round);

    // Supremal: exactly the reference's states and transitions.
    ASSERT_TRUE(s.states == reference_supcon(plant, legal).states);
    if (s.states.empty()) continue;
    ++nonempty;

    // Trim.
    des t = s;
    // Trimming a supervisor that is already trim must remove nothing, so the count on the copy is
    // enough.
    trim_tds(t);
    EXPECT_EQ(state_count(t), state_count(s));

    // Inside the legal language and controllable: walk (s, legal, plant).
    std::map<std::tuple<int32_t, int32_t, int32_t>, bool> seen;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> q{{0, 0, 0}};
    seen[q[0]] = true;
    for (size_t k = 0; k < q.size(); ++k) {
      // The supervisor state alone does not fix the other two, so the walk visits triples. Each
      // target is looked up by event, which is unambiguous because the inputs are deterministic.
      auto [a, y, x] = q[k];
      std::set<uint16_t> here;
      bool forcing = false;
      for (auto& tr : s.states[size_t(a)].trans) {
        here.insert(tr.event);
        forcing |= std::count(plant.forcible.begin(), plant.forcible.end(), tr.event) > 0;
        int32_t y2 = -1, x2 = -1;
        for (auto& u : legal.states[size_t(y)].trans) if (u.event == tr.event) y2 = u.target;
        for (auto& u : plant.states[size_t(x)].trans) if (u.event == tr.event) x2 = u.target;
        ASSERT_GE(y2, 0) << "outside the legal language";
        ASSERT_GE(x2, 0) << "outside the plant";
        if (!seen[{tr.target, y2, x2}]) {
          seen[{tr.target, y2, x2}] = true;
          q.push_back({tr.target, y2, x2});
        }
      }
      // Events the plant offers here but the supervisor lacks. Disabling a controllable one is
      // allowed; a tick may be missing just when a forcible event is enabled at this supervisor
      // state.
      for (auto& u : plant.states[size_t(x)].trans) {
        if (is_controllable(u.event) || here.count(u.event)) continue;
        EXPECT_TRUE(u.event == TICK && forcing) << "disables " << u.event;
      }
    }

    // The first verdict judges the closed loop, the second the stored records alone. For a proper
    // supervisor both must be 1.
    EXPECT_EQ(condat(plant, s).controllable, 1);
    EXPECT_EQ(controllable_verdict(condat(plant, s).data), 1);
  }
  // Empty supervisors skip the checks above, so this keeps the test from passing on too few real
  // ones.
  EXPECT_GT(nonempty, 80);
}

}  // namespace
}  // namespace korv::test

// --- dialog and batch -------------------------------------------------------
#include "control/ui/control_procedures.h"
#include "shell/batch.h"

namespace korv::test {
namespace {

class SupconDialog : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    des p = forcing_plant();
    for (int i = 0; i < 4; ++i) {
      p.states[size_t(i)].atg_origin = {20 + i};
      p.states[size_t(i)].timers = {{7, int16_t(i + 1)}};
    }
    ASSERT_GT(store_tds(path("P"), p), 0);
    ASSERT_GT(store_tds(path("L"), forcing_legal()), 0);
  }
  // Answers for plant, legal generator and result, then one more Enter to finish the dialog. Tests
  // that need other inputs overwrite P and L, so these keys still fit.
  const std::string keys = "p" + ENTER + "l" + ENTER + "s" + ENTER + ENTER;
};

TEST_F(SupconDialog, FilesTheSupervisorWithForcingAndPlantTimers) {
  run_dialog(supcon_procedure, keys);
  EXPECT_EQ(keys_left(), 0u);
  const char* rows[] = {"SUPCON", "", "TDS3 = SUPCON (TDS1, TDS2)", "",
                        "Enter name of plant generator TDS1 .............  P", "",
                        "Enter name of legal language generator TDS2 ....  L", "",
                        "Enter name of supremal",
                        "  controllable sublanguage generator TDS3 ......  S"};
  for (int r = 0; r < 10; ++r) EXPECT_EQ(trimmed(row(r)), rows[r]) << r;
  // Product states 0, 2, 3 survive: plant states 0, 2, 3.
  des want = make_des(3, {{0, 3, 1}, {1, 7, 2}}, {2});
  want.forcible = {7};
  // Maps supervisor states to plant states. State 1 is gone, so supervisor state 1 must carry
  // origin 22 and timer 3 from plant state 2.
  const int plant_of[] = {0, 2, 3};
  for (int i = 0; i < 3; ++i) {
    want.states[size_t(i)].atg_origin = {20 + plant_of[i]};
    want.states[size_t(i)].timers = {{7, int16_t(plant_of[i] + 1)}};
  }
  // Comparing the bytes covers markings, forcible events, origins and timers at once. The record's
  // (3,2) gives states and transitions.
  EXPECT_EQ(read_file("S.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "S = Supcon(P,L)  (3,2)\n\n");
}

// The product is (0,0) alone, without the uncontrollable 2 that the plant has there, so nothing
// survives. The empty result is still filed and recorded.
TEST_F(SupconDialog, EmptySupervisorIsFiledWithZeroCounts) {
  des p = make_des(2, {{0, 2, 1}}, {1});
  ASSERT_GT(store_tds(path("P"), p), 0);
  ASSERT_GT(store_tds(path("L"), make_des(1, {{0, 4, 0}}, {0})), 0);
  run_dialog(supcon_procedure, keys);
  EXPECT_EQ(read_file("S.TDS"), tds_bytes(des{}));
  EXPECT_EQ(history(), "S = Supcon(P,L)  (0,0)\n\n");
}

// Events 3 and 7 occur in both inputs, yet the plant forces 7 and legal forces 3. The refusal must
// come before anything is filed or recorded.
TEST_F(SupconDialog, InconsistentForcibleEventsAreRefused) {
  des l = forcing_legal();
  l.forcible = {3};
  ASSERT_GT(store_tds(path("L"), l), 0);
  run_dialog(supcon_procedure, keys);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(15)), "The forcible events of both TDS are not consistent !");
  EXPECT_EQ(trimmed(row(16)), "Please resolve !");
  EXPECT_FALSE(exists("S.TDS"));
  EXPECT_EQ(history(), "");
}

TEST_F(SupconDialog, BatchMatchesKeyDrivenRun) {
  run_dialog(supcon_procedure, keys);
  run_dialog(condat_procedure, "P" + ENTER + "S" + ENTER + "D" + ENTER + ENTER);
  const std::string s_bytes = read_file("S.TDS"), d_bytes = read_file("D.DAT");
  const std::string keyed = history();
  EXPECT_EQ(keyed, "S = Supcon(P,L)  (3,2)\n\nD = Condat(P,S)  Controllable.\n\n");
  // Results and history must go before the replay, or the later comparisons could pass on
  // leftovers of the keyed run. P and L stay as its inputs.
  for (const char* f : {"MAKEIT.TXT", "S.TDS", "D.DAT"}) std::filesystem::remove(path(f));

  std::vector<const procedure*> table{&supcon_procedure, &condat_procedure};
  EXPECT_EQ(run_batch_records(split_records(keyed), table), 0);
  EXPECT_EQ(read_file("S.TDS"), s_bytes);
  EXPECT_EQ(read_file("D.DAT"), d_bytes);
  EXPECT_EQ(history(), keyed);
  // One record lacks an operand, the other names a missing file. Both must report failure by a
  // nonzero result, and neither may leave X.TDS behind.
  EXPECT_NE(run_batch_records({"X = Supcon(P)"}, table), 0);
  EXPECT_NE(run_batch_records({"X = Condat(P,NOPE)"}, table), 0);
  EXPECT_FALSE(exists("X.TDS"));
}

}  // namespace
}  // namespace korv::test
