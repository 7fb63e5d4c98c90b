// links: korv_formats_ui korv_formats
// Text and PostScript listings of TDS, ADS and control data, and FE / FA.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <fstream>
#include <sstream>

#include "formats/listings.h"
#include "formats/ui/output_procedures.h"
#include "model/io_desff.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// 1 2026.03.07 09:05:03, a Saturday.
std::tm fixed_date() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026. tm_wday counts from
  // Sunday as 0 and is set by hand to agree with the date, as nothing here normalises the struct.
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  t.tm_wday = 6;
  return t;
}

// 0 -tick-> 1, 0 -3-> 2, 1 -2-> 0, 2 -tick-> 2; 2 marked, 1 vocal 12, 3 forcible.
des small_tds() {
  // Triples read source state, event, target state. Event 0 is the tick. No state gets timers or
  // an origin, which has_timer_info and the dialog's remark about missing timer information depend
  // on.
  des d = make_des(3, {{0, 0, 1}, {0, 3, 2}, {1, 2, 0}, {2, 0, 2}}, {2});
  set_vocal_output(d.states[1], 12);
  d.forcible = {3};
  return d;
}

// A timed graph's states: timers and origins; state 1 has no origin.
des timed_tds() {
  des d = make_des(2, {{0, 1, 1}, {1, 0, 0}});
  d.states[0].timers = {{1, 5}, {3, 1000}};
  d.states[0].atg_origin = {4};
  // Six timers are more than one listing line takes: four go on the line of state 1 and the pairs
  // for 9 and 11 wrap onto the next. The origin left unset here is listed as -1, while state 0
  // shows its 4.
  d.states[1].timers = {{1, 5}, {3, 7}, {5, 1}, {7, 2}, {9, 3}, {11, 4}};
  return d;
}

// Eight marked states, three bounds (one infinite), two forcible.
des small_ads() {
  // Bounds read event, lower, upper, forcible flag. The upper bound 1000 is listed as Inf, and the
  // flags on events 1 and 5 are what fills the list of forcible events. Eight markers are one more
  // than a line of seven holds, so the last one wraps.
  des d = ads_of(9, {{0, 1, 1}, {1, 3, 2}, {2, 5, 0}},
                 {{1, 0, 4, 1}, {3, 2, 1000, 0}, {5, 10, 20, 1}}, {1, 2, 3, 4, 5, 6, 7, 8});
  return d;
}

// Records: 0 with 14 disabled events; 1 and 2 short (share a line); 3 with
// tick disabled and 7 forced; 4 empty; 5 short.
des small_dat() {
  des c;
  // A kind of -1 is what makes a DES control data: store_tds then writes it with the extension
  // .DAT, as the dialog tests below rely on.
  c.kind = -1;
  c.states.resize(6);
  // Thirteen events fill a line of the listing, so the fourteenth, event 13, lands on a
  // continuation line. The target 0 is only a filler, since control data lists states and events.
  for (int e = 0; e < 14; ++e) c.states[0].trans.push_back({0, uint16_t(e)});
  c.states[1].trans = {{0, 1}, {0, 3}};
  c.states[2].trans = {{0, 5}};
  c.states[3] = dat_record({0}, {7});
  c.states[5].trans = {{0, 9}};
  return c;
}

// Shared by the direct write_pds test and the FE dialog test, so both must give the same bytes.
// Trailing blanks and the blank lines between sections count.
const std::string SMALL_TDS_PDS =
    "T1    # states: 3    state set: 0 ... 2    initial state: 0\n"
    "\n"
    "\nmarker states:           2   \n"
    "\nvocal states:       \n[    1,  12]   \n"
    "\nforcible events:           3   \n"
    "\n# transitions: 4\n\ntransitions: \n\n"
    "[    0,  0,    1]  [    0,  3,    2]  [    1,  2,    0]  [    2,  0,    2]  \n"
    "\n";

