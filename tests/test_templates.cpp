// links: korv_create korv_formats_ui korv_formats korv_ops
#include <gtest/gtest.h>

#include "formats/create_records.h"
#include "formats/templates.h"
#include "model/io_desff.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// A template body after the name line, for the broken-template table.
std::string ats(std::string_view body) { return "# c\n\nT\n\nState size:\n" + std::string(body); }
std::string aas(std::string_view body) { return ats(body); }

// Each triple is exit state, event, entrance state, and the last list holds the marked states.
// Event 0 is used on purpose: it is accepted as a transition label in a TDS, while an ADS with
// label 0 is refused in the tests below.
des sample_tds() {
  des d = make_des(4, {{0, 0, 1}, {0, 3, 2}, {1, 2, 3}, {2, 0, 0}, {3, 5, 3}}, {0, 3});
  set_vocal_output(d.states[2], 42);
  // Both forcible events label a transition above. A forcible event that no transition uses is an
  // error when a template is read.
  d.forcible = {0, 5};
  return d;
}

// State 2 gets its event 3 before its event 1, so the record text below also shows that
// transitions come out in event order.
des sample_ads() {
  des d = make_des(3, {{0, 1, 1}, {1, 2, 2}, {2, 3, 0}, {2, 1, 2}}, {2});
  set_vocal_output(d.states[1], 10);
  // Each entry is event, lower bound, upper bound and forcible flag. Events 1, 2 and 3 all label
  // transitions and each has one entry, as the AAS reader demands. The forcible events 2 and 3 are
  // given only by the flag here, and d.forcible is left alone.
  d.bounds = {{1, 0, 1000, 0}, {2, 3, 8, 1}, {3, 1, 1, 1}};
  return d;
}

// --- records ----------------------------------------------------------------

TEST(CreateRecords, Texts) {
  // The pair behind the record is the number of states and the number of transitions, here (2,2).
  des x = make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0, 1});
  EXPECT_EQ(create_record_tds("X", x), "X = Create(X,[mark 0,1],[tran [0,1,1],[1,2,0]])  (2,2)\n\n");
  // Without marked states, outputs or transitions no list is written at all, so the 3 in the
  // trailing pair is the only trace of the state count.
  EXPECT_EQ(create_record_tds("X", make_des(3, {})), "X = Create(X)  (3,0)\n\n");
  EXPECT_EQ(create_record_tds("T", sample_tds()),
            "T = Create(T,[mark 0,3],[voc [2,42]],[tran [0,0,1],[0,3,2],[1,2,3],[2,0,0],"
            "[3,5,3]],[forcible 0,5])  (4,5)\n\n");
  // An ADS record has time bounds and forcible events before the transitions, whereas a TDS record
  // ends with the forcible events. The list 2,3 is gathered from the flags in the bounds, which
  // themselves show only event, lower and upper.
  EXPECT_EQ(create_record_ads("A", sample_ads()),
            "A = ACreate(A,[mark 2],[voc [1,10]],[time bounds [1,0,1000],[2,3,8],[3,1,1]],"
            "[forcible 2,3],[tran [0,1,1],[1,2,2],[2,1,2],[2,3,0]])  (3,4)\n\n");
}

// --- layouts and round trip -------------------------------------------------

TEST(Templates, BlankLayoutsReadBackAsIncomplete) {
  std::string b = blank_template("NEW", template_kind::ats);
  // The 40 characters run through both blank lines and the name into the first section heading: 19
  // for the title, 2 line ends, 3 for NEW, 2 line ends and 14 of the heading.
  EXPECT_EQ(b.substr(0, 40), "# KORV ATS Template\n\nNEW\n\nState size (St");
  EXPECT_NE(b.find("# Transition_Label in range 0 to 999.\n"), std::string::npos);
  EXPECT_TRUE(b.ends_with("Forcible events:\n# <-- Enter forcible events, one per line.\n"
                          "# To mark all events, enter *.\n\n"));
  std::string a = blank_template("NEW", template_kind::aas);
  // In the AAS layout the transitions are followed by the time bounds, a section that an ATS does
  // not have.
  EXPECT_NE(a.find("# Example: 2 1 1 (for transition labeled 1 from state 2 to state 1).\n\n"
                   "Event time bounds:\n"),
            std::string::npos);
  // Nothing was entered on the state-count line.
  template_result r = read_template_text(b, template_kind::ats, template_mode::report);
  // The assertion ends the test when the list is empty, so that the next line cannot index into
  // nothing.
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0].code, 18);
}

