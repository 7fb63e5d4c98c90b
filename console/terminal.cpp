// STUB: terminal backend, to be replaced.
#include "console/terminal.h"
namespace korv::con {
terminal::terminal() {}
terminal::~terminal() {}
int terminal::get() { throw keys_exhausted{}; }
void terminal::show(const screen&) {}
decoded_key decode_key(const unsigned char*, size_t) { return {}; }
}  // namespace korv::con
