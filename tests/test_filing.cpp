// links: korv_app
// Inputs and results on their way in and out: a file of the wrong kind is
// refused and a result goes under its procedure's extension; a FIFO never
// holds a run; load messages end their lines and a failed record is echoed
// once, cut short; a script too large for the memory ends with the
// out-of-memory message.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "app/procedures.h"
#include "model/io_desff.h"
#include "ops/ui/trim_procedures.h"
#include "shell/batch.h"
#include "show/show_text.h"
#include "support/child.h"
#include "support/fixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

class filing_test : public user_dir_test {
 protected:
  void SetUp() override {
    user_dir_test::SetUp();
    std::ofstream(root_ / "korv.ini") << (root_ / "user").string() << "\nCLOCK 0\n";
    ASSERT_GT(store_tds(path("T1"), make_des(3, {{0, 1, 1}, {1, 2, 0}, {1, 3, 2}}, {0})), 0);
  }
  child_result korv(std::vector<std::string> args, const std::function<void()>& limits = {},
                    const std::string& ini_path = {}) {
    const std::string ini = ini_path.empty() ? (root_ / "korv.ini").string() : ini_path;
    args.insert(args.begin(), {"run", "-C", (root_ / "user").string()});
    return run_korv(
        args,
        [ini, limits] {
          ::setenv("KORV_INI", ini.c_str(), 1);
          if (limits) limits();
        },
        20);
  }
  int batch(const std::string& record) {
    return run_batch_records({record}, all_procedures().batch);
  }
};

TEST_F(filing_test, a_file_of_the_other_kind_is_refused) {
  // Control data behind a .TDS name, a DES behind a .DAT name.
  des dat = make_des(2, {{0, 1, 1}});
  dat.kind = -1;
  write_file("DX.TDS", tds_bytes(dat));
  write_file("D3.DAT", "the user's control data");
  write_file("TX.DAT", tds_bytes(make_des(1, {})));
  std::string messages;
  set_io_message_sink([&](std::string_view t) { messages += t; });

  EXPECT_NE(batch("D3 = Trim(DX)"), 0);
  EXPECT_EQ(messages, "TDS file reading: DX.TDS holds control data, not a TDS (abort)\n");
  EXPECT_EQ(read_file("D3.DAT"), "the user's control data");
  EXPECT_FALSE(exists("D3.TDS"));
  EXPECT_FALSE(exists("MAKEIT.TXT"));
  messages.clear();
  EXPECT_NE(batch("S = Supcon(T1,DX)"), 0);
  EXPECT_NE(messages.find("DX.TDS holds control data"), std::string::npos);

  // The dialogs refuse it the same way, and so does Show DAT for a DES.
  messages.clear();
  run_dialog(trim_tds_procedure, "DX" + ENTER + ENTER + "D3" + ENTER);
  EXPECT_EQ(messages, "TDS file reading: DX.TDS holds control data, not a TDS (abort)\n");
  EXPECT_EQ(lines_of(con::screen_text())[23], "Press <Enter> to return to KORV Procedures");
  messages.clear();
  run_dialog(show_dat_procedure, "TX" + ENTER);
  EXPECT_EQ(messages, "TDS file reading: TX.DAT is not control data (abort)\n");
  EXPECT_EQ(read_file("D3.DAT"), "the user's control data");
  EXPECT_FALSE(exists("MAKEIT.TXT"));
}

TEST_F(filing_test, a_result_goes_under_its_procedures_extension) {
  // Whatever kind the DES carries, the filing decides the file.
  des d = make_des(1, {});
  d.kind = -1;
  ASSERT_GT(store_tds(path("R"), d, 0), 0);
  des back;
  ASSERT_TRUE(load_tds(path("R"), 0, back));
  EXPECT_EQ(back.kind, 0);
  EXPECT_FALSE(exists("R.DAT"));
  // Condat files control data.
  ASSERT_EQ(batch("S = Supcon(T1,T1)"), 0);
  ASSERT_EQ(batch("C = Condat(T1,S)  Controllable."), 0);
  EXPECT_TRUE(exists("C.DAT"));
  EXPECT_FALSE(exists("C.TDS"));
}