// The body of a PostScript listing: from the first startpage on.
std::string ps_body_of(const std::string& ps) {
  // The newline belongs to the search text: it finds startpage standing at the end of a line, as
  // it does where a page is begun. With no such line the result is empty, and a comparison with a
  // real body fails without substr throwing on npos.
  size_t p = ps.find("startpage\n");
  return p == std::string::npos ? std::string() : ps.substr(p);
}

TEST(Listings, TextListingsOfTdsAndAds) {
  struct listing_case {
    const char* what;
    des d;
    listing_kind k;
    std::string want;
  } cases[] = {
      {"small TDS", small_tds(), listing_kind::tds, SMALL_TDS_PDS},
      {"no states", des{}, listing_kind::tds,
       "E    # states: 0    state set: empty     initial state: none\n\n"
       "marker states: none\n\n"
       "\nvocal states: none\n\n"
       "\nforcible events: none\n\n"
       "transition table : empty\n"},
      {"timers, an entry wrap and a state without origin", timed_tds(), listing_kind::tds,
       "E    # states: 2    state set: 0 ... 1    initial state: 0\n\n"
       "marker states: none\n\n"
       "\nvocal states: none\n\n"
       "\nforcible events: none\n\n"
       "\nstate and timer information:       \n"
       "    0  :      4  [    1,     5]  [    3,  1000]  \n\n"
       "    1  :     -1  [    1,     5]  [    3,     7]  [    5,     1]  [    7,     2]  \n\n"
       "[    9,     3]  [   11,     4]  \n\n"
       "\n"
       "\n# transitions: 2\n\ntransitions: \n\n"
       "[    0,  1,    1]  [    1,  0,    0]  \n"},
      {"ADS: eight markers, bounds, forcible from the bounds", small_ads(), listing_kind::ads,
       "E    # states: 9    state set: 0 ... 8    initial state: 0\n\n"
       "\nmarker states:           1       2       3       4       5       6       7   \n\n"
       "                        8   \n"
       "\nvocal states: none\n\n"
       "\nforcible events:           1       5   \n"
       "\nevent timebounds:       \n"
       "event:   1    [    0,   4]    event:   3    [    2, Inf]    \n\n"
       "event:   5    [   10,  20]    \n"
       "\n# transitions: 3\n\ntransitions: \n\n"
       "[    0,  1,    1]  [    1,  3,    2]  [    2,  5,    0]  \n"},
  };
  for (const listing_case& c : cases) {
    // The name is part of the listing's first line, and SMALL_TDS_PDS was written for T1 while the
    // other cases expect E. The conversion to std::string makes this a comparison of text; two
    // char pointers would compare addresses.
    const char* name = std::string(c.what) == "small TDS" ? "T1" : "E";
    EXPECT_EQ(write_pds(name, c.d, c.k), c.want) << c.what;
  }
  // Labels and states beyond the usual widths widen their fields.
  const std::string wide =
      write_pds("W", make_des(123457, {{123456, 1000, 5}, {7, 12, 100000}}), listing_kind::tds);
  // State numbers normally take five columns and events three. Here 123456 and 100000 need six and
  // event 1000 needs four, so those fields grow while 7 and 12 keep the usual padding. Rows come
  // in order of source state: 7 stands before 123456 although it was given second.
  EXPECT_TRUE(wide.ends_with("[    7, 12,100000]  [123456,1000,    5]  \n"))
      << wide.substr(wide.size() - 60);
  // This predicate separates the DES whose listing has a timer section from the one for which the
  // dialog remarks that there is no such information.
  EXPECT_TRUE(has_timer_info(timed_tds()));
  EXPECT_FALSE(has_timer_info(small_tds()));
}

