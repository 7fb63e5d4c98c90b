// links: korv_app
#include <algorithm>
#include <random>

#include "ops/checks.h"
#include "ops/product.h"
#include "ops/reach.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// State 0 moves on 1 to each of 1..k; every i >= 2 moves on 3 to i - 1;
// state 1 is marked.  Each state reaches the marker only through states
// numbered below it, so the marks spread one state per pass over the lists.
// `dead_end` adds state k + 1, also reached from 0, with no move at all.
des descending_chain(int32_t k, bool dead_end) {
  des d;
  d.states.resize(size_t(k + 1 + (dead_end ? 1 : 0)));
  for (int32_t i = 1; i < state_count(d); ++i) add_tran(d, 0, 1, i);
  for (int32_t i = 2; i <= k; ++i) add_tran(d, i, 3, i - 1);
  set_marked(d.states[1], true);
  return d;
}

des padded(des d, int32_t n) {
  d.states.resize(size_t(n));
  return d;
}

TEST(Nonconflicting, Table) {
  struct cs {
    const char* what;
    des d1, d2;
    bool ok;
  };
  const cs cases[] = {
      {"one without states", make_des(2, {{0, 1, 1}}, {1}), des{}, true},
      {"both reach a common marker", make_des(2, {{0, 1, 1}}, {1}),
       make_des(2, {{0, 1, 1}, {1, 3, 1}}, {1}), true},
      // (1,1) is marked in both but (0,0) -1-> (1,0) only: d2 moves on 3.
      {"the common marked pair is unreachable", make_des(2, {{0, 1, 1}}, {1}),
       make_des(2, {{0, 3, 1}}, {1}), false},
      {"a blocking state", make_des(3, {{0, 1, 1}, {0, 3, 2}}, {1}),
       make_des(3, {{0, 1, 1}, {0, 3, 2}}, {1}), false},
      // d1 nondeterministic: (0,0) -1-> (2,1), which is dead, as well as
      // (1,1); matching the first transitions only would miss it.
      {"every pair of equal labels", make_des(3, {{0, 1, 1}, {0, 1, 2}}, {1}),
       make_des(2, {{0, 1, 1}}, {1}), false},
      {"both initial states marked, nothing shared", make_des(1, {{0, 1, 0}}, {0}),
       make_des(1, {{0, 2, 0}}, {0}), true},
      {"the marker reached only against the numbering", descending_chain(200, false),
       make_des(1, {{0, 1, 0}, {0, 3, 0}}, {0}), true},
      {"the same with one dead end", descending_chain(200, true),
       make_des(1, {{0, 1, 0}, {0, 3, 0}}, {0}), false},
      // 5000 x 5000 pairs: too many for one bit per pair.
      {"the same, inputs with many unreachable states", padded(descending_chain(200, false), 5000),
       padded(make_des(1, {{0, 1, 0}, {0, 3, 0}}, {0}), 5000), true},
      {"the same with one dead end, many unreachable states",
       padded(descending_chain(200, true), 5000),
       padded(make_des(1, {{0, 1, 0}, {0, 3, 0}}, {0}), 5000), false},
  };
  for (const cs& c : cases) EXPECT_EQ(nonconflicting(c.d1, c.d2), c.ok) << c.what;
}

// Random pairs (nondeterministic, some states without markers) against the
// coreach marks of the product built as editable lists.
TEST(Nonconflicting, GeneratedPairsAgreeWithTheCoreachMarksOfTheProduct) {
  std::mt19937 rng(7);
  auto random_des = [&](int32_t n) {
    des d;
    d.states.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      for (int k = int(rng() % 4); k > 0; --k)
        add_tran(d, i, uint16_t(rng() % 4), int32_t(rng() % uint32_t(n)));
      if (rng() % 2 == 0) set_marked(d.states[size_t(i)], true);
    }
    return d;
  };
  int both[2] = {0, 0};
  for (int round = 0; round < 400; ++round) {
    const des a = random_des(1 + int32_t(rng() % 7)), b = random_des(1 + int32_t(rng() % 7));
    des p = product_common(a, b);
    mark_coreachable(p.states);
    const bool want = std::all_of(p.states.begin(), p.states.end(),
                                  [](const des_state& s) { return (s.flags & COREACH_BIT) != 0; });
    ASSERT_EQ(nonconflicting(a, b), want) << round;
    ++both[want];
  }
  EXPECT_GT(both[0], 50);
  EXPECT_GT(both[1], 50);
}

