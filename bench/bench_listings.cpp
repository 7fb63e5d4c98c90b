// The text listing and the DOT text of a DES with 1,000,000 transitions,
// each made and written, against a plain write of the same bytes the same
// way (the floor: the writers should cost little more than the write).  The
// listing is filed whole (temporary file, rename); the DOT text is written
// piece by piece to a scratch file, as CE hands it to dot.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>

#include "bench_files.h"
#include "formats/graphviz.h"
#include "formats/listings.h"
#include "model/text_file.h"

namespace {

using namespace korv;
using bench::work_dir;

constexpr int32_t STATES = 100000;
constexpr int TRANS_PER_STATE = 10;

// 100,000 states with 10 transitions each (tick among them), every tenth
// state marked, every hundredth vocal.
const des& big_des() {
  static const des d = [] {
    des g;
    g.states.resize(STATES);
    std::mt19937 rng(11);
    for (int32_t s = 0; s < STATES; ++s) {
      auto& tr = g.states[size_t(s)].trans;
      for (int k = 0; k < TRANS_PER_STATE; ++k)
        tr.push_back({int32_t(rng() % STATES), uint16_t(k * 20 + rng() % 20)});
      std::sort(tr.begin(), tr.end());
      tr.erase(std::unique(tr.begin(), tr.end()), tr.end());
      if (s % 10 == 0) set_marked(g.states[size_t(s)], true);
      if (s % 100 == 0) set_vocal_output(g.states[size_t(s)], 10 + s % 90);
    }
    g.forcible = {1, 3, 5};
    return g;
  }();
  return d;
}

std::tm when() {
  std::time_t t = 0;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

void file(benchmark::State& state, const std::string& path, const std::string& bytes) {
  std::string error;
  if (!write_text_file(path, bytes, error)) state.SkipWithError(error.c_str());
}

void BM_plain_write_pds(benchmark::State& state) {
  const std::string bytes = write_pds("BIG", big_des(), listing_kind::tds);
  const std::string path = work_dir() + "PLAIN.PDS";
  for (auto _ : state) file(state, path, bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_plain_write_pds)->Unit(benchmark::kMillisecond);

void BM_write_pds(benchmark::State& state) {
  const des& d = big_des();
  const std::string path = work_dir() + "BIG.PDS";
  size_t size = 0;
  for (auto _ : state) {
    const std::string bytes = write_pds("BIG", d, listing_kind::tds);
    size = bytes.size();
    file(state, path, bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_write_pds)->Unit(benchmark::kMillisecond);

// The DOT text goes to a temporary file of its own, written as it is made.
int open_scratch(benchmark::State& state, const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) state.SkipWithError("cannot create the scratch file");
  return fd;
}

void BM_plain_write_dot(benchmark::State& state) {
  const std::string bytes = write_dot(big_des(), "BIG", dot_kind::tds, when());
  const std::string path = work_dir() + "PLAIN.dot";
  for (auto _ : state) {
    int fd = open_scratch(state, path);
    for (size_t at = 0; at < bytes.size();) {
      ssize_t w = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (w <= 0) break;
      at += size_t(w);
    }
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_plain_write_dot)->Unit(benchmark::kMillisecond);

void BM_write_dot(benchmark::State& state) {
  const des& d = big_des();
  const std::string path = work_dir() + "BIG.dot";
  const size_t size = write_dot(d, "BIG", dot_kind::tds, when()).size();
  for (auto _ : state) {
    int fd = open_scratch(state, path);
    if (!write_dot_to(fd, d, "BIG", dot_kind::tds, when())) state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_write_dot)->Unit(benchmark::kMillisecond);

}  // namespace
