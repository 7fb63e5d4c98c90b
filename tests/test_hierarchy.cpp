// links: korv_abstraction_ui korv_ops
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "abstraction/determinism.h"
#include "abstraction/hierarchy.h"
#include "abstraction/minstate.h"
#include "abstraction/vocalize.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "model/io_desff.h"
#include "ops/reach.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// Takes the DES by value, so a caller's original stays as it was and a call can be nested in an
// expected value. Each pair is {state, output}; the state is used as an unchecked index and must
// exist.
des with_outputs(des d, std::initializer_list<std::pair<int32_t, int>> outputs) {
  for (auto [s, o] : outputs) set_vocal_output(d.states[size_t(s)], o);
  return d;
}

// Marker bits, outputs and transitions, one state per line, for messages.
std::string text_of(const des& d) {
  std::string s;
  for (size_t i = 0; i < d.states.size(); ++i) {
    // State 0, marked and silent, with event 1 to state 2 prints as "0m v0: 1>2".
    s += std::to_string(i) + (is_marked(d.states[i]) ? "m" : "") + " v" +
         std::to_string(vocal_output(d.states[i])) + ":";
    for (const des_tran& t : d.states[i].trans)
      s += " " + std::to_string(t.event) + ">" + std::to_string(t.target);
    s += "\n";
  }
  return s;
}

// Two deterministic DES whose states pair up from state 0 with equal marker
// bits, outputs (when `outputs`) and event sets.
bool same_behaviour(const des& a, const des& b, bool outputs) {
  // State 0 is the start pair below, so an empty DES has to be settled first; two empty ones count
  // as equal.
  if (a.states.empty() || b.states.empty()) return a.states.empty() == b.states.empty();
  // A pair enters seen when it is queued, not when it is taken out. Each pair is therefore queued
  // at most once, which ends the walk on cyclic DES.
  std::set<std::pair<int32_t, int32_t>> seen{{0, 0}};
  std::vector<std::pair<int32_t, int32_t>> todo{{0, 0}};
  while (!todo.empty()) {
    auto [p, q] = todo.back();
    todo.pop_back();
    const des_state& x = a.states[size_t(p)];
    const des_state& y = b.states[size_t(q)];
    // Comparing the list lengths here lets the loop below use one index for both lists.
    if (is_marked(x) != is_marked(y) || x.trans.size() != y.trans.size()) return false;
    if (outputs && vocal_output(x) != vocal_output(y)) return false;
    // Transitions are compared position by position, so both lists must hold their events in the
    // same order. Targets may differ in number; they only form the next pair to compare.
    for (size_t i = 0; i < x.trans.size(); ++i) {
      if (x.trans[i].event != y.trans[i].event) return false;
      std::pair<int32_t, int32_t> next{x.trans[i].target, y.trans[i].target};
      if (seen.insert(next).second) todo.push_back(next);
    }
  }
  return true;
}

// Every reached vocal state is reached one way only, and its last digit
// says which.  (Silent states equivalent in all they lead to may merge.)
bool output_control_consistent(const des& d) {
  // One value per state: 0 for states to skip, 1 when reached the uncontrollable way, 2 the
  // controllable way, 3 both ways.
  const std::vector<uint8_t> sets = output_status_sets(d.states);
  for (size_t x = 0; x < d.states.size(); ++x) {
    const int out = vocal_output(d.states[x]);
    if (out == 0 || sets[x] == 0) continue;
    // With status 2 an output of 201 passes and 200 fails; with status 1 it is the reverse. Status
    // 3 fails whatever the digit, because such a state should have been split.
    if (sets[x] == 3 || out % 10 != (sets[x] == 2 ? 1 : 0)) return false;
  }
  return true;
}

// A random deterministic DES without ticks: events 1..6, some states vocal
// (10..40), state 0 silent.
des random_vocal_des(std::mt19937& rng, int n) {
  des d;
  d.states.resize(size_t(n));
  for (int s = 0; s < n; ++s) {
    // At most one transition per event is added, which makes the result deterministic, and event 0
    // is left out because it is the tick. The number and order of rng() draws decide what a seed
    // yields, so changing them also changes the pinned fingerprints further down.
    for (uint16_t e = 1; e <= 6; ++e)
      if (rng() % 3 == 0) add_tran(d, s, e, int32_t(rng() % uint32_t(n)));
    set_marked(d.states[size_t(s)], rng() % 3 == 0);
    // The short circuit keeps state 0 silent and also draws no number for it.
    if (s > 0 && rng() % 3 == 0) set_vocal_output(d.states[size_t(s)], 10 + int(rng() % 4) * 10);
  }
  return d;
}

// --- Vocalize ------------------------------------------------------------------

TEST(Vocalize, CopiesPerOutputInAscendingOrder) {
  // 0 -1-> 2, 1 -3-> 2, 0 -5-> 1: state 2 entered with outputs 30 and 20.
  des d = make_des(3, {{0, 1, 2}, {0, 5, 1}, {1, 3, 2}, {2, 7, 0}}, {2});
  std::vector<vocal_entry> list;
  // The arguments are source, event and output; the target is looked up in d, as the finished list
  // at the end of this test shows.
  ASSERT_TRUE(vocal_list_add_named(list, d, 0, 1, 30));
  ASSERT_TRUE(vocal_list_add_named(list, d, 1, 3, 20));
  vocalize_des(d, list);
  // Copies 3 (output 20) and 4 (output 30); state 2 is no longer entered
  // and goes, so they become 2 and 3.
  des want = make_des(4, {{0, 1, 3}, {0, 5, 1}, {1, 3, 2}, {2, 7, 0}, {3, 7, 0}}, {2, 3});
  // Both copies keep the marker of state 2 and its transition 7 to 0; they differ only in output.
  want = with_outputs(want, {{2, 20}, {3, 30}});
  EXPECT_EQ(d, want) << text_of(d);
  // The list still gives the target as 2, the number it had before the copies were made, although
  // that state is gone from d.
  EXPECT_EQ(list, (std::vector<vocal_entry>{{0, 1, 2, 30}, {1, 3, 2, 20}}));
}