TEST(Listings, ControlDataTextListing) {
  // Short records are set two to a line: 1 with 2, then 3 with 5, because state 4 has no events
  // and is left out. Record 0 is too long to share and wraps after event 12. In record 3 the tick
  // is disabled, so its forced event 7 is written as 7f.
  EXPECT_EQ(write_pdt("D1", small_dat()),
            "D1\n\n\n"
            "Control data are displayed as a list of supervisor states\n"
            "where disabling occurs, together with the events that must\n"
            "be disabled there. If TICK is disabled f signifies the events\n"
            "which are forced.\n\n"
            "control data:\n"
            "\n"
            "\n    0   :   0    1    2    3    4    5    6    7    8    9   10   11   12 "
            "\n           13 "
            "\n    1   :   1    3                          2   :   5 "
            "\n    3   :   0    7f                         5   :   9 "
            "\n\n");
  des none;
  none.kind = -1;
  // Two states without a single event: the listing says empty even though the state list itself is
  // not.
  none.states.resize(2);
  const std::string empty = write_pdt("D0", none);
  EXPECT_TRUE(empty.ends_with("control data:\nempty.\n")) << empty;
}

TEST(Listings, PostScriptBodiesOfTdsAdsAndControlData) {
  const std::tm when = fixed_date();
  // A name with parentheses and a backslash stays one PostScript string.
  EXPECT_EQ(ps_body_of(write_pss("T(1)\\", small_tds(), listing_kind::tds, when)),
            "startpage\n"
            "(T\\(1\\)\\\\    # states: 3    state set: 0 ... 2    initial state: 0)N\n"
            "n\n"
            "(marker states:             2 )N\n"
            "n\n(vocal states:       )N\n([    1,  12]   )N\n"
            "n\n(forcible events:      \n    3   )N\n"
            "n\n(# transitions: 4)N\nn\n(transitions: )N\nn\n"
            "([    0,  0,    1]  [    0,  3,    2]  [    1,  2,    0]  [    2,  0,    2]  )N\n"
            "n\nn\n"
            "endpage\n\n%%Trailer\ncleanup\ndocsave restore end\n%%Pages: 1\n%%EOF\n");
  // The same data as in the text test, wrapped at the same places: seven markers and two bounds to
  // a line. Here a wrapped line has to close its string and open another, so the eighth marker
  // gets parentheses and an N of its own.
  EXPECT_EQ(ps_body_of(write_pss("E", small_ads(), listing_kind::ads, when)),
            "startpage\n"
            "(E    # states: 9    state set: 0 ... 8    initial state: 0)N\n"
            "n\n"
            "(marker states:             1       2       3       4       5       6       7 )N\n"
            "(                           8 )N\n"
            "n\n(vocal states: none)N\nn\n"
            "n\n(forcible events:           1       5   )N\n"
            "n\n(event time bounds:      )N\n"
            "(event:   1    [    0,   4]    event:   3    [    2, Inf]    )N\n"
            "(event:   5    [   10,  20]    )N\n"
            "n\n(# transitions: 3)N\nn\n(transitions: )N\nn\n"
            "([    0,  1,    1]  [    1,  3,    2]  [    2,  5,    0]  )N\n"
            "n\n"
            "endpage\n\n%%Trailer\ncleanup\ndocsave restore end\n%%Pages: 1\n%%EOF\n");
  // A DES without states still makes one complete page with its trailer. The transition count and
  // heading give way to the single line about the empty table.
  EXPECT_EQ(ps_body_of(write_pss("E", des{}, listing_kind::tds, when)),
            "startpage\n"
            "(E    # states: 0    state set: empty     initial state: none)N\n"
            "n\n"
            "(marker states: none) N\nn\n"
            "n\n(vocal states: none)N\nn\n"
            "n\n(forcible events: none)N\nn\n"
            "(transition table : empty)N\n"
            "endpage\n\n%%Trailer\ncleanup\ndocsave restore end\n%%Pages: 1\n%%EOF\n");
  // The PostScript form differs from the text form in two ways: the introduction stops before the
  // sentence about TICK and forced events, and the forced event 7 of record 3 appears as a plain 7
  // without the f.
  EXPECT_EQ(ps_body_of(write_pst("D1", small_dat(), when)),
            "startpage\n"
            "(D1)N\nn\nn\n"
            "(Control data are displayed as a list of supervisor states)N\n"
            "(where disabling occurs, together with the events that must)N\n"
            "(be disabled there.)N\nn\n(control data:)N\n"
            "n\nn\n"
            "(       0:   0    1    2    3    4    5    6    7    8    9   10   11   12 )N\n"
            "(           13 )N\n"
            "(       1:   1    3                             2:   5 )N\n"
            "(       3:   0    7                             5:   9 )N\n"
            "n\n"
            "endpage\n\n%%Trailer\ncleanup\ndocsave restore end\n%%Pages: 1\n%%EOF\n");
}

