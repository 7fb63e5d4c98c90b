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

// Clears the row from the field's start, writes its text and puts the
// cursor at the editing position.
void redraw(int col, int row, const std::string& text, size_t pos) {
  set_cursor(col, row);
  clear_to_eol();
  put(text);
  set_cursor(std::min(col + int(pos), COLS - 1), row);
}

// Keys of in-place editing, beyond the console's key values.
constexpr int K_LEFT = 1001, K_RIGHT = 1002, K_HOME = 1003, K_END = 1004, K_DELETE = 1005;

// One key for a field: the extended-key translation of read_key, except that
// the editing keys are told apart.
int read_field_key() {
  const int k = getch_raw();
  if (k != 0) return k;
  switch (getch_raw()) {
    case EXT_PGUP: return 'U';
    case EXT_PGDN: return 'D';
    case EXT_LEFT: return K_LEFT;
    case EXT_RIGHT: return K_RIGHT;
    case EXT_HOME: return K_HOME;
    case EXT_END: return K_END;
    case EXT_DELETE: return K_DELETE;
    default: return 0;
  }
}

// The text of a field with its editing position.
struct field_text {
  std::string text;
  size_t pos = 0;

  // Movement, Backspace and Delete; false for every other key.
  bool edit(int k) {
    switch (k) {
      case K_LEFT: if (pos > 0) --pos; return true;
      case K_RIGHT: if (pos < text.size()) ++pos; return true;
      case K_HOME: pos = 0; return true;
      case K_END: pos = text.size(); return true;
      case K_DELETE: if (pos < text.size()) text.erase(pos, 1); return true;
      case KEY_BACKSPACE:
        if (pos > 0) text.erase(--pos, 1);
        return true;
      default: return false;
    }
  }
  void insert(char c) { text.insert(pos++, 1, c); }
};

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
  std::string refusal;  // shown on the hint row when Enter is refused
};

// The hint row after a refused Enter: what the field takes, and the bell.
void show_refusal_hint(const std::string& text) {
  const int col = cursor_col(), row = cursor_row();
  clear_row(23);
  put(text);
  set_cursor(col, row);
  ring_bell();
}

