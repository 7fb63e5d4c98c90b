// links: korv_ops_ui korv_control_ui
// The closing screen of a filing run shows the record it wrote on the row
// above the return prompt, so that the user sees what was filed without
// opening the history.
#include "control/ui/control_procedures.h"
#include "model/io_desff.h"
#include "ops/ui/sync_procedures.h"
#include "ops/ui/trim_procedures.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

// A screen row has 80 columns. A record that is too long loses text from its head, so that the
// counts at its end stay readable.
TEST(record_line, keeps_the_counts_in_view) {
  // This head is 130 characters long. With the 7 characters of "  (3,9)" behind it, 69 of them are
  // kept: 69 + 4 for " ..." + 7 = 80. The longer tail "  (3,9;slb=2)" takes 13 and leaves 63.
  const std::string long_head = "X = Create(X,[mark 0],[tran " + std::string(100, '1') + "])";
  const struct {
    std::string record;
    std::string line;
  } cases[] = {
      {"T2 = Trim(T1)  (5,7)\n\n", "T2 = Trim(T1)  (5,7)"},
      {"T2 = Trim(T1)  (5,7)\n     Computing time =      0 sec\n\n", "T2 = Trim(T1)  (5,7)"},
      {"D = Condat(P,S)  Uncontrollable.\n\n", "D = Condat(P,S)  Uncontrollable."},
      {long_head + "  (3,9)\n\n", long_head.substr(0, 76 - 7) + " ..." + "  (3,9)"},
      {long_head + "  (3,9;slb=2)\n\n", long_head.substr(0, 76 - 13) + " ..." + "  (3,9;slb=2)"},
      {long_head + "\n\n", long_head.substr(0, 76) + " ..."},
      {std::string(80, 'a') + "\n", std::string(80, 'a')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_line(c.record), c.line) << c.record;
    EXPECT_LE(record_line(c.record).size(), 80u);
  }
}

class closing_screen : public user_dir_test {};

TEST_F(closing_screen, every_filing_shows_its_record_above_the_return_prompt) {
  // Event 3 occurs in P but not in S, so Sync lets P take it alone to (2,0). With (0,0), (1,1) and
  // (2,2) that makes 4 states and 4 transitions, while Supcon drops the move and gives (3,3).
  des plant = make_des(3, {{0, 1, 1}, {0, 3, 2}, {1, 0, 1}, {1, 2, 2}}, {1, 2});
  des spec = make_des(3, {{0, 1, 1}, {1, 0, 1}, {1, 2, 2}}, {1, 2});
  ASSERT_GT(store_tds(path("P"), plant), 0);
  ASSERT_GT(store_tds(path("S"), spec), 0);
  const std::string prompt = "Press <Enter> to return to KORV Procedures  ";
  // The runs depend on their order: Condat reads the SUP that the Supcon run before it has filed.
  struct run {
    const procedure& proc;
    std::string keys;
    std::string line;
  } runs[] = {
      {trim_tds_procedure, "p" + ENTER + "y" + "t" + ENTER, "T = Trim(P)  (3,4)"},
      {sync_procedure, "p" + ENTER + "s" + ENTER + "y" + ENTER, "Y = Sync(P,S)  (4,4)  Blocked_events = None"},
      {supcon_procedure, "p" + ENTER + "s" + ENTER + "sup" + ENTER, "SUP = Supcon(P,S)  (3,3)"},
      {condat_procedure, "p" + ENTER + "sup" + ENTER + "d" + ENTER,
       "D = Condat(P,SUP)  Controllable."},
  };
  for (const run& r : runs) {
    SCOPED_TRACE(r.line);
    run_dialog(r.proc, r.keys);
    // Comparing the full 80 columns also shows characters left over from an earlier screen.
    EXPECT_EQ(row(22), r.line + std::string(80 - r.line.size(), ' '));
    EXPECT_EQ(row(23), prompt + std::string(80 - prompt.size(), ' '));
  }
  // A cancelled run shows no record.
  run_dialog(trim_tds_procedure, "p" + ENTER + "y" + ESC);
  // The row must be blank even though the runs before it wrote their records there.
  EXPECT_EQ(row(22), std::string(80, ' '));
}

}  // namespace
}  // namespace korv::test
