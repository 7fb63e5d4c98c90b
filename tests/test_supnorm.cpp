// links: korv_abstraction_ui korv_ops
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "abstraction/minstate.h"
#include "abstraction/supnorm.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "model/io_desff.h"
#include "ops/reach.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

using word = std::vector<uint16_t>;

// The marked words of a deterministic DES without cycles.
std::set<word> marked_words(const des& d) {
  // Walks the transitions depth first with an explicit stack. Each entry holds a state and the
  // word that led to it, so a state reached by two paths is expanded twice, once per word. A
  // reachable cycle would keep the stack from ever emptying, which is why callers must pass
  // acyclic input.
  std::set<word> out;
  // Without this return an empty DES would fail at the first lookup of state 0, the start state.
  if (d.states.empty()) return out;
  std::vector<std::pair<int32_t, word>> todo{{0, {}}};
  while (!todo.empty()) {
    auto [s, w] = todo.back();
    todo.pop_back();
    if (is_marked(d.states[size_t(s)])) out.insert(w);
    for (const des_tran& t : d.states[size_t(s)].trans) {
      word longer = w;
      longer.push_back(t.event);
      todo.push_back({t.target, longer});
    }
  }
  return out;
}

// Erases the nulled events and keeps the rest in order: with 2 nulled, the word 2 1 becomes 1.
// Different words can thus share one projection.
word project(const word& w, const std::set<uint16_t>& nulled) {
  word p;
  for (uint16_t e : w)
    if (!nulled.count(e)) p.push_back(e);
  return p;
}

// S (inside the plant's marked words) is normal: every plant word with the
// projection of a word of S is in S.
bool normal(const std::set<word>& s, const std::set<word>& plant, const std::set<uint16_t>& nulled) {
  // Collects the projections of S first, then looks for a plant word outside S whose projection is
  // among them. An empty S has no images and is therefore normal.
  std::set<word> images;
  for (const word& w : s) images.insert(project(w, nulled));
  for (const word& w : plant)
    if (images.count(project(w, nulled)) && !s.count(w)) return false;
  return true;
}

// An acyclic deterministic DES: transitions only to higher states.
des random_acyclic(std::mt19937& rng, int n) {
  // Needs n of at least 1, since the last state is marked unconditionally. Some states may end up
  // unreachable, because each transition is drawn at random.
  des d;
  d.states.resize(size_t(n));
  // Stops before the last state, which has no higher target and would make the modulus below zero.
  // For n = 5 and s = 1 the modulus is 3, giving targets 2 to 4.
  for (int s = 0; s + 1 < n; ++s) {
    // One draw per event gives a state at most one transition for each label, which keeps the DES
    // deterministic.
    for (uint16_t e = 1; e <= 3; ++e)
      if (rng() % 2) add_tran(d, s, e, s + 1 + int32_t(rng() % uint32_t(n - s - 1)));
    set_marked(d.states[size_t(s)], rng() % 2 == 0);
  }
  set_marked(d.states[size_t(n - 1)], true);
  return d;
}

TEST(Supnorm, PlantEventsOutsideTheMeetCount) {
  // G: 0 -a-> 1 (marked), 0 -e-> 2 -a-> 3 (marked); E: 0 -a-> 1 (marked);
  // e erased.  "ea" has the projection of "a" and lies outside E, so
  // nothing is normal.
  const des g = make_des(4, {{0, 1, 1}, {0, 2, 2}, {2, 1, 3}}, {1, 3});
  des e = make_des(2, {{0, 1, 1}}, {1});
  // Event 5 occurs in no transition and event 1 disappears with the empty result, so neither may
  // remain forcible.
  e.forcible = {1, 5};
  const des r = supnorm_des(e, g, {2});
  EXPECT_EQ(state_count(r), 0);
  EXPECT_TRUE(r.forcible.empty());
}

