#include "support/fixture.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "model/io_desff.h"

namespace korv::test {

namespace fs = std::filesystem;

void user_dir_test::SetUp() {
  std::string tmpl = (fs::temp_directory_path() / "korv-test-XXXXXX").string();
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
  proc_cancel = 0;
  mem_error = 0;
  set_io_message_sink([](std::string_view t) { con::put(t); });
  con::clear_screen();
}

void user_dir_test::TearDown() {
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
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool user_dir_test::exists(const std::string& name) const { return fs::exists(path(name)); }

void user_dir_test::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path(name), std::ios::binary);
  out << bytes;
}

des make_des(int32_t states, std::initializer_list<tr> trans,
             std::initializer_list<int32_t> marked) {
  des d;
  d.states.resize(size_t(states));
  for (const tr& t : trans) add_tran(d, t.source, t.event, t.target);
  for (int32_t m : marked) set_marked(d.states[size_t(m)], true);
  return d;
}

des ads_of(int32_t n, std::initializer_list<tr> trans, std::vector<time_bound> bounds,
           std::initializer_list<int32_t> marked) {
  des d = make_des(n, trans, marked);
  d.bounds = std::move(bounds);
  return d;
}

std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  out.resize(25);
  return out;
}

}  // namespace korv::test
