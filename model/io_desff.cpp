#include "model/io_desff.h"

#include "model/safe_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

namespace korv {

namespace {

io_message_sink sink;

constexpr char HEADER_TEXT[] = "VEXRealX DES file version 1.0";  // 29 bytes
constexpr size_t HEADER_TEXT_SIZE = sizeof(HEADER_TEXT) - 1;
constexpr uint8_t HEADER_END = 26;
constexpr char SIGNATURE[] = "Z8^0L;1";
constexpr size_t SIGNATURE_SIZE = sizeof(SIGNATURE) - 1;
constexpr uint32_t ENDIAN_MARK = 0xFF00AA55u;
static_assert(HEADER_TEXT_SIZE + 1 + SIGNATURE_SIZE + 4 == 41, "header of a written file");
constexpr const char* UNIT = "io_desff";

// Targets are a signed 22-bit field, events the 10 bits above it.
constexpr int32_t TARGET_MIN = -(1 << 21);
constexpr int32_t TARGET_MAX = (1 << 21) - 1;
constexpr uint32_t TARGET_MASK = (1u << 22) - 1;
// The vocal output lives in the 13 bits above the three flag bits.
constexpr int32_t VOCAL_MIN = -(1 << 12);
constexpr int32_t VOCAL_MAX = (1 << 12) - 1;

// Every read and write has its own number in the error messages, so a report
// points at the field that failed.
enum read_pos : int {
  R_SIGNATURE = 1,
  R_ENDIAN,
  R_BLOCK0_HEAD,
  R_STATES,
  R_KIND,
  R_MARKER,
  R_TRAN_STATE,
  R_TRAN_COUNT,
  R_TRAN_WORDS,
  R_VOCAL_STATE,
  R_VOCAL_OUTPUT,
  R_BLOCK_TYPE,
  R_BLOCK_LENGTH,
  R_FORCIBLE_COUNT,
  R_FORCIBLE_EVENTS,
  R_FORCIBLE_END,
  R_ORIGIN_COUNT,
  R_ORIGINS,
  R_ORIGIN_END,
  R_TIMER_COUNT,
  R_TIMER_STATE,
  R_TIMER_N,
  R_TIMER_ENTRIES,
  R_BOUND_COUNT,
  R_BOUNDS,
  R_BOUND_END,
  R_TRAILER,
  R_FILE,
};
enum write_pos : int { W_FILE = 1, W_PATCH, W_CLOSE };

void read_error(int pos, uint64_t got, uint64_t wanted) {
  io_message(std::string(UNIT) + ": " + std::to_string(pos) +
             ": a reading error has occurred, only " + std::to_string(got) +
             " counts are readed for a request of " + std::to_string(wanted) + " counts\n");
}

void write_error(int pos, uint64_t got, uint64_t wanted) {
  io_message(std::string(UNIT) + ": " + std::to_string(pos) +
             ": a writing error has occurred, only " + std::to_string(got) +
             " counts are written for a request of " + std::to_string(wanted) + " counts\n");
}

// --- byte order -------------------------------------------------------------
// The only two places that know the files are little-endian.
inline void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline uint32_t tran_word(const des_tran& t) {
  return uint32_t(t.event) << 22 | (uint32_t(t.target) & TARGET_MASK);
}
inline des_tran tran_of(uint32_t w) {
  return des_tran{int32_t(w << 10) >> 10, uint16_t(w >> 22)};
}

// --- writing ----------------------------------------------------------------

// Streams a file's bytes through a fixed buffer into a file descriptor or a
// string.  The first failure sticks: later writes are dropped and the
// failure is reported once.
struct writer {
  static constexpr size_t CAP = size_t(1) << 20;  // holds any one state's record
  std::unique_ptr<uint8_t[]> buf{new uint8_t[CAP]};
  size_t used = 0;
  int fd = -1;
  std::string* str = nullptr;
  uint64_t done = 0;  // bytes handed on
  bool failed = false;
  int32_t kind = 0;  // the file kind written

