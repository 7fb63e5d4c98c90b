/*
 * Gives each test its own directory tree and known global state, and checks at the end that the
 * history records survive being parsed and rebuilt. SetUp points the settings at the tree and
 * TearDown removes it; in between, the file helpers resolve names through path(), and both
 * run_dialog forms go through run_keys. The free functions build small DES values, supply a sample
 * copy procedure in two forms, and run the built program in a child process.
 */
#include "support/fixture.h"

#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/io_desff.h"

namespace korv::test {

namespace fs = std::filesystem;

void user_dir_test::SetUp() {
  std::string tmpl = (fs::temp_directory_path() / "korv-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a buffer it can change.
  char* made = mkdtemp(tmpl.data());
  ASSERT_NE(made, nullptr);
  root_ = made;
  fs::create_directories(root_ / "user");
  settings& s = cfg();
  s.settings_path = (root_ / "korv.ini").string();
  s.user_dir_text = (root_ / "user").string();
  s.user_dir = s.user_dir_text + "/";
  s.clocking = 0;
  s.bell = 0;
  // These flags are globals, so a value left by an earlier test in the same process would carry
  // over.
  proc_cancel = 0;
  mem_error = 0;
  set_io_message_sink([](std::string_view t) { con::put(t); });
  con::clear_screen();
  // The clock stands still: records that show "Computing time =      0 sec"
  // cannot flake on a loaded machine.
  static std::time_t frozen;
  // The lambda captures nothing and reads this static, so it stays usable after SetUp returns;
  // each test freezes the clock at its own start.
  frozen = std::time(nullptr);
  set_clock([] { return frozen; });
}

// Every record the program wrote in the test's directories reads back as a
// record, and the record builder writes it again character for character.
void user_dir_test::TearDown() {
  set_clock(nullptr);
  if (!wrote_history_) {
    std::error_code ec;
    // With ec passed in, a directory error ends the walk instead of throwing out of TearDown.
    for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().filename() != "MAKEIT.TXT" || !it->is_regular_file()) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      for (const std::string& text : split_records(ss.str())) {
        batch_record r;
        std::string error;
        EXPECT_TRUE(parse_record(text, r, error)) << error << ": " << text;
        // Trailing spaces do not count: a stored "T2 = Copy(T1)  " is compared as "T2 = Copy(T1)".
        std::string_view want(text);
        while (!want.empty() && want.back() == ' ') want.remove_suffix(1);
        EXPECT_EQ(record_text(r), want) << it->path();
      }
    }
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string user_dir_test::run_dialog(void (*dialog)(), const std::string& keys) {
  return run_keys(keys, [&] { run_procedure(dialog); });
}

std::string user_dir_test::run_dialog(const procedure& p, const std::string& keys) {
  return run_keys(keys, [&] { run_procedure([&] { run_dialog_of(p); }); });
}

std::string user_dir_test::path(const std::string& name) const {
  return (root_ / "user" / name).string();
}

std::string user_dir_test::read_file(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  // A missing file and an empty one both give ""; use exists() to tell them apart.
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool user_dir_test::exists(const std::string& name) const { return fs::exists(path(name)); }

void user_dir_test::write_file(const std::string& name, const std::string& bytes) {
  if (name == "MAKEIT.TXT") wrote_history_ = true;
  std::ofstream out(path(name), std::ios::binary);
  out << bytes;
}

// Each step that returns false ends the dialog before file_result_tds is reached. The answers T1
// and T2 make the record text "T2 = Copy(T1)".
void copy_dialog() {
  std::string in, out;
  proc_header("COPY", "DES2 = COPY (DES1)");
  if (!ask_input("Enter name of DES1:  ", ".TDS", in)) return;
  if (!ask_output("Enter name of DES2:  ", ".TDS", out)) return;
  show_processing();
  des d;
  if (!load_input_tds(in, d)) return;
  file_result_tds(d, out, out + " = Copy(" + in + ")", false);
}

namespace {
// Moves the input rather than copying it, so c.in[0] must not be read afterwards.
void copy_compute(call& c) { c.result = std::move(c.in[0]); }
}  // namespace

const procedure copy_procedure{
    .record = "Copy",
    .title = "COPY",
    .signature = "DES2 = COPY (DES1)",
    .prompts = {{prompt_kind::input, "Enter name of DES1:  ", ".TDS"},
                {prompt_kind::output, "Enter name of DES2:  ", ".TDS"}},
    .compute = copy_compute,
};

// Both groups go into one list, with target 0 and in the order given; the vocal output holds the
// number of forced events, which marks where they begin. Disabled {1,3} and forced {5} give events
// 1, 3, 5 and vocal output 1, so the last one is forced.
des_state dat_record(std::vector<uint16_t> disabled, std::vector<uint16_t> forced) {
  des_state s;
  for (uint16_t e : disabled) s.trans.push_back({0, e});
  for (uint16_t e : forced) s.trans.push_back({0, e});
  set_vocal_output(s, int(forced.size()));
  return s;
}

des make_des(int32_t states, std::initializer_list<tr> trans,
             std::initializer_list<int32_t> marked) {
  des d;
  d.states.resize(size_t(states));
  for (const tr& t : trans) add_tran(d, t.source, t.event, t.target);
  // Marked numbers index the states directly, so each must lie in 0..states-1.
  for (int32_t m : marked) set_marked(d.states[size_t(m)], true);
  return d;
}

des ads_of(int32_t n, std::initializer_list<tr> trans, std::vector<time_bound> bounds,
           std::initializer_list<int32_t> marked) {
  des d = make_des(n, trans, marked);
  d.bounds = std::move(bounds);
  return d;
}

// Without KORV_BINARY at build time nothing runs: err becomes "no program" and the result is -1.
int run_program(const std::vector<std::string>& args, const std::string& ini, std::string& err) {
#ifdef KORV_BINARY
  char tmpl[] = "/tmp/korv-stderr-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) return -1;
  std::vector<std::string> words{KORV_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers stay valid only while words is unchanged, so it is filled completely first.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the test process keeps its own environment.
    setenv("KORV_INI", ini.c_str(), 1);
    dup2(fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork or wait is folded into -1, which the return below tests before it decodes the
  // status.
  if (pid < 0 || waitpid(pid, &status, 0) < 0) status = -1;
  close(fd);
  // Opened by name, so reading starts at the first byte, whatever offset the child's writes left
  // on fd.
  std::ifstream in(tmpl, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  err = ss.str();
  unlink(tmpl);
  // Exit status 2 returns 2, a failed execv returns 127, and death by a signal returns -1.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
  (void)args, (void)ini;
  err = "no program";
  return -1;
#endif
}

std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  // Pads a short screen with empty rows and cuts a long one, so callers can index rows 0 to 24
  // unchecked.
  out.resize(25);
  return out;
}

}  // namespace korv::test
