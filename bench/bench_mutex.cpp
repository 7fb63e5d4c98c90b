// Mutex of two TDS whose synchronous product has 10^4, 10^5 and 10^6
// states (the grid of two rings on disjoint events, tick shared), one pair
// in a hundred excluded: the time per product transition (items/s) should
// stay flat as the product grows.
#include <benchmark/benchmark.h>


#include <algorithm>
#include <cmath>
#include <random>

#include "ops/mutex.h"

#include "bench_process.h"

namespace {

using namespace korv;

const bool heap_pinned = (bench::pin_allocator(), true);

// Controllable steps round the ring, an uncontrollable step from every
// fourth state; `tick` selfloops on the second ring only (Sync adds them to
// the first).
des ring(int32_t n, uint16_t step, uint16_t jump, uint16_t unc, bool tick) {
  des d;
  d.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    if (tick) add_tran(d, i, TICK, i);
    add_tran(d, i, step, (i + 1) % n);
    add_tran(d, i, jump, int32_t((int64_t(i) * 7 + 3) % n));
    if (i % 4 == 0) add_tran(d, i, unc, (i + 1) % n);
    if (i % 10 == 0) set_marked(d.states[size_t(i)], true);
  }
  return d;
}

// The two rings of a grid of about `states` product states and one pair in
// a hundred excluded.
struct mutex_case {
  int32_t side;
  des a, b;
  std::vector<excluded_pair> excluded;
  int64_t product_trans = 0;
  explicit mutex_case(int64_t states)
      : side(int32_t(std::lround(std::sqrt(double(states))))),
        a(ring(side, 1, 3, 2, false)),
        b(ring(side + 1, 5, 7, 4, true)) {
    b.forcible = {5};
    std::mt19937 rng(3);
    for (int64_t k = 0; k < states / 100; ++k)
      excluded.emplace_back(1 + int32_t(rng() % uint32_t(side - 1)),
                            1 + int32_t(rng() % uint32_t(side)));
    std::sort(excluded.begin(), excluded.end());
    excluded.erase(std::unique(excluded.begin(), excluded.end()), excluded.end());
    // Product transitions: every state of the grid has those of both rings,
    // once each ring has the other's private events as selfloops.
    des d1 = a, d2 = b;
    sync_product(d1, d2);
    for (const des_state& s : d1.states) product_trans += int64_t(s.trans.size()) * (side + 1);
    for (const des_state& s : d2.states) product_trans += int64_t(s.trans.size()) * side;
    product_trans -= int64_t(side) * (side + 1);  // the shared tick counted twice
  }

  void report(benchmark::State& state, int64_t kept) const {
    state.counters["product_states"] = double(int64_t(side) * (side + 1));
    state.counters["states_left"] = double(kept);
    state.SetItemsProcessed(state.iterations() * product_trans);
  }
};

void BM_mutex_tds(benchmark::State& state) {
  const mutex_case m(state.range(0));
  int64_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    des d1 = m.a, d2 = m.b;
    state.ResumeTiming();
    des r = mutex_tds(d1, d2, m.excluded);
    benchmark::DoNotOptimize(r.states.data());
    state.PauseTiming();
    kept = state_count(r);
    r = des{};
    state.ResumeTiming();
  }
  m.report(state, kept);
}

BENCHMARK(BM_mutex_tds)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same models through the flat path the Mutex procedure takes (inputs
// loaded flat, the result filed flat).
void BM_mutex_tds_flat(benchmark::State& state) {
  const mutex_case m(state.range(0));
  const flat_graph fa = to_flat(m.a), fb = to_flat(m.b);
  int64_t kept = 0;
  for (auto _ : state) {
    flat_graph r = mutex_tds(fa, fb, m.excluded);
    benchmark::DoNotOptimize(r.tran.data());
    kept = r.states();
    state.PauseTiming();
    r = flat_graph{};
    state.ResumeTiming();
  }
  m.report(state, kept);
}

BENCHMARK(BM_mutex_tds_flat)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
