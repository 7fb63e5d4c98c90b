#include "formats/templates.h"
#include "model/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "ops/events.h"

namespace korv {
namespace {

// --- layouts ----------------------------------------------------------------

const char* const MARKER_COMMENTS[] = {
    "# <-- Enter marker states, one per line.",
    "# To mark all states, enter *.",
    "# If no marker states, leave line blank.",
    "# End marker list with blank line.",
};
const char* const VOCAL_COMMENTS[] = {
    "# <-- Enter vocal output states, one per line.",
    "# Format: State  Vocal_Output.  Vocal_Output in range 10 to 99.",
    "# Example: 0 10",
    "# If no vocal states, leave line blank.",
    "# End vocal list with blank line.",
};
const char* const TRAN_COMMENTS_HEAD[] = {
    "# <-- Enter transition triple, one per line.",
    "# Format: Exit_(Source)_State  Transition_Label  Entrance_(Target)_State.",
};
const char* const TRAN_COMMENTS_ATS[] = {
    "# Transition_Label in range 0 to 999.",
    "# Example: 2 0 1 (for transition labeled 0 from state 2 to state 1).",
};
const char* const TRAN_COMMENTS_AAS[] = {
    "# Transition_Label in range 1 to 999.",
    "# Example: 2 1 1 (for transition labeled 1 from state 2 to state 1).",
};
const char* const BOUND_COMMENTS[] = {
    "# <-- Enter time bound triple, one per line.",
    "# Format: Event    Lower_Time_Bound   Upper_Time_Bound",
    "# Event_Label in range 1 to 999.",
    "# Lower Time Bound in range 0..1000",
    "# Upper Time Bound in range 0..1000 [Note: 1000 = Infinity].",
    "# Example: 1 0 10 (for event labeled 1 with lower time bound of 0 and upper 10).",
};
const char* const FORCIBLE_COMMENTS[] = {
    "# <-- Enter forcible events, one per line.",
    "# To mark all events, enter *.",
};

constexpr std::string_view H_MARKER = "Marker states:";
constexpr std::string_view H_VOCAL = "Vocal states:";
constexpr std::string_view H_TRANS = "Transitions:";
constexpr std::string_view H_BOUNDS = "Event time bounds:";
constexpr std::string_view H_FORCIBLE = "Forcible events:";

struct text_out {
  std::string s;
  void line(std::string_view l) {
    s.append(l);
    s += '\n';
  }
  template <size_t N>
  void lines(const char* const (&ls)[N]) {
    for (const char* l : ls) line(l);
  }
  void fmt(const char* f, auto... args) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, f, args...);
    s.append(buf, size_t(n));
    s += '\n';
  }
};

void head_lines(text_out& o, std::string_view first, std::string_view name) {
  o.line(first);
  o.line("");
  o.line(name);
  o.line("");
  o.line("State size (State set will be (0,1....,size-1)):");
  o.line("# <-- Enter state size, in range 0 to 2000000, on line below.");
}

// --- reading ----------------------------------------------------------------

// One line of the file: its text without the line end and its number.
struct line_reader {
  std::string_view text;
  size_t pos = 0;
  long number = 0;
  bool next(std::string_view& out) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    size_t stop = end == std::string_view::npos ? text.size() : end;
    out = text.substr(pos, stop - pos);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    return true;
  }
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// The integer scanner: leading blanks, an optional sign, digits.  Values
// beyond any range the reader checks are held at a large magnitude so they
// fail the range checks instead of wrapping around.  Inside a line the
// blanks are the space and \t \v \f \r (no line end is left in a line).
inline bool blank_in_line(char c) { return c == ' ' || unsigned(c - '\t') < 5u; }

inline bool scan_int(const char*& p, const char* end, int64_t& v) {
  while (p != end && blank_in_line(*p)) ++p;
  bool neg = false;
  if (p != end && (*p == '-' || *p == '+')) neg = *p++ == '-';
  const char* const first = p;
  uint64_t x = 0;
  for (unsigned d; p != end && (d = unsigned(*p - '0')) < 10u; ++p) x = x * 10 + d;
  if (p == first) return false;
  if (p - first > 12) x = uint64_t(1) << 40;
  v = neg ? -int64_t(x) : int64_t(x);
  return true;
}

