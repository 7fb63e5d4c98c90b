// The real terminal as a key source: raw mode with termios, the grid drawn
// with ANSI sequences (only changed cells), escape sequences decoded into the
// console's extended keys, a lone ESC told from a sequence by a short
// timeout.  The terminal is restored on every way out: destruction, exit(),
// and SIGINT/SIGTERM/SIGHUP.  A window smaller than 80 x 25 shows a request
// for a larger one until it is resized.
#pragma once

#include "console/console.h"

namespace korv::con {

class terminal : public key_source {
 public:
  terminal();  // enters raw mode on standard input/output
  ~terminal() override;
  terminal(const terminal&) = delete;
  terminal& operator=(const terminal&) = delete;

  bool ok() const { return ok_; }  // false when standard input is no terminal
  int get() override;
  void show(const screen& s) override;

 private:
  bool ok_ = false;
};

// Decodes the bytes of one key press as a terminal sends them into raw
// console keys (one or two values: 0 then the second code for extended
// keys).  `complete` is false when the bytes may still be the start of a
// longer sequence.  Pure: the terminal and the tests share it.
struct decoded_key {
  int keys[2] = {0, 0};
  int count = 0;       // 0: not a key (ignored sequence)
  size_t used = 0;     // bytes consumed
  bool complete = true;
};
decoded_key decode_key(const unsigned char* bytes, size_t n);

}  // namespace korv::con
