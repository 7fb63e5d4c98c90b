// links: korv_formats_ui korv_formats korv_app
// The DOT text of a DES, CE through the real dot and through stand-ins,
// and DE with a stand-in viewer.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "app/procedures.h"
#include "formats/graphviz.h"
#include "formats/listings.h"
#include "formats/ui/output_procedures.h"
#include "model/io_desff.h"
#include "model/text_file.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// tm_year counts from 1900 and tm_mon from 0, so 126, 2, 7, 9, 5 comes out as 2026.03.07/09:05 in
// the label. A date that never moves lets the tests compare the whole DOT text.
std::tm fixed_date() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  return t;
}

// 0 -tick-> 1, 0 -3-> 2, 1 -2-> 0, 2 -tick-> 2; 2 marked, 1 vocal 12.
des small() {
  // Transitions are listed as source, event, target, and the last argument holds the marked
  // states. The output 12 belongs to state 1 but is drawn on the edge that enters it, which is why
  // 0 -> 1 reads "tick/12".
  des d = make_des(3, {{0, 0, 1}, {0, 3, 2}, {1, 2, 0}, {2, 0, 2}}, {2});
  set_vocal_output(d.states[1], 12);
  return d;
}

// An invisible node "a" gives the initial state 0 its entry arrow: white, with a tiny label, so
// that only the arrow shows. It stands between the marked states and the edges.
const char* const START_NODE =
    "node [shape = circle];\n"
    "a [color = white, fontsize = 0.1, fontcolor = white, length = 0.3, width = 0.3, "
    "fixedsize = true];\n"
    "a -> 0;\n";

// The same DES is written as both kinds. Only the title (TTG or ATG) and the label of event 0
// ("tick" or "0") may differ; the nodes, the edge order and the vocal output stay the same.
TEST(Dot, TextOfTdsAndAds) {
  const std::string head = "digraph finite_state_machine {\ngraph [label = \"\\n\\n";
  EXPECT_EQ(write_dot(small(), "T1", dot_kind::tds, fixed_date()),
            head + "TTG of TDES T1 \\n2026.03.07/09:05 \"];\nrankdir=LR;\n" +
                "node [shape = doublecircle]; 2 ;\n" + START_NODE +
                "0 -> 1  [ label = \"tick/12\" ];\n"
                "0 -> 2  [ label = \"3\" ];\n"
                "1 -> 0  [ label = \"2\" ];\n"
                "2 -> 2  [ label = \"tick\" ];\n"
                "}");
  // An ADS shows event 0 as a number; a name's quotes and backslashes are
  // escaped.
  EXPECT_EQ(write_dot(small(), "A \"1\"\\", dot_kind::ads, fixed_date()),
            head + "ATG of TDES A \\\"1\\\"\\\\ \\n2026.03.07/09:05 \"];\nrankdir=LR;\n" +
                "node [shape = doublecircle]; 2 ;\n" + START_NODE +
                "0 -> 1  [ label = \"0/12\" ];\n"
                "0 -> 2  [ label = \"3\" ];\n"
                "1 -> 0  [ label = \"2\" ];\n"
                "2 -> 2  [ label = \"0\" ];\n"
                "}");
}

