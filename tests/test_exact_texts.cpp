// links: korv_app
// Literal expectations, written out by hand, for the texts and numbering that
// other files and screens depend on byte for byte: templates, Create records,
// trim and recode results, and the rows of Create, FD, Trim and Show.
#include <sstream>

#include "create/create.h"
#include "formats/create_records.h"
#include "formats/templates.h"
#include "formats/ui/template_procedures.h"
#include "model/io_desff.h"
#include "ops/reach.h"
#include "ops/ui/trim_procedures.h"
#include "show/show.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// A 3-state TDS: states 0 and 2 marked, state 1 vocal 12, forcible 1 and 3.
des three_state_tds() {
  // Event 11 is there to show a label of two digits in the padded columns of the template.
  des d = make_des(3, {{0, 1, 1}, {0, 2, 2}, {1, 11, 0}, {2, 3, 2}}, {0, 2});
  set_vocal_output(d.states[1], 12);
  d.forcible = {1, 3};
  return d;
}

// A 2-state ADS: state 1 marked; 3 forcible with [0,inf], 4 with [2,7].
des two_state_ads() {
  // Event 3 has no upper limit and event 4 a finite one, so both ways of writing an upper bound
  // occur.
  des d = make_des(2, {{0, 3, 1}, {1, 4, 0}}, {1});
  d.bounds = {{3, 0, 1000, 1}, {4, 2, 7, 0}};
  return d;
}

// Serves twice: as the text expected from filled_template, and as the input file of the filing
// test further down. The rows are padded with trailing blanks: state 6 wide, label or output 4,
// target 5.
const char* const T3_ATS =
    "# KORV ATS auto-generated\n"
    "\n"
    "T3\n"
    "\n"
    "State size (State set will be (0,1....,size-1)):\n"
    "# <-- Enter state size, in range 0 to 2000000, on line below.\n"
    "3\n"
    "\n"
    "Marker states:\n"
    "# <-- Enter marker states, one per line.\n"
    "# To mark all states, enter *.\n"
    "# If no marker states, leave line blank.\n"
    "# End marker list with blank line.\n"
    "0\n"
    "2\n"
    "\n"
    "Vocal states:\n"
    "# <-- Enter vocal output states, one per line.\n"
    "# Format: State  Vocal_Output.  Vocal_Output in range 10 to 99.\n"
    "# Example: 0 10\n"
    "# If no vocal states, leave line blank.\n"
    "# End vocal list with blank line.\n"
    "1     12  \n"
    "\n"
    "Transitions:\n"
    "# <-- Enter transition triple, one per line.\n"
    "# Format: Exit_(Source)_State  Transition_Label  Entrance_(Target)_State.\n"
    "# Transition_Label in range 0 to 999.\n"
    "# Example: 2 0 1 (for transition labeled 0 from state 2 to state 1).\n"
    "0     1   1    \n"
    "0     2   2    \n"
    "1     11  0    \n"
    "2     3   2    \n"
    "\n"
    "Forcible events:\n"
    "# <-- Enter forcible events, one per line.\n"
    "# To mark all events, enter *.\n"
    "1\n"
    "3\n"
    "\n";

TEST(ExactTemplates, FilledAtsOfThreeStateTds) {
  EXPECT_EQ(filled_template("T3", template_kind::ats, three_state_tds()), T3_ATS);
}

