// links: korv_atg_ui korv_atg korv_ops
#include <string>
#include <vector>

#include "atg/timed_graph.h"
#include "atg/ui/atg_procedures.h"
#include "model/io_desff.h"
#include "ops/compose.h"
#include "ops/reach.h"
#include <random>
#include "support/fixture.h"

namespace korv::test {
namespace {

constexpr uint16_t INF = INFINITE_BOUND;

// Expected TTG state: its ATG state, timers and transitions (event, target).
struct ttg {
  int32_t atg;
  std::vector<timer_entry> timers;
  std::vector<des_tran> trans;
};

std::vector<int32_t> marked_states(const des& d) {
  std::vector<int32_t> m;
  for (size_t i = 0; i < d.states.size(); ++i)
    if (is_marked(d.states[i])) m.push_back(int32_t(i));
  return m;
}

void expect_graph(const des& got, const std::vector<ttg>& want, const std::string& name) {
  ASSERT_EQ(got.states.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i) {
    const des_state& s = got.states[i];
    EXPECT_EQ(s.atg_origin, std::vector<int32_t>{want[i].atg}) << name << " state " << i;
    EXPECT_EQ(s.timers, want[i].timers) << name << " state " << i;
    EXPECT_EQ(s.trans, want[i].trans) << name << " state " << i;
  }
}

// Each bound shape on a small ATG, with the marking question answered both
// ways.  Transitions are written {target, event}.
TEST(timed_graph, bound_cases) {
  struct bound_case {
    const char* name;
    des ads;
    std::vector<ttg> want;
    std::vector<int32_t> marked_default;  // "Mark only default timers": yes
    std::vector<int32_t> marked_all;      // answered no
  };
  const bound_case cases[] = {
      {"[0,1000] stays eligible, timer stays 0, tick never forbidden",
       ads_of(1, {{0, 1, 0}}, {{1, 0, INF, 0}}, {0}),
       {{0, {{1, 0}}, {{0, 0}, {0, 1}}}},
       {0},
       {0}},
      {"[2,1000] counts down, then eligible at 0 with tick still possible",
       ads_of(2, {{0, 1, 1}}, {{1, 2, INF, 0}}, {0, 1}),
       {{0, {{1, 2}}, {{1, 0}}},
        {0, {{1, 1}}, {{2, 0}}},
        {0, {{1, 0}}, {{2, 0}, {3, 1}}},
        {1, {}, {{3, 0}}}},
       {0, 3},
       {0, 1, 2, 3}},
      {"[1,3] eligible from 2 down to 0, no tick at 0",
       ads_of(2, {{0, 1, 1}}, {{1, 1, 3, 0}}, {1}),
       {{0, {{1, 3}}, {{1, 0}}},
        {0, {{1, 2}}, {{3, 0}, {2, 1}}},
        {1, {}, {{2, 0}}},
        {0, {{1, 1}}, {{4, 0}, {2, 1}}},
        {0, {{1, 0}}, {{2, 1}}}},
       {2},
       {2}},
      {"[0,0] eligible and tick forbidden at once",
       ads_of(2, {{0, 1, 1}}, {{1, 0, 0, 0}}, {0}),
       {{0, {{1, 0}}, {{1, 1}}}, {1, {}, {{1, 0}}}},
       {0},
       {0}},
      {"an event that stays enabled is reset, the other keeps its timer",
       ads_of(2, {{0, 1, 0}, {0, 3, 1}}, {{1, 1, 1, 0}, {3, 2, 2, 0}}, {0, 1}),
       {{0, {{1, 1}, {3, 2}}, {{1, 0}}},
        {0, {{1, 0}, {3, 1}}, {{2, 1}}},
        {0, {{1, 1}, {3, 1}}, {{3, 0}}},
        {0, {{1, 0}, {3, 0}}, {{4, 1}, {5, 3}}},
        {0, {{1, 1}, {3, 0}}, {{5, 3}}},
        {1, {}, {{5, 0}}}},
       {0, 5},
       {0, 1, 2, 3, 4, 5}},
      {"a state without outgoing transitions gets a tick self-loop",
       ads_of(1, {}, {}, {0}),
       {{0, {}, {{0, 0}}}},
       {0},
       {0}},
  };
  for (const auto& c : cases) {
    for (bool mark_default : {true, false}) {
      des tds;
      timed_graph_result r = build_timed_graph(c.ads, mark_default, tds);
      ASSERT_EQ(r.status, timed_graph_status::ok) << c.name << ": " << r.message;
      expect_graph(tds, c.want, c.name);
      EXPECT_EQ(marked_states(tds), mark_default ? c.marked_default : c.marked_all) << c.name;
    }
  }
}

// One ATG state with two self-loops: alpha (1) in [1,1] and beta (2) in
// [2,3].  Worked by hand over the timer pairs (alpha, beta):
//   S0 (1,3) --tick--> S1 (0,2) --alpha--> S2 (1,2) --tick--> S3 (0,1)
//   S3 --alpha--> S4 (1,1), --beta--> S5 (0,3)
//   S4 --tick--> S6 (0,0), --beta--> S0;   S5 --alpha--> S0
//   S6 --alpha--> S7 (1,0), --beta--> S5;  S7 --beta--> S0
// tick is forbidden wherever a timer with finite bound is at 0: S1 S3 S5 S6 S7.
TEST(timed_graph, hand_worked_example) {
  des ads = ads_of(1, {{0, 1, 0}, {0, 2, 0}}, {{1, 1, 1, 0}, {2, 2, 3, 0}});
  des tds;
  ASSERT_EQ(build_timed_graph(ads, true, tds).status, timed_graph_status::ok);
  const std::vector<std::pair<int, int>> timers = {{1, 3}, {0, 2}, {1, 2}, {0, 1},
                                                   {1, 1}, {0, 3}, {0, 0}, {1, 0}};
  const std::vector<std::vector<des_tran>> trans = {
      {{1, 0}},         {{2, 1}},         {{3, 0}}, {{4, 1}, {5, 2}},
      {{6, 0}, {0, 2}}, {{0, 1}},         {{7, 1}, {5, 2}}, {{0, 2}}};
  std::vector<ttg> want;
  for (size_t i = 0; i < timers.size(); ++i)
    want.push_back({0, {{1, int16_t(timers[i].first)}, {2, int16_t(timers[i].second)}},
                    trans[i]});
  expect_graph(tds, want, "alpha/beta");
  std::vector<int> no_tick;
  for (size_t i = 0; i < tds.states.size(); ++i)
    if (tds.states[i].trans.front().event != TICK) no_tick.push_back(int(i));
  EXPECT_EQ(no_tick, (std::vector<int>{1, 3, 5, 6, 7}));
  EXPECT_EQ(transition_count(tds), 11);
}

TEST(timed_graph, merge_timers_keeps_resets_inserts_and_drops) {
  const std::vector<time_bound> bounds = {
      {1, 0, 4, 0}, {2, 3, INF, 0}, {3, 1, 6, 0}, {7, 2, 9, 0}, {9, 0, INF, 0}};
  std::vector<timer_entry> timers = {{1, 2}, {3, 2}, {7, 4}};
  // Target enables 2 (new), 3 (running), 7 (just occurred), 9 (new); 1 goes.
  merge_timers(timers, {{0, 2}, {5, 3}, {1, 7}, {4, 9}}, bounds, 7);
  EXPECT_EQ(timers, (std::vector<timer_entry>{{2, 3}, {3, 2}, {7, 9}, {9, 0}}));

  timers = {{3, 1}};
  merge_timers(timers, {}, bounds, 3);
  EXPECT_TRUE(timers.empty());

  EXPECT_EQ(find_time_bound(bounds, 7), 3);
  EXPECT_EQ(find_time_bound(bounds, 0), -1);
  EXPECT_EQ(find_time_bound(bounds, 8), -1);
}

TEST(timed_graph, forcible_list_kind_and_empty_ads) {
  // 1 forcible and used; 3 forcible but its ATG state is never reached; 5
  // used but not forcible.
  des ads = ads_of(3, {{0, 1, 1}, {1, 5, 0}, {2, 3, 0}},
                   {{1, 0, 2, 1}, {3, 0, INF, 1}, {5, 1, INF, 0}});
  ads.kind = 0;
  des tds;
  ASSERT_EQ(build_timed_graph(ads, true, tds).status, timed_graph_status::ok);
  EXPECT_EQ(tds.forcible, (std::vector<uint16_t>{1}));

  des empty, out;
  out.forcible = {7};
  ASSERT_EQ(build_timed_graph(empty, true, out).status, timed_graph_status::ok);
  EXPECT_TRUE(out.states.empty());
  EXPECT_TRUE(out.forcible.empty());
}

// Three machines idle --start [0,22]--> busy --finish [1,22]--> idle, composed:
// every timer vector of every ATG state is reached, 23^3 per ATG state.
// Large enough for arrays in mappings of their own and for the automatic
// walk to leave its hash table part way, after many rehashes; the three
// ways must build the same graph.  The graph then takes a small one.
TEST(timed_graph, ways_of_finding_states_agree_on_a_large_graph) {
  auto machine = [](uint16_t i) {
    des d = ads_of(2, {{0, uint16_t(2 * i + 1), 1}, {1, uint16_t(2 * i + 2), 0}},
                   {{uint16_t(2 * i + 1), 0, 22, 0}, {uint16_t(2 * i + 2), 1, 22, 0}});
    set_marked(d.states[0], true);
    return d;
  };
  des two, ads;
  ASSERT_EQ(compose_product(machine(0), machine(1), two), 0);
  ASSERT_EQ(compose_product(two, machine(2), ads), 0);
  flat_graph want;
  ASSERT_EQ(build_timed_graph(ads, true, want, timed_graph_index::hashed).status,
            timed_graph_status::ok);
  EXPECT_EQ(want.states(), 8 * 23 * 23 * 23);
  EXPECT_EQ(want.transitions(), 370844);
  for (timed_graph_index how : {timed_graph_index::automatic, timed_graph_index::direct}) {
    flat_graph got;
    ASSERT_EQ(build_timed_graph(ads, true, got, how).status, timed_graph_status::ok);
    EXPECT_TRUE(got.first == want.first && got.tran == want.tran && got.flags == want.flags &&
                got.origin == want.origin && got.timer_first == want.timer_first &&
                got.timers == want.timers && got.forcible == want.forcible)
        << "way " << int(how);
  }

  // Built into a graph that holds another, it is the graph built afresh.
  const des small = ads_of(2, {{0, 1, 1}, {1, 2, 0}}, {{1, 0, 2, 1}, {2, 1, 3, 0}}, {0});
  flat_graph fresh;
  ASSERT_EQ(build_timed_graph(small, false, fresh).status, timed_graph_status::ok);
  ASSERT_EQ(build_timed_graph(small, false, want).status, timed_graph_status::ok);
  EXPECT_TRUE(want.first == fresh.first && want.tran == fresh.tran &&
              want.flags == fresh.flags && want.origin == fresh.origin &&
              want.timer_first == fresh.timer_first && want.timers == fresh.timers &&
              want.forcible == fresh.forcible && want.kind == fresh.kind);
  EXPECT_EQ(want.forcible, std::vector<uint16_t>{1});
}

TEST(timed_graph, refusals_name_the_problem_and_leave_nothing) {
  des ads = ads_of(2, {{0, 5, 1}, {1, 3, 0}, {1, 9, 1}}, {{9, 0, 2, 0}});
  des tds;
  timed_graph_result r = build_timed_graph(ads, true, tds);
  EXPECT_EQ(r.status, timed_graph_status::missing_bounds);
  EXPECT_EQ(r.missing, (std::vector<uint16_t>{3, 5}));
  EXPECT_EQ(r.message, "No time bound for events 3,5 !");
  EXPECT_TRUE(tds.states.empty());

  // 32767 transitions on one ATG state plus the tick: one too many for a file.
  des wide;
  wide.states.resize(32768);
  for (int32_t k = 1; k <= 32767; ++k) wide.states[0].trans.push_back({k, 1});
  wide.bounds = {{1, 0, INF, 0}};
  r = build_timed_graph(wide, true, tds);
  EXPECT_EQ(r.status, timed_graph_status::too_many_trans);
  EXPECT_EQ(r.message, "Timed graph too large: state 0 has more than 32767 transitions !");
  EXPECT_TRUE(tds.states.empty());
}

// --- the procedure ----------------------------------------------------------

class timed_graph_dialog : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    // [1,3] case: 5 TTG states, 7 transitions; ATG state 1 marked.
    ASSERT_GT(store_ads(path("A1"), ads_of(2, {{0, 1, 1}}, {{1, 1, 3, 1}}, {0, 1})), 0);
  }
  des load(const std::string& name) {
    des d;
    EXPECT_TRUE(load_tds(path(name), 0, d));
    return d;
  }
};

