// The terminal backend.  The grid is the truth; the terminal only mirrors it,
// so a redraw after a resize or a too-small window is always possible from
// the last grid handed to show().
#include "console/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace korv::con {

// --- decoding ---------------------------------------------------------------
namespace {

decoded_key one_key(int k, size_t used) {
  decoded_key d;
  d.keys[0] = k;
  d.count = 1;
  d.used = used;
  return d;
}
decoded_key extended(int code, size_t used) {
  decoded_key d;
  d.keys[0] = 0;
  d.keys[1] = code;
  d.count = 2;
  d.used = used;
  return d;
}
decoded_key ignored(size_t used) {
  decoded_key d;
  d.used = used;
  return d;
}
// What a lone ESC means; `complete` false while more may follow.
decoded_key lone_esc(bool complete) {
  decoded_key d = one_key(KEY_ESC, 1);
  d.complete = complete;
  return d;
}

constexpr int F1 = ';';  // F1..F10 are ';'..'D'

// Letters that end a cursor-key sequence in both the CSI and SS3 forms.
int cursor_letter(unsigned char c) {
  switch (c) {
    case 'A': return EXT_UP;
    case 'B': return EXT_DOWN;
    case 'C': return EXT_RIGHT;
    case 'D': return EXT_LEFT;
    case 'H': return EXT_HOME;
    case 'F': return EXT_END;
    case 'P': return F1;
    case 'Q': return F1 + 1;
    case 'R': return F1 + 2;
    case 'S': return F1 + 3;
    default: return -1;
  }
}

// The vt "CSI n ~" keys.
int tilde_code(int n) {
  switch (n) {
    case 1: case 7: return EXT_HOME;
    case 2: return EXT_INSERT;
    case 3: return EXT_DELETE;
    case 4: case 8: return EXT_END;
    case 5: return EXT_PGUP;
    case 6: return EXT_PGDN;
    case 11: case 12: case 13: case 14: case 15: return F1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return F1 + 5 + (n - 17);
    default: return -1;
  }
}

// A sequence longer than this without its final byte is line noise.
constexpr size_t MAX_SEQUENCE = 16;

decoded_key decode_csi(const unsigned char* b, size_t n) {
  // The linux console's F1..F5: ESC [ [ A..E.
  if (n >= 3 && b[2] == '[') {
    if (n == 3) return lone_esc(false);
    if (b[3] >= 'A' && b[3] <= 'E') return extended(F1 + (b[3] - 'A'), 4);
    return ignored(4);
  }
  size_t j = 2;
  while (j < n && b[j] >= 0x20 && b[j] <= 0x3F) ++j;  // parameters, intermediates
  if (j == n) return j > MAX_SEQUENCE ? ignored(j) : lone_esc(false);
  const unsigned char final = b[j];
  const size_t used = j + 1;
  if (final < 0x40 || final > 0x7E) return ignored(j);  // malformed: drop the prefix
  int first = 0;  // first parameter; modifiers after ';' do not change the key
  for (size_t k = 2; k < j && b[k] >= '0' && b[k] <= '9'; ++k) first = first * 10 + (b[k] - '0');
  int code = final == '~' ? tilde_code(first) : cursor_letter(final);
  return code < 0 ? ignored(used) : extended(code, used);
}

decoded_key decode_ss3(const unsigned char* b, size_t n) {
  if (n == 2) return lone_esc(false);
  if (b[2] == 'M') return one_key(KEY_ENTER, 3);  // keypad Enter
  int code = cursor_letter(b[2]);
  return code < 0 ? ignored(3) : extended(code, 3);
}

}  // namespace

std::string wrap_words(std::string_view text, int width) {
  if (width < 1) width = 1;
  std::string out, line;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    std::string_view word = text.substr(i, j - i);
    i = j;
    if (word.empty()) break;
    // A word longer than the window is cut; it cannot be kept whole.
    while (int(word.size()) > width) {
      if (!line.empty()) {
        out += line + "\n";
        line.clear();
      }
      out += std::string(word.substr(0, size_t(width))) + "\n";
      word.remove_prefix(size_t(width));
    }
    if (word.empty()) continue;
    if (!line.empty() && int(line.size() + 1 + word.size()) > width) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  out += line;
  return out;
}

