// Minimization and projection on large generated DES.
//
// Minstate: deterministic DES of 10^4..10^6 states, 4.5 transitions per
// state on average, built as ten look-alike copies of a random pattern DES,
// so that about nine states in ten merge; and a ring that
// nothing merges, split to single states.  Project: synchronous products of
// small machines (10 states, 3 private labels each) with a third or a half
// of the labels erased, the shape of a plant abstracted to some of its
// components, one of them seen only in part.  Counters report states and transitions per second.
#include <benchmark/benchmark.h>

#include "bench_models.h"


#include <algorithm>
#include <random>

#include "abstraction/minstate.h"
#include "abstraction/project.h"
#include "model/des.h"

#include "bench_process.h"

namespace {

using namespace korv;

const bool allocator_pinned = (bench::pin_allocator(), true);

constexpr int EVENTS = 9;

des copies_of_pattern(int32_t n) {
  const int32_t base = std::max<int32_t>(1, n / 10);
  std::mt19937 rng(11);
  struct pattern {
    bool marked;
    std::vector<std::pair<uint16_t, int32_t>> trans;
  };
  std::vector<pattern> pat(static_cast<size_t>(base));
  for (auto& p : pat) {
    p.marked = rng() % 4 == 0;
    for (int e = 0; e < EVENTS; ++e)
      if (rng() % 2) p.trans.push_back({uint16_t(2 * e + 1), int32_t(rng() % uint32_t(base))});
  }
  des d;
  d.states.resize(size_t(n));
  for (int32_t s = 0; s < n; ++s) {
    const pattern& p = pat[size_t(s % base)];
    des_state& st = d.states[size_t(s)];
    set_marked(st, p.marked);
    st.trans.reserve(p.trans.size());
    for (auto [e, g] : p.trans) {
      const int32_t copies = (n - 1 - g) / base + 1;
      st.trans.push_back({g + base * int32_t(rng() % uint32_t(copies)), e});
    }
  }
  return d;
}

void BM_minimize(benchmark::State& state) {
  const des input = copies_of_pattern(int32_t(state.range(0)));
  const int64_t m = transition_count(input);
  int64_t result_states = 0;
  for (auto _ : state) {
    state.PauseTiming();
    des d = input;
    state.ResumeTiming();
    minimize_des(d);
    result_states = state_count(d);
    benchmark::DoNotOptimize(d.states.data());
    state.PauseTiming();
    d = des{};  // freeing is not part of the minimization
    state.ResumeTiming();
  }
  state.counters["states/s"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  state.counters["trans/s"] =
      benchmark::Counter(double(m) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["transitions"] = double(m);
  state.counters["classes"] = double(result_states);
}
BENCHMARK(BM_minimize)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A ring of n states on one event with one marked state: nothing merges,
// and every state is told apart only after splits that run all the way
// round, the deep end of the refinement.
void BM_minimize_ring(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  des input;
  input.states.resize(size_t(n));
  for (int32_t s = 0; s < n; ++s) input.states[size_t(s)].trans.push_back({(s + 1) % n, 1});
  set_marked(input.states[0], true);
  for (auto _ : state) {
    state.PauseTiming();
    des d = input;
    state.ResumeTiming();
    minimize_des(d);
    benchmark::DoNotOptimize(d.states.data());
    state.PauseTiming();
    d = des{};
    state.ResumeTiming();
  }
  state.counters["trans/s"] =
      benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_minimize_ring)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

using bench::machine_product;

// A third: every label of machine 0, then labels of machine 1 (back to 0
// first, which splits each of its states in two subsets, {x, 0} from even
// x).  A half: every label of the lower half of the machines.
std::vector<uint16_t> nulled_labels(int machines, bool half) {
  std::vector<uint16_t> out;
  if (half) {
    for (int i = 0; i < machines / 2; ++i)
      for (int k = 1; k <= 3; ++k) out.push_back(uint16_t(6 * i + k));
    return out;
  }
  const uint16_t order[] = {1, 2, 3, 8, 9, 7};
  for (int k = 0; k < machines && k < 6; ++k) out.push_back(order[k]);
  std::sort(out.begin(), out.end());
  return out;
}

void BM_project(benchmark::State& state) {
  const int machines = int(state.range(0));
  const bool half = state.range(1) != 0;
  const des input = machine_product(machines);
  const std::vector<uint16_t> nulled = nulled_labels(machines, half);
  int64_t result_states = 0;
  for (auto _ : state) {
    state.PauseTiming();
    des d = input;
    state.ResumeTiming();
    project_des(nulled, d);
    result_states = state_count(d);
    benchmark::DoNotOptimize(d.states.data());
    state.PauseTiming();
    d = des{};
    state.ResumeTiming();
  }
  state.counters["states/s"] = benchmark::Counter(
      double(state_count(input)) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["transitions"] = double(transition_count(input));
  state.counters["nulled"] = double(nulled.size());
  state.counters["result states"] = double(result_states);
}
BENCHMARK(BM_project)
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
