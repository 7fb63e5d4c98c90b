// links: korv_abstraction_ui korv_ops
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "abstraction/minstate.h"
#include "abstraction/project.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "model/io_desff.h"
#include "shell/menus.h"
#include "ops/reach.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// The projection done the plain way: closures by search, subsets in a map.
// Gives up (returns false) past `limit` subsets.
bool reference_projection(const des& d, const std::set<uint16_t>& nulled, des& out,
                          size_t limit = 100000) {
  const int32_t n = state_count(d);
  auto closure = [&](std::set<int32_t> s) {
    std::vector<int32_t> todo(s.begin(), s.end());
    while (!todo.empty()) {
      int32_t x = todo.back();
      todo.pop_back();
      for (const des_tran& t : d.states[size_t(x)].trans)
        if (nulled.count(t.event) && s.insert(t.target).second) todo.push_back(t.target);
    }
    return s;
  };
  out = des{};
  if (n == 0) return true;
  std::map<std::set<int32_t>, int32_t> number;
  std::vector<std::set<int32_t>> subsets{closure({0})};
  number[subsets[0]] = 0;
  out.states.resize(1);
  for (size_t k = 0; k < subsets.size(); ++k) {
    std::map<uint16_t, std::set<int32_t>> next;
    bool marked = false;
    for (int32_t s : subsets[k]) {
      marked |= is_marked(d.states[size_t(s)]);
      for (const des_tran& t : d.states[size_t(s)].trans)
        if (!nulled.count(t.event)) next[t.event].insert(t.target);
    }
    set_marked(out.states[k], marked);
    for (auto& [e, targets] : next) {
      std::set<int32_t> c = closure(targets);
      auto [it, fresh] = number.emplace(c, int32_t(subsets.size()));
      if (fresh) {
        if (subsets.size() >= limit) return false;
        subsets.push_back(c);
        out.states.emplace_back();
      }
      add_tran(out, int32_t(k), e, it->second);
    }
  }
  return true;
}

// Two deterministic DES generate and mark the same languages.
bool same_language(const des& a, const des& b) {
  if (a.states.empty() || b.states.empty()) return a.states.empty() == b.states.empty();
  std::set<std::pair<int32_t, int32_t>> seen{{0, 0}};
  std::vector<std::pair<int32_t, int32_t>> todo{{0, 0}};
  while (!todo.empty()) {
    auto [p, q] = todo.back();
    todo.pop_back();
    const des_state& x = a.states[size_t(p)];
    const des_state& y = b.states[size_t(q)];
    if (is_marked(x) != is_marked(y) || x.trans.size() != y.trans.size()) return false;
    for (size_t i = 0; i < x.trans.size(); ++i) {
      if (x.trans[i].event != y.trans[i].event) return false;
      std::pair<int32_t, int32_t> next{x.trans[i].target, y.trans[i].target};
      if (seen.insert(next).second) todo.push_back(next);
    }
  }
  return true;
}

// Each state has a transition on each event with probability 1/2, to a
// nearby state mostly, so that projections stay small.
des random_des(std::mt19937& rng, int32_t n, int events) {
  des d;
  d.states.resize(size_t(n));
  for (int32_t s = 0; s < n; ++s) {
    set_marked(d.states[size_t(s)], rng() % 4 == 0);
    for (int e = 0; e < events; ++e) {
      if (rng() % 2) continue;
      int32_t t = rng() % 8 ? (s + 1 + int32_t(rng() % 3)) % n : int32_t(rng() % uint32_t(n));
      add_tran(d, s, uint16_t(e), t);
    }
  }
  return d;
}

void expect_reachable_and_minimal(const des& d) {
  des r = d;
  reach_tds(r);
  EXPECT_EQ(state_count(r), state_count(d)) << "unreachable states left";
  EXPECT_FALSE(is_nondeterministic(d));
  EXPECT_FALSE(minimize_des(r)) << "not minimal";
}

// --- one step ----------------------------------------------------------------

TEST(ProjectStep, SubsetsNumberedBreadthFirstByEvent) {
  // Erasing 9 puts 3 into the initial subset; its successors come in event
  // order 1, 3, 5 and take numbers 1, 2, 3.
  des d = make_des(5, {{0, 5, 1}, {0, 3, 2}, {0, 9, 3}, {3, 1, 4}, {1, 9, 4}}, {4});
  set_vocal_output(d.states[2], 30);
  d.states[1].timers = {{5, 2}};
  ASSERT_TRUE(project_step(d.states, {9}));
  // {0,3} -1-> {4}, -3-> {2}, -5-> {1,4}
  EXPECT_EQ(d, make_des(4, {{0, 1, 1}, {0, 3, 2}, {0, 5, 3}}, {1, 3}));
}

