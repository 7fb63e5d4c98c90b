// The small screens of the menus: the introduction viewer, the reset of the
// user directory, "Not yet available!" and the user-directory listing.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "console/console.h"
#include "model/safe_file.h"
#include "shell/menus.h"
#include "shell/shell.h"

namespace korv {
namespace fs = std::filesystem;

namespace {

// The column comes first and the row second, both in the order con::set_cursor takes them; the
// text then starts at that cell.
void put_at(int col, int row, std::string_view text) {
  con::set_cursor(col, row);
  con::put(text);
}

// A count of zero or less writes nothing.
void line_feeds(int n) {
  for (int i = 0; i < n; ++i) con::new_line();
}

void put_line(std::string_view text) {
  con::put(text);
  con::new_line();
}

// Control characters of a text file would upset the terminal; show them as
// spaces.
void put_plain(std::string_view text) {
  // The cast to unsigned char matters: where char is signed, bytes from 128 up would be negative,
  // test as below 32 and turn UTF-8 text into spaces. A tab becomes a single space.
  for (char c : text) con::put_char(static_cast<unsigned char>(c) < 32 ? ' ' : c);
}

// --- introduction ------------------------------------------------------------

// The pages of korvinfo.txt: '$' lines separate pages; '#' lines are empty.
bool read_pages(std::vector<std::vector<std::string>>& pages) {
  // The current directory, beside the program, or where an install put
  // it; only regular files are read (a FIFO would wait for a writer).
  std::ifstream in;
  if (is_regular_file("korvinfo.txt")) in.open("korvinfo.txt", std::ios::binary);
  // The places are tried in turn and the first file that opens wins, so a copy in the current
  // directory hides an installed one. in.clear() drops the state a failed open leaves behind
  // before the next try.
  for (const char* place : {"", "../share/korv/"}) {
    if (in.is_open()) break;
    in.clear();
    const std::string there = program_dir("") + place + "korvinfo.txt";
    if (is_regular_file(there)) in.open(there, std::ios::binary);
  }
  if (!in.is_open() || !in) return false;
  // One empty page exists before the first line is read, so pages.back() is valid and the viewer
  // can show page 0 even of an empty file.
  pages.assign(1, {});
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the '\r' of a CRLF file at the end of the line; it is taken off so that it is
    // not shown as a trailing space.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Whatever follows the '$' on its line is dropped. Lines "a", "$", "b" give two pages of one
    // line each.
    if (!line.empty() && line[0] == '$') {
      pages.emplace_back();
      continue;
    }
    pages.back().push_back(!line.empty() && line[0] == '#' ? std::string() : line);
  }
  return true;
}

// The page is written from the top without a limit on its lines, so the file's own '$' lines must
// keep a page clear of the key line on row 23.
void show_intro_page(const std::vector<std::string>& page) {
  con::clear_screen();
  for (const std::string& line : page) {
    put_plain(line);
    con::new_line();
  }
  con::clear_row(23);
  con::put(" D=PgDn  U=PgUp  Esc (Return to Main Options)  ");
}

// --- path field --------------------------------------------------------------

// A text field like read_name, but the text keeps its case: paths on this
// system are case-sensitive.
int read_path(std::string& buf, int max_len) {
  // The field's start is remembered because the whole text is drawn again for every key: clearing
  // from there to the end of the line also removes a character that backspace took away.
  const int col = con::cursor_col(), row = con::cursor_row();
  std::string text;
  for (;;) {
    con::set_cursor(col, row);
    con::clear_to_eol();
    con::put(text);
    int key = con::read_key();
    if (key == con::KEY_BACKSPACE || key == 127) {
      if (!text.empty()) text.pop_back();
    } else if (key == con::KEY_ENTER) {
      // Enter on an empty field is ignored, so a return with KEY_ENTER means buf holds at least
      // one character. ESC returns with buf untouched.
      if (!text.empty()) {
        buf = text;
        return key;
      }
    } else if (key == con::KEY_ESC) {
      return key;
    } else if (key >= 32 && key < 127 && int(text.size()) < max_len) {
      text += char(key);
    }
  }
}

// The error_code form makes a missing or unreadable path come back as false instead of an
// exception. X_OK on a directory asks for the right to reach the files inside it.
bool usable_dir(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

void wait_for_enter() {
  for (;;) {
    int key = con::getch_raw();
    // A 0 is taken as the first half of a two-part key. The second half is read and dropped, so
    // its code cannot be mistaken for Enter or ESC.
    if (key == 0) {
      con::getch_raw();
      continue;
    }
    if (key == con::KEY_ENTER || key == con::KEY_ESC) return;
  }
}

// --- listing -----------------------------------------------------------------

void listing_header(const std::string& dir) {
  con::clear_screen();
  con::put("FILES IN: ");
  con::put(dir);
  con::set_cursor(0, 3);
}

// An entry fills 22 columns plus 4 of space, so three make a row of 78. A longer name is not cut
// and pushes the rest of its row to the right; directories stand in brackets.
void put_entry(const dir_entry& e) {
  std::string text = e.is_dir ? "[" + e.name + "]" : e.name;
  if (text.size() < 22) text.resize(22, ' ');
  put_plain(text);
  con::put("    ");
}

}  // namespace

// Fills `out` sorted by name and returns its size, or -1 when the directory cannot be opened;
// `out` is then empty. File-name completion relies on the order and on the negative value.
int list_dir(const std::string& dir, std::vector<dir_entry>& out) {
  out.clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return -1;
  while (const dirent* ent = ::readdir(d)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // lstat does not follow links, so a symbolic link to a directory is listed as a file, as is an
    // entry whose lstat fails.
    bool is_dir = ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    out.push_back({std::move(name), is_dir});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const dir_entry& a, const dir_entry& b) { return a.name < b.name; });
  return int(out.size());
}