TEST(Listings, PrologCarriesTheParametersAndTheDate) {
  const std::string ps = write_pss("T1", small_tds(), listing_kind::tds, fixed_date());
  EXPECT_TRUE(ps.starts_with("%!PS-Adobe-3.0\n")) << ps.substr(0, 40);
  // Each fragment is looked up on its own, so what stands between them in the prolog is left open.
  // The date fragment has two blanks before the 7 because the day is padded to two columns.
  for (const char* line :
       {"\n% Generated by the KORV 1.0 Program.\n\n",
        "\n/$ppedict 100 dict def\n$ppedict begin\n"
        "% Initialize page description variables.\n/inch {72 mul} bind def\n"
        "/landscape false def\n/twinpage false def\n/doubleside false def\n"
        "/sheetheight 11 inch def\n/sheetwidth 8.5 inch def\n/page_margin 1.2 inch def\n"
        "/bind_margin 0.3 inch def\n/col_margin 0.2 inch def\n/noborder false def\n"
        "/borderwidth 0.3 def\n/noheader false def\n/headersize 0.22 inch def\n"
        "/bodyfontwidth 7.10234 def\n/bodyfontheight 7.98953 def\n/columns 80 def\n"
        "/lines 66 def\n/date (Sat Mar  7 09:05:03 2026) def\n",
        "\n%%EndProlog\n\n%%BeginSetup\n/docsave save def\nstartdoc\n\n"
        "cleanup\n(T1) newfile\n/sheet 1 def\n\n\n\n%%EndSetup\n%%Page: 1 1\n"})
    EXPECT_NE(ps.find(line), std::string::npos) << line;
  EXPECT_EQ(ps.find('\r'), std::string::npos);
  std::tm d = fixed_date();
  // A two-digit day fills the padded field, leaving one blank after the month. Month and weekday
  // are changed along with it: month 11 is December, and the 25th falls on a Friday, weekday 5.
  d.tm_mday = 25;
  d.tm_mon = 11;
  d.tm_wday = 5;
  EXPECT_EQ(listing_date(d), "Fri Dec 25 09:05:03 2026");
}

// A DES whose transition table runs over three pages: 200 states, three
// transitions each, 150 lines of four.
des long_tds() {
  des d;
  d.states.resize(200);
  for (int i = 0; i < 200; ++i)
    for (int e = 0; e < 3; ++e) add_tran(d, i, uint16_t(e), (i * 7 + e) % 200);
  return d;
}

TEST(Listings, LongListingBreaksPagesEvery66Lines) {
  const std::string ps = write_pss("LONG", long_tds(), listing_kind::ads, fixed_date());
  std::istringstream in(ps_body_of(ps));
  std::vector<int> per_page;
  // The value -1 means that no page has begun. The counter is not reset at endpage, so it also
  // runs over the page comments in between, but that does no harm: the next startpage sets it back
  // to 0 and a count is stored only at an endpage.
  int lines = -1;
  for (std::string l; std::getline(in, l);) {
    if (l == "startpage")
      lines = 0;
    else if (l == "endpage")
      per_page.push_back(lines);
    else if (lines >= 0)
      ++lines;
  }
  // 2 head lines, 2 marker lines, 3 vocal, 3 forcible, 5 before the table,
  // 150 table lines, the closing n and n: 167.
  ASSERT_EQ(per_page.size(), 3u);
  EXPECT_EQ(per_page[0], 66);
  EXPECT_EQ(per_page[1], 66);
  // Two full pages take 132 of the 167 lines and leave 35 for the last.
  EXPECT_EQ(per_page[2], 167 - 132);
  EXPECT_EQ(ps_page_count(ps), 3);
  // The order matters to a reader of the page structure: the old page ends first, then the new
  // page's comment and its setup with the page number come, and only then does drawing start
  // again.
  EXPECT_NE(ps.find("\nendpage\n%%Page: 2 2\n%%BeginPageSetup\n/pagenum 2 def\n%%EndPageSetup\n"
                    "startpage\n"),
            std::string::npos);
  EXPECT_TRUE(ps.ends_with("%%Pages: 3\n%%EOF\n"));
}

