// links: korv_atg_ui korv_atg korv_control korv_app
#include <string>
#include <vector>

#include "app/procedures.h"
#include "ops/compose.h"
#include "atg/timed_graph.h"
#include "atg/ui/atg_procedures.h"
#include "control/condat.h"
#include "control/supcon.h"
#include "model/io_desff.h"
#include "ops/product.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// Checks the composition of two activity graphs on three levels: merging time bounds,
// compose_product on graphs built in memory, and the dialog, batch and menu runs that write files.
// The first tests compare with states and bounds written out by hand. The fixture tests store M1
// and M2, feed scripted keys to the procedure, then load the inputs again and call compose_product
// themselves, so the stored bytes are compared with the library's own result. The last test
// carries that on through the timed graph, the supervisor and its control data.
constexpr uint16_t INF = INFINITE_BOUND;

TEST(compose, merging_time_bounds) {
  // A bound reads {event, lower, upper, forcible flag}, so {5, 2, 10, 0} is event 5 within [2,10],
  // not forcible.
  struct merge_case {
    const char* name;
    std::vector<time_bound> first, second;
    // 0 means the lists were merged, 1 that some shared event was left with an empty interval.
    int result;
    std::vector<time_bound> merged;  // checked when result is 0
  };
  // For a shared event the larger lower and the smaller upper bound win. [2,5] with [5,9] gives
  // max 5 and min 5, a single point that is still accepted; [2,3] with [5,8] gives lower 5 above
  // upper 3 and is refused. Unshared events are copied, and the merged list stays sorted by event.
  const merge_case cases[] = {
      {"[2,10] and [4,inf] intersect to [4,10]", {{5, 2, 10, 0}}, {{5, 4, INF, 0}}, 0,
       {{5, 4, 10, 0}}},
      {"[2,3] and [5,8] are disjoint", {{5, 2, 3, 0}}, {{5, 5, 8, 0}}, 1, {}},
      {"[2,5] and [5,9] meet in [5,5]", {{5, 2, 5, 0}}, {{5, 5, 9, 0}}, 0, {{5, 5, 5, 0}}},
      {"an event of the second list only keeps its bounds and flag",
       {{3, 1, 2, 0}, {9, 0, INF, 0}}, {{5, 4, 6, 1}}, 0,
       {{3, 1, 2, 0}, {5, 4, 6, 1}, {9, 0, INF, 0}}},
      {"a shared event keeps the forcible flag of the first list", {{5, 0, INF, 1}, {7, 0, 4, 0}},
       {{5, 1, 8, 0}, {7, 2, 9, 1}}, 0, {{5, 1, 8, 1}, {7, 2, 4, 0}}},
      {"two infinite uppers stay infinite", {{1, 3, INF, 0}}, {{1, 0, INF, 0}}, 0,
       {{1, 3, INF, 0}}},
  };
  for (const auto& c : cases) {
    // The merge writes into its first argument, so it works on a copy and the table row stays
    // intact.
    std::vector<time_bound> b = c.first;
    EXPECT_EQ(merge_time_bounds(b, c.second), c.result) << c.name;
    // After a refusal the contents of the list are left unspecified here.
    if (c.result == 0) {
      EXPECT_EQ(b, c.merged) << c.name;
    }
  }
}

TEST(compose, shared_events_synchronise_and_states_number_breadth_first) {
  // ADS1: 0 -1-> 1 -3-> 0;  ADS2: 0 -1-> 1 -5-> 0, state 0 marked in both.
  des a = ads_of(2, {{0, 1, 1}, {1, 3, 0}}, {{1, 0, 4, 0}, {3, 2, 2, 0}}, {0});
  // Both states of ADS2 are marked, while ADS1 marks only state 0. A composed state is marked when
  // both parts are, hence (0,0) and (0,1), numbered 0 and 2 in the result.
  des b = ads_of(2, {{0, 1, 1}, {1, 5, 0}}, {{1, 1, 9, 0}, {5, 0, INF, 0}}, {0, 1});
  b.kind = 0;
  des c;
  pair_map map;
  ASSERT_EQ(compose_product(a, b, c, &map), 0);
  // (0,0) -1-> (1,1); (1,1) -3-> (0,1), -5-> (1,0); (0,1) -5-> (0,0); (1,0) -3-> (0,0).
  const des want = make_des(4, {{0, 1, 1}, {1, 3, 2}, {1, 5, 3}, {2, 5, 0}, {3, 3, 0}}, {0, 2});
  EXPECT_EQ(c.states, want.states);
  // Event 1 is shared: max(0,1) = 1 and min(4,9) = 4. Events 3 and 5 belong to one graph each and
  // keep their bounds.
  EXPECT_EQ(c.bounds, (std::vector<time_bound>{{1, 1, 4, 0}, {3, 2, 2, 0}, {5, 0, INF, 0}}));
  // With N1 = 2 the states in order of discovery are (0,0) = 0, (1,1) = 2*1+1 = 3, (0,1) = 2*1+0 =
  // 2 and (1,0) = 1.
  EXPECT_EQ(map.pairs, (std::vector<int64_t>{0, 3, 2, 1}));  // N1 * y + x
}

