// links: korv_control_ui korv_control
#include "control/condat.h"
#include "control/ui/control_procedures.h"
#include "model/io_desff.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// A control-data record: disabled labels, then forced ones.
struct condat_case {
  const char* what;
  des plant, sup;
  std::vector<des_state> records;
  int verdict;        // Condat's, on the closed loop
  int file_verdict;   // what the file alone says
};

TEST(Condat, ControlDataAndVerdicts) {
  des plant = make_des(3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 2}, {0, 5, 2}, {1, 0, 1}}, {1});
  plant.forcible = {5};
  des no_tick_forced = make_des(3, {{0, 1, 1}, {0, 2, 2}, {0, 5, 2}, {1, 0, 1}}, {1});
  no_tick_forced.forcible = {5};
  des no_tick_nothing = make_des(3, {{0, 1, 1}, {0, 2, 2}, {1, 0, 1}}, {1});
  no_tick_nothing.forcible = {5};
  des no_two = make_des(3, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}, {1});
  no_two.forcible = {5};

  // Plant 0 -3-> 1, 0 -5-> 2; state 1: tick and 7; state 2: tick.
  // Supervisor 0 -3-> 1, 0 -5-> 1; its state 1 offers 7 only.  Loop
  // state (2,1) loses tick with nothing to force, hidden in record 1 by
  // (1,1), where 7 is forced.
  des hidden_plant = make_des(3, {{0, 3, 1}, {0, 5, 2}, {1, 0, 1}, {1, 7, 1}, {2, 0, 2}}, {1, 2});
  hidden_plant.forcible = {7};
  des hidden_sup = make_des(2, {{0, 3, 1}, {0, 5, 1}, {1, 7, 1}}, {1});
  hidden_sup.forcible = {7};

  des unreached = plant;
  unreached.states.resize(5);  // states 3, 4: never in the loop

  const condat_case cases[] = {
      {"supervisor equal to the plant", plant, plant, {{}, {}, {}}, 1, 1},
      {"tick disabled, 5 forced", plant, no_tick_forced, {dat_record({0}, {5}), {}, {}}, 1, 1},
      {"tick disabled, nothing to force", plant, no_tick_nothing, {dat_record({0, 5}), {}, {}}, 0, 0},
      {"uncontrollable 2 disabled", plant, no_two, {dat_record({2, 5}), {}, {}}, 0, 0},
      {"tick loss hidden by the union", hidden_plant, hidden_sup,
       {{}, dat_record({0}, {7})}, 0, 1},
      {"unreached supervisor states", plant, unreached, {{}, {}, {}, {}, {}}, 1, 1},
      {"empty supervisor", plant, des{}, {}, 1, 1},
  };
  for (const condat_case& c : cases) {
    condat_result r = condat(c.plant, c.sup);
    EXPECT_EQ(r.data.kind, -1) << c.what;
    EXPECT_TRUE(r.data.states == c.records) << c.what;
    EXPECT_TRUE(r.data.forcible.empty()) << c.what;
    EXPECT_EQ(r.controllable, c.verdict) << c.what;
    EXPECT_EQ(controllable_verdict(r.data), c.file_verdict) << c.what;
  }
}

TEST(Condat, ForcedEntriesCountFromTheEnd) {
  des_state r = dat_record({0, 4}, {5, 9});
  EXPECT_FALSE(entry_forced(r, 1));
  EXPECT_TRUE(entry_forced(r, 2));
  EXPECT_TRUE(entry_forced(r, 3));
}

class CondatDialog : public user_dir_test {};

TEST_F(CondatDialog, StoresTheDatFileEvenWhenUncontrollable) {
  des plant = make_des(2, {{0, 0, 1}, {0, 2, 1}, {0, 5, 1}}, {1});
  plant.forcible = {5};
  des sup = make_des(2, {{0, 5, 1}}, {1});
  sup.forcible = {5};
  ASSERT_GT(store_tds(path("P"), plant), 0);
  ASSERT_GT(store_tds(path("S"), sup), 0);
  run_dialog(condat_procedure, "p" + ENTER + "s" + ENTER + "d" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_NE(con::screen_text().find("CONDAT"), std::string::npos);
  des want;
  want.kind = -1;
  want.states = {dat_record({0, 2}, {5}), {}};
  EXPECT_EQ(read_file("D.DAT"), tds_bytes(want));
  EXPECT_EQ(history(), "D = Condat(P,S)  Uncontrollable.\n\n");

  // The file keeps the order: loaded back, 5 is still last and forced.
  des back;
  ASSERT_TRUE(load_tds(path("D"), -1, back));
  EXPECT_TRUE(back.states == want.states);
}

}  // namespace
}  // namespace korv::test
