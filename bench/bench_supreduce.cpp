// Supreduce on Supcon supervisors.  A small timed factory: k machines in a
// line, each started (controllable) and finishing (uncontrollable) with the
// tick in both states, and buffers of capacity c between neighbours; the
// supervisor keeps every buffer from over- and underflow and has about
// 10^3, 10^4 and 10^5 states for (4,3), (5,4) and (6,4).  Half of its pairs
// of states are consistent, so the estimate, which decides every
// consistent pair, is run up to 10^4 states; at 10^5 the cells alone are
// timed.  A sparse family, where few pairs are consistent, runs whole at
// 10^3, 10^4 and 10^5 states.  Counters: supervisor and reduced states, the
// estimate, and the process's peak resident memory so far.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "control/reduce.h"
#include "control/supcon.h"
#include "ops/events.h"
#include "ops/product.h"

#include "bench_process.h"

namespace korv {
namespace {

using bench::peak_mb;

uint16_t start_of(int i) { return uint16_t(10 * i + 1); }
uint16_t finish_of(int i) { return uint16_t(10 * i + 2); }

des machine(int i) {
  des d;
  d.states.resize(2);
  add_tran(d, 0, TICK, 0);
  add_tran(d, 0, start_of(i), 1);
  add_tran(d, 1, TICK, 1);
  add_tran(d, 1, finish_of(i), 0);
  set_marked(d.states[0], true);
  return d;
}

// Buffer between machine i and i + 1: finish_i puts, start_{i+1} takes.
des buffer(int i, int c) {
  des d;
  d.states.resize(size_t(c + 1));
  for (int k = 0; k <= c; ++k) {
    if (k < c) add_tran(d, k, finish_of(i), k + 1);
    if (k > 0) add_tran(d, k, start_of(i + 1), k - 1);
  }
  set_marked(d.states[0], true);
  return d;
}

struct factory {
  des plant, sup;
};

factory make_factory(int k, int c) {
  factory f;
  f.plant = machine(0);
  for (int i = 1; i < k; ++i) {
    des m = machine(i);
    f.plant = sync_product(f.plant, m);
  }
  des legal = buffer(0, c);
  for (int i = 1; i + 1 < k; ++i) {
    des b = buffer(i, c);
    legal = sync_product(legal, b);
  }
  event_set missing = collect_events(f.plant.states);
  event_set_remove(missing, collect_events(legal.states));
  add_selfloops(legal, missing);
  f.sup = supcon(f.plant, legal);
  return f;
}

// Supreduce of the factory's supervisor, with or without the estimate.
void run_supreduce(benchmark::State& state, bool estimate) {
  const factory f = make_factory(int(state.range(0)), int(state.range(1)));
  reduce_result r;
  for (auto _ : state) {
    pair_map m;
    des loop = product_common(f.plant, f.sup, &m);
    const disable_sets d = supervisor_disable_data(state_count(f.sup), f.plant, loop, m);
    loop = des{};
    r = reduce_supervisor(f.plant, f.sup, d, estimate);
    benchmark::DoNotOptimize(r.reduced.states.data());
  }
  state.counters["sup_states"] = double(state_count(f.sup));
  state.counters["reduced"] = double(state_count(r.reduced));
  if (estimate) state.counters["estimate"] = double(r.estimate);
  state.counters["peak_MB"] = peak_mb();
}

void BM_Supreduce(benchmark::State& state) { run_supreduce(state, true); }

// Supreduce's cells alone, without the estimate, for the largest supervisor.
void BM_SupreduceCells(benchmark::State& state) { run_supreduce(state, false); }

// A one-state plant offering twelve controllable events and a random legal
// generator (every state reached along event 1, each other event present
// with chance 1/2, half the states marked): its Supcon supervisor disables
// at each state what it does not offer, so few pairs of states are
// consistent and the estimate looks at few pairs.
void BM_SupreduceSparse(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  des plant;
  plant.states.resize(1);
  for (uint16_t e = 1; e <= 23; e += 2) add_tran(plant, 0, e, 0);
  set_marked(plant.states[0], true);
  des legal;
  legal.states.resize(size_t(n));
  uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int32_t p = 0; p < n; ++p) {
    add_tran(legal, p, 1, (p + 1) % n);
    for (uint16_t e = 3; e <= 23; e += 2)
      if (next() & 1) add_tran(legal, p, e, int32_t(next() % uint64_t(n)));
    set_marked(legal.states[size_t(p)], next() & 1);
  }
  const des sup = supcon(plant, legal);
  reduce_result r;
  for (auto _ : state) {
    pair_map m;
    des loop = product_common(plant, sup, &m);
    const disable_sets d = supervisor_disable_data(state_count(sup), plant, loop, m);
    loop = des{};
    r = reduce_supervisor(plant, sup, d);
    benchmark::DoNotOptimize(r.reduced.states.data());
  }
  state.counters["sup_states"] = double(state_count(sup));
  state.counters["reduced"] = double(state_count(r.reduced));
  state.counters["estimate"] = double(r.estimate);
  state.counters["peak_MB"] = peak_mb();
}

BENCHMARK(BM_SupreduceSparse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SupreduceCells)->Args({6, 4})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Supreduce)->Args({4, 3})->Args({5, 4})->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace korv