TEST(Vocalize, SameOutputOneCopyAndNamedSelfLoopFollowsItsOutput) {
  // 0 -1-> 1, 0 -3-> 1 both with output 10; 1 -5-> 1 named with 20.
  des d = make_des(2, {{0, 1, 1}, {0, 3, 1}, {1, 5, 1}});
  std::vector<vocal_entry> list;
  ASSERT_TRUE(vocal_list_add_named(list, d, 0, 1, 10));
  ASSERT_TRUE(vocal_list_add_named(list, d, 0, 3, 10));
  ASSERT_TRUE(vocal_list_add_named(list, d, 1, 5, 20));
  vocalize_des(d, list);
  // Copies: 2 = (1,10), 3 = (1,20); each copy's loop leads to copy 3.
  des want = make_des(3, {{0, 1, 1}, {0, 3, 1}, {1, 5, 2}, {2, 5, 2}});
  want = with_outputs(want, {{1, 10}, {2, 20}});
  EXPECT_EQ(d, want) << text_of(d);
  // The named self-loop is added to the list again for each copy of state 1, with sources 2 and 3.
  // These are the numbers given before unreachable states are dropped, and the target stays the
  // original state 1.
  EXPECT_EQ(list, (std::vector<vocal_entry>{
                      {0, 1, 1, 10}, {0, 3, 1, 10}, {1, 5, 1, 20}, {2, 5, 1, 20}, {3, 5, 1, 20}}));
}

TEST(Vocalize, RefusedEntriesAndTheStar) {
  des d = make_des(3, {{0, 1, 1}, {1, 1, 2}, {2, 2, 0}});
  std::vector<vocal_entry> list;
  // The four refusals leave the list untouched, as the check for an empty list below confirms.
  EXPECT_FALSE(vocal_list_add_named(list, d, 0, 3, 10));   // no such transition
  EXPECT_FALSE(vocal_list_add_named(list, d, 0, 1, 9));    // output too small
  EXPECT_FALSE(vocal_list_add_named(list, d, 0, 1, 100));  // too large
  EXPECT_FALSE(vocal_list_add_named(list, d, 3, 1, 10));   // no such state
  // Naming an event that no state has counts as success with nothing added, unlike a named entry
  // for a missing transition. The dialog relies on this when "*" is entered with event 9.
  EXPECT_TRUE(vocal_list_add_all(list, d, 9, 10));         // nobody has 9: nothing
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(vocal_list_add_all(list, d, 1, 40));
  // States 0 and 1 have event 1 and state 2 has not, so the star adds two entries.
  EXPECT_EQ(list, (std::vector<vocal_entry>{{0, 1, 1, 40}, {1, 1, 2, 40}}));
  // A later output for the same transition replaces the earlier one.
  EXPECT_TRUE(vocal_list_add_named(list, d, 1, 1, 50));
  EXPECT_EQ(list, (std::vector<vocal_entry>{{0, 1, 1, 40}, {1, 1, 2, 50}}));
}

TEST(Vocalize, StateZeroStaysAndEmptyListOnlyReaches) {
  des d = make_des(3, {{0, 1, 1}, {1, 2, 0}});  // state 2 unreachable
  std::vector<vocal_entry> list;
  des plain = d;
  // An empty list makes no copies, but the unreachable state 2 is still removed.
  vocalize_des(plain, list);
  EXPECT_EQ(plain, make_des(2, {{0, 1, 1}, {1, 2, 0}}));
  ASSERT_TRUE(vocal_list_add_named(list, d, 1, 2, 10));
  // The copy of state 0 starts as state 3 and becomes 2 once the unreachable state 2 is dropped.
  // It takes over the transition 1 to state 1, so the walk goes on from the silent and the vocal
  // version alike.
  vocalize_des(d, list);
  // State 0's only entry is named, yet state 0 stays and stays silent.
  EXPECT_EQ(d, with_outputs(make_des(3, {{0, 1, 1}, {1, 2, 2}, {2, 1, 1}}), {{2, 10}}))
      << text_of(d);
}

// --- Outconsis -----------------------------------------------------------------

TEST(Outconsis, DigitsByHowAStateIsReached) {
  struct row {
    const char* what;
    des in;
    des want;
  };
  // Odd events are controllable and give the last digit 1; even ones give 0. A two-digit output
  // gets the digit appended (20 becomes 201), a three-digit one has its last digit replaced (471
  // becomes 470). One controllable event on the silent way to a vocal state is enough for 1: in
  // "through a silent state" the last event is 2, yet the first was 1, so 30 becomes 301.
  const row rows[] = {
      {"controllable only", with_outputs(make_des(2, {{0, 1, 1}}), {{1, 20}}),
       with_outputs(make_des(2, {{0, 1, 1}}), {{1, 201}})},
      {"uncontrollable only", with_outputs(make_des(2, {{0, 2, 1}}), {{1, 20}}),
       with_outputs(make_des(2, {{0, 2, 1}}), {{1, 200}})},
      {"both: split", with_outputs(make_des(2, {{0, 1, 1}, {0, 2, 1}}), {{1, 20}}),
       with_outputs(make_des(3, {{0, 1, 2}, {0, 2, 1}}), {{1, 200}, {2, 201}})},
      {"tens kept", with_outputs(make_des(2, {{0, 1, 1}}), {{1, 471}}),
       with_outputs(make_des(2, {{0, 1, 1}}), {{1, 471}})},
      {"tens kept, digit 0", with_outputs(make_des(2, {{0, 2, 1}}), {{1, 471}}),
       with_outputs(make_des(2, {{0, 2, 1}}), {{1, 470}})},
      {"through a silent state", with_outputs(make_des(3, {{0, 1, 1}, {1, 2, 2}}), {{2, 30}}),
       with_outputs(make_des(3, {{0, 1, 1}, {1, 2, 2}}), {{2, 301}})},
      // The copy of state 0 takes its own self-loop too: "2" ends at 200.
      {"self-loop on state 0", with_outputs(make_des(2, {{0, 1, 0}, {0, 2, 1}}), {{1, 20}}),
       with_outputs(make_des(4, {{0, 1, 2}, {0, 2, 1}, {2, 1, 2}, {2, 2, 3}}), {{1, 200}, {3, 201}})},
  };
  for (const row& r : rows) {
    des d = r.in;
    ASSERT_EQ(make_output_consistent(d), 0) << r.what;
    EXPECT_EQ(d, r.want) << r.what << "\n" << text_of(d);
    EXPECT_TRUE(output_control_consistent(d)) << r.what;
  }
}

