// links: korv_create
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>

#include "create/edit.h"
#include "create/edit_procedures.h"
#include "model/io_desff.h"
#include "support/fixture.h"
#include "support/text.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Allocations of 64 MB and more fail while this is set: the way to make a
// new state's growth of the state array fail.
static bool fail_big_allocations = false;
// Replaces the global allocator for the whole test program, so the vectors inside the code under
// test pass through it. The limit is 64 << 20 = 67108864 bytes, and smaller requests still succeed
// while the flag is set. A request of 0 bytes becomes 1, because malloc(0) may return null and
// operator new must not.
void* operator new(std::size_t size) {
  if (fail_big_allocations && size >= (std::size_t(64) << 20)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the replacement above comes from malloc, so both forms of delete must go to free.
// Changing one side without the other would mix two allocators.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korv::test {
namespace {

// Takes the DES by value, so the caller's object stays as it was and the changed copy is returned.
// Each pair is a state and its output; the state must already exist, as the index is not checked.
des with_vocal(des d, std::initializer_list<std::pair<int, int>> outs) {
  for (auto [s, o] : outs) set_vocal_output(d.states[size_t(s)], o);
  return d;
}

// The procedures a replayed record may name, handed to run_batch_records by the tests below.
const std::vector<const procedure*> TABLE = {&edit_tds_procedure, &edit_ads_procedure};

// --- the compute part ---------------------------------------------------------

TEST(trim_trailing_states, removes_only_empty_unreached_untargeted_tails) {
  // Each row gives a DES and the number of states expected after trimming. State numbers are
  // positions, so trimming may cut from the end only: a marked state 7 keeps the empty states 2 to
  // 6 before it as well.
  struct row {
    const char* what;
    des d;
    size_t kept;
  };
  des stale = make_des(4, {{0, 1, 1}}, {0});
  // State 3 has no transitions in or out, so a trim that trusted this old bit would keep 4 states.
  // The table expects 2, which means reachability has to be worked out afresh.
  stale.states[3].flags |= REACH_BIT;  // a mark left by an earlier search
  const row rows[] = {
      {"empty tail goes", make_des(4, {{0, 1, 1}}), 2},
      {"a marked last state keeps all before it", make_des(8, {{0, 1, 1}}, {7}), 8},
      {"a vocal last state stays", with_vocal(make_des(3, {{0, 1, 1}}), {{2, 20}}), 3},
      {"a last state with a transition of its own stays", make_des(3, {{0, 1, 1}, {2, 1, 0}}),
       3},
      {"a state reached without transitions stays", make_des(3, {{0, 1, 1}, {1, 2, 2}}), 3},
      // Unreachable 1 still points at 2: removing 2 would leave a target
      // outside the DES.
      {"a targeted state stays", make_des(3, {{1, 1, 2}}, {0}), 3},
      {"stale reach marks keep nothing", stale, 2},
      {"state 0 stays", make_des(3, {}), 1},
      {"no states", des{}, 0},
  };
  for (const row& r : rows) {
    // The rows are const and the trim works in place, so each case runs on its own copy.
    des d = r.d;
    trim_trailing_states(d);
    EXPECT_EQ(d.states.size(), r.kept) << r.what;
  }
}

// Uniform changes come as pairs of old and new output, and the function returns the pairs that
// changed something. Here (0,0) and (20,20) change nothing, (30,31) finds no state with output 30,
// and (10,12) comes after (10,11) has taken both states with output 10. That leaves (10,11) as the
// sole pair returned.
TEST(apply_uniform_outputs, first_pair_of_an_old_output_acts) {
  des d = with_vocal(make_des(4, {}), {{0, 10}, {1, 20}, {2, 10}});
  const std::vector<std::pair<int32_t, int32_t>> pairs = {
      {0, 0}, {10, 11}, {10, 12}, {20, 20}, {30, 31}};
  const auto acted = apply_uniform_outputs(d, pairs);
  EXPECT_EQ(acted, (std::vector<std::pair<int32_t, int32_t>>{{10, 11}}));
  EXPECT_EQ(vocal_output(d.states[0]), 11);
  EXPECT_EQ(vocal_output(d.states[1]), 20);
  EXPECT_EQ(vocal_output(d.states[2]), 11);
  EXPECT_EQ(vocal_output(d.states[3]), 0);
  // Silent states may be made vocal all at once.
  EXPECT_EQ(apply_uniform_outputs(d, {{0, 50}}), (std::vector<std::pair<int32_t, int32_t>>{{0, 50}}));
  // Output 0 means silent, and state 3 was the one silent state left, so the pair (0,50) acts on
  // it.
  EXPECT_EQ(vocal_output(d.states[3]), 50);
}

// Checks that swapping in a new initial state moves that state to 0, shifts the states that stood
// before it up by one, and leaves the later ones where they were.
TEST(apply_edit, new_initial_state_keeps_the_order_of_the_others) {
  // 3 reaches 4 only; with 3 as the new initial state both stay under rch.
  des d = make_des(5, {{0, 1, 1}, {1, 3, 0}, {3, 5, 4}, {4, 7, 1}, {2, 3, 3}}, {4});
  edit_changes c;
  c.deleted = {0};
  c.new_initial = 3;
  c.reachable = true;
  ASSERT_EQ(apply_edit_tds(d, c), "");
  // Old 3 -> 0, 0 -> 1 (deleted: no transitions), 1 -> 2, 2 -> 3, 4 -> 4;
  // reach from the new 0 keeps 0, 4 and the old 1 (new 2).
  des want = make_des(3, {{0, 5, 2}, {2, 7, 1}}, {2});
  // The reach keeps 0, 2 and 4 of the shifted numbers, and these close up to 0, 1 and 2. So old
  // (3,5,4) is first (0,5,4) and then (0,5,2), old (4,7,1) is first (4,7,2) and then (2,7,1), and
  // the marked state 4 ends as 2.
  EXPECT_EQ(d, want);
}

// One change set that touches several sections, where later sections depend on earlier ones.
// Marking state 5 grows the DES from 3 to 6 states, which makes 4 a valid target, and adding
// (0,9,4) must come before event 9 can be made forcible.
TEST(apply_edit, sections_in_their_order) {
  des d = make_des(3, {{0, 1, 1}, {1, 2, 2}, {2, 3, 0}}, {0});
  d.forcible = {2, 3};
  d.states[0].timers = {{1, 4}};
  d.states[0].atg_origin = {0};
  edit_changes c;
  c.mark_added = {5};
  c.trans_added = {{0, 9, 4}};
  // The second triple names a transition that does not exist, though its states do. This is
  // accepted and has no effect, unlike a source state beyond the DES, which is refused in a test
  // below.
  c.trans_removed = {{1, 2, 2}, {2, 2, 2}};
  c.forcible_added = {9};
  c.voc = {{1, 30}};
  ASSERT_EQ(apply_edit_tds(d, c), "");
  // The last transition on 2 went, and with it the forcible event 2; the
  // new states 3..5 take the timers of state 0 with them.
  des want = with_vocal(make_des(6, {{0, 1, 1}, {0, 9, 4}, {2, 3, 0}}, {0, 5}), {{1, 30}});
  want.forcible = {3, 9};
  EXPECT_EQ(d, want);

  // Deleting a middle state leaves it empty with its number; deleting the
  // highest unmarked one shrinks the DES.
  des e = make_des(4, {{0, 1, 2}, {2, 1, 0}, {1, 1, 3}, {3, 1, 1}}, {0});
  // Clears the changes of the first case, which would otherwise be applied again. Of the four
  // transitions of e, (1,1,3) and (3,1,1) touch deleted states and go. State 3 is then an empty
  // tail and is trimmed, while 1 stays because state 2 behind it still has transitions.
  c = {};
  c.deleted = {1, 3};
  ASSERT_EQ(apply_edit_tds(e, c), "");
  EXPECT_EQ(e, make_des(3, {{0, 1, 2}, {2, 1, 0}}, {0}));
}

// With no states there is no state 0 to search from, so asking for the reachable part must succeed
// and leave the DES empty.
TEST(apply_edit, an_empty_des_grows_by_naming_states) {
  des d;
  edit_changes c;
  c.reachable = true;
  ASSERT_EQ(apply_edit_tds(d, c), "");
  EXPECT_EQ(d, des{});
  // Reachability has to be switched off here: nothing leads to state 2, so a reach from 0 would
  // drop it again. Marking 2 creates states 0 to 2, and the pair (1,0) merely keeps state 1
  // silent.
  c.reachable = false;
  c.mark_added = {2};
  c.voc = {{1, 0}};
  ASSERT_EQ(apply_edit_tds(d, c), "");
  EXPECT_EQ(d, make_des(3, {}, {2}));
}

TEST(apply_edit, refuses_what_the_dialog_cannot_enter) {
  // The base for the refusals has states 0 to 2, so 3, 4 and 5 lie beyond it. Its transition
  // (1,0,2) carries event 0, which is tick, and that alone makes the vocal output in rows[3]
  // illegal.
  const des d = make_des(3, {{0, 1, 1}, {1, 0, 2}}, {0});
  struct row {
    const char* what;
    edit_changes c;
  };
  std::vector<row> rows(7);
  rows[0] = {"unmark beyond the DES", {}};
  rows[0].c.mark_removed = {5};
  rows[1] = {"delete a transition of a state beyond", {}};
  rows[1].c.trans_removed = {{4, 1, 1}};
  rows[2] = {"forcible event on no transition", {}};
  rows[2].c.forcible_added = {7};
  rows[3] = {"vocal output with tick", {}};
  rows[3].c.voc = {{1, 20}};
  // State 0 is the initial state by position, so another one may take its place only when 0 itself
  // is deleted. The case after this one deletes 0 but then names a state that is deleted too.
  rows[4] = {"new initial without deleting 0", {}};
  rows[4].c.new_initial = 1;
  rows[5] = {"new initial that is deleted", {}};
  rows[5].c.deleted = {0, 1};
  rows[5].c.new_initial = 1;
  rows[6] = {"deleted state beyond", {}};
  rows[6].c.deleted = {3};
  for (const row& r : rows) {
    des e = d;
    // An empty string means success, so any text at all counts as a refusal here; the wording is
    // left open.
    EXPECT_NE(apply_edit_tds(e, r.c), "") << r.what;
  }
}

// A time bound holds event, lower bound, upper bound and forcible flag, with 1000 standing for
// infinity. The list follows the events in use: adding (1,4,1) brings in a bound for 4, and
// removing (1,2,0) takes away the bound of 2.
TEST(apply_edit, ads_bounds_follow_the_transitions) {
  des a = ads_of(2, {{0, 1, 1}, {1, 2, 0}}, {{1, 0, 1000, 1}, {2, 3, 8, 0}}, {0});
  edit_changes c;
  c.trans_added = {{1, 4, 1}};
  c.trans_removed = {{1, 2, 0}};
  // The flag in these entries is not what decides the result. Event 4 is given with 0 here and
  // ends with 1 because it is in forcible_added, and event 1 loses its flag through
  // forcible_removed.
  c.bounds_changed = {{4, 2, 6, 0}, {1, 5, 1000, 0}};
  c.forcible_added = {4};
  c.forcible_removed = {1};
  ASSERT_EQ(apply_edit_ads(a, c), "");
  // 4 came with [0,inf] and was changed; 2 lost its last transition.
  EXPECT_EQ(a.bounds, (std::vector<time_bound>{{1, 5, 1000, 0}, {4, 2, 6, 1}}));
  edit_changes bad;
  bad.bounds_changed = {{1, 0, 5, 0}};  // a controllable event's upper bound is infinity
  EXPECT_NE(apply_edit_ads(a, bad), "");
}

// Writes a change set as a record, parses that record and writes it again. Equal text on both
// passes shows that the parser recovers what the record carries.
TEST(edit_record, reads_back_as_the_same_changes) {
  edit_changes c;
  c.mark_added = {3, 7};
  c.mark_removed = {1};
  c.deleted = {0, 2};
  c.new_initial = 4;
  c.forcible_added = {5, 3};
  c.forcible_removed = {9};
  c.trans_added = {{0, 5, 2}, {1, 0, 1}};
  c.trans_removed = {{1, 3, 1}};
  c.voc = {{3, 20}, {4, 0}};
  c.unif = {{10, 20}};
  c.reachable = true;
  const des d = make_des(2, {{0, 1, 1}});
  // The sections come out in a fixed order whatever order the fields were filled in, while entries
  // within a list keep theirs, as +[5],+[3] shows. The closing (2,1) counts the states and
  // transitions of d, the DES handed in, and has nothing to do with the change set.
  const std::string r = edit_record_tds("T2", "T1", c, d);
  EXPECT_EQ(r,
            "T2 = Edit(T1,[mark +[3],+[7],-[1]],[states -[0],-[2]],[initial 4],"
            "[forcible +[5],+[3],-[9]],[trans +[0,5,2],+[1,0,1],-[1,3,1]],[voc [3,20],[4,0]],"
            "[unif [10,20]],rch)  (2,1)\n\n");
  batch_record br;
  std::string error;
  ASSERT_TRUE(parse_record(r, br, error)) << error;
  edit_changes back;
  // The first argument of the record is the name of the source, T1, so the edit lists begin one
  // after it. The flag says whether the lists belong to an ADS.
  ASSERT_TRUE(parse_edit_lists({br.args.begin() + 1, br.args.end()}, false, back, error)) << error;
  EXPECT_EQ(edit_record_tds("T2", "T1", back, d), r);

  edit_changes a;
  a.mark_removed = {2};
  // Event 3 is changed twice, to lower bound 0 and then 1. The record keeps both entries in place
  // but prints the final bound in each, so the first one also reads [   1,1000].
  a.bounds_changed = {{3, 0, 1000, 0}, {4, 2, 5, 0}, {3, 1, 1000, 0}};
  const std::string ra = edit_record_ads("A2", "A1", a, d);
  EXPECT_EQ(ra,
            "A2 = AEdit(A1,[mark -[2]],[changed time bounds [  3 [   1,1000]],"
            "[  4 [   2,   5]],[  3 [   1,1000]]])  (2,1)\n\n");
  ASSERT_TRUE(parse_record(ra, br, error)) << error;
  // The variable back still holds the TDS changes from above. The comparison that follows can only
  // hold if parsing replaces them, since the record of A2 has no such sections.
  ASSERT_TRUE(parse_edit_lists({br.args.begin() + 1, br.args.end()}, true, back, error)) << error;
  EXPECT_EQ(edit_record_ads("A2", "A1", back, d), ra);

  // Each text breaks one rule: a number without sign and brackets, a transition with two members,
  // a vocal pair with three, an unclosed bracket, trailing characters after rch, an unknown
  // section, and state 0 as the new initial state.
  for (const char* wrong : {"[mark 3]", "[trans +[0,5]]", "[voc [1,2,3]]", "[mark +[1]", "rch2",
                            "[colour +[1]]", "[initial 0]"})
    EXPECT_FALSE(parse_edit_lists({wrong}, false, back, error)) << wrong;
  EXPECT_FALSE(parse_edit_lists({"[voc [1,20]]"}, true, back, error));  // an ADS has none
}

// --- the dialogs ----------------------------------------------------------------

class edit_dialog : public user_dir_test {
 protected:
  // The base class prepares the user directory that path() points into, so it has to run first.
  // The dialogs then find T1 and A1 on disk, both the same loop over three states, one as a TDS
  // and one as an ADS with time bounds.
  void SetUp() override {
    user_dir_test::SetUp();
    des t1 = with_vocal(make_des(3, {{0, 1, 1}, {1, 2, 2}, {2, 3, 0}}, {0}), {{2, 10}});
    t1.forcible = {3};
    ASSERT_GT(store_tds(path("T1"), t1), 0);
    des a1 = ads_of(3, {{0, 1, 1}, {1, 2, 2}, {2, 3, 0}},
                    {{1, 0, 1000, 0}, {2, 1, 4, 1}, {3, 2, 1000, 0}}, {0});
    ASSERT_GT(store_ads(path("A1"), a1), 0);
  }

  // Replays the history in a fresh state of the user directory (only the
  // inputs kept) and expects the same files and the same history.
  void expect_replay(const std::vector<std::string>& outputs) {
    // The history and the output bytes must be read before the files are removed, as they are what
    // the replay is compared with. The history is MAKEIT.TXT, and the replay writes its own
    // records there, which is why the same text is expected again at the end.
    const std::string h = history();
    std::vector<std::string> bytes;
    for (const auto& o : outputs) bytes.push_back(read_file(o));
    std::filesystem::remove(path("MAKEIT.TXT"));
    for (const auto& o : outputs) std::filesystem::remove(path(o));
    EXPECT_EQ(run_batch_records(split_records(h), TABLE), 0);
    for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(read_file(outputs[i]), bytes[i]) << outputs[i];
    EXPECT_EQ(history(), h);
  }
};

// T1: 0 -1-> 1 -2-> 2 -3-> 0, state 0 marked, state 2 output 10, 3 forcible.
const std::string TDS_NAMES = k("T1") + ENTER + k("T2");
// Entering 7 grows T2 to states 0 to 7, so the star that follows marks eight states. State 0 was
// marked already and is missing from the record. In the second list 1 is unmarked, and 9 is
// refused because it lies beyond state 7.
const std::string TDS_MARKS = "n" + k(7) + k("*") + k(-1) + k(1) + k(9) + k(-1);
// Adds (0,5,2), event 7 to state 1 from a starred source, and (0,1,1), which exists already. The
// star covers states 0, 1 and 2, as the expected record shows, and not 3 to 7, which the marker
// section made. Among the deletions (9,1,1) has an illegal source, (1,2,9) an illegal target and
// (2,4,0) names no transition, so just (1,2,2) goes.
const std::string TDS_TRANS = "n" + k(0) + k(5) + k(2) + k("*") + k(7) + k(1) + k(0) + k(1) +
                              k(1) + k(-1) + k(9) + k(1) + k(1) + k(1) + k(2) + k(9) + k(1) +
                              k(2) + k(2) + k(2) + k(4) + k(0) + k(-1);
// Event 7 can be entered because the transitions section has just introduced it, so this string
// must be typed after TDS_TRANS. Entering it twice gives one entry in the record.
const std::string TDS_FORCIBLE = "n" + k(7) + k(7) + k(-1) + k(3) + k(-1);
// Uniform pairs come first, then single states. State 1 is set to 30 and later to 31, and the
// record keeps the last value alone. The output 5 typed for it afterwards is refused, so 31
// stands.
const std::string TDS_VOCAL = "n" + std::string("y") + k(10) + k(11) + k(12) + k(13) + k(5) +
                              k(20) + k(-1) + k(1) + k(30) + k(2) + k(11) + k(1) + k(31) + k(6) +
                              k(40) + k(1) + k(5) + k(-1);
// State 12 is beyond the eight states and is refused, 4 has no transitions to lose, and 2 is
// deleted. Deleting cuts transitions but leaves the marking and the vocal output, so state 2 is
// still marked and has output 11 in the expected file.
const std::string TDS_DELETE = "y" + k(12) + k(4) + k(2) + k(-1);

// The closing keys answer the check for nondeterminism with y and leave its result, decline the
// reachable part, and leave the closing screen. The sections must be joined in the order in which
// the dialog asks for them.
const std::string TDS_ALL = TDS_NAMES + TDS_MARKS + TDS_TRANS + TDS_FORCIBLE + TDS_VOCAL +
                            TDS_DELETE + "y" + ENTER + "n" + ENTER;

// The closing screen shows the record above the return prompt, as every
// filing does.
TEST_F(edit_dialog, closing_screen_shows_the_record) {
  // Dropping the last key, the Enter that leaves the closing screen, stops the dialog while that
  // screen is still up.
  auto r = lines_of(run_dialog(edit_tds_procedure, TDS_ALL.substr(0, TDS_ALL.size() - 1)));
  EXPECT_EQ(r[7], "EDITING COMPLETE");
  EXPECT_EQ(r[22].rfind("T2 = Edit(T1,[mark +[1]", 0), 0u) << r[22];
  EXPECT_EQ(r[23], "Press <Enter> to return to KORV Procedures");
}

TEST_F(edit_dialog, tds_every_section) {
  auto r = lines_of(run_dialog(edit_tds_procedure, TDS_ALL));
  // A key left over would mean that the dialog ended early or asked fewer questions than the
  // script answers, so this check guards the meaning of the ones after it.
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(r[7], "EDITING COMPLETE");
  // 2 deleted: its transitions and those into it went; 4 had none, so its
  // deletion is no change.  Uniform 10 -> 11 acted on state 2, 12 -> 13 on
  // nothing; state 2 set to 11 again is no change.
  des want = with_vocal(make_des(8, {{0, 1, 1}, {0, 7, 1}, {1, 7, 1}}, {0, 2, 3, 4, 5, 6, 7}),
                        {{1, 31}, {2, 11}, {6, 40}});
  want.forcible = {7};
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(want));
  EXPECT_EQ(history(),
            wrap_record("T2 = Edit(T1,[mark +[1],+[2],+[3],+[4],+[5],+[6],+[7],-[1]],"
                        "[states -[2]],[forcible +[7],-[3]],[trans +[0,5,2],+[0,7,1],+[1,7,1],"
                        "+[2,7,1],-[1,2,2]],[voc [1,31],[6,40]],[unif [10,11]])  (8,3)\n\n",
                        5));
  // The record lists deleted states before transitions, but they are applied the other way round:
  // (0,5,2) and (2,7,1) are recorded as added and are still cut by the deletion of 2. The replay
  // has to keep to that order to reach the same bytes.
  expect_replay({"T2.TDS"});
}

TEST_F(edit_dialog, tds_screens) {
  // The three characters cut off are the last -1 and its Enter, so the dialog stops inside the
  // list of states to unmark with the refusal of 9 on screen.
  auto r = lines_of(
      run_dialog(edit_tds_procedure, TDS_NAMES + TDS_MARKS.substr(0, TDS_MARKS.size() - 3)));
  const char* rows[] = {"EDIT", "", "TDS2 = EDIT (TDS1)", "", "Enter TDS1 to be edited ....  T1", "",
                        "Assign new name to T1?   (*y/n)", "", "Enter new name of TDS2 ....  T2", "",
                        "# states assigned to T2 is 3.",
                        "List of marker states of T2 is currently:      0", "OK?  (*y/n)  n",
                        "Enter states of T2 to be newly marked.  New states not in",
                        "current structure may be listed if required (type -1 to quit).",
                        "To mark all states, enter '*':", "7         *         -1",
                        "Enter old marker states to be unmarked (type -1 to quit).",
                        "To unmark all states, enter '*':", "1         9",
                        "Marker state 9 is illegal, please reenter!"};
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(r[i], rows[i]) << i;
  EXPECT_EQ(r[23], "Press <ESC> to cancel");

  // The transitions start on a fresh screen: their question would not fit.
  r = lines_of(run_dialog(edit_tds_procedure, TDS_NAMES + TDS_MARKS + "n" + k(0) + k(5) + k(2) +
                                                  k(-1) + k(9) + k(1) + k(1)));
  const char* trans_rows[] = {
      "# transitions in T2 is currently 3",
      "Current transition list OK?  (*y/n)  n",
      "Enter new transitions to adjoin.",
      "To add multiple transitions, enter * for Source state.",
      "New source or target states may be introduced as needed;",
      "type -1 to quit:",
      " Source state:  0        Event label:  5          Target state:  2",
      " Source state:  -1",
      "Enter old transitions to delete.",
      "To delete multiple transitions, enter * for Source state (type -1 to quit):",
      " Source state:  9        Event label:  1          Target state:  1",
      "Source state 9 is illegal, please reenter!",
      " Source state:"};
  for (size_t i = 0; i < std::size(trans_rows); ++i) EXPECT_EQ(r[i], trans_rows[i]) << i;

  // A long table of marker states pages.
  des big = make_des(400, {});
  // The first line of the table has room for four states beside its heading, and the later ones
  // hold ten each. Starting on row 9, row 22 therefore begins with 4 + 12 * 10 = 124, and the next
  // page with 134.
  for (auto& s : big.states) set_marked(s, true);
  ASSERT_GT(store_tds(path("BIG"), big), 0);
  r = lines_of(run_dialog(edit_tds_procedure, k("BIG") + "n"));
  EXPECT_EQ(r[9], "List of marker states of BIG is currently:      0      1      2      3");
  EXPECT_EQ(r[10], "     4      5      6      7      8      9      10     11     12     13");
  EXPECT_EQ(r[22].substr(0, 12), "     124    ");
  EXPECT_EQ(r[23], "Press <Enter> to page marker state table");
  r = lines_of(run_dialog(edit_tds_procedure, k("BIG") + "n" + ENTER));
  EXPECT_EQ(r[0].substr(0, 12), "     134    ");
}

TEST_F(edit_dialog, full_screens_show_the_instructions_again) {
  std::string many;
  // Cycles through the existing states 0, 1 and 2, so the entries fill the screen without growing
  // the DES. Eight entries of ten columns fit on a row.
  for (int i = 0; i < 60; ++i) many += k(i % 3);
  auto r = lines_of(run_dialog(edit_tds_procedure, TDS_NAMES + "n" + many));
  EXPECT_EQ(r[0], "Enter states of T2 to be newly marked.  New states not in");
  EXPECT_EQ(r[2], "To mark all states, enter '*':");
  EXPECT_EQ(r[3], "0         1         2         0         1         2         0         1");
  EXPECT_EQ(r[23], "Press <ESC> to cancel");

  std::string doomed;
  for (int i = 0; i < 170; ++i) doomed += k(1 + i % 2);
  r = lines_of(run_dialog(edit_tds_procedure, TDS_NAMES + ENTER + ENTER + ENTER + ENTER + "y" + doomed));
  EXPECT_EQ(r[0], "Continue to enter states of T2 to delete (type -1 to quit):");
  EXPECT_EQ(r[1].substr(0, 12), "1         2 ");
  EXPECT_EQ(r[23], "Press <ESC> to cancel");
}

// A table shows whole before its question: one that would not fit below
// the text starts a fresh screen, one longer than a screen pages, and its
// last page waits too when the question would clear it unread.
TEST_F(edit_dialog, marker_tables_show_whole_before_the_question) {
  // Stores BIG anew with the given number of states, each of them marked, so the argument sets the
  // length of the table directly.
  auto table_of = [&](int marked) {
    des big = make_des(marked, {});
    for (auto& s : big.states) set_marked(s, true);
    EXPECT_GT(store_tds(path("BIG"), big), 0);
  };
  // 114 fit below the dialog's first lines, with the question on row 21.
  table_of(114);
  // The table starts on row 9 with 4 states, and rows 10 to 20 hold 110 more, which makes 114 and
  // leaves row 21 for the question.
  auto r = lines_of(run_dialog(edit_tds_procedure, k("BIG") + "n"));
  EXPECT_EQ(r[9].substr(0, 25), "List of marker states of ");
  EXPECT_TRUE(r[20].ends_with(" 113")) << r[20];
  EXPECT_EQ(r[21], "OK?  (*y/n)");
  // 124 do not: they go on a fresh screen.
  table_of(124);
  // One more row of ten would push the question down to row 22. On the fresh screen row 0 holds 4
  // states and rows 1 to 12 hold 120, so 123 ends row 12 and the question follows on row 13.
  r = lines_of(run_dialog(edit_tds_procedure, k("BIG") + "n"));
  EXPECT_EQ(r[0], "List of marker states of BIG is currently:      0      1      2      3");
  EXPECT_TRUE(r[12].ends_with(" 123")) << r[12];
  EXPECT_EQ(r[13], "OK?  (*y/n)");
  // 364 page once and end on row 22 of the second page, which waits.
  table_of(364);
  // The first page takes 4 + 13 * 10 = 134 states on rows 9 to 22. The remaining 230 fill rows 0
  // to 22 of the second page exactly, so the question has no room and waits for one more Enter.
  r = lines_of(run_dialog(edit_tds_procedure, k("BIG") + "n" + ENTER));
  EXPECT_TRUE(r[22].ends_with(" 363")) << r[22];
  EXPECT_EQ(r[23], "Press <Enter> to page marker state table");
  r = lines_of(run_dialog(edit_tds_procedure, k("BIG") + "n" + ENTER + ENTER));
  EXPECT_EQ(r[0], "OK?  (*y/n)");
}

// Wherever the deletion of state 0 falls on the screen, its notice stands
// above the question for the new initial state.
TEST_F(edit_dialog, the_new_initial_state_is_asked_under_its_notice) {
  ASSERT_GT(store_tds(path("W"), make_des(10, {{0, 1, 1}})), 0);
  const std::string to_delete = k("W") + "n" + ENTER + ENTER + ENTER + ENTER + "y";
  // Each earlier deletion moves the entry of 0 one place further, so 200 rounds carry the notice
  // and its prompt across rows and over the point where the screen fills. States 1 and 2 are
  // repeated because deleting a state again is accepted.
  for (int before = 0; before < 200; ++before) {
    std::string keys = to_delete;
    for (int i = 0; i < before; ++i) keys += k(1 + i % 2);
    auto r = lines_of(run_dialog(edit_tds_procedure, keys + k(0)));
    size_t row = 0;
    while (row < 24 && !r[row].starts_with("Please enter the new initial state")) ++row;
    ASSERT_LT(row, 24u) << before << "\n" << con::screen_text();
    // A prompt on row 0 would have no notice above it, and the index row - 1 would wrap around, so
    // the test stops here first.
    ASSERT_GT(row, 0u) << before;
    EXPECT_EQ(r[row - 1], "Former initial state 0 will be deleted.") << before;
  }
}

// A refusal that would land at the bottom starts a fresh screen, and the
// list's instructions stand above it as on any full screen.
TEST_F(edit_dialog, a_message_at_the_bottom_keeps_the_instructions) {
  // A refused entry takes two rows, the entry and its message, so these three counts place the
  // last refusal at different distances past the turn of the screen.
  for (int count : {6, 7, 8}) {
    std::string refused;
    for (int i = 0; i < count; ++i) refused += k(9);
    auto r = lines_of(run_dialog(edit_tds_procedure, TDS_NAMES + "n" + k(-1) + refused));
    SCOPED_TRACE(count);
    EXPECT_EQ(r[0], "Enter old marker states to be unmarked (type -1 to quit).");
    EXPECT_EQ(r[1], "To unmark all states, enter '*':");
    EXPECT_EQ(r[23], "Press <ESC> to cancel");
    EXPECT_EQ(r[2], "Marker state 9 is illegal, please reenter!");
    // Below the message on row 2 the screen must go on in pairs of entry and message, up to the
    // first empty row.
    for (int row = 3; row < 22 && !r[size_t(row)].empty(); row += 2) {
      EXPECT_EQ(r[size_t(row)], "9") << row;
      EXPECT_EQ(r[size_t(row) + 1], "Marker state 9 is illegal, please reenter!") << row;
    }
  }
}

// Runs through the forcible section by adding 3, which is forcible already, and then deleting it.
// The first check stops before the final -1 so that both lists are still on screen.
TEST_F(edit_dialog, tds_vocal_and_forcible_screens) {
  const std::string to_forcible = TDS_NAMES + ENTER + ENTER + "n" + k(3) + k(-1) + k(3) + k(-1);
  auto r = lines_of(run_dialog(edit_tds_procedure, to_forcible.substr(0, to_forcible.size() - 3)));
  EXPECT_EQ(r[13], "# transitions in T2 is currently 3");
  EXPECT_EQ(r[14], "Current transition list OK?  (*y/n)");
  EXPECT_EQ(r[15], "List of forcible events of T2 is currently:      3");
  EXPECT_EQ(r[16], "OK?  (*y/n)  n");
  EXPECT_EQ(r[17], "Enter new forcible events of T2 (type -1 to quit):");
  EXPECT_EQ(r[18], "3         -1");
  EXPECT_EQ(r[19], "Enter old forcible events to delete (type -1 to quit):");
  EXPECT_EQ(r[20], "3");

  // The n rejects the current list of vocal states and the y chooses uniform alteration. New
  // output 5 is refused and the next prompt is for an old output again, so a refusal discards the
  // whole pair.
  r = lines_of(run_dialog(edit_tds_procedure, to_forcible + "n" + "y" + k(10) + k(5)));
  const char* rows[] = {"List of vocal states of T2 is currently:   [    2, 10]",
                        "OK?  (*y/n)  n",
                        "Make uniform alteration in a vocal state output?  (y/*n)  y",
                        "Enter list of vocal state output pairs.",
                        "To make all states with Old output silent, enter 0 for New output.",
                        "Type -1 to quit:",
                        "Old output:  10                         New output:  5",
                        "This vocalization is illegal; please reenter",
                        "Old output:"};
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(r[i], rows[i]) << i;

  r = lines_of(run_dialog(edit_tds_procedure, to_forcible + "n" + "n" + k(1) + k(7)));
  EXPECT_EQ(r[2], "Make uniform alteration in a vocal state output?  (y/*n)  n");
  EXPECT_EQ(r[3], "For each state output to be altered, enter state and new output.");
  EXPECT_EQ(r[4], "To make State silent, enter Output 0.");
  EXPECT_EQ(r[5], "Type -1 to quit:");
  EXPECT_EQ(r[6], " State:  1                    Vocal Output:  7");
  EXPECT_EQ(r[7], "This vocalization is illegal; please reenter");
}

// K has a tick transition, and such a DES may have no vocal outputs, so the dialog must leave that
// section out. If it asked all the same, the remaining Enters would answer the wrong questions.
TEST_F(edit_dialog, tick_skips_the_vocal_section) {
  ASSERT_GT(store_tds(path("K"), make_des(2, {{0, 0, 1}}, {1})), 0);
  // Unmarking the unmarked state 0 is no change.
  run_dialog(edit_tds_procedure, k("K") + "n" + "n" + k(-1) + k(0) + k(-1) + ENTER + ENTER +
                                     ENTER + ENTER + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(con::screen_text().find("vocal"), std::string::npos);
  // No section changed, so the record has no lists at all, but the edit is still filed under the
  // old name.
  EXPECT_EQ(history(), "K = Edit(K)  (2,1)\n\n");
  EXPECT_EQ(read_file("K.TDS"), tds_bytes(make_des(2, {{0, 0, 1}}, {1})));
}

TEST_F(edit_dialog, deleting_state_0_asks_a_new_initial_state) {
  // 3 reaches 4 only; 0 and 3 both reach 1.
  ASSERT_GT(store_tds(path("D"), make_des(5, {{0, 1, 1}, {3, 5, 4}, {4, 7, 1}}, {4})), 0);
  const std::string to_initial = k("D") + ENTER + k("D2") + ENTER + ENTER + ENTER + ENTER + "y" +
                                 k(0) + k(0) + k(7) + k(3);
  auto r = lines_of(run_dialog(edit_tds_procedure, to_initial));
  EXPECT_EQ(r[0], "Enter states of D2 to delete");
  EXPECT_EQ(r[1], "To quit, enter -1");
  EXPECT_EQ(r[2], "0");
  EXPECT_EQ(r[3], "Former initial state 0 will be deleted.");
  // 0 (deleted) and 7 (not in D) were asked again; 3 is taken.
  EXPECT_EQ(r[4], "Please enter the new initial state ....  3");

  // Once 3 is the new initial state, trying to delete it is refused with a message, and 1 is then
  // deleted as usual.
  const std::string keys = to_initial + k(3) + k(1) + k(-1);
  r = lines_of(run_dialog(edit_tds_procedure, keys.substr(0, keys.size() - 3)));
  EXPECT_EQ(r[5], "3");
  EXPECT_EQ(r[6], "State 3 is the new initial state of D2!");
  EXPECT_EQ(r[7], "1");

  r = lines_of(run_dialog(edit_tds_procedure, keys + ENTER));
  EXPECT_EQ(r[1], "Check D2 for nondeterminism?  (y/*n)");
  EXPECT_EQ(r[3], "D2 will be recoded with initial state relabelled to 0.");
  EXPECT_EQ(r[4], "Do you want the edited TDS reachable?  (y/*n)");

  run_dialog(edit_tds_procedure, keys + ENTER + "y" + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  // The transitions of 0 and 1 and into them go, (3,5,4) stays; 3 -> 0,
  // 0 -> 1, 1 -> 2, 2 -> 3, and reach from the new 0 keeps 0 and 4.
  EXPECT_EQ(read_file("D2.TDS"), tds_bytes(make_des(2, {{0, 5, 1}}, {1})));
  // The record names states by their numbers in D, before relabelling, while (2,1) counts the
  // result: old 3 and 4 as states 0 and 1, with the transition on 5 between them.
  EXPECT_EQ(history(), "D2 = Edit(D,[states -[0],-[1]],[initial 3],rch)  (2,1)\n\n");
  expect_replay({"D2.TDS"});
}

// A refused initial state is said, not just wiped; and the notice that state
// 0 goes stays when the prompt needs a fresh screen.
TEST_F(edit_dialog, new_initial_state_refusals_are_said) {
  ASSERT_GT(store_tds(path("D"), make_des(5, {{0, 1, 1}, {3, 5, 4}, {4, 7, 1}}, {4})), 0);
  // Stops right after state 0 is entered for deletion, where the dialog is waiting for the new
  // initial state.
  const std::string asked =
      k("D") + ENTER + k("D2") + ENTER + ENTER + ENTER + ENTER + "y" + k(0);
  auto r = lines_of(run_dialog(edit_tds_procedure, asked + k(0)));
  EXPECT_EQ(r[4], "Please enter the new initial state ....");
  EXPECT_EQ(r[5], "State 0 is deleted from D2!");
  r = lines_of(run_dialog(edit_tds_procedure, asked + k(0) + k(7)));
  EXPECT_EQ(r[5], "State 7 is not in D2!");
  // Taken: the refusal goes and the deletions go on below.
  r = lines_of(run_dialog(edit_tds_procedure, asked + k(7) + k(3) + "1"));
  EXPECT_EQ(r[4], "Please enter the new initial state ....  3");
  EXPECT_EQ(r[5], "1");

  // 144 deletions before state 0 leave the notice on row 21, the prompt
  // below it on a fresh screen.
  ASSERT_GT(store_tds(path("W"), make_des(200, {{0, 1, 1}, {1, 1, 25}})), 0);
  std::string many = k("W") + ENTER + k("W2") + ENTER + ENTER + ENTER + ENTER + "y";
  // Eight entries to a row make 18 rows for 144 states, rows 2 to 19 below the two instruction
  // lines. The 0 then stands on row 20 and its notice on row 21.
  for (int s = 1; s <= 144; ++s) many += k(s);
  const std::string screen = run_dialog(edit_tds_procedure, many + k(0));
  const auto rows = lines_of(screen);
  const auto prompt = std::find(rows.begin(), rows.end(), "Please enter the new initial state ....");
  ASSERT_NE(prompt, rows.end()) << screen;
  ASSERT_NE(prompt, rows.begin()) << screen;
  EXPECT_EQ(*(prompt - 1), "Former initial state 0 will be deleted.") << screen;
}

TEST_F(edit_dialog, nondeterminism_check_warns_or_passes) {
  // Adding (0,1,2) beside the existing (0,1,1) gives state 0 two targets for event 1, which is
  // what the check must report.
  const std::string keys = TDS_NAMES + ENTER + "n" + k(0) + k(1) + k(2) + k(-1) + k(-1) + ENTER +
                           ENTER + ENTER + "y";
  auto r = lines_of(run_dialog(edit_tds_procedure, keys));
  EXPECT_EQ(r[1], "Check T2 for nondeterminism?  (y/*n)  y");
  EXPECT_EQ(r[3], "WARNING: T2 is nondeterministic!");
  EXPECT_EQ(r[5], "Nondeterministic transitions:");
  EXPECT_EQ(r[7], "[    0,  1,    1]  [    0,  1,    2]");
  EXPECT_EQ(r[9], "Please revise T2 using the editor.");
  EXPECT_EQ(r[23], "Press <Enter> to continue");
  run_dialog(edit_tds_procedure, keys + ENTER + ENTER + ENTER);
  EXPECT_EQ(history(), "T2 = Edit(T1,[trans +[0,1,2]])  (3,4)\n\n");  // filed all the same

  r = lines_of(run_dialog(edit_tds_procedure,
                          k("T1") + ENTER + k("T3") + ENTER + ENTER + ENTER + ENTER + ENTER + "y"));
  EXPECT_EQ(r[3], "T3 is OK.");
}

// Each entry holds the keys leading to one point in a dialog, and Escape is added there. The
// prefixes are built from the same section strings as the full runs, so a change to a section
// string also moves these stopping points.
TEST_F(edit_dialog, escape_in_any_section_files_nothing) {
  const std::string ads_names = k("A1") + ENTER + k("A2");
  const std::vector<std::pair<const procedure*, std::string>> prefixes = {
      {&edit_tds_procedure, k("T1")},
      {&edit_tds_procedure, TDS_NAMES},
      {&edit_tds_procedure, TDS_NAMES + "n" + k(7)},
      {&edit_tds_procedure, TDS_NAMES + "n" + k(-1) + k(1)},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + "n" + k(0)},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + "n" + k(0) + k(5) + k(2) + k(-1) + k(1) + k(2)},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + TDS_TRANS},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + TDS_TRANS + "n" + k(7) + k(-1)},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + TDS_TRANS + TDS_FORCIBLE},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + TDS_TRANS + TDS_FORCIBLE + "n"},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + TDS_TRANS + TDS_FORCIBLE + "n" + "y" + k(10)},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + TDS_TRANS + TDS_FORCIBLE + "n" + "n" + k(1)},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + TDS_TRANS + TDS_FORCIBLE + TDS_VOCAL},
      {&edit_tds_procedure, TDS_NAMES + TDS_MARKS + TDS_TRANS + TDS_FORCIBLE + TDS_VOCAL + "y" + k(0)},
      {&edit_tds_procedure,
       TDS_NAMES + TDS_MARKS + TDS_TRANS + TDS_FORCIBLE + TDS_VOCAL + TDS_DELETE},
      {&edit_tds_procedure,
       TDS_NAMES + TDS_MARKS + TDS_TRANS + TDS_FORCIBLE + TDS_VOCAL + TDS_DELETE + ENTER},
      {&edit_ads_procedure, ads_names},
      {&edit_ads_procedure, ads_names + "n" + k(4)},
      {&edit_ads_procedure, ads_names + ENTER + "n" + k(0) + k(4)},
      {&edit_ads_procedure, ads_names + ENTER + ENTER},
      {&edit_ads_procedure, ads_names + ENTER + ENTER + "n" + k(-1)},
      {&edit_ads_procedure, ads_names + ENTER + ENTER + ENTER},
      {&edit_ads_procedure, ads_names + ENTER + ENTER + ENTER + "n" + k(2) + k(3)},
      {&edit_ads_procedure, ads_names + ENTER + ENTER + ENTER + ENTER},
      {&edit_ads_procedure, ads_names + ENTER + ENTER + ENTER + ENTER + "y" + k(0)},
      {&edit_ads_procedure, ads_names + ENTER + ENTER + ENTER + ENTER + ENTER},
  };
  const std::string t1 = read_file("T1.TDS"), a1 = read_file("A1.ADS");
  for (const auto& [p, keys] : prefixes) {
    run_dialog(*p, keys + ESC);
    EXPECT_EQ(keys_left(), 0u) << keys;
    EXPECT_EQ(row(23).substr(0, 31), "Freeing memory:  Please wait...") << keys;
    // Nothing may be written before the whole dialog is complete: neither an output file nor a
    // record, however many sections were already answered.
    EXPECT_FALSE(exists("T2.TDS") || exists("A2.ADS")) << keys;
    EXPECT_EQ(history(), "") << keys;
  }
  EXPECT_EQ(read_file("T1.TDS"), t1);
  EXPECT_EQ(read_file("A1.ADS"), a1);
}

