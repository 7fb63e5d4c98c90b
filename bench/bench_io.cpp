// Load and store of a large TDS (10^7 transitions), also in the flat view,
// against a plain read and write of the same
// bytes, and against copying the same DES in memory and building it from
// nothing (the allocation of states and transition lists that every load
// has to do, with one list per state: the floor of a load).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench_files.h"
#include "model/io_desff.h"

namespace {

using namespace korv;
using bench::work_dir;

constexpr int32_t STATES = 1000000;
constexpr int TRANS_PER_STATE = 10;

// 1,000,000 states with 10 transitions each, every tenth state marked.
const des& big_tds() {
  static const des d = [] {
    des g;
    g.states.resize(STATES);
    std::mt19937 rng(7);
    for (int32_t s = 0; s < STATES; ++s) {
      auto& tr = g.states[size_t(s)].trans;
      tr.reserve(TRANS_PER_STATE);
      for (int k = 0; k < TRANS_PER_STATE; ++k)
        tr.push_back({int32_t(rng() % STATES), uint16_t(k * 37 + rng() % 37)});
      std::sort(tr.begin(), tr.end());
      if (s % 10 == 0) set_marked(g.states[size_t(s)], true);
    }
    g.forcible = {1, 3, 5};
    return g;
  }();
  return d;
}

const std::string& big_bytes() {
  static const std::string b = tds_bytes(big_tds());
  return b;
}

void plain_write(const std::string& path, const std::string& b) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || ::write(fd, b.data(), b.size()) != ssize_t(b.size())) std::abort();
  ::close(fd);
}

void BM_store_tds(benchmark::State& st) {
  const des& d = big_tds();
  for (auto _ : st) benchmark::DoNotOptimize(store_tds(work_dir() + "BIG", d));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(big_bytes().size()));
}
BENCHMARK(BM_store_tds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_plain_write(benchmark::State& st) {
  const std::string& b = big_bytes();
  for (auto _ : st) plain_write(work_dir() + "PLAIN.TDS", b);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_plain_write)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_load_tds(benchmark::State& st) {
  plain_write(work_dir() + "LOAD.TDS", big_bytes());
  des d;
  for (auto _ : st) {
    if (!load_tds(work_dir() + "LOAD", 0, d)) std::abort();
    benchmark::DoNotOptimize(d.states.data());
    st.PauseTiming();  // freeing the DES is not part of the load
    d = des{};
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(big_bytes().size()));
}
BENCHMARK(BM_load_tds)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file loaded straight into the flat view, as the procedures
// that only read their input do.
void BM_load_tds_flat(benchmark::State& st) {
  plain_write(work_dir() + "LOAD.TDS", big_bytes());
  flat_graph g;
  for (auto _ : st) {
    if (!load_tds(work_dir() + "LOAD", 0, g)) std::abort();
    benchmark::DoNotOptimize(g.tran.data());
    st.PauseTiming();
    g = flat_graph{};
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(big_bytes().size()));
}
BENCHMARK(BM_load_tds_flat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_store_tds_flat(benchmark::State& st) {
  const flat_graph g = to_flat(big_tds());
  for (auto _ : st) benchmark::DoNotOptimize(store_tds(work_dir() + "BIGF", g));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(big_bytes().size()));
}
BENCHMARK(BM_store_tds_flat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_plain_read(benchmark::State& st) {
  const std::string path = work_dir() + "LOAD.TDS";
  plain_write(path, big_bytes());
  for (auto _ : st) {
    int fd = ::open(path.c_str(), O_RDONLY);
    size_t size = big_bytes().size();
    std::unique_ptr<char[]> buf(new char[size]);
    if (fd < 0 || ::read(fd, buf.get(), size) != ssize_t(size)) std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(buf.get());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(big_bytes().size()));
}
BENCHMARK(BM_plain_read)->Unit(benchmark::kMillisecond)->UseRealTime();

// The in-memory part of a load on its own: the same states and transition
// lists built by copying, no file involved.
void BM_copy_in_memory(benchmark::State& st) {
  const des& src = big_tds();
  des d;
  for (auto _ : st) {
    d = src;
    benchmark::DoNotOptimize(d.states.data());
    st.PauseTiming();
    d = des{};
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(big_bytes().size()));
}
BENCHMARK(BM_copy_in_memory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a load: the same million states and ten million
// transitions built in state order, each list allocated once at its size
// and filled, with no file and no parsing.
void BM_build_in_memory(benchmark::State& st) {
  des d;
  for (auto _ : st) {
    d.states.reserve(STATES);
    uint32_t x = 1;
    for (int32_t s = 0; s < STATES; ++s) {
      des_state& ds = d.states.emplace_back();
      ds.flags = s % 10 == 0 ? MARK_BIT : 0;
      des_tran t[TRANS_PER_STATE];
      for (int k = 0; k < TRANS_PER_STATE; ++k) {
        x = x * 1664525u + 1013904223u;
        t[k] = {int32_t(x % STATES), uint16_t(k * 37)};
      }
      ds.trans.assign(t, t + TRANS_PER_STATE);
    }
    benchmark::DoNotOptimize(d.states.data());
    st.PauseTiming();
    d = des{};
    st.ResumeTiming();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(big_bytes().size()));
}
BENCHMARK(BM_build_in_memory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
