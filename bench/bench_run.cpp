// Whole `korv run` processes on generated models: Supcon and Sync at about
// 10^6 and 2*10^6 product states, Project of 10^5- and 10^6-state DES (half
// of the events nulled, and a null-heavy case with large silent closures)
// and Timed Graph at 10^4 .. 2*10^6 TTG states.  Each run is a fresh
// process (load, compute, store, history record), timed by the wall clock;
// peak_MB is the child's peak resident memory (a forked child starts from
// this process's size, which is kept small).
//
// The program built beside this benchmark is measured as "now".  When the
// environment names another build of the program in KORV_BASE, every case
// is also run through it as "base", in the same run, for comparison.  Both
// slots are measured alike: the case files are on disk before either runs,
// and each slot has one untimed run before its timed ones.  Load from other
// work on the machine shifts over seconds, so compare with repetitions
// interleaved: --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_models.h"
#include "bench_files.h"
#include "model/io_desff.h"

namespace korv {
namespace {

using bench::work_dir;

// A ring on its own event `ring` plus the uncontrollable events 0, 2, 4 and
// the controllable 3, 5 to random targets, each present with its chance.
des ring_generator(int32_t n, uint16_t ring, uint32_t seed, double unc, double con) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> st(0, n - 1);
  std::uniform_real_distribution<double> u(0, 1);
  des d;
  d.states.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    add_tran(d, i, ring, (i + 1) % n);
    for (uint16_t e : {0, 2, 3, 4, 5})
      if (u(rng) < (is_controllable(e) ? con : unc)) add_tran(d, i, e, st(rng));
    set_marked(d.states[size_t(i)], i % 7 == 0);
  }
  return d;
}

// Project input: the interleaving of a random machine A (a ring on event
// 1, the events 0, 2, 3, 4, 5 to random states) with a ring B of `k`
// states on event 7, which also has event 8 one step ahead from every
// other state (`heavy`: from every state, and to a random state from a
// few).  Erasing 8 gives short silent closures (at most two B states);
// erasing 7 and 8 gives closures of all k states of B.  State (x, y) is
// number x * k + y.
des project_input(int32_t n, int32_t k, bool heavy) {
  const int32_t na = n / k;
  des a = ring_generator(na, 1, 21, 0.6, 0.6);
  std::mt19937 rng(22);
  des d;
  d.states.resize(size_t(na) * size_t(k));
  for (int32_t x = 0; x < na; ++x)
    for (int32_t y = 0; y < k; ++y) {
      auto& tr = d.states[size_t(x) * size_t(k) + size_t(y)].trans;
      for (const des_tran& t : a.states[size_t(x)].trans) tr.push_back({t.target * k + y, t.event});
      tr.push_back({x * k + (y + 1) % k, 7});
      if (heavy || y % 2 == 0) tr.push_back({x * k + (y + 1) % k, 8});
      if (heavy && rng() % 8 == 0) tr.push_back({x * k + int32_t(rng() % uint32_t(k)), 8});
      std::sort(tr.begin(), tr.end());
      tr.erase(std::unique(tr.begin(), tr.end()), tr.end());
      set_marked(d.states[size_t(x) * size_t(k) + size_t(y)], is_marked(a.states[size_t(x)]) && y == 0);
    }
  return d;
}

using bench::machines;

// The user folder of one case, made once per program run.
const std::string& case_dir(const std::string& name, void (*make)(const std::string&, int64_t),
                            int64_t size) {
  static std::map<std::string, std::string> made;
  const std::string key = name + "-" + std::to_string(size);
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  const std::string dir = work_dir() + key + "/";
  std::filesystem::create_directories(dir);
  make(dir, size);
  // The generated models are gone: hand their memory back, so that the
  // children forked from here start small.
  malloc_trim(0);
  // Written back now: otherwise the kernel writes the fresh files out while
  // the first slot is measured, and only that slot pays for it.
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    const int fd = ::open(f.path().c_str(), O_RDONLY);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  return made[key] = dir;
}

int32_t side(int64_t states) { return int32_t(std::lround(std::sqrt(double(states)))); }

