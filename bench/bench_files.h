// A scratch folder for the benchmarks that go through real files, removed
// when the benchmark program ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace korv::bench {

inline const std::string& work_dir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "korv-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(work_dir()); });
    return t + "/";
  }();
  return dir;
}

}  // namespace korv::bench