// The shared loop of the numeric fields.  Returns the accepted value; `key`
// holds the last key; ESC gives 0.
int numeric_field(const numeric_rules& r, int& key) {
  const int col = cursor_col(), row = cursor_row();
  const int width = std::max(decimal_width(r.low), decimal_width(r.high));
  field_text f;
  bool refused = false;  // the hint row holds the refusal until the next key
  for (;;) {
    if (!refused) show_esc_hint();
    redraw(col, row, f.text, f.pos);
    if (refused) show_refusal_hint(r.refusal);
    refused = false;
    key = read_field_key();
    if (f.edit(key)) {
      key = 0;
      continue;
    }
    if (key == KEY_ESC) return 0;
    if (key == KEY_ENTER) {
      if (f.text.empty() && r.empty_ok) return 0;
      if (r.star && f.text == "*") {
        key = '*';
        return 0;
      }
      long long v = 0;
      if (f.text.find('*') == std::string::npos && parse_entry(f.text, v) &&
          r.accepts(v, r.extra)) {
        if (r.empty_ok) key = '0';
        return int(v);
      }
      refused = true;  // the field stays as it is
      continue;
    }
    const bool taken = (key >= '0' && key <= '9') || (r.minus && key == '-') ||
                       (r.star && key == '*');
    if (!taken) continue;
    // '-' only ever comes first, and nothing goes in front of it.
    if (f.text.empty() ||
        (int(f.text.size()) < width && key != '-' && !(f.pos == 0 && f.text[0] == '-')))
      f.insert(char(key));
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

std::string range_text(long long low, long long high) {
  return "Enter a number from " + std::to_string(low) + " to " + std::to_string(high);
}

// The longest beginning that all candidates share.
std::string common_prefix(const std::vector<std::string>& names) {
  std::string p = names.front();
  for (const std::string& n : names) {
    size_t i = 0;
    while (i < p.size() && i < n.size() && p[i] == n[i]) ++i;
    p.resize(i);
  }
  return p;
}

// The candidates of a Tab on the row below the field (the hint row when the
// field is on row 22 or lower), cut at the screen's width.
int list_candidates(int row, const std::vector<std::string>& names) {
  const int list_row = row < 22 ? row + 1 : 23;
  const int col = cursor_col(), at = cursor_row();
  std::string line;
  for (const std::string& n : names) {
    if (line.size() + n.size() + 2 > size_t(COLS) - 4) {
      line += "...";
      break;
    }
    line += n + "  ";
  }
  clear_row(list_row);
  put(line);
  set_cursor(col, at);
  return list_row;
}

}  // namespace

int read_name(std::string& buf, int max_len, name_completer complete, const void* extra) {
  const int col = cursor_col(), row = cursor_row();
  field_text f;
  int listed_row = -1;  // where Tab listed candidates, cleared on the next key
  for (;;) {
    redraw(col, row, f.text, f.pos);
    int k = read_field_key();
    if (listed_row >= 0) {
      if (listed_row == 23)
        show_esc_hint();
      else
        clear_row(listed_row);
      listed_row = -1;
      set_cursor(col, row);
    }
    if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
    if (f.edit(k)) continue;
    if (k == '\t') {
      if (!complete) continue;
      std::vector<std::string> names = complete(f.text, extra);
      std::erase_if(names, [&](const std::string& n) { return int(n.size()) > max_len; });
      if (names.empty()) {
        ring_bell();
        continue;
      }
      const std::string p = names.size() == 1 ? names.front() : common_prefix(names);
      if (p.size() > f.text.size()) {
        f.text = p;
        f.pos = p.size();
      }
      if (names.size() > 1) listed_row = list_candidates(row, names);
      continue;
    }
    if (k < 32) {
      if (k == KEY_ENTER) {
        if (!f.text.empty()) {
          buf = f.text;
          return k;
        }
      } else if (k == KEY_ESC) {
        return k;
      }
    } else if (k < 127 && int(f.text.size()) < max_len) {
      // DEL (127) and keys from 128 up are no characters of a name.
      f.insert(char(k));
    }
  }
}

int read_int(int min, int max, int& key) {
  int_range b{min, max};
  return numeric_field({min, max, true, false, false, in_range, &b, range_text(min, max)}, key);
}

int read_state_or_all(int max, int& key) {
  int_range b{-1, max};
  return numeric_field({-1, max, true, true, false, in_range, &b,
                        "Enter * for all states, or a number from -1 to " + std::to_string(max)},
                       key);
}

int read_event_nontick(int& key) {
  return numeric_field({-1, LABEL_FIELD_MAX, true, false, false, event_nontick, nullptr,
                        "Enter -1, or an event label from 1 to " + std::to_string(LABEL_FIELD_MAX) +
                            " (0 is tick)"},
                       key);
}

int read_int_in_list(int max, const std::vector<uint16_t>& list, int& key) {
  std::string hint = "Enter -1, or one of:";
  for (uint16_t e : list) {
    if (e == 0) continue;  // tick is never taken here
    if (hint.size() > 70) {
      hint += " ...";
      break;
    }
    hint += " " + std::to_string(e);
  }
  return numeric_field({-1, max, true, false, false, minus_one_or_listed, &list, hint}, key);
}

int read_time_bound(int min, int& key) {
  int_range b{min, TIME_FIELD_MAX};
  return numeric_field({min, TIME_FIELD_MAX, false, false, true, in_range, &b,
                        range_text(min, TIME_FIELD_MAX) + ", or nothing for the default"},
                       key);
}

int read_optional_int(int min, int max, int& key, const std::string& empty_means) {
  int_range b{min, max};
  return numeric_field({min, max, min < 0, false, true, in_range, &b,
                        range_text(min, max) + ", or nothing to " + empty_means},
                       key);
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