TEST(Templates, FilledLayoutLines) {
  std::string t = filled_template("T", template_kind::ats, sample_tds());
  EXPECT_TRUE(t.starts_with("# KORV ATS auto-generated\n\nT\n\nState size"));
  EXPECT_NE(t.find("on line below.\n4\n\nMarker states:\n"), std::string::npos);
  // Marker states stand one per line, and a blank line separates them from the next heading.
  EXPECT_NE(t.find("blank line.\n0\n3\n\nVocal states:"), std::string::npos);
  // Values are padded to fixed columns, and the blanks behind the last one are part of the text: 2
  // fills six characters and 42 fills four.
  EXPECT_NE(t.find("\n2     42  \n\nTransitions:"), std::string::npos);
  EXPECT_NE(t.find("\n0     3   2    \n"), std::string::npos);
  EXPECT_TRUE(t.ends_with("enter *.\n0\n5\n\n"));
  std::string a = filled_template("A", template_kind::aas, sample_ads());
  EXPECT_NE(a.find("# Transition_Label in range 0 to 999."), std::string::npos);
  // The rows hold event, lower and upper bound but no forcible flag. The flag travels through the
  // forcible section instead, which is why that section ends in 2 and 3.
  EXPECT_NE(a.find("upper 10).\n1     0     1000 \n2     3     8    \n3     1     1    \n\n"
                   "Forcible events:"),
            std::string::npos);
  EXPECT_TRUE(a.ends_with("enter *.\n2\n3\n\n"));
}

// Comparing the bytes of the stored form checks that nothing the file keeps is lost or changed on
// the way through the template text.
TEST(Templates, RoundTripGivesSameFileBytes) {
  des t = sample_tds();
  template_result r =
      read_template_text(filled_template("T", template_kind::ats, t), template_kind::ats,
                         template_mode::report);
  ASSERT_TRUE(r.ok()) << r.errors.size();
  EXPECT_EQ(tds_bytes(r.d), tds_bytes(t));

  des a = sample_ads();
  // This half reads in batch mode, where a failure is given by r.code and the error list stays
  // empty, so the message prints the code.
  r = read_template_text(filled_template("A", template_kind::aas, a), template_kind::aas,
                         template_mode::batch);
  ASSERT_TRUE(r.ok()) << r.code;
  EXPECT_EQ(ads_bytes(r.d), ads_bytes(a));
}

TEST(Templates, LineEndsAndStars) {
  // CRLF, a last line without a line end, "*" markers and " *" forcible.
  std::string text =
      "# x\r\nT\r\nState\r\n2\r\nMarker states:\r\n*\r\n\r\n# c\r\nVocal states:\r\n"
      "Transitions:\r\n0 0 1\r\n1 3 0\r\n0 0 1\r\nForcible events:\r\n3";
  template_result r = read_template_text(text, template_kind::ats, template_mode::report);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.d, [] {
    des d = make_des(2, {{0, 0, 1}, {1, 3, 0}}, {0, 1});
    d.forcible = {3};
    return d;
  }());
  // The blank before the star does not matter. The 9999 behind it would be refused as a label
  // above 999 if it were read.
  r = read_template_text(ats("1\nMarker states:\nVocal states:\nTransitions:\n0 7 0\n"
                             "Forcible events:\n *\n9999\n"),
                         template_kind::ats, template_mode::report);
  ASSERT_TRUE(r.ok());  // reading ends at the star
  // A star stands for the events that occur in the transitions, here only 7, and not for the whole
  // label range.
  EXPECT_EQ(r.d.forcible, (std::vector<uint16_t>{7}));
}