  void flush() {
    if (!failed && str) {
      str->append(reinterpret_cast<const char*>(buf.get()), used);
    } else if (!failed) {
      for (size_t off = 0; off < used;) {
        ssize_t k = ::write(fd, buf.get() + off, used - off);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
          failed = true;
          write_error(W_FILE, off, used);
          break;
        }
        off += size_t(k);
      }
    }
    done += used;
    used = 0;
  }
  uint64_t pos() const { return done + used; }
  // Overwrites 4 bytes already written at absolute offset `at`.
  void patch(uint64_t at, uint32_t v) {
    if (at >= done) return put_u32(buf.get() + (at - done), v);
    if (failed) return;
    uint8_t b[4];
    put_u32(b, v);
    if (str) {
      std::memcpy(str->data() + at, b, 4);
    } else if (ssize_t k = ::pwrite(fd, b, 4, off_t(at)); k != 4) {
      failed = true;
      write_error(W_PATCH, k < 0 ? 0 : uint64_t(k), 4);
    }
  }
  uint8_t* room(size_t k) {
    if (CAP - used < k) flush();
    return buf.get() + used;
  }
  void u32(uint32_t v) {
    put_u32(room(4), v);
    used += 4;
  }
  void i32(int32_t v) { u32(uint32_t(v)); }
  void u16(uint16_t v) {
    put_u16(room(2), v);
    used += 2;
  }
  void text(const char* t, size_t k) {
    std::memcpy(room(k), t, k);
    used += k;
  }
  // A block's length runs from its length field to its end, both included.
  void block(int32_t type, size_t length) {
    i32(type);
    u32(uint32_t(length));
  }
};

// What the writer needs of a DES, for the editable and the flat form alike.
struct des_source {
  const des& d;
  size_t n() const { return d.states.size(); }
  uint16_t flags(size_t s) const { return d.states[s].flags; }
  std::span<const des_tran> trans(size_t s) const { return d.states[s].trans; }
  bool has_origins() const { return !d.states.empty() && !d.states[0].atg_origin.empty(); }
  int32_t origin(size_t s) const {
    return d.states[s].atg_origin.empty() ? -1 : d.states[s].atg_origin[0];
  }
  bool has_timers() const { return !d.states.empty() && !d.states[0].timers.empty(); }
  std::span<const timer_entry> timers(size_t s) const { return d.states[s].timers; }
  const std::vector<uint16_t>& forcible() const { return d.forcible; }
  const std::vector<time_bound>& bounds() const { return d.bounds; }
  int32_t kind() const { return d.kind; }
};

// A flat graph's origins and timers are written under the same rule as a
// des's: when state 0 has them.
struct flat_source {
  const flat_graph& g;
  size_t n() const { return size_t(g.states()); }
  uint16_t flags(size_t s) const { return g.flags[s]; }
  std::span<const des_tran> trans(size_t s) const { return g.out(int32_t(s)); }
  bool has_origins() const { return g.has_origins() && g.states() > 0 && g.origin[0] != -1; }
  int32_t origin(size_t s) const { return g.origin[s]; }
  bool has_timers() const { return g.has_timers() && g.states() > 0 && !g.timers_of(0).empty(); }
  std::span<const timer_entry> timers(size_t s) const { return g.timers_of(int32_t(s)); }
  const std::vector<uint16_t>& forcible() const { return g.forcible; }
  const std::vector<time_bound>& bounds() const { return g.bounds; }
  int32_t kind() const { return g.kind; }
};

std::string state_text(size_t s) { return "state " + std::to_string(s); }

// Why the transitions of state `s` do not fit the file, or "".
std::string unstorable_trans(size_t s, std::span<const des_tran> tr) {
  for (const des_tran& t : tr) {
    if (t.event > MAX_EVENT)
      return state_text(s) + " has event " + std::to_string(t.event) + ", at most " +
             std::to_string(MAX_EVENT);
    if (t.target < TARGET_MIN || t.target > TARGET_MAX)
      return state_text(s) + " has target " + std::to_string(t.target) + " beyond the 22-bit field";
  }
  return {};
}

// Writes the whole file in one pass over the transitions; only block 0's
// length is patched afterwards.  Returns why the format cannot hold `d`
// ("" when written); the caller then throws the partial output away.
template <class Source>
std::string write_des(writer& w, const Source& d, bool timed) {
  const size_t size = d.n();
  if (size > size_t(MAX_STATES))
    return std::to_string(size) + " states, at most " + std::to_string(MAX_STATES);
  if (!timed && d.bounds().size() > 0xFFFF)
    return std::to_string(d.bounds().size()) + " time bounds, at most 65535";
  const int32_t n = int32_t(size);
  const bool origins = timed && d.has_origins(), timers = timed && d.has_timers();
  size_t timer_bytes = 0;
  if (timers)
    for (size_t s = 0; s < size; ++s) {
      const auto tm = d.timers(s);
      if (tm.size() > 0xFFFF)
        return state_text(s) + " has " + std::to_string(tm.size()) + " timers, at most 65535";
      if (!tm.empty()) timer_bytes += 6 + 4 * tm.size();
    }

  w.text(HEADER_TEXT, HEADER_TEXT_SIZE);
  const char end = char(HEADER_END);
  w.text(&end, 1);
  w.text(SIGNATURE, SIGNATURE_SIZE);
  w.u32(ENDIAN_MARK);

  w.block(0, 0);
  const uint64_t length_at = w.pos() - 4;
  w.i32(n);
  w.i32(w.kind);
  // Markers and vocal outputs in one sweep over the states.
  std::vector<int32_t> marked;
  std::vector<std::pair<int32_t, int32_t>> vocal;
  for (int32_t s = 0; s < n; ++s) {
    const uint16_t f = d.flags(size_t(s));
    if (f & MARK_BIT) marked.push_back(s);
    if (int out = int16_t(f) >> 3; out != 0) vocal.emplace_back(s, out);
  }
  for (int32_t s : marked) w.i32(s);
  w.i32(-1);
  for (int32_t s = 0; s < n; ++s) {
    const auto tr = d.trans(size_t(s));
    if (tr.empty()) continue;
    if (tr.size() > size_t(MAX_STATE_TRANS))
      return state_text(size_t(s)) + " has " + std::to_string(tr.size()) + " transitions, at most " +
             std::to_string(MAX_STATE_TRANS);
    uint8_t* p = w.room(6 + 4 * tr.size());
    put_u32(p, uint32_t(s));
    put_u16(p + 4, uint16_t(tr.size()));
    p += 6;
    uint32_t wide = 0;
    for (const des_tran& t : tr) {
      wide |= uint32_t(t.event > MAX_EVENT) | uint32_t(t.target < TARGET_MIN || t.target > TARGET_MAX);
      put_u32(p, tran_word(t));
      p += 4;
    }
    if (wide) return unstorable_trans(size_t(s), tr);
    w.used += 6 + 4 * tr.size();
  }
  w.i32(-1);
  for (auto [s, out] : vocal) {
    w.i32(s);
    w.i32(out);
  }
  w.i32(-1);
  w.patch(length_at, uint32_t(w.pos() - length_at));

  // The other blocks' lengths are known beforehand.
  const std::vector<uint16_t>& forcible = d.forcible();
  if (timed && !forcible.empty()) {
    w.block(1, 12 + 2 * forcible.size());
    w.i32(int32_t(forcible.size()));
    for (uint16_t e : forcible) w.u16(e);
    w.i32(-1);
  }
  if (origins) {
    // A state without an origin is written as -1, which loads back as none.
    w.block(3, 12 + 4 * size);
    w.i32(n);
    for (size_t s = 0; s < size; ++s) w.i32(d.origin(s));
    w.i32(-1);
  }
  if (timers) {
    w.block(4, 12 + timer_bytes);
    w.i32(n);
    for (int32_t s = 0; s < n; ++s) {
      const auto tm = d.timers(size_t(s));
      if (tm.empty()) continue;
      uint8_t* p = w.room(6 + 4 * tm.size());
      put_u32(p, uint32_t(s));
      put_u16(p + 4, uint16_t(tm.size()));
      p += 6;
      for (const timer_entry& t : tm) {
        put_u16(p, t.event);
        put_u16(p + 2, uint16_t(t.timer));
        p += 4;
      }
      w.used += 6 + 4 * tm.size();
    }
    w.i32(-1);
  }
  if (!timed) {
    const std::vector<time_bound>& bounds = d.bounds();
    w.block(2, 12 + 8 * bounds.size());
    w.i32(int32_t(bounds.size()));
    for (const time_bound& b : bounds) {
      w.u16(b.event);
      w.u16(b.lower);
      w.u16(b.upper);
      w.u16(b.forcible);
    }
    w.i32(-1);
  }
  w.i32(-1);
  w.i32(8);
  w.i32(0);
  w.i32(0);
  w.flush();
  return {};
}

std::string des_bytes(const des& d, bool timed) {
  std::string bytes;
  writer w;
  w.str = &bytes;
  w.kind = d.kind;
  if (!write_des(w, des_source{d}, timed).empty()) bytes.clear();
  return bytes;
}

// Owns a file descriptor.
struct fd_guard {
  int fd = -1;
  explicit fd_guard(int f) : fd(f) {}
  fd_guard(const fd_guard&) = delete;
  fd_guard& operator=(const fd_guard&) = delete;
  ~fd_guard() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Writes `d` to a fresh temporary beside `path`, syncs it and renames it
// over `path`, so the old file survives every failure up to the rename, an
// exception included, and a finished store survives a power loss.
template <class Source>
int64_t store(const std::string& path, const Source& d, bool timed, int32_t kind) {
  if (d.n() > size_t(MAX_STATES)) {
    // Refused before any file is made.
    io_message("Could not store file: " + path + " (" + std::to_string(d.n()) +
               " states, at most " + std::to_string(MAX_STATES) + ")\n");
    return 0;
  }
  temp_file tmp;
  if (!open_temp(path, tmp)) {
    io_message("Could not create file: " + path + "\n");
    return 0;
  }
  writer w;
  w.fd = tmp.fd;
  w.kind = kind;
  std::string why = write_des(w, d, timed);
  if (!why.empty()) {
    tmp.discard();
    io_message("Could not store file: " + path + " (" + why + ")\n");
    return 0;
  }
  if (w.failed) return 0;
  switch (commit_temp(tmp)) {
    case commit_status::ok: break;
    case commit_status::write_failed: write_error(W_CLOSE, 0, 1); return 0;
    case commit_status::rename_failed:
      io_message("Could not create file: " + path + "\n");
      return 0;
  }
  return int64_t(w.done);
}

// --- reading ----------------------------------------------------------------

struct damaged {};  // thrown inside the parser; the message is already out

// Parses a file streamed through a buffer that is filled as the parse goes,
// so a load touches a megabyte of buffer rather than a copy of the whole
// file.  Every field is checked against the bytes the file still holds; a
// short read or a bad value reports once and abandons the parse.
struct reader {
  // Holds any one state's transition record (6 + 4 * 32767 bytes) and any
  // one state's timer entries (4 * 65535 bytes), which are parsed in place.
  static constexpr size_t CAP = size_t(1) << 20;
  static_assert(CAP >= 6 + 4 * size_t(MAX_STATE_TRANS) && CAP >= 4 * size_t(0xFFFF));

  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  bool quiet = false;
  std::string name;  // the file's name, for the plain words of a refusal
  int fd = -1;