// Up to `want` numbers from the start of `s`.
int scan_ints(std::string_view s, int64_t* out, int want) {
  const char* p = s.data();
  const char* const end = p + s.size();
  int got = 0;
  while (got < want && scan_int(p, end, out[got])) ++got;
  return got;
}

// Word-at-a-time scanning of the common transition line: eight bytes are
// looked at together, so the number and blank lengths cost no branches.
// Bytes are taken in memory order (the first character in the low byte).
constexpr uint64_t BYTES_1 = 0x0101010101010101ull;

inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Number of leading spaces among the eight bytes (8: all spaces).
inline unsigned count_spaces(uint64_t w) {
  const uint64_t other = w ^ (BYTES_1 * ' ');
  return other ? unsigned(std::countr_zero(other)) / 8 : 8;
}

// Number of leading decimal digits among the eight bytes (8: all digits).
// A byte is a digit when its high nibble is 3 and its low nibble, plus 6,
// does not carry; a carry out of a non-digit only disturbs later bytes.
inline unsigned count_digits(uint64_t w) {
  const uint64_t high = (w & (BYTES_1 * 0xF0)) ^ (BYTES_1 * 0x30);
  const uint64_t low = ((w + BYTES_1 * 0x06) & (BYTES_1 * 0xF0)) ^ (BYTES_1 * 0x30);
  const uint64_t other = high | low;
  return other ? unsigned(std::countr_zero(other)) / 8 : 8;
}

// The first `len` (1..7) bytes of `w`, moved to the top of the word: the
// bytes below are zero, read as leading zero digits.
inline uint64_t top_bytes(uint64_t w, unsigned len) { return w << (8 * (8 - len)); }

// The value of a word of digits made by top_bytes.
inline uint32_t top_digits_value(uint64_t w) {
  uint64_t v = w & (BYTES_1 * 0x0F);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  return uint32_t(v * 10000 + (v >> 32));
}

// The value of the first `len` (1..7) bytes of `w`, all digits.
inline uint32_t digits_value(uint64_t w, unsigned len) { return top_digits_value(top_bytes(w, len)); }

// The value of the first `len` (1..3) bytes of `w`, all digits.
inline uint32_t short_digits_value(uint32_t w, unsigned len) {
  uint32_t v = (w << (8 * (4 - len))) & 0x0F0F0F0Fu;
  v = (v * 10 + (v >> 8)) & 0x00FF00FFu;
  return (v & 0xFFFF) * 100 + (v >> 16);
}

inline uint32_t load4(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The text a common transition line may need behind its start: no load
// below reaches past it, so none crosses the end of the text.
constexpr ptrdiff_t COMMON_LINE_ROOM = 80;

#if defined(__SSE2__)
// Digits, spaces and line ends of 64 bytes are found at once as bit masks,
// and the numbers' places of every line that ends within them from those
// masks, so that four lines or so share one look at the text.
constexpr unsigned WINDOW = 64;

struct window_masks {
  uint64_t digits, spaces, line_ends;
};

inline window_masks classify_window(const char* p) {
  window_masks m{0, 0, 0};
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i space = _mm_set1_epi8(' '), line_end = _mm_set1_epi8('\n');
  for (unsigned i = 0; i < WINDOW / 16; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i d = _mm_sub_epi8(x, zero);
    const unsigned shift = 16 * i;
    m.digits |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, nine), nine))))
                << shift;
    m.spaces |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, space)))) << shift;
    m.line_ends |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, line_end)))) << shift;
  }
  return m;
}

// The exit state of the line before, as its digits and its value: lines of
// one state follow each other, so the exit state is seldom converted.
struct exit_state_cache {
  uint64_t digits = 0;
  uint32_t value = 0;
};

