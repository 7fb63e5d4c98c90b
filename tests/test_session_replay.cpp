// links: korv_app util
// A whole working session driven through the menus with scripted keys, then
// replayed from the MAKEIT.TXT it wrote in fresh user directories, once in
// process through the batch runner and once through the program itself.  The
// history (with a timed graph's marking answer "no" spelt out) must make every
// DES file again, byte for byte, and write the same history.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <map>
#include <regex>
#include <sstream>

#include "app/procedures.h"
#include "model/io_desff.h"
#include "shell/batch.h"
#include "shell/menus.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Two machines of a small cell.  M1 may break down (6) and is repaired (5);
// M2's start is eligible only one tick after it becomes idle, so the marking
// question of the timed graph changes which idle states are marked.
const char* const m1_aas =
    "# KORV AAS Template\n\nM1\n\nState size (State set will be (0,1....,size-1)):\n3\n\n"
    "Marker states:\n0\n\nVocal states:\n\nTransitions:\n0 1 1\n1 2 0\n1 6 2\n2 5 0\n\n"
    "Event time bounds:\n1 0 1000\n2 1 2\n5 1 3\n6 0 1000\n\nForcible events:\n1\n";
const char* const m2_aas =
    "# KORV AAS Template\n\nM2\n\nState size (State set will be (0,1....,size-1)):\n2\n\n"
    "Marker states:\n0\n\nVocal states:\n1 20\n\nTransitions:\n0 3 1\n1 4 0\n\n"
    "Event time bounds:\n3 1 1000\n4 2 2\n\nForcible events:\n3\n";
// One machine busy at a time (a breakdown frees the cell); repair is always
// allowed; the idle cell may let one tick pass (state 3), after which a
// start must preempt the next tick.
const char* const spec_ats =
    "# KORV ATS Template\n\nSPEC\n\nState size (State set will be (0,1....,size-1)):\n4\n\n"
    "Marker states:\n0\n\nVocal states:\n\nTransitions:\n"
    "0 0 3\n0 1 1\n0 3 2\n0 5 0\n1 0 1\n1 2 0\n1 6 0\n1 5 1\n2 0 2\n2 4 0\n2 5 2\n"
    "3 1 1\n3 3 2\n3 5 3\n\n"
    "Forcible events:\n1\n3\n";
// The machines take turns: M1 first.
const char* const order_ats =
    "# KORV ATS Template\n\nORDER\n\nState size (State set will be (0,1....,size-1)):\n2\n\n"
    "Marker states:\n0\n\nVocal states:\n\nTransitions:\n0 1 1\n1 3 0\n\n"
    "Forcible events:\n*\n";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The DES files of a directory, by name, with their bytes.
std::map<std::string, std::string> des_files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".TDS" || ext == ".ADS" || ext == ".DAT")
      out[e.path().filename().string()] = slurp(e.path());
  }
  return out;
}

// Names of the files that are missing from `got` or differ there; the bytes
// themselves are too long to show.
std::vector<std::string> differing(const std::map<std::string, std::string>& want,
                                   const std::map<std::string, std::string>& got) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) out.push_back(name + " missing");
    else if (it->second != bytes) out.push_back(name + " differs");
  }
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) out.push_back(name + " extra");
  return out;
}

// The seconds of a computing-time line depend on the clock, not on the run.
std::string without_seconds(const std::string& history) {
  static const std::regex seconds("Computing time = +[0-9]+ sec");
  return std::regex_replace(history, seconds, "Computing time = N sec");
}

// A name or number typed and ended with Enter.
std::string typed(const char* text) { return text + ENTER; }

std::string session_keys() {
  const std::string E = ENTER;
  std::string k;
  // ATG menu: file both AAS templates at once, compose, two timed graphs.
  k += "A";
  k += "FD" + typed("2") + E;
  k += "4" + typed("M1") + typed("M2") + typed("CELL") + E;
  k += "3" + typed("CELL") + "y" + typed("PLANT") + E + E;
  k += "3" + typed("CELL") + "y" + typed("PLANTN") + "n" + E;
  // TTG menu: file the specifications one by one, the second under a new name.
  k += "T";
  k += "FD" + typed("1") + typed("spec") + E + E;
  k += "FD" + typed("1") + typed("order") + "n" + typed("ord") + E;
  k += "3" + typed("SPEC") + typed("ORD") + typed("LEGAL") + E;
  k += "4" + typed("PLANT") + typed("LEGAL") + typed("PL") + E;
  k += "2" + typed("PL") + E + typed("PLT") + E;
  k += "B" + typed("PLT") + typed("PLR") + E;
  // A Trim given up at the output name files nothing.
  k += "2" + typed("PLR") + E + ESC;
  k += "5" + typed("PLANT") + typed("LEGAL") + typed("SUP") + E;
  k += "7" + typed("PLANT") + typed("SUP") + typed("SUPDAT") + E;
  k += "9" + typed("SUP") + E + typed("SUPMIN") + E;
  k += "P0" + typed("SUP") + typed("SUPN") + "n" + typed("2") + typed("4") + typed("6") +
       typed("-1") + E;
  k += "P0" + typed("SUP") + typed("SUPI") + "i" + typed("0") + typed("1") + typed("3") +
       typed("5") + typed("-1") + E;
  k += "X";
  k += "X";
  return k;
}

