// Editing a TDS of 10^6 states by one added transition: the whole Edit
// dialog (scripted keys; load, every section, store and record) against its
// parts, loading, applying the change and storing.  The edit itself should
// stay a small share of the dialog: the run is bound by the file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench_files.h"
#include "console/console.h"
#include "create/edit.h"
#include "create/edit_procedures.h"
#include "model/io_desff.h"
#include "shell/shell.h"

namespace {

using namespace korv;
using bench::work_dir;

constexpr int32_t STATES = 1000000;

// 10^6 states, three transitions each on tick or events 1..9, every
// 100000th state marked, 3 forcible.
const des& graph() {
  static const des g = [] {
    des d;
    d.states.resize(STATES);
    std::mt19937 rng(13);
    for (int32_t s = 0; s < STATES; ++s) {
      auto& tr = d.states[size_t(s)].trans;
      for (int k = 0; k < 3; ++k)
        tr.push_back({int32_t(rng() % uint32_t(STATES)), uint16_t(k * 3 + rng() % 3)});
      std::sort(tr.begin(), tr.end());
      tr.erase(std::unique(tr.begin(), tr.end()), tr.end());
      if (s % 100000 == 0) set_marked(d.states[size_t(s)], true);
    }
    d.forcible = {3};
    return d;
  }();
  return g;
}

void prepare() {
  static bool done = false;
  if (done) return;
  cfg().user_dir = work_dir();
  cfg().user_dir_text = work_dir().substr(0, work_dir().size() - 1);
  set_io_message_sink([](std::string_view) {});
  if (store_tds(work_dir() + "BIG", graph()) == 0 || store_tds(work_dir() + "OUT", graph()) == 0)
    std::abort();
  done = true;
}

edit_changes one_transition() {
  edit_changes c;
  c.trans_added = {{0, 11, 123456}};
  return c;
}

void BM_edit_dialog_1e6(benchmark::State& state) {
  prepare();
  const std::string E = con::ENTER;
  // Names (OUT is overwritten), markers OK, one transition added, the
  // remaining sections OK, no check, no reach cut, the closing prompt.
  const std::string keys = "BIG" + E + E + "OUT" + E + "y" + E + "n" + "0" + E + "11" + E +
                           "123456" + E + "-1" + E + "-1" + E + E + E + E + E + E;
  for (auto _ : state) {
    con::scripted_keys src(keys);
    con::set_key_source(&src);
    run_procedure(edit_tds_procedure.dialog);
    con::set_key_source(nullptr);
    if (!src.done()) state.SkipWithError("the dialog did not take every key");
  }
  des out;
  if (!load_tds(work_dir() + "OUT", 0, out) ||
      !sorted_find(out.states[0].trans, des_tran{123456, 11}))
    state.SkipWithError("the transition was not added");
  state.SetItemsProcessed(state.iterations() * STATES);
}

void BM_load_1e6(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    des d;
    if (!load_tds(work_dir() + "BIG", 0, d)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(d.states.data());
    state.PauseTiming();
    d = des{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * STATES);
}

void BM_apply_one_transition_1e6(benchmark::State& state) {
  const edit_changes c = one_transition();
  for (auto _ : state) {
    state.PauseTiming();
    des d = graph();
    state.ResumeTiming();
    if (!apply_edit_tds(d, c).empty()) state.SkipWithError("edit refused");
    benchmark::DoNotOptimize(d.states.data());
    state.PauseTiming();
    d = des{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * STATES);
}

void BM_store_1e6(benchmark::State& state) {
  prepare();
  for (auto _ : state)
    if (store_tds(work_dir() + "OUT", graph()) == 0) state.SkipWithError("store failed");
  state.SetItemsProcessed(state.iterations() * STATES);
}

BENCHMARK(BM_edit_dialog_1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_apply_one_transition_1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_store_1e6)->Unit(benchmark::kMillisecond);

}  // namespace