// The line of the window from `first` up to its line end `last`: true with
// the three values when it holds nothing but spaces and digits (and a "\r"
// as its last character) and at least three numbers: the exit and entrance
// states of at most seven digits, the event of at most three.
inline bool scan_window_line(const char* w, const window_masks& m, unsigned first, unsigned last,
                             uint32_t v[3], exit_state_cache& exit) {
  const uint64_t in_line = ((uint64_t(1) << last) - 1) & ~((uint64_t(1) << first) - 1);
  if (const uint64_t other = in_line & ~(m.digits | m.spaces))
    if (other != (uint64_t(1) << (last - 1)) || w[last - 1] != '\r') return false;
  // Where each run of digits begins, and the place just behind it (the line
  // end at the latest).
  uint64_t begins = m.digits & ~(m.digits << 1) & in_line;
  uint64_t ends = ~m.digits & (m.digits << 1) & (in_line << 1);
  unsigned at[3], len[3];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    if (!begins) return false;  // fewer than three numbers
    at[i] = unsigned(std::countr_zero(begins));
    len[i] = unsigned(std::countr_zero(ends)) - at[i];
    begins &= begins - 1;
    ends &= ends - 1;
  }
  if (len[0] > 7 || len[1] > 3 || len[2] > 7) return false;
  const uint64_t x = top_bytes(load8(w + at[0]), len[0]);
  if (x != exit.digits) [[unlikely]] {
    exit.digits = x;
    exit.value = top_digits_value(x);
  }
  v[0] = exit.value;
  v[1] = short_digits_value(load4(w + at[1]), len[1]);
  v[2] = digits_value(load8(w + at[2]), len[2]);
  return true;
}
#endif

// A transition line of the common shape: blanks that are spaces, three
// numbers of one to seven digits, whatever follows the third, a line end
// within the text and no more than TEMPLATE_MAX_LINE characters.  Gives the
// three values and the line end, or null for any other line, which the
// checked path then reads.  Eight bytes at a time, one field after the other.
inline const char* scan_common_line(const char* start, const char* end, uint32_t v[3]) {
  if constexpr (std::endian::native != std::endian::little) return nullptr;
  const char* p = start;
  unsigned k = count_spaces(load8(p));
  if (k == 8) return nullptr;
  p += k;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      k = count_spaces(load8(p));
      if (k - 1 >= 7) return nullptr;  // 1..7 blanks between numbers
      p += k;
    }
    const uint64_t w = load8(p);
    const unsigned len = count_digits(w);
    if (len - 1 >= 7) return nullptr;  // 1..7 digits
    v[i] = digits_value(w, len);
    p += len;
  }
  p += count_spaces(load8(p));
  const char* eol = p;
  if (*eol != '\n') {
    eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    if (!eol) return nullptr;
  }
  const char* stop = eol[-1] == '\r' ? eol - 1 : eol;
  if (stop - start > TEMPLATE_MAX_LINE) return nullptr;
  return eol;
}

std::string_view first_word(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && is_blank(s[p])) ++p;
  size_t q = p;
  while (q < s.size() && !is_blank(s[q])) ++q;
  return s.substr(p, q - p);
}

bool is_star(std::string_view s) { return s == "*" || s == " *"; }

enum class step { name, size_word, size, marker_head, markers, after_star, vocals, trans, bounds,
                  forcible, done };

class reader {
 public:
  reader(template_kind k, template_mode m, bool portable = false)
      : kind_(k), mode_(m), portable_(portable) {}

  template_result run(std::string_view text) {
    text_ = text;
    line_reader lr{text};
    std::string_view line;
    while (!stopped_ && st_ != step::done) {
      if (st_ == step::trans) common_tran_lines(lr);
      if (!lr.next(line)) break;
      line_ = lr.number;
      pos_ = lr.pos;
      if (!line.empty() && line[0] == '#') continue;
      if (line.size() > size_t(TEMPLATE_MAX_LINE)) {
        fail(TPL_LINE_TOO_LONG);
        continue;
      }
      if (line.empty()) continue;
      take(line);
    }
    if (!stopped_ && st_ != step::forcible && st_ != step::done) {
      while (lr.next(line)) {
      }
      line_ = lr.number;
      fail(TPL_UNEXPECTED_END);
    }
    if (!res_.ok()) res_.d = des{};
    return std::move(res_);
  }

