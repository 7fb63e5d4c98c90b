// Trim and breadth-first recode of generated TDS of 10^5, 10^6 and 10^7
// transitions: the time per transition (items/s) should stay flat as the
// size grows.  And reading a template of 10^6 transitions against loading
// the same DES from its binary file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "bench_files.h"
#include "formats/templates.h"
#include "model/io_desff.h"
#include "ops/reach.h"

namespace {

using namespace korv;
using bench::work_dir;

constexpr int TRANS_PER_STATE = 10;

// n states, 10 transitions each.  The first 90% reach each other and every
// tenth of them is marked; the next 5% only reach each other (blocking);
// the last 5% are unreachable.  Trim therefore removes 10% of the states.
const des& graph(int64_t transitions) {
  static std::map<int64_t, des> cache;
  auto it = cache.find(transitions);
  if (it != cache.end()) return it->second;
  const int32_t n = int32_t(transitions / TRANS_PER_STATE);
  const int32_t live = n / 10 * 9, dead = n / 20 * 19;
  des g;
  g.states.resize(size_t(n));
  std::mt19937 rng(11);
  for (int32_t s = 0; s < n; ++s) {
    auto& tr = g.states[size_t(s)].trans;
    tr.reserve(TRANS_PER_STATE);
    for (int k = 0; k < TRANS_PER_STATE; ++k) {
      int32_t t = s < live ? int32_t(rng() % uint32_t(dead))
                  : s < dead ? live + int32_t(rng() % uint32_t(dead - live))
                             : int32_t(rng() % uint32_t(n));
      tr.push_back({t, uint16_t(k * 90 + rng() % 90)});
    }
    std::sort(tr.begin(), tr.end());
    if (s < live && s % 10 == 0) set_marked(g.states[size_t(s)], true);
  }
  g.forcible = {1, 91, 181};
  return cache.emplace(transitions, std::move(g)).first->second;
}

template <void (*op)(des&)>
void run_op(benchmark::State& state) {
  const des& src = graph(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    des d = src;
    state.ResumeTiming();
    op(d);
    benchmark::DoNotOptimize(d.states.data());
    state.PauseTiming();
    d = des{};  // freeing is not part of the operation
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_trim_tds(benchmark::State& s) { run_op<trim_tds>(s); }
void BM_bfs_recode_tds(benchmark::State& s) { run_op<bfs_recode_tds>(s); }
BENCHMARK(BM_trim_tds)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bfs_recode_tds)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

// The same 10^6-transition DES as a template file and as a binary file.
void prepare_files() {
  static bool done = false;
  if (done) return;
  des d = graph(1000000);
  d.forcible.clear();
  if (store_tds(work_dir() + "G", d) == 0) std::abort();
  std::string error;
  if (!write_template_file(work_dir() + "G.ATS", filled_template("G", template_kind::ats, d), error))
    std::abort();
  done = true;
}

void BM_read_template_1e6(benchmark::State& state) {
  prepare_files();
  for (auto _ : state) {
    template_result r = read_template(work_dir() + "G.ATS", template_kind::ats, template_mode::report);
    if (!r.ok()) state.SkipWithError("template refused");
    benchmark::DoNotOptimize(r.d.states.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_load_binary_1e6(benchmark::State& state) {
  prepare_files();
  for (auto _ : state) {
    des d;
    if (!load_tds(work_dir() + "G", 0, d)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(d.states.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}

BENCHMARK(BM_read_template_1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_binary_1e6)->Unit(benchmark::kMillisecond);

}  // namespace