decoded_key decode_key(const unsigned char* b, size_t n) {
  if (n == 0) {
    decoded_key d;
    d.complete = false;
    return d;
  }
  const unsigned char c = b[0];
  if (c == 0) return ignored(1);  // NUL would read as an extended-key prefix
  if (c == '\r' || c == '\n') return one_key(KEY_ENTER, 1);
  if (c == 127 || c == 8) return one_key(KEY_BACKSPACE, 1);
  if (c != KEY_ESC) return one_key(c, 1);
  if (n == 1) return lone_esc(false);
  if (b[1] == '[') return decode_csi(b, n);
  if (b[1] == 'O') return decode_ss3(b, n);
  return lone_esc(true);  // ESC and then an ordinary key: two keys
}

// --- raw mode and its restoration --------------------------------------------
namespace {

constexpr const char ENTER_SEQ[] = "\x1b[?1049h\x1b[?7l";
constexpr const char LEAVE_SEQ[] = "\x1b[0m\x1b[?7h\x1b[?1049l";

// Process-wide, since signal handlers and atexit reach it.
volatile std::sig_atomic_t raw_active = 0;
struct termios saved_mode;
int resize_pipe[2] = {-1, -1};

constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction old_actions[sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]];
bool installed[sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]] = {};
struct sigaction old_winch;
bool atexit_done = false;

// Async-signal-safe: only write and tcsetattr.
void restore_terminal() {
  if (!raw_active) return;
  raw_active = 0;
  ssize_t ignored_result = write(STDOUT_FILENO, LEAVE_SEQ, sizeof LEAVE_SEQ - 1);
  (void)ignored_result;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
}

void on_fatal_signal(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_resize(int) {
  int saved_errno = errno;
  if (resize_pipe[1] >= 0) {
    char b = 1;
    ssize_t r = write(resize_pipe[1], &b, 1);
    (void)r;
  }
  errno = saved_errno;
}

void install_handlers() {
  for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i) {
    struct sigaction act{};
    act.sa_handler = on_fatal_signal;
    sigemptyset(&act.sa_mask);
    if (sigaction(FATAL_SIGNALS[i], nullptr, &old_actions[i]) != 0) continue;
    if (old_actions[i].sa_handler == SIG_IGN) continue;  // e.g. under nohup
    installed[i] = sigaction(FATAL_SIGNALS[i], &act, nullptr) == 0;
  }
  struct sigaction act{};
  act.sa_handler = on_resize;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &act, &old_winch);
}

void remove_handlers() {
  for (size_t i = 0; i < std::size(FATAL_SIGNALS); ++i)
    if (installed[i]) {
      sigaction(FATAL_SIGNALS[i], &old_actions[i], nullptr);
      installed[i] = false;
    }
  sigaction(SIGWINCH, &old_winch, nullptr);
}

char shown_char(char ch) {
  unsigned char u = static_cast<unsigned char>(ch);
  if (u < 32 || u == 127) return ' ';
  if (u >= 128) return '?';  // one cell must stay one column wide
  return ch;
}

void append_move(std::string& out, int row, int col) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
  out += buf;
}

}  // namespace

terminal::terminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
      tcgetattr(STDIN_FILENO, &saved_mode) != 0) {
    std::fputs(
        "korv: the interactive workbench needs a terminal on standard input and "
        "output.\nTo run history records without one, use: korv run SCRIPT\n",
        stderr);
    return;
  }
  struct termios raw = saved_mode;
  raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN);  // ISIG stays: Ctrl-C quits
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // a stopped job would keep raw mode
  if (pipe2(resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) resize_pipe[0] = resize_pipe[1] = -1;
  if (!atexit_done) {
    std::atexit(restore_terminal);
    atexit_done = true;
  }
  install_handlers();
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
    remove_handlers();
    std::fputs("korv: the terminal could not be put into raw mode.\n", stderr);
    return;
  }
  raw_active = 1;
  write_out(ENTER_SEQ);
  ok_ = true;
  handle_resize();
}

terminal::~terminal() {
  restore_terminal();
  if (ok_) remove_handlers();
  for (int& fd : resize_pipe)
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
}

void terminal::bell() { write_out("\a"); }

void terminal::write_out(const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = write(STDOUT_FILENO, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; nothing sensible remains to do
    }
    p += w;
    left -= size_t(w);
  }
}

bool terminal::window_too_small() { return width_ < COLS || height_ < ROWS; }

void terminal::handle_resize() {
  struct winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    width_ = ws.ws_col;
    height_ = ws.ws_row;
  } else {
    width_ = COLS;  // size unknown: assume the window fits
    height_ = ROWS;
  }
  shown_valid_ = false;
  render(true);
}

