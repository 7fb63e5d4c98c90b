// The grid and its drawing primitives.
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "console/console.h"

namespace korv::con {
namespace {

// Keeps one process-wide grid and cursor that the drawing calls change in memory, plus a pointer
// to the key source that displays the grid and supplies keys. Text goes through put_char, which
// stores a cell and lets advance move the cursor, so the wrapping and line-feed rules hold for
// cprintf and the prompts too. Nothing drawn reaches the source until flush or getch_raw hands it
// the grid. Without a source, flush does nothing, while waiting for a key throws keys_exhausted.
screen the_screen;
key_source* source = nullptr;
bool bell_enabled = false;

void advance() {
  screen& s = the_screen;
  if (++s.col >= COLS) {
    if (s.row < ROWS - 1) {
      s.col = 0;
      ++s.row;
    } else {
      s.col = COLS;  // past the last cell: further text is dropped
    }
  }
}

}  // namespace

int scripted_keys::get() {
  // The cast below keeps bytes from 128 up positive where char is signed.
  if (pos_ >= script_.size()) throw keys_exhausted{};
  return static_cast<unsigned char>(script_[pos_++]);
}

screen& scr() { return the_screen; }
void set_key_source(key_source* src) { source = src; }
key_source* current_key_source() { return source; }

void flush() {
  if (source) source->show(the_screen);
}

void set_bell(bool on) { bell_enabled = on; }
bool bell_on() { return bell_enabled; }
void ring_bell() {
  if (bell_enabled && source) source->bell();
}

int getch_raw() {
  if (!source) throw keys_exhausted{};
  source->show(the_screen);
  return source->get();
}

int read_key() {
  int k = getch_raw();
  if (k != 0) return k;
  // The second code must be consumed here, or the next read would take it for an ordinary key: 0
  // then 'I' gives 'U', while 0 then 'H' gives 0.
  int code = getch_raw();
  if (code == EXT_PGUP) return 'U';
  if (code == EXT_PGDN) return 'D';
  return 0;
}

void put_char(char c) {
  screen& s = the_screen;
  if (c == '\r') {
    s.col = 0;
  } else if (c == '\n') {
    new_line();
  } else if (s.col < COLS) {
    s.cells[s.row][s.col] = cell{c, ATTR};
    advance();
  }
}

void put(std::string_view text) {
  for (char c : text) put_char(c);
}

void cprintf(const char* fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (size_t(n) < sizeof small) {
    put(std::string_view(small, size_t(n)));
    return;
  }
  // The first vsnprintf used up the argument list, so it is started again; n excludes the
  // terminator, hence the extra byte, trimmed off afterwards.
  std::string big(size_t(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(size_t(n));
  put(big);
}

void clear_screen() {
  for (auto& row : the_screen.cells)
    for (auto& c : row) c = cell{};
  the_screen.row = 0;
  the_screen.col = 0;
}

void clear_to_eol() {
  screen& s = the_screen;
  for (int c = s.col; c < COLS; ++c) s.cells[s.row][c] = cell{};
}

void clear_row(int row) {
  set_cursor(0, row);
  clear_to_eol();
}

void goto_xy(int col, int row) { set_cursor(col - 1, row - 1); }

// Clamps to the grid, so column 80 becomes 79 and the last cell can be written again.
void set_cursor(int col, int row) {
  the_screen.col = col < 0 ? 0 : col >= COLS ? COLS - 1 : col;
  the_screen.row = row < 0 ? 0 : row >= ROWS ? ROWS - 1 : row;
}

void set_cursor_col(int col) { set_cursor(col, the_screen.row); }
int cursor_col() { return the_screen.col >= COLS ? COLS - 1 : the_screen.col; }
int cursor_row() { return the_screen.row; }

void new_line() {
  screen& s = the_screen;
  // From row 23 down a line feed does nothing: even the column stays.
  if (s.row <= 22) {
    s.col = 0;
    ++s.row;
  }
}

void scroll_up() {
  screen& s = the_screen;
  // Going from the top down reads each row before it is overwritten.
  for (int r = 0; r < ROWS - 1; ++r)
    for (int c = 0; c < COLS; ++c) s.cells[r][c] = s.cells[r + 1][c];
}

void show_esc_hint() {
  int col = the_screen.col, row = the_screen.row;
  clear_row(23);
  put("Press <ESC> to cancel");
  // Restored directly, since set_cursor would turn a column of 80 (grid full) into 79.
  the_screen.col = col;
  the_screen.row = row;
}

void show_out_of_memory() {
  clear_row(16);
  put("Problem too large -- out of memory!");
  new_line();
}

void show_two_lines(std::string_view first, std::string_view second) {
  clear_row(22);
  put(first);
  clear_row(23);
  put(second);
}

void return_prompt() {
  clear_row(23);
  put("Press <Enter> to return to KORV Procedures  ");
  for (;;) {
    int k = getch_raw();
    if (k == 0) {
      getch_raw();  // the second code of an extended key is ignored
      continue;
    }
    if (k == KEY_ENTER || k == KEY_ESC) return;
  }
}

void print_user_dir(std::string_view dir) {
  if (dir.size() < 59) {
    put(dir);
  } else {
    // 3 + 3 + 52 gives 58 characters, however long the path.
    put(dir.substr(0, 3));
    put("...");
    put(dir.substr(dir.size() - 52));
  }
}

void overwrite_prompt(std::string_view name) {
  new_line();
  put("Filename ");
  put(name);
  put(" already exists.  OK to overwrite?  (*y/n)  ");
}

void text_page_header(std::string_view name, long size, long position, std::time_t date) {
  clear_screen();
  // Widened before multiplying so that position * 100 cannot overflow a 32-bit long; an empty file
  // shows 0%.
  const int percent = size > 0 ? int((long long)position * 100 / size) : 0;
  char day[32] = "";
  if (std::tm* t = std::localtime(&date)) std::strftime(day, sizeof day, "%Y.%m.%d", t);
  put(name);
  cprintf("     %ld (%3d%%)%-35s DATE: %s", size, percent, " ", day);
  new_line();
  new_line();
}

std::string row_text(int row) {
  std::string s(COLS, ' ');
  for (int c = 0; c < COLS; ++c) s[size_t(c)] = the_screen.cells[row][c].ch;
  return s;
}

std::string screen_text() {
  std::string out;
  for (int r = 0; r < ROWS; ++r) {
    std::string line = row_text(r);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (r) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace korv::con