TEST_F(edit_dialog, control_data_is_not_edited) {
  des dat = make_des(2, {{0, 1, 1}});
  // A kind of -1 marks control data. The file is written under the extension TDS so that the
  // dialog finds it by name and has to recognise it by content.
  dat.kind = -1;
  const std::string bytes = tds_bytes(dat);
  write_file("C.TDS", bytes);
  auto r = lines_of(run_dialog(edit_tds_procedure, k("C") + ENTER));
  EXPECT_EQ(r[6], "C IS A CONTROL DATA FILE, AND CANNOT BE EDITED!");
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(history(), "");
  // The batch path must refuse control data as well, since a record reaches the edit without
  // passing through the dialog's check.
  EXPECT_NE(run_batch_records({"C = Edit(C)  (2,1)"}, TABLE), 0);
  EXPECT_EQ(read_file("C.TDS"), bytes);
}

TEST_F(edit_dialog, a_failed_growth_refuses_the_entry_and_goes_on) {
  const std::string keys = TDS_NAMES + "n" + k(1999999) + k(1) + k(-1);
  // The flag is global and affects the whole program while it is set, so it is cleared as soon as
  // the last dialog returns. Only EXPECT checks stand in between, because a failing ASSERT would
  // return from the test and leave it set.
  fail_big_allocations = true;
  auto r = lines_of(run_dialog(edit_tds_procedure, keys));
  EXPECT_EQ(r[16], "1999999");
  EXPECT_EQ(r[17], "Problem too large -- out of memory!");
  EXPECT_EQ(r[18], "1         -1");
  // Naming state 1999999 would need an array of 2000000 states. After the refusal the DES keeps
  // its 3 states and the dialog goes on, so the record shows just the marking of 1, entered
  // afterwards.
  run_dialog(edit_tds_procedure, keys + k(-1) + ENTER + ENTER + ENTER + ENTER + ENTER + ENTER + ENTER);
  fail_big_allocations = false;
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(history(), "T2 = Edit(T1,[mark +[1]])  (3,3)\n\n");
}