void terminal::show(const screen& s) {
  wanted_ = s;
  render(false);
}

void terminal::render(bool full) {
  if (!ok_) return;
  if (window_too_small()) {
    if (!too_small_ || full) {
      // Keys are not taken meanwhile, so the request also says how to leave.
      char msg[200];
      std::snprintf(msg, sizeof msg,
                    "KORV needs a window of at least 80 x 25 characters; this one is %d x %d. "
                    "Make it larger, or press Ctrl-C to quit.",
                    width_, height_);
      // Wrapped at word boundaries, so that the whole request is readable in
      // a narrow window.
      std::string out = "\x1b[0m\x1b[2J";
      int row = 1;
      const std::string wrapped = wrap_words(msg, width_);
      std::string_view lines = wrapped;
      for (;;) {
        const size_t nl = lines.find('\n');
        out += "\x1b[" + std::to_string(row++) + ";1H";
        out += lines.substr(0, nl);
        if (nl == std::string_view::npos) break;
        lines.remove_prefix(nl + 1);
      }
      write_out(out);
    }
    too_small_ = true;
    shown_valid_ = false;
    return;
  }
  too_small_ = false;
  std::string out;
  if (full || !shown_valid_) {
    out += "\x1b[0m\x1b[2J";
    shown_ = screen{};  // a cleared terminal shows spaces everywhere
    shown_.row = shown_.col = -1;
    shown_valid_ = true;
  }
  // Where the terminal's cursor is, if known: where the last frame left it.
  int at_row = shown_.row, at_col = shown_.col;
  constexpr int SHORT_GAP = 6;  // rewriting a few cells is cheaper than a move
  for (int r = 0; r < ROWS; ++r)
    for (int c = 0; c < COLS; ++c) {
      const cell& want = wanted_.cells[r][c];
      if (want == shown_.cells[r][c]) continue;
      if (r == at_row && at_col >= 0 && c > at_col && c - at_col <= SHORT_GAP) {
        for (int g = at_col; g < c; ++g) out += shown_char(wanted_.cells[r][g].ch);
      } else if (r != at_row || c != at_col) {
        append_move(out, r, c);
      }
      out += shown_char(want.ch);
      shown_.cells[r][c] = want;
      at_row = r;
      at_col = c + 1 < COLS ? c + 1 : -1;  // no autowrap: the cursor stays put
    }
  const int row = wanted_.row, col = wanted_.col < COLS ? wanted_.col : COLS - 1;
  if (row != at_row || col != at_col) append_move(out, row, col);
  shown_.row = row;
  shown_.col = col;
  if (!out.empty()) write_out(out);
}

int terminal::read_byte(int timeout_ms) {
  for (;;) {
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {resize_pipe[0], POLLIN, 0}};
    int nfds = resize_pipe[0] >= 0 ? 2 : 1;
    int r = poll(fds, nfds_t(nfds), timeout_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      return -1;
    }
    if (r == 0) return -1;  // timed out
    if (nfds == 2 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (read(resize_pipe[0], drain, sizeof drain) > 0) {
      }
      handle_resize();
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      unsigned char b;
      ssize_t got = read(STDIN_FILENO, &b, 1);
      if (got == 1) return b;
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      ended_ = true;
      return -1;
    }
  }
}

int terminal::get() {
  if (queued_ >= 0) {
    int k = queued_;
    queued_ = -1;
    return k;
  }
  for (;;) {
    if (n_pending_ == 0) {
      int b = read_byte(-1);
      if (b < 0) {
        if (ended_) throw keys_exhausted{};
        continue;
      }
      pending_[n_pending_++] = static_cast<unsigned char>(b);
    }
    decoded_key d = decode_key(pending_, n_pending_);
    // A lone ESC and the start of a sequence look alike: more bytes of a
    // sequence follow at once, a person's next key does not.
    while (!d.complete && n_pending_ < sizeof pending_) {
      int b = read_byte(50);
      if (b < 0) break;
      pending_[n_pending_++] = static_cast<unsigned char>(b);
      d = decode_key(pending_, n_pending_);
    }
    size_t used = d.used ? d.used : n_pending_;
    std::memmove(pending_, pending_ + used, n_pending_ - used);
    n_pending_ -= used;
    if (d.count == 0 || too_small_) continue;
    if (d.count == 2) queued_ = d.keys[1];
    return d.keys[0];
  }
}

}  // namespace korv::con
