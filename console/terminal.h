// The real terminal as a key source: raw mode with termios, the grid drawn
// with ANSI sequences (only changed cells), escape sequences decoded into the
// console's extended keys, a lone ESC told from a sequence by a short
// timeout.  The terminal is restored on every way out: destruction, exit(),
// and SIGINT/SIGTERM/SIGHUP (also SIGQUIT and SIGABRT).  A window smaller
// than 80 x 25 shows a request for a larger one until it is resized; keys
// typed meanwhile are dropped, since the user cannot see what they answer.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace korv::con {

class terminal : public key_source {
 public:
  terminal();  // enters raw mode on standard input/output
  ~terminal() override;
  terminal(const terminal&) = delete;
  terminal& operator=(const terminal&) = delete;

  // False when standard input or output is no terminal (a message saying so
  // has then been written to the standard error stream).
  bool ok() const { return ok_; }
  // One raw key; throws keys_exhausted when the input has ended.
  int get() override;
  void show(const screen& s) override;
  void bell() override;

 private:
  void render(bool full);
  void write_out(const std::string& bytes);
  bool window_too_small();
  int read_byte(int timeout_ms);  // -1: none within the time (or ended)
  void handle_resize();

  bool ok_ = false;
  screen wanted_;       // the grid last handed to show()
  screen shown_;        // what the terminal displays now
  bool shown_valid_ = false;  // false: the next render redraws everything
  bool too_small_ = false;
  int width_ = 0, height_ = 0;
  unsigned char pending_[64];
  size_t n_pending_ = 0;
  int queued_ = -1;     // second code of an extended key not yet delivered
  bool ended_ = false;  // standard input reached its end
};

// Decodes the bytes of one key press as a terminal sends them into raw
// console keys (one or two values: 0 then the second code for extended
// keys).  `complete` is false when the bytes may still be the start of a
// longer sequence; the other fields then tell what the bytes mean if nothing
// more arrives.  Pure: the terminal and the tests share it.
struct decoded_key {
  int keys[2] = {0, 0};
  int count = 0;       // 0: not a key (ignored sequence)
  size_t used = 0;     // bytes consumed
  bool complete = true;
};
decoded_key decode_key(const unsigned char* bytes, size_t n);

// `text` broken into lines of at most `width` characters at spaces (a word
// longer than the width is cut), joined by "\n".  The small-window
// request uses it.
std::string wrap_words(std::string_view text, int width);

}  // namespace korv::con