TEST(ExactTemplates, FilledAasOfTwoStateAds) {
  // The time bounds stand between the transitions and the forcible events. An infinite bound is
  // written as the number 1000, and the forcible flag of event 3 shows up only in the last list.
  const std::string want =
      "# KORV AAS auto-generated\n"
      "\n"
      "A\n"
      "\n"
      "State size (State set will be (0,1....,size-1)):\n"
      "# <-- Enter state size, in range 0 to 2000000, on line below.\n"
      "2\n"
      "\n"
      "Marker states:\n"
      "# <-- Enter marker states, one per line.\n"
      "# To mark all states, enter *.\n"
      "# If no marker states, leave line blank.\n"
      "# End marker list with blank line.\n"
      "1\n"
      "\n"
      "Vocal states:\n"
      "# <-- Enter vocal output states, one per line.\n"
      "# Format: State  Vocal_Output.  Vocal_Output in range 10 to 99.\n"
      "# Example: 0 10\n"
      "# If no vocal states, leave line blank.\n"
      "# End vocal list with blank line.\n"
      "\n"
      "Transitions:\n"
      "# <-- Enter transition triple, one per line.\n"
      "# Format: Exit_(Source)_State  Transition_Label  Entrance_(Target)_State.\n"
      "# Transition_Label in range 0 to 999.\n"
      "# Example: 2 0 1 (for transition labeled 0 from state 2 to state 1).\n"
      "0     3   1    \n"
      "1     4   0    \n"
      "\n"
      "Event time bounds:\n"
      "# <-- Enter time bound triple, one per line.\n"
      "# Format: Event    Lower_Time_Bound   Upper_Time_Bound\n"
      "# Event_Label in range 1 to 999.\n"
      "# Lower Time Bound in range 0..1000\n"
      "# Upper Time Bound in range 0..1000 [Note: 1000 = Infinity].\n"
      "# Example: 1 0 10 (for event labeled 1 with lower time bound of 0 and upper 10).\n"
      "3     0     1000 \n"
      "4     2     7    \n"
      "\n"
      "Forcible events:\n"
      "# <-- Enter forcible events, one per line.\n"
      "# To mark all events, enter *.\n"
      "3\n"
      "\n";
  EXPECT_EQ(filled_template("A", template_kind::aas, two_state_ads()), want);
}

TEST(ExactTemplates, BlankAasLayout) {
  // Each section ends right after its comments with one blank line, where the user types. Here
  // labels start at 1 and the example is 2 1 1, since an ADS has no tick.
  const std::string want =
      "# KORV AAS Template\n"
      "\n"
      "NEW\n"
      "\n"
      "State size (State set will be (0,1....,size-1)):\n"
      "# <-- Enter state size, in range 0 to 2000000, on line below.\n"
      "\n"
      "Marker states:\n"
      "# <-- Enter marker states, one per line.\n"
      "# To mark all states, enter *.\n"
      "# If no marker states, leave line blank.\n"
      "# End marker list with blank line.\n"
      "\n"
      "Vocal states:\n"
      "# <-- Enter vocal output states, one per line.\n"
      "# Format: State  Vocal_Output.  Vocal_Output in range 10 to 99.\n"
      "# Example: 0 10\n"
      "# If no vocal states, leave line blank.\n"
      "# End vocal list with blank line.\n"
      "\n"
      "Transitions:\n"
      "# <-- Enter transition triple, one per line.\n"
      "# Format: Exit_(Source)_State  Transition_Label  Entrance_(Target)_State.\n"
      "# Transition_Label in range 1 to 999.\n"
      "# Example: 2 1 1 (for transition labeled 1 from state 2 to state 1).\n"
      "\n"
      "Event time bounds:\n"
      "# <-- Enter time bound triple, one per line.\n"
      "# Format: Event    Lower_Time_Bound   Upper_Time_Bound\n"
      "# Event_Label in range 1 to 999.\n"
      "# Lower Time Bound in range 0..1000\n"
      "# Upper Time Bound in range 0..1000 [Note: 1000 = Infinity].\n"
      "# Example: 1 0 10 (for event labeled 1 with lower time bound of 0 and upper 10).\n"
      "\n"
      "Forcible events:\n"
      "# <-- Enter forcible events, one per line.\n"
      "# To mark all events, enter *.\n"
      "\n";
  EXPECT_EQ(blank_template("NEW", template_kind::aas), want);
}

// Report-mode texts of small templates, each after the same opening.
struct report_case {
  template_kind kind;
  std::string body;  // from the state count on
  std::vector<std::string> report;
};