// A1: 0 -1-> 1 -2-> 2 -3-> 0; bounds 1 [0,inf], 2 [1,4] forcible, 3 [2,inf].
const std::string ADS_ALL =
      k("A1") + ENTER + k("A2") + "n" + k(4) + k(-1) + k(0) + k(-1)  // markers
      // Adding (0,6,4) after tick is refused, and (1,8,1); deleting (2,3,0)
      // from every state and (1,2,2).
      + "n" + k(0) + k(0) + "\b" + k(6) + k(4) + k(1) + k(8) + k(1) + k(-1) + k("*") + k(3) +
      k(0) + k(1) + k(2) + k(2) + k(-1)
      // Forcible: 6 twice and 8 added, 8 removed twice.
      + "n" + k(6) + k(6) + k(8) + k(-1) + k(8) + k(8) + k(-1)
      // Bounds: 1 low 3; 6 as it is; 8 [5,9]; 6 [2,6]; 1 low 2.
      + "n" + k(1) + k(3) + k(6) + ENTER + ENTER + k(8) + k(5) + k(9) + k(6) + k(2) + k(6) +
      k(1) + k(2) + k(-1)
      // State 1 deleted; reachable.
      + "y" + k(1) + k(-1) + "y" + ENTER;

// Types the whole ADS script and follows events that come and go. Old state 4 becomes 1 in the
// file, because 1 is deleted and 2 and 3 are not reachable from 0.
TEST_F(edit_dialog, ads_every_section) {
  auto r = lines_of(run_dialog(edit_ads_procedure, ADS_ALL));
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(r[7], "EDITING COMPLETE");
  // 2 and 3 lost their last transitions and their bounds; 6 and 8 came with
  // [0,inf].  Deleting 1 cuts (0,1,1) and (1,8,1), and with them 8; the
  // reach keeps 0 and the new marked state 4.
  des want = ads_of(2, {{0, 6, 1}}, {{6, 2, 6, 1}}, {1});
  EXPECT_EQ(read_file("A2.ADS"), ads_bytes(want));
  // Event 1 appears twice with lower bound 2, though 3 was typed first, since each entry prints
  // the final bound. Bounds of events 1 and 8 stay in the record even though neither event
  // survives in the file. The 5 is the width of "A2 = ".
  EXPECT_EQ(history(),
            wrap_record("A2 = AEdit(A1,[mark +[4],-[0]],[states -[1]],[forcible +[6],+[8],-[8]],"
                        "[changed time bounds [  1 [   2,1000]],[  8 [   5,   9]],"
                        "[  6 [   2,   6]],[  1 [   2,1000]]],[trans +[0,6,4],+[1,8,1],-[1,2,2],"
                        "-[2,3,0]],rch)  (2,1)\n\n",
                        5));
  expect_replay({"A2.ADS"});
}