 private:
  bool ats() const { return kind_ == template_kind::ats; }

  // Records an error; in batch mode the first one ends the reading.
  void fail(int code, long earlier = -1) {
    if (res_.code == 0) res_.code = code;
    if (mode_ == template_mode::batch) {
      stopped_ = true;
      return;
    }
    res_.errors.push_back({code, line_, earlier});
  }

  int32_t n() const { return int32_t(res_.d.states.size()); }

  void take(std::string_view line) {
    switch (st_) {
      case step::name:
        if (first_word(line).empty()) return fail(TPL_NO_NAME);
        st_ = step::size_word;
        return;
      case step::size_word:
        if (first_word(line) != "State") return fail(TPL_NO_STATE_SIZE);
        st_ = step::size;
        return;
      case step::size: {
        int64_t v;
        if (scan_ints(line, &v, 1) < 1) return fail(TPL_BAD_STATE_NUMBER);
        if (v < 0) return fail(TPL_STATE_RANGE);
        if (v > MAX_ENTRY_STATES) return fail(TPL_STATE_TOO_LARGE);
        res_.d.states.resize(size_t(v));
        st_ = step::marker_head;
        return;
      }
      case step::marker_head:
        if (line != H_MARKER) return fail(TPL_NO_MARKER_HEAD);
        st_ = step::markers;
        return;
      case step::markers: {
        if (line == H_VOCAL) {
          st_ = step::vocals;
          return;
        }
        if (is_star(line)) {
          for (des_state& s : res_.d.states) set_marked(s, true);
          st_ = step::after_star;
          return;
        }
        int64_t v;
        if (scan_ints(line, &v, 1) < 1) return fail(TPL_BAD_MARKER);
        if (v < 0) return fail(TPL_MARKER_RANGE);
        if (v >= n()) return fail(TPL_MARKER_TOO_LARGE);
        set_marked(res_.d.states[size_t(v)], true);
        return;
      }
      case step::after_star:
        if (line != H_VOCAL) return fail(TPL_NO_VOCAL_HEAD);
        st_ = step::vocals;
        return;
      case step::vocals:
        if (line == H_TRANS) {
          st_ = step::trans;
          trans_pos_ = pos_;
          trans_line_ = line_;
          return;
        }
        return vocal_line(line);
      case step::trans:
        if (line == (ats() ? H_FORCIBLE : H_BOUNDS)) {
          for (unsigned e = 0; e < std::size(seen_); ++e)
            if (seen_[e]) events_.push_back(uint16_t(e));
          st_ = ats() ? step::forcible : step::bounds;
          return;
        }
        return tran_line(line);
      case step::bounds:
        if (line == H_FORCIBLE) {
          st_ = step::forcible;
          if (res_.d.bounds.size() != events_.size()) fail(TPL_BOUNDS_MISSING);
          return;
        }
        return bound_line(line);
      case step::forcible:
        return forcible_line(line);
      case step::done:
        return;
    }
  }

  void vocal_line(std::string_view line) {
    int64_t v[2];
    if (scan_ints(line, v, 2) < 2) return fail(TPL_BAD_VOCAL);
    bool bad = false;
    auto check = [&](bool failed, int code) {
      if (failed && !stopped_) {
        fail(code);
        bad = true;
      }
    };
    check(v[0] < 0, TPL_STATE_RANGE);
    check(v[0] >= 0 && v[0] >= n(), TPL_STATE_TOO_LARGE);
    check(v[1] <= 9, TPL_VOCAL_TOO_SMALL);
    check(v[1] >= 100, TPL_VOCAL_TOO_LARGE);
    if (bad) return;
    set_vocal_output(res_.d.states[size_t(v[0])], int(v[1]));
  }

