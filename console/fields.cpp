// The input fields: a text field and the numeric fields, all redrawn from
// their start on every key, so what the user sees is always the whole text.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace korv::con {
namespace {

// Clears the row from the field's start and writes its text; the cursor is
// left behind the last character.
void redraw(int col, int row, const std::string& text) {
  set_cursor(col, row);
  clear_to_eol();
  put(text);
}

int decimal_width(long long v) { return int(std::to_string(v).size()); }

// The text as a number, or nothing when it is refused: a text other than
// "0" that reads as 0 (empty, "-", "-0", "00") is no entry.
bool parse_entry(const std::string& text, long long& value) {
  long long v = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last) return false;
  if (v == 0 && text != "0") return false;
  value = v;
  return true;
}

// What one numeric field takes and accepts.
struct numeric_rules {
  long long low;        // bounds that give the width limit
  long long high;
  bool minus = true;    // '-' may come first
  bool star = false;    // '*' is taken (all states)
  bool empty_ok = false;  // Enter on an empty field ends it (the default);
                          // a typed number then ends with key '0'
  bool (*accepts)(long long value, const void* extra) = nullptr;
  const void* extra = nullptr;
};

// The shared loop of the numeric fields.  Returns the accepted value; `key`
// holds the last key; ESC gives 0.
int numeric_field(const numeric_rules& r, int& key) {
  const int col = cursor_col(), row = cursor_row();
  const int width = std::max(decimal_width(r.low), decimal_width(r.high));
  std::string text;
  for (;;) {
    show_esc_hint();
    redraw(col, row, text);
    key = read_key();
    if (key == KEY_BACKSPACE) {
      if (!text.empty()) text.pop_back();
      continue;
    }
    if (key == KEY_ESC) return 0;
    if (key == KEY_ENTER) {
      if (text.empty() && r.empty_ok) return 0;
      if (r.star && text == "*") {
        key = '*';
        return 0;
      }
      long long v = 0;
      if (text.find('*') == std::string::npos && parse_entry(text, v) && r.accepts(v, r.extra)) {
        if (r.empty_ok) key = '0';
        return int(v);
      }
      continue;  // refused: the field stays as it is
    }
    const bool taken = (key >= '0' && key <= '9') || (r.minus && key == '-') ||
                       (r.star && key == '*');
    if (!taken) continue;
    if (text.empty() || (int(text.size()) < width && key != '-')) text += char(key);
  }
}

struct int_range {
  long long low, high;
};
bool in_range(long long v, const void* extra) {
  auto* b = static_cast<const int_range*>(extra);
  return v >= b->low && v <= b->high;
}
bool minus_one_or_listed(long long v, const void* extra) {
  if (v == -1) return true;
  if (v == 0) return false;
  auto* list = static_cast<const std::vector<uint16_t>*>(extra);
  return std::find(list->begin(), list->end(), v) != list->end();
}
bool event_nontick(long long v, const void*) { return v == -1 || (v >= 1 && v <= LABEL_FIELD_MAX); }

}  // namespace

int read_name(std::string& buf, int max_len) {
  const int col = cursor_col(), row = cursor_row();
  std::string text;
  for (;;) {
    redraw(col, row, text);
    int k = read_key();
    if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
    if (k < 32) {
      if (k == KEY_BACKSPACE) {
        if (!text.empty()) text.pop_back();
      } else if (k == KEY_ENTER) {
        if (!text.empty()) {
          buf = text;
          return k;
        }
      } else if (k == KEY_ESC) {
        return k;
      }
    } else if (k < 127 && int(text.size()) < max_len) {
      // DEL (127) and keys from 128 up are no characters of a name.
      text += char(k);
    }
  }
}

int read_int(int min, int max, int& key) {
  int_range b{min, max};
  return numeric_field({min, max, true, false, false, in_range, &b}, key);
}

int read_state_or_all(int max, int& key) {
  int_range b{-1, max};
  return numeric_field({-1, max, true, true, false, in_range, &b}, key);
}

int read_event_nontick(int& key) {
  return numeric_field({-1, LABEL_FIELD_MAX, true, false, false, event_nontick, nullptr}, key);
}

int read_int_in_list(int max, const std::vector<uint16_t>& list, int& key) {
  return numeric_field({-1, max, true, false, false, minus_one_or_listed, &list}, key);
}

int read_time_bound(int min, int& key) {
  int_range b{min, TIME_FIELD_MAX};
  return numeric_field({min, TIME_FIELD_MAX, false, false, true, in_range, &b}, key);
}

void echo_key(int key) {
  if (key >= 32 && key < 127) put_char(char(key));
}

int read_yes_no_key() {
  int k = read_key();
  if (k == KEY_ENTER)
    new_line();
  else
    echo_key(k);
  return k;
}

}  // namespace korv::con