TEST(compose, disjoint_event_sets_interleave) {
  des a = ads_of(2, {{0, 1, 1}}, {{1, 0, 1, 0}}, {1});
  des b = ads_of(2, {{0, 2, 1}}, {{2, 3, 3, 1}}, {1});
  des c;
  // The pair map is optional; here it is left out.
  ASSERT_EQ(compose_product(a, b, c), 0);
  // (0,0) -1-> (1,0), -2-> (0,1); (1,0) -2-> (1,1); (0,1) -1-> (1,1).
  EXPECT_EQ(c.states, make_des(4, {{0, 1, 1}, {0, 2, 2}, {1, 2, 3}, {2, 1, 3}}, {3}).states);
  EXPECT_EQ(c.bounds, (std::vector<time_bound>{{1, 0, 1, 0}, {2, 3, 3, 1}}));
}

TEST(compose, empty_input_or_empty_interval_gives_nothing) {
  des a = ads_of(1, {{0, 1, 0}}, {{1, 0, 1, 0}});
  // No states, but a bound for event 7: the result must drop the bounds too, not merge them.
  des none = ads_of(0, {}, {{7, 0, 1, 0}});
  des c;
  // A stale bound in the output shows that composing clears what the caller left there.
  c.bounds = {{9, 0, 0, 0}};
  EXPECT_EQ(compose_product(a, none, c), 0);
  EXPECT_TRUE(c.states.empty());
  EXPECT_TRUE(c.bounds.empty());
  EXPECT_EQ(compose_product(none, a, c), 0);
  EXPECT_TRUE(c.states.empty());

  // Event 1 is [0,1] in one graph and [3,8] in the other, so lower 3 exceeds upper 1.
  des b = ads_of(1, {{0, 1, 0}}, {{1, 3, 8, 0}});
  EXPECT_EQ(compose_product(a, b, c), 1);
  EXPECT_TRUE(c.states.empty());
}

// --- the procedure ----------------------------------------------------------

class compose_dialog : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    // M1 uses events 1 and 2, M2 uses 3 and 4. With nothing shared the composition has 2*2 = 4
    // states, and each offers one move of either machine, 8 transitions in all: the (4,8) in the
    // history lines below.
    ASSERT_GT(store_ads(path("M1"), ads_of(2, {{0, 1, 1}, {1, 2, 0}},
                                          {{1, 1, 2, 0}, {2, 0, 3, 0}}, {0})),
              0);
    ASSERT_GT(store_ads(path("M2"), ads_of(2, {{0, 3, 1}, {1, 4, 0}},
                                          {{3, 1, 1, 0}, {4, 2, INF, 0}}, {0})),
              0);
  }
};

TEST_F(compose_dialog, composes_files_and_records) {
  // The first name is typed in lower case and must come out as M1. The last Enter answers the
  // return prompt.
  std::string screen = run_dialog(compose_procedure, "m1" + ENTER + "M2" + ENTER + "M3" + ENTER + ENTER);
  EXPECT_EQ(row(0).substr(0, 4), "COMP");
  EXPECT_EQ(row(2).substr(0, 24), "ADS3 = COMP (ADS1, ADS2)");
  EXPECT_NE(screen.find("Enter name of ADS3 ....  M3"), std::string::npos);
  des m1, m2, want;
  ASSERT_TRUE(load_ads(path("M1"), 0, m1));
  ASSERT_TRUE(load_ads(path("M2"), 0, m2));
  ASSERT_EQ(compose_product(m1, m2, want), 0);
  EXPECT_EQ(state_count(want), 4);
  EXPECT_EQ(read_file("M3.ADS"), ads_bytes(want));
  EXPECT_EQ(history(), "M3 = Comp(M1,M2)  (4,8)\n\n");
  // Leftover keys would mean that the dialog asked fewer questions than expected.
  EXPECT_EQ(keys_left(), 0u);
}

