// links: korv_show
#include <sstream>

#include "model/io_desff.h"
#include "show/show.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

const char* const TDS_KEYS_1 = " D=PgDn  U=PgUp  H(ead)  F(orcible events) I(nfo on timers)";
const char* const TDS_KEYS_2 = " V(ocal table)  T(ransition table)  Esc (Exit Show)";
const char* const ADS_KEYS_1 = " D=PgDn  U=PgUp  H(ead)  V(ocal table)  E(vent time bound)";
const char* const ADS_KEYS_2 = " F(orcible events)  T(ransition table)  Esc (Exit Show)";

// Gets a screen in two ways: show() goes through the whole key loop, page() draws one page
// directly from a given position. Comparing the two proves that paging arrives at the right item.
class show_test : public user_dir_test {
 protected:
  // Runs the paging over `d` with the keys; returns the screen rows
  // (trailing blanks trimmed).
  std::vector<std::string> show(const des& d, const std::string& keys, bool ads = false,
                                const std::string& name = "X") {
    // show_data keeps a pointer to the graph, so the graph has to outlive the run.
    show_data s{&d, name, ads};
    // The result is the screen at the pause where the keys ran out; an empty key string gives the
    // first pause.
    return lines_of(run_keys(keys, [&] { show_des(s); }));
  }
  std::vector<std::string> page(const des& d, show_view v, show_pos from, bool ads = false) {
    show_data s{&d, "X", ads};
    draw_view_page(s, v, from);
    return lines_of(con::screen_text());
  }
  // Rows 0..21: a page without the key lines of its pause.
  static std::vector<std::string> body(std::vector<std::string> rows) {
    // page() draws no key lines, so rows 22 and 23 must go before its rows can equal those of a
    // pause.
    rows.resize(22);
    return rows;
  }
};

TEST_F(show_test, empty_tds_shows_every_empty_text_then_pauses) {
  des d;
  auto r = show(d, "");
  // An empty view takes one text line and a blank one, which puts the texts on rows 1, 3, 5 and 7
  // while the key lines keep their fixed place.
  EXPECT_EQ(r[0], "X    # states: 0    state set: empty     initial state: none");
  EXPECT_EQ(r[1], "marker states: none");
  EXPECT_EQ(r[3], "forcible events: none");
  EXPECT_EQ(r[5], "vocal states: none");
  EXPECT_EQ(r[7], "transition table : empty");
  EXPECT_EQ(r[22], TDS_KEYS_1);
  EXPECT_EQ(r[23], TDS_KEYS_2);
}

TEST_F(show_test, tds_head_sequence_lists_each_view_in_order) {
  des d = make_des(3, {{0, 0, 1}, {0, 1, 2}, {1, 2, 0}}, {0, 2});
  d.forcible = {1};
  set_vocal_output(d.states[1], 12);
  auto r = show(d, "");
  const std::vector<std::string> want = {
      "X    # states: 3    state set: 0 ... 2    initial state: 0",
      "marker states:",
      "",
      "      0        2",
      "",
      "forcible events:",
      "",
      "      1",
      "",
      "vocal states:",
      "",
      "[    1,  12]",
      "",
      "# transitions: 3",
      "",
      "transitions:",
      "",
      "[    0,  0,    1]  [    0,  1,    2]  [    1,  2,    0]",
  };
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r[i], want[i]) << "row " << i;
  EXPECT_EQ(r[22], TDS_KEYS_1);
}

TEST_F(show_test, all_marked_shows_all) {
  auto r = show(make_des(2, {{0, 1, 1}}, {0, 1}), "");
  EXPECT_EQ(r[1], "marker states: all");
}

// 50 states with 4 transitions each: the table fills a first page of 10
// rows after the other views, then pages of 16 rows.
des long_table() {
  des d;
  d.states.resize(50);
  // Four transitions fill one row, so a row shows exactly one state. The four pages then hold
  // states 0..9, 10..25, 26..41 and 42..49, and the modulo sends state 49 back to 0.
  for (int s = 0; s < 50; ++s)
    for (uint16_t e : {1, 3, 5, 7}) add_tran(d, s, e, (s + 1) % 50);
  return d;
}