TEST_F(edit_dialog, ads_screens) {
  auto r = lines_of(run_dialog(edit_ads_procedure, k("A1") + "n"));
  EXPECT_EQ(r[2], "ADS2 = EDIT (ADS1)");
  EXPECT_EQ(r[4], "Enter ADS1 to be edited ....  A1");
  EXPECT_EQ(r[8], "# states assigned to A1 is 3.");
  EXPECT_EQ(r[9], "List of marker states of A1 is currently:      0");
  // tick is refused: Enter leaves the 0 in the event field.
  run_dialog(edit_ads_procedure, k("A1") + "n" + ENTER + "n" + k(0) + k(0));
  EXPECT_NE(con::screen_text().find("\n Source state:  0        Event label:  0\n"), std::string::npos);

  // The backspace wipes the refused 0 so that 4 can be typed in its place. The new transition
  // gives event 4 the default bound, which the table then shows as [   0, Inf].
  r = lines_of(run_dialog(edit_ads_procedure, k("A1") + "n" + ENTER + "n" + k(0) + k(0) + "\b" +
                                                  k(4) + k(0) + k(-1) + k(-1) + ENTER + "n" +
                                                  k(3)));
  const char* rows[] = {
      "List of forcible events of A1 is currently:      2",
      "OK?  (*y/n)",
      "List of time bounds of events of A1 is currently:      1 [   0, Inf]",
      "      2 [   1,   4]   3 [   2, Inf]   4 [   0, Inf]",
      "OK?  (*y/n)  n",
      "For events time bounds to be altered, enter event and new time bounds.",
      "   Lower Time Bound      : RETURN signifies 0",
      "   Upper Time Bound      : RETURN signifies Infinity",
      "Type -1 to quit:",
      " Event:  3               Low:"};
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(r[i], rows[i]) << i;
  // An odd event has no upper bound to ask.
  r = lines_of(run_dialog(edit_ads_procedure, k("A1") + "n" + ENTER + ENTER + ENTER + "n" + k(3) +
                                                  ENTER + k(2) + k(7)));
  const std::string screen = con::screen_text();
  EXPECT_NE(screen.find("\n Event:  3               Low:  0                  Upper:  Inf\n"
                        " Event:  2               Low:  7                  Upper:\n"),
            std::string::npos)
      << screen;
}