TEST_F(timed_graph_dialog, new_name_and_marking_answered_both_ways) {
  run_dialog(timed_graph_procedure, "A1" + ENTER + "y" + "T1" + ENTER + ENTER + ENTER);
  EXPECT_EQ(row(0).substr(0, 7), "CONVERT");
  EXPECT_EQ(row(2).substr(0, 23), "TDS = TIMED_GRAPH (ADS)");
  des t1 = load("T1");
  EXPECT_EQ(marked_states(t1), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(t1.forcible, (std::vector<uint16_t>{1}));
  // Origins and timers survive the file.
  EXPECT_EQ(t1.states[3].atg_origin, std::vector<int32_t>{0});
  EXPECT_EQ(t1.states[3].timers, (std::vector<timer_entry>{{1, 1}}));
  EXPECT_EQ(history(), "T1 = Timed_Graph(A1)  (5,7)\n\n");

  run_dialog(timed_graph_procedure, "A1" + ENTER + "y" + "T2" + ENTER + "n" + ENTER);
  EXPECT_EQ(marked_states(load("T2")), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(history(), "T1 = Timed_Graph(A1)  (5,7)\n\nT2 = Timed_Graph(A1)  (5,7)\n\n");
}

TEST_F(timed_graph_dialog, keeping_the_ads_name_asks_before_overwriting) {
  // No TDS of that name yet: Enter keeps it without a question.
  run_dialog(timed_graph_procedure, "A1" + ENTER + ENTER + ENTER + ENTER);
  ASSERT_TRUE(exists("A1.TDS"));
  const std::string first = read_file("A1.TDS");

  // Now it exists: ESC at the overwrite question cancels, no record added.
  run_dialog(timed_graph_procedure, "A1" + ENTER + "n" + ESC);
  EXPECT_EQ(history(), "A1 = Timed_Graph(A1)  (5,7)\n\n");

  // Any other key there asks for a new name.
  std::string screen = run_dialog(timed_graph_procedure, "A1" + ENTER + ENTER + "x" + "B1" + ENTER +
                                                   "n" + ENTER);
  EXPECT_NE(screen.find("Filename A1 already exists.  OK to overwrite?  (*y/n)  x"),
            std::string::npos);
  EXPECT_NE(screen.find("Enter new name for TDS ....  B1"), std::string::npos);
  EXPECT_EQ(read_file("A1.TDS"), first);
  EXPECT_TRUE(exists("B1.TDS"));
  EXPECT_EQ(history(), "A1 = Timed_Graph(A1)  (5,7)\n\nB1 = Timed_Graph(A1)  (5,7)\n\n");
}

TEST_F(timed_graph_dialog, esc_at_each_question_cancels) {
  for (const std::string& keys : {ESC, "A1" + ENTER + ESC, "A1" + ENTER + "y" + ESC,
                                 "A1" + ENTER + "y" + "T9" + ENTER + ESC}) {
    run_dialog(timed_graph_procedure, keys);
    EXPECT_FALSE(exists("T9.TDS"));
    EXPECT_FALSE(exists("A1.TDS"));
    EXPECT_EQ(history(), "");
    EXPECT_EQ(keys_left(), 0u);
  }
}

TEST_F(timed_graph_dialog, an_ads_without_bounds_for_its_events_is_refused) {
  ASSERT_GT(store_ads(path("NB"), ads_of(2, {{0, 4, 1}}, {})), 0);
  run_dialog(timed_graph_procedure, "NB" + ENTER + "y" + "T3" + ENTER + ENTER);
  EXPECT_EQ(row(15).substr(0, 27), "No time bound for event 4 !");
  EXPECT_EQ(row(23).substr(0, 42), "Press <Enter> to return to KORV Procedures");
  EXPECT_FALSE(exists("T3.TDS"));
  EXPECT_EQ(history(), "");
}

TEST_F(timed_graph_dialog, empty_ads_gives_empty_tds_and_record) {
  ASSERT_GT(store_ads(path("E"), des{}), 0);
  run_dialog(timed_graph_procedure, "E" + ENTER + ENTER + ENTER + ENTER);
  EXPECT_EQ(read_file("E.TDS"), tds_bytes(des{}));
  EXPECT_EQ(history(), "E = Timed_Graph(E)  (0,0)\n\n");
}

TEST_F(timed_graph_dialog, batch_run_writes_what_the_dialog_writes) {
  const std::vector<const procedure*> table = {&timed_graph_procedure};
  run_dialog(timed_graph_procedure, "A1" + ENTER + "y" + "D1" + ENTER + ENTER + ENTER);
  run_dialog(timed_graph_procedure, "A1" + ENTER + "y" + "D2" + ENTER + "n" + ENTER);
  const std::string dialog_history = history();
  EXPECT_EQ(run_batch_records({"B1 = Timed_Graph(A1)", "B2 = Timed_Graph(A1,n)  (5,7)"}, table),
            0);
  EXPECT_EQ(read_file("B1.TDS"), read_file("D1.TDS"));
  EXPECT_EQ(read_file("B2.TDS"), read_file("D2.TDS"));
  EXPECT_EQ(history(), dialog_history + "B1 = Timed_Graph(A1)  (5,7)\n\n" +
                           "B2 = Timed_Graph(A1)  (5,7)\n\n");

  // Errors: a missing input, a bad answer, a wrong argument count.
  for (const char* bad : {"B3 = Timed_Graph(NONE)", "B3 = Timed_Graph(A1,maybe)",
                          "B3 = Timed_Graph(A1,y,z)"}) {
    EXPECT_NE(run_batch_records({bad}, table), 0) << bad;
  }
  EXPECT_FALSE(exists("B3.TDS"));
}

// A nondeterministic activity graph gives TTG states with one timer per
// outgoing transition, so an event can have two entries; the files keep
// them, whatever is done with the graph after.
TEST_F(timed_graph_dialog, repeated_timer_entries_survive_store_load_and_trim) {
  des a = ads_of(3, {{0, 1, 1}, {0, 1, 2}, {1, 2, 0}, {2, 2, 0}}, {{1, 0, 2, 0}, {2, 1, 3, 0}},
                 {0});
  des t;
  ASSERT_EQ(build_timed_graph(a, true, t).status, timed_graph_status::ok);
  ASSERT_EQ(t.states[0].timers, (std::vector<timer_entry>{{1, 2}, {1, 2}}));
  ASSERT_GT(store_tds(path("T"), t), 0);
  des back;
  ASSERT_TRUE(load_tds(path("T"), 0, back));
  EXPECT_EQ(back.states[0].timers, t.states[0].timers);
  trim_tds(back);
  ASSERT_GT(store_tds(path("R"), back), 0);
  EXPECT_EQ(read_file("R.TDS"), read_file("T.TDS"));

  // Store, load and store again give the same bytes over generated graphs.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + int(rng() % 5);
    des g;
    g.states.resize(size_t(n));
    for (int k = 0; k < 2 * n; ++k)
      add_tran(g, int32_t(rng() % n), uint16_t(1 + rng() % 3), int32_t(rng() % n));
    for (uint16_t e = 1; e <= 3; ++e) {
      const uint16_t lo = uint16_t(rng() % 3);
      g.bounds.push_back({e, lo, uint16_t(rng() % 2 ? INF : lo + rng() % 3), uint16_t(e == 1)});
    }
    des tg;
    if (build_timed_graph(g, rng() % 2, tg).status != timed_graph_status::ok) continue;
    const std::string bytes = tds_bytes(tg);
    ASSERT_GT(store_tds(path("G"), tg), 0);
    des loaded;
    ASSERT_TRUE(load_tds(path("G"), 0, loaded));
    EXPECT_EQ(tds_bytes(loaded), bytes) << "round " << round;
  }
}

}  // namespace
}  // namespace korv::test