TEST(Dot, EdgeCases) {
  const std::tm when = fixed_date();
  // Drops everything through the rankdir line, whose text with its newline is 12 characters, so
  // that each case below compares just nodes and edges.
  auto tail = [](const std::string& s) { return s.substr(s.find("rankdir=LR;\n") + 12); };
  // No marked state: the doublecircle statement stays open.
  EXPECT_EQ(
      tail(write_dot(make_des(2, {{0, 1, 1}}), "X", dot_kind::tds, when)),
      std::string("node [shape = doublecircle]; ") + START_NODE + "0 -> 1  [ label = \"1\" ];\n}");
  // One state without transitions ends with "0}".
  EXPECT_EQ(tail(write_dot(make_des(1, {}), "X", dot_kind::tds, when)),
            std::string("node [shape = doublecircle]; ") + START_NODE + "0}");
  // No states: the label and the empty doublecircle statement only.
  EXPECT_EQ(tail(write_dot(des{}, "X", dot_kind::ads, when)), "node [shape = doublecircle]; }");
  // Event 1000: "/" and the target's output, or a blank.
  des e = make_des(3, {{0, 1000, 1}, {0, 1000, 2}, {1, 5, 2}});
  // Only state 1 gets an output, so the two edges of event 1000 from state 0 show both forms:
  // "/99" into state 1 and a blank into state 2.
  set_vocal_output(e.states[1], 99);
  const std::string s = write_dot(e, "X", dot_kind::tds, when);
  EXPECT_NE(s.find("0 -> 1  [ label = \"/99\" ];\n0 -> 2  [ label = \" \" ];\n"), std::string::npos)
      << s;
  // Dates pad every field but the year.
  std::tm late = when;
  // Year 99 is 1999 and month 11 is December. With two digits in each of the other fields, padding
  // must add nothing here, while the March date above needs its zeros.
  late.tm_year = 99;
  late.tm_mon = 11;
  late.tm_mday = 31;
  late.tm_hour = 23;
  late.tm_min = 59;
  EXPECT_NE(write_dot(e, "X", dot_kind::tds, late).find("X \\n1999.12.31/23:59 \"];"),
            std::string::npos);
}

// --- environment for the outside programs ------------------------------------

// Sets or unsets variables for one test and puts them back afterwards.
class env_guard {
 public:
  // Changes a variable, or removes it when value is nullopt. The old value is saved at the first
  // call for a name only, so a loop that sets the same variable again and again still ends with
  // the value from before the test.
  void set(const char* name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // The text is copied because the pointer from getenv may no longer hold after the setenv or
      // unsetenv below. A variable that was not set is kept as nullopt, which is not the same as
      // set but empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Variables that did not exist before the test are removed again instead of being left behind
  // empty.
  ~env_guard() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Makes an executable shell script, with its folders. The stream is a temporary, closed at the end
// of its statement; a program file still open for writing could fail to start with "text file
// busy".
void write_script(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms::owner_all);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Width and height of a GIF or a baseline/progressive JPEG; {0,0} when the
// bytes are neither.
std::pair<int, int> image_size(const std::string& b) {
  // char may be signed, so each byte goes through unsigned char first; otherwise 0xFF would read
  // as -1 and every marker comparison would fail.
  auto u8 = [&](size_t i) { return int(static_cast<unsigned char>(b[i])); };
  // A GIF keeps width and height low byte first at offsets 6 and 8. The bytes 1 0 2 0 there give
  // {1, 2}.
  if (b.size() >= 10 && (b.starts_with("GIF89a") || b.starts_with("GIF87a")))
    return {u8(6) | u8(7) << 8, u8(8) | u8(9) << 8};
  if (b.size() < 4 || u8(0) != 0xFF || u8(1) != 0xD8 || u8(2) != 0xFF) return {0, 0};
  // Walks the JPEG segments from just after the two-byte start marker. The bound leaves room for
  // the furthest byte read below, i + 8, so a cut-off file ends the loop instead of being read
  // past its end.
  for (size_t i = 2; i + 9 < b.size();) {
    if (u8(i) != 0xFF) return {0, 0};
    const int marker = u8(i + 1);
    // The length is stored high byte first and counts its own two bytes but not the two of the
    // marker. A segment at 2 with length 16 is therefore followed by one at 2 + 2 + 16 = 20.
    const size_t len = size_t(u8(i + 2) << 8 | u8(i + 3));
    // These markers open a frame header: marker, length, one byte of precision, then height at i +
    // 5 and width at i + 7. Height comes first in the file, so the pair is built in the opposite
    // order.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
      return {u8(i + 7) << 8 | u8(i + 8), u8(i + 5) << 8 | u8(i + 6)};
    i += 2 + len;
  }
  return {0, 0};
}

// Fixture for the picture procedures. Each test runs with the test root as current directory, so a
// script put in root_/GRAPHVIZ is found as dot, and with temporary files kept apart from the user
// directory so that leftovers in either can be seen.
class ImageTest : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    // dot's temporary text goes to a folder of the test's own; the
    // GRAPHVIZ folder is looked for in the current directory.
    fs::create_directories(root_ / "tmp");
    env_.set("TMPDIR", (root_ / "tmp").string());
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the current directory is restored before the base class does its
    // part. The environment follows later, when env_ is destroyed with the fixture.
    fs::current_path(old_cwd_);
    user_dir_test::TearDown();
  }
  bool temp_dir_empty() const { return fs::is_empty(root_ / "tmp"); }
  // The screen at the return prompt of a CE run (the script ends there).
  std::vector<std::string> convert(const procedure& p, const std::string& keys) {
    return lines_of(run_keys(keys, [&] { run_procedure(p.dialog); }));
  }

