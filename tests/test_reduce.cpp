// links: korv_control
// The reduction engine: control data, mapping, merging, the estimate, and
// properties of Supreduce and Localize on generated plants with their
// Supcon supervisors.
#include <map>
#include <random>
#include <set>

#include "control/reduce.h"
#include "control/supcon.h"
#include "ops/events.h"
#include "ops/product.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// The map filled by product_common ties the closed loop's states back to plant and supervisor
// states, so the same plant, supervisor and loop must be passed on together.
disable_sets sup_data(const des& plant, const des& sup) {
  pair_map m;
  des loop = product_common(plant, sup, &m);
  return supervisor_disable_data(state_count(sup), plant, loop, m);
}

reduce_result reduce(const des& plant, const des& sup) {
  return reduce_supervisor(plant, sup, sup_data(plant, sup));
}

TEST(ControlData, MissingEventsTickIncludedAndListed) {
  // Plant 0: tick, 1, 2; plant 1: tick.  Supervisor 0 -1-> 1, nothing at 1.
  des plant = make_des(2, {{0, 0, 0}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1}});
  // The loop has two states, (0,0) and (1,1). At (0,0) the plant offers tick, 1 and 2 but the
  // supervisor takes 1 alone, giving {0,2}; at (1,1) the plant's tick has no counterpart, giving
  // {0}.
  des sup = make_des(2, {{0, 1, 1}});
  pair_map m;
  des loop = product_common(plant, sup, &m);
  EXPECT_EQ(supervisor_disable_data(2, plant, loop, m), (disable_sets{{0, 2}, {0}}));
  // With a list, the sets keep listed events only: 2 stays at state 0, and the missing ticks drop
  // out because 0 is not listed.
  EXPECT_EQ(event_disable_data(2, plant, loop, m, {2}), (disable_sets{{2}, {}}));
  EXPECT_EQ(event_disable_data(2, plant, loop, m, {}), (disable_sets{{}, {}}));
  // A des_tran holds the target before the event, so {0, 2} is event 2 leading to state 0.
  EXPECT_EQ(disable_sets_des({{0, 2}, {}}).states[0].trans,
            (std::vector<des_tran>{{0, 0}, {0, 2}}));
}

TEST(ControlData, TickIsKeptWhereSomeLoopStateMustPreemptIt) {
  // Loop states (1,1) and (2,1) both lack the plant's tick; (1,1) offers 5,
  // (2,1) offers 7.  Supervisor state 1 keeps the tick when either offers a
  // listed forcible event, whichever comes last; state 2 (a loop state
  // without transitions) always.
  des plant = make_des(4, {{0, 1, 1}, {0, 3, 2}, {0, 9, 3}, {1, 0, 1}, {1, 5, 1}, {2, 0, 2},
                           {2, 7, 2}, {3, 0, 3}});
  des sup = make_des(3, {{0, 1, 1}, {0, 3, 1}, {0, 9, 2}, {1, 5, 1}, {1, 7, 1}});
  pair_map m;
  des loop = product_common(plant, sup, &m);
  // Supervisor state 0 stays empty in every case because plant state 0 has no tick to lose. The
  // subsets {5} and {7} select different loop states behind supervisor state 1, so a result that
  // the last visited loop state overwrote would fail one of them.
  const struct {
    std::vector<uint16_t> subset;
    disable_sets want;
  } cases[] = {
      {{}, {{}, {}, {0}}},
      {{5}, {{}, {0}, {0}}},
      {{7}, {{}, {0}, {0}}},
      {{5, 7}, {{}, {0}, {0}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tick_disable_data(3, plant, loop, m, c.subset), c.want) << c.subset.size();
}

// Two states may share a cell when neither disables an event the other enables and their marking
// does not clash. In the first case state 0 enables 1 and disables 2 while state 1 does the
// reverse, so two cells remain. In the last case state 1 enables both events, and states 0 and 2
// each disable one of them, so no pair fits and three cells remain.
TEST(ReduceEngine, CellsFollowControlAndMarking) {
  des one_state = make_des(1, {{0, 1, 0}, {0, 2, 0}}, {0});
  des two_marked = make_des(2, {{0, 1, 1}, {1, 1, 0}}, {0, 1});
  des one_marked = make_des(2, {{0, 1, 1}, {1, 1, 0}}, {0});
  // Same transitions and marking as one_marked, but used as the supervisor. Its two states run
  // beside plant states 0 and 1: if both are marked there, the differing supervisor marks keep the
  // states apart; if the plant marks differ too, marking is not compared and one cell results.
  des alternating = make_des(2, {{0, 1, 1}, {1, 1, 0}}, {0});
  const struct {
    const char* what;
    des plant, sup;
    int32_t cells;
  } cases[] = {
      {"no two states consistent", one_state, make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0, 1}), 2},
      {"marking differs where both plant states are marked", two_marked, alternating, 2},
      {"marking differs where one plant state is marked", one_marked, alternating, 1},
      {"one disables what the other enables", one_state,
       make_des(3, {{0, 1, 1}, {1, 1, 2}, {1, 2, 0}, {2, 2, 2}}, {0, 1, 2}), 3},
  };
  for (const auto& c : cases) {
    reduce_result r = reduce(c.plant, c.sup);
    ASSERT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(state_count(r.reduced), c.cells) << c.what;
    // The ratio is states before over cells after, so two states merged into one cell give 2.0.
    EXPECT_DOUBLE_EQ(r.ratio, double(state_count(c.sup)) / c.cells) << c.what;
  }
  // Localize does not compare marking: the two states share a cell, which
  // is marked.
  reduce_result l = localize_supervisor(two_marked, alternating, {});
  ASSERT_EQ(l.code, 0);
  // The shared cell is marked because state 0 is, and the two transitions on event 1 collapse into
  // one self-loop.
  EXPECT_TRUE(l.reduced.states == make_des(1, {{0, 1, 0}}, {0}).states);
  EXPECT_EQ(l.cells, 1);
}

