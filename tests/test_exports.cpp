// links: korv_formats_ui korv_formats
// Graph files for outside tools (GA, GB, GC, GD) and their dialogs.
#include <filesystem>

#include "formats/exports.h"
#include "formats/ui/output_procedures.h"
#include "model/io_desff.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// 0 -1-> 1 -tick-> 2 -2-> 0; state 2 marked, state 0 not.
des three() { return make_des(3, {{0, 1, 1}, {1, 0, 2}, {2, 2, 0}}, {2}); }

// The state group that GA and GB have in common, so a change here moves both expected scripts. In
// three(), the unmarked initial state 0 carries no _GO attribute, the plain state 1 gets a circle
// and the marked state 2 a rhombus.
const std::string NODES =
    "graph(update([new_node(\"0\",\"\",[a(\"OBJECT\",\"0\")]),"
    "new_node(\"1\",\"\",[a(\"_GO\",\"circle\"),a(\"OBJECT\",\"1\")]),"
    "new_node(\"2\",\"\",[a(\"_GO\",\"rhombus\"),a(\"OBJECT\",\"2\")])],[]))\n";

// GA gives each transition an update line of its own and numbers the edges from 0 in transition
// order. The event does not appear: 0 -1-> 1 is just edge "0" from "0" to "1".
const std::string THREE_GA = "menu(file(new))\n" + NODES +
                             "graph(update([],[new_edge(\"0\",\"\",[],\"0\",\"1\")]))\n"
                             "graph(update([],[new_edge(\"1\",\"\",[],\"1\",\"2\")]))\n"
                             "graph(update([],[new_edge(\"2\",\"\",[],\"2\",\"0\")]))\n";

TEST(Exports, SmallTdsInEveryFormat) {
  const des d = three();
  EXPECT_EQ(davinci_script(d), THREE_GA);
  // GB shows each event on a node of its own, whose id runs on from the states: transition k of
  // three() gets node 3 + k and the edges 2k and 2k + 1. The tick, k = 1, is node "4" showing 0,
  // reached from state 1 by edge "2" with _DIR none and left for state 2 by edge "3".
  EXPECT_EQ(davinci_labelled_script(d),
            "menu(file(new))\n" + NODES +
                "graph(update([new_node(\"3\",\"\",[a(\"_GO\",\"text\"),a(\"OBJECT\",\"1\")]),"
                "new_node(\"4\",\"\",[a(\"_GO\",\"text\"),a(\"OBJECT\",\"0\")]),"
                "new_node(\"5\",\"\",[a(\"_GO\",\"text\"),a(\"OBJECT\",\"2\")])],[]))\n"
                "graph(update([],[new_edge(\"0\",\"\",[a(\"_DIR\",\"none\")],\"0\",\"3\")]))\n"
                "graph(update([],[new_edge(\"1\",\"\",[],\"3\",\"1\")]))\n"
                "graph(update([],[new_edge(\"2\",\"\",[a(\"_DIR\",\"none\")],\"1\",\"4\")]))\n"
                "graph(update([],[new_edge(\"3\",\"\",[],\"4\",\"2\")]))\n"
                "graph(update([],[new_edge(\"4\",\"\",[a(\"_DIR\",\"none\")],\"2\",\"5\")]))\n"
                "graph(update([],[new_edge(\"5\",\"\",[],\"5\",\"0\")]))\n");
  // Size sets the unmarked initial state apart: 20 by 20 against 10 by 10. Marking takes
  // precedence, as EdgeCases expects a marked initial state to be a 10 by 10 rectangle.
  EXPECT_EQ(gml_graph(d),
            "graph [\nVendor \"KORV\"\ndirected 1\n"
            "node [\nid 1\ngraphics [\nx 10\ny 10\nw 20\nh 20\ntype \"oval\"\n]\n]\n"
            "node [\nid 2\ngraphics [\nx 10\ny 10\nw 10\nh 10\ntype \"oval\"\n]\n]\n"
            "node [\nid 3\ngraphics [\nx 10\ny 10\nw 10\nh 10\ntype \"rectangle\"\n]\n]\n"
            "edge [\nsource 1\ntarget 2\nlabel \"1\"\n]\n"
            "edge [\nsource 2\ntarget 3\nlabel \"0\"\n]\n"
            "edge [\nsource 3\ntarget 1\nlabel \"2\"\n]\n"
            "]\n");
  // State numbers stay zero-based here, and the parentheses of an edge line hold the event: "(1) 0
  // 1 edge" is event 1 from 0 to 1.
  EXPECT_EQ(node_edge_list(d),
            "(0) () 0 node\n(1) () 1 node\n(2) () 2 node\n"
            "(1) 0 1 edge\n(0) 1 2 edge\n(2) 2 0 edge\n");
}

