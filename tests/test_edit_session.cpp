// links: korv_app
// One session through the menus with every procedure of the Selfloop,
// Complement, Mutex, Isomorph, Nonconflict and Allevents group, then its
// MAKEIT.TXT replayed by the program in a fresh directory holding only the
// inputs: the same files, byte for byte, and the same history.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/procedures.h"
#include "model/io_desff.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Opened as binary so that bytes arrive unchanged. A file that can't be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class EditSession : public user_dir_test {};

TEST_F(EditSession, MenusThenReplayThroughTheProgram) {
  const fs::path user = root_ / "user", fresh = root_ / "fresh";
  fs::create_directories(fresh);
  // Both directories get identical inputs, so any difference in the results comes from how the
  // procedures were driven.
  for (const fs::path& dir : {user, fresh}) {
    const std::string d = dir.string() + "/";
    ASSERT_GT(store_tds(d + "T1", make_des(2, {{0, 1, 1}, {1, 2, 0}}, {0})), 0);
    ASSERT_GT(store_tds(d + "T2", make_des(2, {{0, 3, 1}, {1, 4, 0}}, {0})), 0);
    ASSERT_GT(store_ads(d + "A1", ads_of(2, {{0, 1, 1}, {1, 2, 0}},
                                         {{1, 0, 1000, 0}, {2, 1, 3, 0}}, {0})),
              0);
    ASSERT_GT(store_ads(d + "A2", ads_of(2, {{0, 3, 1}, {1, 2, 0}},
                                         {{2, 2, 5, 0}, {3, 0, 1000, 1}}, {0})),
              0);
  }
  // Names are typed in small letters, while the files and the record have them in capitals.
  const std::string keys =
      "T"
      "1" + ENTER + k("t1") + "n" + k("s1") + k(5) + k(-1) + k(5) + k(-1) + ENTER +
      "10" + k("s1") + k("c1") + "n" + k(7) + k(-1) + k(-1) + ENTER +
      "6" + k("t1") + k("t2") + k("m1") + k(1) + k(1) + k(-1) + ENTER +
      "I" + k("t1") + k("s1") + ENTER +
      "N" + k("t1") + k("t2") + ENTER +
      "H4" + k("c1") + k("e1") + ENTER +
      "A"
      "1" + k("a1") + "n" + k("as") + k(4) + k(-1) + k(1) + ENTER + k(-1) +
      "6" + k("as") + k("ac") + ENTER + ENTER +
      "5" + k("a1") + k("a2") + k("am") + k(0) + k(1) + k(-1) + ENTER +
      "I" + k("a1") + k("a1") + ENTER +
      "XX";
  run_keys(keys, [] { main_loop(all_procedures()); });
  EXPECT_EQ(keys_left(), 0u);
  const std::string h = history();
  // The counts can be checked by hand. S1 has events 1, 2 and 5; with 7 that makes 4, and the
  // complement adds one state, so C1 has 3 states times 4 events, 12 transitions. M1 is the
  // product of 2 by 2 states without the pair [1,1], which leaves 3.
  EXPECT_EQ(h,
            "S1 = Selfloop(T1,[5],[new forcible 5])  (2,4)\n\n"
            "C1 = Complement(S1,[7])  (3,12)\n\n"
            "M1 = Mutex(T1,T2,[[1,1]])  (3,4)\n\n"
            "false = Isomorph(S1,T1)\n\n"
            "true = Nonconflict(T1,T2)\n\n"
            "E1 = Allevents(C1)  (1,4)\n\n"
            "AS = ASelfloop(A1,[4],[new time bounds [4,1,1000]])  (2,4)\n\n"
            "AC = AComplement(AS,)  (3,9)\n\n"
            "AM = AMutex(A1,A2,[[0,1]])  (3,3)\n\n"
            "true = AIsomorph(A1,A1;identity)\n\n");

  const fs::path ini = root_ / "program.ini";
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the program reads it.
  std::ofstream(ini) << fresh.string() << "\nCLOCK 0\n";
  setenv("KORV_INI", ini.c_str(), 1);
  const std::string command = std::string("'") + KORV_BINARY + "' run -C '" + fresh.string() +
                              "' '" + (user / "MAKEIT.TXT").string() + "' 2>'" +
                              (root_ / "stderr.txt").string() + "'";
  const int rc = std::system(command.c_str());
  // Cleared before any check, so the setting doesn't reach later tests in this process.
  unsetenv("KORV_INI");
  EXPECT_EQ(rc, 0) << slurp(root_ / "stderr.txt");
  for (const char* f : {"S1.TDS", "C1.TDS", "M1.TDS", "E1.TDS", "AS.ADS", "AC.ADS", "AM.ADS"}) {
    // Needed beside the comparison: if a file were missing in both directories, slurp would give
    // two empty strings and they would match.
    EXPECT_TRUE(fs::exists(user / f)) << f;
    EXPECT_EQ(slurp(fresh / f), slurp(user / f)) << f;
  }
  EXPECT_EQ(slurp(fresh / "MAKEIT.TXT"), h);
}

}  // namespace
}  // namespace korv::test