TEST(ProjectStep, NoErasedLabelLeavesTheDesAlone) {
  des d = make_des(3, {{0, 1, 1}, {1, 1, 1}}, {1});
  set_vocal_output(d.states[1], 12);
  const des before = d;
  EXPECT_FALSE(project_step(d.states, {0, 7}));
  EXPECT_EQ(d, before);
}

TEST(ProjectStep, ErasedCycleGivesFiniteClosure) {
  // 0 and 1 loop on the erased 1; 1 -3-> 2 and 2 -1-> 2.
  des d = make_des(3, {{0, 1, 1}, {1, 1, 0}, {1, 3, 2}, {2, 1, 2}}, {2});
  ASSERT_TRUE(project_step(d.states, {1}));
  EXPECT_EQ(d, make_des(2, {{0, 3, 1}}, {1}));
}

// The step against the plain construction byte for byte, on DES whose
// erased transitions form cycles, chains and fans: closures shared by the
// states of a cycle, closures past the kept budget (the long chain), unions
// of many targets, and targets reached on one event several times over.
TEST(ProjectStep, SameBytesAsThePlainConstruction) {
  std::mt19937 rng(11);
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    const int32_t n = 1 + int32_t(rng() % 80);
    des d;
    d.states.resize(size_t(n));
    for (int32_t s = 0; s < n; ++s) {
      set_marked(d.states[size_t(s)], rng() % 3 == 0);
      for (uint16_t e = 0; e < 5; ++e) {
        const int copies = int(rng() % 4) - 1;
        for (int c = 0; c < copies; ++c)
          add_tran(d, s, e, rng() % 4 ? (s + int32_t(rng() % 5)) % n : int32_t(rng() % uint32_t(n)));
      }
      if (rng() % 10 == 0)  // a fan past the few targets merged as they come
        for (int c = 0; c < 12; ++c) add_tran(d, s, uint16_t(rng() % 5), int32_t(rng() % uint32_t(n)));
    }
    if (round % 5 == 0)
      for (int32_t s = 0; s + 1 < n; ++s) add_tran(d, s, 4, s + 1);
    std::set<uint16_t> nulled;
    std::vector<uint16_t> list;
    for (uint16_t e = 0; e < 5; ++e)
      if (rng() % 2) {
        nulled.insert(e);
        list.push_back(e);
      }
    des want;
    if (!reference_projection(d, nulled, want, 3000)) continue;
    flat_graph g = to_flat(d);
    const bool changed = project_step(g, list);
    if (!changed) continue;  // no erased transition: nothing built
    ASSERT_EQ(tds_bytes(g), tds_bytes(want)) << "round " << round;
    ++compared;
  }
  EXPECT_GT(compared, 200);
}

// Interleavings of a random machine with a ring of k states on the erased
// events: erased cycles whose states share one closure (a component taken
// whole, or one reaching states without erased transitions), successors
// that are the closure of another state of the same component, and a few
// erased jumps from one component into the next.
TEST(ProjectStep, RingInterleavingsSameBytesAsThePlainConstruction) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    const int32_t na = 2 + int32_t(rng() % 12), k = 2 + int32_t(rng() % 6);
    const bool whole = round % 2 == 0;  // the ring's own event erased too
    des d;
    d.states.resize(size_t(na * k));
    for (int32_t x = 0; x < na; ++x) {
      std::vector<std::pair<uint16_t, int32_t>> a;
      for (uint16_t e = 0; e < 4; ++e)
        if (rng() % 3) a.push_back({e, int32_t(rng() % uint32_t(na))});
      for (int32_t y = 0; y < k; ++y) {
        const int32_t s = x * k + y;
        set_marked(d.states[size_t(s)], rng() % 5 == 0);
        for (const auto& [e, to] : a) add_tran(d, s, e, to * k + y);
        add_tran(d, s, 7, x * k + (y + 1) % k);
        if (whole || y % 2 == 0) add_tran(d, s, 8, x * k + (y + 1) % k);
        if (rng() % 9 == 0) add_tran(d, s, 8, int32_t(rng() % uint32_t(na)) * k);
      }
    }
    const std::vector<uint16_t> list = whole ? std::vector<uint16_t>{7, 8} : std::vector<uint16_t>{8};
    des want;
    ASSERT_TRUE(reference_projection(d, std::set<uint16_t>(list.begin(), list.end()), want));
    flat_graph g = to_flat(d);
    ASSERT_TRUE(project_step(g, list));
    ASSERT_EQ(tds_bytes(g), tds_bytes(want)) << "round " << round;
  }
}

