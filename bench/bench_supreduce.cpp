// Supreduce on Supcon supervisors of a small timed factory: k machines in a
// line, each started (controllable) and finishing (uncontrollable) with the
// tick in both states, and buffers of capacity c between neighbours.  The
// supervisor keeps every buffer from over- and underflow; its size grows as
// 2^k (c+1)^(k-1), about 10^3, 10^4 and 10^5 states for the three cases.
// Counters: supervisor and reduced states, the estimate, and the process's
// peak resident memory so far.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "control/reduce.h"
#include "control/supcon.h"
#include "ops/events.h"
#include "ops/product.h"

namespace korv {
namespace {

double peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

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

void BM_Supreduce(benchmark::State& state) {
  const factory f = make_factory(int(state.range(0)), int(state.range(1)));
  reduce_result r;
  for (auto _ : state) {
    pair_map m;
    des loop = product_common(f.plant, f.sup, &m);
    const disable_sets d = supervisor_disable_data(state_count(f.sup), f.plant, loop, m);
    loop = des{};
    r = reduce_supervisor(f.plant, f.sup, d);
    benchmark::DoNotOptimize(r.reduced.states.data());
  }
  state.counters["sup_states"] = double(state_count(f.sup));
  state.counters["reduced"] = double(state_count(r.reduced));
  state.counters["estimate"] = double(r.estimate);
  state.counters["peak_MB"] = peak_mb();
}

// The cells alone (Localize's engine with the full control data, so no
// estimate), for the largest supervisor.
void BM_SupreduceCells(benchmark::State& state) {
  const factory f = make_factory(int(state.range(0)), int(state.range(1)));
  reduce_result r;
  for (auto _ : state) {
    pair_map m;
    des loop = product_common(f.plant, f.sup, &m);
    const disable_sets d = supervisor_disable_data(state_count(f.sup), f.plant, loop, m);
    loop = des{};
    r = localize_supervisor(f.plant, f.sup, d);
    benchmark::DoNotOptimize(r.reduced.states.data());
  }
  state.counters["sup_states"] = double(state_count(f.sup));
  state.counters["reduced"] = double(state_count(r.reduced));
  state.counters["peak_MB"] = peak_mb();
}

BENCHMARK(BM_SupreduceCells)->Args({6, 4})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Supreduce)->Args({4, 3})->Args({5, 4})->Args({6, 4})->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace korv