  // The rule of a transition line, written once: each part that fails is
  // reported with its code.  The checked path reports them all; the common
  // path and the search for an earlier line only ask whether all pass.
  template <class Report>
  void tran_checks(int64_t x, int64_t e, int64_t y, Report&& report) const {
    report(x < 0, TPL_EXIT_RANGE);
    report(x >= 0 && x >= n(), TPL_EXIT_TOO_LARGE);
    report(ats() ? e < 0 : e <= 0, TPL_LABEL_RANGE);
    report(e > MAX_LABEL, TPL_LABEL_TOO_LARGE);
    report(y < 0, TPL_ENTRANCE_RANGE);
    report(y >= 0 && y >= n(), TPL_ENTRANCE_TOO_LARGE);
  }
  bool tran_ok(int64_t x, int64_t e, int64_t y) const {
    bool ok = true;
    tran_checks(x, e, y, [&](bool failed, int) { ok = ok && !failed; });
    return ok;
  }

  void tran_line(std::string_view line) {
    int64_t v[3];
    if (scan_ints(line, v, 3) < 3) return fail(TPL_BAD_TRANSITION);
    bool bad = false;
    auto check = [&](bool failed, int code) {
      if (failed && !stopped_) {
        fail(code);
        bad = true;
      }
    };
    const int64_t x = v[0], e = v[1], y = v[2];
    tran_checks(x, e, y, check);
    if (bad) return;

    std::vector<des_tran>& list = res_.d.states[size_t(x)].trans;
    // Templates list each state's transitions together: size a new list
    // like the one before it, so that it is allocated once.
    if (list.empty() && int32_t(x) != last_x_) list.reserve(last_degree_);
    const des_tran t{int32_t(y), uint16_t(e)};
    const uint64_t key = (uint64_t(x) << 16) | uint64_t(e);
    // A filled-in template lists each state's transitions in list order, so
    // most lines go at the end; an event above the last one cannot clash.
    if (list.empty() || list.back().event < t.event) {
      seen_[e] = true;
      note_line(key);
      list.push_back(t);
      if (int32_t(x) != last_x_) next_state(int32_t(x));
      return;
    }
    auto it = std::lower_bound(list.begin(), list.end(), des_tran{INT32_MIN, uint16_t(e)});
    if (it != list.end() && it->event == t.event && it->target != t.target) {
      fail(ats() ? TPL_NONDET_ATS : TPL_NONDET_AAS, earlier_line(key));
      return;
    }
    seen_[e] = true;
    note_line(key);
    if (it == list.end() || !(*it == t)) list.insert(it, t);
    if (int32_t(x) != last_x_) next_state(int32_t(x));
  }

  // Takes transition lines of the common shape as long as they come: blanks
  // that are spaces, three numbers of at most seven digits, every check
  // passed and the event above the last one of the exit state, so that the
  // transition goes at the end of its list.  Any other line, and the lines
  // near the end of the text, are left to the checked path of take().
  void common_tran_lines(line_reader& lr) {
    const char* const base = text_.data();
    const char* const end = base + text_.size();
    size_t pos = lr.pos;
    long number = lr.number;
#if defined(__SSE2__)
    exit_state_cache exit;
    while (!portable_ && end - (base + pos) >= COMMON_LINE_ROOM) {
      const char* const w = base + pos;
      const window_masks m = classify_window(w);
      uint64_t line_ends = m.line_ends;
      if (!line_ends) break;  // a line longer than the window
      unsigned first = 0;
      bool taken = true;
      do {
        const unsigned last = unsigned(std::countr_zero(line_ends));
        uint32_t v[3];
        if (!scan_window_line(w, m, first, last, v, exit) || !take_common(v, number + 1)) {
          taken = false;
          break;
        }
        line_ = ++number;
        first = last + 1;
        line_ends &= line_ends - 1;
      } while (line_ends);
      pos += first;
      if (!taken) break;
    }
    if (!portable_) {
      lr.pos = pos;
      lr.number = number;
      return;
    }
#endif
    while (end - (base + pos) >= COMMON_LINE_ROOM) {
      const char* const w = base + pos;
      uint32_t v[3];
      const char* eol = scan_common_line(w, end, v);
      if (!eol || !take_common(v, number + 1)) break;
      line_ = ++number;
      pos = size_t(eol + 1 - base);
    }
    lr.pos = pos;
    lr.number = number;
  }