// --- whole projection ----------------------------------------------------------

struct project_case {
  const char* what;
  des input;
  std::vector<uint16_t> nulled;
  des expected;
};

TEST(ProjectDes, Cases) {
  const project_case cases[] = {
      {"empty list: reach and minimize only",
       make_des(4, {{0, 1, 1}, {1, 1, 1}, {3, 1, 3}}, {0, 1}), {},
       make_des(1, {{0, 1, 0}}, {0})},
      {"every label nulled: one state, marked by a reachable marker",
       make_des(4, {{0, 1, 1}, {1, 2, 2}, {2, 0, 0}}, {2, 3}), {0, 1, 2},
       make_des(1, {}, {0})},
      {"every label nulled: an unreachable marker does not count",
       make_des(4, {{0, 1, 1}, {1, 2, 0}, {3, 1, 0}}, {3}), {1, 2}, make_des(1, {})},
      {"tick erased like any label",
       make_des(3, {{0, 0, 1}, {1, 3, 2}, {0, 3, 2}, {2, 0, 2}}, {2}), {0},
       make_des(2, {{0, 3, 1}}, {1})},
      {"labels absent from the DES change nothing but reach and minimize",
       make_des(3, {{0, 1, 1}, {1, 1, 0}}, {0, 1}), {5, 7}, make_des(1, {{0, 1, 0}}, {0})},
      {"a nondeterministic choice resolved by the subsets",
       make_des(4, {{0, 2, 1}, {0, 2, 2}, {1, 3, 3}, {2, 5, 3}, {0, 4, 3}}, {3}), {4},
       make_des(3, {{0, 2, 1}, {1, 3, 2}, {1, 5, 2}}, {0, 2})},
  };
  for (const project_case& c : cases) {
    des d = c.input;
    project_des(c.nulled, d);
    EXPECT_EQ(d, c.expected) << c.what;
  }
}

TEST(ProjectDes, AgreesWithDirectSubsetConstruction) {
  std::mt19937 rng(7);
  int compared = 0;
  for (int round = 0; round < 200; ++round) {
    // Below 100 states everything is erased in one step; the step rules of
    // larger DES are covered on the grids below, whose projections stay small.
    const int32_t n = 1 + int32_t(rng() % 99);
    const int events = 2 + int(rng() % 4);
    des d = random_des(rng, n, events);
    std::set<uint16_t> nulled;
    std::vector<uint16_t> list;
    for (int e = 0; e < events; ++e)
      if (rng() % 2) {
        nulled.insert(uint16_t(e));
        list.push_back(uint16_t(e));
      }
    des want;
    if (!reference_projection(d, nulled, want, 400)) continue;
    des got = d;
    project_des(list, got);
    ASSERT_TRUE(same_language(got, want)) << "round " << round;
    expect_reachable_and_minimal(got);
    if (HasFailure()) return;
    ++compared;
  }
  EXPECT_GT(compared, 150);
}

TEST(ProjectDes, StepwiseProjectionMatchesOneStep) {
  // States (a, b), a < A, b < B: events 1 and 2 move a, 3 and 5 move b, 4
  // moves b by half a turn when a is 3; 1, 2 and 4 are erased.  The sizes
  // cover one step, steps of two labels and steps of one label.
  struct grid {
    int32_t a, b;
  };
  for (grid g : {grid{8, 10}, grid{12, 26}, grid{40, 30}}) {
    const int32_t A = g.a, B = g.b, n = A * B;
    auto id = [&](int32_t a, int32_t b) { return a * B + b; };
    des d;
    d.states.resize(size_t(n));
    for (int32_t a = 0; a < A; ++a)
      for (int32_t b = 0; b < B; ++b) {
        const int32_t s = id(a, b);
        set_marked(d.states[size_t(s)], a % 4 == 0 && b % 3 == 0);
        add_tran(d, s, 1, id((a + 1) % A, b));
        if (a % 5 == 0) add_tran(d, s, 2, id(0, b));
        add_tran(d, s, 3, id(a, (b + 1) % B));
        if (b % 2 == 0) add_tran(d, s, 5, id(a, (b + 2) % B));
        if (a == 3) add_tran(d, s, 4, id(a, (b + B / 2) % B));
      }
    const std::vector<uint16_t> nulled{1, 2, 4};
    des stepwise = d;
    project_des(nulled, stepwise);

    des at_once = d;
    project_step(at_once.states, nulled);
    reach_tds(at_once);
    minimize_des(at_once);

    EXPECT_TRUE(same_language(stepwise, at_once)) << n;
    EXPECT_EQ(state_count(stepwise), state_count(at_once)) << n;
    des want;
    ASSERT_TRUE(reference_projection(d, {1, 2, 4}, want));
    EXPECT_TRUE(same_language(stepwise, want)) << n;
    EXPECT_GT(state_count(stepwise), 1) << n;
    expect_reachable_and_minimal(stepwise);
  }
}

}  // namespace
}  // namespace korv::test