// Larger random pairs: a first TDS whose states all move, with few
// markers, and a small second one that offers every event everywhere, so
// that the product has no dead state and its marks spread over many passes
// (and often stop short of a trap).  Both forms of the inputs against the
// coreach marks of the product built as editable lists.
TEST(Nonconflicting, LargerGeneratedPairsAgreeInBothForms) {
  std::mt19937 rng(11);
  auto random_des = [&](int32_t n, bool every_event, uint32_t mark_one_in) {
    des d;
    d.states.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      for (uint16_t e = 0; e < 3; ++e)
        if (every_event || rng() % 2 == 0) add_tran(d, i, e, int32_t(rng() % uint32_t(n)));
      if (d.states[size_t(i)].trans.empty()) add_tran(d, i, 1, int32_t(rng() % uint32_t(n)));
      if (rng() % 3 == 0) add_tran(d, i, uint16_t(rng() % 3), int32_t(rng() % uint32_t(n)));
      if (rng() % mark_one_in == 0) set_marked(d.states[size_t(i)], true);
    }
    return d;
  };
  int both[2] = {0, 0};
  for (int round = 0; round < 300; ++round) {
    const des a = random_des(20 + int32_t(rng() % 200), false, 10 + rng() % 40);
    const des b = random_des(1 + int32_t(rng() % 4), true, 1 + rng() % 2);
    des p = product_common(a, b);
    mark_coreachable(p.states);
    const bool want = std::all_of(p.states.begin(), p.states.end(),
                                  [](const des_state& s) { return (s.flags & COREACH_BIT) != 0; });
    ASSERT_EQ(nonconflicting(a, b), want) << round;
    ASSERT_EQ(nonconflicting(to_flat(a), to_flat(b)), want) << round;
    ++both[want];
  }
  EXPECT_GT(both[0], 30);
  EXPECT_GT(both[1], 30);
}

TEST(AlleventsBuild, OneMarkedStateWithEveryEventOnce) {
  des d = make_des(3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 0}, {1, 0, 1}, {2, 1, 1}});
  d.forcible = {1, 5};
  d.kind = -1;
  des r = allevents_build(d);
  des want = make_des(1, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, {0});
  want.forcible = {1};
  want.kind = -1;
  EXPECT_EQ(r, want);
  EXPECT_EQ(allevents_build(des{}), make_des(1, {}, {0}));
}

TEST(SanityCheck, LabelsAndTargets) {
  EXPECT_TRUE(sanity_check(des{}));
  EXPECT_TRUE(sanity_check(make_des(2, {{0, 999, 1}, {1, 0, 0}})));
  EXPECT_FALSE(sanity_check(make_des(2, {{0, 1000, 1}})));
  des d = make_des(2, {{0, 1, 1}});
  d.states[0].trans[0].target = 2;
  EXPECT_FALSE(sanity_check(d));
  d.states[0].trans[0].target = -1;
  EXPECT_FALSE(sanity_check(d));
}

}  // namespace
}  // namespace korv::test

// --- the dialogs, their records and the menus ------------------------------------
#include <cstdlib>
#include <fstream>

#include "app/procedures.h"
#include "model/io_desff.h"
#include "ops/ui/inspect_procedures.h"
#include "shell/batch.h"
#include "shell/menus.h"