  env_guard env_;
  fs::path old_cwd_;
};

// Asks the program's own lookup, so a test is skipped exactly when that lookup finds no dot. Tests
// that supply a script as dot do not need this check.
bool have_dot() { return !find_program("dot").empty(); }

TEST_F(ImageTest, ConvertDrawsJpegAndGifThroughDot) {
  if (!have_dot()) GTEST_SKIP() << "Graphviz (dot) is not installed";
  ASSERT_NE(store_tds(cfg().user_dir + "T1", small()), 0);
  ASSERT_NE(store_ads(cfg().user_dir + "A1", small()), 0);
  // The first Enter ends the name; the second takes the starred default "n" at the question about
  // a new name, so the picture is called T1 like its source.
  auto rows = convert(convert_tds_procedure, "T1" + ENTER + ENTER);
  EXPECT_EQ(rows[0], "CONVERT_TDS");
  EXPECT_EQ(rows[2], "JPG = CONVERT(TDS)");
  EXPECT_EQ(rows[4], "Enter name of TDS ...............................  T1");
  EXPECT_EQ(rows[6], "Assign new name to T1?  (y/*n)");
  EXPECT_EQ(rows[9], "T1.DES successfully converted to T1.JPG");
  EXPECT_EQ(rows[13], "Call DE to display transition diagram.");
  EXPECT_EQ(rows[23], "Press <Enter> to return to KORV Procedures");
  const std::string jpg = read_file("T1.JPG");
  auto [w, h] = image_size(jpg);
  EXPECT_TRUE(jpg.starts_with("\xFF\xD8\xFF"));
  // The bounds are loose because the exact size depends on the Graphviz and the fonts installed;
  // they rule out an unreadable header, which gives 0, and an absurd size.
  EXPECT_GT(w, 50);
  EXPECT_GT(h, 20);
  EXPECT_LT(w, 4000);
  EXPECT_LT(h, 4000);

  // Answering "y" brings up one more prompt, on row 8, and the picture takes the name typed there
  // instead of A1.
  rows = convert(convert_ads_procedure, "A1" + ENTER + "y" + "PIC" + ENTER + ENTER);
  EXPECT_EQ(rows[0], "CONVERT_ADS");
  EXPECT_EQ(rows[2], "GIF = CONVERT(ADS)");
  EXPECT_EQ(rows[8], "Enter name of GIF ...............................  PIC");
  const std::string gif = read_file("PIC.GIF");
  auto [gw, gh] = image_size(gif);
  EXPECT_TRUE(gif.starts_with("GIF8")) << gif.substr(0, 6);
  EXPECT_GT(gw, 50);
  EXPECT_GT(gh, 20);
  // The same graph drawn twice (the image replaced without a question).
  rows = convert(convert_ads_procedure, "A1" + ENTER + "y" + "PIC" + ENTER + "y" + ENTER);
  EXPECT_EQ(image_size(read_file("PIC.GIF")), std::make_pair(gw, gh));
  EXPECT_TRUE(temp_dir_empty());
  // The user directory may hold neither the DOT text nor a half-made picture under a dot name once
  // the conversions are over.
  for (const auto& e : fs::directory_iterator(cfg().user_dir))
    EXPECT_TRUE(e.path().extension() != ".txt" && !e.path().filename().string().starts_with("."))
        << e.path();
  EXPECT_EQ(history(), "");
}