// --- the Project procedure -----------------------------------------------------

namespace korv::test {
namespace {

class project_run : public user_dir_test {
 protected:
  // 0 -1-> 1 -3-> 2, 0 -5-> 2, 2 -tick-> 0, 2 marked; 1 and 3 forcible.
  void SetUp() override {
    user_dir_test::SetUp();
    des d = make_des(3, {{0, 1, 1}, {1, 3, 2}, {0, 5, 2}, {2, 0, 0}}, {2});
    d.forcible = {1, 3};
    ASSERT_GT(store_tds(cfg().user_dir + "T1", d), 0);
    // Erasing 3 and 5: {0,2} -tick-> {0,2}, -1-> {1,2} -tick-> {0,2}.
    erased_ = make_des(2, {{0, 0, 0}, {0, 1, 1}, {1, 0, 0}}, {0, 1});
    erased_.forcible = {1};
  }
  static std::string names() { return "T1" + ENTER + "T2" + ENTER; }
  static procedure_table table() {
    return table_of({&project_procedure});
  }
  des erased_;
};

TEST_F(project_run, NullListWithRepeatedLabel) {
  run_dialog(project_procedure, names() + "n" + "3" + ENTER + "3" + ENTER + "5" + ENTER + "-1" +
                                 ENTER + ENTER);
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(erased_));
  EXPECT_EQ(history(), "T2 = Project(T1,Null[3,5])  (2,3)\n\n");
  EXPECT_EQ(row(0).substr(0, 7), "PROJECT");
  EXPECT_EQ(row(2).substr(0, 38), "TDS2 = PROJECT (TDS1, NULL [or IMAGE])");
  EXPECT_EQ(row(8).substr(0, 12), "Enter either");
  EXPECT_EQ(row(16).substr(0, 20), "NULL/IMAGE ? (n/i) n");
  EXPECT_EQ(row(18).substr(0, 65),
            "Enter list of event labels to be nulled by projection (Tick = 0);");
  EXPECT_EQ(row(19).substr(0, 23), "terminate list with -1.");
  EXPECT_EQ(row(21).substr(0, 30), "     3      3      5      -1  ");
}

TEST_F(project_run, ImageListKeepsTheListedLabels) {
  run_dialog(project_procedure,
             names() + "i" + "1" + ENTER + "0" + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(erased_));
  EXPECT_EQ(history(), "T2 = Project(T1,Image[0,1])  (2,3)\n\n");
  EXPECT_EQ(row(18).substr(0, 53), "Enter list of event labels to be retained (Tick = 0);");
}

TEST_F(project_run, EmptyListAndOtherKeysBeforeTheAnswer) {
  // Other keys are echoed and the question comes again, one row lower; past
  // row 20 the header is drawn afresh.
  run_dialog(project_procedure, names() + "xyz?!" + "N" + "-1" + ENTER + ENTER);
  des same = make_des(3, {{0, 1, 1}, {1, 3, 2}, {0, 5, 2}, {2, 0, 0}}, {2});
  same.forcible = {1, 3};
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(same));
  EXPECT_EQ(history(), "T2 = Project(T1,Null[])  (3,4)\n\n");
  EXPECT_EQ(row(0).substr(0, 7), "PROJECT");
  EXPECT_EQ(row(4).substr(0, 21), "NULL/IMAGE ? (n/i) N ");
  EXPECT_EQ(row(6).substr(0, 22), "Enter list of event la");
}