TEST_F(compose_dialog, refusals_show_their_message_and_file_nothing) {
  // F gives event 1 the same bounds [1,2] as M1, so the forcible flag is the sole difference.
  // merge_time_bounds would keep the first list's flag; the dialog refuses instead.
  ASSERT_GT(store_ads(path("F"), ads_of(1, {{0, 1, 0}}, {{1, 1, 2, 1}})), 0);
  // The flags agree here, but [1,2] and [5,9] have no common point.
  ASSERT_GT(store_ads(path("G"), ads_of(1, {{0, 1, 0}}, {{1, 5, 9, 0}})), 0);

  run_dialog(compose_procedure, "M1" + ENTER + "F" + ENTER + "X" + ENTER + ENTER);
  EXPECT_EQ(row(15).substr(0, 52), "The forcible events of both ADS are not consistent !");
  EXPECT_EQ(row(16).substr(0, 16), "Please resolve !");
  EXPECT_EQ(keys_left(), 0u);

  // The keys run out at the return prompt, which is still on the screen.
  run_dialog(compose_procedure, "M1" + ENTER + "G" + ENTER + "X" + ENTER);
  EXPECT_EQ(row(15).substr(0, 48), "Condition l < u violated ! Undefined ! Aborted !");
  EXPECT_EQ(row(23).substr(0, 42), "Press <Enter> to return to KORV Procedures");

  // ESC at the third name cancels after both inputs were accepted.
  run_dialog(compose_procedure, "M1" + ENTER + "M2" + ENTER + ESC);
  EXPECT_FALSE(exists("X.ADS"));
  // One check covers the three runs: neither a refusal nor a cancel may leave a history line.
  EXPECT_EQ(history(), "");
}

TEST_F(compose_dialog, empty_input_gives_empty_result) {
  ASSERT_GT(store_ads(path("E"), des{}), 0);
  run_dialog(compose_procedure, "M1" + ENTER + "E" + ENTER + "Z" + ENTER + ENTER);
  // An empty operand is no error: the result is filed as an empty graph and logged with (0,0).
  EXPECT_EQ(read_file("Z.ADS"), ads_bytes(des{}));
  EXPECT_EQ(history(), "Z = Comp(M1,E)  (0,0)\n\n");
}

TEST_F(compose_dialog, batch_run_writes_what_the_dialog_writes) {
  const std::vector<const procedure*> table = {&compose_procedure};
  run_dialog(compose_procedure, "M1" + ENTER + "M2" + ENTER + "D3" + ENTER + ENTER);
  // The batch run takes a line in the form of the history file, so a logged run can be replayed.
  EXPECT_EQ(run_batch_records({"B3 = Comp(M1,M2)  (4,8)"}, table), 0);
  EXPECT_EQ(read_file("B3.ADS"), read_file("D3.ADS"));
  EXPECT_EQ(history(), "D3 = Comp(M1,M2)  (4,8)\n\nB3 = Comp(M1,M2)  (4,8)\n\n");

  ASSERT_GT(store_ads(path("G"), ads_of(1, {{0, 1, 0}}, {{1, 5, 9, 0}})), 0);
  // In turn: an operand missing, a file that does not exist, and an empty interval for event 1.
  for (const char* bad : {"B4 = Comp(M1)", "B4 = Comp(M1,NONE)", "B4 = Comp(M1,G)"})
    EXPECT_NE(run_batch_records({bad}, table), 0) << bad;
  EXPECT_FALSE(exists("B4.ADS"));
}

