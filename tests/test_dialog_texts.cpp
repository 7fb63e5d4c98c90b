// links: korv_app
// Literal texts of the product, supervisor, abstraction and viewer dialogs:
// history records, screen rows and the bytes of the files they write, for
// small hand-made inputs.
#include <string>
#include <vector>

#include "abstraction/ui/abstraction_procedures.h"
#include "control/ui/control_procedures.h"
#include "model/io_desff.h"
#include "ops/ui/sync_procedures.h"
#include "show/show_text.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

std::string le32(int64_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
  return s;
}
std::string le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string word(int event, int target) { return le32((int64_t(event) << 22) | target); }
const std::string TRAILER = le32(-1) + le32(8) + le32(0) + le32(0);

// The file without its header text, signature and endian marker.
std::string body(const std::string& file) {
  const std::string endian = le32(0xFF00AA55);
  const size_t at = file.find(endian);
  return at == std::string::npos ? "" : file.substr(at + 4);
}

class dialog_texts : public user_dir_test {
 protected:
  void put(const std::string& name, const des& d) { ASSERT_GT(store_tds(path(name), d), 0); }
  des with_forcible(des d, std::vector<uint16_t> f) {
    d.forcible = std::move(f);
    return d;
  }
  static std::string names(std::initializer_list<const char*> l) {
    std::string s;
    for (const char* n : l) s += std::string(n) + ENTER;
    return s;
  }
};

// --- Sync and Meet ------------------------------------------------------------