TEST_F(filing_test, a_fifo_never_holds_a_run) {
  for (const char* f : {"F.TDS", "F.ADS", "F.DES", "F.ATS"}) ASSERT_EQ(::mkfifo(path(f).c_str(), 0644), 0);
  const std::string fifo_ini = (root_ / "fifo.ini").string();
  ASSERT_EQ(::mkfifo(fifo_ini.c_str(), 0644), 0);
  for (const char* rec : {"T2 = Trim(F)", "A2 = ATrim(F)", "Y = Sync(T1,F)"}) {
    SCOPED_TRACE(rec);
    auto r = korv({"-e", rec});
    EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Could not open file: " + path(""), 0), std::string::npos) << r.err;
  }
  auto r = run_forked([&] {
    des d;
    return import_des(path("F"), 0, d) ? 1 : 0;
  }, 10);
  EXPECT_TRUE(r.exited && r.status == 0) << "signal " << r.signal;
  // A settings file that is a FIFO is neither read nor written.
  r = korv({"-e", "T3 = Trim(T1)"}, {}, fifo_ini);
  EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists("T3.TDS"));
}

// The procedures that read their inputs flat name a refused file and report
// it exactly as those that load the editable form.
TEST_F(filing_test, a_refused_input_reads_alike_whichever_form_loads_it) {
  write_file("BAD.TDS", "not a DES file at all");
  write_file("CUT.TDS", tds_bytes(make_des(3, {{0, 1, 1}, {1, 2, 0}})).substr(0, 40));
  for (const char* file : {"BAD", "CUT"}) {
    SCOPED_TRACE(file);
    const std::string f = file;
    const std::string want = korv({"-e", "T2 = Trim(" + f + ")"}).err;
    ASSERT_NE(want.find(f + ".TDS cannot be read: "), std::string::npos) << want;
    const std::string message = want.substr(0, want.find("korv run: line 1"));
    for (const std::string& rec : {"S = Sync(" + f + ",T1)  Blocked_events = None",
                                  "S = Meet(T1," + f + ")", "S = Supcon(" + f + ",T1)",
                                  "true = Nonconflict(" + f + ",T1)"}) {
      const auto r = korv({"-e", rec});
      EXPECT_EQ(r.status, 1) << rec;
      EXPECT_EQ(r.err, message + "korv run: line 1: failed: " + rec + "\n");
    }
  }
  EXPECT_FALSE(exists("S.TDS"));
  EXPECT_FALSE(exists("MAKEIT.TXT"));
}

TEST_F(filing_test, load_messages_end_their_lines_and_a_failed_record_is_echoed_once) {
  write_file("BAD.TDS", "not a DES file at all");
  auto r = korv({"-e", "T2 = Trim(BAD)"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "BAD.TDS cannot be read: it is not a DES file of this workbench.\n"
            "TDS file reading: signature is different (abort)\n"
            "korv run: line 1: failed: T2 = Trim(BAD)\n");

  // A long record is echoed by its first 200 characters, once.
  std::string rec = "X = Create(X,[tran ";
  for (int i = 0; i < 2000; ++i) rec += "[" + std::to_string(i) + ",1," + std::to_string(i + 1) + "],";
  rec += "[0,1000,1]])";
  std::ofstream(root_ / "long") << rec << "\n";
  r = korv({(root_ / "long").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Create: bad transition [0,1000,1]\n"
                   "korv run: line 1: failed: " + rec.substr(0, 200) + "...\n");
  // Names in the other messages are cut as well.
  r = korv({"-e", "T2 = Trim(" + std::string(5000, 'A') + ")"});
  EXPECT_EQ(r.status, 1);
  for (size_t at = 0, nl; (nl = r.err.find('\n', at)) != std::string::npos; at = nl + 1)
    EXPECT_LE(nl - at, 230u) << r.err.substr(at, 100);
}

TEST_F(filing_test, a_script_too_large_for_the_memory_ends_with_the_message) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits and the address sanitizer do not mix";
#endif
  {
    std::ofstream out(root_ / "huge");
    out << "X = Create(X,[tran ";
    for (int i = 0; i < 1000000; ++i) out << '[' << i << ",1," << i + 1 << "],";
    out << "[0,1,1]])  (1000001,1000000)\n";
  }
  auto r = korv({(root_ / "huge").string()}, [] {
    rlimit rl{64 << 20, 64 << 20};
    ::setrlimit(RLIMIT_AS, &rl);
  });
  EXPECT_TRUE(r.exited) << "killed by signal " << r.signal;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Problem too large -- out of memory!"), std::string::npos) << r.err;
  EXPECT_FALSE(exists("X.TDS"));
  EXPECT_FALSE(exists("MAKEIT.TXT"));
}

}  // namespace
}  // namespace korv::test
