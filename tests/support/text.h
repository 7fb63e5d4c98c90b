// Small text helpers of the tests, free of the fixture (the console's own
// tests use them too).
#pragma once

#include <string>
#include <string_view>

namespace korv::test {

// A screen row without its trailing spaces.
inline std::string trimmed(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

// A typed answer: the text, then Enter.
inline std::string k(std::string_view s) { return std::string(s) + '\r'; }
inline std::string k(int v) { return std::to_string(v) + '\r'; }

}  // namespace korv::test