  // Adds the transition of a common line when every check passes and it
  // goes at the end of its exit state's list; false leaves the line to the
  // checked path.  `line` is the line's number.
  bool take_common(const uint32_t v[3], long line) {
    const int64_t x = v[0], e = v[1], y = v[2];
    if (!tran_ok(x, e, y)) return false;
    std::vector<des_tran>& list = res_.d.states[size_t(x)].trans;
    if (!list.empty() && list.back().event >= e) return false;
    if (int32_t(x) != last_x_) {
      if (list.empty()) list.reserve(last_degree_);
      next_state(int32_t(x));
    }
    seen_[e] = true;
    if (by_key_active_) by_key_[(uint64_t(x) << 16) | uint64_t(e)] = line;
    list.push_back(des_tran{int32_t(y), uint16_t(e)});
    return true;
  }

  void next_state(int32_t x) {
    if (last_x_ >= 0) last_degree_ = std::max<size_t>(4, res_.d.states[size_t(last_x_)].trans.size());
    last_x_ = x;
  }

  void bound_line(std::string_view line) {
    int64_t v[3];
    if (scan_ints(line, v, 3) < 3) return fail(TPL_BAD_BOUND);
    bool bad = false;
    auto check = [&](bool failed, int code) {
      if (failed && !stopped_) {
        fail(code);
        bad = true;
      }
    };
    const int64_t e = v[0], l = v[1], u = v[2];
    check(e <= 0, TPL_LABEL_RANGE);
    check(e > MAX_LABEL, TPL_LABEL_TOO_LARGE);
    check(l < 0, TPL_LOWER_RANGE);
    check(l > INFINITE_BOUND, TPL_LOWER_TOO_LARGE);
    check(u < l, TPL_UPPER_RANGE);
    check(u > INFINITE_BOUND, TPL_UPPER_TOO_LARGE);
    if (bad) return;
    if (!event_find(events_, uint16_t(e))) return fail(TPL_BOUND_NOT_IN_LIST);
    time_bound b{uint16_t(e), uint16_t(l), uint16_t(u), 0};
    auto less = [](const time_bound& a, const time_bound& c) { return a.event < c.event; };
    if (!sorted_insert(res_.d.bounds, b, less)) fail(TPL_BOUND_EXISTS);
  }

  void forcible_line(std::string_view line) {
    if (is_star(line)) {
      if (ats())
        res_.d.forcible = events_;
      else
        for (time_bound& b : res_.d.bounds) b.forcible = 1;
      st_ = step::done;
      return;
    }
    int64_t e;
    if (scan_ints(line, &e, 1) < 1) return fail(TPL_BAD_EVENT);
    if (ats() ? e < 0 : e <= 0) return fail(TPL_LABEL_RANGE);
    if (e > MAX_LABEL) return fail(TPL_LABEL_TOO_LARGE);
    if (!event_find(events_, uint16_t(e))) return fail(TPL_FORCIBLE_NOT_IN_LIST);
    if (ats()) {
      event_insert(res_.d.forcible, uint16_t(e));
    } else {
      const uint16_t one[] = {uint16_t(e)};
      set_bound_forcible(res_.d.bounds, one, 1);
    }
  }

  // The line of the last accepted transition line with this (exit state,
  // event).  Kept in a map only from the first nondeterministic line on:
  // until then every transition line in range was accepted, so the map is
  // built by reading those lines again, and a clean template pays nothing.
  void note_line(uint64_t key) {
    if (by_key_active_) by_key_[key] = line_;
  }
  long earlier_line(uint64_t key) {
    if (!by_key_active_) {
      line_reader lr{text_.substr(0, pos_), trans_pos_, trans_line_};
      std::string_view l;
      while (lr.next(l) && lr.number < line_) {
        int64_t v[3];
        if (l.empty() || l[0] == '#' || l.size() > size_t(TEMPLATE_MAX_LINE)) continue;
        if (scan_ints(l, v, 3) < 3 || !tran_ok(v[0], v[1], v[2])) continue;
        by_key_[(uint64_t(v[0]) << 16) | uint64_t(v[1])] = lr.number;
      }
      by_key_active_ = true;
    }
    auto it = by_key_.find(key);
    return it == by_key_.end() ? -1 : it->second;
  }