std::string opening(template_kind k) {
  return std::string(k == template_kind::ats ? "# ats\n" : "# aas\n") +
         "NAME\nState size\n";  // lines 1..3; the count is line 4
}

TEST(ExactTemplates, ReportTexts) {
  const auto A = template_kind::ats, S = template_kind::aas;
  const report_case cases[] = {
      // The earlier line is the last accepted line with that state and label.
      {A, "3\nMarker states:\nVocal states:\nTransitions:\n0 1 1\n0 1 1\n0 1 2\nForcible events:\n",
       {"  Nondeterministic transition at lines 9 and 10."}},
      {A, "3\nMarker states:\nVocal states:\n5 7\nTransitions:\nForcible events:\n",
       {"  State number too large at line 7.", "  Vocal output too small at line 7."}},
      {A, "2\nMarker states:\n*\n\n# c\n1\nVocal states:\nTransitions:\nForcible events:\n",
       {"  Expecting string 'Vocal states:' at line 9."}},
      {A, "2\nMarker states:\nVocal states:\nTransitions:\n0 0 1\nForcible events:\n0\n4\nx\n",
       {"  Forcible event not in list at line 11.", "  Invalid event label at line 12."}},
      {S, "2\nMarker states:\nVocal states:\nTransitions:\n0 0 1\n0 3 1\nEvent time bounds:\n"
          "3 -1 -2\n3 5 1001\n9 0 1\n3 0 4\n3 1 2\nForcible events:\n",
       {"  Transition label out of range at line 8.",
        "  Lower time bound out of range at line 11.",
        "  Upper time bound out of range at line 11.", "  Upper time bound too large at line 12.",
        "  Time event not in list at line 13.", "  Time event already exists at line 15."}},
      {S, "2\nMarker states:\nVocal states:\nTransitions:\n0 3 1\n1 4 0\nEvent time bounds:\n"
          "3 0 4\nForcible events:\n",
       {"  Insufficient time events entered at line 12."}},
      {S, "2\nMarker states:\nVocal states:\nTransitions:\n0 3 1\n0 3 0\nEvent time bounds:\n",
       {"  Nondeterministic transition at lines 8 and 9.", "  Unexpected end of file at line 10."}},
  };
  for (const report_case& c : cases) {
    // Report mode reads on after an error, so one text can give several messages, and they are
    // compared in the order found.
    template_result r = read_template_text(opening(c.kind) + c.body, c.kind, template_mode::report);
    std::vector<std::string> got;
    for (const template_error& e : r.errors) got.push_back(template_error_text(c.kind, e));
    EXPECT_EQ(got, c.report) << c.body;
    EXPECT_FALSE(r.ok());
    // Batch mode stops at the first of them.
    EXPECT_EQ(read_template_text(opening(c.kind) + c.body, c.kind, template_mode::batch).code,
              r.errors.front().code)
        << c.body;
  }
}

TEST(ExactRecords, CreateAndACreateTexts) {
  // The lambda, called on the spot, adds a vocal output to the shared ADS without touching the
  // helper. In ACreate the forcible group comes before the transitions, in Create after them.
  EXPECT_EQ(create_record_ads("A", [] {
              des d = two_state_ads();
              set_vocal_output(d.states[0], 15);
              return d;
            }()),
            "A = ACreate(A,[mark 1],[voc [0,15]],[time bounds [3,0,1000],[4,2,7]],"
            "[forcible 3],[tran [0,3,1],[1,4,0]])  (2,2)\n\n");
  EXPECT_EQ(create_record_tds("T3", three_state_tds()),
            "T3 = Create(T3,[mark 0,2],[voc [1,12]],[tran [0,1,1],[0,2,2],[1,11,0],[2,3,2]],"
            "[forcible 1,3])  (3,4)\n\n");
  // Groups with nothing in them are left out altogether, and the counts remain even for a DES with
  // no states.
  EXPECT_EQ(create_record_tds("E", make_des(4, {})), "E = Create(E)  (4,0)\n\n");
  EXPECT_EQ(create_record_ads("E", make_des(0, {})), "E = ACreate(E)  (0,0)\n\n");
}