// d1: 0 -L-> 1, 1 -2-> 1; d2: 0 -2-> 1, 1 -L-> 1.  Every event is shared and
// none is enabled jointly at (0,0): the product is one state and every
// label is blocked.
TEST_F(dialog_texts, sync_reports_blocked_events_on_screen_and_in_the_record) {
  struct {
    std::vector<uint16_t> labels;  // with 2, the blocked events
    const char* screen;
    const char* record;
  } cases[] = {
      {{1, 3, 5, 7, 9, 11},
       "Events blocked in S: [  1,  2,  3,  5,  7,  9, 11]",
       "S = Sync(A,B)  (1,0)  Blocked_events = [1,2,3,5,7,9,11]  \n\n"},
      {{1, 3, 5, 7, 9, 11, 13},
       "Events blocked in S: See MAKEIT.TXT file.",
       "S = Sync(A,B)  (1,0)  Blocked_events = [1,2,3,5,7,9,11,13]  \n\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path("MAKEIT.TXT"));
    std::filesystem::remove(path("S.TDS"));
    des d1, d2;
    d1.states.resize(2);
    d2.states.resize(2);
    for (uint16_t e : c.labels) {
      add_tran(d1, 0, e, 1);
      add_tran(d2, 1, e, 1);
    }
    add_tran(d1, 1, 2, 1);
    add_tran(d2, 0, 2, 1);
    put("A", d1);
    put("B", d2);
    run_dialog(sync_procedure, names({"a", "b", "s"}));
    EXPECT_EQ(trimmed(row(21)), c.screen);
    EXPECT_EQ(trimmed(row(23)), "Press <Enter> to return to KORV Procedures");
    EXPECT_EQ(history(), c.record);
  }
}

TEST_F(dialog_texts, sync_without_blocked_events_and_its_file) {
  // A: 0 -1-> 1, 1 -3-> 0 (0 marked), forcible {1}; B: 0 -3-> 0, 0 -5-> 0
  // (marked), forcible {5}.  Sync selfloops 5 on A and 1 on B:
  // (0,0) -1-> (1,0), -5-> (0,0); (1,0) -3-> (0,0), -5-> (1,0).
  put("A", with_forcible(make_des(2, {{0, 1, 1}, {1, 3, 0}}, {0}), {1}));
  put("B", with_forcible(make_des(1, {{0, 3, 0}, {0, 5, 0}}, {0}), {5}));
  run_dialog(sync_procedure, names({"a", "b", "s"}));
  EXPECT_EQ(trimmed(row(0)), "SYNC");
  EXPECT_EQ(trimmed(row(2)), "TDS3 = SYNC (TDS1, TDS2)");
  EXPECT_EQ(trimmed(row(4)), "Enter name of TDS1 ....  A");
  EXPECT_EQ(trimmed(row(6)), "Enter name of TDS2 ....  B");
  EXPECT_EQ(trimmed(row(8)), "Enter name of TDS3 ....  S");
  EXPECT_EQ(trimmed(row(20)), "");
  EXPECT_EQ(trimmed(row(21)), "Events blocked in S: None.");
  EXPECT_EQ(history(), "S = Sync(A,B)  (2,4)  Blocked_events = None  \n\n");
  // Forcible list: the union {1,5}.
  const std::string block0 = le32(0) + le32(56) + le32(2) +
                             le32(0) + le32(0) + le32(-1) +              // markers
                             le32(0) + le16(2) + word(1, 1) + word(5, 0) +  //
                             le32(1) + le16(2) + word(3, 0) + word(5, 1) + le32(-1) +
                             le32(-1);  // vocal
  const std::string block1 = le32(1) + le32(16) + le32(2) + le16(1) + le16(5) + le32(-1);
  EXPECT_EQ(body(read_file("S.TDS")), block0 + block1 + TRAILER);
}

TEST_F(dialog_texts, meet_record_and_pruned_forcible_list) {
  // A: 0 -1-> 1, 1 -3-> 0, 1 -7-> 1, forcible {1,7}; B: 0 -1-> 0, 0 -3-> 0,
  // forcible {1}.  7 is private to A, so the lists agree; the product has no
  // 7, so its forcible list is {1}.
  put("A", with_forcible(make_des(2, {{0, 1, 1}, {1, 3, 0}, {1, 7, 1}}), {1, 7}));
  put("B", with_forcible(make_des(1, {{0, 1, 0}, {0, 3, 0}}), {1}));
  run_dialog(meet_procedure, names({"a", "b", "c"}));
  EXPECT_EQ(trimmed(row(0)), "MEET");
  EXPECT_EQ(trimmed(row(2)), "TDS3 = MEET (TDS1, TDS2)");
  EXPECT_EQ(history(), "C = Meet(A,B)  (2,2)\n\n");
  const std::string block0 = le32(0) + le32(44) + le32(2) + le32(0) +
                             le32(-1) + le32(0) + le16(1) + word(1, 1) + le32(1) + le16(1) +
                             word(3, 0) + le32(-1) + le32(-1);
  const std::string block1 = le32(1) + le32(14) + le32(1) + le16(1) + le32(-1);
  EXPECT_EQ(body(read_file("C.TDS")), block0 + block1 + TRAILER);
}

TEST_F(dialog_texts, inconsistent_forcible_events_stop_every_two_input_procedure) {
  put("A", with_forcible(make_des(2, {{0, 1, 1}}), {1}));
  put("B", make_des(2, {{0, 1, 1}}));
  struct {
    const procedure& dialog;
    std::string keys;
  } cases[] = {
      {sync_procedure, names({"a", "b", "c"})},
      {meet_procedure, names({"a", "b", "c"})},
      {supcon_procedure, names({"a", "b", "c"})},
      {condat_procedure, names({"a", "b", "c"})},
  };
  for (const auto& c : cases) {
    run_dialog(c.dialog, c.keys);
    EXPECT_EQ(trimmed(row(15)), "The forcible events of both TDS are not consistent !");
    EXPECT_EQ(trimmed(row(16)), "Please resolve !");
    EXPECT_EQ(trimmed(row(23)), "Press <Enter> to return to KORV Procedures");
  }
  EXPECT_FALSE(exists("C.TDS"));
  EXPECT_FALSE(exists("C.DAT"));
  EXPECT_FALSE(exists("MAKEIT.TXT"));
}

// --- Supcon and Condat ----------------------------------------------------------

TEST_F(dialog_texts, supcon_prompts_record_and_empty_supervisor) {
  // P: 0 -1-> 1, 1 -2-> 0, 0 marked; legal = P: the supervisor is P.
  put("P", make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0}));
  run_dialog(supcon_procedure, names({"p", "p", "t"}));
  EXPECT_EQ(trimmed(row(0)), "SUPCON");
  EXPECT_EQ(trimmed(row(2)), "TDS3 = SUPCON (TDS1, TDS2)");
  EXPECT_EQ(trimmed(row(4)), "Enter name of plant generator TDS1 .............  P");
  EXPECT_EQ(trimmed(row(6)), "Enter name of legal language generator TDS2 ....  P");
  EXPECT_EQ(trimmed(row(8)), "Enter name of supremal");
  EXPECT_EQ(trimmed(row(9)), "  controllable sublanguage generator TDS3 ......  T");
  EXPECT_EQ(history(), "T = Supcon(P,P)  (2,2)\n\n");

  // Q: 0 -2-> 1, 1 marked; L knows 2 but never allows it: the initial
  // candidate state is bad and TDS3 has no state.
  put("Q", make_des(2, {{0, 2, 1}}, {1}));
  put("L", make_des(2, {{1, 2, 1}}, {0, 1}));
  run_dialog(supcon_procedure, names({"q", "l", "e"}));
  EXPECT_EQ(history(), "T = Supcon(P,P)  (2,2)\n\nE = Supcon(Q,L)  (0,0)\n\n");
  const std::string block0 =
      le32(0) + le32(24) + le32(0) + le32(0) + le32(-1) + le32(-1) + le32(-1);
  EXPECT_EQ(body(read_file("E.TDS")), block0 + TRAILER);
}