TEST(Outconsis, LoopingSilentDesSettles) {
  // The silent states form the cycle 0, 2, 1, 0, and controllable event 1 lies on it. How a state
  // is reached therefore feeds back into itself, and the computation has to come to rest without
  // any vocal state to stop at.
  des d = make_des(3, {{0, 2, 2}, {1, 1, 0}, {1, 4, 0}, {2, 4, 1}});
  des before = d;
  ASSERT_EQ(make_output_consistent(d), 0);
  EXPECT_TRUE(output_control_consistent(d)) << text_of(d);
  // Outputs can be compared here because silent states gain no digit. The generated cases below
  // pass false, since 20 turning into 200 or 201 is expected there.
  EXPECT_TRUE(same_behaviour(d, before, true)) << text_of(d);
}

TEST(Outconsis, NoOutputsOnlyReachAndMinimize) {
  // State 3 is unreachable, and states 1 and 2 are alike: unmarked, silent, event 3 to state 0.
  // Reaching drops the first and minimizing merges the other two.
  des d = make_des(4, {{0, 1, 1}, {0, 2, 2}, {1, 3, 0}, {2, 3, 0}}, {0});
  des want = d;
  reach_tds(want);
  minimize_des(want);
  ASSERT_EQ(make_output_consistent(d), 0);
  EXPECT_EQ(d, want) << text_of(d);
}

TEST(Outconsis, GeneratedCasesBecomeConsistentAndKeepTheirLanguage) {
  // The fixed seed gives the same 300 cases on each run, with 2 to 10 states, so a failure can be
  // repeated.
  std::mt19937 rng(12);
  for (int k = 0; k < 300; ++k) {
    des d = random_vocal_des(rng, 2 + k % 9);
    des before = d;
    ASSERT_EQ(make_output_consistent(d), 0) << text_of(before);
    EXPECT_TRUE(output_control_consistent(d)) << text_of(before) << "->\n" << text_of(d);
    EXPECT_TRUE(same_behaviour(d, before, false)) << text_of(before) << "->\n" << text_of(d);
  }
}