// --- trim and recode ------------------------------------------------------------

// 0 -5-> 4 -2-> 5 (marked); 0 -3-> 2 with a 7-loop that never reaches a
// marker; 1 (marked) -9-> 5 and 3 are unreachable.
des six_states() {
  des d = make_des(6, {{0, 5, 4}, {0, 3, 2}, {2, 7, 2}, {4, 2, 5}, {1, 9, 5}}, {1, 5});
  // Each of 2, 3, 7 and 9 sits on a single transition, so the events left in the list tell which
  // transitions survived.
  d.forcible = {2, 3, 7, 9};
  return d;
}

TEST(ExactTrim, NumberingAndListPruning) {
  // Trim keeps states that can be reached and can reach a marker: 0, 4 and 5, which become 0, 1
  // and 2. Events 3, 7 and 9 lose their only transition and leave the forcible list.
  des d = six_states();
  trim_tds(d);
  des want = make_des(3, {{0, 5, 1}, {1, 2, 2}}, {2});
  want.forcible = {2};
  EXPECT_EQ(d, want);

  // Reach alone also keeps state 2, which leads to no marker. States 0, 2, 4 and 5 become 0 to 3,
  // and only event 9, which starts at the unreachable state 1, is dropped.
  d = six_states();
  reach_tds(d);
  want = make_des(4, {{0, 3, 1}, {0, 5, 2}, {1, 7, 1}, {2, 2, 3}}, {3});
  want.forcible = {2, 3, 7};
  EXPECT_EQ(d, want);

  // ADS: the bounds of events left on no transition go with the states.
  des a = six_states();
  a.forcible.clear();
  a.bounds = {{2, 0, 1000, 0}, {3, 1, 1000, 1}, {5, 0, 4, 1}, {9, 0, 1000, 0}};
  trim_ads(a);
  // Events 3 and 9 are gone; the entries that stay keep their bounds and forcible flag unchanged.
  EXPECT_EQ(a.bounds, (std::vector<time_bound>{{2, 0, 1000, 0}, {5, 0, 4, 1}}));
}

TEST(ExactRecode, BreadthFirstNumbersAndDroppedTimerInformation) {
  // From 0: event 2 to 7 and event 5 to 3, so 7 becomes 1 and 3 becomes 2.
  des d = make_des(8, {{0, 5, 3}, {0, 2, 7}, {7, 1, 5}, {3, 1, 6}, {3, 4, 7}, {1, 1, 0}}, {5});
  // The second level goes on from the first: new state 1 leads to old 5, which becomes 3, and new
  // state 2 to old 6, which becomes 4 and brings its output of 11 along.
  set_vocal_output(d.states[6], 11);
  // The expected DES has no origin and no timers, so both must be gone after the recoding.
  d.states[0].atg_origin = {4};
  d.states[0].timers = {{1, 3}};
  // Event 9 is on no transition and is dropped. Event 1 loses the transition from the unreachable
  // state 1 but stays on two others, so it is kept.
  d.forcible = {1, 9};
  bfs_recode_tds(d);
  des want = make_des(5, {{0, 2, 1}, {0, 5, 2}, {1, 1, 3}, {2, 1, 4}, {2, 4, 1}}, {3});
  set_vocal_output(want.states[4], 11);
  want.forcible = {1};
  EXPECT_EQ(d, want);
}

class exact_texts : public user_dir_test {};