class session_replay : public user_dir_test, public ::testing::WithParamInterface<bool> {
 protected:
  fs::path user() const { return root_ / "user"; }

  // Points the settings at another user directory.
  static void use_dir(const fs::path& dir) {
    cfg().user_dir_text = dir.string();
    cfg().user_dir = dir.string() + "/";
  }

  // Runs the whole session in the user directory.
  void run_session(bool clocking) {
    write_file("M1.AAS", m1_aas);
    write_file("M2.AAS", m2_aas);
    write_file("SPEC.ATS", spec_ats);
    write_file("ORDER.ATS", order_ats);
    const procedure_table table = all_procedures();
    run_keys((clocking ? "C" : "") + session_keys(), [&] { main_loop(table); });
    EXPECT_EQ(keys_left(), 0u);
    EXPECT_EQ(cfg().clocking, clocking ? 1 : 0);
  }
};

TEST_P(session_replay, history_makes_every_file_again) {
  const bool clocking = GetParam();
  run_session(clocking);

  const auto first = des_files(user());
  std::vector<std::string> names;
  for (const auto& [n, bytes] : first) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "CELL.ADS", "LEGAL.TDS", "M1.ADS", "M2.ADS", "ORD.TDS", "PL.TDS",
                       "PLANT.TDS", "PLANTN.TDS", "PLR.TDS", "PLT.TDS", "SPEC.TDS", "SUP.TDS",
                       "SUPDAT.DAT", "SUPI.TDS", "SUPMIN.TDS", "SUPN.TDS"}));

  // The session did real work: the marking answer matters, the supervisor
  // restricts the plant and is found controllable.
  EXPECT_NE(first.at("PLANT.TDS"), first.at("PLANTN.TDS"));
  des plant, sup;
  ASSERT_TRUE(load_tds(path("PLANT"), 0, plant));
  ASSERT_TRUE(load_tds(path("SUP"), 0, sup));
  EXPECT_GT(state_count(sup), 1);
  EXPECT_LT(state_count(sup), state_count(plant));
  // The supervisor keeps the cell from idling twice: somewhere it disables
  // tick and forces a start instead.
  des data;
  ASSERT_TRUE(load_tds(path("SUPDAT"), -1, data));
  bool forces = false;
  for (const des_state& s : data.states) forces = forces || vocal_output(s) > 0;
  EXPECT_TRUE(forces);
  const std::string h = history();
  EXPECT_NE(h.find("SUPDAT = Condat(PLANT,SUP)  Controllable."), std::string::npos) << h;
  // Every run but the cancelled one left its record.
  const std::vector<std::string> records = split_records(h);
  ASSERT_EQ(records.size(), 16u) << h;
  EXPECT_EQ(records[0].rfind("M1 = ACreate(M1,", 0), 0u);
  EXPECT_EQ(records[1].rfind("M2 = ACreate(M2,", 0), 0u);
  EXPECT_EQ(records[2].rfind("CELL = Comp(M1,M2)  (", 0), 0u);
  EXPECT_EQ(records[6].rfind("ORD = Create(ORD,", 0), 0u);
  EXPECT_EQ(records[15].rfind("SUPI = Project(SUP,Image[0,1,3,5])", 0), 0u);
  if (clocking) {
    EXPECT_NE(h.find("\n       Computing time = "), std::string::npos);  // under PLANT = ...
  } else {
    EXPECT_EQ(h.find("Computing time"), std::string::npos);
  }

  // The record of a timed graph does not tell the marking answer; a script
  // that must reproduce the answer no says so with ",n", and its run still
  // records the plain form.
  const std::string plain = "PLANTN = Timed_Graph(CELL)  (";
  ASSERT_EQ(records[4].rfind(plain, 0), 0u) << records[4];
  std::string script = h;
  script.replace(script.find(plain), plain.size(), "PLANTN = Timed_Graph(CELL,n)  (");
  { std::ofstream(root_ / "MAKEIT.TXT", std::ios::binary) << script; }

  // In process, through the batch runner, in a fresh directory.
  const fs::path second = root_ / "replay";
  fs::create_directories(second);
  use_dir(second);
  EXPECT_EQ(run_batch_records(split_records(script), all_procedures().batch), 0);
  use_dir(user());
  EXPECT_EQ(differing(first, des_files(second)), std::vector<std::string>{});
  if (clocking)
    EXPECT_EQ(without_seconds(slurp(second / "MAKEIT.TXT")), without_seconds(h));
  else
    EXPECT_EQ(slurp(second / "MAKEIT.TXT"), h);

  // Through the program, with its settings file in the temporary tree.
  const fs::path third = root_ / "program";
  fs::create_directories(third);
  const fs::path ini = root_ / "program.ini";
  std::ofstream(ini) << third.string() << "\nCLOCK " << (clocking ? 1 : 0) << "\n";
  setenv("KORV_INI", ini.c_str(), 1);
  const std::string command = std::string("'") + KORV_BINARY + "' run -C '" + third.string() +
                              "' '" + (root_ / "MAKEIT.TXT").string() + "' 2>'" +
                              (root_ / "stderr.txt").string() + "'";
  const int rc = std::system(command.c_str());
  unsetenv("KORV_INI");
  EXPECT_EQ(rc, 0) << slurp(root_ / "stderr.txt");
  EXPECT_EQ(differing(first, des_files(third)), std::vector<std::string>{});
  if (clocking)
    EXPECT_EQ(without_seconds(slurp(third / "MAKEIT.TXT")), without_seconds(h));
  else
    EXPECT_EQ(slurp(third / "MAKEIT.TXT"), h);
}

