// Product, Meet and Supcon on generated models whose product has about
// 10^4 .. 2*10^6 states, and Sync of two 100,000-state inputs whose
// reachable product is small.  Counters: product states and transitions per
// second, and the process's peak resident memory so far.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>

#include "control/supcon.h"
#include "ops/product.h"

#include "bench_process.h"

namespace korv {
namespace {

using bench::peak_mb;

// A ring on its own event `ring` (so the product of two rings reaches every
// pair) plus the uncontrollable events 0 (tick), 2, 4 and the controllable
// 3, 5 to random targets, each present with its chance.
struct shape {
  double uncontrollable = 0.75;
  double controllable = 0.75;
};
des ring_generator(int32_t n, uint16_t ring, uint32_t seed, shape sh = {}) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> st(0, n - 1);
  std::uniform_real_distribution<double> u(0, 1);
  des d;
  d.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    add_tran(d, i, ring, (i + 1) % n);
    for (uint16_t e : {0, 2, 3, 4, 5})
      if (u(rng) < (is_controllable(e) ? sh.controllable : sh.uncontrollable))
        add_tran(d, i, e, st(rng));
    set_marked(d.states[size_t(i)], i % 7 == 0);
  }
  return d;
}

// Supcon inputs: a plant with few uncontrollable transitions, so that the
// states removed stay a small share, and a legal generator that allows
// every uncontrollable event except in about 1% of its states.
des supcon_plant(int32_t n) { return ring_generator(n, 1, 5, {0.15, 0.9}); }
des supcon_legal(int32_t n) { return ring_generator(n, 1, 6, {0.99, 0.9}); }

void report(benchmark::State& state, int64_t states, int64_t trans) {
  state.counters["states"] = double(states);
  state.counters["transitions"] = double(trans);
  state.counters["states/s"] =
      benchmark::Counter(double(states) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["trans/s"] =
      benchmark::Counter(double(trans) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peak_mb();
}

int32_t side(benchmark::State& state) { return int32_t(std::lround(std::sqrt(double(state.range(0))))); }

void BM_Sync(benchmark::State& state) {
  const int32_t n = side(state);
  des a0 = ring_generator(n, 1, 1), b0 = ring_generator(n, 7, 2);
  int64_t s = 0, t = 0;
  for (auto _ : state) {
    state.PauseTiming();
    des a = a0, b = b0;
    state.ResumeTiming();
    des p = sync_product(a, b);
    s = state_count(p);
    t = transition_count(p);
    benchmark::DoNotOptimize(p.states.data());
  }
  report(state, s, t);
}

void BM_Meet(benchmark::State& state) {
  const int32_t n = side(state);
  des a = ring_generator(n, 1, 3), b = ring_generator(n, 1, 4);
  int64_t s = 0, t = 0;
  for (auto _ : state) {
    des p = meet_product(a, b);
    s = state_count(p);
    t = transition_count(p);
    benchmark::DoNotOptimize(p.states.data());
  }
  report(state, s, t);
}

// Untimed-style: no forcible events, tick an ordinary uncontrollable event.
void BM_SupconFixpoint(benchmark::State& state) {
  const int32_t n = side(state);
  des plant = supcon_plant(n);
  des legal = supcon_legal(n);
  int64_t s = 0, t = 0, kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pair_map map;
    des cand = product_common(plant, legal, &map);
    s = state_count(cand);
    t = transition_count(cand);
    state.ResumeTiming();
    supcon_fixpoint(plant, cand, map);
    kept = state_count(cand);
    benchmark::DoNotOptimize(cand.states.data());
  }
  report(state, s, t);
  state.counters["kept_states"] = double(kept);
}

void BM_Supcon(benchmark::State& state) {
  const int32_t n = side(state);
  des plant = supcon_plant(n);
  des legal = supcon_legal(n);
  // Only the counts: a candidate kept alive here would inflate peak_MB.
  int64_t cand_states = 0, cand_trans = 0;
  {
    const des cand = product_common(plant, legal);
    cand_states = state_count(cand);
    cand_trans = transition_count(cand);
  }
  int64_t kept = 0;
  for (auto _ : state) {
    des r = supcon(plant, legal);
    kept = state_count(r);
    benchmark::DoNotOptimize(r.states.data());
  }
  // Rates per state and transition of the product worked on.
  report(state, cand_states, cand_trans);
  state.counters["kept_states"] = double(kept);
}

// Two 100,000-state chains that share their events; the second offers them
// only on its first 100 states, so the reachable product stays small.
void BM_SyncLargeInputsSmallProduct(benchmark::State& state) {
  const int32_t n = 100000;
  des a, b;
  a.states.resize(size_t(n));
  b.states.resize(size_t(n));
  for (int32_t i = 0; i + 1 < n; ++i) {
    add_tran(a, i, 1, i + 1);
    add_tran(a, i, 3, i);
    if (i >= 100) continue;
    add_tran(b, i, 1, i + 1);
    add_tran(b, i, 3, i);
  }
  int64_t s = 0, t = 0;
  for (auto _ : state) {
    des p = product_common(a, b);
    s = state_count(p);
    t = transition_count(p);
    benchmark::DoNotOptimize(p.states.data());
  }
  report(state, s, t);
}

#define SIZES ->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Sync) SIZES;
BENCHMARK(BM_Meet) SIZES;
BENCHMARK(BM_SupconFixpoint) SIZES;
BENCHMARK(BM_Supcon) SIZES;
BENCHMARK(BM_SyncLargeInputsSmallProduct)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korv