  // What is wrong in plain words, before the technical detail that follows.
  void explain(const char* what) const {
    if (!quiet) io_message(name + " cannot be read: " + what + "\n");
  }
  std::unique_ptr<uint8_t[]> buf;
  size_t cap = 0;
  uint64_t size = 0;    // the file's size when it was opened
  uint64_t unread = 0;  // bytes of the file not yet in the buffer

  size_t left() const { return size_t(end - p); }
  uint64_t remaining() const { return left() + unread; }
  bool at_end() const { return remaining() == 0; }

  // Keeps the unparsed bytes and reads behind them until the buffer is full
  // or the file read.  A file cut short meanwhile is a reading error.
  void refill() {
    const size_t keep = left();
    std::memmove(buf.get(), p, keep);
    p = buf.get();
    end = p + keep;
    while (unread > 0 && size_t(end - p) < cap) {
      const size_t want = size_t(std::min<uint64_t>(unread, cap - size_t(end - p)));
      ssize_t k = ::read(fd, const_cast<uint8_t*>(end), want);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        explain("the file ends too early (it was cut short).");
        if (!quiet) read_error(R_FILE, size - unread, size);
        throw damaged{};
      }
      end += k;
      unread -= uint64_t(k);
    }
  }

  [[noreturn]] void fail(const std::string& why) {
    explain("the file is damaged.");
    if (!quiet) io_message("TDS file reading: file is damaged (" + why + ")");
    throw damaged{};
  }
  // Makes sure `count` items of `size` bytes follow in the file, and are in
  // the buffer when they fit it.
  void need(size_t item, uint64_t count, int pos) {
    if (uint64_t(left()) / item >= count) return;
    if (remaining() / item < count) {
      explain("the file ends too early (it was cut short).");
      if (!quiet) read_error(pos, remaining() / item, count);
      throw damaged{};
    }
    refill();
  }
  int32_t i32(int pos) {
    need(4, 1, pos);
    int32_t v = int32_t(get_u32(p));
    p += 4;
    return v;
  }
  uint16_t u16(int pos) {
    need(2, 1, pos);
    uint16_t v = get_u16(p);
    p += 2;
    return v;
  }
  void expect_end(int pos, const char* what) {
    if (i32(pos) != -1) fail(std::string("no end of ") + what);
  }
  int32_t state(int32_t n, int32_t s, const char* what) {
    if (s < 0 || s >= n) fail(std::string(what) + " state " + std::to_string(s) + " out of range");
    return s;
  }
};

// Lists in memory are sorted and free of duplicates; a file written by the
// store already is, anything else is put right here.
template <class T, class Less, class Same>
void normalize(std::vector<T>& v, Less less, Same same) {
  for (size_t i = 1; i < v.size(); ++i)
    if (!less(v[i - 1], v[i])) {
      std::stable_sort(v.begin(), v.end(), less);
      v.erase(std::unique(v.begin(), v.end(), same), v.end());
      return;
    }
}
void normalize_trans(std::vector<des_tran>& v) {
  normalize(v, [](const des_tran& a, const des_tran& b) { return a < b; },
            [](const des_tran& a, const des_tran& b) { return a == b; });
}

// Room for n states, backed by huge pages where the system allows it, which
// saves most of the page faults of a big load.  The states themselves are
// built in order by the caller, each written once.
void reserve_states(std::vector<des_state>& v, size_t n) {
  v.reserve(n);
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t HUGE = uintptr_t(2) << 20;
  const size_t bytes = n * sizeof(des_state);
  if (bytes >= 4 * HUGE) {
    uintptr_t from = (reinterpret_cast<uintptr_t>(v.data()) + HUGE - 1) & ~(HUGE - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(v.data()) + bytes) & ~(HUGE - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
}

// Header text up to the byte 26, signature and endian marker.
bool read_header(reader& r) {
  for (;;) {
    if (const void* mark = std::memchr(r.p, HEADER_END, r.left())) {
      r.p = static_cast<const uint8_t*>(mark) + 1;
      break;
    }
    r.p = r.end;
    if (r.at_end()) {
      r.explain("it is not a DES file of this workbench.");
      if (!r.quiet) io_message("TDS file reading: signature is different (abort)");
      return false;
    }
    r.refill();
  }
  r.need(1, SIGNATURE_SIZE, R_SIGNATURE);
  if (std::memcmp(r.p, SIGNATURE, SIGNATURE_SIZE) != 0) {
    r.explain("it is not a DES file of this workbench.");
    if (!r.quiet) io_message("TDS file reading: signature is different (abort)");
    return false;
  }
  r.p += SIGNATURE_SIZE;
  if (uint32_t(r.i32(R_ENDIAN)) != ENDIAN_MARK) {
    r.explain("it was written with another byte order.");
    if (!r.quiet) io_message("TDS file reading: endian is incorrect (abort)");
    return false;
  }
  return true;
}

// Block 0 from its type on.  `vocal16`: the untimed files keep the vocal
// output in 2 bytes.
void read_block0(reader& r, des& d, bool vocal16) {
  r.need(4, 2, R_BLOCK0_HEAD);
  if (r.i32(R_BLOCK0_HEAD) != 0) r.fail("first block is not block 0");
  r.i32(R_BLOCK0_HEAD);
  const int32_t n = r.i32(R_STATES);
  if (n < 0 || n > MAX_STATES) r.fail("state count " + std::to_string(n) + " out of range");
  d.kind = r.i32(R_KIND);
  if (d.kind != 0 && d.kind != -1) r.fail("file kind " + std::to_string(d.kind) + " unknown");

  std::vector<int32_t> marks;
  for (int32_t s; (s = r.i32(R_MARKER)) != -1;) marks.push_back(r.state(n, s, "marker"));
  if (!std::is_sorted(marks.begin(), marks.end())) std::sort(marks.begin(), marks.end());

  // States are appended in order, each with its marker bit and its list of
  // exactly its size; the transition section lists states in ascending
  // order, so each is built as its record is read.  A state that a damaged
  // or foreign file lists again, or out of order, is added to instead.
  std::vector<des_state>& states = d.states;
  reserve_states(states, size_t(n));
  size_t next_mark = 0;
  auto build_to = [&](int32_t upto) {
    for (int32_t s = int32_t(states.size()); s < upto; ++s) {
      des_state& st = states.emplace_back();
      while (next_mark < marks.size() && marks[next_mark] == s) {
        st.flags = MARK_BIT;
        ++next_mark;
      }
    }
  };
  std::vector<des_tran> words;  // one record decoded
  for (int32_t s; (s = r.i32(R_TRAN_STATE)) != -1;) {
    r.state(n, s, "transition");
    const int count = int16_t(r.u16(R_TRAN_COUNT));
    if (count < 0) r.fail("state " + std::to_string(s) + " has transition count " + std::to_string(count));
    r.need(4, uint64_t(count), R_TRAN_WORDS);
    if (words.size() < size_t(count)) words.resize(size_t(count));
    // One branch-free pass decodes and checks range and order.  With every
    // target in 0..n-1 the words order like the transitions, so a list in
    // order is one whose words strictly increase.
    des_tran* out = words.data();
    uint32_t bad = 0, ordered = 1, prev = 0;
    for (int i = 0; i < count; ++i) {
      const uint32_t w = get_u32(r.p + 4 * i);
      const des_tran t = tran_of(w);
      bad |= uint32_t(uint32_t(t.target) >= uint32_t(n));
      ordered &= uint32_t(i == 0 || w > prev);
      prev = w;
      out[i] = t;
    }
    if (bad)
      for (int i = 0; i < count; ++i)
        if (int32_t t = out[i].target; t < 0 || t >= n)
          r.fail("state " + std::to_string(s) + " has target " + std::to_string(t) + " out of range");
    r.p += 4 * size_t(count);
    if (size_t(s) >= states.size()) build_to(s + 1);
    auto& tr = states[size_t(s)].trans;
    if (d.kind == -1) {
      // Control data: the order of a record is its meaning (disabled events,
      // then the forced ones), so entries stay in file order; only an exact
      // repeat is dropped.
      for (int i = 0; i < count; ++i)
        if (std::find(tr.begin(), tr.end(), out[i]) == tr.end()) tr.push_back(out[i]);
    } else if (tr.empty()) {
      if (count > 0) tr.assign(out, out + count);
      if (!ordered) normalize_trans(tr);
    } else {
      tr.insert(tr.end(), out, out + count);
      normalize_trans(tr);
    }
  }
  build_to(n);

  for (int32_t s; (s = r.i32(R_VOCAL_STATE)) != -1;) {
    des_state& st = states[size_t(r.state(n, s, "vocal"))];
    int32_t out = vocal16 ? int16_t(r.u16(R_VOCAL_OUTPUT)) : r.i32(R_VOCAL_OUTPUT);
    if (out < VOCAL_MIN || out > VOCAL_MAX)
      r.fail("state " + std::to_string(s) + " has vocal output " + std::to_string(out));
    set_vocal_output(st, out);
  }
}

// The rest of a trailer whose -1 has been read.
void read_trailer(reader& r) {
  r.need(4, 3, R_TRAILER);
  int32_t a = r.i32(R_TRAILER), b = r.i32(R_TRAILER), c = r.i32(R_TRAILER);
  if (a != 8 || b != 0 || c != 0) r.fail("bad trailer");
}

// The count of a block whose entries are followed by -1; -1 itself closes
// an empty block at once.
int32_t block_count(reader& r, int pos, const char* what) {
  r.i32(R_BLOCK_LENGTH);
  int32_t count = r.i32(pos);
  if (count < -1) r.fail(std::string(what) + " count " + std::to_string(count));
  return count;
}

// Block 1 from its length on: the forcible list, kept ascending and without
// repeats (the editable and the flat reader share it).
void read_forcible_block(reader& r, std::vector<uint16_t>& forcible) {
  int32_t count = block_count(r, R_FORCIBLE_COUNT, "forcible");
  if (count == -1) return;
  r.need(2, uint64_t(count), R_FORCIBLE_EVENTS);
  forcible.resize(size_t(count));
  for (auto& e : forcible) e = r.u16(R_FORCIBLE_EVENTS);
  normalize(forcible, std::less<uint16_t>(), std::equal_to<uint16_t>());
  r.expect_end(R_FORCIBLE_END, "forcible list");
}

void read_tds_blocks(reader& r, des& d) {
  const int32_t n = state_count(d);
  for (;;) {
    if (r.at_end()) r.fail("trailer missing");
    const int32_t type = r.i32(R_BLOCK_TYPE);
    if (type == -1) {
      read_trailer(r);
      return;
    }
    if (type == 1) {
      read_forcible_block(r, d.forcible);
    } else if (type == 3) {
      int32_t count = block_count(r, R_ORIGIN_COUNT, "origin");
      if (count == -1) continue;
      if (count != n) r.fail("origin count " + std::to_string(count) + " is not the state count");
      r.need(4, uint64_t(n), R_ORIGINS);
      for (des_state& s : d.states) {
        int32_t o = r.i32(R_ORIGINS);
        s.atg_origin.clear();
        if (o != -1) s.atg_origin.push_back(o);
      }
      r.expect_end(R_ORIGIN_END, "origin list");
    } else if (type == 4) {
      int32_t count = block_count(r, R_TIMER_COUNT, "timer");
      if (count == -1) continue;
      if (count != n) r.fail("timer count " + std::to_string(count) + " is not the state count");
      for (int32_t s; (s = r.i32(R_TIMER_STATE)) != -1;) {
        auto& tm = d.states[size_t(r.state(n, s, "timer"))].timers;
        const uint16_t k = r.u16(R_TIMER_N);
        r.need(4, k, R_TIMER_ENTRIES);
        tm.resize(k);
        for (timer_entry& t : tm) {
          t.event = r.u16(R_TIMER_ENTRIES);
          t.timer = int16_t(r.u16(R_TIMER_ENTRIES));
        }
        // Kept as stored: a state of a nondeterministic activity graph has
        // one timer per outgoing transition, so an event may repeat.
      }
    } else {
      r.fail("unexpected block " + std::to_string(type));
    }
  }
}

void read_ads_blocks(reader& r, des& d) {
  if (r.at_end()) r.fail("trailer missing");
  int32_t type = r.i32(R_BLOCK_TYPE);
  if (type == 2) {
    int32_t count = block_count(r, R_BOUND_COUNT, "time bound");
    if (count > 0xFFFF) r.fail("time bound count " + std::to_string(count));
    if (count != -1) {
      r.need(8, uint64_t(count), R_BOUNDS);
      d.bounds.resize(size_t(count));
      for (time_bound& b : d.bounds) {
        b.event = r.u16(R_BOUNDS);
        b.lower = r.u16(R_BOUNDS);
        b.upper = r.u16(R_BOUNDS);
        b.forcible = r.u16(R_BOUNDS);
      }
      normalize(d.bounds, [](const time_bound& a, const time_bound& b) { return a.event < b.event; },
                [](const time_bound& a, const time_bound& b) { return a.event == b.event; });
      r.expect_end(R_BOUND_END, "time bound list");
    }
    if (r.at_end()) r.fail("trailer missing");
    type = r.i32(R_BLOCK_TYPE);
  }
  if (type != -1) r.fail("unexpected block " + std::to_string(type));
  read_trailer(r);
}

enum class file_form { tds, ads, untimed };

// The file is read, not mapped, so a file cut short by someone else
// meanwhile gives a short read instead of a fault.
bool load(const std::string& path, file_form form, des& out) {
  out = des{};
  const bool quiet = form == file_form::untimed;
  // O_NONBLOCK: opening a FIFO would wait for a writer; only a regular file
  // is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (!quiet) io_message("Could not open file: " + path + "\n");
    return false;
  }
  fd_guard guard(fd);
  reader r;
  r.quiet = quiet;
  r.name = path.substr(path.find_last_of('/') + 1);
  r.fd = fd;
  r.size = r.unread = uint64_t(st.st_size);
  r.cap = size_t(std::min<uint64_t>(reader::CAP, std::max<uint64_t>(r.size, 1)));
  r.buf.reset(new uint8_t[r.cap]);
  r.p = r.end = r.buf.get();
  des d;
  try {
    r.refill();
    if (!read_header(r)) return false;
    read_block0(r, d, form == file_form::untimed);
    if (form == file_form::tds) read_tds_blocks(r, d);
    if (form == file_form::ads) read_ads_blocks(r, d);
  } catch (const damaged&) {
    return false;
  }
  out = std::move(d);
  return true;
}


// --- loading into the flat view ---------------------------------------------

// Writes one transition as a single store of its eight bytes (the padding
// zero), which spares the loader a store per field on millions of them.
inline void put_tran(des_tran* to, int32_t target, uint16_t event) {
  static_assert(sizeof(des_tran) == 8 && offsetof(des_tran, target) == 0 &&
                offsetof(des_tran, event) == 4);
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t v = uint64_t(uint32_t(target)) | uint64_t(event) << 32;
    std::memcpy(static_cast<void*>(to), &v, sizeof v);
  } else {
    *to = des_tran{target, event};
  }
}

// A file the flat reader does not take in one pass (states listed out of
// order or twice): it is read again through the editable form.
struct not_in_order {};

// Block 0 straight into the arrays of `g`; the same checks and messages as
// read_block0.
void read_block0_flat(reader& r, flat_graph& g) {
  r.need(4, 2, R_BLOCK0_HEAD);
  if (r.i32(R_BLOCK0_HEAD) != 0) r.fail("first block is not block 0");
  r.i32(R_BLOCK0_HEAD);
  const int32_t n = r.i32(R_STATES);
  if (n < 0 || n > MAX_STATES) r.fail("state count " + std::to_string(n) + " out of range");
  g.kind = r.i32(R_KIND);
  if (g.kind != 0 && g.kind != -1) r.fail("file kind " + std::to_string(g.kind) + " unknown");

  g.flags.assign(size_t(n), 0);
  for (int32_t s; (s = r.i32(R_MARKER)) != -1;) g.flags[size_t(r.state(n, s, "marker"))] = MARK_BIT;

  // The transitions cannot outnumber the words left in the file: room for
  // that many is taken at once (pages are only used as they are written),
  // so the array never moves while it fills.
  g.first.assign(size_t(n) + 1, 0);
  g.tran.clear();
  g.tran.reserve(size_t(r.remaining() / 4));
  int32_t next = 0;  // states before `next` have their range
  for (int32_t s; (s = r.i32(R_TRAN_STATE)) != -1;) {
    r.state(n, s, "transition");
    const int count = int16_t(r.u16(R_TRAN_COUNT));
    if (count < 0) r.fail("state " + std::to_string(s) + " has transition count " + std::to_string(count));
    r.need(4, uint64_t(count), R_TRAN_WORDS);
    const size_t at = g.tran.size();
    g.tran.resize(at + size_t(count));
    des_tran* out = g.tran.data() + at;
    uint32_t bad = 0, ordered = 1;
    int64_t prev = -1;
    const uint8_t* from = r.p;
    for (int i = 0; i < count; ++i) {
      const uint32_t w = get_u32(from + 4 * i);
      const int32_t target = int32_t(w << 10) >> 10;
      bad |= uint32_t(uint32_t(target) >= uint32_t(n));
      ordered &= uint32_t(int64_t(w) > prev);
      prev = int64_t(w);
      put_tran(out + i, target, uint16_t(w >> 22));
    }
    if (bad)
      for (int i = 0; i < count; ++i)
        if (int32_t t = out[i].target; t < 0 || t >= n)
          r.fail("state " + std::to_string(s) + " has target " + std::to_string(t) + " out of range");
    r.p += 4 * size_t(count);
    if (s < next) throw not_in_order{};
    for (; next <= s; ++next) g.first[size_t(next)] = uint32_t(at);
    if (!ordered) {
      // As the editable form takes such a list: control data in file order
      // without exact repeats, any other list sorted without repeats.
      des_tran* end = out + count;
      if (g.kind == -1) {
        des_tran* keep = out;
        for (des_tran* q = out; q < end; ++q)
          if (std::find(out, keep, *q) == keep) *keep++ = *q;
        end = keep;
      } else {
        std::stable_sort(out, end);
        end = std::unique(out, end);
      }
      g.tran.resize(size_t(end - g.tran.data()));
    }
    if (g.tran.size() > UINT32_MAX) throw std::bad_alloc();
  }
  for (; next <= n; ++next) g.first[size_t(next)] = uint32_t(g.tran.size());

  for (int32_t s; (s = r.i32(R_VOCAL_STATE)) != -1;) {
    uint16_t& f = g.flags[size_t(r.state(n, s, "vocal"))];
    int32_t out = r.i32(R_VOCAL_OUTPUT);
    if (out < VOCAL_MIN || out > VOCAL_MAX)
      r.fail("state " + std::to_string(s) + " has vocal output " + std::to_string(out));
    f = uint16_t((f & 7) | (uint16_t(out) << 3));
  }
}

void read_tds_blocks_flat(reader& r, flat_graph& g) {
  const int32_t n = g.states();
  for (;;) {
    if (r.at_end()) r.fail("trailer missing");
    const int32_t type = r.i32(R_BLOCK_TYPE);
    if (type == -1) {
      read_trailer(r);
      break;
    }
    if (type == 1) {
      read_forcible_block(r, g.forcible);
    } else if (type == 3) {
      int32_t count = block_count(r, R_ORIGIN_COUNT, "origin");
      if (count == -1) continue;
      if (count != n) r.fail("origin count " + std::to_string(count) + " is not the state count");
      r.need(4, uint64_t(n), R_ORIGINS);
      g.origin.resize(size_t(n));
      for (int32_t& o : g.origin) o = r.i32(R_ORIGINS);
      r.expect_end(R_ORIGIN_END, "origin list");
    } else if (type == 4) {
      int32_t count = block_count(r, R_TIMER_COUNT, "timer");
      if (count == -1) continue;
      if (count != n) r.fail("timer count " + std::to_string(count) + " is not the state count");
      if (g.has_timers()) throw not_in_order{};
      g.timer_first.assign(size_t(n) + 1, 0);
      int32_t next = 0;
      for (int32_t s; (s = r.i32(R_TIMER_STATE)) != -1;) {
        r.state(n, s, "timer");
        if (s < next) throw not_in_order{};
        const uint16_t k = r.u16(R_TIMER_N);
        r.need(4, k, R_TIMER_ENTRIES);
        for (; next <= s; ++next) g.timer_first[size_t(next)] = uint32_t(g.timers.size());
        for (uint16_t i = 0; i < k; ++i) {
          timer_entry t;
          t.event = get_u16(r.p);
          t.timer = int16_t(get_u16(r.p + 2));
          r.p += 4;
          if (i > 0 && !(g.timers.back().event < t.event)) throw not_in_order{};
          g.timers.push_back(t);
        }
      }
      for (; next <= n; ++next) g.timer_first[size_t(next)] = uint32_t(g.timers.size());
    } else {
      r.fail("unexpected block " + std::to_string(type));
    }
  }
  // As to_flat of the editable form: origins and timers only when state 0
  // has them.
  if (g.has_origins() && (n == 0 || g.origin[0] == -1)) g.origin.clear();
  if (g.has_timers() && (n == 0 || g.timer_first[1] == 0)) {
    g.timer_first.clear();
    g.timers.clear();
  }
}

// 1 loaded, 0 refused, -1 to be read through the editable form.
int load_flat(const std::string& path, flat_graph& out) {
  out = flat_graph{};
  // As the editable loader: a FIFO is never waited on, and a refusal names
  // the file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    io_message("Could not open file: " + path + "\n");
    return 0;
  }
  fd_guard guard(fd);
  reader r;
  r.name = path.substr(path.find_last_of('/') + 1);
  r.fd = fd;
  r.name = path.substr(path.find_last_of('/') + 1);
  r.size = r.unread = uint64_t(st.st_size);
  r.cap = size_t(std::min<uint64_t>(reader::CAP, std::max<uint64_t>(r.size, 1)));
  r.buf.reset(new uint8_t[r.cap]);
  r.p = r.end = r.buf.get();
  flat_graph g;
  try {
    r.refill();
    if (!read_header(r)) return 0;
    read_block0_flat(r, g);
    read_tds_blocks_flat(r, g);
  } catch (const damaged&) {
    return 0;
  } catch (const not_in_order&) {
    return -1;
  }
  out = std::move(g);
  return 1;
}

}  // namespace