TEST(Templates, TransitionLinesInAnyOrderGiveSortedLists) {
  // Lines of one state apart, events falling and rising, a repeat: each
  // list comes out in (event, target) order without the repeat.
  template_result r = read_template_text(
      ats("3\nMarker states:\nVocal states:\nTransitions:\n0 5 2\n0 3 1\n1 9 0\n0 7 0\n"
          "0 3 1\n0 1 2\n1 2 2\nForcible events:\n"),
      template_kind::ats, template_mode::report);
  ASSERT_TRUE(r.ok());
  // Seven lines give six transitions, since 0 3 1 was entered twice.
  EXPECT_EQ(r.d, make_des(3, {{0, 1, 2}, {0, 3, 1}, {0, 5, 2}, {0, 7, 0}, {1, 2, 2}, {1, 9, 0}}, {}));
}

// The common transition lines are read by a vector scan where the machine
// has one and by the portable scan elsewhere; both must read every text
// alike, lines of the common shape and the lines that leave it.
TEST(Templates, PortableScanReadsAsTheVectorScan) {
  // This makes 2000 lines with labels of one to three digits. Each pair of state and event occurs
  // once, so the lines are deterministic, and the remainder by 500 keeps each target inside the
  // 500 states of the heading: state 100 with event 999 gives 1699 % 500 = 199.
  std::string lines;
  for (int x = 0; x < 400; ++x)
    for (int e : {1, 2, 7, 40, 999}) lines += std::to_string(x) + " " + std::to_string(e) + " " +
                                                std::to_string((x * 7 + e) % 500) + "\n";
  const std::string head = "500\nMarker states:\n0\nVocal states:\nTransitions:\n";
  // The tails use states that already have transitions, but with labels 3, 5, 6, 8 or 9, which the
  // common lines do not contain. A well-formed tail line therefore does not clash with the lines
  // before it.
  const std::string tails[] = {
      "",                                          // all common
      "3 5 1\r\n 4  6   2\n5\t8 3\n",             // CRLF, wider blanks, a tab
      "6 1000 1\n7 -1 2\n12345678 1 1\n",        // out of range, too many digits
      "8 9 1\n8 9 2\n",                           // nondeterministic late
      "9 3 1 trailing words\n10 3\n",             // text behind, a short line
      std::string(300, '1') + "\n",               // too long
  };
  for (const std::string& tail : tails) {
    for (template_kind k : {template_kind::ats, template_kind::aas}) {
      // Common lines come again after the tail, so in report mode both scans must find their way
      // back to the common shape after leaving it. They repeat earlier lines, which the reader
      // drops as duplicates.
      std::string text = ats(head + lines + tail + lines.substr(0, 4000));
      // The time bounds cover the labels of the common lines and those of the tails. With the
      // empty tail, events such as 5 and 6 have a bound but no transition, so errors of the later
      // sections are compared as well.
      text += k == template_kind::ats ? "Forcible events:\n1\n"
                                      : "Event time bounds:\n1 0 5\n2 0 1000\n7 1 3\n40 0 2\n"
                                        "999 0 1000\n5 0 1\n6 0 1\n8 0 1\n9 0 1\n3 0 1\n"
                                        "Forcible events:\n";
      // Report mode collects errors in a list, while batch mode stops at the first and gives only
      // its code, so both outcomes need comparing.
      for (template_mode m : {template_mode::report, template_mode::batch}) {
        SCOPED_TRACE(tail);
        const template_result v = read_template_text(text, k, m);
        const template_result p = read_template_text_portable(text, k, m);
        EXPECT_EQ(p.code, v.code);
        // The sizes must agree before the loop, which indexes both lists by the size of one.
        ASSERT_EQ(p.errors.size(), v.errors.size());
        for (size_t i = 0; i < v.errors.size(); ++i)
          EXPECT_EQ(template_error_text(k, p.errors[i]), template_error_text(k, v.errors[i]));
        EXPECT_EQ(p.d, v.d);
      }
    }
  }
  // The all-common text reads cleanly, so the scans were compared on a DES.
  EXPECT_TRUE(read_template_text_portable(ats(head + lines + "Forcible events:\n"),
                                          template_kind::ats, template_mode::report)
                  .ok());
}

// --- broken templates -------------------------------------------------------

struct broken_case {
  template_kind kind;
  std::string text;
  std::vector<std::string> report;  // template_error_text of each error
};