void not_yet_available() {
  con::clear_screen();
  put_at(2, 1, "Not yet available! ");
  put_at(2, 2, "Press a key to continue ");
  con::read_key();
}

void introduction_viewer() {
  std::vector<std::vector<std::string>> pages;
  if (!read_pages(pages)) {
    con::clear_screen();
    put_at(0, 7, "FILE KORVINFO.TXT NOT FOUND!");
    con::new_line();
    con::return_prompt();
    return;
  }
  size_t page = 0;
  for (;;) {
    show_intro_page(pages[page]);
    // The inner loop waits for a key that changes the page; other keys, and D or U at either end,
    // are ignored without drawing the page again.
    for (;;) {
      int key = con::read_key();
      if (key == con::KEY_ESC) return;
      if ((key == con::KEY_ENTER || key == 'D') && page + 1 < pages.size()) {
        ++page;
        break;
      }
      if (key == 'U' && page > 0) {
        --page;
        break;
      }
    }
  }
}

void reset_user_directory() {
  settings& s = cfg();
  con::clear_screen();
  line_feeds(2);
  con::put("            RESETTING USER FILE DIRECTORY PATH");
  line_feeds(2);
  put_line("Files that you create while using KORV will be stored, by default,");
  put_line("in the directory user of the directory KORV was started in.  However,");
  put_line("it is often convenient to keep them in another location, such as a");
  put_line("project folder or a fast disk.");
  con::new_line();
  put_line("If you wish to use an alternative directory, enter the corresponding");
  con::put("path (e.g.  /home/ann/korv ) in response to the prompt.");
  line_feeds(3);
  con::put("Current directory path is " + s.user_dir_text + ". OK?  (*y/n)  ");
  int key = con::read_key();
  // "Yes" is the default: any key but N, ESC included, keeps the current directory.
  if (key != 'N' && key != 'n') return;
  con::put_char(char(key));

  line_feeds(2);
  con::put("Have you created an alternative user directory? (*y/n)  ");
  key = con::read_key();
  if (key == con::KEY_ESC) return;
  if (key == 'N' || key == 'n') {
    con::put_char(char(key));
    line_feeds(2);
    con::put("Create new directory at the OS level,");
    con::new_line();
    con::put("then restart KORV.");
    line_feeds(2);
    con::put("Press any key to continue   ");
    con::read_key();
    return;
  }

  line_feeds(2);
  con::put("Enter path for new user directory:  ");
  std::string path;
  if (read_path(path, 79) == con::KEY_ESC) return;
  // The text as typed is kept for the failure message, which should show the user's own words and
  // not the expanded path.
  const std::string typed = path;
  // "~" is the home directory, as the shell takes it.
  if (const char* home = std::getenv("HOME");
      home && *home && (path == "~" || path.starts_with("~/")))
    path = home + path.substr(1);
  // Nothing in the settings has changed up to here, so a bad path leaves the old directory in
  // force.
  if (!usable_dir(path)) {
    path = typed;
    line_feeds(2);
    con::put("Directory " + path + " does not exist!");
    con::clear_row(23);
    con::put("Press <Enter> to return KORV Procedures  ");
    wait_for_enter();
    return;
  }
  // A relative path is fixed now: korv.ini must name the same directory
  // whatever the current directory of a later start.
  std::error_code ec;
  if (path[0] != '/') {
    // With the current directory /data, "./a/../korv" becomes "/data/korv". If the lookup fails,
    // ec is set and the path stays as typed.
    std::string abs = fs::absolute(path, ec).lexically_normal().string();
    if (!ec) path = abs;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The two settings differ by the closing slash: user_dir_text is what the dialog shows, while
  // user_dir must end in '/' because file names are appended to it directly. The root "/" already
  // has its slash and gets no second one.
  s.user_dir_text = path;
  s.user_dir = path.back() == '/' ? path : path + '/';
  line_feeds(2);
  con::put("User directory is now " + path + ".");
  if (!write_settings()) {
    con::new_line();
    con::put("The settings file could not be written: it holds for this session only.");
  }
  con::return_prompt();
}

void user_directory_listing() {
  const std::string dir = cfg().user_dir;
  std::vector<dir_entry> entries;
  int n = list_dir(dir, entries);
  listing_header(dir);
  // A directory that cannot be opened (-1) and an empty one (0) end in the same message.
  if (n <= 0) {
    put_at(0, 7, "NO FILES IN " + dir);
    con::return_prompt();
    return;
  }
  // A stack of the index at which each page began. U pops it to go back, which works even when
  // long names wrap and pages hold different numbers of entries.
  std::vector<size_t> page_starts{0};
  for (;;) {
    listing_header(dir);
    size_t next = page_starts.back();
    int in_row = 0;
    // Entries start on row 3 and stop once the cursor is past row 21. With names that fit, that is
    // 19 rows of three, or 57 entries, and row 23 stays free for the keys.
    while (next < entries.size() && con::cursor_row() <= 21) {
      put_entry(entries[next++]);
      if (++in_row == 3) {
        con::new_line();
        in_row = 0;
      }
    }
    const bool at_end = next >= entries.size();
    con::clear_row(23);
    con::put("D=PgDn  U=PgUp  Esc (Exit Directory)  ");
    for (;;) {
      int key = con::read_key();
      if (key >= 0 && key < 256) key = std::toupper(key);
      if (key == con::KEY_ESC) return;
      // On the last page Enter leaves the listing, while D does nothing.
      if (key == con::KEY_ENTER || key == 'D') {
        if (!at_end) {
          page_starts.push_back(next);
          break;
        }
        if (key == con::KEY_ENTER) return;
      } else if (key == 'U' && page_starts.size() > 1) {
        page_starts.pop_back();
        break;
      }
    }
  }
}

}  // namespace korv
