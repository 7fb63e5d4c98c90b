// links: korv_app
// The history file takes each record whole or not at all: a full disk, a
// second program appending at the same time, a FIFO in its place and a
// program killed in the middle of an append or a store never leave it
// torn, and the run that could not record itself counts as failed.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>

#include "app/procedures.h"
#include "model/io_desff.h"
#include "model/safe_file.h"
#include "ops/ui/trim_procedures.h"
#include "shell/procedure.h"
#include "shell/batch.h"
#include "support/child.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

class history_test : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    std::ofstream(root_ / "korv.ini") << (root_ / "user").string() << "\nCLOCK 0\n";
  }
  // The program on the user directory, its settings in the temporary tree.
  child_result korv(std::vector<std::string> args, const std::function<void()>& limits = {}) {
    const std::string ini = (root_ / "korv.ini").string();
    args.insert(args.begin(), {"run", "-C", (root_ / "user").string()});
    return run_korv(args, [ini, limits] {
      ::setenv("KORV_INI", ini.c_str(), 1);
      if (limits) limits();
    });
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ / "user"))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ / "user"))
      if (e.path().filename().string().find(".korv-tmp-") != std::string::npos)
        out.push_back(e.path().filename().string());
    return out;
  }
};

// A chain of `n` transitions as a Create record of X.
std::string chain_record(int n) {
  std::string r = "X = Create(X,[mark 0],[tran ";
  for (int i = 0; i < n; ++i) {
    if (i) r += ',';
    r += "[" + std::to_string(i) + ",1," + std::to_string(i + 1) + "]";
  }
  return r + "])";
}

// The records of a history, split at the empty lines that end them.
std::vector<std::string> blocks(const std::string& h) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < h.size()) {
    size_t end = h.find("\n\n", pos);
    if (end == std::string::npos) {
      out.push_back(h.substr(pos));  // torn: no closing empty line
      break;
    }
    out.push_back(h.substr(pos, end + 2 - pos));
    pos = end + 2;
  }
  return out;
}

TEST_F(history_test, full_disk_cuts_the_record_back_and_fails_the_run) {
  std::string filler;
  while (filler.size() < 10000) filler += "A = Trim(B)  (1,0)\n\n";
  write_file("MAKEIT.TXT", filler);
  // Room for 30 more bytes in a file: the store of X fits, its record does not.
  const rlim_t room = filler.size() + 30;
  auto r = korv({"-e", "X = Create(X,[mark 0],[tran [0,1,1],[1,2,0],[1,3,1]])  (2,3)"}, [room] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{room, room};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_NE(r.status, 0) << r.err;
  EXPECT_EQ(history(), filler);
  EXPECT_NE(r.err.find("History file MAKEIT.TXT could not be written: the record is lost! (" +
                       path("MAKEIT.TXT") + ": no room left on the disk)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("korv run: line 1: failed: X = Create("), std::string::npos) << r.err;
  // The next record starts where the last whole one ended.
  EXPECT_EQ(korv({"-e", "Y = Trim(X)"}).status, 0);
  EXPECT_EQ(history(), filler + "Y = Trim(X)  (2,3)\n\n");
}

TEST_F(history_test, a_record_that_cannot_be_written_is_shown_and_fails) {
  ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 1}}, {0})), 0);
  struct place {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* why;
  };
  const std::vector<place> places = {
      {"directory", [](const std::string& p) { fs::create_directory(p); }, "Is a directory"},
      {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }, "not a regular file"},
  };
  for (const place& pl : places) {
    SCOPED_TRACE(pl.what);
    fs::remove_all(path("MAKEIT.TXT"));
    pl.make(path("MAKEIT.TXT"));
    // In a child: an append that waits for a reader of the FIFO would hold
    // the test; the alarm ends it instead.
    auto r = run_forked(
        [] {
          if (append_history("T2 = Trim(T1)  (2,1)\n\n")) return 0;
          std::fputs(history_problem(true).c_str(), stderr);
          return 1;
        },
        5);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(pl.why), std::string::npos) << r.err;
    // Interactively the message stays on the screen above the return prompt.
    r = run_forked(
        [&] {
          const std::string screen =
              run_dialog(trim_tds_procedure, "T1" + ENTER + ENTER + "T2" + ENTER + ENTER);
          if (screen.find("History file MAKEIT.TXT could not be written") == std::string::npos) {
            std::fputs(screen.c_str(), stderr);
            return 2;
          }
          return screen.find(pl.why) == std::string::npos ? 3 : 0;
        },
        5);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.status, 0) << r.err;
    fs::remove(path("T2.TDS"));
    // In a batch run the record's run fails.
    EXPECT_NE(run_batch_records({"T2 = Trim(T1)"}, all_procedures().batch), 0);
  }
}

