// Timed Graph on composed activities: three machines, each idle --start-->
// busy --finish--> idle with start in [0,b] and finish in [1,b], composed
// into one ADS.  b = 10, 22, 49, 62 give about 10^4, 10^5, 10^6 and 2*10^6
// TTG states; the time per TTG transition (per_trans) should stay flat as b
// grows.  Built in the flat view, as the procedure does; the second
// benchmark keeps the walk on its hash table.
#include <benchmark/benchmark.h>

#include "bench_models.h"
#include "bench_process.h"
#include "atg/timed_graph.h"

namespace {

using namespace korv;

// The walk's working tables are freed after each build; without this the
// allocator hands the pages of the small ones back and faults them in
// again each time, and the small sizes measure the system's page faults.
const bool allocator_pinned = (bench::pin_allocator(), true);

using bench::machines;

void run(benchmark::State& state, timed_graph_index how) {
  const des ads = machines(3, int(state.range(0)));
  int64_t trans = 0, states = 0;
  // One graph built into again and again keeps its arrays' pages, as the
  // pinned allocator keeps the small ones: every size then measures the
  // walk, none the first touch of its memory (the whole-run benchmarks
  // measure that).
  flat_graph tds;
  for (auto _ : state) {
    timed_graph_result r = build_timed_graph(ads, true, tds, how);
    if (r.status != timed_graph_status::ok) state.SkipWithError(r.message.c_str());
    trans = transition_count(tds);
    states = state_count(tds);
    benchmark::DoNotOptimize(tds.tran.data());
  }
  state.SetItemsProcessed(state.iterations() * trans);
  state.counters["per_trans"] = benchmark::Counter(double(trans) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ttg_states"] = double(states);
  state.counters["ttg_trans"] = double(trans);
}

void BM_timed_graph(benchmark::State& state) { run(state, timed_graph_index::automatic); }
BENCHMARK(BM_timed_graph)->Arg(10)->Arg(22)->Arg(49)->Arg(62)->Unit(benchmark::kMillisecond);

// These timed graphs fill their timer boxes, so the walk above soon leaves
// the hash table for the direct array; this one keeps the hash table
// throughout, as for activity graphs whose boxes are too large.
void BM_timed_graph_hashed(benchmark::State& state) { run(state, timed_graph_index::hashed); }
BENCHMARK(BM_timed_graph_hashed)->Arg(10)->Arg(22)->Arg(49)->Arg(62)->Unit(benchmark::kMillisecond);

}  // namespace