TEST_F(dialog_texts, condat_prompts_verdicts_and_control_data_bytes) {
  // P: 0 -tick-> 1, 0 -1-> 2, 0 -3-> 2, 1 -2-> 0; forcible {1}.
  // S: 0 -1-> 1; forcible {1}.  Loop: (0,0) -1-> (2,1).  At supervisor
  // state 0, tick and 3 are disabled and 1 is forced; record 1 is empty.
  put("P", with_forcible(make_des(3, {{0, 0, 1}, {0, 1, 2}, {0, 3, 2}, {1, 2, 0}}), {1}));
  put("S", with_forcible(make_des(2, {{0, 1, 1}}), {1}));
  run_dialog(condat_procedure, names({"p", "s", "d"}));
  EXPECT_EQ(trimmed(row(0)), "CONDAT");
  EXPECT_EQ(trimmed(row(2)), "DAT3 = CONDAT (TDS1, TDS2)");
  EXPECT_EQ(trimmed(row(4)), "Enter name of plant generator TDS1 ......  P");
  EXPECT_EQ(trimmed(row(6)), "Enter name of supervisor TDS2 ...........  S");
  EXPECT_EQ(trimmed(row(8)), "Enter name of control data file DAT3 ....  D");
  EXPECT_EQ(history(), "D = Condat(P,S)  Controllable.\n\n");
  const std::string block0 = le32(0) + le32(50) + le32(2) + le32(-1) +
                             le32(-1) + le32(0) + le16(3) + word(0, 0) + word(3, 0) +
                             word(1, 0) + le32(-1) + le32(0) + le32(1) + le32(-1);
  EXPECT_EQ(body(read_file("D.DAT")), block0 + TRAILER);

  // Q: 0 -1-> 1, 0 -2-> 1; R: 0 -1-> 1: the uncontrollable 2 is disabled.
  put("Q", make_des(2, {{0, 1, 1}, {0, 2, 1}}));
  put("R", make_des(2, {{0, 1, 1}}));
  run_dialog(condat_procedure, names({"q", "r", "u"}));
  EXPECT_EQ(history(), "D = Condat(P,S)  Controllable.\n\nU = Condat(Q,R)  Uncontrollable.\n\n");
  const std::string ublock0 = le32(0) + le32(34) + le32(2) + le32(-1) +
                              le32(-1) + le32(0) + le16(1) + word(2, 0) + le32(-1) + le32(-1);
  EXPECT_EQ(body(read_file("U.DAT")), ublock0 + TRAILER);
}

// --- Show DAT and Show TXT ------------------------------------------------------

TEST_F(dialog_texts, show_dat_of_condat_output) {
  put("P", with_forcible(make_des(3, {{0, 0, 1}, {0, 1, 2}, {0, 3, 2}, {1, 2, 0}}), {1}));
  put("S", with_forcible(make_des(2, {{0, 1, 1}}), {1}));
  run_dialog(condat_procedure, names({"p", "s", "d"}) + ENTER);
  run_dialog(show_dat_procedure, names({"d"}));
  const char* rows[] = {
      "D",
      "",
      "",
      "Control data are displayed as a list of supervisor states",
      "where disabling occurs, together with the events that must",
      "be disabled or forced there.",
      "",
      "D is:  Controllable.",
      "",
      "control data: ",
      "",
      "       0:   0    3    1f",
  };
  for (int r = 0; r < 12; ++r) EXPECT_EQ(trimmed(row(r)), trimmed(rows[r])) << "row " << r;
  EXPECT_EQ(trimmed(row(23)), "Press <Enter> to return to KORV Procedures");
}