// From the main menu: compose two machines on the ATG menu (key 4), turn the
// composition into its timed graph (key 3), then leave.
TEST_F(compose_dialog, workflow_from_the_menus) {
  const procedure_table table = all_procedures();
  const std::string keys = "A" + std::string("4") + "M1" + ENTER + "M2" + ENTER + "M3" + ENTER +
                           ENTER + "3" + "M3" + ENTER + ENTER + ENTER + ENTER + "X" + "X";
  run_keys(keys, [&] { main_loop(table); });
  EXPECT_EQ(keys_left(), 0u);

  des m1, m2, m3, want_tds;
  ASSERT_TRUE(load_ads(path("M1"), 0, m1));
  ASSERT_TRUE(load_ads(path("M2"), 0, m2));
  ASSERT_EQ(compose_product(m1, m2, m3), 0);
  EXPECT_EQ(read_file("M3.ADS"), ads_bytes(m3));
  // The expected timed graph is built from the composition in memory, so a fault in the stored
  // M3.ADS would show up as a difference in M3.TDS.
  ASSERT_EQ(build_timed_graph(m3, true, want_tds).status, timed_graph_status::ok);
  EXPECT_EQ(read_file("M3.TDS"), tds_bytes(want_tds));
  EXPECT_EQ(history(), "M3 = Comp(M1,M2)  (4,8)\n\nM3 = Timed_Graph(M3)" + counts_text(want_tds) +
                           "\n\n");
  // Both machines' timers ride along: (start/finish of M1, start/finish of M2).
  EXPECT_EQ(want_tds.states[0].timers, (std::vector<timer_entry>{{1, 2}, {3, 1}}));
}

// The whole road from activity graphs to control data: Compose and Timed
// Graph on the ATG menu, then on the TTG menu Supcon (key 5) against a
// mutual-exclusion specification and Condat (key 7) on the supervisor.
TEST_F(compose_dialog, from_activity_graphs_to_control_data) {
  // One machine busy at a time; time passes freely.
  des spec = make_des(3, {{0, 0, 0}, {0, 1, 1}, {0, 3, 2}, {1, 0, 1}, {1, 2, 0}, {2, 0, 2},
                          {2, 4, 0}},
                      {0});
  // Event 1 leads to state 1, where M2's start event 3 is not offered until 2 returns to state 0;
  // event 3 locks out 1 in the same way until 4. Event 0, the tick, loops in every state.
  ASSERT_GT(store_tds(path("SPEC"), spec), 0);
  const procedure_table table = all_procedures();
  const std::string keys = "A" + std::string("4") + "M1" + ENTER + "M2" + ENTER + "M3" + ENTER +
                           ENTER + "3" + "M3" + ENTER + "y" + "PLANT" + ENTER + ENTER + ENTER +
                           "T" + "5" + "PLANT" + ENTER + "SPEC" + ENTER + "SUP" + ENTER + ENTER +
                           "7" + "PLANT" + ENTER + "SUP" + ENTER + "CTRL" + ENTER + ENTER + "X";
  run_keys(keys, [&] { main_loop(table); });
  EXPECT_EQ(keys_left(), 0u);

  des m1, m2, m3, plant;
  ASSERT_TRUE(load_ads(path("M1"), 0, m1));
  ASSERT_TRUE(load_ads(path("M2"), 0, m2));
  ASSERT_EQ(compose_product(m1, m2, m3), 0);
  ASSERT_EQ(build_timed_graph(m3, true, plant).status, timed_graph_status::ok);
  EXPECT_EQ(read_file("PLANT.TDS"), tds_bytes(plant));
  const des sup = supcon(plant, spec);
  // An empty supervisor would make the comparisons that follow say nothing.
  ASSERT_GT(state_count(sup), 0);
  EXPECT_EQ(read_file("SUP.TDS"), tds_bytes(sup));
  // The supervisor still knows the ATG state of each of its states.
  des sup_file;
  // Read back from the file, because the origin has to survive storing as well as the synthesis.
  ASSERT_TRUE(load_tds(path("SUP"), 0, sup_file));
  EXPECT_EQ(sup_file.states[0].atg_origin, std::vector<int32_t>{0});
  const condat_result cd = condat(plant, sup);
  EXPECT_EQ(read_file("CTRL.DAT"), tds_bytes(cd.data));
  // The verdict is taken from condat's own answer, so this checks that the dialog reports it, not
  // which verdict it is.
  EXPECT_EQ(history(), "M3 = Comp(M1,M2)  (4,8)\n\nPLANT = Timed_Graph(M3)" +
                           counts_text(plant) + "\n\nSUP = Supcon(PLANT,SPEC)" +
                           counts_text(sup) + "\n\nCTRL = Condat(PLANT,SUP)  " +
                           (cd.controllable ? "Controllable." : "Uncontrollable.") + "\n\n");
}

}  // namespace
}  // namespace korv::test
