// Isomorph of two renumberings of one deterministic TDS of 10^4, 10^5 and
// 10^6 states (4 transitions each, all reachable), on flat inputs, through
// loaded files and on editable inputs, and Nonconflict of two
// rings whose product has about 10^4, 10^5 and 10^6 states: the time per
// transition (items/s) should stay flat as they grow.  The walk reads each
// state's lists once and looks at each transition once; with targets and
// renumberings at random, what grows with the size is how far its reads
// lie from the cache (BM_isomorph_near has the same walk with near ones).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "bench_files.h"
#include "model/io_desff.h"
#include "ops/checks.h"
#include "ops/isomorph.h"

namespace {

using namespace korv;

des renumbered(const des& d, const std::vector<int32_t>& f) {
  des r;
  r.states.resize(d.states.size());
  for (size_t i = 0; i < d.states.size(); ++i) {
    des_state& s = r.states[size_t(f[i])];
    s.flags = d.states[i].flags;
    s.trans = d.states[i].trans;
    for (des_tran& t : s.trans) t.target = f[size_t(t.target)];
    std::sort(s.trans.begin(), s.trans.end());
  }
  // Copied once more, so that the lists lie on the heap in state order as
  // a load lays them out (the renumbering allocated them in the old order).
  return des(r);
}

// Two renumberings (state 0 kept) of one deterministic TDS of n states,
// 4 transitions each, all reachable.
std::pair<des, des> renumberings(int32_t n) {
  std::mt19937 rng(5);
  des g;
  g.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    add_tran(g, i, 1, (i + 1) % n);  // all reachable
    for (uint16_t e : {2, 3, 4}) add_tran(g, i, e, int32_t(rng() % uint32_t(n)));
    if (rng() % 5 == 0) set_marked(g.states[size_t(i)], true);
  }
  std::vector<int32_t> f1(static_cast<size_t>(n)), f2(static_cast<size_t>(n));
  std::iota(f1.begin(), f1.end(), 0);
  std::shuffle(f1.begin() + 1, f1.end(), rng);
  std::iota(f2.begin(), f2.end(), 0);
  std::shuffle(f2.begin() + 1, f2.end(), rng);
  return {renumbered(g, f1), renumbered(g, f2)};
}

// The TDS procedure's case: both inputs in the flat view a load gives.
void isomorph_flat(benchmark::State& state, const std::pair<des, des>& inputs) {
  const flat_graph a = to_flat(inputs.first), b = to_flat(inputs.second);
  std::vector<int32_t> corr;
  for (auto _ : state) {
    if (!iso_test(a, b, false, corr)) state.SkipWithError("not isomorphic");
    benchmark::DoNotOptimize(corr.data());
  }
  state.SetItemsProcessed(state.iterations() * transition_count(a));
}

void BM_isomorph(benchmark::State& state) {
  isomorph_flat(state, renumberings(int32_t(state.range(0))));
}

BENCHMARK(BM_isomorph)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same walk where each state's transitions stay near it and the
// renumberings only shuffle blocks of 256 states: the work per transition
// is that of BM_isomorph, but the walk's reads stay in the cache however
// large the DES.  Against BM_isomorph it shows how much of the time there
// goes to waiting on memory rather than to the walk itself.
std::pair<des, des> near_renumberings(int32_t n) {
  std::mt19937 rng(5);
  des g;
  g.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    add_tran(g, i, 1, (i + 1) % n);
    for (uint16_t e : {2, 3, 4}) add_tran(g, i, e, int32_t((i + int32_t(rng() % 64)) % n));
    if (rng() % 5 == 0) set_marked(g.states[size_t(i)], true);
  }
  std::vector<int32_t> f1(static_cast<size_t>(n)), f2(static_cast<size_t>(n));
  std::iota(f1.begin(), f1.end(), 0);
  std::iota(f2.begin(), f2.end(), 0);
  for (int32_t b = 0; b < n; b += 256) {
    const int32_t lo = std::max(b, 1), hi = std::min(b + 256, n);
    if (lo >= hi) continue;
    std::shuffle(f1.begin() + lo, f1.begin() + hi, rng);
    std::shuffle(f2.begin() + lo, f2.begin() + hi, rng);
  }
  return {renumbered(g, f1), renumbered(g, f2)};
}