// Both entry points must return the same code. Localize gets empty disable sets, so in these cases
// the code comes from the two DES and not from the control data. A single state with at most one
// transition has its own code, while the same state with two transitions goes through normally.
TEST(ReduceEngine, Codes) {
  des plant = make_des(1, {{0, 1, 0}, {0, 2, 0}}, {0});
  des far = make_des(2, {{0, 1, 5}});
  const struct {
    const char* what;
    des plant, sup;
    int code;
  } cases[] = {
      {"no supervisor states", plant, des{}, REDUCE_EMPTY},
      {"no plant states", des{}, make_des(2, {{0, 1, 1}}), REDUCE_EMPTY},
      {"one state, one transition", plant, make_des(1, {{0, 1, 0}}), REDUCE_ONE_TRIPLE},
      {"one state, no transition", plant, make_des(1, {}), REDUCE_ONE_TRIPLE},
      {"one state, two transitions", plant, make_des(1, {{0, 1, 0}, {0, 2, 0}}), REDUCE_OK},
      {"supervisor target out of range", plant, far, REDUCE_SUP_RANGE},
      {"plant target out of range", far, make_des(2, {{0, 1, 1}}), REDUCE_PLANT_RANGE},
      {"unreachable state", plant, make_des(2, {{0, 1, 0}}), REDUCE_UNMAPPED},
      {"plant cannot follow", plant, make_des(2, {{0, 3, 1}}), REDUCE_UNMAPPED},
      {"nondeterministic plant", make_des(2, {{0, 1, 0}, {0, 1, 1}}), make_des(2, {{0, 1, 1}}),
       REDUCE_UNMAPPED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reduce(c.plant, c.sup).code, c.code) << c.what;
    EXPECT_EQ(localize_supervisor(c.plant, c.sup, {}).code, c.code) << c.what;
  }
}

TEST(ReduceEngine, MapFollowsTheFirstEdgeOfAPreorderWalk) {
  // Walk from 0: 0 -1-> 1, then 1 -3-> 2 before 0 -5-> 2 is looked at, so
  // state 2 takes its plant state over event 3.
  des plant = make_des(4, {{0, 1, 1}, {0, 5, 2}, {1, 3, 3}, {3, 0, 3}, {2, 0, 2}});
  des sup = make_des(3, {{0, 1, 1}, {0, 5, 2}, {1, 3, 2}});
  std::vector<int32_t> ps;
  ASSERT_EQ(map_plant_states(plant, sup, ps), 0);
  // A breadth-first walk would reach state 2 over event 5 first and give plant state 2 instead of
  // 3.
  EXPECT_EQ(ps, (std::vector<int32_t>{0, 1, 3}));
}