// From 100000 states on, the vocal states get wider fields.
TEST(Listings, VocalFieldsWidenWithTheStateCount) {
  // The field is five, six and seven columns wide at these sizes, and the blanks after the bracket
  // shrink from three to two to one, so an entry fills 15 characters in all three cases. Only the
  // number of states changes; the vocal state stays 99998, the highest index that the smallest
  // case has.
  for (auto [n, entry] : {std::pair<int, const char*>{99999, "([99998,  12]   )N"},
                          {100000, "([ 99998,  12]  )N"},
                          {1000000, "([  99998,  12] )N"}}) {
    des d;
    d.states.resize(size_t(n));
    set_vocal_output(d.states[99998], 12);
    const std::string ps = write_pss("V", d, listing_kind::tds, fixed_date());
    EXPECT_NE(ps.find("\n(vocal states:       )N\n" + std::string(entry) + "\n"), std::string::npos)
        << n;
  }
}

// The shell returns a nonzero status when it cannot find the command, so a machine without
// Ghostscript gives false here and the rendering tests skip instead of failing.
bool have_gs() { return std::system("gs --version >/dev/null 2>&1") == 0; }

// Renders every page of the file; the number of PNG files made.
int render_pages(const std::filesystem::path& ps, const std::filesystem::path& dir) {
  // The %03d in the output name makes Ghostscript write one file per page. NOPAUSE and BATCH keep
  // it from waiting for a key between pages or at its prompt after the last, which would hang the
  // test.
  const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r40 -sOutputFile='" +
                          (dir / "page%03d.png").string() + "' '" + ps.string() +
                          "' >/dev/null 2>&1";
  // A failed run gives -1, which cannot equal a page count, so a PostScript error fails the
  // comparison even if some pages were drawn before it.
  if (std::system(cmd.c_str()) != 0) return -1;
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".png") ++n;
  return n;
}

class ListingRender : public user_dir_test {};

TEST_F(ListingRender, GhostscriptRendersEveryPage) {
  if (!have_gs()) GTEST_SKIP() << "ghostscript (gs) is not installed; PostScript not rendered";
  const std::tm when = fixed_date();
  struct render_case {
    const char* file;
    std::string ps;
  } cases[] = {
      {"LONG.PSS", write_pss("LONG (x)", long_tds(), listing_kind::tds, when)},
      {"A.PSS", write_pss("A", small_ads(), listing_kind::ads, when)},
      {"D.PST", write_pst("D", small_dat(), when)},
      {"E.PSS", write_pss("E", des{}, listing_kind::tds, when)},
  };
  for (const render_case& c : cases) {
    write_file(c.file, c.ps);
    // One folder per listing, such as LONG.PSS.pages: render_pages counts every PNG in the folder
    // it is given, so pages of another case would be added to the result.
    const std::filesystem::path dir = root_ / (std::string(c.file) + ".pages");
    std::filesystem::create_directories(dir);
    EXPECT_EQ(render_pages(path(c.file), dir), ps_page_count(c.ps)) << c.file;
  }
}

// A string Ghostscript showed, with where it began and ended across the page.
struct shown_string {
  std::string text;
  // Horizontal positions of the current point before and after the show; the vertical part is
  // dropped. Their difference is the width the text took at the size it was set in.
  double from = 0, to = 0;
};