TEST_F(dialog_texts, show_dat_shares_lines_of_short_records_only) {
  // Entries 6, 3, 2: the second shares the first's line, the third opens
  // its own; then 7 entries alone, and a 2-entry record after it alone too.
  auto rec = [](int n, int forced = 0) {
    des_state s;
    for (int i = 0; i < n; ++i) s.trans.push_back({0, uint16_t(2 * i + 1)});
    set_vocal_output(s, forced);
    return s;
  };
  des d;
  d.kind = -1;
  d.states = {rec(6), {}, rec(3, 1), rec(2), rec(7), rec(2)};
  put("D", d);
  run_dialog(show_dat_procedure, names({"d"}));
  EXPECT_EQ(trimmed(row(7)), "D is:  Controllable.");
  EXPECT_EQ(trimmed(row(11)), "       0:   1    3    5    7    9   11    2:   1    3    5f");
  EXPECT_EQ(trimmed(row(12)), "       3:   1    3");
  EXPECT_EQ(trimmed(row(13)), "       4:   1    3    5    7    9   11   13");
  EXPECT_EQ(trimmed(row(14)), "       5:   1    3");
}

TEST_F(dialog_texts, show_dat_pauses_before_an_entry_and_pages_back) {
  // 7-entry records never share a line: records 0..10 on rows 11..21,
  // record 11's label on row 22, its entries on the next page.
  des d;
  d.kind = -1;
  for (int r = 0; r < 13; ++r) {
    des_state s;
    for (int i = 0; i < 7; ++i) s.trans.push_back({0, uint16_t(100 + i)});
    d.states.push_back(s);
  }
  put("D", d);
  const std::string line7 = " 100  101  102  103  104  105  106";
  run_dialog(show_dat_procedure, names({"d"}));
  EXPECT_EQ(trimmed(row(21)), "      10:" + line7);
  EXPECT_EQ(trimmed(row(22)), "      11:");
  EXPECT_EQ(trimmed(row(23)),
            "Press <Enter> or n to page table, p to page back or <ESC> to cancel");
  // Lower-case d is no paging key here; D (and PgDn) is.
  run_dialog(show_dat_procedure, names({"d"}) + "d");
  EXPECT_EQ(trimmed(row(22)), "      11:");
  run_dialog(show_dat_procedure, names({"d"}) + "D");
  EXPECT_EQ(trimmed(row(0)), "D");
  EXPECT_EQ(trimmed(row(6)), "");
  EXPECT_EQ(trimmed(row(7)), trimmed(line7));
  EXPECT_EQ(trimmed(row(8)), "      12:" + line7);
  EXPECT_EQ(trimmed(row(23)), "Press <Enter> to return to KORV Procedures");
  // Back to the first page: the list restarts without the verdict lines.
  run_dialog(show_dat_procedure, names({"d"}) + "D" + "p");
  EXPECT_EQ(trimmed(row(7)), "");
  EXPECT_EQ(trimmed(row(8)), "       0:" + line7);
  EXPECT_EQ(trimmed(row(18)), "      10:" + line7);
  EXPECT_EQ(trimmed(row(19)), "      11:" + line7);
  EXPECT_EQ(trimmed(row(21)), "");
  EXPECT_EQ(trimmed(row(22)), "");
}

TEST_F(dialog_texts, show_txt_header_and_history_of_exactly_one_page) {
  // Ten two-row records fill rows 2..21 exactly: the history opens on the
  // page that begins at the end of the file, U goes back to the records.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "R" + std::to_string(i) + " = Trim(A)  (1,0)\n\n";
  write_file("MAKEIT.TXT", text);
  const long size = long(text.size());
  ASSERT_EQ(size, 210);
  run_dialog(show_txt_procedure, names({"makeit"}));
  EXPECT_EQ(row(0).substr(0, 21), "MAKEIT     210 (100%)");
  EXPECT_EQ(trimmed(row(2)), "");
  EXPECT_EQ(trimmed(row(23)), " D=PgDn  U=PgUp  Esc (Exit Show)");
  run_dialog(show_txt_procedure, names({"makeit"}) + "u");
  EXPECT_EQ(row(0).substr(0, 21), "MAKEIT     210 (  0%)");
  EXPECT_EQ(row(0).substr(21, 42), std::string(35, ' ') + " DATE: ");
  EXPECT_EQ(trimmed(row(2)), "R0 = Trim(A)  (1,0)");
  EXPECT_EQ(trimmed(row(20)), "R9 = Trim(A)  (1,0)");
  // The first page pauses at its end; D shows the empty page after it.
  run_dialog(show_txt_procedure, names({"makeit"}) + "u" + "D");
  EXPECT_EQ(row(0).substr(0, 21), "MAKEIT     210 (100%)");
  EXPECT_EQ(trimmed(row(2)), "");
}