void BM_isomorph_near(benchmark::State& state) {
  isomorph_flat(state, near_renumberings(int32_t(state.range(0))));
}

BENCHMARK(BM_isomorph_near)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The TDS procedure's computation whole: both files loaded flat, then the
// test.
void BM_isomorph_files(benchmark::State& state) {
  const auto [da, db] = renumberings(int32_t(state.range(0)));
  const std::string a = bench::work_dir() + "ISO_A", b = bench::work_dir() + "ISO_B";
  if (store_tds(a, da) == 0 || store_tds(b, db) == 0) state.SkipWithError("store failed");
  std::vector<int32_t> corr;
  for (auto _ : state) {
    flat_graph ga, gb;
    if (!load_tds(a, 0, ga) || !load_tds(b, 0, gb)) state.SkipWithError("load failed");
    if (!iso_test(ga, gb, false, corr)) state.SkipWithError("not isomorphic");
    benchmark::DoNotOptimize(corr.data());
  }
  state.SetItemsProcessed(state.iterations() * transition_count(da));
}

BENCHMARK(BM_isomorph_files)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Editable inputs (the ADS procedure's case): copied flat first.
void BM_isomorph_editable(benchmark::State& state) {
  const auto [a, b] = renumberings(int32_t(state.range(0)));
  std::vector<int32_t> corr;
  for (auto _ : state) {
    if (!iso_test(a, b, false, corr)) state.SkipWithError("not isomorphic");
    benchmark::DoNotOptimize(corr.data());
  }
  state.SetItemsProcessed(state.iterations() * transition_count(a));
}

BENCHMARK(BM_isomorph_editable)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// Two rings of coprime sizes on the shared events 1 and 3: their product
// reaches nearly every pair.  Each marks one state in ten, so the product
// is nonconflicting and the whole of it is searched.
des ring(int32_t n, int32_t mult) {
  des d;
  d.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    add_tran(d, i, 1, (i + 1) % n);
    add_tran(d, i, 3, int32_t((int64_t(i) * mult + 1) % n));
    if (i % 10 == 0) set_marked(d.states[size_t(i)], true);
  }
  return d;
}

void BM_nonconflict(benchmark::State& state) {
  const int32_t side = int32_t(std::lround(std::sqrt(double(state.range(0)))));
  const des a = ring(side, 3), b = ring(side + 1, 5);
  for (auto _ : state) {
    const bool ok = nonconflicting(a, b);
    benchmark::DoNotOptimize(ok);
  }
  // Two joint moves per product state.
  state.SetItemsProcessed(state.iterations() * 2 * int64_t(side) * (side + 1));
}

BENCHMARK(BM_nonconflict)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The hard shape for the search: the marker is reached only against the
// numbering.  State 0 moves to each state of a chain that runs back down to
// the marked state 1 (the second TDS only offers both events), so the
// marks spread one state per pass and the backward search takes the rest.
void BM_nonconflict_against_numbering(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  des a;
  a.states.resize(size_t(n));
  for (int32_t i = 1; i < n; ++i) add_tran(a, 0, 1, i);
  for (int32_t i = 2; i < n; ++i) add_tran(a, i, 3, i - 1);
  set_marked(a.states[1], true);
  des b;
  b.states.resize(1);
  add_tran(b, 0, 1, 0);
  add_tran(b, 0, 3, 0);
  set_marked(b.states[0], true);
  for (auto _ : state) {
    const bool ok = nonconflicting(a, b);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * (2 * int64_t(n) - 3));
}

BENCHMARK(BM_nonconflict_against_numbering)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
