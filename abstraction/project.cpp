#include "abstraction/project.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <span>

#include "abstraction/minstate.h"
#include "abstraction/subset_table.h"
#include "model/flat_graph.h"
#include "ops/reach.h"

namespace korv {
namespace {

// Sorts a short list by insertion, a longer one as usual.
template <class T>
void small_sort(T* v, size_t k) {
  if (k > 24) {
    std::sort(v, v + k);
    return;
  }
  for (size_t i = 1; i < k; ++i) {
    const T x = v[i];
    size_t j = i;
    for (; j > 0 && x < v[j - 1]; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

// Silent closures of the input, one per strongly connected component of
// the erased graph (the states of a component share their closure, and
// distinct components have distinct closures), each computed once.  The
// erased transitions are first copied out of the transition array into a
// compact graph of their own, which the component search and the walks
// then read instead of every state's whole list.  Every state is given
// its component (a state without erased transitions is one of its own,
// its closure itself); what is known of a closure is kept once per
// component, so that a state costs four bytes and the subset construction
// compares closures by component.  The closures are walked in state order
// and kept sorted in one arena while it stays within a budget of the
// input's size (past it a closure is walked again each time it is asked
// for).
struct closures {
  // Where the closure of a component is: one state alone, two states held
  // in place (the commonest closure: one erased transition), a kept run of
  // the arena, or not yet walked or not kept.
  static constexpr uint32_t SELF = UINT32_MAX, UNKNOWN = UINT32_MAX - 1, PAIR = 0x80000000u;
  struct run {
    uint32_t at;   // SELF, UNKNOWN, the first of a pair, or offset into the arena
    uint32_t len;  // SELF: the state; PAIR | the second of a pair
  };
  const flat_graph& g;
  // The erased transitions of state s: silent[silent_first[s] ..
  // silent_first[s + 1]), targets in list order, those outside the state
  // range left out.
  flat_array<uint32_t> silent_first;
  flat_array<int32_t> silent;
  bool any = false;  // some transition carries an erased label
  flat_array<uint32_t> comp_of;  // per state: its component
  flat_array<run> place;         // per component
  flat_array<int32_t> arena;
  size_t budget = 0;
  std::vector<uint32_t> own_stamp;  // of a closure being walked
  uint32_t own_round = 0;
  std::vector<int32_t> stack, walk;

  closures(const flat_graph& graph, const std::vector<char>& erased) : g(graph) {
    const int32_t n = g.states();
    silent_first.reserve(size_t(n) + 1);
    silent_first.push_back(0);
    for (int32_t s = 0; s < n; ++s) {
      for (const des_tran& t : g.out(s))
        if (erased[t.event]) {
          any = true;
          if (t.target >= 0 && t.target < n) silent.push_back(t.target);
        }
      silent_first.push_back(uint32_t(silent.size()));
    }
    if (!any) return;
    budget = 2 * (size_t(n) + g.tran.size());
    components();
    // Walked in state order, so that the closures of neighbouring states,
    // which a subset's targets often are, lie together in the arena.
    bool all_kept = true;
    for (int32_t s = 0; s < n; ++s) {
      if (place[comp_of[size_t(s)]].at != UNKNOWN) continue;
      int32_t two[2];
      of(s, two);
      if (place[comp_of[size_t(s)]].at == UNKNOWN) {  // past the budget: walked when asked
        all_kept = false;
        break;
      }
    }
    // With every closure kept no walk follows: the erased graph goes before
    // the subsets take their room.
    if (all_kept) {
      silent = {};
      silent_first = {};
    }
  }

  std::span<const int32_t> silent_of(int32_t s) const {
    return {silent.data() + silent_first[size_t(s)], silent.data() + silent_first[size_t(s) + 1]};
  }
  bool has_silent(int32_t s) const {
    return silent_first[size_t(s)] != silent_first[size_t(s) + 1];
  }

  // The components of the erased graph by Pearce's one-array form of
  // Tarjan's search, from the states with erased transitions in state
  // order.  While the search runs comp_of holds each state's search index
  // (0 = not met) or, once its component is closed, the component's mark,
  // counted down from n so that a closed mark always exceeds an open
  // index; components are numbered in the order they close (n - mark).
  // States the search never meets are components of their own after it.
  void components() {
    const int32_t n = g.states();
    comp_of.assign(size_t(n), 0);
    std::vector<int32_t> open;  // met states of components not yet closed
    struct frame {
      int32_t s;
      uint32_t next;  // position within silent
      bool root;      // no link found below the state's own index
    };
    std::vector<frame> path;
    uint32_t index = 1, mark = uint32_t(n);
    auto enter = [&](int32_t s) {
      comp_of[size_t(s)] = index++;
      path.push_back({s, silent_first[size_t(s)], true});
    };
    for (int32_t root = 0; root < n; ++root) {
      if (comp_of[size_t(root)] != 0 || !has_silent(root)) continue;
      enter(root);
      while (!path.empty()) {
        frame& f = path.back();
        const uint32_t end = silent_first[size_t(f.s) + 1];
        bool down = false;
        while (f.next < end) {
          const int32_t t = silent[f.next];
          uint32_t ti = comp_of[size_t(t)];
          if (ti == 0 && !has_silent(t)) {
            // A state without erased transitions closes at once, alone.
            ti = comp_of[size_t(t)] = mark--;
            place.push_back({SELF, uint32_t(t)});
          } else if (ti == 0) {
            enter(t);
            down = true;
            break;
          }
          if (ti < comp_of[size_t(f.s)]) {
            comp_of[size_t(f.s)] = ti;
            f.root = false;
          }
          ++f.next;
        }
        if (down) continue;
        const int32_t s = f.s;
        const bool is_root = f.root;
        path.pop_back();
        if (!is_root) {
          open.push_back(s);
          continue;
        }
        // s closes its component: itself and the open states met after it.
        const uint32_t own = comp_of[size_t(s)];
        --index;
        size_t from = open.size();
        while (from > 0 && own <= comp_of[size_t(open[from - 1])]) --from;
        for (size_t i = from; i < open.size(); ++i) {
          comp_of[size_t(open[i])] = mark;
          --index;
        }
        comp_of[size_t(s)] = mark;
        open.push_back(s);
        settle(open.data() + from, open.size() - from, mark);
        open.resize(from);
        --mark;
      }
    }
    for (int32_t s = 0; s < n; ++s)
      if (comp_of[size_t(s)] == 0) {
        comp_of[size_t(s)] = mark--;
        place.push_back({SELF, uint32_t(s)});
      }
    for (uint32_t& c : comp_of) c = uint32_t(n) - c;
  }

  // A component just closed whose erased transitions stay within it or end
  // in states without erased transitions has its closure at hand: its
  // members and those targets.  Kept at once, which spares the walk; a
  // component that reaches another one is walked later.
  void settle(const int32_t* members, size_t k, uint32_t own) {
    place.push_back({UNKNOWN, 0});
    run& kept = place.back();
    walk.assign(members, members + k);
    for (size_t i = 0; i < k; ++i)
      for (const int32_t t : silent_of(members[i])) {
        if (comp_of[size_t(t)] == own) continue;  // a member
        if (has_silent(t)) return;
        walk.push_back(t);
      }
    small_sort(walk.data(), walk.size());
    walk.erase(std::unique(walk.begin(), walk.end()), walk.end());
    if (walk.size() == 1) {
      kept = {SELF, uint32_t(walk[0])};
    } else if (walk.size() == 2) {
      kept = {uint32_t(walk[0]), PAIR | uint32_t(walk[1])};
    } else if (fits(walk.size())) {
      kept = {uint32_t(arena.size()), uint32_t(walk.size())};
      arena.append(walk.begin(), walk.end());
    }
  }

  // Whether a run of k states still fits the arena.
  bool fits(size_t k) const {
    return arena.size() + k <= budget && arena.size() + k < UNKNOWN && k < PAIR;
  }

  uint32_t comp(int32_t s) const { return comp_of[size_t(s)]; }
  uint32_t components_count() const { return uint32_t(place.size()); }

  // Whether the closure of s is at hand without a walk.
  bool kept(int32_t s) const { return place[comp(s)].at != UNKNOWN; }

  // Asks for what a closure lookup of s reads first, and, once that is
  // near, for the closure's run.
  void prefetch(int32_t s) const { prefetch_line(&comp_of[size_t(s)]); }
  void prefetch_place(int32_t s) const { prefetch_line(&place[comp(s)]); }
  void prefetch_run(int32_t s) const {
    const run r = place[comp(s)];
    if (r.at < UNKNOWN && !(r.len & PAIR)) prefetch_line(arena.data() + r.at);
  }

  // The identity of the closure of s: its component.
  int64_t key(int32_t s) const { return int64_t(comp(s)); }

  // The closure of s as a sorted run.  The span stays valid until the next
  // call only when the closure is not kept.
  // `two` holds a closure of one or two states.
  std::span<const int32_t> of(int32_t s, int32_t* two) {
    run& r = place[comp(s)];
    if (r.at == SELF) {
      two[0] = int32_t(r.len);
      return {two, 1};
    }
    if (r.at != UNKNOWN && (r.len & PAIR)) {
      two[0] = int32_t(r.at);
      two[1] = int32_t(r.len & ~PAIR);
      return {two, 2};
    }
    if (r.at != UNKNOWN) return {arena.data() + r.at, r.len};
    if (own_stamp.empty()) own_stamp.assign(size_t(g.states()), 0);  // the first walk
    if (++own_round == 0) {
      std::fill(own_stamp.begin(), own_stamp.end(), 0);
      own_round = 1;
    }
    walk.clear();
    own_stamp[size_t(s)] = own_round;
    walk.push_back(s);
    stack.push_back(s);
    while (!stack.empty()) {
      const int32_t x = stack.back();
      stack.pop_back();
      for (const int32_t t : silent_of(x)) {
        if (own_stamp[size_t(t)] == own_round) continue;
        own_stamp[size_t(t)] = own_round;
        walk.push_back(t);
        if (has_silent(t)) stack.push_back(t);
      }
    }
    std::sort(walk.begin(), walk.end());
    if (walk.size() == 2) {
      r = {uint32_t(walk[0]), PAIR | uint32_t(walk[1])};
      return {walk.data(), 2};
    }
    if (fits(walk.size())) {
      r = {uint32_t(arena.size()), uint32_t(walk.size())};
      arena.append(walk.begin(), walk.end());
      return {arena.data() + r.at, r.len};
    }
    return {walk.data(), walk.size()};
  }
};

}  // namespace

bool project_step(flat_graph& g, const std::vector<uint16_t>& null_list) {
  const int32_t n = g.states();
  if (n == 0) return false;
  std::vector<char> erased(65536, 0);
  for (uint16_t e : null_list) erased[e] = 1;
  closures cl(g, erased);
  if (!cl.any) return false;
  flat_subsets table;
  flat_graph out;
  out.kind = g.kind;
  out.forcible = g.forcible;
  bool added = false;

  auto any_marked = [&](const int32_t* m, size_t k) {
    for (size_t i = 0; i < k; ++i)
      if (g.marked(m[i])) return true;
    return false;
  };
  {
    int32_t two[2];
    const auto c0 = cl.of(0, two);
    table.find_or_add(c0.data(), c0.size(), added);
    out.flags.push_back(0);  // marked or not once collected
  }

  // The subsets a little ahead of the one at hand are worked in stages (a
  // subset's successors depend only on its members), so that what each
  // stage reads is fetched while other subsets are worked on: the members'
  // transition offsets, their transitions, the targets' closure places,
  // the closures themselves, then the successors' table slots and the
  // members the slots name; the successors are looked up in turn.
  struct pending {
    uint16_t event;
    uint64_t hash;
    uint32_t at, len;  // its members in the ring entry's buffer
    int32_t known;     // the successor's number when known already, else -1
    int32_t whose;     // the state whose closure the successor is, or -1
  };
  // Per component, the subset that is its closure, once met (-1 before):
  // a successor that is a single closure is found without building it.
  flat_array<int32_t> closure_subset(cl.components_count(), -1);
  closure_subset[cl.comp(0)] = 0;
  struct keyed {
    int64_t key;  // the closure's identity
    int32_t target;
  };
  struct ahead {
    std::vector<keyed> keys;
    std::vector<uint64_t> visible;  // (event << 32 | target) of the subset
    std::vector<pending> succ;
    std::vector<int32_t> members;
  };
  // How far ahead of the subset at hand each stage runs.
  constexpr int32_t AT_FIRST = 32, AT_TRAN = 26, AT_COLLECT = 20, AT_PLACES = 17, AT_RUNS = 14,
                    AT_BUILD = 10, AT_SLOTS = 4, RING = 32;
  static_assert(RING > AT_COLLECT);
  std::vector<ahead> ring(RING);
  auto ask_first = [&](int32_t k) {
    for (const int32_t x : table.members(k)) {
      prefetch_line(&g.first[size_t(x)]);
      prefetch_line(&g.flags[size_t(x)]);
    }
  };
  auto ask_tran = [&](int32_t k) {
    for (const int32_t x : table.members(k)) {
      const des_tran* from = g.tran.data() + g.first[size_t(x)];
      const des_tran* to = g.tran.data() + g.first[size_t(x) + 1];
      if (from < to) {
        prefetch_line(from);
        prefetch_line(to - 1);
      }
    }
  };
  // The non-erased transitions of all members, grouped by event in
  // ascending order (a counting pass: a subset has few events), each
  // group's targets in member order; where the targets' closures lie is
  // asked for.  A single member's list is in order already.
  std::vector<uint32_t> per_event(65536, 0);
  std::vector<uint16_t> events;
  auto collect = [&](int32_t k) {
    std::vector<uint64_t>& visible = ring[size_t(k % RING)].visible;
    visible.clear();
    const auto m = table.members(k);
    if (any_marked(m.data(), m.size())) out.flags[size_t(k)] = MARK_BIT;
    if (m.size() == 1) {
      for (const des_tran& t : g.out(m[0]))
        if (!erased[t.event]) {
          visible.push_back(uint64_t(t.event) << 32 | uint32_t(t.target));
          if (t.target >= 0 && t.target < n) cl.prefetch(t.target);
        }
      return;
    }
    events.clear();
    size_t total = 0;
    for (const int32_t x : m)
      for (const des_tran& t : g.out(x))
        if (!erased[t.event]) {
          if (per_event[t.event]++ == 0) events.push_back(t.event);
          ++total;
        }
    small_sort(events.data(), events.size());
    uint32_t at = 0;
    for (const uint16_t e : events) {
      const uint32_t c = per_event[e];
      per_event[e] = at;
      at += c;
    }
    visible.resize(total);
    for (const int32_t x : m)
      for (const des_tran& t : g.out(x))
        if (!erased[t.event]) {
          visible[per_event[t.event]++] = uint64_t(t.event) << 32 | uint32_t(t.target);
          if (t.target >= 0 && t.target < n) cl.prefetch(t.target);
        }
    for (const uint16_t e : events) per_event[e] = 0;
  };
  // Once the targets' components are near: what is known of their
  // closures, then the closures' runs.
  auto ask_places = [&](int32_t k) {
    for (const uint64_t v : ring[size_t(k % RING)].visible) {
      const int32_t t = int32_t(uint32_t(v));
      if (t >= 0 && t < n) {
        cl.prefetch_place(t);
        prefetch_line(&closure_subset[cl.comp(t)]);
      }
    }
  };
  auto ask_runs = [&](int32_t k) {
    for (const uint64_t v : ring[size_t(k % RING)].visible) {
      const int32_t t = int32_t(uint32_t(v));
      if (t >= 0 && t < n) cl.prefetch_run(t);
    }
  };
  // Second stage: the successor subsets and their hashes.
  auto build = [&](int32_t k) {
    ahead& A = ring[size_t(k % RING)];
    A.succ.clear();
    A.members.clear();
    const std::vector<uint64_t>& visible = A.visible;
    for (size_t i = 0; i < visible.size();) {
      const uint16_t event = uint16_t(visible[i] >> 32);
      size_t j = i;
      while (j < visible.size() && uint16_t(visible[j] >> 32) == event) ++j;
      // The union of the targets' closures, each closure taken once (the
      // targets of one component share it): a single closure as it is,
      // more merged by sorting.  A few targets are merged as they come.
      const size_t at = A.members.size();
      // Targets in range, counted once each while they repeat in a row, and
      // whether they all lie in one component (they then share one closure).
      size_t valid = 0;
      int32_t lone = -1, first = -1;
      int64_t one = 0;
      bool same = true;
      for (size_t q = i; q < j; ++q) {
        const int32_t t = int32_t(uint32_t(visible[q]));
        if (t < 0 || t >= n || t == lone) continue;
        ++valid;
        lone = t;
        if (!same) continue;
        const int64_t kt = cl.key(t);
        if (first < 0) {
          first = t;
          one = kt;
        } else {
          same = kt == one;
        }
      }
      if (same && valid > 1) {
        valid = 1;
        lone = first;
      }
      auto append = [&](int32_t t) {
        int32_t two[2];
        const auto c = cl.of(t, two);
        const size_t from = A.members.size();
        A.members.resize(from + c.size());
        int32_t* to = A.members.data() + from;
        for (size_t x = 0; x < c.size(); ++x) to[x] = c[x];
      };
      int32_t whose = -1;
      if (valid == 1) {
        whose = lone;
      } else if (valid > 8) {
        A.keys.clear();
        for (size_t q = i; q < j; ++q) {
          const int32_t t = int32_t(uint32_t(visible[q]));
          if (t >= 0 && t < n) A.keys.push_back({cl.key(t), t});
        }
        std::sort(A.keys.begin(), A.keys.end(),
                  [](const keyed& x, const keyed& y) { return x.key < y.key; });
        A.keys.erase(std::unique(A.keys.begin(), A.keys.end(),
                                 [](const keyed& x, const keyed& y) { return x.key == y.key; }),
                     A.keys.end());
        if (A.keys.size() == 1) whose = A.keys[0].target;
      } else if (valid > 1) {
        // A closure that holds every other target is the whole union: the
        // others' closures lie within it.
        for (size_t q = i; q < j && whose < 0; ++q) {
          const int32_t t = int32_t(uint32_t(visible[q]));
          if (t < 0 || t >= n || !cl.kept(t)) continue;
          int32_t two[2];
          const auto c = cl.of(t, two);
          bool all = true;
          for (size_t r = i; r < j && all; ++r) {
            const int32_t u = int32_t(uint32_t(visible[r]));
            if (u >= 0 && u < n && u != t) all = std::binary_search(c.begin(), c.end(), u);
          }
          if (all) whose = t;
        }
      }
      if (whose >= 0 && closure_subset[cl.comp(whose)] >= 0) {
        A.succ.push_back({event, 0, 0, 0, closure_subset[cl.comp(whose)], -1});
        i = j;
        continue;
      }
      if (whose >= 0) {
        append(whose);
      } else if (valid > 1) {
        if (valid <= 8) {
          for (size_t q = i; q < j; ++q) {
            const int32_t t = int32_t(uint32_t(visible[q]));
            if (t >= 0 && t < n && (q == i || t != int32_t(uint32_t(visible[q - 1])))) append(t);
          }
        } else {
          for (const keyed& kt : A.keys) append(kt.target);
        }
        int32_t* from = A.members.data() + at;
        const size_t got = A.members.size() - at;
        small_sort(from, got);
        A.members.resize(at + size_t(std::unique(from, from + got) - from));
      }
      i = j;
      if (valid == 0) continue;  // only targets outside the state range
      const uint32_t len = uint32_t(A.members.size() - at);
      const uint64_t h = hash_members(A.members.data() + at, len);
      table.prefetch(h);
      A.succ.push_back({event, h, uint32_t(at), len, -1, whose});
    }
  };

  int32_t firsts = 0, trans = 0, collected = 0, placed = 0, runs = 0, built = 0;
  for (int32_t k = 0; k < table.count(); ++k) {
    const int32_t known = table.count();
    for (; firsts < known && firsts <= k + AT_FIRST; ++firsts) ask_first(firsts);
    for (; trans < known && trans <= k + AT_TRAN; ++trans) ask_tran(trans);
    for (; collected < known && collected <= k + AT_COLLECT; ++collected) collect(collected);
    for (; placed < collected && placed <= k + AT_PLACES; ++placed) ask_places(placed);
    for (; runs < placed && runs <= k + AT_RUNS; ++runs) ask_runs(runs);
    for (; built < collected && built <= k + AT_BUILD; ++built) build(built);
    if (k + AT_SLOTS < built)
      for (const pending& pd : ring[size_t((k + AT_SLOTS) % RING)].succ)
        if (pd.known < 0) table.prefetch_members(pd.hash);
    const ahead& A = ring[size_t(k % RING)];
    for (const pending& pd : A.succ) {
      if (pd.known >= 0) {
        out.tran.push_back({pd.known, pd.event});
        continue;
      }
      const int32_t* run = A.members.data() + pd.at;
      const int32_t succ = table.find_or_add(run, pd.len, pd.hash, added);
      if (added) out.flags.push_back(0);
      if (pd.whose >= 0) {
        closure_subset[cl.comp(pd.whose)] = succ;  // for its whole component
      }
      out.tran.push_back({succ, pd.event});
    }
    out.first.push_back(uint32_t(out.tran.size()));
  }
  g = std::move(out);
  return true;
}

bool project_step(std::vector<des_state>& states, const std::vector<uint16_t>& null_list) {
  if (states.empty()) return false;
  des d;
  d.states = std::move(states);
  flat_graph g = to_flat(d);
  if (!project_step(g, null_list)) {
    states = std::move(d.states);
    return false;
  }
  states = to_des(g).states;
  return true;
}

namespace {

template <class Graph>
void project_any(const std::vector<uint16_t>& null_list, Graph& d,
                 bool (*one_step)(Graph&, const std::vector<uint16_t>&)) {
  std::vector<uint16_t> labels(null_list);
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  if (labels.empty()) {
    reach_tds(d);
    minimize_des(d);
    return;
  }
  // Smaller steps on larger DES keep the subset construction from growing.
  const int32_t n = state_count(d);
  const size_t step = n < 100 ? labels.size() : n < 1000 ? 2 : 1;
  for (size_t pos = 0; pos < labels.size(); pos += step) {
    const std::vector<uint16_t> part(labels.begin() + std::ptrdiff_t(pos),
                                     labels.begin() + std::ptrdiff_t(std::min(pos + step, labels.size())));
    one_step(d, part);
    if (state_count(d) > 1) {
      reach_tds(d);
      minimize_des(d);
    }
  }
}

bool des_step(des& d, const std::vector<uint16_t>& part) {
  flat_graph g = to_flat(d);
  d.states.clear();
  d.states.shrink_to_fit();
  const bool changed = project_step(g, part);
  d.states = std::move(to_des(g).states);
  return changed;
}

bool flat_step(flat_graph& g, const std::vector<uint16_t>& part) { return project_step(g, part); }

}  // namespace

void project_des(const std::vector<uint16_t>& null_list, des& d) { project_any(null_list, d, des_step); }

void project_des(const std::vector<uint16_t>& null_list, flat_graph& g) {
  project_any(null_list, g, flat_step);
}

}  // namespace korv