TEST_F(show_test, transition_table_pages_forward_and_back) {
  des d = long_table();
  auto first = show(d, "");
  EXPECT_EQ(first[7], "# transitions: 200");
  EXPECT_EQ(first[11].substr(0, 19), "[    0,  1,    1]  ");
  EXPECT_EQ(first[20].substr(0, 19), "[    9,  1,   10]  ");
  EXPECT_EQ(first[21], "");
  EXPECT_EQ(first[22], TDS_KEYS_1);

  auto second = show(d, "D");
  EXPECT_EQ(second[0], "X    # states: 50    state set: 0 ... 49    initial state: 0");
  EXPECT_EQ(second[1], "# transitions: 200");
  EXPECT_EQ(second[3], "transitions:");
  EXPECT_EQ(second[5].substr(0, 19), "[   10,  1,   11]  ");
  EXPECT_EQ(second[20].substr(0, 19), "[   25,  1,   26]  ");
  EXPECT_EQ(show(d, pgdn()), second);

  // Back twice from the third page lands on the first page, redrawn from
  // the table's first item.
  EXPECT_EQ(show(d, "DDU"), second);
  EXPECT_EQ(body(show(d, "DD" + pgup() + "U")), body(page(d, show_view::transitions, {})));
  // A redrawn first page has the table alone, so its first item is on row 5 and not on row 11,
  // where the head sequence had put it.
  EXPECT_EQ(page(d, show_view::transitions, {})[5].substr(0, 19), "[    0,  1,    1]  ");
  // U on the first page does nothing.
  EXPECT_EQ(show(d, "U"), first);
}

TEST_F(show_test, final_pause_ignores_d_and_enter_starts_the_sequence_again) {
  des d = long_table();
  auto last = show(d, "DDD");
  EXPECT_EQ(last[5].substr(0, 19), "[   42,  1,   43]  ");
  EXPECT_EQ(last[12].substr(0, 19), "[   49,  1,    0]  ");
  // Nothing follows the last page, so a fourth D must leave the screen as it is.
  EXPECT_EQ(show(d, "DDDD"), last);
  // U at the final pause goes back one page.
  EXPECT_EQ(show(d, "DDDU")[5].substr(0, 19), "[   26,  1,   27]  ");

  // ENTER goes back to the head sequence with all its views, not just to the start of the table:
  // the marker text is on row 1 again.
  auto again = show(d, "DDD" + ENTER);
  EXPECT_EQ(again[1], "marker states: none");
  EXPECT_EQ(again[11].substr(0, 19), "[    0,  1,    1]  ");
}

TEST_F(show_test, every_view_pages_forward_twice_and_back_twice_to_its_first_page) {
  // Enough items for at least three pages in every view.
  des d;
  d.states.resize(500);
  for (int i = 0; i < 500; ++i) {
    // State 0 stays unmarked on purpose: with all states marked the view would shrink to the one
    // line "marker states: all" and have no pages.
    set_marked(d.states[size_t(i)], i != 0);
    set_vocal_output(d.states[size_t(i)], 10 + i % 90);
    // The TDS view lists the forcible events from this field, while the ADS view takes them from
    // the last field of the bounds, where 1 means forcible. Both are filled so that either view
    // has 500 items.
    d.forcible.push_back(uint16_t(i + 1));
    d.bounds.push_back({uint16_t(i + 1), 0, uint16_t(i % 2 ? 1000 : 7), 1});
  }
  add_tran(d, 0, 1, 1);
  struct {
    const char* keys;
    show_view view;
    bool ads;
  } cases[] = {
      {"", show_view::marker, false},     {"F", show_view::forcible, false},
      {"V", show_view::vocal, false},     {"E", show_view::bounds, true},
      {"F", show_view::forcible, true},
  };
  for (const auto& c : cases) {
    // The marker view needs no key to reach it, since the head sequence opens with it; the other
    // cases begin with their view key.
    const std::string start = c.keys;
    auto first = page(d, c.view, {}, c.ads);
    auto second = show(d, start + "D", c.ads);
    // Without this check the way back would prove nothing, as a D that did not move would pass the
    // comparisons below too.
    EXPECT_NE(body(second), body(first)) << c.keys;
    EXPECT_EQ(body(show(d, start + "DDU", c.ads)), body(second)) << c.keys;
    EXPECT_EQ(body(show(d, start + "DDUU", c.ads)), body(first)) << c.keys;
    EXPECT_EQ(body(show(d, start + "D" + pgdn() + pgup() + pgup(), c.ads)), body(first))
        << c.keys;
  }
}

TEST_F(show_test, view_keys_start_their_sequences) {
  des d = long_table();
  set_vocal_output(d.states[3], 20);
  // T at a pause: the table alone, from a new header line.
  auto t = show(d, "t");
  EXPECT_EQ(t[1], "# transitions: 200");
  // I without timers goes straight to the vocal states.
  auto i = show(d, "I");
  // The skipped timer view leaves no text of its own, so the vocal title stands right below the
  // header.
  EXPECT_EQ(i[1], "vocal states:");
  EXPECT_EQ(i[3], "[    3,  20]");
  // E is not a TDS key; Escape ends Show.
  EXPECT_EQ(show(d, "E"), show(d, ""));
  // The D behind Escape must stay unread; one key remaining shows that show_des returned at once.
  con::scripted_keys k(ESC + "D");
  con::set_key_source(&k);
  show_data s{&d, "X", false};
  show_des(s);
  // The key source is a local object, so it is taken out before it goes out of scope.
  con::set_key_source(nullptr);
  EXPECT_EQ(k.remaining(), 1u);
}

