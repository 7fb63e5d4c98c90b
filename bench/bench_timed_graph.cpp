// Timed Graph on composed activities: three machines, each idle --start-->
// busy --finish--> idle with start in [0,b] and finish in [1,b], composed
// into one ADS.  b = 10, 22, 49 give about 10^4, 10^5 and 10^6 TTG states;
// the time per TTG transition should stay flat as b grows.
#include <benchmark/benchmark.h>

#include "ops/compose.h"
#include "atg/timed_graph.h"

namespace {

using namespace korv;

des activity(int i, int b) {
  des d;
  d.states.resize(2);
  set_marked(d.states[0], true);
  const uint16_t start = uint16_t(2 * i + 1), finish = uint16_t(2 * i + 2);
  d.states[0].trans.push_back({1, start});
  d.states[1].trans.push_back({0, finish});
  d.bounds = {{start, 0, uint16_t(b), 0}, {finish, 1, uint16_t(b), 0}};
  return d;
}

des machines(int k, int b) {
  des a = activity(0, b);
  for (int i = 1; i < k; ++i) {
    des c;
    compose_product(a, activity(i, b), c);
    a = std::move(c);
  }
  return a;
}

void BM_timed_graph(benchmark::State& state) {
  const des ads = machines(3, int(state.range(0)));
  int64_t trans = 0, states = 0;
  for (auto _ : state) {
    des tds;
    timed_graph_result r = build_timed_graph(ads, true, tds);
    if (r.status != timed_graph_status::ok) state.SkipWithError(r.message.c_str());
    trans = transition_count(tds);
    states = state_count(tds);
    benchmark::DoNotOptimize(tds.states.data());
  }
  state.SetItemsProcessed(state.iterations() * trans);
  state.counters["ttg_states"] = double(states);
  state.counters["ttg_trans"] = double(trans);
}
BENCHMARK(BM_timed_graph)->Arg(10)->Arg(22)->Arg(49)->Unit(benchmark::kMillisecond);

}  // namespace