TEST_F(history_test, two_programs_appending_at_once_never_interleave) {
  wrote_history_ = true;  // no records, only their bytes
  constexpr int writers = 4, records = 60, size = 40000;
  std::vector<pid_t> pids;
  for (int w = 0; w < writers; ++w) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      const std::string rec = std::string(size - 2, char('a' + w)) + "\n\n";
      bool ok = true;
      for (int i = 0; i < records; ++i) ok = append_history(rec) && ok;
      ::_exit(ok ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t p : pids) EXPECT_EQ(wait_child(p).status, 0);
  const std::string h = history();
  ASSERT_EQ(h.size(), size_t(writers) * records * size);
  for (size_t at = 0; at < h.size(); at += size) {
    const char c = h[at];
    ASSERT_EQ(h.find_first_not_of(c, at), at + size - 2) << "record at " << at << " is torn";
  }
}

TEST_F(history_test, an_append_killed_part_way_is_cut_back_at_the_next_start) {
  const std::string whole = "A = Trim(B)  (1,0)\n\n";
  write_file("MAKEIT.TXT", whole + "C = Tri");
  // The journal a killed append leaves: the length before, and the length
  // the append was to reach.
  const std::string journal = "MAKEIT.TXT.korv-tmp-" + std::to_string(gone_pid()) + "-0";
  write_file(journal, "korv-append 20 60\n");
  // A journal of a process still running is left alone.
  const std::string live = "MAKEIT.TXT.korv-tmp-" + std::to_string(::getpid()) + "-7";
  write_file(live, "korv-append 20 60\n");
  ASSERT_GT(store_tds(path("T1"), make_des(2, {{0, 1, 1}}, {0})), 0);
  fs::remove(path(live));  // this process's own: the program below is another one

  EXPECT_EQ(korv({"-e", "T2 = Trim(T1)"}).status, 0);
  EXPECT_EQ(history(), whole + "T2 = Trim(T1)  (1,0)\n\n");
  EXPECT_EQ(temporaries(), std::vector<std::string>{});

  // A journal whose append did go in whole: the record stays.
  const std::string done = "MAKEIT.TXT.korv-tmp-" + std::to_string(gone_pid()) + "-1";
  const std::string h = history();
  write_file(done, "korv-append 20 " + std::to_string(h.size()) + "\n");
  EXPECT_EQ(remove_stale_temps(path("")), 1);
  EXPECT_EQ(history(), h);
}