TEST(ReduceEngine, ForcibleListStaysConsistentWithThePlant) {
  des plant = make_des(1, {{0, 1, 0}, {0, 2, 0}, {0, 5, 0}}, {0});
  plant.forcible = {1, 5, 7};
  des reduced = make_des(1, {{0, 1, 0}, {0, 2, 0}});
  // Event 5 occurs in the plant but no longer in the reduced DES, so it is dropped. Event 7 occurs
  // in neither and stays, as does 1, which occurs in both.
  EXPECT_EQ(reduced_forcible(plant, reduced), (std::vector<uint16_t>{1, 7}));
  reduced.forcible = reduced_forcible(plant, reduced);
  EXPECT_EQ(forcible_consistent_tds(plant, reduced), 0);
}

// --- a literal engine: n x n tables, linear scans, recursion ------------------

struct literal_engine {
  // Held by reference, so the supervisor must outlive the engine.
  const des& sup;
  // Indexed by supervisor state: the mark of the plant state mapped to it, and its own mark.
  std::vector<int> pm, sm;
  disable_sets dis;
  bool marking = true;
  // rep names the lowest state of a state's cell, and cell lists the members under that state. A
  // state that has been absorbed keeps an empty list.
  std::vector<int> rep;
  std::vector<std::vector<int>> cell;
  // Pairs assumed to be together while a merge is being tried. They take effect only if the whole
  // trial succeeds.
  std::vector<std::pair<int, int>> wait;
  // Holds -1 while a pair is undecided, 0 when it can be merged and 1 when it cannot; kept
  // symmetric.
  std::vector<std::vector<int>> table;  // estimate
  // Set by estimate: a side is then one state instead of a cell with its waiting partners.
  bool single = false;

  explicit literal_engine(const des& s) : sup(s) {}

