// links: korv_create korv_show korv_ops_ui korv_formats korv_formats_ui
#include <filesystem>
#include <fstream>
#include <sstream>

#include "create/create.h"
#include "create/entry.h"
#include "formats/templates.h"
#include "model/io_desff.h"
#include "ops/ui/trim_procedures.h"
#include "shell/menus.h"
#include "show/show.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// One transition row as the entry dialog leaves it on the screen.
std::string tran_row(int s, int e, int t) {
  std::string row = "Source State:  " + std::to_string(s);
  row.resize(25, ' ');
  row += "Event Label:  " + std::to_string(e);
  row.resize(50, ' ');
  return row + "Target State:  " + std::to_string(t);
}

// The keys of the two-state TDS X: both states marked, (0,1,1), (1,2,0).
const std::string X_KEYS = k(1) + k("X") + k(2) + k("*") + k(0) + k(1) + k(1) + k(1) + k(2) +
                           k(0) + k(-1);

class create_test : public user_dir_test {};

// After X_KEYS come -1 for vocal states, -1 for forcible events, Enter for the nondeterminism
// check and Enter to leave. The marker entry * stands for both states and is recorded as 0,1.
TEST_F(create_test, typed_tds_is_filed_and_recorded) {
  // No tick: the vocal step follows; the forcible dialog offers 1 and 2.
  auto r = lines_of(run_dialog(create_tds_procedure, X_KEYS + k(-1) + k(-1) + ENTER + ENTER));
  EXPECT_EQ(read_file("X.TDS"), tds_bytes(make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0, 1})));
  EXPECT_EQ(history(), "X = Create(X,[mark 0,1],[tran [0,1,1],[1,2,0]])  (2,2)\n\n");
  EXPECT_EQ(r[20], "X has been filed as " + cfg().user_dir + "X.TDS");
  EXPECT_EQ(r[23], "Freeing memory:  Please wait...");
  EXPECT_EQ(keys_left(), 0u);
}

TEST_F(create_test, entry_screens) {
  // With no keys the dialog stops at its first question, so the screen can be read as it stands
  // there. Several tests here look at half-finished entry in the same way.
  auto r = lines_of(run_dialog(create_tds_procedure, ""));
  EXPECT_EQ(r[0], "CREATE");
  EXPECT_EQ(r[3], "1. .TDS file (prompts user to enter TDS data fast and sequentially;");
  EXPECT_EQ(r[4], "   any entry errors can be corrected later using Edit)");
  EXPECT_EQ(r[6], "2. .ATS  file (provides user with TDS template for flexible ASCII");
  EXPECT_EQ(r[7], "   text file editing)");
  EXPECT_EQ(r[10], "Please choose Option 1, or 2 ....");
  EXPECT_EQ(r[23], "Press <ESC> to cancel");

  // Markers go ten columns apart, eight to a row.
  r = lines_of(run_dialog(create_tds_procedure, k(1) + k("X") + k(20) + "0\r1\r2\r3\r4\r5\r6\r7\r8\r"));
  EXPECT_EQ(r[5], "States will be numbered 0,1,2,3,....");
  EXPECT_EQ(r[8], "Enter total number of states...  20");
  EXPECT_EQ(r[9], "Enter list of marker states in {0,1,...,Size-1}");
  EXPECT_EQ(r[14], "0         1         2         3         4         5         6         7");
  EXPECT_EQ(r[15], "8");

  // The last three characters of X_KEYS are the closing -1 and its Enter. Replacing them with a
  // bare 1 leaves a third row half typed, under the two finished ones.
  r = lines_of(run_dialog(create_tds_procedure, X_KEYS.substr(0, X_KEYS.size() - 3) + "1"));
  EXPECT_EQ(r[0], "CREATE(X)");
  EXPECT_EQ(r[2], "Enter transitions using:");
  EXPECT_EQ(r[5], "   Tick event            : 0");
  EXPECT_EQ(r[9], "To quit, enter -1 for Source State.");
  EXPECT_EQ(r[11], tran_row(0, 1, 1));
  EXPECT_EQ(r[12], tran_row(1, 2, 0));
  EXPECT_EQ(r[13], "Source State:  1");
}