// With nothing erased each word is its own projection, so the whole meet is normal. The inputs
// share just the marked word 1: event 5 is missing from G, event 3 from E. Forcible 5 must go
// although E has a selfloop on it.
TEST(Supnorm, EmptyNullListKeepsTheMeetAndForcibleEventsThatOccur) {
  const des g = make_des(3, {{0, 1, 1}, {1, 2, 2}, {0, 3, 2}}, {1, 2});
  des e = make_des(2, {{0, 1, 1}, {0, 5, 0}}, {1});
  e.forcible = {1, 5};
  const des r = supnorm_des(e, g, {});
  des want = make_des(2, {{0, 1, 1}}, {1});
  want.forcible = {1};
  EXPECT_EQ(r, want);
}

TEST(Supnorm, GeneratedCasesAreNormalContainedAndSupremal) {
  // The fixed seed makes the 300 cases repeat from run to run, so the k printed on failure
  // identifies a case.
  std::mt19937 rng(31);
  int nonempty = 0, cut = 0;
  for (int k = 0; k < 300; ++k) {
    const des g = random_acyclic(rng, 3 + k % 5);
    const des e = random_acyclic(rng, 3 + k % 4);
    const std::set<uint16_t> nulled = k % 3 == 0 ? std::set<uint16_t>{2} : std::set<uint16_t>{1};
    const des r = supnorm_des(e, g, std::vector<uint16_t>(nulled.begin(), nulled.end()));
    // The overload taking flat inputs must give the same result as the one taking des.
    ASSERT_EQ(supnorm_des(to_flat(e), to_flat(g), {nulled.begin(), nulled.end()}), r) << k;
    const std::set<word> plant = marked_words(g), legal = marked_words(e), got = marked_words(r);
    std::set<word> meet;
    for (const word& w : legal)
      if (plant.count(w)) meet.insert(w);
    for (const word& w : got) EXPECT_TRUE(meet.count(w)) << k;
    EXPECT_TRUE(normal(got, plant, nulled)) << k;
    // Brute force: the union of every normal subset of the meet.
    ASSERT_LE(meet.size(), 16u);
    const std::vector<word> m(meet.begin(), meet.end());
    std::set<word> best;
    // Each bit of mask selects one word of the meet. The limit of 16 words keeps this to 65536
    // subsets and the shift within 32 bits.
    for (uint32_t mask = 0; mask < (1u << m.size()); ++mask) {
      std::set<word> s;
      for (size_t i = 0; i < m.size(); ++i)
        if (mask >> i & 1) s.insert(m[i]);
      // Merging is sound because a union of normal sets is normal: a plant word that looks like a
      // word of the union looks like a word of some member, which already contains it. So best is
      // itself the largest normal subset.
      if (normal(s, plant, nulled)) best.insert(s.begin(), s.end());
    }
    EXPECT_EQ(got, best) << k;
    // Trim and minimal.
    des again = r;
    trim_tds(again);
    EXPECT_EQ(again, r) << k;
    EXPECT_FALSE(minimize_des(again)) << k;
    // These counters guard against a vacuous pass: enough cases must leave something, and enough
    // must lose words from the meet.
    nonempty += !got.empty();
    cut += got.size() < meet.size();
  }
  EXPECT_GT(nonempty, 50);
  EXPECT_GT(cut, 50);
}

}  // namespace
}  // namespace korv::test

// --- the Supnorm procedure -------------------------------------------------------