  // Pairs are unordered, so (a,b) also finds (b,a).
  bool in_wait(int a, int b) {
    for (auto& [p, q] : wait)
      if ((p == a && q == b) || (p == b && q == a)) return true;
    return false;
  }
  // Looks one way only, at what p disables and q enables; consistent asks in both directions.
  bool disables_one_of(int p, int q) {
    for (uint16_t e : dis[size_t(p)])
      for (auto& t : sup.states[size_t(q)].trans)
        if (t.event == e) return true;
    return false;
  }
  bool consistent(int p, int q) {
    // Marks count only where the mapped plant states agree on theirs. If those differ, the plant's
    // own marking already tells the two states apart.
    if (marking && pm[size_t(p)] == pm[size_t(q)] && sm[size_t(p)] != sm[size_t(q)]) return false;
    return !disables_one_of(p, q) && !disables_one_of(q, p);
  }
  // The k-th item of a side (members, then wait-list partners), -1 past the end.
  int item(int s, size_t k) {
    if (single) return k == 0 ? s : -1;
    const auto& members = cell[size_t(rep[size_t(s)])];
    if (k < members.size()) return members[k];
    k -= members.size();
    // The wait list is read afresh on every call, so pairs appended during a check turn up in
    // loops already running. Partners are matched against s itself, not against the other members
    // of its cell.
    for (auto& [p, q] : wait) {
      if (p != s && q != s) continue;
      if (k-- == 0) return p == s ? q : p;
    }
    return -1;
  }
  // Returns 9 when x and y can be merged together with everything that forces, and 10 when
  // something forbids it. The caller must already have put the pair on the wait list. Both sides
  // can grow during the loops, which therefore run until item gives -1 instead of up to a fixed
  // size.
  int check(int x, int y, int floor) {
    for (size_t a = 0;; ++a) {
      const int f = item(x, a);
      if (f < 0) return 9;
      for (size_t b = 0;; ++b) {
        const int g = item(y, b);
        if (g < 0) break;
        // The starting pair was tested by the caller. Other combinations must be consistent
        // themselves and join the wait list before their successors are followed.
        if (!((f == x && g == y) || (f == y && g == x))) {
          if (rep[size_t(f)] == rep[size_t(g)] || in_wait(f, g)) continue;
          if (!consistent(f, g)) return 10;
          wait.emplace_back(f, g);
        }
        for (auto& tf : sup.states[size_t(f)].trans)
          for (auto& tg : sup.states[size_t(g)].trans) {
            if (tf.event != tg.event) continue;
            const int f2 = tf.target, g2 = tg.target;
            if (rep[size_t(f2)] == rep[size_t(g2)]) continue;
            if (single) {
              // A successor pair already found mergeable needs no second look, and one found
              // impossible settles this check as well.
              if (table[size_t(f2)][size_t(g2)] == 0) continue;
              // In a merge, a cell whose representative lies below floor was dealt with in an
              // earlier outer pass and may not be changed now.
              if (table[size_t(f2)][size_t(g2)] == 1) return 10;
            } else if (rep[size_t(f2)] < floor || rep[size_t(g2)] < floor) {
              return 10;
            }
            // A pair already assumed is not followed again. This, with the append before the
            // recursive call, ends the recursion on cycles: if (0,1) leads to (1,2) and that back
            // to (0,1), the second visit stops here.
            if (in_wait(f2, g2)) continue;
            if (!consistent(f2, g2)) return 10;
            wait.emplace_back(f2, g2);
            if (check(f2, g2, floor) == 10) {
              if (single) table[size_t(f2)][size_t(g2)] = table[size_t(g2)][size_t(f2)] = 1;
              return 10;
            }
          }
      }
    }
  }
  // Tries pairs of representatives in ascending order, so the resulting cells depend on state
  // numbering. The engine under test must follow the same order to give equal cells.
  void merge() {
    const int n = state_count(sup);
    for (int i = 0; i < n; ++i) {
      if (rep[size_t(i)] != i) continue;
      for (int j = i + 1; j < n; ++j) {
        if (rep[size_t(j)] != j || !consistent(i, j)) continue;
        // Each trial starts from its own pair alone; what a failed trial collected is thrown away.
        wait = {{i, j}};
        if (check(i, j, i) == 9)
          for (auto [p, q] : wait) {
            // Representatives are looked up anew for each pair because earlier pairs of the same
            // list may have moved them. With (0,3) and (3,5), state 3 first joins 0, then 5 joins
            // 0 as well through the new representative of 3. The lower number wins, which keeps
            // rep at the lowest member.
            int r = rep[size_t(p)], s = rep[size_t(q)];
            if (r == s) continue;
            if (r > s) std::swap(r, s);
            for (int m : cell[size_t(s)]) {
              cell[size_t(r)].push_back(m);
              rep[size_t(m)] = r;
            }
            cell[size_t(s)].clear();
          }
        wait.clear();
      }
    }
  }
  // Bounds the number of cells from below. It resets rep and cell to single states, so the merged
  // cells must be read before this is called.
  int estimate() {
    const int n = state_count(sup);
    single = true;
    for (int p = 0; p < n; ++p) rep[size_t(p)] = p, cell[size_t(p)] = {p};
    table.assign(size_t(n), std::vector<int>(size_t(n), -1));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) {
        if (table[size_t(j)][size_t(i)] != -1 || !consistent(j, i)) continue;
        wait = {{j, i}};
        if (check(j, i, -1) == 9) {
          // Success settles every pair on the wait list, not just the one that was asked about, so
          // later rounds can skip them.
          for (auto [p, q] : wait) table[size_t(p)][size_t(q)] = table[size_t(q)][size_t(p)] = 0;
        } else {
          table[size_t(j)][size_t(i)] = table[size_t(i)][size_t(j)] = 1;
        }
      }
    // Counts the mergeable partners of each state. Pairs left at -1 failed the consistency test
    // and do not count.
    std::vector<int> count(size_t(n), 0);
    for (int p = 0; p < n; ++p)
      for (int q = 0; q < n; ++q) count[size_t(p)] += p != q && table[size_t(p)][size_t(q)] == 0;
    std::vector<bool> removed(size_t(n), false);
    int left = n;
    // Removes the state with most remaining partners, the lowest on a tie, until no mergeable pair
    // is left. The states that stay cannot share cells with each other. Three mutually mergeable
    // states start at counts 2, 2, 2; removing 0 leaves 1, 1, removing 1 leaves 0, and the
    // estimate is 1.
    for (;;) {
      int best = -1;
      for (int p = 0; p < n; ++p)
        if (!removed[size_t(p)] && (best < 0 || count[size_t(p)] > count[size_t(best)])) best = p;
      if (best < 0 || count[size_t(best)] == 0) break;
      for (int q = 0; q < n; ++q)
        if (!removed[size_t(q)] && q != best && table[size_t(best)][size_t(q)] == 0)
          --count[size_t(q)];
      removed[size_t(best)] = true;
      --left;
    }
    return left;
  }
};