TEST_F(create_test, transition_entry_scrolls_and_keeps_its_header) {
  std::string keys = k(1) + k("X") + k(2) + k(-1);
  // Twelve rows are more than the ten between the header and the prompt on row 21, so events 1 and
  // 2 scroll away and row 11 starts at event 3.
  for (int e = 1; e <= 12; ++e) keys += k(0) + k(e) + k(1);
  auto r = lines_of(run_dialog(create_tds_procedure, keys));
  EXPECT_EQ(r[0], "CREATE(X)");
  EXPECT_EQ(r[9], "To quit, enter -1 for Source State.");
  EXPECT_EQ(r[10], "");
  EXPECT_EQ(r[11], tran_row(0, 3, 1));
  EXPECT_EQ(r[20], tran_row(0, 12, 1));
  EXPECT_EQ(r[21], "Source State:");
  EXPECT_EQ(r[23], "Press <ESC> to cancel");

  // The entry is typed again from the start, now with the three -1 that close the transitions,
  // vocal states and forcible events. The record still holds all twelve transitions and is broken
  // into an indented second line.
  run_dialog(create_tds_procedure, keys + k(-1) + k(-1) + k(-1) + ENTER + ENTER);
  EXPECT_EQ(history(),
            "X = Create(X,[tran [0,1,1],[0,2,1],[0,3,1],[0,4,1],[0,5,1],[0,6,1],[0,7,1]\n"
            "    ,[0,8,1],[0,9,1],[0,10,1],[0,11,1],[0,12,1]])  (2,12)\n\n");
}