// The program on a pseudo-terminal of 80 x 25, keys typed one at a time as
// a person types them.  Returns the exit status; `screen` gets all it wrote.
int run_on_terminal(const fs::path& ini, const fs::path& cwd, const std::string& keys,
                    std::string& screen) {
  struct winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("KORV_INI", ini.c_str(), 1);
    setenv("TERM", "xterm", 1);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execl(KORV_BINARY, KORV_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  auto drain = [&](int ms) {
    char buf[4096];
    struct pollfd f{master, POLLIN, 0};
    while (poll(&f, 1, ms) > 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, size_t(n));
      ms = 0;
    }
  };
  // Until the program has shown all it had to show: then it waits for a key.
  auto settle = [&] {
    for (int i = 0; i < 100; ++i) {
      const size_t before = screen.size();
      drain(100);
      if (screen.size() == before) return;
    }
  };
  settle();  // the banner
  for (char c : keys) {
    // A lone ESC is told from a key sequence by the pause after it, as a
    // person's next key comes later: the next key waits until the program
    // has taken the ESC and shown its menu again.
    const size_t mark = screen.size();
    if (write(master, &c, 1) != 1) break;
    if (c == '\x1b') {
      for (int i = 0; i < 600 && screen.find("Procedure desired", mark) == std::string::npos; ++i)
        drain(50);
      settle();
    }
    drain(2);
  }
  int status = -1;
  for (int i = 0; i < 12000; ++i) {
    drain(10);
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same session typed at a real terminal through the program, replayed
// by the program into a fresh directory.
TEST_P(session_replay, session_typed_at_a_terminal_replays_byte_for_byte) {
  const bool clocking = GetParam();
  write_file("M1.AAS", m1_aas);
  write_file("M2.AAS", m2_aas);
  write_file("SPEC.ATS", spec_ats);
  write_file("ORDER.ATS", order_ats);
  const fs::path ini = root_ / "terminal.ini";
  std::ofstream(ini) << user().string() << "\nCLOCK 0\n";
  std::string screen;
  // Any key leaves the banner; C turns the clocking on.
  const int rc = run_on_terminal(ini, root_, " " + std::string(clocking ? "C" : "") + session_keys(),
                                 screen);
  ASSERT_EQ(rc, 0) << screen.substr(screen.size() > 2000 ? screen.size() - 2000 : 0);
  const auto typed_files = des_files(user());
  ASSERT_EQ(typed_files.size(), 16u);
  const std::string h = history();
  ASSERT_EQ(split_records(h).size(), 16u) << h;
  EXPECT_EQ(h.find("Computing time") != std::string::npos, clocking) << h;

  std::string script = h;
  const std::string plain = "PLANTN = Timed_Graph(CELL)  (";
  script.replace(script.find(plain), plain.size(), "PLANTN = Timed_Graph(CELL,n)  (");
  { std::ofstream(root_ / "SCRIPT.TXT", std::ios::binary) << script; }
  const fs::path fresh = root_ / "fresh";
  fs::create_directories(fresh);
  const std::string command = std::string("KORV_INI='") + ini.string() + "' '" + KORV_BINARY +
                              "' run -C '" + fresh.string() + "' '" +
                              (root_ / "SCRIPT.TXT").string() + "' >/dev/null 2>'" +
                              (root_ / "stderr.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << slurp(root_ / "stderr.txt");
  EXPECT_EQ(differing(typed_files, des_files(fresh)), std::vector<std::string>{});
  if (clocking)
    EXPECT_EQ(without_seconds(slurp(fresh / "MAKEIT.TXT")), without_seconds(h));
  else
    EXPECT_EQ(slurp(fresh / "MAKEIT.TXT"), h);
}

INSTANTIATE_TEST_SUITE_P(clocking, session_replay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "on" : "off"; });

}  // namespace
}  // namespace korv::test