  template_kind kind_;
  template_mode mode_;
  bool portable_;  // the common lines scanned without the vector path
  step st_ = step::name;
  long line_ = 0;
  bool stopped_ = false;
  event_set events_;
  template_result res_;
  std::string_view text_;
  size_t pos_ = 0;        // just behind the current line
  size_t trans_pos_ = 0;  // just behind the "Transitions:" line
  long trans_line_ = 0;
  int32_t last_x_ = -1;    // exit state of the previous transition line
  size_t last_degree_ = 4;
  std::unordered_map<uint64_t, long> by_key_;
  bool by_key_active_ = false;
  bool seen_[MAX_LABEL + 1] = {};  // events on the transitions taken so far
};

// Message tables: codes 0..28 shared (26 differs in spacing), then the
// kind's own codes.
const char* const COMMON_MESSAGES[] = {
    "OK",
    "File does not exist",
    "Unexpected end of file",
    "Internal error",
    "No file name present",
    "File name too long",
    "Expecting string 'State size'",
    "State out of range",
    "State number too large",
    "Expecting string 'Marker states:'",
    "Marker state out of range",
    "Marker state too large",
    "Expecting string 'Vocal states:'",
    "Vocal output too small",
    "Vocal output too large",
    "Expecting string 'Transitions:'",
    "Transition label out of range",
    "Transition label too large",
    "Invalid state number",
    "Invalid marker state",
    "Invalid vocal output",
    "Invalid transition label",
    "Exit state out of range",
    "Exit state too large",
    "Entrance state out of range",
    "Entrance state too large",
    nullptr,
    "Invalid event label",
    "Forcible event not in list",
};
const char* const AAS_MESSAGES[] = {
    "Expecting string 'Event time bounds:'",
    "Invalid time bound",
    "Lower time bound out of range",
    "Lower time bound too large",
    "Upper time bound out of range",
    "Upper time bound too large",
    "Time event not in list",
    "Time event already exists",
    "Insufficient time events entered",
    "Nondeterministic transition",
};

}  // namespace

const char* template_kind_name(template_kind k) { return k == template_kind::ats ? "ATS" : "AAS"; }
const char* template_extension(template_kind k) { return k == template_kind::ats ? ".ATS" : ".AAS"; }
const char* template_des_extension(template_kind k) {
  return k == template_kind::ats ? ".TDS" : ".ADS";
}

const char* template_message(template_kind k, int code) {
  if (code == 26)
    return k == template_kind::ats ? "Expecting string  'Forcible events:'"
                                   : "Expecting string 'Forcible events:'";
  if (code >= 0 && code <= 28) return COMMON_MESSAGES[code];
  if (code == TPL_LINE_TOO_LONG) return "Line too long";
  if (k == template_kind::ats) return code == 29 ? "Nondeterministic transition" : "";
  if (code >= 29 && code <= 38) return AAS_MESSAGES[code - 29];
  return "";
}

std::string template_error_text(template_kind k, const template_error& e) {
  char buf[160];
  const char* m = template_message(k, e.code);
  if (e.line < 0)
    std::snprintf(buf, sizeof buf, "  %s", m);
  else if (e.earlier < 0)
    std::snprintf(buf, sizeof buf, "  %s at line %ld.", m, e.line);
  else
    std::snprintf(buf, sizeof buf, "  %s at lines %ld and %ld.", m, e.earlier, e.line);
  return buf;
}