// The literal pipeline on a mapped supervisor: cells and the estimate.
std::pair<des, int> literal_reduce(const des& plant, const des& sup, const disable_sets& dis,
                                   bool marking) {
  // A supervisor that cannot be mapped fails the test here; the plant marks below are read through
  // this map.
  std::vector<int32_t> ps;
  EXPECT_EQ(map_plant_states(plant, sup, ps), 0);
  literal_engine e(sup);
  const int n = state_count(sup);
  e.marking = marking;
  e.dis = dis;
  for (int p = 0; p < n; ++p) {
    e.pm.push_back(is_marked(plant.states[size_t(ps[size_t(p)])]));
    e.sm.push_back(is_marked(sup.states[size_t(p)]));
    e.rep.push_back(p);
    e.cell.push_back({p});
  }
  e.merge();
  // Cells are numbered by ascending representative. The callers compare states exactly, so
  // numbering matters as much as the grouping: representatives 0, 2 and 5 become 0, 1 and 2.
  std::map<int, int> number;
  for (int p = 0; p < n; ++p)
    if (e.rep[size_t(p)] == p) number.emplace(p, int(number.size()));
  des out;
  out.states.resize(number.size());
  for (int p = 0; p < n; ++p) {
    des_state& c = out.states[size_t(number[e.rep[size_t(p)]])];
    // One marked member is enough to mark the cell.
    if (e.sm[size_t(p)]) set_marked(c, true);
    for (auto& t : sup.states[size_t(p)].trans)
      tran_insert(c.trans, des_tran{number[e.rep[size_t(t.target)]], t.event});
  }
  // Runs last because it overwrites the cells read above. Without marking it is skipped and 0
  // returned; those callers use just the DES.
  const int est = marking ? e.estimate() : 0;
  return {out, est};
}

// --- generated models ---------------------------------------------------------