TEST_F(exact_texts, TrimDialogRowsFileAndRecord) {
  des in = six_states();
  ASSERT_GT(store_tds(path("T1"), in), 0);
  // The first Enter after the name takes the default answer, yes, so a new name is asked for.
  auto r = lines_of(run_dialog(trim_tds_procedure, k("t1") + ENTER + k("t2") + ENTER));
  EXPECT_EQ(r[0], "TRIM");
  EXPECT_EQ(r[2], "DES2 = TRIM (DES1)");
  EXPECT_EQ(r[4], "Enter name of TDS1 to be trimmed ....  T1");
  EXPECT_EQ(r[6], "Assign new name to T1?   (*y/n)");
  EXPECT_EQ(r[8], "Enter new name for TDS2 ....  T2");
  // The same DES as the direct call of trim_tds gives above, here checked through the file the
  // dialog writes.
  des want = make_des(3, {{0, 5, 1}, {1, 2, 2}}, {2});
  want.forcible = {2};
  EXPECT_EQ(read_file("T2.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "T2 = Trim(T1)  (3,2)\n\n");

  // 'n' files the result over the input under its own name.
  run_dialog(recode_tds_procedure, k("t1") + k("t1") + "y" + ENTER);
  // T1 still holds the six states, as the trim was filed under T2. Recode drops only the
  // unreachable 1 and 3, giving 4 states and 4 transitions, and its record is added after the
  // first.
  EXPECT_EQ(history(), "T2 = Trim(T1)  (3,2)\n\nT1 = Recode(T1)  (4,4)\n\n");
}

TEST_F(exact_texts, FileOneTemplateShowsFilingAndWrapsTheRecord) {
  // The expected text of the filled template is read back here, so writing and reading a template
  // must agree: the filed TDS has to equal the DES the text was made from.
  write_file("T3.ATS", T3_ATS);
  auto r = lines_of(run_dialog(file_template_ats_procedure, k("1") + k("t3") + ENTER + ENTER));
  EXPECT_EQ(r[20], "T3 has been filed as " + cfg().user_dir + "T3.TDS");
  EXPECT_EQ(read_file("T3.TDS"), tds_bytes(three_state_tds()));
  // 74 characters, then the indent of the name plus 3.
  EXPECT_EQ(history(),
            "T3 = Create(T3,[mark 0,2],[voc [1,12]],[tran [0,1,1],[0,2,2],[1,11,0],[2,3\n"
            "     ,2]],[forcible 1,3])  (3,4)\n\n");
}

TEST_F(exact_texts, CreateAdsTimeBoundRowsAndRecord) {
  // After the name come 2 states, marker 1, and the transitions 0 3 1 and 1 4 0, each list closed
  // by -1. The three Enters answer the lower bound of event 3 and both bounds of event 4.
  const std::string entry = k("1") + k("a") + k("2") + k("1") + k("-1") + k("0") + k("3") +
                            k("1") + k("1") + k("4") + k("0") + k("-1") + ENTER + ENTER + ENTER;
  // Stop inside the forcible dialog to see the bound rows.
  auto r = lines_of(run_dialog(create_ads_procedure, entry));
  EXPECT_EQ(r[0], "CREATE");
  EXPECT_EQ(r[2], "Enter time bounds for transitions using:");
  EXPECT_EQ(r[4], "   Time bounds           : integers 0,1,2,...,1000");
  EXPECT_EQ(r[5], "   Lower Time Bound      : RETURN signifies 0");
  EXPECT_EQ(r[6], "   Upper Time Bound      : RETURN signifies Infinity");
  // An odd event isn't asked for its upper bound and shows Inf. For event 4 the Enter is shown as
  // 1000, though both are stored as the same 1000 in the file checked below.
  EXPECT_EQ(r[8],
            "Event    3  Lower Time Bound:  0                  Upper Time Bound:  Inf");
  EXPECT_EQ(r[9],
            "Event    4  Lower Time Bound:  0                  Upper Time Bound:  1000");
  EXPECT_EQ(r[11], "Enter list of forcible events in");
  EXPECT_EQ(r[13], "[     3    4]");
  EXPECT_EQ(r[15], "To quit, enter -1");

  // The first run stopped before filing, so the whole entry is typed again, now with 3 as a
  // forcible event. The history then holds this one record only.
  r = lines_of(run_dialog(create_ads_procedure, entry + k("3") + k("-1") + ENTER + ENTER));
  EXPECT_EQ(r[20], "A has been filed as " + cfg().user_dir + "A.ADS");
  des want = make_des(2, {{0, 3, 1}, {1, 4, 0}}, {1});
  want.bounds = {{3, 0, 1000, 1}, {4, 0, 1000, 0}};
  EXPECT_EQ(read_file("A.ADS"), ads_bytes(want));
  // The line breaks at a fixed width, even inside the word "tran". The next line is indented by 4,
  // the one letter of the name plus 3.
  EXPECT_EQ(history(),
            "A = ACreate(A,[mark 1],[time bounds [3,0,1000],[4,0,1000]],[forcible 3],"
            "[t\n"
            "    ran [0,3,1],[1,4,0]])  (2,2)\n\n");
}

TEST_F(exact_texts, CreateOptionTwoWritesTheBlankAts) {
  // Unlike the blank AAS, this one has no section for time bounds, and its labels start at 0.
  const std::string want =
      "# KORV ATS Template\n"
      "\n"
      "NEW\n"
      "\n"
      "State size (State set will be (0,1....,size-1)):\n"
      "# <-- Enter state size, in range 0 to 2000000, on line below.\n"
      "\n"
      "Marker states:\n"
      "# <-- Enter marker states, one per line.\n"
      "# To mark all states, enter *.\n"
      "# If no marker states, leave line blank.\n"
      "# End marker list with blank line.\n"
      "\n"
      "Vocal states:\n"
      "# <-- Enter vocal output states, one per line.\n"
      "# Format: State  Vocal_Output.  Vocal_Output in range 10 to 99.\n"
      "# Example: 0 10\n"
      "# If no vocal states, leave line blank.\n"
      "# End vocal list with blank line.\n"
      "\n"
      "Transitions:\n"
      "# <-- Enter transition triple, one per line.\n"
      "# Format: Exit_(Source)_State  Transition_Label  Entrance_(Target)_State.\n"
      "# Transition_Label in range 0 to 999.\n"
      "# Example: 2 0 1 (for transition labeled 0 from state 2 to state 1).\n"
      "\n"
      "Forcible events:\n"
      "# <-- Enter forcible events, one per line.\n"
      "# To mark all events, enter *.\n"
      "\n";
  run_dialog(create_tds_procedure, k("2") + k("new") + ENTER);
  EXPECT_EQ(read_file("NEW.ATS"), want);
  // Writing a blank template creates no DES, so no record is added to the history.
  EXPECT_EQ(history(), "");
}

TEST_F(exact_texts, ShowAdsHeadSequenceRows) {
  des d = two_state_ads();
  // Holds a pointer to d, so d has to outlive the call that shows it.
  show_data s{&d, "A", true};
  // No keys are given, so the rows compared are those of the first screen.
  auto r = lines_of(run_keys("", [&] { show_des(s); }));
  // An upper bound of 1000 is shown as Inf here, where the template writes the number. The columns
  // are padded, so the blanks inside each row matter.
  const std::vector<std::string> want = {
      "A    # states: 2    state set: 0 ... 1    initial state: 0",
      "marker states:",
      "",
      "      1",
      "",
      "vocal states: none",
      "",
      "event time bounds:",
      "",
      "event:   3    [    0, Inf]",
      "event:   4    [    2,   7]",
      "",
      "forcible events:",
      "",
      "      3",
      "",
      "# transitions: 2",
      "",
      "transitions:",
      "",
      "[    0,  3,    1]  [    1,  4,    0]",
      "",
      " D=PgDn  U=PgUp  H(ead)  V(ocal table)  E(vent time bound)",
      " F(orcible events)  T(ransition table)  Esc (Exit Show)",
  };
  // Row by row instead of whole vectors, so a failure names the row; rows below the last one
  // listed are not checked.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r[i], want[i]) << "row " << i;
}

}  // namespace
}  // namespace korv::test