TEST(Exports, EdgeCases) {
  // No states.
  EXPECT_EQ(davinci_script(des{}), "menu(file(new))\n");
  // Without states not even an empty label group is written, whereas two states without
  // transitions do yield one (m = 0 in LabelNodesComeInGroupsOfTwenty).
  EXPECT_EQ(davinci_labelled_script(des{}), "menu(file(new))\n");
  EXPECT_EQ(gml_graph(des{}), "graph [\nVendor \"KORV\"\ndirected 1\n]\n");
  EXPECT_EQ(node_edge_list(des{}), "");
  // A marked initial state is a rhombus; a marked state a rectangle in GML.
  des m = make_des(1, {}, {0});
  EXPECT_EQ(davinci_script(m),
            "menu(file(new))\n"
            "graph(update([new_node(\"0\",\"\",[a(\"_GO\",\"rhombus\"),a(\"OBJECT\",\"0\")])],[]))"
            "\n");
  EXPECT_NE(gml_graph(m).find("id 1\ngraphics [\nx 10\ny 10\nw 10\nh 10\ntype \"rectangle\""),
            std::string::npos);
  // GML ids are shifted by one: 0 -> 3 is 1 -> 4.
  EXPECT_NE(
      gml_graph(make_des(4, {{0, 7, 3}})).find("edge [\nsource 1\ntarget 4\nlabel \"7\"\n]\n"),
      std::string::npos);
}

// The ++p steps past the match just counted; without it the search would find the same term
// forever.
int terms(const std::string& line) {
  int n = 0;
  for (size_t p = 0; (p = line.find("new_node(", p)) != std::string::npos; ++p) ++n;
  return n;
}

// Label-node groups of GB: 20 terms at most, a group opened after every 20th.
TEST(Exports, LabelNodesComeInGroupsOfTwenty) {
  for (int m : {0, 20, 25}) {
    des d;
    d.states.resize(2);
    // The events are 1, 3, 5 and so on, so the m transitions from 0 to 1 stay distinct.
    for (int k = 0; k < m; ++k) add_tran(d, 0, uint16_t(2 * k + 1), 1);
    const std::string s = davinci_labelled_script(d);
    std::vector<int> groups;  // terms per label group
    size_t edges = 0, p = 0;
    while ((p = s.find("graph(update([", p)) != std::string::npos) {
      size_t end = s.find('\n', p);
      std::string line = s.substr(p, end - p);
      // State groups have other _GO shapes and are passed over. An empty group holds no text node
      // to be known by, so its whole line is compared.
      if (line.find("\"_GO\",\"text\"") != std::string::npos || line == "graph(update([],[]))")
        groups.push_back(terms(line));
      if (line.starts_with("graph(update([],[new_edge(")) ++edges;
      p = end;
    }
    // The 20th term opens a second group at once: it stays empty for m = 20 and takes the other
    // five for m = 25.
    std::vector<int> want = m == 0    ? std::vector<int>{0}
                            : m == 20 ? std::vector<int>{20, 0}
                                      : std::vector<int>{20, 5};
    EXPECT_EQ(groups, want) << m;
    EXPECT_EQ(edges, size_t(2 * m)) << m;
    if (m == 25) {
      // The last transition has k = 24: its label node is 2 + 24 = 26, after the two states, and
      // its second edge is 2 * 24 + 1 = 49. The event is also 2k + 1, hence 49 again.
      EXPECT_NE(s.find("new_edge(\"49\",\"\",[],\"26\",\"1\")"), std::string::npos);
      EXPECT_NE(s.find("new_node(\"26\",\"\",[a(\"_GO\",\"text\"),a(\"OBJECT\",\"49\")])"),
                std::string::npos);
    }
  }
}