TEST(Templates, BrokenTemplatesAreReportedAndNotStored) {
  const auto A = template_kind::ats, S = template_kind::aas;
  const std::string head = "Marker states:\nVocal states:\nTransitions:\n";
  const broken_case cases[] = {
      {A, ats("2\n" + head + "0 1 1\n"), {"  Unexpected end of file at line 10."}},
      {A, "# only a comment\n   \n", {"  No file name present at line 2.",
                                     "  Unexpected end of file at line 2."}},
      {A, "T\nsize 3\nState\n3\n" + head + "Forcible events:\n",
       {"  Expecting string 'State size' at line 2."}},
      {A, ats("-1\n3\n" + head + "Forcible events:\n"), {"  State out of range at line 6."}},
      {A, ats("2000001\n3\n" + head + "Forcible events:\n"),
       {"  State number too large at line 6."}},
      {A, ats("99999999999999999999999\n1\n" + head + "Forcible events:\n"),
       {"  State number too large at line 6."}},
      {A, ats("x\n2\n" + head + "Forcible events:\n"), {"  Invalid state number at line 6."}},
      {A, ats("2\nMarkers:\nMarker states:\nVocal states:\nTransitions:\nForcible events:\n"),
       {"  Expecting string 'Marker states:' at line 7."}},
      {A, ats("2\nMarker states:\n-1\n2\nq\nVocal states:\nTransitions:\nForcible events:\n"),
       {"  Marker state out of range at line 8.", "  Marker state too large at line 9.",
        "  Invalid marker state at line 10."}},
      {A, ats("2\nMarker states:\n*\n1\nVocal states:\nTransitions:\nForcible events:\n"),
       {"  Expecting string 'Vocal states:' at line 9."}},
      {A, ats("3\nMarker states:\nVocal states:\n5 7\n-1 100\n1\nTransitions:\n"
              "Forcible events:\n"),
       {"  State number too large at line 9.", "  Vocal output too small at line 9.",
        "  State out of range at line 10.", "  Vocal output too large at line 10.",
        "  Invalid vocal output at line 11."}},
      {A, ats("2\n" + head + "0 -1 1\n0 1000 1\n0 1\n-1 1 2\n2 1 -1\nForcible events:\n"),
       {"  Transition label out of range at line 10.", "  Transition label too large at line 11.",
        "  Invalid transition label at line 12.", "  Exit state out of range at line 13.",
        "  Entrance state too large at line 13.", "  Exit state too large at line 14.",
        "  Entrance state out of range at line 14."}},
      {A, ats("3\n" + head + "0 1 1\n\n0 1 1\n0 1 2\nForcible events:\n"),
       {"  Nondeterministic transition at lines 12 and 13."}},
      {A, ats("2\n" + head + "0 1 1\nForcible events:\nx\n-1\n1000\n2\n"),
       {"  Invalid event label at line 12.", "  Transition label out of range at line 13.",
        "  Transition label too large at line 14.", "  Forcible event not in list at line 15."}},
      {A, ats("2\n" + head + "0 1 1\n" + std::string(300, '1') + "\nForcible events:\n"),
       {"  Line too long at line 11."}},
      {S, aas("2\n" + head + "0 0 1\nEvent time bounds:\nForcible events:\n"),
       {"  Transition label out of range at line 10."}},
      {S, aas("2\n" + head + "0 1 1\n0 3 1\nEvent time bounds:\n1 0\n0 0 1\n1000 0 1\n"
              "1 -1 1\n1 1001 2000\n1 5 4\n3 0 1001\n5 0 0\n1 0 3\n1 0 4\nForcible events:\n"),
       {"  Invalid time bound at line 13.", "  Transition label out of range at line 14.",
        "  Transition label too large at line 15.", "  Lower time bound out of range at line 16.",
        "  Lower time bound too large at line 17.", "  Upper time bound too large at line 17.",
        "  Upper time bound out of range at line 18.", "  Upper time bound too large at line 19.",
        "  Time event not in list at line 20.", "  Time event already exists at line 22.",
        "  Insufficient time events entered at line 23."}},
      {S, aas("3\n" + head + "0 1 1\n0 1 2\nEvent time bounds:\n1 0 1\nForcible events:\n"),
       {"  Nondeterministic transition at lines 10 and 11."}},
      {S, aas("2\n" + head + "0 1 1\nForcible events:\n"),
       {"  Invalid transition label at line 11.", "  Unexpected end of file at line 11."}},
  };
  for (const broken_case& c : cases) {
    SCOPED_TRACE(c.text);
    template_result r = read_template_text(c.text, c.kind, template_mode::report);
    std::vector<std::string> got;
    for (const template_error& e : r.errors) got.push_back(template_error_text(c.kind, e));
    // The whole list is compared, so an additional, missing or reordered error fails the case too.
    EXPECT_EQ(got, c.report);
    std::vector<std::string> portable;
    for (const template_error& e :
         read_template_text_portable(c.text, c.kind, template_mode::report).errors)
      portable.push_back(template_error_text(c.kind, e));
    // The portable scan is held to the same expected texts, not merely to the result of the other
    // scan.
    EXPECT_EQ(portable, c.report);
    EXPECT_FALSE(r.ok());
    // A template with errors must not hand back a partly filled DES, even when the sections before
    // the error were good.
    EXPECT_TRUE(r.d.states.empty());
    // Batch mode stops at the first error with its code.
    template_result b = read_template_text(c.text, c.kind, template_mode::batch);
    // The at call throws on an empty list, so a case that unexpectedly reads without error fails
    // here instead of reading past the end.
    EXPECT_EQ(b.code, r.errors.at(0).code);
    EXPECT_TRUE(b.errors.empty());
  }
}