// Every state, transition and output of the results matters to the files
// written: the results on larger generated DES (many splits and moves) are
// pinned by a fingerprint of their states, lists and outputs.
uint64_t fingerprint(uint64_t h, const des& d) {
  // XOR followed by a multiplication makes the result depend on the order of the values as well as
  // on the values, so a mere renumbering of states shows up too.
  auto put = [&](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  put(d.states.size());
  for (const des_state& s : d.states) {
    put(s.flags);
    // The length goes in before the list, so moving a transition from one state's list to the next
    // changes the fingerprint.
    put(s.trans.size());
    // The target is shifted above the 16 bits of the event, so the two cannot overlap. Going
    // through uint32_t first keeps a negative target from spreading its sign into the upper half.
    for (const des_tran& t : s.trans) put(uint64_t(uint32_t(t.target)) << 16 | t.event);
  }
  return h;
}

TEST(Outconsis, GeneratedResultsStayTheSame) {
  std::mt19937 rng(21);
  uint64_t consistent = 0xCBF29CE484222325ull, high = consistent;
  for (int k = 0; k < 200; ++k) {
    const des d = random_vocal_des(rng, 20 + k);
    des c = d, h = d;
    // The return code is mixed in along with the DES. The argument c is bound by reference, so
    // fingerprint reads the DES after make_output_consistent has changed it, in whatever order the
    // arguments are evaluated.
    consistent = fingerprint(consistent * 31 + uint64_t(make_output_consistent(c)), c);
    higen_des(h);
    high = fingerprint(high, h);
  }
  // Both values cover state numbering, transition order and flags over 200 DES of 20 to 219
  // states. A change meant only to make the operations faster must leave them as they are.
  EXPECT_EQ(consistent, 0x10A43E6F3B2EF345ull);
  EXPECT_EQ(high, 0x8160C1835FB070ADull);
}

// --- Hiconsis ------------------------------------------------------------------

TEST(Hiconsis, FreshOutputForAnAmbiguousControllableTransition) {
  // 0 -1-> 1 (silent) -2-> 2 (20), 1 -4-> 3 (30): after 1, either output
  // may come, so state 1 gets a fresh output.
  des d = with_outputs(make_des(4, {{0, 1, 1}, {1, 2, 2}, {1, 4, 3}}), {{2, 20}, {3, 30}});
  // State 1 gets 10, the lowest output not in use, and the digit 1 for event 1, hence 101. Being
  // vocal, it now ends the controllable step: states 2 and 3 are reached from it by events 2 and 4
  // alone, so they become 200 and 300. Had state 1 stayed silent, event 1 would have given them
  // the digit 1.
  ASSERT_EQ(make_hierarchically_consistent(d), 0);
  EXPECT_EQ(d, with_outputs(make_des(4, {{0, 1, 1}, {1, 2, 2}, {1, 4, 3}}),
                            {{1, 101}, {2, 200}, {3, 300}}))
      << text_of(d);
}

TEST(Hiconsis, OverflowWhenFreshOutputsRunOut) {
  // 91 controllable branches, each into a silent state with two vocal
  // successors: more fresh outputs than 10..99 minus the used 20, 30.  A
  // silent tail of its own length keeps each branch apart.
  des d;
  // The number of the next free state; it equals the size of d.states once the resize that follows
  // each increase has run.
  int32_t next = 1;
  d.states.resize(1);
  for (int b = 0; b < 91; ++b) {
    const int32_t mid = next++, x = next++, y = next++;
    d.states.resize(size_t(next));
    // Events 1, 3, up to 181 are distinct and odd, so state 0 stays deterministic and each branch
    // starts with a controllable step. Events 2 and 4 after it are uncontrollable, which leaves
    // the choice between outputs 20 and 30 open.
    add_tran(d, 0, uint16_t(2 * b + 1), mid);
    add_tran(d, mid, 2, x);
    add_tran(d, mid, 4, y);
    // Hangs a chain of b states on x: each round appends one state and moves at to it. Branch 0
    // gets none and branch 90 gets 90, so no two branches can be merged.
    for (int32_t at = x, k = 0; k < b; ++k, at = next - 1) {
      d.states.resize(size_t(++next));
      add_tran(d, at, 6, next - 1);
    }
    set_vocal_output(d.states[size_t(x)], 20);
    set_vocal_output(d.states[size_t(y)], 30);
  }
  // A return of 1 reports the overflow: 90 values less the two in use leave 88 for 91 branches.
  EXPECT_EQ(make_hierarchically_consistent(d), 1);
}

TEST(Hiconsis, GeneratedCasesAreAFixpoint) {
  std::mt19937 rng(13);
  int settled = 0;
  for (int k = 0; k < 200; ++k) {
    des d = random_vocal_des(rng, 2 + k % 8);
    des before = d;
    // A case that cannot be made consistent is skipped. The count checked after the loop keeps the
    // test from passing with hardly any case examined.
    if (make_hierarchically_consistent(d) != 0) continue;
    ++settled;
    EXPECT_TRUE(output_control_consistent(d)) << text_of(before) << "->\n" << text_of(d);
    EXPECT_TRUE(same_behaviour(d, before, false)) << text_of(before);
    // Hierarchically consistent: Hiconsis finds nothing more to do, and the
    // high-level generator is deterministic.
    des again = d;
    // A second run has to give exactly the same DES, state numbers included, and not merely the
    // same language.
    ASSERT_EQ(make_hierarchically_consistent(again), 0);
    EXPECT_EQ(again, d) << text_of(before) << "->\n" << text_of(d);
    des high = d;
    ASSERT_EQ(higen_des(high), 0);
    EXPECT_EQ(check_deterministic(high.states), 1);
  }
  EXPECT_GT(settled, 150);
}

// --- Higen ---------------------------------------------------------------------

TEST(Higen, OutputsBecomeLabelsAndSilentStepsVanish) {
  // 0 -1-> 1 (121) -2-> 2 (silent, marked) -4-> 3 (120).
  des d = with_outputs(make_des(4, {{0, 1, 1}, {1, 2, 2}, {2, 4, 3}}, {2}), {{1, 121}, {3, 120}});
  // Set so that the comparison below shows the forcible events being dropped: they name low-level
  // events, which the result no longer has.
  d.forcible = {1};
  // State 0 reaches state 1 under label 121. From there the way through silent state 2 arrives at
  // state 3 under 120; state 2 vanishes and state 3 is renumbered 2.
  ASSERT_EQ(higen_des(d), 0);
  // State 1 is marked through its marked silent successor.
  EXPECT_EQ(d, make_des(3, {{0, 121, 1}, {1, 120, 2}}, {1}));
}

TEST(Higen, TwoTargetsWithOneOutputAreMergedByFreshLabels) {
  // 0 -1-> 1 (10) -3-> 3 (20); 0 -5-> 2 (10) -5-> 4 (30).
  des d = with_outputs(make_des(5, {{0, 1, 1}, {1, 3, 3}, {0, 5, 2}, {2, 5, 4}}, {3}),
                       {{1, 10}, {2, 10}, {3, 20}, {4, 30}});
  std::vector<uint16_t> null_list;
  des h = d;
  ASSERT_TRUE(build_high_level(h, null_list));
  EXPECT_EQ(null_list, (std::vector<uint16_t>{0}));  // no silent target: 0 is free and fresh
  ASSERT_EQ(higen_des(d), 0);
  // Label 10 leads to both 1 and 2, so the two become one state that offers 20 and 30 together.
  // The old states 3 and 4 follow as 2 and 3, and the marker moves with the old state 3.
  EXPECT_EQ(d, make_des(4, {{0, 10, 1}, {1, 20, 2}, {1, 30, 3}}, {2}));
}

// Large DES go the direct way from a flat high-level graph; the editable
// one, determinized, gives the same bytes.
TEST(Higen, LargeDesMatchTheEditableRoute) {
  for (const uint32_t seed : {3u, 4u}) {
    std::mt19937 rng(seed);
    const int32_t n = 6000;
    des d;
    d.states.resize(size_t(n));
    for (int32_t s = 0; s < n; ++s) {
      // The reference stays valid through the loop body because d.states was given its full size
      // beforehand.
      des_state& st = d.states[size_t(s)];
      // Step k uses event 2k-1 or 2k, so the three steps take theirs from 1-2, 3-4 and 5-6, and
      // the occasional extra transition uses 7. No event occurs twice in a state, and the step to
      // s+1 makes all 6000 states reachable.
      for (int32_t k = 1; k <= 3; ++k)
        if (k < 3 || rng() % 2) tran_insert(st.trans, {(s + k) % n, uint16_t(2 * k - 1 + rng() % 2)});
      if (rng() % 50 == 0) tran_insert(st.trans, {int32_t(rng() % uint32_t(n)), 7});
      set_marked(st, rng() % 5 == 0);
      // Seed 3 draws from six outputs, 10 to 15, so many targets share a label; seed 4 spreads
      // over 40.
      if (s > 0 && rng() % 5 != 0) set_vocal_output(st, 10 + int(rng() % (seed == 3 ? 6 : 40)));
    }
    des ref = d;
    std::vector<uint16_t> null_list;
    // The result is false here, where the five-state DES above gave true. The graph left in
    // ref.states must still be determinized with the labels in null_list before it can be
    // compared.
    ASSERT_FALSE(build_high_level(ref, null_list));
    determinize_des(ref.states, null_list);
    // higen_des leaves no forcible events, and the byte comparison would notice any that remained.
    ref.forcible.clear();
    ASSERT_EQ(higen_des(d), 0);
    EXPECT_EQ(tds_bytes(d), tds_bytes(ref)) << seed;
    // Guards against a comparison of two results that have collapsed to almost nothing.
    EXPECT_GT(state_count(d), 100) << seed;
  }
}

TEST(Higen, GeneratedCasesDeterministicAndMinimal) {
  std::mt19937 rng(14);
  int repaired = 0;
  for (int k = 0; k < 200; ++k) {
    des d = random_vocal_des(rng, 2 + k % 10);
    des high = d;
    ASSERT_EQ(higen_des(high), 0);
    EXPECT_EQ(check_deterministic(high.states), 1) << text_of(d);
    EXPECT_TRUE(high.forcible.empty());
    des again = high;
    reach_tds(again);
    // False means nothing was left to merge. The comparison after it also shows that reaching
    // neither dropped nor renumbered a state.
    EXPECT_FALSE(minimize_des(again)) << text_of(d);
    EXPECT_EQ(again, high);
    // Unreached padding takes a large DES the direct way; same bytes.
    des padded = d;
    // The added states have no transitions in or out. They lift the state count just past the
    // limit for the route used on small DES, and reaching has to remove them again.
    padded.states.resize(fresh_route_limit + 1);
    ASSERT_EQ(higen_des(padded), 0);
    EXPECT_EQ(tds_bytes(padded), tds_bytes(high)) << text_of(d);
    // Counts the deterministic inputs for which build_high_level lists more than one null label,
    // working on a copy because the call rewrites its argument. The final check demands more than
    // 20 such cases, so this route is really exercised.
    repaired += check_deterministic(d.states) == 1 && [&] {
      des h = d;
      std::vector<uint16_t> null_list;
      return build_high_level(h, null_list) && null_list.size() > 1;
    }();
  }
  EXPECT_GT(repaired, 20);
}

}  // namespace
}  // namespace korv::test

