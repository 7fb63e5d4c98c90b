// links: korv_app
// The first session of the user's manual, typed key for key as it is written
// there, from the banner on: the screens it promises, the history it shows,
// and the replay of that history in a fresh directory by the program itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/procedures.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

const char* const machine_aas =
    "# KORV AAS Template\n\nM\n\nState size (State set will be (0,1....,size-1)):\n2\n\n"
    "Marker states:\n0\n\nVocal states:\n\nTransitions:\n0 1 1\n1 2 0\n\n"
    "Event time bounds:\n1 0 1000\n2 1 2\n\nForcible events:\n1\n";

const char* const session_history =
    "M = ACreate(M,[mark 0],[time bounds [1,0,1000],[2,1,2]],[forcible 1],[tran\n"
    "     [0,1,1],[1,2,0]])  (2,2)\n\n"
    "P = Timed_Graph(M)  (4,6)\n\n"
    "S = Create(S,[mark 0],[tran [0,0,0],[0,1,1],[1,0,1],[1,2,2],[2,0,0]],[forc\n"
    "    ible 1])  (3,5)\n\n"
    "LEGAL = Sync(P,S)  (5,7)  Blocked_events = None  \n\n"
    "SUP = Supcon(P,LEGAL)  (5,7)\n\n"
    "D = Condat(P,SUP)  Controllable.\n\n";

// Keeps the screen of every wait for a key.
struct recording_keys : con::scripted_keys {
  using con::scripted_keys::scripted_keys;
  std::vector<std::string> screens;
  void show(const con::screen&) override { screens.push_back(con::screen_text()); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class first_session : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    setenv("KORV_INI", (root_ / "korv.ini").c_str(), 1);
    std::ofstream(root_ / "korv.ini") << cfg().user_dir.substr(0, cfg().user_dir.size() - 1)
                                      << "\nCLOCK 0\n";
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    unsetenv("KORV_INI");
    user_dir_test::TearDown();
  }
  // Whether some screen of the run shows `text` on one of its rows.
  bool shown(const std::vector<std::string>& screens, const std::string& text) const {
    for (const std::string& s : screens)
      for (const std::string& r : lines_of(s))
        if (r == text) return true;
    return false;
  }
  fs::path old_cwd_;
};

TEST_F(first_session, keys_of_the_manual_make_its_history_and_replay_it) {
  write_file("M.AAS", machine_aas);
  const std::string E = "\r";
  std::string k = " ";  // the banner
  // 1. the template filed as an ADS
  k += "A" "FD" "1" + E + "M" + E + E + E;
  // 2. the timed graph under a new name
  k += "3" "M" + E + "y" "P" + E + E + E;
  // 3. the specification typed in
  k += "T" "0" "1" + E + "S" + E + "3" + E + "0" + E + "-1" + E;
  for (const char* t : {"0 0 0", "0 1 1", "1 0 1", "1 2 2", "2 0 0"})
    for (const char* c = t; *c; ++c)
      if (*c != ' ') k += std::string(1, *c) + E;
  k += "-1" + E + "1" + E + "-1" + E + E + E;
  // 4. Sync; 5. Supcon and Condat
  k += "3" "P" + E + "S" + E + "LEGAL" + E + E;
  k += "5" "P" + E + "LEGAL" + E + "SUP" + E + E;
  k += "7" "P" + E + "SUP" + E + "D" + E + E;
  // 6. the control data and the supervisor shown
  k += "SA" "D" + E + E + "SE" "SUP" + E + "\x1b";
  k += "X" "X";
  recording_keys keys(k);
  con::set_key_source(&keys);
  run_korv("", all_procedures());
  con::set_key_source(nullptr);
  EXPECT_EQ(keys.remaining(), 0u);

  EXPECT_TRUE(shown(keys.screens, "M has been filed as " + cfg().user_dir + "M.ADS"));
  EXPECT_TRUE(shown(keys.screens, "P = Timed_Graph(M)  (4,6)"));
  EXPECT_TRUE(shown(keys.screens, "LEGAL = Sync(P,S)  (5,7)  Blocked_events = None"));
  EXPECT_TRUE(shown(keys.screens, "SUP is controllable with respect to P."));
  EXPECT_TRUE(shown(keys.screens, "       4:   1"));
  EXPECT_TRUE(shown(keys.screens, "SUP    # states: 5    state set: 0 ... 4    initial state: 0"));
  EXPECT_EQ(history(), session_history);

  // The replay of the manual: `korv run -C fresh user/MAKEIT.TXT`.
  const fs::path fresh = root_ / "fresh";
  fs::create_directories(fresh);
  std::string err;
  const int status = run_program({"run", "-C", fresh.string(), path("MAKEIT.TXT")},
                                 (root_ / "korv.ini").string(), err);
  EXPECT_EQ(status, 0) << err;
  for (const char* f : {"M.ADS", "P.TDS", "S.TDS", "LEGAL.TDS", "SUP.TDS", "D.DAT", "MAKEIT.TXT"})
    EXPECT_EQ(slurp(fresh / f), read_file(f)) << f;
}

}  // namespace
}  // namespace korv::test