TEST(Templates, MissingFileIsCodeFourWithoutLine) {
  template_result r = read_template("/nonexistent/X.ATS", template_kind::ats, template_mode::report);
  ASSERT_EQ(r.errors.size(), 1u);
  // The text has no line number because nothing was read. A file that exists but holds no name
  // gives the same words with a line number, as in the table above.
  EXPECT_EQ(template_error_text(template_kind::ats, r.errors[0]), "  No file name present");
}

}  // namespace
}  // namespace korv::test

// --- FD dialogs and Create records in batch ---------------------------------
#include "create/create.h"
#include "formats/ui/template_procedures.h"
#include "shell/batch.h"

namespace korv::test {
namespace {

class FileTemplate : public user_dir_test {
 protected:
  // For a row of blanks find_last_not_of returns npos, and adding 1 wraps to 0, so the result is
  // an empty string. The tests rely on this to check that a row is blank.
  std::string trimmed(int r) const {
    std::string s = row(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // Batch runs look up records in this table, so it needs both procedures: one for Create and one
  // for ACreate records.
  std::vector<const procedure*> table() const {
    return {&create_tds_procedure, &create_ads_procedure};
  }
};

TEST_F(FileTemplate, FileOneStoresAndRecords) {
  write_file("T.ATS", filled_template("T", template_kind::ats, sample_tds()));
  // The keys choose option 1, name the template in lower case, accept the same name by default and
  // leave the result screen. The name shows up as T on row 4.
  run_dialog(file_template_ats_procedure, "1" + ENTER + "t" + ENTER + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(0), "FILE");
  EXPECT_EQ(trimmed(2), "TDS2 = FILE(ATS1)");
  EXPECT_EQ(trimmed(4), "Enter name of ATS1 ........  T");
  EXPECT_EQ(trimmed(6), "Same name for TDS2?   (*y/n)");
  EXPECT_EQ(trimmed(20), "T has been filed as " + cfg().user_dir + "T.TDS");
  EXPECT_EQ(read_file("T.TDS"), tds_bytes(sample_tds()));
  // A long record is broken in the history: the line ends before a comma and the next begins with
  // four blanks. create_record_tds itself gives the same record on one line.
  EXPECT_EQ(history(),
            "T = Create(T,[mark 0,3],[voc [2,42]],[tran [0,0,1],[0,3,2],[1,2,3],[2,0,0]\n"
            "    ,[3,5,3]],[forcible 0,5])  (4,5)\n\n");
}

TEST_F(FileTemplate, FileOneUnderNewNameRecordsTheStoredName) {
  write_file("A.AAS", filled_template("A", template_kind::aas, sample_ads()));
  // The n is followed directly by the new name, without Enter, since the question takes a single
  // key.
  run_dialog(file_template_aas_procedure, "1" + ENTER + "A" + ENTER + "n" + "B" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(2), "ADS2 = FILE(AAS1)");
  EXPECT_EQ(trimmed(20), "A has been filed as " + cfg().user_dir + "B.ADS");
  EXPECT_EQ(read_file("B.ADS"), ads_bytes(sample_ads()));
  // The record must carry B, the name of the stored file. With the template name A, a replay would
  // write a different file.
  EXPECT_TRUE(history().starts_with("B = ACreate(B,[mark 2]"));
  // Replaying the record rebuilds the same file.
  std::string bytes = read_file("B.ADS");
  // The stored file is removed so that the bytes compared below can only come from the replay.
  std::filesystem::remove(path("B.ADS"));
  std::string h = history();
  // The history is removed after its text was saved in h. Otherwise the replay would append to it,
  // and the last comparison would see the record twice.
  std::filesystem::remove(path("MAKEIT.TXT"));
  EXPECT_EQ(run_batch_records(split_records(h), table()), 0);
  EXPECT_EQ(read_file("B.ADS"), bytes);
  EXPECT_EQ(history(), h);
}

TEST_F(FileTemplate, FileOneReportsFirstTenErrorsAndStoresNothing) {
  std::string body = ats("3\nMarker states:\n");
  for (int i = 0; i < 12; ++i) body += "7\n";
  write_file("BAD.ATS", body);
  run_dialog(file_template_ats_procedure, "1" + ENTER + "BAD" + ENTER + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(10), "Error(s) reading file: " + cfg().user_dir + "BAD.ATS");
  EXPECT_EQ(trimmed(12), "  Marker state too large at line 8.");
  EXPECT_EQ(trimmed(21), "  Marker state too large at line 17.");
  EXPECT_EQ(trimmed(22), "");
  EXPECT_FALSE(exists("BAD.TDS"));
  EXPECT_EQ(history(), "");
}

TEST_F(FileTemplate, FileAllGoesOnPastBrokenFiles) {
  write_file("A.ATS", filled_template("A", template_kind::ats, sample_tds()));
  // This template ends right after the state heading, so it fails, while the files before and
  // after it must still be stored.
  write_file("B.ATS", "B\nState\n");
  write_file("C.ATS", filled_template("C", template_kind::ats, make_des(1, {})));
  write_file("D.AAS", filled_template("D", template_kind::aas, sample_ads()));
  run_dialog(file_template_ats_procedure, "2" + ENTER + "D");
  EXPECT_EQ(trimmed(7), "Please choose Option 1 or 2 ....  2");
  EXPECT_EQ(trimmed(9), "Number of successful filings is: 2");
  EXPECT_EQ(trimmed(11), "Failures:  B.ATS");
  EXPECT_EQ(trimmed(20), "Locate .ATS errors by inspection or by FD/ATS->TDS/Option 1.");
  EXPECT_EQ(trimmed(21), "Use your ASCII Editor to correct.");
  EXPECT_EQ(trimmed(23), "D=PgDn  U=PgUp  Esc (Exit)");
  EXPECT_EQ(read_file("A.TDS"), tds_bytes(sample_tds()));
  EXPECT_TRUE(exists("C.TDS"));
  EXPECT_FALSE(exists("B.TDS"));
  // Option 2 of the ATS procedure takes only .ATS files, so the valid .AAS template is neither
  // stored nor counted.
  EXPECT_FALSE(exists("D.TDS"));
  EXPECT_EQ(history().substr(0, 14), "A = Create(A,[");
  EXPECT_NE(history().find("C = Create(C)  (1,0)\n\n"), std::string::npos);
}

TEST_F(FileTemplate, FileAllPagesLongFailureList) {
  // 40 broken templates, 4 to a row from row 11 on; a page ends after the
  // first name written on row 19, so the first page holds 33 names.
  for (int i = 0; i < 40; ++i) write_file("F" + std::to_string(100 + i) + ".ATS", "x\n");
  run_dialog(file_template_ats_procedure, "2" + ENTER);
  EXPECT_EQ(trimmed(9), "Number of successful filings is: 0");
  EXPECT_EQ(trimmed(11), "Failures:  F100.ATS       F101.ATS       F102.ATS       F103.ATS");
  EXPECT_EQ(trimmed(12), "           F104.ATS       F105.ATS       F106.ATS       F107.ATS");
  // Rows 11 to 18 hold 8 times 4 names, F100 to F131, and row 19 holds the 33rd, F132. The
  // remaining seven names go to the next page.
  EXPECT_EQ(trimmed(19), "           F132.ATS");
  std::vector<std::string> first_page;
  for (int r = 0; r < 22; ++r) first_page.push_back(row(r));
  // Paging works with the keys as well as with the letters: this run uses the PgDn key, the later
  // ones the letter D.
  run_dialog(file_template_ats_procedure, "2" + ENTER + pgdn());
  EXPECT_EQ(trimmed(0), "FILE");
  EXPECT_EQ(trimmed(7), "Please choose Option 1 or 2 ....  2");
  EXPECT_EQ(trimmed(11), "Failures:  F133.ATS       F134.ATS       F135.ATS       F136.ATS");
  EXPECT_EQ(trimmed(12), "           F137.ATS       F138.ATS       F139.ATS");
  EXPECT_EQ(trimmed(23), "D=PgDn  U=PgUp  Esc (Exit)");
  // Back to the first page: the same rows, apart from the hint row.
  run_dialog(file_template_ats_procedure, "2" + ENTER + "D" + pgup());
  for (int r = 0; r < 22; ++r) EXPECT_EQ(row(r), first_page[size_t(r)]) << r;
  // End of the list: D is ignored, Enter leaves.
  run_dialog(file_template_ats_procedure, "2" + ENTER + "D" + "D" + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(23), "Freeing memory:  Please wait...");
}

TEST_F(FileTemplate, FileAllWithNoTemplates) {
  run_dialog(file_template_aas_procedure, "2" + ENTER + ENTER);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_EQ(trimmed(9), "Number of successful filings is: 0");
  // With nothing to list, a 0 stands in place of the names.
  EXPECT_EQ(trimmed(11), "Failures: 0");
  EXPECT_EQ(history(), "");
}

TEST_F(FileTemplate, CreateRecordsInBatch) {
  EXPECT_EQ(run_batch_records({"X = Create(X,[mark 0,1],[tran [0,1,1],[1,2,0]])  (2,2)"}, table()),
            0);
  EXPECT_EQ(read_file("X.TDS"), tds_bytes(make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0, 1})));
  // The number of states can come from the trailing pair, as for E, or from a states entry, as for
  // G. Both are written back to the history in the same form, with the count in the trailing pair.
  EXPECT_EQ(run_batch_records({"E = Create(E)  (3,0)", "G = Create(G,[states 4])"}, table()), 0);
  EXPECT_EQ(read_file("E.TDS"), tds_bytes(make_des(3, {})));
  EXPECT_EQ(history(),
            "X = Create(X,[mark 0,1],[tran [0,1,1],[1,2,0]])  (2,2)\n\n"
            "E = Create(E)  (3,0)\n\nG = Create(G)  (4,0)\n\n");
  // Among the entries without a remark, the bounds [3,5,1] have the lower above the upper, the
  // output 7 is below the range that templates accept too, and bogus is no known list. The order
  // case has forcible ahead of the time bounds, the reverse of what create_record_ads writes.
  const char* bad[] = {
      "Y = Create(X)",                          // names differ
      "Y = Create(Y,[tran [0,1,5]])  (2,1)",    // state outside the DES
      "Y = Create(Y,[tran [0,1000,0]])",        // label too large
      "Y = ACreate(Y,[tran [0,0,0]])",          // tick in an ADS
      "Y = ACreate(Y,[forcible 3],[time bounds [3,0,1]],[tran [0,3,0]])",  // order
      "Y = ACreate(Y,[time bounds [3,5,1]],[tran [0,3,0]])",
      "Y = Create(Y,[voc [0,7]])",
      "Y = Create(Y,[bogus 1])",
      "Y = Create(Y,[states 3])  (2,0)",        // state counts disagree
  };
  // Each record runs in a batch of its own, so one refusal cannot hide that another record was
  // accepted.
  for (const char* r : bad) EXPECT_NE(run_batch_records({r}, table()), 0) << r;
}

}  // namespace
}  // namespace korv::test
