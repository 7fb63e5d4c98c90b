// STUB: input fields, to be replaced.
#include "console/console.h"
namespace korv::con {
int read_name(std::string& buf, int) { (void)buf; return KEY_ESC; }
int read_int(int, int, int& key) { key = KEY_ESC; return 0; }
int read_state_or_all(int, int& key) { key = KEY_ESC; return 0; }
int read_event_nontick(int& key) { key = KEY_ESC; return 0; }
int read_int_in_list(int, const std::vector<uint16_t>&, int& key) { key = KEY_ESC; return 0; }
int read_time_bound(int, int& key) { key = KEY_ESC; return 0; }
int read_yes_no_key() { return read_key(); }
}  // namespace korv::con