std::string blank_template(std::string_view name, template_kind k) {
  text_out o;
  head_lines(o, k == template_kind::ats ? "# KORV ATS Template" : "# KORV AAS Template", name);
  o.line("");
  o.line(H_MARKER);
  o.lines(MARKER_COMMENTS);
  o.line("");
  o.line(H_VOCAL);
  o.lines(VOCAL_COMMENTS);
  o.line("");
  o.line(H_TRANS);
  o.lines(TRAN_COMMENTS_HEAD);
  if (k == template_kind::ats) {
    o.lines(TRAN_COMMENTS_ATS);
  } else {
    o.lines(TRAN_COMMENTS_AAS);
    o.line("");
    o.line(H_BOUNDS);
    o.lines(BOUND_COMMENTS);
  }
  o.line("");
  o.line(H_FORCIBLE);
  o.lines(FORCIBLE_COMMENTS);
  o.line("");
  return std::move(o.s);
}

std::string filled_template(std::string_view name, template_kind k, const des& d) {
  text_out o;
  o.s.reserve(1024 + size_t(transition_count(d)) * 18);
  head_lines(o, k == template_kind::ats ? "# KORV ATS auto-generated" : "# KORV AAS auto-generated",
             name);
  o.fmt("%d", int(d.states.size()));
  o.line("");
  o.line(H_MARKER);
  o.lines(MARKER_COMMENTS);
  for (size_t i = 0; i < d.states.size(); ++i)
    if (is_marked(d.states[i])) o.fmt("%d", int(i));
  o.line("");
  o.line(H_VOCAL);
  o.lines(VOCAL_COMMENTS);
  for (size_t i = 0; i < d.states.size(); ++i)
    if (int v = vocal_output(d.states[i]); v != 0) o.fmt("%-5ld %-4d", long(i), v);
  o.line("");
  o.line(H_TRANS);
  o.lines(TRAN_COMMENTS_HEAD);
  o.lines(TRAN_COMMENTS_ATS);
  for (size_t i = 0; i < d.states.size(); ++i)
    for (const des_tran& t : d.states[i].trans)
      o.fmt("%-5ld %-3d %-5ld", long(i), int(t.event), long(t.target));
  o.line("");
  if (k == template_kind::aas) {
    o.line(H_BOUNDS);
    o.lines(BOUND_COMMENTS);
    for (const time_bound& b : d.bounds)
      o.fmt("%-5d %-5d %-5d", int(b.event), int(b.lower), int(b.upper));
    o.line("");
  }
  o.line(H_FORCIBLE);
  o.lines(FORCIBLE_COMMENTS);
  if (k == template_kind::ats) {
    for (uint16_t e : d.forcible) o.fmt("%d", int(e));
  } else {
    for (const time_bound& b : d.bounds)
      if (b.forcible) o.fmt("%d", int(b.event));
  }
  o.line("");
  return std::move(o.s);
}

bool write_template_file(const std::string& path, std::string_view text, std::string& error) {
  return write_text_file(path, text, error);
}

template_result read_template_text(std::string_view text, template_kind k, template_mode mode) {
  return reader(k, mode).run(text);
}

template_result read_template_text_portable(std::string_view text, template_kind k,
                                            template_mode mode) {
  return reader(k, mode, true).run(text);
}

template_result read_template(const std::string& path, template_kind k, template_mode mode) {
  // Read straight into a buffer of the file's size, left uninitialised; a
  // file that changes size meanwhile is still read to its end.
  std::unique_ptr<char[]> buf;
  size_t used = 0;
  bool opened = false;
  // O_NONBLOCK and the type check: a FIFO would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    size_t cap = st.st_size > 0 ? size_t(st.st_size) + 1 : 4096;
    buf.reset(new char[cap]);
    opened = true;
    for (;;) {
      if (used == cap) {
        std::unique_ptr<char[]> more(new char[cap * 2]);
        std::memcpy(more.get(), buf.get(), used);
        buf = std::move(more);
        cap *= 2;
      }
      ssize_t got = ::read(fd, buf.get() + used, cap - used);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) opened = false;
      if (got <= 0) break;
      used += size_t(got);
    }
    ::close(fd);
  }
  if (!opened) {
    template_result r;
    r.code = TPL_NO_NAME;
    if (mode == template_mode::report) r.errors.push_back({TPL_NO_NAME, -1, -1});
    return r;
  }
  return read_template_text(std::string_view(buf.get(), used), k, mode);
}

}  // namespace korv
