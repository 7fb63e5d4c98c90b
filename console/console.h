// The workbench's console: an in-memory 80 x 25 grid of cells with a cursor,
// on which every drawing primitive operates, and a key source that delivers
// keystrokes.  The real terminal (terminal.h) and the scripted source used by
// tests and batch checks both plug in here.  Nothing outside this folder
// touches the terminal; this folder knows nothing of automata.
//
// Keys arrive raw as the console delivers them: an extended key (PgUp, PgDn,
// arrows, function keys) as 0 followed by its second code.  `read_key` and
// every input field apply the translation PgUp -> 'U', PgDn -> 'D', any other
// extended key -> 0.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace korv::con {

constexpr int COLS = 80;
constexpr int ROWS = 25;
constexpr uint8_t ATTR = 7;  // light grey on black

constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
// Second codes of extended keys (after the 0 prefix).
constexpr int EXT_PGUP = 'I';
constexpr int EXT_PGDN = 'Q';
constexpr int EXT_UP = 'H';
constexpr int EXT_DOWN = 'P';
constexpr int EXT_LEFT = 'K';
constexpr int EXT_RIGHT = 'M';
constexpr int EXT_HOME = 'G';
constexpr int EXT_END = 'O';
constexpr int EXT_INSERT = 'R';
constexpr int EXT_DELETE = 'S';

struct cell {
  char ch = ' ';
  uint8_t attr = ATTR;
  friend bool operator==(const cell&, const cell&) = default;
};

struct screen {
  cell cells[ROWS][COLS];
  int row = 0;
  int col = 0;
};

// Thrown by a key source that has no more keys: the run ends there.
struct keys_exhausted {};

// Where keys come from.  `get` returns one raw key (extended keys as 0 and
// then the second code) and may throw keys_exhausted.  `show` is called
// before every wait for a key and on `flush`, with the grid to display.
struct key_source {
  virtual ~key_source() = default;
  virtual int get() = 0;
  virtual void show(const screen&) {}
};

// Keys given in advance.  Build the script with the helpers below, e.g.
// scripted_keys k(keys("T2") + ENTER + pgdn());
class scripted_keys : public key_source {
 public:
  explicit scripted_keys(std::string script) : script_(std::move(script)) {}
  int get() override;
  bool done() const { return pos_ >= script_.size(); }
  size_t remaining() const { return script_.size() - pos_; }

 private:
  std::string script_;
  size_t pos_ = 0;
};
inline const std::string ENTER = "\r";
inline const std::string ESC = "\x1b";
inline std::string ext(char code) { return std::string(1, '\0') + code; }
inline std::string pgup() { return ext(char(EXT_PGUP)); }
inline std::string pgdn() { return ext(char(EXT_PGDN)); }
inline std::string keys(std::string_view s) { return std::string(s); }

// The process's console.  A key source must be set before any key is read;
// the caller keeps it alive.
screen& scr();
void set_key_source(key_source* src);
key_source* current_key_source();
void flush();  // show the grid now (e.g. before a long computation)

// --- keys -------------------------------------------------------------------
int getch_raw();  // one raw key; shows the grid first
int read_key();   // one key with the extended-key translation

// --- drawing ----------------------------------------------------------------
// Text is written at the cursor, which advances; '\r' returns to column 0 and
// '\n' is a line feed under the line-feed rule (see new_line).  A row that is
// full continues on the next; nothing is written past the last cell.
void put(std::string_view text);
void cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void put_char(char c);

void clear_screen();
void clear_to_eol();
void clear_row(int row);       // row from 0; cursor goes to its column 0
void goto_xy(int col, int row);  // both from 1
void set_cursor_col(int col);  // from 0, on the current row
void set_cursor(int col, int row);  // both from 0
int cursor_col();
int cursor_row();
void new_line();               // "\r\n" only while the cursor row is <= 22
void scroll_up();              // rows 1..24 to 0..23; row 24 keeps its text
void show_esc_hint();
void show_out_of_memory();
void show_two_lines(std::string_view first, std::string_view second);
void return_prompt();
// Writes the user directory, shortened to 3 + "..." + last 52 when >= 59.
void print_user_dir(std::string_view dir);
void overwrite_prompt(std::string_view name);
// First line of a text-viewer page: clears the screen, writes the name, the
// size, the share of the file read so far and the date (%Y.%m.%d, local
// time) on row 0, then two line feeds.
void text_page_header(std::string_view name, long size, long position, std::time_t date);

// The text of a row (80 characters, trailing spaces kept) and of the screen.
std::string row_text(int row);
std::string screen_text();  // 25 rows, each with trailing spaces trimmed, '\n'-joined

// --- input fields -----------------------------------------------------------
// The limits of the event and time-bound fields: the model's highest event
// label and its infinite upper bound (the console knows no model; the
// dialog kit checks that the two agree).
inline constexpr int LABEL_FIELD_MAX = 999;
inline constexpr int TIME_FIELD_MAX = 1000;

// Text field at the cursor; the text is upper-cased.  Returns the key that
// ended it (KEY_ENTER with buf filled, or KEY_ESC with buf unchanged).
int read_name(std::string& buf, int max_len);

// Numeric fields: return the accepted value (0 when the field ended
// otherwise); `key` receives the last key (KEY_ESC on cancel).
int read_int(int min, int max, int& key);
int read_state_or_all(int max, int& key);  // "*" -> 0 with key '*'
int read_event_nontick(int& key);          // -1 or 1..999
int read_int_in_list(int max, const std::vector<uint16_t>& list, int& key);
int read_time_bound(int min, int& key);    // empty -> 0 with key KEY_ENTER

// One key of a yes/no question: echoed (Enter not echoed, it gives a line
// feed).  Returns the translated key.
int read_yes_no_key();
// The echo of an answer key: printable keys only (Enter, ESC and the
// extended keys leave no trace).
void echo_key(int key);

}  // namespace korv::con