namespace korv::test {
namespace {

class CheckDialogs : public user_dir_test {
 protected:
  std::vector<const procedure*> table() const {
    return {&nonconflict_procedure, &allevents_procedure, &sanity_procedure};
  }
  // Exit status of the program running `script` against the user directory.
  int run_program(const std::string& script, std::string& out) {
    const std::string ini = (root_ / "korv.ini").string();
    std::ofstream(ini) << cfg().user_dir_text << "\nCLOCK 0\n";
    std::ofstream(root_ / "script.txt") << script;
    setenv("KORV_INI", ini.c_str(), 1);
    const std::string command = std::string("'") + KORV_BINARY + "' run -C '" +
                                cfg().user_dir_text + "' '" + (root_ / "script.txt").string() +
                                "' >'" + (root_ / "out.txt").string() + "' 2>&1";
    const int rc = std::system(command.c_str());
    unsetenv("KORV_INI");
    std::ifstream in(root_ / "out.txt");
    out.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
};

TEST_F(CheckDialogs, NonconflictVerdictsOnScreenAndInTheHistory) {
  ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 1}}, {1})), 0);
  ASSERT_GT(store_tds(path("T2"), make_des(2, {{0, 3, 1}}, {1})), 0);
  ASSERT_GT(store_tds(path("E"), des{}), 0);
  cfg().clocking = 1;
  run_dialog(nonconflict_procedure, "t1" + ENTER + "t2" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "NONCONFLICT");
  EXPECT_EQ(trimmed(row(2)), "NONCONFLICT (TDS1, TDS2)");
  EXPECT_EQ(trimmed(row(6)), "Enter name of TDS2 ....  T2");
  EXPECT_EQ(trimmed(row(10)), "T1 and T2 are CONFLICTING!");
  run_dialog(nonconflict_procedure, "t1" + ENTER + "e" + ENTER + ENTER);
  EXPECT_EQ(trimmed(row(10)), "T1 and E are NONCONFLICTING");
  const std::string keyed = history();
  EXPECT_EQ(keyed,
            "false = Nonconflict(T1,T2)\n        Computing time =      0 sec\n\n"
            "true = Nonconflict(T1,E)\n       Computing time =      0 sec\n\n");
  std::filesystem::remove(path("MAKEIT.TXT"));
  EXPECT_EQ(run_batch_records(split_records(keyed), table()), 0);
  EXPECT_EQ(history(), keyed);
  EXPECT_EQ(run_batch_records({"true = Nonconflict(T1,T2)"}, table()), 1);
  EXPECT_NE(run_batch_records({"true = Nonconflict(T1)"}, table()), 0);
}

TEST_F(CheckDialogs, AlleventsOneStatePerEvent) {
  des t1 = make_des(3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 0}, {1, 0, 1}, {2, 1, 1}, {0, 2, 2}});
  t1.forcible = {1, 5};
  ASSERT_GT(store_tds(path("T1"), t1), 0);
  run_dialog(allevents_procedure, "t1" + ENTER + "t2" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "ALLEVENTS");
  EXPECT_EQ(trimmed(row(2)), "TDS2 = ALLEVENTS (TDS1)");
  EXPECT_EQ(trimmed(row(4)), "Enter name of TDS1 to be searched .....  T1");
  EXPECT_EQ(trimmed(row(6)), "Enter name of TDS2 ....................  T2");
  des want = make_des(1, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, {0});
  want.forcible = {1};
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(want));
  const std::string keyed = history();
  EXPECT_EQ(keyed, "T2 = Allevents(T1)  (1,3)\n\n");
  std::filesystem::remove(path("T2.TDS"));
  std::filesystem::remove(path("MAKEIT.TXT"));
  EXPECT_EQ(run_batch_records({"T2 = Allevents(T1)  (1,3)"}, table()), 0);
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), keyed);
}