des random_tdes(std::mt19937& rng, int32_t n, double mark, double edge) {
  // Each event is tried once per state, so the result is deterministic, though some states may be
  // unreachable. The generator's raw numbers are fixed by its seed, but the standard leaves the
  // distributions' algorithms open, so another library may produce other models.
  static const uint16_t events[] = {0, 1, 2, 3, 5, 7};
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

// True when the two closed loops (deterministic) offer the same events at
// every pair of states one string reaches, and, with `marking`, agree on
// marking there.
bool same_behaviour(const des& a, const des& b, bool marking) {
  if (a.states.empty() || b.states.empty()) return a.states.empty() == b.states.empty();
  std::map<std::pair<int32_t, int32_t>, bool> seen;
  std::vector<std::pair<int32_t, int32_t>> q{{0, 0}};
  seen[q[0]] = true;
  // An index loop, since the queue grows while it is read. The pair is copied out for the same
  // reason: push_back may move the elements.
  for (size_t k = 0; k < q.size(); ++k) {
    auto [x, y] = q[k];
    const auto& ta = a.states[size_t(x)].trans;
    const auto& tb = b.states[size_t(y)].trans;
    if (ta.size() != tb.size()) return false;
    if (marking && is_marked(a.states[size_t(x)]) != is_marked(b.states[size_t(y)])) return false;
    // Transitions are compared position by position, which relies on both lists being in the same
    // event order.
    for (size_t i = 0; i < ta.size(); ++i) {
      if (ta[i].event != tb[i].event) return false;
      std::pair<int32_t, int32_t> next{ta[i].target, tb[i].target};
      if (!seen[next]) {
        seen[next] = true;
        q.push_back(next);
      }
    }
  }
  return true;
}

TEST(ReduceProperties, SupconSupervisorsOfGeneratedPlants) {
  std::mt19937 rng(11);
  int reduced_somewhat = 0, checked = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Plants have 4 to 12 states and legal languages 2 to 6. Every fourth round has no forcible
    // events.
    des plant = random_tdes(rng, 4 + round % 9, 0.5, 0.55);
    plant.forcible = round % 4 ? std::vector<uint16_t>{1, 5} : std::vector<uint16_t>{};
    des legal = random_tdes(rng, 2 + round % 5, 0.7, 0.85);
    legal.forcible = plant.forcible;
    des sup = supcon(plant, legal);
    // Empty and one-state supervisors are left out, as they can return a code other than 0.
    if (state_count(sup) < 2) continue;
    ++checked;
    reduce_result r = reduce(plant, sup);
    ASSERT_EQ(r.code, 0);
    des& s3 = r.reduced;
    EXPECT_FALSE(is_nondeterministic(s3));
    EXPECT_LE(r.estimate, state_count(s3));
    EXPECT_GE(r.estimate, 1);
    EXPECT_EQ(r.cells, state_count(s3));
    EXPECT_DOUBLE_EQ(r.ratio, double(state_count(sup)) / state_count(s3));
    // The reduced supervisor may differ from the original on its own; what must stay the same is
    // the loop each forms with the plant.
    EXPECT_TRUE(same_behaviour(product_common(plant, sup), product_common(plant, s3), true));
    reduced_somewhat += state_count(s3) < state_count(sup);

    // The literal algorithm gives the same cells and the same estimate.
    auto [lit, est] = literal_reduce(plant, sup, sup_data(plant, sup), true);
    EXPECT_TRUE(lit.states == s3.states);
    EXPECT_EQ(est, r.estimate);

    // Localize with every event listed: the event and tick controllers
    // together disable exactly what the supervisor disables.
    pair_map m;
    des loop = product_common(plant, sup, &m);
    event_set list = collect_events(sup.states);
    // Tick gets its own controller from tick_disable_data, so it is taken out of the list used for
    // the event controller.
    event_set_remove(list, std::vector<uint16_t>{TICK});
    std::vector<uint16_t> forcible_subset;
    for (uint16_t e : plant.forcible)
      if (event_find(list, e)) forcible_subset.push_back(e);
    const disable_sets d3 = event_disable_data(state_count(sup), plant, loop, m, list);
    const disable_sets d4 = tick_disable_data(state_count(sup), plant, loop, m, forcible_subset);
    reduce_result l3 = localize_supervisor(plant, sup, d3);
    reduce_result l4 = localize_supervisor(plant, sup, d4);
    ASSERT_EQ(l3.code, 0);
    ASSERT_EQ(l4.code, 0);
    EXPECT_FALSE(is_nondeterministic(l3.reduced));
    EXPECT_FALSE(is_nondeterministic(l4.reduced));
    EXPECT_LE(state_count(l3.reduced), state_count(sup));
    // Both controllers act on the plant together. Marking is not compared, since Localize does not
    // preserve it.
    EXPECT_TRUE(same_behaviour(loop, product_common(product_common(plant, l3.reduced), l4.reduced),
                               false));
    EXPECT_TRUE(literal_reduce(plant, sup, d3, false).first.states == l3.reduced.states);
    EXPECT_TRUE(literal_reduce(plant, sup, d4, false).first.states == l4.reduced.states);
  }
  // Guards against a hollow pass in which nearly every round was skipped or nothing was ever
  // reduced.
  EXPECT_GT(checked, 100);
  EXPECT_GT(reduced_somewhat, 20);
}