// The picture is readable as the other files of the user directory are: its
// mode follows the umask, not that of a private temporary file.
TEST_F(ImageTest, ImageGetsTheModeOfTheOtherFiles) {
  if (!have_dot()) GTEST_SKIP() << "Graphviz (dot) is not installed";
  // The umask belongs to the whole process, so it is fixed for the conversion and put back before
  // the checks. With 022, the usual 0666 for a new file becomes 0644.
  const mode_t old_mask = ::umask(022);
  ASSERT_NE(store_tds(cfg().user_dir + "T1", small()), 0);
  convert(convert_tds_procedure, "T1" + ENTER + ENTER);
  ::umask(old_mask);
  struct stat des_st {}, jpg_st {};
  ASSERT_EQ(::stat(path("T1.TDS").c_str(), &des_st), 0);
  ASSERT_EQ(::stat(path("T1.JPG").c_str(), &jpg_st), 0);
  // The mask 0777 drops the file type bits that st_mode also carries.
  EXPECT_EQ(jpg_st.st_mode & 0777, 0644u);
  EXPECT_EQ(jpg_st.st_mode & 0777, des_st.st_mode & 0777);
}

// Quotes and apostrophes go into the graph's label escaped, and to dot as
// one argument (no shell); a name with a space is refused at the prompt.
TEST_F(ImageTest, NamesWithQuotes) {
  if (!have_dot()) GTEST_SKIP() << "Graphviz (dot) is not installed";
  ASSERT_NE(store_tds(cfg().user_dir + "MY\"Q\"A'B", small()), 0);
  // The name is typed in small letters and must come back in capitals, in the message as well as
  // in the file name.
  auto rows = convert(convert_tds_procedure, "my\"q\"a'b" + ENTER + ENTER);
  EXPECT_EQ(rows[9], "MY\"Q\"A'B.DES successfully converted to MY\"Q\"A'B.JPG");
  EXPECT_GT(image_size(read_file("MY\"Q\"A'B.JPG")).first, 50);

  // The TDS is really there, so the refusal below can only come from the space in its name, not
  // from a file that was not found.
  ASSERT_NE(store_tds(cfg().user_dir + "MY A", small()), 0);
  convert(convert_tds_procedure, "my a" + ENTER);
  EXPECT_NE(con::screen_text().find("Filename MY A refused: a name may not contain a space!"),
            std::string::npos);
  EXPECT_FALSE(exists("MY A.JPG"));
}

TEST_F(ImageTest, MissingDotIsReported) {
  ASSERT_NE(store_tds(cfg().user_dir + "T1", small()), 0);
  // No GRAPHVIZ folder is made in this test, so PATH is the one place left in which dot could be
  // found.
  env_.set("PATH", std::string());
  auto rows = convert(convert_tds_procedure, "T1" + ENTER + ENTER);
  EXPECT_EQ(rows[8], "Conversion failure: Graphviz not found -- please install Graphviz!");
  EXPECT_FALSE(exists("T1.JPG"));
  EXPECT_TRUE(temp_dir_empty());
}