TEST_F(CheckDialogs, SanityOfAFileWithALabelAbove999) {
  ASSERT_GT(store_tds(path("BAD"), make_des(2, {{0, 1000, 1}})), 0);
  ASSERT_GT(store_tds(path("OK"), make_des(2, {{0, 999, 1}})), 0);
  run_dialog(sanity_procedure, "bad" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(row(0)), "CHECK TDS SANITY");
  EXPECT_EQ(trimmed(row(2)), "CHECK (TDS1)");
  EXPECT_EQ(trimmed(row(4)), "Enter name of TDS ...  BAD");
  EXPECT_EQ(trimmed(row(8)), "BAD is insane.");
  run_dialog(sanity_procedure, "ok" + ENTER);
  EXPECT_EQ(trimmed(row(8)), "OK is OK.");
  EXPECT_EQ(trimmed(row(23)), "Press <Enter> to return to KORV Procedures");
  EXPECT_EQ(history(), "");

  testing::internal::CaptureStdout();
  EXPECT_EQ(run_batch_records({"Sanity(OK)"}, table()), 0);
  EXPECT_EQ(run_batch_records({"Sanity(BAD)"}, table()), 1);
  // The verdict line, and the runner's summary behind a run that went well.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "OK is OK.\nkorv run: 1 record run, 0 verified, 0 stored\nBAD is insane.\n");
  EXPECT_EQ(history(), "");
  // A procedure that files something still needs its result.
  EXPECT_EQ(run_batch_records({"Allevents(OK)"}, table()), 2);

  std::string out;
  EXPECT_EQ(run_program("Sanity(OK)\n", out), 0);
  EXPECT_EQ(out, "OK is OK.\nkorv run: 1 record run, 0 verified, 0 stored\n");
  EXPECT_NE(run_program("Sanity(BAD)\n", out), 0);
  EXPECT_EQ(out.substr(0, 15), "BAD is insane.\n");
}

// Every procedure of this group is reached from its menu keys.
TEST_F(CheckDialogs, MenuKeys) {
  const procedure_table t = all_procedures();
  struct cs {
    const char* keys;
    const char* title;
    const char* signature;
  };
  const cs cases[] = {
      {"T1\r", "SELFLOOP", "TDS2 = SELFLOOP (TDS1, EVENT_LIST)"},
      {"T10", "COMPLEMENT", "TDS2 = COMPLEMENT (TDS1, LIST)"},
      {"T6", "MUTEX", "TDS3 = MUTEX (TDS1, TDS2, EXCLUDED_STATE_PAIR_LIST)"},
      {"TI", "ISOMORPH", "ISOMORPH (TDS1, TDS2)"},
      {"TN", "NONCONFLICT", "NONCONFLICT (TDS1, TDS2)"},
      {"TH4", "ALLEVENTS", "TDS2 = ALLEVENTS (TDS1)"},
      {"TH5", "CHECK TDS SANITY", "CHECK (TDS1)"},
      {"A1", "SELFLOOP", "TDS2 = SELFLOOP (TDS1, EVENT_LIST)"},
      {"A6", "COMPLEMENT", "ADS2 = COMPLEMENT (ADS1, LIST)"},
      {"A5", "MUTEX", "ADS3 = MUTEX (ADS1, ADS2, EXCLUDED_STATE_PAIR_LIST)"},
      {"AI", "ISOMORPH", "ISOMORPH (ADS1, ADS2)"},
  };
  for (const cs& c : cases) {
    run_keys(c.keys, [&] { main_loop(t); });
    EXPECT_EQ(trimmed(row(0)), c.title) << c.keys;
    EXPECT_EQ(trimmed(row(2)), c.signature) << c.keys;
  }
  // The sanity check is not offered on the menu screen.
  const std::string menu = run_keys("T", [&] { main_loop(t); });
  EXPECT_NE(menu.find("H4: Allevents"), std::string::npos);
  EXPECT_EQ(menu.find("H5"), std::string::npos);
}

}  // namespace
}  // namespace korv::test
