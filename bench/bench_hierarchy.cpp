// Supnorm, Outconsis and Higen on generated DES of 10^4..10^6 states.
// Counters give transitions per second and the time per input
// transition, which should stay flat from one size to the next.
//
// Supnorm: the plant is a product of machines of 10 states (three private
// labels each); the legal generator is the same product in which machine 0
// may not step on from its state 9, and machine 1's labels are erased.
// Outconsis: a band graph (each state leads to the next three or so, on
// distinct events of both kinds) with half of its states vocal, so that
// many states are reached both ways and split.  Higen: a band graph whose
// neighbours carry outputs of different parity, a fifth of them silent.
#include <benchmark/benchmark.h>

#include "bench_models.h"


#include <algorithm>
#include <random>

#include "abstraction/hierarchy.h"
#include "abstraction/supnorm.h"
#include "model/des.h"

#include "bench_process.h"

namespace {

using namespace korv;

const bool allocator_pinned = (bench::pin_allocator(), true);

using bench::machine_product;

uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}

template <class F>
void run(benchmark::State& state, const des& input, F&& compute) {
  int64_t result_states = 0;
  for (auto _ : state) {
    state.PauseTiming();
    des d = input;
    state.ResumeTiming();
    compute(d);
    result_states = state_count(d);
    benchmark::DoNotOptimize(d.states.data());
    state.PauseTiming();
    d = des{};
    state.ResumeTiming();
  }
  const double m = double(transition_count(input));
  state.counters["trans/s"] = benchmark::Counter(m * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["s/trans"] = benchmark::Counter(
      m * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["states"] = double(state_count(input));
  state.counters["result states"] = double(result_states);
}

void BM_supnorm(benchmark::State& state) {
  const int machines = int(state.range(0));
  const des plant = machine_product(machines);
  des legal = plant;
  for (int32_t s = 0; s < state_count(legal); ++s)
    if (s % 10 == 9) tran_delete(legal.states[size_t(s)].trans, {s - 9, 1});
  const std::vector<uint16_t> nulled{7, 8, 9};
  run(state, plant, [&](des& d) { d = supnorm_des(legal, d, nulled); });
}
BENCHMARK(BM_supnorm)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

des band(int32_t n, bool higen) {
  des d;
  d.states.resize(size_t(n));
  for (int32_t s = 0; s < n; ++s) {
    const uint32_t h = mix(uint32_t(s));
    des_state& st = d.states[size_t(s)];
    for (int32_t k = 1; k <= 3; ++k) {
      if (k == 3 && h % 2) continue;
      const uint16_t e = uint16_t(2 * k - 1 + ((h >> k) & 1));  // 1|2, 3|4, 5|6
      st.trans.push_back({(s + k) % n, e});
    }
    if (s % 97 == 5) st.trans.push_back({s / 2, 7});
    std::sort(st.trans.begin(), st.trans.end());
    set_marked(st, h % 5 == 0);
    if (s == 0) continue;
    if (higen) {
      if ((h >> 8) % 5 != 0) set_vocal_output(st, 10 + int((h >> 12) % 45) * 2 + (s & 1));
    } else if ((h >> 8) % 2) {
      set_vocal_output(st, 10 + int((h >> 12) % 90));
    }
  }
  return d;
}

void BM_outconsis(benchmark::State& state) {
  const des input = band(int32_t(state.range(0)), false);
  run(state, input, [](des& d) { make_output_consistent(d); });
}
BENCHMARK(BM_outconsis)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_higen(benchmark::State& state) {
  const des input = band(int32_t(state.range(0)), true);
  run(state, input, [](des& d) { higen_des(d); });
}
BENCHMARK(BM_higen)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