// Supervisors that disable at each state every plant event they do not
// enable there: only states with equal event sets are consistent, so the
// estimate looks at few pairs.
TEST(ReduceProperties, SparseConsistencyMatchesTheLiteralAlgorithm) {
  std::mt19937 rng(5);
  const uint16_t events[] = {1, 3, 5, 7};
  // With one plant state that offers all four events, what a state disables is exactly what it
  // does not enable. That plant state is also shared by all supervisor states, so marks must agree
  // too: three optional events and a mark leave at most 16 kinds of state among 20 to 79.
  des plant = make_des(1, {{0, 1, 0}, {0, 3, 0}, {0, 5, 0}, {0, 7, 0}}, {0});
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const int32_t n = 20 + round;
    des sup;
    sup.states.resize(size_t(n));
    std::uniform_int_distribution<int32_t> st(0, n - 1);
    for (int32_t p = 0; p < n; ++p) {
      // A chain on event 1 keeps every state reachable.
      add_tran(sup, p, 1, (p + 1) % n);
      for (uint16_t e : events)
        if (e != 1 && rng() % 3 == 0) add_tran(sup, p, e, st(rng));
      set_marked(sup.states[size_t(p)], rng() % 2 == 0);
    }
    reduce_result r = reduce(plant, sup);
    ASSERT_EQ(r.code, 0);
    auto [lit, est] = literal_reduce(plant, sup, sup_data(plant, sup), true);
    EXPECT_TRUE(lit.states == r.reduced.states);
    EXPECT_EQ(est, r.estimate);
    EXPECT_TRUE(same_behaviour(product_common(plant, sup), product_common(plant, r.reduced), true));
  }
}

// Supcon supervisors of a timed factory (machines in a line, buffers of
// capacity c between them): many states per cell.
des factory_machine(int i) {
  // Events are numbered by machine: machine 1 goes from 0 to 1 on 11 and back on 12. Tick loops at
  // both states, so time can pass in either.
  des d;
  d.states.resize(2);
  add_tran(d, 0, TICK, 0);
  add_tran(d, 0, uint16_t(10 * i + 1), 1);
  add_tran(d, 1, TICK, 1);
  add_tran(d, 1, uint16_t(10 * i + 2), 0);
  set_marked(d.states[0], true);
  return d;
}
des factory_buffer(int i, int c) {
  // Buffer i fills on machine i's return event and empties on the next machine's first event:
  // buffer 0 counts up on 2 and down on 11. The missing transitions at both ends are the
  // specification, since a full buffer admits no further fill and an empty one no withdrawal.
  des d;
  d.states.resize(size_t(c + 1));
  for (int k = 0; k <= c; ++k) {
    if (k < c) add_tran(d, k, uint16_t(10 * i + 2), k + 1);
    if (k > 0) add_tran(d, k, uint16_t(10 * (i + 1) + 1), k - 1);
  }
  set_marked(d.states[0], true);
  return d;
}

TEST(ReduceProperties, FactorySupervisorsMatchTheLiteralAlgorithm) {
  const struct {
    int machines, capacity;
    // The expected cells equal the number of joint buffer levels: with three levels per buffer,
    // two buffers give 3 * 3 = 9 and three give 27.
    int32_t states, cells;
  } cases[] = {{3, 2, 50, 9}, {4, 2, 250, 27}};
  for (const auto& c : cases) {
    des plant = factory_machine(0);
    for (int i = 1; i < c.machines; ++i) {
      des m = factory_machine(i);
      plant = sync_product(plant, m);
    }
    des legal = factory_buffer(0, c.capacity);
    for (int i = 1; i + 1 < c.machines; ++i) {
      des b = factory_buffer(i, c.capacity);
      legal = sync_product(legal, b);
    }
    // The buffers mention neither tick nor the outer events of the line, for three machines 1 and
    // 22. Without self-loops the legal language would forbid these events altogether instead of
    // leaving them free.
    event_set missing = collect_events(plant.states);
    event_set_remove(missing, collect_events(legal.states));
    add_selfloops(legal, missing);
    des sup = supcon(plant, legal);
    // Pins the input first, so a change in supcon or the products is not mistaken for one in the
    // reduction.
    ASSERT_EQ(state_count(sup), c.states);
    reduce_result r = reduce(plant, sup);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(state_count(r.reduced), c.cells);
    auto [lit, est] = literal_reduce(plant, sup, sup_data(plant, sup), true);
    EXPECT_TRUE(lit.states == r.reduced.states);
    EXPECT_EQ(est, r.estimate);
    EXPECT_TRUE(same_behaviour(product_common(plant, sup), product_common(plant, r.reduced), true));
  }
}

}  // namespace
}  // namespace korv::test