// A TDS made from an ADS: every state knows its ATG state and timers.
des timed_graph(int timers_on_0) {
  des d = make_des(2, {{0, 1, 1}, {1, 0, 0}});
  // Timer values are the event number less one, but event 4 gets 1000. That value is printed as a
  // number here, whereas an upper time bound of 1000 is shown as Inf.
  for (int e = 1; e <= timers_on_0; ++e)
    d.states[0].timers.push_back({uint16_t(e), int16_t(e == 4 ? 1000 : e - 1)});
  // The origins 5 and 6 differ from the state numbers 0 and 1, so a mix-up of the two columns
  // would show.
  d.states[0].atg_origin = {5};
  d.states[1].atg_origin = {6};
  return d;
}

TEST_F(show_test, timer_view_shows_atg_states_and_continues_long_lists) {
  auto r = show(timed_graph(4), "");
  EXPECT_EQ(r[5], "State and timer information, in format");
  EXPECT_EQ(r[6], "[TTG state]: [ATG state] [event,timer], [event,timer],...");
  EXPECT_EQ(r[8], "    0  :      5  [    1,     0]  [    2,     1]  [    3,     2]");
  // A line holds three pairs. The fourth continues below, indented by the 17 characters that the
  // state and its origin take up.
  EXPECT_EQ(r[9], "                 [    4,  1000]");
  EXPECT_EQ(r[10], "    1  :      6");
  EXPECT_EQ(r[12], "vocal states: none");
  EXPECT_EQ(show(timed_graph(4), "I")[1], "State and timer information, in format");
}

TEST_F(show_test, timer_page_can_end_inside_a_state) {
  // 90 pairs need 30 lines, but the first page has room for 13, which is 39 pairs. The second page
  // therefore starts inside state 0 with pair index 39, which is event 40.
  des d = timed_graph(90);
  auto first = show(d, "");
  EXPECT_EQ(first[8].substr(0, 17), "    0  :      5  ");  // lines 8..20: 39 pairs
  EXPECT_EQ(first[20], "                 [   37,    36]  [   38,    37]  [   39,    38]");
  auto second = show(d, "D");
  EXPECT_EQ(second[4], "                 [   40,    39]  [   41,    40]  [   42,    41]");
  EXPECT_EQ(body(page(d, show_view::timers, {0, 39})), body(second));
  EXPECT_EQ(body(show(d, "DU")), body(page(d, show_view::timers, {})));
  // Going back draws the timer view on its own, so its first line moves up from row 8 to row 4.
  EXPECT_EQ(show(d, "DU")[4].substr(0, 17), "    0  :      5  ");
}

TEST_F(show_test, empty_text_below_the_page_opens_a_fresh_page) {
  // 13 timer lines fill rows 8..20: "vocal states: none" would land on row
  // 22, under the key lines of the table's opening pause.
  des d = make_des(13, {{0, 1, 1}});
  for (auto& st : d.states) {
    st.timers = {{1, 0}};
    st.atg_origin = {0};
  }
  auto r = show(d, "");
  EXPECT_EQ(r[20].substr(0, 17), "   12  :      0  ");
  EXPECT_EQ(r[21], "");
  EXPECT_EQ(r[22], TDS_KEYS_1);
  auto next = show(d, "D");
  // The text that did not fit opens the next page, and the table follows it there from row 3.
  EXPECT_EQ(next[1], "vocal states: none");
  EXPECT_EQ(next[3], "# transitions: 1");
  EXPECT_EQ(show(d, "T")[1], "# transitions: 1");
}

TEST_F(show_test, ads_head_sequence_and_keys) {
  des d = make_des(2, {{0, 3, 1}, {1, 4, 0}}, {1});
  // Fields are event, lower bound, upper bound and forcible flag. Event 3 has the flag and is
  // listed as forcible below; event 4 has not and is left out.
  d.bounds = {{3, 0, 1000, 1}, {4, 2, 5, 0}};
  auto r = show(d, "", true, "A");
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
      "event:   4    [    2,   5]",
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
  };
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r[i], want[i]) << "row " << i;
  EXPECT_EQ(r[22], ADS_KEYS_1);
  EXPECT_EQ(r[23], ADS_KEYS_2);
  EXPECT_EQ(show(d, "e", true)[1], "event time bounds:");
  EXPECT_EQ(show(d, "f", true)[1], "forcible events:");
  EXPECT_EQ(show(d, "I", true), show(d, "", true));
}