// Stand-ins for dot in the GRAPHVIZ folder, which comes before PATH.
TEST_F(ImageTest, DotFailuresKeepTheOldImage) {
  ASSERT_NE(store_tds(cfg().user_dir + "T1", small()), 0);
  write_file("T1.JPG", "old picture");
  const fs::path dot = root_ / "GRAPHVIZ" / "dot";
  // Each script fails in its own way: a format that dot rejects, a complaint with exit status 0
  // and no picture, half a picture with status 2, and death by a signal. Only the first has a
  // message of its own. "$3" is the output path, after the format option and "-o".
  struct failure_case {
    const char* script;
    const char* message;  // on row 8; "" for the too-huge message on row 9
  } cases[] = {
      {"echo 'Format: \"jpg\" not recognized. Use one of: png svg' >&2\nexit 1\n",
       "Conversion failure: this Graphviz cannot write JPEG images!"},
      {"echo 'out of memory' >&2\nexit 0\n", ""},
      {"printf 'half' > \"$3\"\nexit 2\n", ""},
      {"kill -9 $$\n", ""},
  };
  for (const failure_case& c : cases) {
    write_script(dot, c.script);
    auto rows = convert(convert_tds_procedure, "T1" + ENTER + ENTER);
    if (*c.message)
      EXPECT_EQ(rows[8], c.message) << c.script;
    else
      EXPECT_EQ(rows[9], "Out of Capability, T1.DES is too huge to convert!") << c.script;
    // What dot wrote to its error output must not spill onto the program's screen.
    EXPECT_EQ(con::screen_text().find("out of memory"), std::string::npos);
    // The third script has written "half" to its output by the time it fails, so this holds only
    // if dot draws into another file than T1.JPG and the old picture is replaced after success.
    EXPECT_EQ(read_file("T1.JPG"), "old picture") << c.script;
    EXPECT_TRUE(temp_dir_empty()) << c.script;
  }
  for (const auto& e : fs::directory_iterator(cfg().user_dir))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

TEST_F(ImageTest, DotIsStartedWithAbsolutePathsInTheUserDirectory) {
  ASSERT_NE(store_ads(cfg().user_dir + "A1", small()), 0);
  const fs::path seen = root_ / "seen";
  // The script records how it was called: its own path and arguments one per line, its working
  // directory, and a copy of its input "$4", since the temporary text is gone after the run. It
  // then writes a ten-byte GIF header of 1 by 2, just long enough for image_size.
  write_script(root_ / "GRAPHVIZ" / "dot", "printf '%s\\n' \"$0\" \"$@\" > '" + seen.string() +
                                               ".args'\n"
                                               "pwd > '" +
                                               seen.string() +
                                               ".cwd'\n"
                                               "cp \"$4\" '" +
                                               seen.string() +
                                               ".dot'\n"
                                               "printf 'GIF89a\\001\\000\\002\\000' > \"$3\"\n");
  auto rows = convert(convert_ads_procedure, "A1" + ENTER + ENTER);
  EXPECT_EQ(rows[9], "A1.DES successfully converted to A1.GIF");
  std::istringstream args(slurp(seen.string() + ".args"));
  std::vector<std::string> a;
  for (std::string l; std::getline(args, l);) a.push_back(l);
  // Five lines are "$0" and four arguments: format, "-o", output and input. A path split at a
  // space would make more.
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0], (root_ / "GRAPHVIZ" / "dot").string());
  EXPECT_EQ(a[1], "-Tgif");
  EXPECT_EQ(a[2], "-o");
  EXPECT_TRUE(fs::path(a[3]).is_absolute() && fs::path(a[4]).is_absolute()) << a[3] << " " << a[4];
  EXPECT_EQ(fs::path(a[4]).parent_path(), root_ / "tmp");  // never a file of the user directory
  // Cutting to the length of the configured directory removes the newline that pwd prints.
  EXPECT_EQ(fs::path(slurp(seen.string() + ".cwd").substr(0, cfg().user_dir_text.size())),
            fs::path(cfg().user_dir_text));
  const std::string text = slurp(seen.string() + ".dot");
  // The label goes on with the current date, which changes from run to run, so only the text
  // before it and the last edge are compared.
  EXPECT_TRUE(text.starts_with(
      "digraph finite_state_machine {\ngraph [label = \"\\n\\nATG of TDES A1 \\n"));
  EXPECT_TRUE(text.ends_with("2 -> 2  [ label = \"0\" ];\n}"));
  EXPECT_EQ(image_size(read_file("A1.GIF")), std::make_pair(1, 2));
  EXPECT_TRUE(temp_dir_empty());
}

