// Start-up: where korv.ini lives, reading and rewriting it, fixing the user
// directory, the banner, and the whole program run.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "model/io_desff.h"
#include "model/safe_file.h"
#include "shell/menus.h"
#include "shell/shell.h"

namespace korv {
namespace fs = std::filesystem;

namespace {

constexpr size_t max_dir_text = 254;

// True when a file can be written at `p`: the file itself when it exists,
// else its directory.
bool writable_place(const fs::path& p) {
  std::error_code ec;
  if (fs::exists(p, ec)) return ::access(p.c_str(), W_OK) == 0;
  fs::path dir = p.parent_path();
  return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

fs::path config_dir_ini() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    return {};
  }
  std::error_code ec;
  fs::create_directories(base / "korv", ec);
  return base / "korv" / "korv.ini";
}

// A directory the user directory may be: it exists and can be entered.
bool usable_dir(const std::string& text) {
  std::error_code ec;
  return !text.empty() && fs::is_directory(text, ec) && ::access(text.c_str(), X_OK) == 0;
}

std::string with_slash(const std::string& text) {
  return !text.empty() && text.back() == '/' ? text : text + '/';
}

void use_default_user_dir() {
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  const std::string cwd = ec ? std::string(".") : here.string();
  settings& s = cfg();
  s.user_dir_text = with_slash(cwd) + "user";
  s.user_dir = s.user_dir_text + '/';
  // A first start has no user directory yet; procedures need one to file in.
  fs::create_directories(s.user_dir_text, ec);
}

// Load and store messages go on the screen, where the user looks.  The run
// shows them above the closing rows 22 and 23, which the return prompt and
// "Freeing memory" overwrite; on the terminal the standard error stream would
// land at a random cell and stay as debris under later screens.
// A load that fails says why in plain words and then gives the detail: the
// first message moves up above row 20 rather than being overwritten.
struct shown_message {
  int start_row = -1, end_row = -1, end_col = -1;
  std::vector<std::string> rows;  // as the message left them
};
shown_message last_message;

bool still_shown(const shown_message& m) {
  if (m.start_row < 0 || con::cursor_row() != m.end_row || con::cursor_col() != m.end_col)
    return false;
  for (size_t i = 0; i < m.rows.size(); ++i)
    if (con::row_text(m.start_row + int(i)) != m.rows[i]) return false;
  return true;
}

void screen_io_message(std::string_view text) {
  if (con::cursor_row() >= 20) {
    const shown_message& before = last_message;
    const int n = int(before.rows.size());
    if (still_shown(before) && n > 0 && n <= 3)
      for (int i = 0; i < n; ++i) {
        con::clear_row(20 - n + i);
        con::put(before.rows[size_t(i)]);
      }
    con::clear_row(21);
    con::clear_row(20);
  } else if (con::cursor_col() > 0) {
    con::new_line();
  }
  shown_message m;
  m.start_row = con::cursor_row();
  con::put(text);
  m.end_row = con::cursor_row();
  m.end_col = con::cursor_col();
  for (int r = m.start_row; r < m.end_row + (m.end_col > 0 ? 1 : 0); ++r)
    m.rows.push_back(con::row_text(r));
  last_message = std::move(m);
}

void put_at(int col, int row, std::string_view text) {
  con::set_cursor(col, row);
  con::put(text);
}

}  // namespace

std::string program_dir(const std::string& argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) {
    if (argv0.find('/') == std::string::npos) return {};
    exe = fs::absolute(argv0, ec);
    if (ec) return {};
  }
  return with_slash(exe.parent_path().string());
}

std::string settings_file_path(const std::string& argv0) {
  if (const char* env = std::getenv("KORV_INI"); env && *env) return env;
  std::string dir = program_dir(argv0);
  if (!dir.empty()) {
    fs::path beside = fs::path(dir) / "korv.ini";
    if (writable_place(beside)) return beside.string();
  }
  fs::path conf = config_dir_ini();
  if (!conf.empty()) return conf.string();
  return dir + "korv.ini";
}

bool write_settings() {
  const settings& s = cfg();
  // A FIFO or a device in its place would hold the start.
  std::error_code ec;
  if (fs::exists(s.settings_path, ec) && !is_regular_file(s.settings_path)) return false;
  std::ofstream out(s.settings_path, std::ios::binary | std::ios::trunc);
  out << s.user_dir_text << '\n' << "CLOCK " << s.clocking << '\n';
  out.flush();
  return bool(out);
}

void start_up(const std::string& argv0) {
  read_settings(argv0, true);
  write_settings();
}

void read_settings(const std::string& argv0, bool with_dir) {
  settings& s = cfg();
  s.settings_path = settings_file_path(argv0);
  s.clocking = 0;
  bool dir_ok = !with_dir;
  // Only a regular file is read: a FIFO would hold the start.
  std::ifstream in;
  if (is_regular_file(s.settings_path)) in.open(s.settings_path, std::ios::binary);
  std::string line;
  if (in.is_open() && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (line.size() > 1 && line.back() == '/') line.pop_back();
    if (with_dir && line.size() <= max_dir_text && usable_dir(line)) {
      s.user_dir_text = line;
      s.user_dir = with_slash(line);
      dir_ok = true;
    }
    std::string word;
    long mode = 0;
    if (in >> word >> mode && word == "CLOCK") s.clocking = int(mode);
  }
  if (!dir_ok) use_default_user_dir();
  // Temporaries left by a store or an append that was killed.
  remove_stale_temps(s.user_dir);
}

void show_banner() {
  con::clear_screen();
  // Three states of a transition graph; the top one is the initial state.
  static const char* const logo[] = {
      "        OOOOO",
      "      O       O",
      "     O         O",
      "     O         O",
      "      O       O",
      "        OOOOO",
      "       /     \\",
      "      /       \\",
      "     v         v",
      "   OOO  <---->  OOO",
      "  O   O        O   O",
      "  O   O  <-->  O   O",
      "   OOO          OOO",
      "",
  };
  static const char* const name[] = {
      "K   K   OOO   RRRR   V   V",
      "K  K   O   O  R   R  V   V",
      "KKK    O   O  RRRR   V   V",
      "K  K   O   O  R  R    V V",
      "K   K   OOO   R   R    V",
  };
  for (int i = 0; i < 14; ++i) put_at(7, 5 + i, logo[i]);
  for (int i = 0; i < 5; ++i) put_at(31, 6 + i, name[i]);
  put_at(31, 12, korv_version);
  con::set_cursor(0, 0);
}

int run_korv(const std::string& argv0, const procedure_table& table) {
  set_io_message_sink(screen_io_message);
  try {
    start_up(argv0);
    show_banner();
    con::read_key();
    con::clear_screen();
    main_loop(table);
  } catch (const con::keys_exhausted&) {
    // A scripted run ends when its keys do.
  }
  set_io_message_sink(nullptr);
  con::clear_screen();
  con::flush();
  return 0;
}

}  // namespace korv