TEST_F(show_test, table_opens_a_fresh_page_when_the_screen_is_nearly_full) {
  // 28 marked states fill rows 3..6, 40 vocal states rows 12..19: the
  // table title would start at row 21.
  des d;
  d.states.resize(56);
  // Marked states go seven to a row, so 28 of them take four rows. Vocal pairs go five to a row,
  // so 40 take eight, and row 19 begins with pair 35, whose output is 35 + 10 = 45.
  for (int i = 0; i < 56; ++i) set_marked(d.states[size_t(i)], i % 2 == 0);
  for (int i = 0; i < 40; ++i) set_vocal_output(d.states[size_t(i)], 10 + i);
  add_tran(d, 0, 1, 1);
  auto r = show(d, "");
  EXPECT_EQ(r[1], "marker states:");
  EXPECT_EQ(r[10], "vocal states:");
  EXPECT_EQ(r[19].substr(0, 13), "[   35,  45] ");
  EXPECT_EQ(r[21], "");
  EXPECT_EQ(r[22], TDS_KEYS_1);  // paused before the title
  EXPECT_EQ(show(d, "D")[1], "# transitions: 1");
  EXPECT_EQ(show(d, "D")[5], "[    0,  1,    1]");
}

TEST_F(show_test, wide_layouts_for_many_states) {
  struct {
    int32_t states;
    std::string vocal;
  } cases[] = {
      {99999, "[99998,  10]"},
      {100000, "[ 99999,  10]"},
      {1000000, "[ 999999,  10]"},
  };
  // The number of states chooses the width, not the digits of the state shown: with 100000 states
  // the last one is 99999, still five digits, yet the wide layout is used.
  for (const auto& c : cases) {
    des d;
    d.states.resize(size_t(c.states));
    set_vocal_output(d.states.back(), 10);
    EXPECT_EQ(page(d, show_view::vocal, {})[3], c.vocal) << c.states;
  }
  des d;
  d.states.resize(100000);
  for (uint16_t e : {1, 2, 3, 4}) add_tran(d, 99999, e, 0);
  auto r = page(d, show_view::transitions, {});
  // Wide triples go three to a row, so the fourth transition wraps to row 6, where the narrow
  // layout would have kept it on row 5.
  EXPECT_EQ(r[5], "[  99999,  1,      0]  [  99999,  2,      0]  [  99999,  3,      0]");
  EXPECT_EQ(r[6], "[  99999,  4,      0]");
}

TEST_F(show_test, show_procedure_loads_by_name_and_refuses_control_data) {
  des d = make_des(2, {{0, 1, 1}}, {1});
  ASSERT_GT(store_tds(path("PLANT"), d), 0);
  auto r = lines_of(run_dialog(show_tds_procedure, "plant" + ENTER));
  EXPECT_EQ(r[0], "PLANT    # states: 2    state set: 0 ... 1    initial state: 0");
  EXPECT_EQ(r[1], "marker states:");

  des dat = d;
  // This kind is what the TDS procedure refuses; states and transitions are the same as in PLANT,
  // which it shows.
  dat.kind = -1;
  write_file("CTRL.TDS", tds_bytes(dat));
  r = lines_of(run_dialog(show_tds_procedure, "CTRL" + ENTER));
  EXPECT_EQ(r[0], "This is a DAT file.");
  EXPECT_EQ(r[1], "Use show DAT command.");
  EXPECT_EQ(r[23], "Press <Enter> to return to KORV Procedures");

  ASSERT_GT(store_ads(path("ACT"), d), 0);
  r = lines_of(run_dialog(show_ads_procedure, "ACT" + ENTER + ESC));
  // Checked after three runs, so neither a shown graph nor a refused one may have left a history
  // record.
  EXPECT_FALSE(exists("MAKEIT.TXT"));
  EXPECT_EQ(r[23], "Freeing memory:  Please wait...");
}

TEST_F(show_test, damaged_file_is_refused_with_the_loader_message) {
  write_file("BAD.TDS", "not a DES file at all");
  auto r = run_dialog(show_tds_procedure, "BAD" + ENTER);
  EXPECT_EQ(lines_of(r)[23], "Press <Enter> to return to KORV Procedures");
  // The header line has "# states" even for an empty graph, so its absence means that no view was
  // drawn from the damaged file.
  EXPECT_EQ(r.find("# states"), std::string::npos);
}

}  // namespace
}  // namespace korv::test