// A picture is filed readable like every other file of the user directory
// (a listing written beside it), not private to its maker.
TEST_F(ImageTest, PictureHasTheModeOfTheOtherFiles) {
  ASSERT_NE(store_ads(cfg().user_dir + "A1", small()), 0);
  write_script(root_ / "GRAPHVIZ" / "dot", "printf 'GIF89a\\001\\000\\002\\000' > \"$3\"\n");
  // Both files are made under the same umask, so a difference in their permissions can only come
  // from the way the picture is filed.
  const mode_t old_mask = ::umask(022);
  auto rows = convert(convert_ads_procedure, "A1" + ENTER + ENTER);
  std::string error;
  const bool listed = write_text_file(path("A1.PDS"), "listing\n", error);
  ::umask(old_mask);
  EXPECT_EQ(rows[9], "A1.DES successfully converted to A1.GIF");
  ASSERT_TRUE(listed) << error;
  EXPECT_EQ(fs::status(path("A1.GIF")).permissions(), fs::status(path("A1.PDS")).permissions());
}

TEST_F(ImageTest, EscapeCancelsWithoutPicture) {
  ASSERT_NE(store_tds(cfg().user_dir + "T1", small()), 0);
  // Escape comes at the question about a new name, after the TDS was accepted but before anything
  // is drawn. That no key is left shows the dialog got that far.
  run_keys("T1" + ENTER + ESC, [&] { run_procedure(convert_tds_procedure.dialog); });
  EXPECT_EQ(proc_cancel, 1);
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_FALSE(exists("T1.JPG"));
}

// From the main menu: a picture, a listing and a graph file of a TDS on the
// TTG menu, a picture and a DaVinci script of an ADS on the ATG menu.
TEST_F(ImageTest, WorkflowFromTheMenus) {
  if (!have_dot()) GTEST_SKIP() << "Graphviz (dot) is not installed";
  ASSERT_NE(store_tds(cfg().user_dir + "T1", small()), 0);
  ASSERT_NE(store_ads(cfg().user_dir + "A1", small()), 0);
  const procedure_table table = all_procedures();
  // Read in groups: "T" opens the TTG menu, where CE, FE and GC each get their answers, and "X"
  // leaves it; "A" does the same for the ATG menu with CE and GA; the last "X" ends the main loop.
  const std::string keys = "T" + std::string("CE") + "T1" + ENTER + ENTER + ENTER + "FE" + "T1" +
                           ENTER + "P" + "L1" + ENTER + ENTER + "GC" + "T1" + ENTER + "G1" +
                           ENTER + "X" + "A" + "CE" + "A1" + ENTER + "n" + ENTER + "GA" + "A1" +
                           ENTER + "G2" + ENTER + "X" + "X";
  run_keys(keys, [&] { main_loop(table); });
  // A dialog that asked one question more or less would shift all later keys, so an empty script
  // is the first sign that every answer reached its prompt.
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_TRUE(read_file("T1.JPG").starts_with("\xFF\xD8\xFF"));
  EXPECT_TRUE(read_file("A1.GIF").starts_with("GIF8"));
  EXPECT_EQ(ps_page_count(read_file("L1.PSS")), 1);
  EXPECT_TRUE(read_file("G1.DAV").starts_with("graph [\nVendor \"KORV\"\n"));
  EXPECT_TRUE(read_file("G2.DAV").starts_with("menu(file(new))\n"));
  EXPECT_EQ(history(), "");
}

// --- DE -------------------------------------------------------------------------