// Every string the listing shows, in drawing order, as Ghostscript draws it
// (show is wrapped to report the text and the current point around it).
std::vector<shown_string> shown_strings(const std::filesystem::path& ps) {
  const std::string out = ps.string() + ".shown";
  // The wrapper keeps the string and the starting x on the stack, draws through the original
  // operator in systemdict, then prints SHOW, the text, the start and the end, parted by tabs. It
  // must be defined before the listing runs: procedures there that use bind would otherwise tie
  // show to the built-in operator and report nothing.
  const std::string cmd =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage -c '/show {currentpoint pop 1 index "
      "systemdict /show get exec (SHOW\\t) print exch print (\\t) print =only (\\t) print "
      "currentpoint pop =} bind def' -f '" +
      ps.string() + "' >'" + out + "' 2>/dev/null";
  std::vector<shown_string> shown;
  // A failed run gives an empty list; the caller's check on the number of strings turns that into
  // a test failure.
  if (std::system(cmd.c_str()) != 0) return shown;
  std::ifstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (!l.starts_with("SHOW\t")) continue;
    // The prefix is five characters long, so the text starts at 5. In "SHOW, tab, T1, tab, 300,
    // tab, 320" the tab after the text is at 7 and the next at 11, giving T1, 300 and 320. If the
    // first search fails, a + 1 wraps to 0 and b may find a tab, so both results have to be
    // tested.
    const size_t a = l.find('\t', 5), b = l.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    shown.push_back({l.substr(5, a - 5), std::stod(l.substr(a + 1, b - a - 1)),
                     std::stod(l.substr(b + 1))});
  }
  return shown;
}

// The page header: the date at the left, "Page N" at the right and the
// name centred in the room between them, never over the date, however wide
// the name (a wide one is set smaller).
TEST_F(ListingRender, HeaderNameStandsBetweenDateAndPageNumber) {
  if (!have_gs()) GTEST_SKIP() << "ghostscript (gs) is not installed; PostScript not rendered";
  const std::tm when = fixed_date();
  for (const char* name : {"T1", "WWWWWWWWWWWWWWWWWWWW", "MMMMMMMMMM"}) {
    write_file("H.PSS", write_pss(name, small_tds(), listing_kind::tds, when));
    const std::vector<shown_string> shown = shown_strings(path("H.PSS"));
    // This has to stop the test on failure, because the lines below index the first four strings.
    ASSERT_GE(shown.size(), 4u) << name;
    // The header of page 1 comes first: date, "Page ", "1", name.
    EXPECT_EQ(shown[0].text, listing_date(when));
    EXPECT_EQ(shown[1].text, "Page ");
    EXPECT_EQ(shown[2].text, "1");
    EXPECT_EQ(shown[3].text, name);
    const double left_gap = shown[3].from - shown[0].to;
    // The name is drawn last although it stands in the middle, so the room to its right runs from
    // the end of string 3 to the start of string 1. Equal gaps show that the name is centred, and
    // the minimum of 10 that it keeps clear on both sides.
    const double right_gap = shown[1].from - shown[3].to;
    EXPECT_GT(left_gap, 10) << name;
    EXPECT_GT(right_gap, 10) << name;
    EXPECT_NEAR(left_gap, right_gap, 0.5) << name;
  }
}

// --- FE and FA --------------------------------------------------------------

// Keys from a script; the screen as it stood before each key is kept.
struct recording_keys : con::key_source {
  explicit recording_keys(std::string script) : keys(std::move(script)) {}
  int get() override {
    // The screen is saved before the key is fetched, so a read that finds the script used up still
    // leaves its screen behind.
    screens.push_back(con::screen_text());
    return keys.get();
  }
  con::scripted_keys keys;
  std::vector<std::string> screens;
};