TEST_F(edit_dialog, the_program_replays_a_history_of_edits) {
  run_dialog(edit_tds_procedure, TDS_ALL);
  run_dialog(edit_ads_procedure, ADS_ALL);
  // An edit of an edit, under its own name.
  run_dialog(edit_tds_procedure, k("T2") + "n" + "n" + k(-1) + k("*") + ENTER + ENTER + ENTER +
                                     ENTER + ENTER + "y" + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_NE(history().find("\n\nT2 = Edit(T2,[mark -[0],-[2],"), std::string::npos);
  EXPECT_NE(history().find(",rch)  (2,3)\n\n"), std::string::npos) << history();
  const std::filesystem::path fresh = root_ / "fresh";
  std::filesystem::create_directories(fresh);
  // The fresh directory gets the two inputs alone, so the outputs compared at the end can only
  // come from the replay.
  std::filesystem::copy_file(path("T1.TDS"), fresh / "T1.TDS");
  std::filesystem::copy_file(path("A1.ADS"), fresh / "A1.ADS");
  const std::filesystem::path ini = root_ / "program.ini";
  // The path is relative to the user directory and lands in root_, where ini points. Its first
  // line names the fresh directory as the place to work in.
  write_file("../program.ini", fresh.string() + "\nCLOCK 0\n");
  // The program runs as a child process and inherits this variable. It is removed again right
  // after the run, so later tests do not pick it up.
  setenv("KORV_INI", ini.c_str(), 1);
  // The single quotes keep paths with spaces whole in the shell. Error output goes to a file of
  // its own, which must turn out empty.
  const std::string command = std::string("'") + KORV_BINARY + "' run -C '" + fresh.string() +
                              "' '" + path("MAKEIT.TXT") + "' 2>'" + (root_ / "err.txt").string() +
                              "'";
  const int rc = std::system(command.c_str());
  unsetenv("KORV_INI");
  EXPECT_EQ(rc, 0);
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(slurp(root_ / "err.txt"), "");
  for (const char* f : {"T2.TDS", "A2.ADS", "MAKEIT.TXT"}) EXPECT_EQ(slurp(fresh / f), read_file(f)) << f;
}

// Random edits typed into the dialog and replayed from their record give the
// same file.
TEST_F(edit_dialog, generated_edits_replay_to_the_same_file) {
  // The seed is fixed, so the generator yields the same sequence of numbers on each run and a
  // failing round can be repeated.
  std::mt19937 rng(20261225);
  // Both ends are included: pick(0, 3) takes the remainder by 4 and gives 0 to 3. The upper end
  // must not be below the lower one, as pick(1, 0) would divide by zero.
  auto pick = [&](int lo, int hi) { return int(rng() % uint32_t(hi - lo + 1)) + lo; };
  for (int round = 0; round < 60; ++round) {
    const bool ads = round % 3 == 2;
    const int n = pick(1, 6);
    des d;
    d.states.resize(size_t(n));
    // Even TDS rounds carry tick (and no vocal section); new transitions
    // never do, so the sections the dialog opens are known in advance.
    // Events 7 and 8 stay on state 0 whatever is entered.
    const bool tick = !ads && round % 2 == 0;
    for (int i = 0; i < n * 2; ++i)
      tran_insert(d.states[size_t(pick(0, n - 1))].trans,
                  des_tran{pick(0, n - 1), uint16_t(pick(1, 6))});
    if (tick) tran_insert(d.states[0].trans, des_tran{0, TICK});
    // Later keys name events 1 to 6 for transitions and never delete state 0, so these two
    // selfloops survive. That keeps 7 and 8 valid in the time bounds section of each ADS round.
    tran_insert(d.states[0].trans, des_tran{0, 7});
    tran_insert(d.states[0].trans, des_tran{0, 8});
    for (auto& s : d.states)
      if (pick(0, 2) == 0) set_marked(s, true);
    if (ads) {
      for (uint16_t e = 1; e <= 8; ++e) d.bounds.push_back({e, 0, 1000, uint16_t(pick(0, 1))});
    } else {
      d.forcible = {1, 4};
      // Gives the uniform alteration below an output 20 to act on. With tick present the output
      // would be illegal, so those rounds go without.
      if (!tick) set_vocal_output(d.states[0], 20);
    }
    // Clears the previous round's OUT file and history, so the check for the output and the
    // comparison of records see this round alone.
    std::filesystem::remove_all(path(""));
    std::filesystem::create_directories(path(""));
    ASSERT_GT(ads ? store_ads(path("IN"), d) : store_tds(path("IN"), d), 0);

    // One time in ten a star, otherwise a state up to n + 2. Values from n upwards may create
    // states when adding and are refused when deleting.
    auto state = [&] { return pick(0, 9) == 0 ? std::string("*") : std::to_string(pick(0, n + 2)); };
    auto event = [&] { return std::to_string(pick(1, 6)); };
    // An event field that takes listed events only: a refused entry is
    // wiped by the next one.
    auto listed = [&](int count) {
      // The backspaces clear up to three characters that a refused entry may have left in the
      // field. Without them the next number would be appended to it.
      std::string out;
      for (int i = 0; i < count; ++i) out += "\b\b\b" + std::to_string(pick(1, 8)) + ENTER;
      return out + "\b\b\b" + k(-1);
    };
    std::string keys = k("IN") + ENTER + k("OUT") + "n";
    for (int i = pick(0, 3); i > 0; --i) keys += k(pick(0, n + 2));
    keys += k(-1);
    for (int i = pick(0, 3); i > 0; --i) keys += k(pick(0, n - 1));
    keys += k(-1) + "n";
    // New transitions may point up to state n + 2 and so grow the DES, while the deletions below
    // keep their targets within the original n states.
    for (int i = pick(0, 4); i > 0; --i) keys += k(state()) + k(event()) + k(pick(0, n + 2));
    keys += k(-1);
    for (int i = pick(0, 4); i > 0; --i) keys += k(state()) + k(event()) + k(pick(0, n - 1));
    keys += k(-1);
    // Later fields take only what they offer: the rest is answered with
    // the default or -1, which every list takes.
    keys += "n" + listed(pick(0, 3)) + listed(pick(0, 2));
    if (ads) {
      keys += "n";
      for (int i = pick(0, 3); i > 0; --i) {
        const int lo = pick(0, 4);
        // Event 7 is odd and is asked for a lower bound alone, so a third key entry would run into
        // the next field. Event 8 gets both, and adding 0 to 3 to lo keeps the upper bound from
        // falling below the lower.
        keys += pick(0, 1) ? k(7) + k(lo) : k(8) + k(lo) + k(lo + pick(0, 3));
      }
      keys += k(-1);
    }
    else if (!tick)
      keys += "n" + std::string("y") + k(20) + k(pick(0, 1) ? 0 : 30) + k(-1) + k(pick(0, n)) +
              k(40) + k(-1);
    keys += "y";
    // With a single state there is nothing to delete besides 0, and pick(1, 0) must not be called,
    // hence the test on n. Leaving out state 0 also avoids the question for a new initial state,
    // which these keys do not answer.
    for (int i = n > 1 ? pick(0, 2) : 0; i > 0; --i) keys += k(pick(1, n - 1));
    keys += k(-1);
    // The check for nondeterminism is asked in the TDS dialog alone, so an extra n in an ADS round
    // would answer the question about reachability instead.
    if (!ads) keys += "n";
    keys += pick(0, 1) ? "y" : "n";
    keys += ENTER + ENTER + ENTER;
    run_dialog(ads ? edit_ads_procedure : edit_tds_procedure, keys);
    const std::string out = ads ? "OUT.ADS" : "OUT.TDS";
    // Stops the test if the typed keys did not lead to a filed result, and prints them with the
    // screen to show where the dialog stood.
    ASSERT_TRUE(exists(out)) << keys << "\n" << con::screen_text();
    expect_replay({out});
  }
}

}  // namespace
}  // namespace korv::test
