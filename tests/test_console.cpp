// The console grid, its line and scroll rules, the input fields driven by
// scripted keys, and the decoding of terminal byte sequences into keys.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "support/text.h"

namespace korv::con {
namespace {

// Drives the console from two kinds of key source. Most tests install scripted_keys through
// run_with, let a field or prompt read from it, and then look at the returned value, the cursor
// and the text in the grid. The source is shared state of the console, so it is installed before
// the call and taken out again before the object goes away. The last tests fork a child on a
// pseudo-terminal, where the real terminal class reads the bytes, and compare what the child
// reports, prints and leaves as terminal mode.
const std::string BS = "\b";

// Runs `f` with the keys; the console is cleared first and the cursor put
// at (col, row).  Returns false when the keys ran out before f returned.
bool run_with(const std::string& keys, const std::function<void()>& f, int col = 10,
              int row = 5, size_t* left = nullptr) {
  // Clearing comes first because it also puts the cursor at the top left corner.
  clear_screen();
  set_cursor(col, row);
  scripted_keys src(keys);
  // The console keeps a pointer to this local object, so it is reset below on the normal path and
  // on the exhausted one.
  set_key_source(&src);
  bool ended = true;
  try {
    f();
  } catch (const keys_exhausted&) {
    // A field that refuses Enter goes on reading and runs out of script; this is how the tables
    // recognise "still waiting".
    ended = false;
  }
  set_key_source(nullptr);
  // Lets a caller check that reading stopped at the right key and left the rest alone.
  if (left) *left = src.remaining();
  return ended;
}

using korv::test::trimmed;

// What a field on row 5 from column 10 shows.
std::string field_text() { return trimmed(row_text(5).substr(10)); }

// --- numeric fields -----------------------------------------------------------

struct numeric_case {
  const char* what;
  // Returns the number and stores the key that ended the field in its argument.
  std::function<int(int&)> field;
  std::string keys;
  std::optional<int> value;  // nullopt: Enter refused, the field still waits
  int key;                   // last key when the field ended
  std::string shown;         // the field's text at the end
};

// Filler for the key column of rows that never end; it is not compared there.
int none = 0;

TEST(numeric_fields, accept_and_refuse_as_their_rules_say) {
  auto int_m1_999 = [](int& k) { return read_int(-1, 999, k); };
  auto int_0_2m = [](int& k) { return read_int(0, 2000000, k); };
  auto event = [](int& k) { return read_event_nontick(k); };
  auto state50 = [](int& k) { return read_state_or_all(50, k); };
  // 0 is put in the list on purpose, to show that the field refuses it even when listed.
  std::vector<uint16_t> list{3, 5, 0};
  auto in_list = [&](int& k) { return read_int_in_list(999, list, k); };
  // A time bound reports '0' as its key when digits were typed and KEY_ENTER when the field was
  // left empty. Typed 0 and the default both return 0, so the key alone tells them apart.
  auto bound5 = [](int& k) { return read_time_bound(5, k); };
  auto bound0 = [](int& k) { return read_time_bound(0, k); };

  // Two kinds of rule are at work. Some keys are dropped as they are typed, so "1234" shows 123
  // and is accepted; other input stays on screen and is refused at Enter, such as "-99", which
  // fits the field but lies below -1.
  const numeric_case cases[] = {
      {"-1 in -1..999", int_m1_999, "-1\r", -1, KEY_ENTER, "-1"},
      {"999 in -1..999", int_m1_999, "999\r", 999, KEY_ENTER, "999"},
      {"-99 typed, refused", int_m1_999, "-99\r", std::nullopt, none, "-99"},
      {"width 3 stops a 4th digit", int_m1_999, "1234\r", 123, KEY_ENTER, "123"},
      {"'-' only first", int_m1_999, "9-\r", 9, KEY_ENTER, "9"},
      {"second '-' dropped", int_m1_999, "--1\r", -1, KEY_ENTER, "-1"},
      {"lone '-' refused", int_m1_999, "-\r", std::nullopt, none, "-"},
      {"empty refused", int_m1_999, "\r", std::nullopt, none, ""},
      {"backspace edits", int_m1_999, "12" + BS + BS + "7\r", 7, KEY_ENTER, "7"},
      {"backspace on empty", int_m1_999, BS + "4\r", 4, KEY_ENTER, "4"},
      {"letters and PgDn ignored", int_m1_999, "a" + pgdn() + "5\r", 5, KEY_ENTER, "5"},
      {"ESC cancels", int_m1_999, "5" + ESC, 0, KEY_ESC, "5"},
      {"0 in 0..2000000", int_0_2m, "0\r", 0, KEY_ENTER, "0"},
      {"empty refused 0..2000000", int_0_2m, "\r", std::nullopt, none, ""},
      {"upper bound", int_0_2m, "2000000\r", 2000000, KEY_ENTER, "2000000"},
      {"above upper bound", int_0_2m, "2000001\r", std::nullopt, none, "2000001"},
      {"00 is no zero", int_0_2m, "00\r", std::nullopt, none, "00"},
      {"negative below minimum", int_0_2m, "-5\r", std::nullopt, none, "-5"},
      {"tick refused", event, "0\r", std::nullopt, none, "0"},
      {"event -1", event, "-1\r", -1, KEY_ENTER, "-1"},
      {"event 999", event, "999\r", 999, KEY_ENTER, "999"},
      {"all states", state50, "*\r", 0, '*', "*"},
      {"star with digits", state50, "*5\r", std::nullopt, none, "*5"},
      {"digits with star", state50, "5*\r", std::nullopt, none, "5*"},
      {"state -1", state50, "-1\r", -1, KEY_ENTER, "-1"},
      {"state above maximum", state50, "51\r", std::nullopt, none, "51"},
      {"state 0", state50, "0\r", 0, KEY_ENTER, "0"},
      {"listed", in_list, "5\r", 5, KEY_ENTER, "5"},
      {"not listed", in_list, "4\r", std::nullopt, none, "4"},
      {"0 refused though listed", in_list, "0\r", std::nullopt, none, "0"},
      {"list -1", in_list, "-1\r", -1, KEY_ENTER, "-1"},
      {"bound at minimum", bound5, "5\r", 5, '0', "5"},
      {"bound infinity", bound5, "1000\r", 1000, '0', "1000"},
      {"bound below minimum", bound5, "4\r", std::nullopt, none, "4"},
      {"bound above 1000", bound5, "1001\r", std::nullopt, none, "1001"},
      {"bound empty is the default", bound5, "\r", 0, KEY_ENTER, ""},
      {"bound takes no '-'", bound5, "-7\r", 7, '0', "7"},
      {"typed 0 bound", bound0, "0\r", 0, '0', "0"},
      {"bound ESC", bound5, ESC, 0, KEY_ESC, ""},
  };
  for (const numeric_case& c : cases) {
    SCOPED_TRACE(c.what);
    // No row expects -5 as value or key, so a field that forgets to set one of them is noticed.
    int key = -5, value = -5;
    bool ended = run_with(c.keys, [&] { value = c.field(key); });
    EXPECT_EQ(ended, c.value.has_value());
    // Both conditions are needed: a row that ends unexpectedly has no value to dereference.
    if (ended && c.value) {
      EXPECT_EQ(value, *c.value);
      EXPECT_EQ(key, c.key);
    }
    // Checked for refused rows too, whose text must still stand in the field.
    EXPECT_EQ(field_text(), c.shown);
  }
}

TEST(numeric_fields, redraw_clears_behind_and_shows_the_hint) {
  clear_screen();
  set_cursor(0, 5);
  put("Count: OLD TEXT THAT MUST GO");
  // Column 7 is right after "Count: ", so the old text lies under and behind the field.
  set_cursor(7, 5);
  scripted_keys src("12" + BS);
  set_key_source(&src);
  int key = 0;
  // Without an Enter the field is still open when the keys run out, which lets the test look at it
  // in mid-edit.
  EXPECT_THROW(read_int(0, 999, key), keys_exhausted);
  set_key_source(nullptr);
  EXPECT_EQ(trimmed(row_text(5)), "Count: 1");
  // One digit is left after the backspace: 7 + 1 = 8.
  EXPECT_EQ(cursor_col(), 8);
  EXPECT_EQ(cursor_row(), 5);
  // The hint is on row 23, yet the cursor is back in the field on row 5.
  EXPECT_EQ(trimmed(row_text(23)), "Press <ESC> to cancel");
}

// --- name field ---------------------------------------------------------------

TEST(read_name, edits_upper_cases_and_limits) {
  // PgUp arrives as the letter U and cannot be told from a typed one, so it ends up in the name.
  // In the row of ignored keys the literal is split after \x80, since the a that follows would
  // otherwise be read as a further hex digit.
  struct name_case {
    const char* what;
    std::string keys;
    int max;
    std::optional<int> end_key;  // nullopt: still waiting
    std::string buf;             // buffer afterwards (starts as "OLD")
    std::string shown;
  } cases[] = {
      {"upper case", "abc\r", 20, KEY_ENTER, "ABC", "ABC"},
      {"21st character ignored", "abcdefghijklmnopqrstu\r", 20, KEY_ENTER,
       "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {"empty Enter does nothing", "\r", 20, std::nullopt, "OLD", ""},
      {"ESC keeps the buffer", "ab" + ESC, 20, KEY_ESC, "OLD", "AB"},
      {"backspace", "ab" + BS + "c\r", 20, KEY_ENTER, "AC", "AC"},
      {"backspace on empty", BS + "x\r", 20, KEY_ENTER, "X", "X"},
      {"high, DEL and control keys ignored", "\x80" "a\x7f\x01\tb\xff\r", 20, KEY_ENTER,
       "AB", "AB"},
      {"PgUp reads as U, other extended keys ignored", "a" + pgup() + ext(EXT_LEFT) + "\r",
       20, KEY_ENTER, "AU", "AU"},
      {"spaces and punctuation kept", "a b.c\r", 20, KEY_ENTER, "A B.C", "A B.C"},
      {"small maximum", "abc\r", 2, KEY_ENTER, "AB", "AB"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each row: an ended name replaces OLD, while ESC or a refused Enter must leave
    // it as it was, even with letters already on screen.
    std::string buf = "OLD";
    int end = -1;
    bool ended = run_with(c.keys, [&] { end = read_name(buf, c.max); });
    EXPECT_EQ(ended, c.end_key.has_value());
    if (ended && c.end_key) {
      EXPECT_EQ(end, *c.end_key);
    }
    EXPECT_EQ(buf, c.buf);
    EXPECT_EQ(field_text(), c.shown);
  }
}

TEST(read_name, redraws_from_its_start) {
  clear_screen();
  set_cursor(0, 2);
  put("Name: leftover");
  set_cursor(6, 2);
  // The two letters must also wipe out "leftover", which is longer than they are.
  scripted_keys src("ab");
  set_key_source(&src);
  std::string buf;
  EXPECT_THROW(read_name(buf, 20), keys_exhausted);
  set_key_source(nullptr);
  EXPECT_EQ(trimmed(row_text(2)), "Name: AB");
  // "Name: " takes 6 columns and AB two more.
  EXPECT_EQ(cursor_col(), 8);
}

// --- yes/no key ---------------------------------------------------------------

TEST(read_yes_no_key, echoes_the_key_but_not_enter) {
  struct yn_case {
    std::string keys;
    int result;
    std::string shown;
    // An echoed key moves the cursor from 10 to 11, Enter goes to the start of the next row, and
    // ESC or an unknown extended key leaves it in place.
    int row, col;  // cursor afterwards
  } cases[] = {
      {"y", 'y', "y", 5, 11},
      {"N", 'N', "N", 5, 11},
      {"\r", KEY_ENTER, "", 6, 0},
      {ESC, KEY_ESC, "", 5, 10},
      {pgdn(), 'D', "D", 5, 11},
      {ext(EXT_UP), 0, "", 5, 10},
  };
  for (const yn_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    // Starts at -1 because 0 is a real result, that of an unknown extended key.
    int k = -1;
    ASSERT_TRUE(run_with(c.keys, [&] { k = read_yes_no_key(); }));
    EXPECT_EQ(k, c.result);
    EXPECT_EQ(field_text(), c.shown);
    EXPECT_EQ(cursor_row(), c.row);
    EXPECT_EQ(cursor_col(), c.col);
  }
}

// --- screen primitives ----------------------------------------------------------

TEST(screen, line_feed_never_scrolls) {
  clear_screen();
  // Row 22 is the last from which a line feed still moves down.
  set_cursor(5, 22);
  new_line();
  EXPECT_EQ(cursor_row(), 23);
  EXPECT_EQ(cursor_col(), 0);
  // On rows 23 and 24 a line feed does nothing at all; even the column stays 5.
  for (int row : {23, 24}) {
    set_cursor(5, row);
    new_line();
    EXPECT_EQ(cursor_row(), row);
    EXPECT_EQ(cursor_col(), 5);
  }
  // Later text overwrites the last line instead.
  set_cursor(0, 23);
  // The line feed is without effect here, so X lands directly after "first".
  put("first\nX");
  EXPECT_EQ(trimmed(row_text(23)), "firstX");
  EXPECT_EQ(trimmed(row_text(24)), "");
}

TEST(screen, text_wraps_rows_and_stops_at_the_last_cell) {
  clear_screen();
  // Two cells are left on the row: ab fills them and cd continues at column 0 of row 4.
  set_cursor(78, 3);
  put("abcd");
  EXPECT_EQ(row_text(3).substr(78), "ab");
  EXPECT_EQ(trimmed(row_text(4)), "cd");
  set_cursor(78, 24);
  // There is no row to wrap to, so z is dropped and the cursor rests on the last column, 79.
  put("xyz");
  EXPECT_EQ(row_text(24).substr(78), "xy");
  EXPECT_EQ(cursor_col(), 79);
}

TEST(screen, scroll_up_moves_rows_and_keeps_the_last) {
  clear_screen();
  for (int r = 0; r < ROWS; ++r) {
    set_cursor(0, r);
    cprintf("row %d", r);
  }
  scroll_up();
  // Row 23 now holds "row 24" as well. The bottom row is copied up but not blanked, so the text
  // stands there twice.
  for (int r = 0; r < ROWS - 1; ++r) EXPECT_EQ(trimmed(row_text(r)), "row " + std::to_string(r + 1));
  EXPECT_EQ(trimmed(row_text(24)), "row 24");
}

TEST(screen, cursor_and_clearing_primitives) {
  clear_screen();
  // goto_xy counts from 1, set_cursor and the cursor queries from 0.
  goto_xy(1, 1);
  EXPECT_EQ(cursor_col(), 0);
  EXPECT_EQ(cursor_row(), 0);
  // Column 9, row 3 in zero-based terms, hence the nine blanks expected below.
  goto_xy(10, 4);
  put("hello world");
  // "hello" covers columns 9 to 13 and the space 14, so clearing from 15 removes exactly "world".
  set_cursor_col(15);
  clear_to_eol();
  EXPECT_EQ(trimmed(row_text(3)), "         hello");
  EXPECT_EQ(cursor_col(), 15);
  set_cursor(3, 7);
  show_esc_hint();
  EXPECT_EQ(trimmed(row_text(23)), "Press <ESC> to cancel");
  EXPECT_EQ(cursor_col(), 3);
  EXPECT_EQ(cursor_row(), 7);
  // Uses rows 22 and 23, so it replaces the hint just shown.
  show_two_lines("one", "two");
  EXPECT_EQ(trimmed(row_text(22)), "one");
  EXPECT_EQ(trimmed(row_text(23)), "two");
  show_out_of_memory();
  EXPECT_EQ(trimmed(row_text(16)), "Problem too large -- out of memory!");
  EXPECT_EQ(cursor_row(), 17);
  clear_screen();
  // 25 blank rows joined by 24 line feeds.
  EXPECT_EQ(screen_text(), std::string(24, '\n'));
  EXPECT_EQ(cursor_row(), 0);
}

TEST(screen, print_user_dir_shortens_long_paths) {
  // Clears first, since the path is printed at the cursor and read back from row 0.
  auto shown = [](const std::string& dir) {
    clear_screen();
    print_user_dir(dir);
    return trimmed(row_text(0));
  };
  std::string d58(58, 'a'), d70;
  // Changing letters show which part of the path survives; a run of one letter could not.
  for (int i = 0; i < 70; ++i) d70 += char('A' + i % 26);
  EXPECT_EQ(shown(d58), d58);
  // The limit is 58 characters: 3 from the front, 3 dots and the last 52.
  EXPECT_EQ(shown(std::string(59, 'b')), "bbb..." + std::string(52, 'b'));
  // 70 - 52 = 18, so the tail starts at index 18.
  EXPECT_EQ(shown(d70), d70.substr(0, 3) + "..." + d70.substr(18));
}

TEST(screen, return_prompt_waits_for_enter_only) {
  size_t left = 0;
  // An extended key whose second code is 13 is no Enter.
  EXPECT_TRUE(run_with("a" + ext('\r') + ESC + pgdn() + "\rZ", [] { return_prompt(); }, 0, 0,
                       &left));
  // The Z after the Enter must stay unread.
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(trimmed(row_text(23)), "Press <Enter> to return to KORV Procedures");
  // The code 13 is consumed as the second half of an extended key, so the prompt is still waiting
  // when the keys end.
  EXPECT_FALSE(run_with("xy" + ext('\r'), [] { return_prompt(); }));
}

TEST(screen, overwrite_prompt_text) {
  clear_screen();
  set_cursor(4, 2);
  overwrite_prompt("PLANT");
  // The cursor was on row 2, so the prompt starts a line of its own on row 3. The blanks after it
  // are part of the comparison, which trimmed() would hide.
  EXPECT_EQ(row_text(3).substr(0, 64),
            "Filename PLANT already exists.  OK to overwrite?  (*y/n)        ");
}

TEST(screen, text_page_header_line) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 5 March 2024.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  // Noon keeps the date the same even if daylight saving shifts the hour.
  t.tm_hour = 12;
  t.tm_isdst = -1;
  const std::time_t date = std::mktime(&t);
  const std::string pad = std::string(35, ' ') + " ";  // the padded field, then its separator
  // The percentage is cut, not rounded: 2999999999 of 3000000000 shows 99. An empty file shows 0
  // instead of dividing by zero, and the large size does not fit in a signed 32-bit number.
  struct {
    long size, position;
    std::string line;
  } cases[] = {
      {1234, 617, "A.TXT     1234 ( 50%)" + pad + "DATE: 2024.03.05"},
      {1234, 1234, "A.TXT     1234 (100%)" + pad + "DATE: 2024.03.05"},
      {0, 0, "A.TXT     0 (  0%)" + pad + "DATE: 2024.03.05"},
      {3000000000L, 2999999999L, "A.TXT     3000000000 ( 99%)" + pad + "DATE: 2024.03.05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Text left on row 9 shows that the header clears the page before writing.
    set_cursor(5, 9);
    put("old");
    text_page_header("A.TXT", c.size, c.position, date);
    EXPECT_EQ(trimmed(row_text(0)), c.line);
    EXPECT_EQ(trimmed(row_text(9)), "");
    // The cursor is left on row 2, with one blank row under the header.
    EXPECT_EQ(cursor_row(), 2);
    EXPECT_EQ(cursor_col(), 0);
  }
}

// --- terminal key decoding ------------------------------------------------------

TEST(decode_key, byte_sequences) {
  // An extended key decodes to two codes, 0 and a scan code. A modifier such as ;5 is skipped, and
  // a finished but unknown sequence is swallowed without any key, so its bytes do not leak into a
  // field as text.
  struct decode_case {
    std::string bytes;
    std::vector<int> keys;
    // Bytes past this count belong to the next key: "\x1b[Ax" uses 3 and leaves the x.
    size_t used;
    // False when more bytes could still turn the input into a longer sequence. The result then
    // offers a plain ESC of one byte, for use if nothing follows.
    bool complete;
  } cases[] = {
      {"a", {'a'}, 1, true},
      {"ab", {'a'}, 1, true},
      {"\r", {KEY_ENTER}, 1, true},
      {"\n", {KEY_ENTER}, 1, true},
      {"\x7f", {KEY_BACKSPACE}, 1, true},
      {"\b", {KEY_BACKSPACE}, 1, true},
      {"\xe9", {0xe9}, 1, true},
      {std::string(1, '\0'), {}, 1, true},  // never an extended prefix
      {"\x1b", {KEY_ESC}, 1, false},
      {"\x1bx", {KEY_ESC}, 1, true},
      {"\x1b\x1b", {KEY_ESC}, 1, true},
      {"\x1b[", {KEY_ESC}, 1, false},
      {"\x1b[5", {KEY_ESC}, 1, false},
      {"\x1bO", {KEY_ESC}, 1, false},
      {"\x1b[[", {KEY_ESC}, 1, false},
      {"\x1b[A", {0, 'H'}, 3, true},
      {"\x1b[B", {0, 'P'}, 3, true},
      {"\x1b[C", {0, 'M'}, 3, true},
      {"\x1b[D", {0, 'K'}, 3, true},
      {"\x1b[H", {0, 'G'}, 3, true},
      {"\x1b[F", {0, 'O'}, 3, true},
      {"\x1b[Ax", {0, 'H'}, 3, true},
      {"\x1b[1;5A", {0, 'H'}, 6, true},
      {"\x1bOA", {0, 'H'}, 3, true},
      {"\x1bOB", {0, 'P'}, 3, true},
      {"\x1bOC", {0, 'M'}, 3, true},
      {"\x1bOD", {0, 'K'}, 3, true},
      {"\x1bOH", {0, 'G'}, 3, true},
      {"\x1bOF", {0, 'O'}, 3, true},
      {"\x1b[1~", {0, 'G'}, 4, true},
      {"\x1b[2~", {0, 'R'}, 4, true},
      {"\x1b[3~", {0, 'S'}, 4, true},
      {"\x1b[4~", {0, 'O'}, 4, true},
      {"\x1b[5~", {0, 'I'}, 4, true},
      {"\x1b[6~", {0, 'Q'}, 4, true},
      {"\x1b[7~", {0, 'G'}, 4, true},
      {"\x1b[8~", {0, 'O'}, 4, true},
      {"\x1b[5;2~", {0, 'I'}, 6, true},
      {"\x1bOP", {0, ';'}, 3, true},
      {"\x1bOS", {0, '>'}, 3, true},
      {"\x1b[11~", {0, ';'}, 5, true},
      {"\x1b[15~", {0, '?'}, 5, true},
      {"\x1b[17~", {0, '@'}, 5, true},
      {"\x1b[21~", {0, 'D'}, 5, true},
      {"\x1b[[A", {0, ';'}, 4, true},
      {"\x1b[[E", {0, '?'}, 4, true},
      {"\x1b[Z", {}, 3, true},
      {"\x1b[99~", {}, 5, true},
      {"\x1b[24~", {}, 5, true},
      {"\x1bOx", {}, 3, true},
      {"\x1b[" + std::string(20, '1'), {}, 22, true},  // noise without an end
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    decoded_key d =
        decode_key(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    // Just the first count entries are compared; the rest of the array carries no meaning.
    EXPECT_EQ(std::vector<int>(d.keys, d.keys + d.count), c.keys);
    EXPECT_EQ(d.used, c.used);
    EXPECT_EQ(d.complete, c.complete);
  }
}

// A decoded PgUp or PgDn reaches the fields as the paging letters.
TEST(decode_key, paging_keys_translate_to_letters) {
  for (auto [bytes, letter] : {std::pair{"\x1b[5~", 'U'}, std::pair{"\x1b[6~", 'D'}}) {
    // Both sequences are four bytes long.
    decoded_key d = decode_key(reinterpret_cast<const unsigned char*>(bytes), 4);
    std::string raw;
    // Appended one by one because the first code is 0, which would end a C string.
    for (int i = 0; i < d.count; ++i) raw += char(d.keys[i]);
    int k = -1;
    // The pair 0, 'I' comes out as U and 0, 'Q' as D.
    ASSERT_TRUE(run_with(raw, [&] { k = read_key(); }));
    EXPECT_EQ(k, letter);
  }
}


// --- the terminal on a pseudo-terminal --------------------------------------------

// A child process whose standard streams are the slave side of a fresh
// pseudo-terminal of the given size; it reports through a pipe.  The parent
// plays the user on the master side and keeps the slave open to read the
// terminal mode the child leaves behind.
class pty_child {
 public:
  // Returning early leaves pid_ at -1, so started() reports the failure.
  pty_child(int cols, int rows, const std::function<void(int report)>& body) {
    struct winsize ws{};
    ws.ws_col = (unsigned short)cols;
    ws.ws_row = (unsigned short)rows;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    // Taken before the fork, while the child cannot have changed the mode yet.
    tcgetattr(slave_, &initial_);
    int p[2];
    if (pipe(p) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(p[0]);
      close(master_);
      // A process can take a controlling terminal only as leader of a session without one, so
      // setsid has to come before TIOCSCTTY.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
      body(p[1]);
      std::exit(0);  // exit, not _exit: the atexit restoration is part of what is tested
    }
    // With the parent's copy of the write end open, report() would never see the end of the pipe.
    close(p[1]);
    report_ = p[0];
    // drain() reads until nothing is left and would block on the last read otherwise.
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~pty_child() {
    // The test matters after wait_status(), which sets pid_ to -1: kill(-1, ...) would signal
    // every process it may reach.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, report_})
      if (fd >= 0) close(fd);
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void type(const std::string& bytes) {
    // A failed ASSERT leaves this function only, not the calling test.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void resize(int cols, int rows) {
    struct winsize ws{};
    ws.ws_col = (unsigned short)cols;
    ws.ws_row = (unsigned short)rows;
    // Changing the size on the master makes the kernel send SIGWINCH to the foreground processes
    // of the terminal.
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  // Reads the terminal's output until it contains `needle` (from `from` on).
  bool wait_output(const std::string& needle, size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Text before `from` does not count, so a caller can insist on fresh output.
    while (output_.find(needle, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain(50);
    }
    return true;
  }
  // Everything the child reported, once it has closed the pipe.
  std::string report() {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      struct pollfd f{report_, POLLIN, 0};
      if (poll(&f, 1, 20) > 0) {
        char buf[256];
        ssize_t n = read(report_, buf, sizeof buf);
        // 0 is the end of the pipe, reached once the child has closed it or ended.
        if (n <= 0) return out;
        out.append(buf, size_t(n));
      }
      // The screen output must be read along, or a child with much to print would block on a full
      // terminal buffer and never report.
      drain(0);
      // The added word makes the comparison in the test fail with a visible cause.
      if (std::chrono::steady_clock::now() > deadline) return out + "<timeout>";
    }
  }
  int wait_status() {
    int st = 0;
    waitpid(pid_, &st, 0);
    // The child is reaped and its number may be given to another process, so the destructor must
    // not kill it.
    pid_ = -1;
    return st;
  }
  // Works after the child has gone because the parent still holds the slave side open.
  bool mode_restored() const {
    struct termios now;
    tcgetattr(slave_, &now);
    return now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag &&
           now.c_lflag == initial_.c_lflag && now.c_cflag == initial_.c_cflag &&
           std::memcmp(now.c_cc, initial_.c_cc, sizeof now.c_cc) == 0;
  }
  const std::string& output() const { return output_; }

 private:
  void drain(int timeout_ms) {
    struct pollfd f{master_, POLLIN, 0};
    // The timeout applies to the first byte only; after that, whatever is there is taken at once.
    if (poll(&f, 1, timeout_ms) <= 0) return;
    char buf[4096];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) output_.append(buf, size_t(n));
  }
  int master_ = -1, slave_ = -1, report_ = -1;
  pid_t pid_ = -1;
  struct termios initial_{};
  std::string output_;
};

// The result is taken and dropped because write may be declared so that ignoring it draws a
// warning.
void say(int fd, const std::string& text) {
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
}

TEST(terminal, keys_arrive_decoded_and_the_mode_is_restored) {
  // The inner block ends the terminal's life before the mode is read a second time, so the last
  // word reported tells whether the destructor restored it.
  pty_child child(80, 25, [](int report) {
    {
      terminal t;
      if (!t.ok()) return say(report, "not ok");
      struct termios raw;
      tcgetattr(0, &raw);
      // Raw here means that both ECHO and ICANON are off.
      say(report, (raw.c_lflag & (ECHO | ICANON)) ? "cooked " : "raw ");
      set_key_source(&t);
      clear_screen();
      set_cursor(0, 2);
      put("Name: ");
      std::string name;
      int end = read_name(name, 20);
      int key = 0;
      int v = read_int(0, 99, key);
      set_key_source(nullptr);
      say(report, name + " " + std::to_string(end) + " " + std::to_string(v) + " " +
                      std::to_string(key));
    }
    struct termios after;
    tcgetattr(0, &after);
    say(report, (after.c_lflag & ICANON) ? " cooked" : " raw");
  });
  ASSERT_TRUE(child.started());
  // The prompt is printed after raw mode is set, so keys typed from now on are not handled by the
  // line discipline.
  ASSERT_TRUE(child.wait_output("Name:"));
  // PgUp as its escape sequence, an arrow to be ignored, lower case, Enter.
  child.type("ab\x1b[5~\x1b[Dc\r");
  // The number field is up once its hint shows.
  ASSERT_TRUE(child.wait_output("Press <ESC> to cancel"))
      << testing::PrintToString(child.output());
  // A 4 may already occur in earlier output, for instance within an escape sequence, so the search
  // starts here.
  size_t mark = child.output().size();
  child.type("4");
  // Waiting for the echo makes sure the 4 has been consumed and the ESC arrives by itself.
  ASSERT_TRUE(child.wait_output("4", mark));
  child.type("\x1b");  // a lone ESC: told from a sequence by the pause after it
  // PgUp became the U in ABUC and the arrow was dropped; 13 is Enter. The number field, left by
  // ESC, gives 0 and key 27 although a 4 had been typed.
  EXPECT_EQ(child.report(), "raw ABUC 13 0 27 cooked");
  EXPECT_EQ(child.wait_status(), 0);
  EXPECT_TRUE(child.mode_restored());
  // The alternate screen was entered and left again.
  EXPECT_NE(child.output().find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(child.output().rfind("\x1b[?1049l"), std::string::npos);
}

TEST(terminal, restored_on_exit_and_on_signals) {
  // 0 stands for the run without a signal, where a typed q lets the child reach its own exit.
  for (int sig : {0, SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    pty_child child(80, 25, [](int report) {
      static terminal* t = new terminal;  // never destroyed: exit() paths rely on atexit
      set_key_source(t);
      // Sent after the terminal was set up, so the signal cannot arrive too early.
      say(report, "ready");
      // Closing lets the parent's report() return while the child goes on to wait for a key.
      close(report);
      try {
        read_key();
      } catch (const keys_exhausted&) {
      }
      std::exit(1);
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.report(), "ready");
    ASSERT_TRUE(child.wait_output("\x1b[?1049h"));
    if (sig)
      kill(child.pid(), sig);
    else
      child.type("q");
    int st = child.wait_status();
    if (sig) {
      // The process must really die of the signal. A handler that restored the mode and then
      // called exit would fail here.
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig);
    } else {
      // The 1 comes from the child's last line and shows that the key was read and the normal path
      // taken.
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
    }
    EXPECT_TRUE(child.mode_restored());
  }
}

TEST(terminal, small_window_asks_for_more_and_redraws_on_resize) {
  // Both sides are below the 80 x 25 needed, so the message appears instead of the form.
  pty_child child(60, 20, [](int report) {
    terminal t;
    set_key_source(&t);
    clear_screen();
    put("Answer: ");
    std::string name;
    read_name(name, 20);
    set_key_source(nullptr);
    say(report, name);
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_output(
      "KORV needs a window of at least 80 x 25 characters; this one is 60 x 20."));
  size_t mark = child.output().size();
  child.resize(100, 30);
  // The child prints its prompt once, so a second "Answer:" after the mark has to come from the
  // terminal repainting the grid.
  ASSERT_TRUE(child.wait_output("Answer:", mark));
  child.type("y\r");
  // The field was open all the while and still takes its input after the resize.
  EXPECT_EQ(child.report(), "Y");
}

}  // namespace
}  // namespace korv::con