namespace korv::test {
namespace {

class supnorm_run : public user_dir_test {
 protected:
  // Plant: 0 -1-> 1 (m), 0 -2-> 2 -1-> 3 (m), 0 -3-> 4 (m).  Legal: 0 -1-> 1
  // (m), 0 -3-> 2 (m), forcible 1 and 3.  With 2 erased, "21" looks like
  // "1", so only "3" stays.
  void SetUp() override {
    user_dir_test::SetUp();
    des plant = make_des(5, {{0, 1, 1}, {0, 2, 2}, {2, 1, 3}, {0, 3, 4}}, {1, 3, 4});
    des legal = make_des(3, {{0, 1, 1}, {0, 3, 2}}, {1, 2});
    legal.forcible = {1, 3};
    ASSERT_GT(store_tds(cfg().user_dir + "T1", legal), 0);
    ASSERT_GT(store_tds(cfg().user_dir + "T2", plant), 0);
    // The surviving word 3 now ends in state 1, and event 1 leaves the forcible list because it no
    // longer occurs.
    want_ = make_des(2, {{0, 3, 1}}, {1});
    want_.forcible = {3};
  }
  static std::string names() { return "T1" + ENTER + "T2" + ENTER + "T3" + ENTER; }
  static procedure_table table() { return table_of({&supnorm_procedure}); }
  des want_;
};

// Label 2 is typed twice. The screen echoes both entries, while the record lists it once.
TEST_F(supnorm_run, DialogFilesTheSupremalNormalSublanguage) {
  const std::string screen =
      run_dialog(supnorm_procedure, names() + "2" + ENTER + "2" + ENTER + "-1" + ENTER + ENTER);
  EXPECT_EQ(read_file("T3.TDS"), tds_bytes(want_));
  EXPECT_EQ(history(), "T3 = Supnorm(T1,T2,[2])  (2,1)\n\n");
  const std::vector<std::string> rows = lines_of(screen);
  EXPECT_EQ(rows[0], "SUPNORM");
  EXPECT_EQ(rows[2], "TDS3 = SUPNORM (TDS1, TDS2, NULL_EVENT_LIST)");
  EXPECT_NE(screen.find("Enter name of legal language generator TDS1 ...  T1"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Enter name of plant generator TDS2 ............  T2"), std::string::npos);
  EXPECT_NE(screen.find("Enter list of event labels to be nulled by projection;\n"
                        "terminate list with -1.\n"
                        "     2      2      -1"),
            std::string::npos)
      << screen;
}

TEST_F(supnorm_run, ManyLabelsContinueOnAFreshScreen) {
  std::string keys = names();
  // Enters the even labels 102 to 400, none of which occurs in T1 or T2, so the erasure affects no
  // word.
  for (int e = 1; e <= 150; ++e) keys += std::to_string(2 * e + 100) + ENTER;
  run_dialog(supnorm_procedure, keys + "-1" + ENTER + ENTER);
  EXPECT_TRUE(exists("T3.TDS"));
  EXPECT_NE(history().find("[102,104,"), std::string::npos);
  // Entries wrap every ten labels; the last page starts with the header.
  const std::string r0 = row(0), r2 = row(2);
  EXPECT_EQ(r0.substr(0, 7), "SUPNORM");
  EXPECT_EQ(r2.substr(0, 66), "Continue to enter list of event labels to be nulled by projection;");
  // The long record is wrapped; read back, it runs to the same file.
  const std::string file = read_file("T3.TDS"), record = history();
  ASSERT_NE(record.find("\n     "), std::string::npos) << record;
  // Result and history are removed first, so the comparisons below can pass only if the batch run
  // writes both again.
  std::filesystem::remove(path("T3.TDS"));
  std::filesystem::remove(path("MAKEIT.TXT"));
  EXPECT_EQ(run_batch_records(split_records(record), table().batch), 0);
  EXPECT_EQ(read_file("T3.TDS"), file);
  EXPECT_EQ(history(), record);
}

TEST_F(supnorm_run, TicksInEitherInputStopTheRun) {
  des timed = make_des(2, {{0, 0, 1}, {1, 1, 0}}, {1});
  for (const char* which : {"T1", "T2"}) {
    ASSERT_GT(store_tds(cfg().user_dir + which, timed), 0);
    const std::vector<std::string> rows =
        lines_of(run_dialog(supnorm_procedure, names() + "-1" + ENTER + ENTER));
    EXPECT_EQ(rows[15], "There are either TICKs in your TDS (operation not defined)");
    EXPECT_EQ(rows[16], "or you used 0 as event label which is reserved for TICK");
    EXPECT_EQ(rows[17], "In the latter case you can use Convert to remap event labels.");
    EXPECT_FALSE(exists("T3.TDS"));
    EXPECT_EQ(history(), "");
    EXPECT_EQ(keys_left(), 0u);
  }
}

TEST_F(supnorm_run, NondeterministicInputIsRefused) {
  // State 0 gets two transitions on event 1, to states 1 and 2.
  ASSERT_GT(store_tds(cfg().user_dir + "T2", make_des(3, {{0, 1, 1}, {0, 1, 2}}, {1})), 0);
  run_dialog(supnorm_procedure, names() + "-1" + ENTER + ENTER);
  EXPECT_EQ(row(15).substr(0, 22), "T2 is nondeterministic");
  EXPECT_FALSE(exists("T3.TDS"));
  EXPECT_EQ(history(), "");
}

TEST_F(supnorm_run, EscapeFilesNothing) {
  // Escape comes at the label list, after one label, and at the prompt for the second name.
  for (const std::string& keys : {names() + ESC, names() + "2" + ENTER + ESC, "T1" + ENTER + ESC}) {
    run_dialog(supnorm_procedure, keys);
    EXPECT_FALSE(exists("T3.TDS"));
    EXPECT_EQ(history(), "");
  }
}

TEST_F(supnorm_run, BatchAndProgramReplayTheRecord) {
  run_dialog(supnorm_procedure, names() + "2" + ENTER + "-1" + ENTER + ENTER);
  const std::string file = read_file("T3.TDS"), record = history();
  std::filesystem::remove(path("T3.TDS"));
  std::filesystem::remove(path("MAKEIT.TXT"));
  EXPECT_EQ(run_batch_records(split_records(record), table().batch), 0);
  EXPECT_EQ(read_file("T3.TDS"), file);
  EXPECT_EQ(history(), record);

  // Through the program.
  std::filesystem::remove(path("T3.TDS"));
  std::filesystem::remove(path("MAKEIT.TXT"));
  const std::string ini = (root_ / "program.ini").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program starts.
  std::ofstream(ini) << cfg().user_dir_text << "\nCLOCK 0\n";
  setenv("KORV_INI", ini.c_str(), 1);
  // The single quotes keep the shell from interpreting the parentheses, brackets and spaces of the
  // record.
  const std::string command = std::string("'") + KORV_BINARY + "' run -C '" + cfg().user_dir_text +
                              "' -e 'T3 = Supnorm(T1,T2,[2])  (2,1)' 2>/dev/null";
  // A non-fatal check, so that a failure still reaches the unsetenv below and the variable does
  // not leak into later tests.
  EXPECT_EQ(std::system(command.c_str()), 0);
  unsetenv("KORV_INI");
  EXPECT_EQ(read_file("T3.TDS"), file);
  EXPECT_EQ(history(), record);
}

TEST_F(supnorm_run, MenuKeysRThenOne) {
  const procedure_table t = table();
  run_keys("R1" + names() + "-1" + ENTER + ENTER, [&] { ttg_menu(t); });
  // Nothing is erased, so words 1 and 3 both stay. Their end states are marked and have no
  // transitions, so they merge, leaving two states and two transitions.
  EXPECT_EQ(history(), "T3 = Supnorm(T1,T2,[])  (2,2)\n\n");
}

TEST_F(supnorm_run, BatchRefusesBadRecords) {
  // The defects in turn: no label list, label 1000, a label that is no number, an input that was
  // not stored, a second list, and counts that differ from the real (2,1).
  for (const char* r : {"T3 = Supnorm(T1,T2)", "T3 = Supnorm(T1,T2,[1000])", "T3 = Supnorm(T1,T2,[a])",
                        "T3 = Supnorm(T1,NONE,[1])", "T3 = Supnorm(T1,T2,[1],[2])",
                        "T3 = Supnorm(T1,T2,[2])  (5,5)"}) {
    EXPECT_NE(run_batch_records({r}, table().batch), 0) << r;
  }
  EXPECT_EQ(read_file("T3.TDS"), tds_bytes(want_));  // the count mismatch files first
}

}  // namespace
}  // namespace korv::test