// At the return prompt, delivers its keys only once `ready` exists (the
// viewer has started and written what it was given).
struct keys_after_file : con::key_source {
  keys_after_file(std::string script, fs::path file)
      : keys(std::move(script)), ready(std::move(file)) {}
  // Waits only while row 23 shows the return prompt, at most 500 times 10 ms, or 5 seconds, and
  // then hands out the key anyway so that a viewer that never starts fails the test instead of
  // hanging it. Without the wait, Enter could end the viewer before it had written its record.
  int get() override {
    for (int i = 0; i < 500 && con::row_text(23).starts_with("Press <Enter>") && !fs::exists(ready);
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The screen is kept before the key is taken, so the last one is there even if the script has
    // run out and get throws.
    screens.push_back(con::screen_text());
    return keys.get();
  }
  con::scripted_keys keys;
  fs::path ready;
  std::vector<std::string> screens;
};

// Signal 0 delivers nothing and just asks whether the process exists; a refusal for lack of
// permission still means it does. An ended child that nobody has waited for also counts as alive,
// so the program must reap its viewer as well as stop it.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST_F(ImageTest, DisplayRunsTheViewerUntilEnter) {
  write_file("T1.JPG", "picture");
  const fs::path rec = root_ / "viewer";
  // The record is written under another name and then moved, so the file the key source waits for
  // appears complete. exec keeps the process number, so the recorded pid is that of the sleep
  // itself.
  write_script(root_ / "bin" / "myviewer", "echo $$ > '" + rec.string() +
                                               ".pid'\n"
                                               "printf '%s\\n' \"$#\" \"$1\" > '" +
                                               rec.string() +
                                               ".tmp'\n"
                                               "mv '" +
                                               rec.string() + ".tmp' '" + rec.string() +
                                               ".arg'\n"
                                               "exec sleep 60\n");
  // The system folders stay on PATH because the script itself needs mv and sleep.
  env_.set("PATH", (root_ / "bin").string() + ":/usr/bin:/bin");
  env_.set("KORV_VIEWER", "myviewer");  // a command name, looked up on PATH
  env_.set("DISPLAY", std::nullopt);
  env_.set("WAYLAND_DISPLAY", std::nullopt);
  // "x" and Page Down at the return prompt must leave the viewer running; the Enter after them
  // ends it.
  keys_after_file src("T1" + ENTER + "x" + con::pgdn() + ENTER, rec.string() + ".arg");
  con::set_key_source(&src);
  const auto t0 = std::chrono::steady_clock::now();
  try {
    run_procedure(display_tds_procedure.dialog);
  } catch (const con::keys_exhausted&) {
  }
  // src is local to this test, so the console must let go of it before it is destroyed.
  con::set_key_source(nullptr);
  // The viewer would sleep for 60 seconds, so finishing within 20 shows that the program stopped
  // it and did not wait for it to end.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  EXPECT_TRUE(src.keys.done());
  ASSERT_FALSE(src.screens.empty());
  auto rows = lines_of(src.screens.back());
  EXPECT_EQ(rows[0], "DISPLAY TDS");
  EXPECT_EQ(rows[2], "DISPLAY(TDS)");
  EXPECT_EQ(rows[4], "Enter name of GIF file for display...................  T1");
  EXPECT_EQ(rows[23], "Press <Enter> to return to KORV Procedures");
  // The viewer was given exactly one argument, the full path of the picture.
  EXPECT_EQ(slurp(rec.string() + ".arg"), "1\n" + path("T1.JPG") + "\n");
  const pid_t pid = std::stoi(slurp(rec.string() + ".pid"));
  EXPECT_FALSE(alive(pid)) << "the viewer still runs after Enter";
}