TEST_F(history_test, stale_temporaries_go_at_start_and_before_a_store) {
  const std::string dead = std::to_string(gone_pid());
  const std::string mine = std::to_string(::getpid());
  write_file("X.TDS.korv-tmp-" + dead + "-0", "half a file");
  write_file("Y.TDS.korv-tmp-" + dead + "-3", "half a file");
  write_file("Y.TDS.korv-tmp-" + mine + "-9", "being written");
  write_file("X.TDS.tmp-not-ours", "kept");
  // Before a store: the dead ones of its own target only.
  ASSERT_GT(store_tds(path("X"), make_des(1, {})), 0);
  EXPECT_FALSE(exists("X.TDS.korv-tmp-" + dead + "-0"));
  EXPECT_TRUE(exists("Y.TDS.korv-tmp-" + dead + "-3"));
  // At start: every dead one.
  EXPECT_EQ(korv({"-e", "Z = Trim(X)"}).status, 0);
  EXPECT_FALSE(exists("Y.TDS.korv-tmp-" + dead + "-3"));
  EXPECT_TRUE(exists("Y.TDS.korv-tmp-" + mine + "-9"));
  EXPECT_TRUE(exists("X.TDS.tmp-not-ours"));

  std::string target;
  long pid = 0;
  EXPECT_TRUE(parse_temp_name("A B.TDS.korv-tmp-12-0", target, pid));
  EXPECT_EQ(target, "A B.TDS");
  EXPECT_EQ(pid, 12);
  for (const char* no : {"X.TDS", ".korv-tmp-1-0", "X.korv-tmp--0", "X.korv-tmp-1-", "X.korv-tmp-1x-0"})
    EXPECT_FALSE(parse_temp_name(no, target, pid)) << no;
}

// Kills the program at random points of a run that stores X again and again
// and appends long records: X is always one whole version, the history a run
// of whole records, and the next start leaves no temporary.
TEST_F(history_test, a_program_killed_anywhere_leaves_whole_files_and_records) {
  const std::string rec_a = chain_record(12000), rec_b = chain_record(12001);
  // The two versions of X and their records, each from a run of its own.
  std::map<std::string, std::string> versions, records;
  for (const std::string* rec : {&rec_a, &rec_b}) {
    fs::remove(path("MAKEIT.TXT"));
    std::ofstream(root_ / "one") << *rec << "\n";
    ASSERT_EQ(korv({(root_ / "one").string()}).status, 0);
    versions[read_file("X.TDS")] = "X";
    records[history()] = "X";
  }
  ASSERT_EQ(versions.size(), 2u);
  fs::remove(path("MAKEIT.TXT"));
  ASSERT_EQ(korv({"-e", "Z = Create(Z,[states 1])"}).status, 0);
  const std::string rec_z = history();
  records[rec_z] = "Z";

  std::string script;
  for (int i = 0; i < 8; ++i) script += (i % 2 ? rec_a : rec_b) + "\n\n";
  std::ofstream(root_ / "script") << script;
  const std::string ini = (root_ / "korv.ini").string();
  ::setenv("KORV_INI", ini.c_str(), 1);
  const std::vector<std::string> run = {"run", "-C", (root_ / "user").string(),
                                        (root_ / "script").string()};
  // How long a whole run takes, to spread the kills over it.
  fs::remove(path("MAKEIT.TXT"));
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(wait_child(start_korv(run)).status, 0);
  const long full_us =
      long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
               .count());

  std::mt19937 rng(16);
  int killed = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pid = start_korv(run);
    const long delay = long(rng() % uint32_t(full_us + 1));
    timespec ts{delay / 1000000, (delay % 1000000) * 1000};
    ::nanosleep(&ts, nullptr);
    ::kill(pid, SIGKILL);
    if (!wait_child(pid).exited) ++killed;
    // Old file whole or new one complete.
    EXPECT_EQ(versions.count(read_file("X.TDS")), 1u);
    // The next start clears what the killed run left.
    pid_t next = start_korv({"run", "-C", (root_ / "user").string(), "-e", "Z = Create(Z,[states 1])"});
    EXPECT_EQ(wait_child(next).status, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"MAKEIT.TXT", "X.TDS", "Z.TDS"}));
    const std::string h = history();
    ASSERT_TRUE(h.size() >= 2 && h.substr(h.size() - 2) == "\n\n");
    for (const std::string& b : blocks(h)) ASSERT_EQ(records.count(b), 1u) << b.substr(0, 80);
    ASSERT_EQ(history().substr(h.size() - rec_z.size()), rec_z);
  }
  ::unsetenv("KORV_INI");
  EXPECT_GT(killed, 5);  // most kills land inside a run
}

}  // namespace
}  // namespace korv::test