void set_io_message_sink(io_message_sink s) { sink = std::move(s); }

// The loader's own texts keep their form; on the error stream each one ends
// its line, so that the next message starts on a line of its own.
void io_message(std::string_view text) {
  if (sink) {
    sink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

// Upper case throughout: the user directory may be case-sensitive.
std::string tds_extension(int32_t kind) { return kind == -1 ? ".DAT" : ".TDS"; }
std::string ads_extension(int32_t kind) { return kind == -1 ? ".DAT" : ".ADS"; }

int64_t store_tds(const std::string& base_path, const des& d) {
  return store_tds(base_path, d, d.kind);
}

int64_t store_tds(const std::string& base_path, const flat_graph& g) {
  return store_tds(base_path, g, g.kind);
}

int64_t store_tds(const std::string& base_path, const flat_graph& g, int32_t kind) {
  return store(base_path + tds_extension(kind), flat_source{g}, true, kind);
}

int64_t store_ads(const std::string& base_path, const des& d) {
  return store_ads(base_path, d, d.kind);
}

int64_t store_tds(const std::string& base_path, const des& d, int32_t kind) {
  return store(base_path + tds_extension(kind), des_source{d}, true, kind);
}

int64_t store_ads(const std::string& base_path, const des& d, int32_t kind) {
  return store(base_path + ads_extension(kind), des_source{d}, false, kind);
}

bool load_tds(const std::string& base_path, int32_t kind, des& out) {
  return load(base_path + tds_extension(kind), file_form::tds, out);
}

bool load_ads(const std::string& base_path, int32_t kind, des& out) {
  return load(base_path + ads_extension(kind), file_form::ads, out);
}

bool load_tds(const std::string& base_path, int32_t kind, flat_graph& out) {
  const std::string path = base_path + tds_extension(kind);
  const int got = load_flat(path, out);
  if (got >= 0) return got == 1;
  des d;
  if (!load(path, file_form::tds, d)) return false;
  out = to_flat(d);
  return true;
}

bool import_des(const std::string& base_path, int32_t kind, des& out) {
  return load(base_path + (kind == -1 ? ".DAT" : ".DES"), file_form::untimed, out);
}

std::string tds_bytes(const des& d) { return des_bytes(d, true); }

std::string tds_bytes(const flat_graph& g) {
  std::string bytes;
  writer w;
  w.str = &bytes;
  w.kind = g.kind;
  if (!write_des(w, flat_source{g}, true).empty()) bytes.clear();
  return bytes;
}

std::string ads_bytes(const des& d) { return des_bytes(d, false); }

}  // namespace korv
