// A text buffer with the few printf conversions the listings and exports
// need (%d, %5d, %-4d and the like), written without printf so that a
// listing of a million transitions costs little more than writing its
// bytes.  It either grows to hold the whole text or hands it on in chunks.
// Used inside formats/ only.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace korv::fmt {

class text_buf {
 public:
  explicit text_buf(size_t reserve = 4096) { s_.resize(reserve < 64 ? 64 : reserve); }
  // A buffer of `chunk` bytes handed to `flush` whenever it is full (and by
  // finish()), for texts written out piece by piece rather than kept whole.
  text_buf(size_t chunk, const std::function<void(std::string_view)>& flush)
      : flush_(&flush) {
    s_.resize(chunk < 4096 ? 4096 : chunk);
  }
  // Hands the rest to the flush function.
  void finish() {
    if (flush_ && n_ > 0) (*flush_)(std::string_view(s_.data(), n_));
    n_ = 0;
  }

  // The text written so far; the buffer is left empty.
  std::string take() {
    s_.resize(n_);
    n_ = 0;
    return std::move(s_);
  }
  size_t size() const { return n_; }
  std::string_view view() const { return {s_.data(), n_}; }

  // Room for `k` more characters; returns where they go (advance with put_n).
  char* room(size_t k) {
    if (n_ + k > s_.size()) grow(k);
    return s_.data() + n_;
  }
  void advance(size_t k) { n_ += k; }

  void str(std::string_view t) {
    std::memcpy(room(t.size()), t.data(), t.size());
    n_ += t.size();
  }
  void ch(char c) {
    *room(1) = c;
    ++n_;
  }
  void blanks(int k) {
    if (k <= 0) return;
    std::memset(room(size_t(k)), ' ', size_t(k));
    n_ += size_t(k);
  }
  // "%*ld" (right-aligned in `width`), "%-*ld" (left-aligned) and "%ld".
  void right(long v, int width) { number(v, width, false); }
  void left(long v, int width) { number(v, width, true); }
  void num(long v) { number(v, 0, false); }

  // The number of decimal digits of v.
  static int digit_count(unsigned long v) {
    int n = 1;
    for (; v >= 10000; v /= 10000) n += 4;
    return v >= 1000 ? n + 3 : v >= 100 ? n + 2 : v >= 10 ? n + 1 : n;
  }
  // The digits of v written at `p`; returns the position behind them.
  static char* digits_at(char* p, unsigned long v) {
    char* end = p + digit_count(v);
    digits_back(end, v);
    return end;
  }

  // The decimal digits of v >= 0 written backwards from `end`; returns the
  // first digit's position.
  static char* digits_back(char* end, unsigned long v) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (v >= 100) {
      unsigned long q = v / 100;
      unsigned r = unsigned(v - q * 100);
      end -= 2;
      end[0] = pairs[2 * r];
      end[1] = pairs[2 * r + 1];
      v = q;
    }
    if (v >= 10) {
      end -= 2;
      end[0] = pairs[2 * v];
      end[1] = pairs[2 * v + 1];
    } else {
      *--end = char('0' + v);
    }
    return end;
  }

 private:
  void grow(size_t k) {
    if (flush_) {
      finish();
      if (k <= s_.size()) return;
    }
    size_t want = s_.size() * 2;
    if (want < n_ + k) want = n_ + k;
    s_.resize(want);
  }
  void number(long v, int width, bool left_align) {
    char tmp[24];
    char* end = tmp + sizeof tmp;
    char* p;
    if (v < 0) {
      p = digits_back(end, 0UL - static_cast<unsigned long>(v));
      *--p = '-';
    } else {
      p = digits_back(end, static_cast<unsigned long>(v));
    }
    const int len = int(end - p);
    const int pad = width > len ? width - len : 0;
    char* out = room(size_t(len + pad));
    if (!left_align) {
      std::memset(out, ' ', size_t(pad));
      out += pad;
    }
    std::memcpy(out, p, size_t(len));
    if (left_align) std::memset(out + len, ' ', size_t(pad));
    n_ += size_t(len + pad);
  }

  std::string s_;
  size_t n_ = 0;
  const std::function<void(std::string_view)>* flush_ = nullptr;
};

}  // namespace korv::fmt