class ExportDialog : public user_dir_test {};

// Each dialog's file is compared with what the matching function returns directly, so this test
// covers the dialogs and not the formats. T1 and A1 hold the same des, which is why the TDS and
// ADS exports expect equal text.
TEST_F(ExportDialog, EachExportFilesItsDavFile) {
  const des d = three();
  ASSERT_NE(store_tds(cfg().user_dir + "T1", d), 0);
  ASSERT_NE(store_ads(cfg().user_dir + "A1", d), 0);
  struct export_case {
    const procedure& proc;
    const char* input;
    std::string want;
  } cases[] = {
      {export_davinci_tds_procedure, "T1", THREE_GA},
      {export_davinci_labelled_tds_procedure, "T1", davinci_labelled_script(d)},
      {export_gml_procedure, "T1", gml_graph(d)},
      {export_node_edge_list_procedure, "T1", node_edge_list(d)},
      {export_davinci_ads_procedure, "A1", THREE_GA},
      {export_davinci_labelled_ads_procedure, "A1", davinci_labelled_script(d)},
  };
  for (const export_case& c : cases) {
    // The cases share one output name, so a file left by the previous case could pass for this
    // one's result.
    std::filesystem::remove(path("OUT.DAV"));
    // No confirmation: the run ends as soon as the file is written.
    auto rows = lines_of(run_dialog(c.proc.dialog, std::string(c.input) + ENTER + "out" + ENTER));
    EXPECT_EQ(read_file("OUT.DAV"), c.want) << c.proc.keys << " " << c.input;
    EXPECT_EQ(rows[0], "EXPORT");
    EXPECT_EQ(rows[2], c.input[0] == 'T' ? "EXPORT(TDS)" : "EXPORT(ADS)");
    EXPECT_EQ(rows[4], std::string(c.input[0] == 'T' ? "Enter name of TDS ...  "
                                                     : "Enter name of ADS ...  ") +
                           c.input);
    EXPECT_EQ(rows[8], "ASCII text file name ... OUT");
    EXPECT_EQ(keys_left(), 0u);
  }
  EXPECT_EQ(history(), "");
}

TEST_F(ExportDialog, ControlDataAndUnwritableFilesAreRefused) {
  des dat;
  dat.kind = -1;
  dat.states.resize(1);
  // Kind -1 makes the store write D.DAT. The copy puts the same control data behind a .TDS name,
  // where the dialog looks for its input.
  ASSERT_NE(store_tds(cfg().user_dir + "D", dat), 0);
  std::filesystem::copy_file(path("D.DAT"), path("D.TDS"));
  auto rows = lines_of(run_dialog(export_gml_procedure.dialog, "D" + ENTER + ENTER));
  EXPECT_EQ(rows[0], "This is a DAT file.");
  EXPECT_EQ(keys_left(), 0u);
  EXPECT_FALSE(exists("D.DAV"));

  ASSERT_NE(store_tds(cfg().user_dir + "T1", three()), 0);
  // A directory that already has the output name makes creating the file fail whatever permissions
  // the user has.
  std::filesystem::create_directory(path("BAD.DAV"));
  run_dialog(export_gml_procedure.dialog, "T1" + ENTER + "BAD" + ENTER);
  // The message waits at the return prompt: the script ran out there.
  EXPECT_NE(con::screen_text().find("Could not create file: " + path("BAD.DAV")), std::string::npos)
      << con::screen_text();
}

}  // namespace
}  // namespace korv::test