TEST_F(ImageTest, DisplayWithoutViewerSaysSo) {
  write_file("A1.GIF", "picture");
  write_script(root_ / "bin" / "broken", "exit 0\n");
  // Rewriting the file keeps the execute permission set by write_script, so the viewer is found
  // but the system cannot start it: its interpreter does not exist.
  std::ofstream(root_ / "bin" / "broken") << "#!/nonexistent/interpreter\n";
  struct viewer_case {
    const char* what;
    std::optional<std::string> viewer, display;
  } cases[] = {
      {"no display and no viewer named", std::nullopt, std::nullopt},
      {"a viewer that is not there", "/nonexistent/viewer", ":0"},
      {"a viewer that cannot start", (root_ / "bin" / "broken").string(), std::nullopt},
  };
  for (const viewer_case& c : cases) {
    env_.set("KORV_VIEWER", c.viewer);
    env_.set("DISPLAY", c.display);
    // Cleared in every round, or a desktop session on the machine running the tests could supply a
    // display and a viewer of its own.
    env_.set("WAYLAND_DISPLAY", std::nullopt);
    auto rows =
        lines_of(run_keys("A1" + ENTER, [&] { run_procedure(display_ads_procedure.dialog); }));
    EXPECT_EQ(rows[0], "DISPLAY ADS") << c.what;
    EXPECT_EQ(rows[8], "error happened") << c.what;
    EXPECT_EQ(rows[23], "Press <Enter> to return to KORV Procedures") << c.what;
  }
}

// Under "error happened" the user reads what to do about it.
TEST_F(ImageTest, DisplayFailureSaysWhy) {
  write_file("A1.GIF", "picture");
  struct viewer_case {
    std::optional<std::string> viewer, display;
    std::string why;
  } cases[] = {
      {std::nullopt, std::nullopt,
       "No image viewer was found: set KORV_VIEWER to one (a command name or a path)."},
      {"/nonexistent/viewer", ":0", "KORV_VIEWER names no program that was found: /nonexistent/viewer"},
      {(root_ / "broken").string(), std::nullopt,
       "The viewer " + (root_ / "broken").string() + " could not be started."},
  };
  std::ofstream(root_ / "broken") << "#!/nonexistent/interpreter\n";
  fs::permissions(root_ / "broken", fs::perms::owner_all);
  for (const viewer_case& c : cases) {
    env_.set("KORV_VIEWER", c.viewer);
    env_.set("DISPLAY", c.display);
    env_.set("WAYLAND_DISPLAY", std::nullopt);
    // This folder is never made, so no viewer installed on the machine can be picked up.
    env_.set("PATH", (root_ / "nobin").string());
    auto rows =
        lines_of(run_keys("A1" + ENTER, [&] { run_procedure(display_ads_procedure.dialog); }));
    EXPECT_EQ(rows[8], "error happened");
    // The reason tells the three failures apart: nothing to choose from, a named program that is
    // not found, and one that is found but does not start.
    EXPECT_EQ(rows[9], c.why);
    EXPECT_EQ(rows[23], "Press <Enter> to return to KORV Procedures");
  }
}

TEST_F(ImageTest, ViewerLookup) {
  const fs::path bin = root_ / "bin";
  env_.set("KORV_VIEWER", std::nullopt);
  env_.set("DISPLAY", ":0");
  env_.set("WAYLAND_DISPLAY", std::nullopt);
  env_.set("PATH", bin.string());
  // A display alone is not enough while PATH holds no known viewer. The steps that follow change
  // one thing at a time and build on the scripts and variables left by those before.
  EXPECT_EQ(find_viewer(), "");
  write_script(bin / "xdg-open", "exit 0\n");
  EXPECT_EQ(find_viewer(), (bin / "xdg-open").string());
  write_script(bin / "eog", "exit 0\n");
  EXPECT_EQ(find_viewer(), (bin / "eog").string());  // a viewer that stays comes first
  // Without a display no viewer is chosen, though both scripts are still on PATH; a Wayland
  // display alone then brings eog back.
  env_.set("DISPLAY", std::nullopt);
  EXPECT_EQ(find_viewer(), "");
  env_.set("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_EQ(find_viewer(), (bin / "eog").string());
  // A viewer named by the user wins over eog. The relative path is resolved against the current
  // directory, which SetUp made the test root, and the "./" is gone from the result.
  env_.set("KORV_VIEWER", "./bin/xdg-open");  // a path, made absolute
  EXPECT_EQ(find_viewer(), (bin / "xdg-open").string());
}

}  // namespace
}  // namespace korv::test