TEST_F(project_run, EveryLabelErasedGivesOneMarkedState) {
  run_dialog(project_procedure, names() + "i" + "-1" + ENTER + ENTER);
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(make_des(1, {}, {0})));
  EXPECT_EQ(history(), "T2 = Project(T1,Image[])  (1,0)\n\n");
}

TEST_F(project_run, EscapeFilesNothing) {
  for (const std::string& keys :
       {"T1" + ENTER + ESC, names() + ESC, names() + "n" + "3" + ENTER + ESC}) {
    run_dialog(project_procedure, keys);
    EXPECT_FALSE(exists("T2.TDS"));
    EXPECT_EQ(history(), "");
  }
}

TEST_F(project_run, BatchWritesWhatTheDialogWrites) {
  // A long image list: the record wraps, and the wrapped record read back
  // from the history runs again to the same file and record.
  std::string keys = names() + "i";
  for (int e = 0; e < 30; ++e) keys += std::to_string(e * 31 % 1000) + ENTER;
  keys += "-1" + ENTER + ENTER;
  run_dialog(project_procedure, keys);
  const std::string file = read_file("T2.TDS"), record = history();
  ASSERT_FALSE(file.empty());
  ASSERT_NE(record.find("\n     "), std::string::npos) << record;

  const std::string short_records[] = {"T3 = Project(T1,Null[5,3,3])", "T3 = Project(T1,Image[])"};
  std::filesystem::remove(path("T2.TDS"));
  std::filesystem::remove(path("MAKEIT.TXT"));
  EXPECT_EQ(run_batch_records(split_records(record), table().batch), 0);
  EXPECT_EQ(read_file("T2.TDS"), file);
  EXPECT_EQ(history(), record);

  std::filesystem::remove(path("MAKEIT.TXT"));
  EXPECT_EQ(run_batch_records({short_records[0]}, table().batch), 0);
  EXPECT_EQ(history(), "T3 = Project(T1,Null[3,5])  (2,3)\n\n");
  EXPECT_EQ(read_file("T3.TDS"), tds_bytes(erased_));
}

// Project reads its input straight into the flat view; a missing, damaged
// or wrong-kind input is refused with the loader's message, as Minstate
// (which reads the editable form) refuses it.
TEST_F(project_run, BadInputsRefusedAsTheEditableLoadRefusesThem) {
  des dat = make_des(2, {{0, 1, 1}});
  dat.kind = -1;
  write_file("DX.TDS", tds_bytes(dat));
  const std::string whole = tds_bytes(make_des(3, {{0, 1, 1}, {1, 3, 2}}, {2}));
  write_file("CUT.TDS", whole.substr(0, whole.size() - 5));
  std::string messages;
  set_io_message_sink([&](std::string_view t) { messages += t; });
  const procedure_table minstate = table_of({&minstate_procedure});
  for (const char* in : {"NONE", "DX", "CUT"}) {
    messages.clear();
    EXPECT_NE(run_batch_records({"T3 = Project(" + std::string(in) + ",Null[1])"}, table().batch), 0);
    const std::string project_said = messages;
    messages.clear();
    EXPECT_NE(run_batch_records({"T3 = Minstate(" + std::string(in) + ")"}, minstate.batch), 0);
    EXPECT_FALSE(project_said.empty()) << in;
    EXPECT_EQ(project_said, messages) << in;
  }
  set_io_message_sink(nullptr);
  EXPECT_FALSE(exists("T3.TDS"));
  EXPECT_EQ(history(), "");
}

TEST_F(project_run, MenuKeysPThenZeroRunProject) {
  const procedure_table t = table();
  run_keys("P0" + names() + "n" + "5" + ENTER + "-1" + ENTER + ENTER, [&] { ttg_menu(t); });
  EXPECT_EQ(history(), "T2 = Project(T1,Null[5])  (3,4)\n\n");
}

TEST_F(project_run, BatchRefusesBadRecords) {
  for (const char* r : {"T3 = Project(T1)", "T3 = Project(T1,Null[1000])", "T3 = Project(T1,Null[a])",
                        "T3 = Project(T1,Keep[1])", "T3 = Project(T1,Null[tag 1])",
                        "T3 = Project(NONE,Null[1])", "T3 = Project(T1,Null[1],T2)"}) {
    EXPECT_NE(run_batch_records({r}, table().batch), 0) << r;
  }
  EXPECT_FALSE(exists("T3.TDS"));
  EXPECT_EQ(history(), "");
}

}  // namespace
}  // namespace korv::test