// --- the procedures ----------------------------------------------------------------

namespace korv::test {
namespace {

// Each test starts with T1 freshly stored. Dialogs and batch records run inside the test process,
// while program() starts the real binary on the same directory, so that the routes can be compared
// by file bytes and history text.
class hierarchy_run : public user_dir_test {
 protected:
  // 0 (m) -1-> 1 -2-> 2 -4-> 0, 0 -3-> 2.
  void SetUp() override {
    // Has to come before the store, which writes into cfg().user_dir.
    user_dir_test::SetUp();
    des d = make_des(3, {{0, 1, 1}, {1, 2, 2}, {2, 4, 0}, {0, 3, 2}}, {0});
    // Event 3 is forcible so that the tests see it kept by Vocalize and dropped by Higen.
    d.forcible = {3};
    ASSERT_GT(store_tds(cfg().user_dir + "T1", d), 0);
  }
  static std::string names(const char* in, const char* out) {
    return std::string(in) + ENTER + out + ENTER;
  }
  // The source is a string so that "*" can be typed as well as a number.
  static std::string entry(const std::string& s, int e, int o) {
    return s + ENTER + std::to_string(e) + ENTER + std::to_string(o) + ENTER;
  }
  static procedure_table table() {
    return table_of({&vocalize_procedure, &outconsis_procedure, &hiconsis_procedure,
                     &higen_procedure});
  }
  // Runs one record through the program; its exit status.
  int program(const std::string& record) {
    const std::string ini = (root_ / "program.ini").string();
    // The stream is a temporary, closed at the end of this statement, so the settings are on disk
    // before the program starts.
    std::ofstream(ini) << cfg().user_dir_text << "\nCLOCK 0\n";
    // The child inherits the variable. It is removed again after the run so that later code in
    // this process does not see it.
    setenv("KORV_INI", ini.c_str(), 1);
    // The paths and the record stand in single quotes for the shell, so a record must not contain
    // a single quote itself.
    const std::string command = std::string("'") + KORV_BINARY + "' run -C '" +
                                cfg().user_dir_text + "' -e '" + record + "' 2>'" +
                                (root_ / "stderr.txt").string() + "'";
    // Compare the result with 0 only: on POSIX systems std::system returns a wait status, not the
    // plain exit code.
    const int rc = std::system(command.c_str());
    unsetenv("KORV_INI");
    return rc;
  }
  std::string program_errors() const {
    // The file is overwritten by each run, so this gives the messages of the latest program()
    // call.
    std::ifstream f(root_ / "stderr.txt");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // T1 and T2 stay, since the replays read them; a test that needs T2 gone removes it itself.
  // Removing a file that does not exist is no error.
  void clear() {
    for (const char* f : {"T3.TDS", "T4.TDS", "T5.TDS", "MAKEIT.TXT"})
      std::filesystem::remove(path(f));
  }
};

// State 2 entered by 1 -2-> and 0 -3-> with output 20: one copy, and
// state 2 itself goes.
des vocalized() {
  des d = make_des(3, {{0, 1, 1}, {0, 3, 2}, {1, 2, 2}, {2, 4, 0}}, {0});
  set_vocal_output(d.states[2], 20);
  d.forcible = {3};
  return d;
}

TEST_F(hierarchy_run, VocalizeDialog) {
  // Of the five entries, the second names a missing transition and the fifth has an output below
  // 10, so both are refused. The -1 ends the list, and the last Enter answers the return prompt.
  const std::string screen = run_dialog(
      vocalize_procedure, names("T1", "T2") + entry("1", 2, 20) + entry("0", 2, 20) +
                              entry("0", 3, 20) + entry("*", 9, 30) + entry("1", 2, 9) + "-1" +
                              ENTER + ENTER);
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(vocalized()));
  // The record lists the triples by source state, not in the order typed, and leaves the outputs
  // out. (3,4) are the states and transitions of the result.
  EXPECT_EQ(history(), "T2 = Vocalize(T1,[[0,3,2],[1,2,2]])  (3,4)\n\n");
  const std::vector<std::string> rows = lines_of(screen);
  EXPECT_EQ(rows[0], "VOCALIZE");
  EXPECT_EQ(rows[2], "TDS2 = VOCALIZE (TDS1, VOCAL_LIST)");
  EXPECT_EQ(rows[4], "Enter list of triples [source state, event, vocal output].");
  EXPECT_EQ(rows[5], "To vocalize all instances of an event, enter * for Exit state.");
  EXPECT_EQ(rows[6], "Press <Enter> after each element and quit with -1.");
  EXPECT_EQ(rows[8], "Source state:  1    Event:  2           Target state vocal output:  20");
  // 0 has no event 2: refused, the message two rows below, entry goes on.
  EXPECT_EQ(rows[9], "Source state:  0    Event:  2           Target state vocal output:  20");
  EXPECT_EQ(rows[11], "This entry is illegal; please reenter!");
  EXPECT_EQ(rows[13], "Source state:  0    Event:  3           Target state vocal output:  20");
  EXPECT_EQ(rows[14], "Source state:  *    Event:  9           Target state vocal output:  30");
  EXPECT_EQ(rows[17], "This entry is illegal; please reenter!");  // output 9
}

TEST_F(hierarchy_run, VocalizeEntryScrollsUnderItsHeader) {
  std::string keys = names("T1", "T2");
  // Twenty outputs, 20 to 39, for one and the same transition. The keys stop before -1, so the
  // screen returned is that of a dialog still waiting for input.
  for (int k = 0; k < 20; ++k) keys += entry("1", 2, 20 + k);
  const std::vector<std::string> rows = lines_of(run_dialog(vocalize_procedure, keys));
  EXPECT_EQ(rows[0], "VOCALIZE");
  EXPECT_EQ(rows[4], "Enter list of triples [source state, event, vocal output].");
  EXPECT_EQ(rows[6], "Press <Enter> after each element and quit with -1.");
  EXPECT_EQ(rows[7], "");
  EXPECT_EQ(rows[20], "Source state:  1    Event:  2           Target state vocal output:  39");
  EXPECT_EQ(rows[21], "Source state:");
  EXPECT_EQ(rows[23].substr(0, 5), "Press");
  // The last output given for the transition is the one that counts.
  run_dialog(vocalize_procedure, keys + "-1" + ENTER + ENTER);
  // Only the transition from state 1 is vocalized. State 2 is still entered from 0 by event 3, so
  // it stays, and its copy is state 3.
  des only = make_des(4, {{0, 1, 1}, {0, 3, 2}, {1, 2, 3}, {2, 4, 0}, {3, 4, 0}}, {0});
  set_vocal_output(only.states[3], 39);
  only.forcible = {3};
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(only));
}

// A refusal near the bottom moves the entries up so that the message stays
// on the screen above the next entry (it used to land on the hint row and be
// wiped by the next scroll).
TEST_F(hierarchy_run, VocalizeRefusalNearTheBottomStaysOnScreen) {
  // The counts lie around the point where scrolling starts: 8 puts the refused entry on row 16, 9
  // on row 17 without a scroll, and larger counts hold it at 17. The message then stands on row 19
  // and the next prompt on row 21.
  for (int accepted : {8, 9, 12, 13, 30}) {
    std::string keys = names("T1", "T2");
    for (int k = 0; k < accepted; ++k) keys += entry("1", 2, 20 + k % 70);
    keys += entry("0", 2, 20);  // state 0 has no event 2
    const std::vector<std::string> rows = lines_of(run_dialog(vocalize_procedure, keys));
    const int at = std::min(8 + accepted, 17);  // the refused entry's row
    EXPECT_EQ(rows[size_t(at)],
              "Source state:  0    Event:  2           Target state vocal output:  20")
        << accepted;
    EXPECT_EQ(rows[size_t(at + 1)], "");
    EXPECT_EQ(rows[size_t(at + 2)], "This entry is illegal; please reenter!") << accepted;
    EXPECT_EQ(rows[size_t(at + 4)], "Source state:") << accepted;
    EXPECT_EQ(rows[0], "VOCALIZE");
    EXPECT_EQ(rows[6], "Press <Enter> after each element and quit with -1.");
    EXPECT_EQ(rows[7], "");
    EXPECT_EQ(rows[23].substr(0, 5), "Press");
  }
}

TEST_F(hierarchy_run, VocalizeRefusesTicksAndEscapeFilesNothing) {
  ASSERT_GT(store_tds(cfg().user_dir + "T5", make_des(2, {{0, 0, 1}})), 0);
  const std::string screen = run_dialog(vocalize_procedure, names("T5", "T2") + ENTER);
  EXPECT_NE(screen.find("There are either TICKs in your TDS (operation not defined)\n"
                        "or you used 0 as event label which is reserved for TICK\n"
                        "In the latter case you can use Convert to remap event labels."),
            std::string::npos)
      << screen;
  // No key may be left over: the single Enter dismissed the message and the dialog ended without
  // asking for entries.
  EXPECT_EQ(keys_left(), 0u);
  // Escape at each of the three prompts of an entry: source state, event and output.
  for (const std::string& keys : {names("T1", "T2") + ESC, names("T1", "T2") + "1" + ENTER + ESC,
                                  names("T1", "T2") + "1" + ENTER + "2" + ENTER + ESC}) {
    run_dialog(vocalize_procedure, keys);
  }
  EXPECT_FALSE(exists("T2.TDS"));
  EXPECT_EQ(history(), "");
}

TEST_F(hierarchy_run, VocalizeBatchTakesOutputsAndRefusesTheRecordWithout) {
  run_dialog(vocalize_procedure,
             names("T1", "T2") + entry("1", 2, 20) + entry("0", 3, 20) + "-1" + ENTER + ENTER);
  // Both are read before the clean-up below deletes the files; the batch run must reproduce them
  // exactly.
  const std::string file = read_file("T2.TDS"), record = history();
  clear();
  std::filesystem::remove(path("T2.TDS"));
  // The record as written: refused with the way out.
  EXPECT_NE(program("T2 = Vocalize(T1,[[0,3,2],[1,2,2]])  (3,4)"), 0);
  // The history format holds no outputs, so its own record cannot be replayed; the message tells
  // the user what to add.
  EXPECT_NE(program_errors().find("add the output as a fourth item"), std::string::npos)
      << program_errors();
  EXPECT_FALSE(exists("T2.TDS"));
  // With the outputs; a later output for one transition replaces an earlier.
  EXPECT_EQ(program("T2 = Vocalize(T1,[[1,2,2,30],[1,2,2,20],[0,3,2,20]])  (3,4)"), 0)
      << program_errors();
  // Output 20 replaces the earlier 30, so the bytes match the dialog's file. The records match as
  // well, because the outputs are not written to the history.
  EXPECT_EQ(read_file("T2.TDS"), file);
  EXPECT_EQ(history(), record);
  // In turn: no such transition, output too large, an entry of two items, no list at all, and a
  // DES that does not exist.
  for (const char* r : {"T2 = Vocalize(T1,[[0,2,2,20]])", "T2 = Vocalize(T1,[[1,2,2,100]])",
                        "T2 = Vocalize(T1,[[1,2]])", "T2 = Vocalize(T1)",
                        "T2 = Vocalize(NONE,[[1,2,2,20]])"})
    EXPECT_NE(run_batch_records({r}, table().batch), 0) << r;
}

TEST_F(hierarchy_run, OutconsisHiconsisHigenDialogsAndReplays) {
  ASSERT_GT(store_tds(cfg().user_dir + "T2", vocalized()), 0);
  const std::string screen = run_dialog(outconsis_procedure, names("T2", "T3") + ENTER);
  des occ = vocalized();
  // State 2 is entered by event 3 directly and by 1 then 2 through silent state 1. Both ways
  // contain a controllable event, so it becomes 201 without a split.
  set_vocal_output(occ.states[2], 201);
  EXPECT_EQ(read_file("T3.TDS"), tds_bytes(occ));
  const std::vector<std::string> rows = lines_of(screen);
  EXPECT_EQ(rows[0], "OUTCONSIS");
  EXPECT_EQ(rows[2], "TDS2 = OUTCONSIS (TDS1)");
  run_dialog(hiconsis_procedure, names("T2", "T4") + ENTER);
  // No controllable step leaves the next output open, so Hiconsis adds nothing to the result of
  // Outconsis.
  EXPECT_EQ(read_file("T4.TDS"), tds_bytes(occ));
  run_dialog(higen_procedure, names("T3", "T5") + ENTER);
  // From either state the next output is 201, and the vocal state counts as marked because it
  // leads silently to marked state 0. The two are therefore equivalent and merge into one state
  // with a loop.
  EXPECT_EQ(read_file("T5.TDS"), tds_bytes(make_des(1, {{0, 201, 0}}, {0})));
  const std::string record = history();
  EXPECT_EQ(record,
            "T3 = Outconsis(T2)  (3,4)\n\n"
            "T4 = Hiconsis(T2)  (3,4)\n\n"
            "T5 = Higen(T3)  (1,1)\n\n");
  const std::string files[] = {read_file("T3.TDS"), read_file("T4.TDS"), read_file("T5.TDS")};

  clear();
  // The order of the records matters: Higen reads the T3 that the first one writes, while T2 has
  // survived clear().
  EXPECT_EQ(run_batch_records(split_records(record), table().batch), 0);
  EXPECT_EQ(history(), record);
  clear();
  // Here each record gets a process of its own, so results can pass from one to the next only
  // through the files.
  for (const std::string& r : split_records(record)) EXPECT_EQ(program(r), 0) << program_errors();
  EXPECT_EQ(history(), record);
  EXPECT_EQ(read_file("T3.TDS"), files[0]);
  EXPECT_EQ(read_file("T4.TDS"), files[1]);
  EXPECT_EQ(read_file("T5.TDS"), files[2]);
}

TEST_F(hierarchy_run, VocalInitialStateAndTicksAreRefused) {
  des vocal0 = make_des(2, {{0, 1, 1}});
  set_vocal_output(vocal0.states[0], 20);
  ASSERT_GT(store_tds(cfg().user_dir + "V", vocal0), 0);
  ASSERT_GT(store_tds(cfg().user_dir + "K", make_des(2, {{0, 0, 1}})), 0);
  const std::string rule77(77, '_');
  // The three procedures share both refusals, the banner for a vocal initial state and the tick
  // message, in the dialog as well as in batch.
  for (const procedure* p : {&outconsis_procedure, &hiconsis_procedure, &higen_procedure}) {
    std::vector<std::string> rows = lines_of(run_dialog(*p, names("V", "T3") + ENTER));
    EXPECT_EQ(rows[10], rule77) << p->title;
    EXPECT_EQ(rows[12], "        Sorry! Initial state 0 of TDS1 must be silent (output 0).");
    EXPECT_EQ(rows[14], "        Computation cancelled.");
    EXPECT_EQ(rows[15], rule77);
    EXPECT_EQ(keys_left(), 0u);
    rows = lines_of(run_dialog(*p, names("K", "T3") + ENTER));
    EXPECT_EQ(rows[15], "There are either TICKs in your TDS (operation not defined)") << p->title;
    EXPECT_EQ(rows[17], "In the latter case you can use Convert to remap event labels.");
    EXPECT_NE(run_batch_records({"T3 = " + std::string(p->record) + "(V)"}, table().batch), 0);
    EXPECT_NE(run_batch_records({"T3 = " + std::string(p->record) + "(K)"}, table().batch), 0);
  }
  // Adds the wrong number of arguments and a missing file to the two refusals above; none of them
  // may leave a file or a record.
  for (const char* r : {"T3 = Outconsis(V)", "T3 = Hiconsis(K)", "T3 = Higen(V)", "T3 = Higen(T1,T1)",
                        "T3 = Outconsis(NONE)"})
    EXPECT_NE(run_batch_records({r}, table().batch), 0) << r;
  EXPECT_FALSE(exists("T3.TDS"));
  EXPECT_EQ(history(), "");
}

TEST_F(hierarchy_run, HiconsisOverflowBanner) {
  des d;
  int32_t next = 1;
  d.states.resize(1);
  for (int b = 0; b < 91; ++b) {
    const int32_t mid = next++, x = next++, y = next++;
    d.states.resize(size_t(next));
    add_tran(d, 0, uint16_t(2 * b + 1), mid);
    add_tran(d, mid, 2, x);
    add_tran(d, mid, 4, y);
    // The same chains as in the direct overflow test. With them the DES has 1 + 91*3 + 4095 = 4369
    // states.
    for (int32_t at = x, k = 0; k < b; ++k, at = next - 1) {
      d.states.resize(size_t(++next));
      add_tran(d, at, 6, next - 1);
    }
    set_vocal_output(d.states[size_t(x)], 20);
    set_vocal_output(d.states[size_t(y)], 30);
  }
  ASSERT_GT(store_tds(cfg().user_dir + "BIG", d), 0);
  const std::vector<std::string> rows = lines_of(run_dialog(hiconsis_procedure, names("BIG", "T3") + ENTER));
  // This banner's rule is 75 characters wide, two fewer than the one for a vocal initial state.
  const std::string rule75(75, '_');
  EXPECT_EQ(rows[10], rule75);
  EXPECT_EQ(rows[12], "               Sorry! Vocal output overflow.");
  EXPECT_EQ(rows[14], "               Computation cancelled.");
  EXPECT_EQ(rows[15], rule75);
  EXPECT_FALSE(exists("T3.TDS"));
  EXPECT_EQ(history(), "");
}

// A file may carry outputs up to 4095; as labels they would be cut to ten
// bits (2000 read as 976) or taken for the erased label 1023.
TEST_F(hierarchy_run, HigenRefusesOutputsThatAreNoEventLabels) {
  // 1000 is the first value past the label range. W is stored anew in each round, and the dialog
  // and the program both have to refuse it.
  for (int o : {1000, 1023, 2000}) {
    ASSERT_GT(store_tds(cfg().user_dir + "W", with_outputs(make_des(2, {{0, 1, 1}}), {{1, o}})), 0);
    const std::vector<std::string> rows =
        lines_of(run_dialog(higen_procedure, names("W", "T3") + ENTER));
    EXPECT_EQ(rows[15], "State 1 has vocal output " + std::to_string(o) +
                            ", which is no event label (0..999).");
    EXPECT_EQ(rows[16], "Computation cancelled.");
    EXPECT_EQ(keys_left(), 0u);
    EXPECT_NE(program("T3 = Higen(W)"), 0);
    EXPECT_NE(program_errors().find("which is no event label"), std::string::npos)
        << program_errors();
    EXPECT_FALSE(exists("T3.TDS")) << o;
    EXPECT_EQ(history(), "");
  }
  // The upper bound itself is accepted and becomes the label unchanged.
  ASSERT_GT(store_tds(cfg().user_dir + "W", with_outputs(make_des(2, {{0, 1, 1}}), {{1, 999}})), 0);
  EXPECT_EQ(program("T3 = Higen(W)"), 0) << program_errors();
  EXPECT_EQ(read_file("T3.TDS"), tds_bytes(make_des(2, {{0, 999, 1}})));
}

// Copies are numbered from T1's state count, one per (target, output) that
// takes effect; an entry past them names no state of the run.
TEST_F(hierarchy_run, VocalizeBatchRefusesASourceThatIsNoCopyOfTheRun) {
  // T1 has 3 states; [1,2,2,20] makes copy 3, which has 2's move 4 to 0.
  EXPECT_EQ(program("T2 = Vocalize(T1,[[0,3,2,20],[1,2,2,20],[3,4,0,20]])"), 0)
      << program_errors();
  // The entry for copy 3 is accepted but changes nothing: the file equals the one made from the
  // first two entries alone. Such entries can occur because vocalize_des itself adds entries with
  // copies as sources to its list.
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(vocalized()));
  // The first two records make one copy each, number 3, so source 4 does not exist. In the second,
  // 30 is replaced by 20 and takes no number. In the third, 9 is beyond any state.
  for (const char* r : {"T2 = Vocalize(T1,[[1,2,2,20],[4,4,0,20]])",
                        "T2 = Vocalize(T1,[[1,2,2,30],[1,2,2,20],[4,4,0,20]])",
                        "T2 = Vocalize(T1,[[9,2,2,20]])"}) {
    // clear() leaves T2 alone, and the successful run above has written one, so it must go before
    // its absence can be checked.
    std::filesystem::remove(path("T2.TDS"));
    clear();
    EXPECT_NE(program(r), 0) << r;
    EXPECT_NE(program_errors().find("names no transition of T1"), std::string::npos)
        << program_errors();
    EXPECT_FALSE(exists("T2.TDS")) << r;
    EXPECT_EQ(history(), "") << r;
  }
}

TEST_F(hierarchy_run, MenuKeys) {
  const procedure_table t = table();
  ASSERT_GT(store_tds(cfg().user_dir + "T2", vocalized()), 0);
  // H1 runs Outconsis and H3 runs Higen, each followed by its two names and an Enter for the
  // return prompt. The second takes the first one's T3 as its input.
  run_keys("H1" + names("T2", "T3") + ENTER + "H3" + names("T3", "T4") + ENTER, [&] { ttg_menu(t); });
  EXPECT_EQ(history(), "T3 = Outconsis(T2)  (3,4)\n\nT4 = Higen(T3)  (1,1)\n\n");
}

}  // namespace
}  // namespace korv::test