TEST_F(create_test, tick_skips_vocal_states_and_repeats_are_merged) {
  // (1,3,2) twice is kept once; 3 picked twice is one forcible event.
  std::string keys = k(1) + k("Y") + k(3) + k(0) + k(-1) + k(0) + k(0) + k(1) + k(1) + k(3) +
                     k(2) + k(1) + k(3) + k(2) + k(-1);
  run_dialog(create_tds_procedure, keys);
  EXPECT_EQ(con::screen_text().find("Enter vocal states"), std::string::npos);
  EXPECT_NE(con::screen_text().find("Enter list of forcible events in"), std::string::npos);
  EXPECT_NE(con::screen_text().find("[     3]"), std::string::npos);  // tick is not offered

  run_dialog(create_tds_procedure, keys + k(3) + k(3) + k(-1) + ENTER + ENTER);
  des want = make_des(3, {{0, 0, 1}, {1, 3, 2}}, {0});
  want.forcible = {3};
  EXPECT_EQ(read_file("Y.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "Y = Create(Y,[mark 0],[tran [0,0,1],[1,3,2]],[forcible 3])  (3,2)\n\n");
}

TEST_F(create_test, forcible_redraw_on_a_full_screen_keeps_the_quit_hint) {
  // After a screen of transitions the dialog starts below row 21 and redraws.
  std::vector<uint16_t> picked;
  bool ok = false;
  auto r = lines_of(run_keys(k(2) + k(-1), [&] {
    con::clear_screen();
    // The cursor is set to row 18, too low for the whole dialog, so it starts over at the top
    // under its CREATE(X) heading. Of the events passed in, tick is left out of the offered list.
    con::set_cursor(0, 18);
    ok = forcible_dialog_tds({0, 1, 2}, "X", picked);
  }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(picked, std::vector<uint16_t>{2});
  EXPECT_EQ(r[0], "CREATE(X)");
  EXPECT_EQ(r[2], "Enter list of forcible events in");
  EXPECT_EQ(r[4], "[     1    2]");
  EXPECT_EQ(r[6], "To quit, enter -1");
  EXPECT_EQ(r[8].substr(0, 1), "2");
  EXPECT_EQ(r[23], "Press <ESC> to cancel");
}

TEST_F(create_test, vocal_states_take_the_last_output) {
  // State 1 is given output 10 and then 15, and only 15 is filed. There is no marker, so the
  // record has no mark part, and voc stands before tran.
  std::string keys = k(1) + k("V") + k(2) + k(-1) + k(0) + k(1) + k(1) + k(-1) + k(1) + k(10) +
                     k(1) + k(15) + k(-1) + k(-1) + ENTER + ENTER;
  run_dialog(create_tds_procedure, keys);
  des want = make_des(2, {{0, 1, 1}});
  set_vocal_output(want.states[1], 15);
  EXPECT_EQ(read_file("V.TDS"), tds_bytes(want));
  EXPECT_EQ(history(), "V = Create(V,[voc [1,15]],[tran [0,1,1]])  (2,1)\n\n");
}

TEST_F(create_test, zero_states_records_the_name_alone) {
  run_dialog(create_tds_procedure, k(1) + k("E") + k(0) + ENTER + ENTER);
  EXPECT_EQ(read_file("E.TDS"), tds_bytes(des{}));
  EXPECT_EQ(history(), "E = Create(E)  (0,0)\n\n");
}

TEST_F(create_test, typed_ads_gets_time_bounds_and_forcible_flags) {
  // The event field refuses 0: it is cleared and 3 typed instead.
  std::string entry = k(1) + k("A") + k(2) + k(-1) + k(0) + k(0) + "\b" + k(3) + k(1) + k(1) +
                      k(4) + k(0) + k(-1);
  // Event 3 is controllable: upper bound infinite without a question.
  std::string bounds = k(2) + ENTER + ENTER;
  auto r = lines_of(run_dialog(create_ads_procedure, entry + bounds));
  EXPECT_EQ(r[0], "CREATE");
  EXPECT_EQ(r[2], "Enter time bounds for transitions using:");
  EXPECT_EQ(r[4], "   Time bounds           : integers 0,1,2,...,1000");
  std::string row8 = "Event    3  Lower Time Bound:  2";
  row8.resize(50, ' ');
  EXPECT_EQ(r[8], row8 + "Upper Time Bound:  Inf");
  std::string row9 = "Event    4  Lower Time Bound:  0";
  row9.resize(50, ' ');
  EXPECT_EQ(r[9], row9 + "Upper Time Bound:  1000");

  run_dialog(create_ads_procedure, entry + bounds + k(4) + k(-1) + ENTER + ENTER);
  des want = make_des(2, {{0, 3, 1}, {1, 4, 0}});
  // The fields are event, lower bound, upper bound and forcible flag. The bound shown as Inf for
  // event 3 is filed as 1000, and picking 4 in the last dialog sets its flag to 1.
  want.bounds = {{3, 2, 1000, 0}, {4, 0, 1000, 1}};
  EXPECT_EQ(read_file("A.ADS"), ads_bytes(want));
  EXPECT_EQ(history(),
            "A = ACreate(A,[time bounds [3,2,1000],[4,0,1000]],[forcible 4],[tran [0,3,\n"
            "    1],[1,4,0]])  (2,2)\n\n");
}

TEST_F(create_test, escape_anywhere_files_and_records_nothing) {
  const std::string tds_stages[] = {
      "",                                    // option
      k(1),                                  // name
      k(1) + k("X"),                         // number of states
      k(1) + k("X") + k(2),                  // markers
      k(1) + k("X") + k(2) + k("*") + k(0),  // event
      k(1) + k("X") + k(2) + k("*") + k(0) + k(1),  // target
      X_KEYS,                                // vocal state
      X_KEYS + k(1),                         // vocal output
      X_KEYS + k(-1),                        // forcible events
      X_KEYS + k(-1) + k(-1),                // nondeterminism check
  };
  // Each prefix ends at the question named beside it, and the added ESC is the only key that
  // question gets. No keys may be left over and nothing may be filed, however much was entered
  // before.
  for (const std::string& s : tds_stages) {
    auto r = lines_of(run_dialog(create_tds_procedure, s + ESC));
    EXPECT_FALSE(exists("X.TDS")) << s;
    EXPECT_EQ(r[23], "Freeing memory:  Please wait...") << s;
    EXPECT_EQ(keys_left(), 0u);
  }
  // Event 4 is used because its upper bound is asked for, a question event 3 would skip. The three
  // cases stop at the lower bound, the upper bound and the forcible events.
  const std::string ads = k(1) + k("A") + k(2) + k(-1) + k(0) + k(4) + k(1) + k(-1);
  for (const std::string& s : {ads, ads + k(3), ads + ENTER + ENTER}) {
    run_dialog(create_ads_procedure, s + ESC);
    EXPECT_FALSE(exists("A.ADS"));
  }
  EXPECT_FALSE(exists("MAKEIT.TXT"));
}

TEST_F(create_test, option_three_is_tds_only) {
  // The ADS option field refuses 3; ESC then cancels.
  auto r = lines_of(run_dialog(create_ads_procedure, k(3) + ESC));
  EXPECT_EQ(r[10], "Please choose Option 1 or 2 ....  3");
  r = lines_of(run_dialog(create_tds_procedure, k(3)));
  EXPECT_EQ(r[12], "Enter name of DES ....");
}

TEST_F(create_test, blank_template_is_written_with_instructions) {
  auto r = lines_of(run_dialog(create_tds_procedure, k(2) + k("tpl")));
  EXPECT_EQ(read_file("TPL.ATS"), blank_template("TPL", template_kind::ats));
  EXPECT_EQ(r[12], "Generate ATS file with template");
  EXPECT_EQ(r[16], "Now exit to OS, use your ASCII editor to complete the file");
  EXPECT_EQ(r[17], cfg().user_dir + "TPL.ATS,");
  EXPECT_EQ(r[18], "return to KORV, and use FD to convert");
  EXPECT_EQ(r[19], "TPL.ATS to TPL.TDS");
  EXPECT_EQ(r[23], "Press <Enter> to return to KORV Procedures");

  run_dialog(create_ads_procedure, k(2) + k("tpl") + ENTER);
  EXPECT_EQ(read_file("TPL.AAS"), blank_template("TPL", template_kind::aas));
  EXPECT_FALSE(exists("MAKEIT.TXT"));
}

// An untimed DES file: header, block 0 with 2-byte vocal outputs.
std::string untimed_file(int32_t n, std::vector<int32_t> marked,
                         std::vector<std::pair<int32_t, std::vector<des_tran>>> trans,
                         std::vector<std::pair<int32_t, int16_t>> vocal) {
  std::string b = "untimed DES";
  // Numbers are written byte by byte, lowest byte first, whatever the byte order of the machine.
  // The shift works on the unsigned value, so -1 comes out as four 0xff bytes.
  auto i32 = [&](int32_t v) {
    for (int i = 0; i < 4; ++i) b += char(uint32_t(v) >> (8 * i));
  };
  auto u16 = [&](uint16_t v) {
    b += char(v & 0xff);
    b += char(v >> 8);
  };
  b += char(26);
  b += "Z8^0L;1";
  i32(int32_t(0xFF00AA55));
  i32(0);
  i32(0);
  i32(n);
  i32(0);
  // Three sections follow, for markers, transitions and outputs, and each ends with -1 in place of
  // a state. A transition list is led by its state and a 16-bit count.
  for (int32_t m : marked) i32(m);
  i32(-1);
  for (auto& [s, list] : trans) {
    i32(s);
    u16(uint16_t(list.size()));
    // The event takes the top ten bits and the target the lower 22. Event 3 to state 2 gives 3 *
    // 4194304 + 2 = 12582914.
    for (const des_tran& t : list) i32(int32_t((uint32_t(t.event) << 22) | uint32_t(t.target)));
  }
  i32(-1);
  for (auto& [s, v] : vocal) {
    i32(s);
    u16(uint16_t(v));
  }
  i32(-1);
  return b;
}

TEST_F(create_test, untimed_import_files_a_sorted_tds_without_a_record) {
  // State 0's list is out of order and repeats a transition in the file.
  write_file("U.DES", untimed_file(3, {2}, {{0, {{2, 3}, {1, 1}, {2, 3}}}, {1, {{2, 2}}}},
                                   {{1, 11}}));
  auto r = lines_of(run_dialog(create_tds_procedure, k(3) + k("U") + k("T")));
  // The lists written above are {target, event}, so {2,3} means event 3 to state 2. Of the three
  // entries of state 0, the repeated one goes and the rest are sorted by event.
  des want = make_des(3, {{0, 1, 1}, {0, 3, 2}, {1, 2, 2}}, {2});
  set_vocal_output(want.states[1], 11);
  EXPECT_EQ(read_file("T.TDS"), tds_bytes(want));
  EXPECT_FALSE(exists("MAKEIT.TXT"));
  EXPECT_EQ(r[23], "Freeing memory:  Please wait...");

  // A file without the header is refused, and the dialog then waits for Enter with its message on
  // the screen; after the good import above it did not wait.
  write_file("BAD.DES", "no DES here");
  r = lines_of(run_dialog(create_tds_procedure, k(3) + k("BAD") + k("B")));
  EXPECT_FALSE(exists("B.TDS"));
  EXPECT_NE(con::screen_text().find("BAD.DES is not a DES file that can be imported!"),
            std::string::npos);
  EXPECT_EQ(r[23], "Press <Enter> to return to KORV Procedures");
}

// --- the entry dialogs on their own -----------------------------------------

template <class F>
void with_keys(const std::string& keys, F f) {
  // src lives only as long as this call, so the key source is taken away again before it is gone.
  // The keys must all have been read by then, which catches a dialog that asks less than expected.
  con::scripted_keys src(keys);
  con::set_key_source(&src);
  f();
  con::set_key_source(nullptr);
  EXPECT_TRUE(src.done());
}

TEST_F(create_test, forcible_dialogs_ask_nothing_without_events) {
  // The 9 is there to show that picked is emptied even when no question is asked. Tick alone
  // counts as no events.
  std::vector<uint16_t> picked{9};
  with_keys("", [&] { EXPECT_TRUE(forcible_dialog_tds({0}, "X", picked)); });
  EXPECT_TRUE(picked.empty());
  with_keys("", [&] { EXPECT_TRUE(forcible_dialog_tds({}, "X", picked)); });
  with_keys("", [&] { EXPECT_TRUE(forcible_dialog_ads({}, picked)); });
  // Picks outside the offered list are refused; the result is sorted.
  with_keys(k(7) + "\b" + k(2) + k(1) + k(-1),
            [&] { EXPECT_TRUE(forcible_dialog_ads({1, 2}, picked)); });
  EXPECT_EQ(picked, (std::vector<uint16_t>{1, 2}));
}

TEST_F(create_test, time_bound_dialog_keeps_an_existing_bound) {
  std::vector<time_bound> bounds{{4, 1, 9, 1}};
  // Event 3 takes Enter for its lower bound and is not asked for an upper one. Event 4 then gets 2
  // and 5, but it already has a bound, so {4,1,9,1} stays and the last Enter answers the message.
  // The new entry goes before it, in event order.
  con::clear_screen();
  with_keys(ENTER + k(2) + k(5) + ENTER,
            [&] { EXPECT_TRUE(time_bound_dialog({3, 4}, bounds)); });
  EXPECT_EQ(bounds, (std::vector<time_bound>{{3, 0, 1000, 0}, {4, 1, 9, 1}}));
  EXPECT_NE(con::screen_text().find("Transition exists! Has to be fixed!"), std::string::npos);

  // The upper bound may not be below the lower one; ESC leaves the list.
  with_keys(k(6) + k(5) + ESC, [&] { EXPECT_FALSE(time_bound_dialog({8}, bounds)); });
  EXPECT_EQ(bounds.size(), 2u);
  // ESC cancelled the dialog above, and proc_cancel is cleared so that the cancel does not carry
  // over to what runs next.
  proc_cancel = 0;
}

TEST_F(create_test, nondeterministic_transitions_are_listed_by_event_and_filed) {
  // A state and event are listed when they have several targets. Event 5 from state 0 and event 2
  // from state 1 do, but 0 -7-> 0 is the one transition on its event and is left out.
  des d = make_des(3, {{0, 5, 1}, {0, 5, 2}, {0, 7, 0}, {1, 2, 0}, {1, 2, 2}});
  EXPECT_EQ(nondeterministic_triples(d),
            (std::vector<nondet_triple>{{0, 5, 1}, {0, 5, 2}, {1, 2, 0}, {1, 2, 2}}));
  EXPECT_TRUE(nondeterministic_triples(make_des(2, {{0, 1, 1}, {0, 2, 1}})).empty());

  std::string keys = k(1) + k("N") + k(3) + k(-1) + k(0) + k(5) + k(1) + k(0) + k(5) + k(2) +
                     k(0) + k(7) + k(0) + k(1) + k(2) + k(0) + k(1) + k(2) + k(2) + k(-1) +
                     k(-1) + k(-1) + "y";
  auto r = lines_of(run_dialog(create_tds_procedure, keys));
  EXPECT_EQ(r[1], "Check N for nondeterminism?  (y/*n)  y");
  EXPECT_EQ(r[3], "WARNING: N is nondeterministic!");
  EXPECT_EQ(r[5], "Nondeterministic transitions:");
  EXPECT_EQ(r[7], "[    0,  5,    1]  [    0,  5,    2]");
  EXPECT_EQ(r[9], "[    1,  2,    0]  [    1,  2,    2]");
  EXPECT_EQ(r[11], "Please revise N using the editor.");
  EXPECT_EQ(r[20], "N has been filed as " + cfg().user_dir + "N.TDS");
  EXPECT_EQ(read_file("N.TDS"), tds_bytes(d));
}

TEST_F(create_test, nondeterminism_check_pages_long_listings_and_waits) {
  des d;
  d.states.resize(61);
  // Sixty targets at four to a row make 15 rows. The first page holds 13 of them, rows 7 to 19, so
  // row 19 starts with target 12 * 4 + 1 = 49 and the next page opens with 53.
  for (int t = 1; t <= 60; ++t) add_tran(d, 0, 1, t);
  con::scripted_keys src("y");
  con::set_key_source(&src);
  // Running out of keys throws, which proves that the dialog waits between pages, and it leaves
  // the first page on the screen to be read.
  EXPECT_THROW(nondeterminism_check(d, "L", true), con::keys_exhausted);
  EXPECT_EQ(con::row_text(23).substr(0, 35), "Press <Enter> to page transitions  ");
  EXPECT_EQ(lines_of(con::screen_text())[19].substr(0, 19), "[    0,  1,   49]  ");

  // The first Enter turns the page. The x is not accepted at the end of the listing, so the second
  // Enter is what lets the dialog return.
  con::scripted_keys more("y" + ENTER + "x" + ENTER);
  con::set_key_source(&more);
  EXPECT_TRUE(nondeterminism_check(d, "L", true));
  con::set_key_source(nullptr);
  auto r = lines_of(con::screen_text());
  EXPECT_EQ(r[1], "Nondeterministic transitions:");
  EXPECT_EQ(r[3].substr(0, 19), "[    0,  1,   53]  ");
  EXPECT_EQ(r[6], "Please revise L using the editor.");
  EXPECT_EQ(r[23], "Press <Enter> to continue");
  EXPECT_TRUE(more.done());

  con::scripted_keys ok("Y" + ENTER);
  con::set_key_source(&ok);
  EXPECT_TRUE(nondeterminism_check(make_des(1, {}), "OK1", true));
  con::set_key_source(nullptr);
  EXPECT_EQ(lines_of(con::screen_text())[3], "OK1 is OK.");
}

TEST_F(create_test, has_tick) {
  EXPECT_FALSE(has_tick(des{}));
  EXPECT_FALSE(has_tick(make_des(2, {{0, 1, 1}, {1, 2, 0}})));
  EXPECT_TRUE(has_tick(make_des(3, {{0, 1, 1}, {2, 0, 0}})));
}

// --- from the menu: create, show, trim, recode --------------------------------

TEST_F(create_test, plant_created_shown_trimmed_and_recoded_from_the_menu) {
  procedure_table table =
      table_of({&create_tds_procedure, &show_tds_procedure, &trim_tds_procedure,
                &recode_tds_procedure});
  auto menu = [&] { ttg_menu(table); };

  // 5 states, 1 marked; 3 is a dead end and 4 unreachable; tick on 0 and 1.
  std::string create = "0" + k(1) + k("X") + k(5) + k(1) + k(-1);
  for (auto [s, e, t] : {tr{0, 0, 2}, tr{0, 2, 3}, tr{2, 1, 1}, tr{1, 0, 0}, tr{4, 1, 0}})
    create += k(s) + k(e) + k(t);
  // These keys close the transitions, pick event 1 as forcible and answer the check. There is no
  // vocal answer because the plant has a tick.
  create += k(-1) + k(1) + k(-1) + "y" + ENTER;
  run_keys(create, menu);
  des x = make_des(5, {{0, 0, 2}, {0, 2, 3}, {2, 1, 1}, {1, 0, 0}, {4, 1, 0}}, {1});
  x.forcible = {1};
  EXPECT_EQ(read_file("X.TDS"), tds_bytes(x));

  auto r = lines_of(run_keys("SE" + k("X"), menu));
  EXPECT_EQ(r[0], "X    # states: 5    state set: 0 ... 4    initial state: 0");
  EXPECT_EQ(r[3], "      1");
  EXPECT_EQ(r[5], "forcible events:");
  EXPECT_EQ(r[7], "      1");
  EXPECT_EQ(r[9], "vocal states: none");
  EXPECT_EQ(r[11], "# transitions: 5");
  EXPECT_EQ(r[15], "[    0,  0,    2]  [    0,  2,    3]  [    1,  0,    0]  [    2,  1,    1]");
  EXPECT_EQ(r[16], "[    4,  1,    0]");

  run_keys("2" + k("X") + ENTER + k("T") + ENTER, menu);
  // Trimming drops the dead end 3 and the unreachable 4 with their transitions. The three states
  // left keep their numbers, which here leave no gap.
  des t = make_des(3, {{0, 0, 2}, {2, 1, 1}, {1, 0, 0}}, {1});
  t.forcible = {1};
  EXPECT_EQ(read_file("T.TDS"), tds_bytes(t));

  run_keys("B" + k("T") + k("R") + ENTER, menu);
  // States are renumbered in the order they are reached from 0: old 2 becomes 1 and old 1 becomes
  // 2, so the marker moves to 2 as well.
  des rec = make_des(3, {{0, 0, 1}, {1, 1, 2}, {2, 0, 0}}, {2});
  rec.forcible = {1};
  EXPECT_EQ(read_file("R.TDS"), tds_bytes(rec));

  // The first record is broken in the middle of the word forcible, so reading the history back has
  // to join the pieces without the line break or the indent.
  EXPECT_EQ(history(),
            "X = Create(X,[mark 1],[tran [0,0,2],[0,2,3],[1,0,0],[2,1,1],[4,1,0]],[forc\n"
            "    ible 1])  (5,5)\n\n"
            "T = Trim(X)  (3,3)\n\n"
            "R = Recode(T)  (3,3)\n\n");

  // The history alone rebuilds every file in a fresh directory.
  const std::string made = history();
  const std::filesystem::path replay = root_ / "replay";
  std::filesystem::create_directories(replay);
  // File names are appended to user_dir directly, so the slash at the end is needed. From here on
  // the batch writes to the new directory.
  cfg().user_dir = replay.string() + "/";
  EXPECT_EQ(run_batch_records(split_records(made), table.batch), 0);
  auto replayed = [&](const std::string& name) {
    std::ifstream in(replay / name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  for (const char* f : {"X.TDS", "T.TDS", "R.TDS"}) EXPECT_EQ(replayed(f), read_file(f)) << f;
  EXPECT_EQ(replayed("MAKEIT.TXT"), made);
}

}  // namespace
}  // namespace korv::test
