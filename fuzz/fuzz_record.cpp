// The batch record parser on any script: splitting, parsing, lists, numbers
// and the name rule.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/batch.h"
#include "shell/shell.h"

// Runs each record of an arbitrary script through the parser, the name rule, lists and numbers and
// ignores the results, so only a crash or a sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korv;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& rec : split_records(text)) {
    batch_record r;
    std::string error;
    if (!parse_record(rec, r, error)) continue;
    name_problem(r.result);
    for (const std::string& a : r.args) {
      std::string tag;
      std::vector<std::string> items;
      if (!parse_list(a, tag, items)) {
        name_problem(a);
        continue;
      }
      for (const std::string& it : items) {
        int64_t v;
        parse_number(it, v);
        std::vector<std::string> inner;
        // Items can be lists themselves: [tran [0,1,1],[1,0,0]] yields [0,1,1], parsed here one
        // level down.
        parse_list(it, tag, inner);
      }
    }
  }
  return 0;
}