// --- Minstate and Project -------------------------------------------------------

TEST_F(dialog_texts, minstate_records_with_new_and_kept_name) {
  // 0 -1-> 1 -1-> 0, both marked, 2 unreachable: one state with a selfloop.
  const des a = make_des(3, {{0, 1, 1}, {1, 1, 0}, {2, 3, 0}}, {0, 1});
  put("A", a);
  run_dialog(minstate_procedure, names({"a"}) + "y" + names({"m"}));
  EXPECT_EQ(trimmed(row(0)), "MINSTATE");
  EXPECT_EQ(trimmed(row(2)), "TDS2 = MINSTATE (TDS1)");
  EXPECT_EQ(trimmed(row(4)), "Enter name of TDS1 ....  A");
  EXPECT_EQ(trimmed(row(6)), "Assign new name to A ? (*y/n)   y");
  EXPECT_EQ(trimmed(row(8)), "Enter name of TDS2 ....  M");
  run_dialog(minstate_procedure, names({"a"}) + "n");
  EXPECT_EQ(history(), "M = Minstate(A)  (1,1)\n\nA = Minstate(A)  (1,1)\n\n");
  const std::string block0 = le32(0) + le32(38) + le32(1) + le32(0) +
                             le32(0) + le32(-1) + le32(0) + le16(1) + word(1, 0) + le32(-1) +
                             le32(-1);
  EXPECT_EQ(body(read_file("A.TDS")), block0 + TRAILER);
}

TEST_F(dialog_texts, project_records_null_and_image_lists) {
  // A: 0 -1-> 1 -3-> 2 -5-> 0, 0 marked, forcible {1,5}.  Erasing 1 and 3
  // leaves one marked state with a 5-selfloop; 1 is no longer forcible.
  put("A", with_forcible(make_des(3, {{0, 1, 1}, {1, 3, 2}, {2, 5, 0}}, {0}), {1, 5}));
  run_dialog(project_procedure, names({"a", "b"}) + "n" + names({"3", "1", "3", "-1"}));
  EXPECT_EQ(trimmed(row(0)), "PROJECT");
  EXPECT_EQ(trimmed(row(2)), "TDS2 = PROJECT (TDS1, NULL [or IMAGE])");
  EXPECT_EQ(trimmed(row(4)), "Enter name of TDS1 to project .........  A");
  EXPECT_EQ(trimmed(row(6)), "Enter name of TDS2 to project onto ....  B");
  run_dialog(project_procedure, names({"a", "c"}) + "i" + names({"5", "-1"}));
  EXPECT_EQ(history(),
            "B = Project(A,Null[1,3])  (1,1)\n\n"
            "C = Project(A,Image[5])  (1,1)\n\n");
  const std::string block0 = le32(0) + le32(38) + le32(1) + le32(0) +
                             le32(0) + le32(-1) + le32(0) + le16(1) + word(5, 0) + le32(-1) +
                             le32(-1);
  const std::string block1 = le32(1) + le32(14) + le32(1) + le16(5) + le32(-1);
  EXPECT_EQ(body(read_file("B.TDS")), block0 + block1 + TRAILER);
  EXPECT_EQ(read_file("B.TDS"), read_file("C.TDS"));
}

TEST_F(dialog_texts, project_record_wraps_at_74_columns) {
  // Twenty retained labels that A lacks: everything is erased.
  put("A", make_des(3, {{0, 1, 1}, {1, 3, 2}, {2, 5, 0}}, {0}));
  std::string keys = names({"a", "sup"}) + "i";
  for (int i = 0; i < 20; ++i) keys += std::to_string(101 + 2 * i) + ENTER;
  run_dialog(project_procedure, keys + "-1" + ENTER);
  EXPECT_EQ(history(),
            "SUP = Project(A,Image[101,103,105,107,109,111,113,115,117,119,121,123,125,\n"
            "      127,129,131,133,135,137,139])  (1,0)\n\n");
}

}  // namespace
}  // namespace korv::test