class ListingDialog : public user_dir_test {
 protected:
  // Runs the dialog; the rows as they stood at the last key read (the
  // return prompt's Enter, before "Freeing memory" clears rows 22 and 23).
  std::vector<std::string> run_to_prompt(void (*dialog)(), const std::string& keys) {
    recording_keys src(keys);
    con::set_key_source(&src);
    try {
      run_procedure(dialog);
    } catch (const con::keys_exhausted&) {
    }
    con::set_key_source(nullptr);
    keys_left_ = src.keys.remaining();
    return lines_of(src.screens.empty() ? std::string() : src.screens.back());
  }
  void store(const std::string& name, const des& d, bool ads = false) {
    // Control data goes through store_tds too. An ASSERT in a helper returns from the helper
    // alone, so after a failed store the test body carries on with the failure recorded.
    ASSERT_NE(ads ? store_ads(cfg().user_dir + name, d) : store_tds(cfg().user_dir + name, d), 0);
  }
};

TEST_F(ListingDialog, FileTdsAsTextListing) {
  store("T1", small_tds());
  auto rows =
      run_to_prompt(file_tds_listing_procedure.dialog, "T1" + ENTER + "t" + "L1" + ENTER + ENTER);
  EXPECT_EQ(read_file("L1.PDS"), SMALL_TDS_PDS);
  EXPECT_EQ(rows[0], "FILE");
  EXPECT_EQ(rows[2], "FILE(TDS)");
  EXPECT_EQ(rows[6], "File as ATS (.ATS) or ASCII Text (.PDS) or Postscript (.PSS)?  (*A/T/P) t");
  EXPECT_NE(con::screen_text().find("No timer and state information available !"),
            std::string::npos);
  EXPECT_EQ(rows[22], "T1.TDS has been copied to L1.PDS");
  EXPECT_EQ(history(), "");
  EXPECT_EQ(keys_left(), 0u);
}

TEST_F(ListingDialog, FormsByKey) {
  des ads = small_ads();
  store("A1", ads, true);
  store("T1", timed_tds());
  struct form_case {
    void (*dialog)();
    std::string keys;
    const char* file;
    std::string want;  // "" : checked by its start
    const char* start;
  } cases[] = {
      {file_ads_listing_procedure.dialog, "A1" + ENTER + ENTER + "A1" + ENTER + ENTER, "A1.AAS", "",
       "# KORV AAS auto-generated\n\nA1\n"},
      {file_ads_listing_procedure.dialog, "A1" + ENTER + "T" + "A1" + ENTER + ENTER, "A1.PDS",
       write_pds("A1", ads, listing_kind::ads), ""},
      {file_tds_listing_procedure.dialog, "T1" + ENTER + "p" + "T1" + ENTER + ENTER, "T1.PSS", "",
       "%!PS-Adobe-3.0\n"},
      {file_tds_listing_procedure.dialog, "T1" + ENTER + "x" + "T1" + ENTER + ENTER, "T1.ATS", "",
       "# KORV ATS auto-generated\n\nT1\n"},
  };
  for (const form_case& c : cases) {
    run_dialog(c.dialog, c.keys);
    const std::string got = read_file(c.file);
    // A case with a full text is compared whole. The others are checked by their start; the
    // PostScript prolog, for one, holds a date that this test does not set.
    if (!c.want.empty())
      EXPECT_EQ(got, c.want) << c.file;
    else
      EXPECT_TRUE(got.starts_with(c.start)) << c.file << ":\n" << got.substr(0, 60);
    EXPECT_EQ(keys_left(), 0u) << c.file;
  }
  // The timed TDS has its timer section: no remark on the screen.
  auto screen =
      run_dialog(file_tds_listing_procedure.dialog, "T1" + ENTER + "t" + "T2" + ENTER + ENTER);
  EXPECT_EQ(screen.find("No timer"), std::string::npos);
  EXPECT_NE(read_file("T2.PDS").find("state and timer information"), std::string::npos);
}

