#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "console/console.h"
#include "model/safe_file.h"
#include "shell/shell.h"
#include "show/show_text.h"

namespace korv {
namespace {

constexpr int FIRST_ROW = 2;   // below the page header
constexpr int PAUSE_ROW = 22;  // a page ends when the cursor gets here

bool shown(char c) { return c != '\r' && static_cast<unsigned char>(c) != 255; }

// Starts of the pages after the first, counted the way the view fills rows:
// a row ends at a line feed or after 80 characters.
std::vector<size_t> page_starts(const std::string& text) {
  std::vector<size_t> starts;
  int row = FIRST_ROW, col = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++row;
      col = 0;
    } else if (shown(c) && ++col == con::COLS) {
      ++row;
      col = 0;
    }
    if (row >= PAUSE_ROW) {
      starts.push_back(i + 1);
      row = FIRST_ROW;
    }
  }
  return starts;
}

bool is_history(std::string name) {
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name == "MAKEIT";
}

}  // namespace

bool show_txt_file(const std::string& path, const std::string& name) {
  // A FIFO or device behind the name would hold the run: regular files only.
  if (!is_regular_file(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct stat st{};
  const std::time_t date = ::stat(path.c_str(), &st) == 0 ? st.st_atime : now();
  const long size = long(text.size());

  std::vector<size_t> pages;  // starts of the pages after the first
  if (is_history(name)) pages = page_starts(text);
  size_t pos = pages.empty() ? 0 : pages.back();
  con::text_page_header(name, size, long(pos), date);
  while (true) {
    // A page pauses as soon as the cursor reaches its last row, even when
    // the file ends there; the final prompt comes at the end of the file.
    bool paused = false;
    while (pos < text.size()) {
      const char c = text[pos++];
      if (shown(c)) con::put_char(c);
      if (con::cursor_row() >= PAUSE_ROW) {
        paused = true;
        break;
      }
    }
    con::clear_row(23);
    con::put(" D=PgDn  U=PgUp  Esc (Exit Show)  ");
    while (true) {
      const int key = con::read_key();
      if (key == con::KEY_ESC) return true;
      const int up = std::toupper(key);
      if (key == con::KEY_ENTER || (paused && up == 'D')) {
        con::text_page_header(name, size, long(pos), date);
        if (!paused) return true;
        pages.push_back(pos);
        break;
      }
      if (up == 'U' && !pages.empty()) {
        pages.pop_back();
        pos = pages.empty() ? 0 : pages.back();
        con::text_page_header(name, size, long(pos), date);
        break;
      }
    }
  }
}

void show_txt_dialog() {
  proc_header("SHOW", "SHOW(TXT)");
  std::string name;
  // A template is shown too when it is named with its extension.
  std::string path;
  proc_cancel = prompt_file_name(path, ".TXT|.ATS|.AAS", "Enter name of TXT ...  ", name, false);
  if (proc_cancel) return;
  show_txt_file(path, name);
}

}  // namespace korv
