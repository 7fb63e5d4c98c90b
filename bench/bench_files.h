// A scratch folder for the benchmarks that go through real files, removed
// when the benchmark program ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace korv::bench {

inline const std::string& work_dir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "korv-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    return t + "/";
  }();
  // Registered once the name is built, so the removal runs before the
  // name itself is destroyed at exit.
  static const bool removed_at_exit = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  (void)removed_at_exit;
  return dir;
}

}  // namespace korv::bench