TEST_F(ListingDialog, FileControlData) {
  des dat = small_dat();
  store("D1", dat);
  auto rows =
      run_to_prompt(file_dat_listing_procedure.dialog, "D1" + ENTER + ENTER + "D1" + ENTER + ENTER);
  EXPECT_EQ(rows[2], "FILE(DAT)");
  EXPECT_EQ(read_file("D1.PDT"), write_pdt("D1", dat));
  EXPECT_EQ(rows[22], "D1.DAT has been copied to D1.PDT");
  run_dialog(file_dat_listing_procedure.dialog, "D1" + ENTER + "P" + "D1" + ENTER + ENTER);
  EXPECT_TRUE(read_file("D1.PST").starts_with("%!PS-Adobe-3.0\n"));
  EXPECT_NE(read_file("D1.PST").find("(       1:   1    3   "), std::string::npos);
}

TEST_F(ListingDialog, WrongKindsAreRefused) {
  store("D1", small_dat());  // control data stored as D1.DAT
  store("T1", small_tds());
  // A DAT stored under .TDS: FE refuses it.
  des dat_as_tds = small_dat();
  // The copy puts control data under a TDS name, so the refusal has to come from what the file
  // holds and not from its extension. The second Enter in the script answers the prompt after the
  // message.
  ASSERT_TRUE(std::filesystem::copy_file(path("D1.DAT"), path("X.TDS")));
  auto rows = lines_of(run_dialog(file_tds_listing_procedure.dialog, "X" + ENTER + ENTER));
  EXPECT_EQ(rows[0], "This is a DAT file.");
  EXPECT_EQ(rows[1], "Use file DAT command.");
  ASSERT_TRUE(std::filesystem::copy_file(path("T1.TDS"), path("Y.DAT")));
  rows = lines_of(run_dialog(file_dat_listing_procedure.dialog, "Y" + ENTER + ENTER));
  EXPECT_EQ(rows[0], "This is a TDS file.");
  EXPECT_EQ(rows[1], "Use file TDS command.");
  EXPECT_EQ(keys_left(), 0u);
}

TEST_F(ListingDialog, UnwritableOutputIsReportedAndNothingCopied) {
  store("T1", small_tds());
  write_file("OLD.PDS", "old listing");
  std::filesystem::create_directory(path("L1.PDS"));  // the rename cannot replace a folder
  auto rows =
      run_to_prompt(file_tds_listing_procedure.dialog, "T1" + ENTER + "t" + "L1" + ENTER + ENTER);
  EXPECT_EQ(rows[22], "Could not create file: " + path("L1.PDS"));
  EXPECT_EQ(con::screen_text().find("has been copied"), std::string::npos);
  EXPECT_EQ(keys_left(), 0u);
  // An existing listing survives a failed replacement: the new one cannot
  // be written whole (a file size limit stands for a full disk).
  struct rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // Sixteen bytes are less than the listing's first line, so the write must fail partway. Only the
  // soft limit is lowered; the hard one stays, which lets the process raise it again afterwards.
  small.rlim_cur = 16;
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignoring it turns
  // the event into an ordinary write error that the dialog can report, so it must be in place
  // before the limit is, and stay until the limit is lifted.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  rows = run_to_prompt(file_tds_listing_procedure.dialog,
                       "T1" + ENTER + "t" + "OLD" + ENTER + "y" + ENTER);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(rows[22], "Could not create file: " + path("OLD.PDS"));
  EXPECT_EQ(read_file("OLD.PDS"), "old listing");
  EXPECT_EQ(keys_left(), 0u);
}

TEST_F(ListingDialog, EscapeCancelsAtTheFormQuestion) {
  store("T1", small_tds());
  run_dialog(file_tds_listing_procedure.dialog, "T1" + ENTER + ESC);
  EXPECT_EQ(proc_cancel, 1);
  EXPECT_EQ(keys_left(), 0u);
  // T1.ATS is what the default form would have produced, so its absence shows that Escape is not
  // taken as the default answer.
  EXPECT_FALSE(exists("T1.ATS"));
}

}  // namespace
}  // namespace korv::test