void make_supcon(const std::string& dir, int64_t size) {
  store_tds(dir + "P", ring_generator(side(size), 1, 5, 0.15, 0.9));
  store_tds(dir + "L", ring_generator(side(size), 1, 6, 0.99, 0.9));
}
void make_sync(const std::string& dir, int64_t size) {
  store_tds(dir + "A", ring_generator(side(size), 1, 1, 0.75, 0.75));
  store_tds(dir + "B", ring_generator(side(size), 7, 2, 0.75, 0.75));
}
void make_project_half(const std::string& dir, int64_t size) {
  store_tds(dir + "G", project_input(int32_t(size), 4, false));
}
void make_project_heavy(const std::string& dir, int64_t size) {
  store_tds(dir + "G", project_input(int32_t(size), 32, true));
}
void make_timed(const std::string& dir, int64_t b) {
  // b = 10, 22, 49, 62: about 10^4, 10^5, 10^6, 2*10^6 TTG states.
  store_ads(dir + "A", machines(3, int(b)));
}

const char* base_binary() { return std::getenv("KORV_BASE"); }

// Runs `binary run -C dir -e record`; wall time is taken by the benchmark.
// Returns the child's peak resident memory in MB, or -1 on failure.
double run_once(const char* binary, const std::string& dir, const std::string& record) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execl(binary, binary, "run", "-C", dir.c_str(), "-e", record.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(ru.ru_maxrss) / 1024.0;
}

void run_case(benchmark::State& state, bool base, const std::string& dir,
              const std::string& record) {
  const char* bin = base ? base_binary() : KORV_BINARY;
  if (!bin) {
    state.SkipWithError("KORV_BASE not set");
    return;
  }
  // One untimed run per slot and case first, so that neither slot pays
  // for what a first run meets (cold pages, the result file not yet made).
  static std::map<std::string, bool> warm;
  bool& done = warm[std::string(bin) + "|" + dir + record];
  if (!done) {
    done = true;
    if (run_once(bin, dir, record) < 0) {
      state.SkipWithError("korv run failed");
      return;
    }
  }
  double peak = 0;
  for (auto _ : state) {
    peak = run_once(bin, dir, record);
    if (peak < 0) {
      state.SkipWithError("korv run failed");
      return;
    }
  }
  state.counters["peak_MB"] = peak;
  // The result's size, for the time per result transition, from the
  // counts of the last history record (loading the result here would
  // grow this process, whose size a forked child starts from).
  std::ifstream hist(dir + "MAKEIT.TXT");
  std::string line, last;
  while (std::getline(hist, line))
    if (line.find(" = ") != std::string::npos) last = line;
  const size_t open = last.find("  (");
  if (open != std::string::npos) {
    const double states = std::atof(last.c_str() + open + 3);
    const double trans = std::atof(last.c_str() + last.find(',', open) + 1);
    state.counters["states"] = states;
    state.counters["trans"] = trans;
    state.counters["per_trans"] = benchmark::Counter(trans * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
}

void BM_run_supcon(benchmark::State& state) {
  run_case(state, state.range(1), case_dir("supcon", make_supcon, state.range(0)), "S = Supcon(P,L)");
}
void BM_run_sync(benchmark::State& state) {
  run_case(state, state.range(1), case_dir("sync", make_sync, state.range(0)), "S = Sync(A,B)  Blocked_events = None");
}
void BM_run_project_half(benchmark::State& state) {
  run_case(state, state.range(1), case_dir("projh", make_project_half, state.range(0)),
           "R = Project(G,Null[8])");
}
void BM_run_project_heavy(benchmark::State& state) {
  run_case(state, state.range(1), case_dir("projn", make_project_heavy, state.range(0)),
           "R = Project(G,Null[7,8])");
}
void BM_run_timed_graph(benchmark::State& state) {
  run_case(state, state.range(1), case_dir("ttg", make_timed, state.range(0)), "T = Timed_Graph(A)");
}

// Second argument: 0 = now, 1 = base.
void both(benchmark::internal::Benchmark* b, std::vector<int64_t> sizes) {
  for (int64_t s : sizes)
    for (int64_t base = 0; base < 2; ++base) b->Args({s, base});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

BENCHMARK(BM_run_supcon)->Apply([](auto* b) { both(b, {1000000, 2000000}); });
BENCHMARK(BM_run_sync)->Apply([](auto* b) { both(b, {1000000, 2000000}); });
BENCHMARK(BM_run_project_half)->Apply([](auto* b) { both(b, {100000, 1000000}); });
BENCHMARK(BM_run_project_heavy)->Apply([](auto* b) { both(b, {100000, 1000000}); });
BENCHMARK(BM_run_timed_graph)->Apply([](auto* b) { both(b, {10, 22, 49, 62}); });

}  // namespace
}  // namespace korv
