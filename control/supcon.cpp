#include "control/supcon.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <queue>
#include <span>
#include <utility>

#include "model/flat_vector.h"
#include "ops/cut.h"
#include "ops/events.h"
#include "ops/reach.h"

namespace korv {


namespace {

// An edge of the flat graphs: the state at its other end, with the top bit
// set when the death of its target matters to its source's controllability
// (an uncontrollable or a forcible event).
constexpr uint32_t MATTERS = 0x80000000u;
constexpr uint32_t STATE_OF = 0x7fffffffu;

// Per-state flags.
constexpr uint8_t ALIVE = 1;
constexpr uint8_t QUEUED = 2;  // on the controllability worklist
constexpr uint8_t MARKED = 4;
constexpr uint8_t SEEN = 8;    // reached from state 0 in the last search

// A state's part in the proof of coreachability (see fixpoint_work), the
// two fields read together by the searches.
struct proof {
  int32_t level;  // -1 while the state has no proof
  uint32_t support;
};

// Working state of one fixpoint: the candidate's incoming transitions, which states are still alive, and a proof of
// coreachability for each live state that lets a removal be followed up
// locally instead of by a new search over the whole candidate.
//
// The proof: every counted state has a level, 0 for marker states, and a
// non-marker counted state at level L has `support` transitions into
// counted states at level L - 1.  Following them always ends at a live
// marker state, so every counted state is coreachable.  When a state dies,
// only the states whose support falls to zero (and, in turn, theirs) lose
// their proof; they are given new levels from the counted states around
// them in increasing order, and those that get none are not coreachable.
struct fixpoint_work {
  const flat_graph& plant;
  const flat_graph& cand;
  const pair_map& map;
  uint32_t n;
  std::bitset<MAX_EVENT + 1> forcible;
  // Events whose transitions' targets matter to their source.
  std::bitset<65536> matters;
  bool damaged = false;  // some target lies outside the candidate
  // Incoming edges of state i: in.in[in.first[i] .. in.first[i+1]), each
  // its source with MATTERS set when its event matters.  Apart from the
  // proof records, as building the incoming lists touches them at random.
  reverse_index<uint32_t> in;
  flat_vector<proof> nodes;
  flat_vector<uint8_t> flags;
  std::vector<int32_t> initially_bad;
  std::vector<int32_t> work;      // states whose controllability is to be checked
  std::vector<int32_t> unproved;  // live states that lost their proof
  struct lost_proof {
    uint32_t state;
    int32_t level;  // the level it had
  };
  std::vector<lost_proof> stack;

  fixpoint_work(const flat_graph& p, const flat_graph& c, const pair_map& m) : plant(p), cand(c), map(m) {
    if (c.states() >= int32_t(STATE_OF)) throw std::bad_alloc();
    n = uint32_t(c.states());
    for (uint16_t f : p.forcible) forcible.set(f & MAX_EVENT);
    for (size_t e = 0; e < matters.size(); ++e)
      matters[e] = !is_controllable(uint16_t(e)) || forcible.test(e & MAX_EVENT);
    nodes.assign(n, proof{-1, 0});
    flags.assign(n, ALIVE);
    // One pass over the candidate: the marks, the states that are bad
    // whatever else dies, and whether a target lies outside.
    for (uint32_t i = 0; i < n; ++i) {
      if (c.flags[i] & MARK_BIT) flags[i] |= MARKED;
      for (const des_tran& t : c.out(int32_t(i)))
        if (uint32_t(t.target) >= n) damaged = true;
      if (bad<true>(int32_t(i))) initially_bad.push_back(int32_t(i));
    }
    in = build_reverse<uint32_t>(c, [&](uint32_t src, const des_tran& t) {
      return src | (matters.test(t.event) ? MATTERS : 0);
    });
  }

  bool alive(uint32_t i) const { return flags[i] & ALIVE; }

  // Bad: some uncontrollable event of the plant state other than tick has
  // no transition into a live state, or tick has none and no forcible event
  // leads to a live state.  Before anything dies every target in range
  // counts as live, which spares a look at each.
  template <bool ALL_ALIVE = false>
  bool bad(int32_t i) const {
    const std::span<const des_tran> xt = plant.out(map.first(i));
    const std::span<const des_tran> it = cand.out(i);
    auto live = [&](int32_t t) { return uint32_t(t) < n && (ALL_ALIVE || alive(uint32_t(t))); };
    bool tick_missing = false;
    size_t k = 0;
    for (size_t a = 0; a < xt.size();) {
      const uint16_t e = xt[a].event;
      while (a < xt.size() && xt[a].event == e) ++a;
      if (is_controllable(e)) continue;
      while (k < it.size() && it[k].event < e) ++k;
      bool present = false;
      for (; k < it.size() && it[k].event == e; ++k) present |= live(it[k].target);
      if (present) continue;
      if (e != TICK) return true;
      tick_missing = true;
    }
    if (!tick_missing) return false;
    for (const des_tran& t : it)
      if (forcible.test(t.event & MAX_EVENT) && live(t.target)) return false;
    return true;
  }

  void push(uint32_t i) {
    if ((flags[i] & (ALIVE | QUEUED)) == ALIVE) {
      flags[i] |= QUEUED;
      work.push_back(int32_t(i));
    }
  }

  // First proof: levels by a backward breadth-first search from the marker
  // states; support counted on the way.  Unproved states die.
  void prove_all() {
    flat_vector<uint32_t> queue;
    queue.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
      if (flags[i] & MARKED) {
        nodes[i].level = 0;
        queue.push_back(i);
      }
    // The search jumps around the whole candidate: a state's edge range,
    // its incoming edges and the proof records of their sources are asked
    // for in three stages ahead of its turn.  The queue holds the levels in
    // order, so the level of the state at hand is known without a look.
    constexpr size_t AHEAD = 6;
    const uint32_t* in_first = in.first.data();
    const uint32_t* edges = in.in.data();
    int32_t up = 1;
    size_t level_end = queue.size();
    for (size_t q = 0; q < queue.size(); ++q) {
      if (q == level_end) {
        ++up;
        level_end = queue.size();
      }
      if (q + 3 * AHEAD < queue.size()) __builtin_prefetch(&in_first[queue[q + 3 * AHEAD]]);
      if (q + 2 * AHEAD < queue.size()) __builtin_prefetch(edges + in_first[queue[q + 2 * AHEAD]]);
      if (q + AHEAD < queue.size()) {
        const uint32_t a = queue[q + AHEAD];
        for (uint32_t k = in_first[a], e = in_first[a + 1]; k < e; ++k)
          __builtin_prefetch(&nodes[edges[k] & STATE_OF], 1);
      }
      const uint32_t t = queue[q];
      for (uint32_t k = in_first[t], e = in_first[t + 1]; k < e; ++k) {
        proof& p = nodes[edges[k] & STATE_OF];
        if (p.level < 0) {
          p.level = up;
          queue.push_back(edges[k] & STATE_OF);
        }
        if (p.level == up) ++p.support;
      }
    }
    for (uint32_t i = 0; i < n; ++i)
      if (nodes[i].level < 0) kill(i);
  }

  // s leaves the proof: the states that relied on it alone follow.
  void uncount(uint32_t s) {
    stack.push_back({s, nodes[s].level});
    nodes[s].level = -1;
    while (!stack.empty()) {
      const lost_proof u = stack.back();
      stack.pop_back();
      const int32_t up = u.level + 1;
      for (uint32_t k = in.first[u.state], e = in.first[u.state + 1]; k < e; ++k) {
        const uint32_t p = in.in[k] & STATE_OF;
        if (nodes[p].level != up || (flags[p] & MARKED)) continue;
        if (--nodes[p].support == 0) {
          nodes[p].level = -1;
          unproved.push_back(int32_t(p));
          stack.push_back({p, up});
        }
      }
    }
  }

  void kill(uint32_t s) {
    if (nodes[s].level >= 0) uncount(s);
    flags[s] &= uint8_t(~ALIVE);
    for (uint32_t k = in.first[s], e = in.first[s + 1]; k < e; ++k)
      if (in.in[k] & MATTERS) push(in.in[k] & STATE_OF);
  }

  void settle_controllability() {
    while (!work.empty()) {
      const uint32_t i = uint32_t(work.back());
      work.pop_back();
      flags[i] &= uint8_t(~QUEUED);
      if (alive(i) && bad(int32_t(i))) kill(i);
    }
  }

  // The proof level of the target of t; -1 when it has none or lies outside.
  int32_t level_of(const des_tran& t) const {
    return uint32_t(t.target) < n ? nodes[uint32_t(t.target)].level : -1;
  }

  // New levels for the unproved states, lowest first, from the counted
  // states they lead to; those left without one are not coreachable.
  void reprove() {
    using entry = std::pair<int32_t, uint32_t>;  // (level, state)
    std::priority_queue<entry, std::vector<entry>, std::greater<entry>> heap;
    for (int32_t v : unproved) {
      const uint32_t u = uint32_t(v);
      if (!alive(u) || nodes[u].level >= 0) continue;
      int32_t best = INT32_MAX;
      for (const des_tran& t : cand.out(v)) {
        const int32_t lv = level_of(t);
        if (lv >= 0) best = std::min(best, lv + 1);
      }
      if (best != INT32_MAX) heap.push({best, u});
    }
    while (!heap.empty()) {
      const auto [lv, u] = heap.top();
      heap.pop();
      if (!alive(u) || nodes[u].level >= 0) continue;
      nodes[u].level = lv;
      uint32_t sup = 0;
      for (const des_tran& t : cand.out(int32_t(u)))
        if (level_of(t) == lv - 1) ++sup;
      nodes[u].support = sup;
      for (uint32_t k = in.first[u], e = in.first[u + 1]; k < e; ++k) {
        const uint32_t p = in.in[k] & STATE_OF;
        if (!alive(p)) continue;
        if (nodes[p].level < 0)
          heap.push({lv + 1, p});
        else if (nodes[p].level == lv + 1 && !(flags[p] & MARKED))
          ++nodes[p].support;
      }
    }
    std::vector<int32_t> lost;
    lost.swap(unproved);
    for (int32_t u : lost)
      if (alive(uint32_t(u)) && nodes[size_t(u)].level < 0) kill(uint32_t(u));
  }

  // The incoming edges and proofs are not needed once the live states are
  // known.
  void release_backward() {
    in = reverse_index<uint32_t>{};
    flat_vector<proof>().swap(nodes);
    std::vector<int32_t>().swap(initially_bad);
  }

  // Marks SEEN on the live states reachable from state 0 through live
  // states; returns their number.
  uint32_t mark_live_reachable() {
    flat_vector<uint32_t> queue;
    queue.reserve(n);
    queue.push_back(0);
    flags[0] |= SEEN;
    constexpr size_t AHEAD = 8;
    const uint32_t* first = cand.first.data();
    const des_tran* tr = cand.tran.data();
    for (size_t q = 0; q < queue.size(); ++q) {
      if (q + 2 * AHEAD < queue.size()) __builtin_prefetch(&first[queue[q + 2 * AHEAD]]);
      if (q + AHEAD < queue.size()) __builtin_prefetch(tr + first[queue[q + AHEAD]]);
      const uint32_t s = queue[q];
      for (uint32_t k = first[s], e = first[s + 1]; k < e; ++k) {
        const uint32_t t = uint32_t(tr[k].target);
        if (t < n && (flags[t] & (ALIVE | SEEN)) == ALIVE) {
          flags[t] |= SEEN;
          queue.push_back(t);
        }
      }
    }
    return uint32_t(queue.size());
  }
};

// What the fixpoint decided: nothing goes, everything goes, or the states
// marked SEEN in w.flags stay.
enum class fixpoint_outcome { unchanged, empty, compact };

fixpoint_outcome run_fixpoint(fixpoint_work& w) {
  w.prove_all();
  for (int32_t i : w.initially_bad) w.push(uint32_t(i));
  while (w.alive(0)) {
    w.settle_controllability();
    if (w.unproved.empty() || !w.alive(0)) break;
    w.reprove();
  }
  if (!w.alive(0)) return fixpoint_outcome::empty;
  if (w.mark_live_reachable() == w.n && !w.damaged) return fixpoint_outcome::unchanged;
  w.release_backward();
  return fixpoint_outcome::compact;
}

// New numbers of the states marked SEEN, in their old order; -1 for the others.
flat_vector<int32_t> seen_numbers(const fixpoint_work& w, int32_t& kept) {
  flat_vector<int32_t> new_number(w.n);
  int32_t next = 0;
  for (uint32_t i = 0; i < w.n; ++i) new_number[i] = (w.flags[i] & SEEN) ? next++ : -1;
  kept = next;
  return new_number;
}

// Keeps the states marked SEEN in place in the flat candidate, renumbered in
// their old order, with their pairs; transitions into other states go.  The
// renumbering is monotone, so every entry moves down or stays.  The
// forcible list keeps the events still on a transition.
void compact_seen(flat_graph& cand, pair_map& map, const fixpoint_work& w) {
  const uint32_t n = w.n;
  int32_t kept = 0;
  const flat_vector<int32_t> new_number = seen_numbers(w, kept);
  std::bitset<65536> used;
  constexpr size_t AHEAD = 16;
  des_tran* tr = cand.tran.data();
  const size_t total = cand.tran.size();
  uint32_t write = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const int32_t to = new_number[j];
    const uint32_t from = cand.first[j], past = cand.first[j + 1];
    if (to < 0) continue;
    cand.first[size_t(to)] = write;
    for (uint32_t k = from; k < past; ++k) {
      if (k + AHEAD < total && uint32_t(tr[k + AHEAD].target) < n)
        __builtin_prefetch(&new_number[uint32_t(tr[k + AHEAD].target)]);
      const des_tran t = tr[k];
      if (uint32_t(t.target) >= n) continue;
      const int32_t nt = new_number[size_t(t.target)];
      if (nt < 0) continue;
      tr[write++] = des_tran{nt, t.event};
      used.set(t.event);
    }
    cand.flags[size_t(to)] = cand.flags[j];
    if (cand.has_origins()) cand.origin[size_t(to)] = cand.origin[j];
    map.pairs[size_t(to)] = map.pairs[j];
  }
  cand.first[size_t(kept)] = write;
  cand.first.resize(size_t(kept) + 1);
  cand.tran.resize(write);
  cand.tran.shrink_to_fit();
  cand.flags.resize(size_t(kept));
  if (cand.has_origins()) cand.origin.resize(size_t(kept));
  // A product candidate has no timers; any others would no longer fit.
  cand.timer_first.clear();
  cand.timers.clear();
  map.pairs.resize(size_t(kept));
  std::erase_if(cand.forcible, [&](uint16_t f) { return !used.test(f); });
}

// The same for the editable form, each kept state moved whole.
void compact_seen(des& cand, pair_map& map, const fixpoint_work& w) {
  const uint32_t n = w.n;
  int32_t kept = 0;
  const flat_vector<int32_t> new_number = seen_numbers(w, kept);
  std::bitset<65536> used;
  for (uint32_t j = 0; j < n; ++j) {
    des_state& s = cand.states[j];
    const int32_t to = new_number[j];
    if (to < 0) {
      s = des_state{};
      continue;
    }
    std::erase_if(s.trans, [&](des_tran& t) {
      if (uint32_t(t.target) >= n || new_number[size_t(t.target)] < 0) return true;
      t.target = new_number[size_t(t.target)];
      used.set(t.event);
      return false;
    });
    if (s.trans.capacity() > s.trans.size() * 2) s.trans.shrink_to_fit();
    if (uint32_t(to) != j) {
      cand.states[size_t(to)] = std::move(s);
      map.pairs[size_t(to)] = map.pairs[j];
    }
  }
  cand.states.resize(size_t(kept));
  map.pairs.resize(size_t(kept));
  std::erase_if(cand.forcible, [&](uint16_t f) { return !used.test(f); });
}

}  // namespace

void supcon_fixpoint(const flat_graph& plant, flat_graph& cand, pair_map& map) {
  if (cand.states() == 0) return;
  fixpoint_work w(plant, cand, map);
  switch (run_fixpoint(w)) {
    case fixpoint_outcome::unchanged: return;
    case fixpoint_outcome::empty: {
      const int32_t kind = cand.kind;
      cand = flat_graph{};
      cand.kind = kind;
      map.pairs.clear();
      return;
    }
    case fixpoint_outcome::compact: compact_seen(cand, map, w); return;
  }
}

void supcon_fixpoint(const des& plant, flat_graph& cand, pair_map& map) {
  supcon_fixpoint(to_flat(plant), cand, map);
}

void supcon_fixpoint(const des& plant, des& cand, pair_map& map) {
  if (cand.states.empty()) return;
  const flat_graph view = to_flat(cand);
  const flat_graph plant_view = to_flat(plant);
  fixpoint_work w(plant_view, view, map);
  switch (run_fixpoint(w)) {
    case fixpoint_outcome::unchanged: return;
    case fixpoint_outcome::empty:
      cand.states.clear();
      cand.forcible.clear();
      map.pairs.clear();
      return;
    case fixpoint_outcome::compact: compact_seen(cand, map, w); return;
  }
}

void copy_plant_timers(des& cand, const des& plant, const pair_map& map) {
  for (size_t i = 0; i < cand.states.size(); ++i) {
    const des_state& x = plant.states[size_t(map.first(int32_t(i)))];
    des_state& s = cand.states[i];
    s.atg_origin.clear();
    if (!x.atg_origin.empty()) s.atg_origin.push_back(x.atg_origin.front());
    s.timers = x.timers;
  }
}

namespace {

// A plant state's ATG origin (-1 for none) and its timers, in either form.
int32_t origin_of(const des& plant, int32_t x) {
  const std::vector<int32_t>& o = plant.states[size_t(x)].atg_origin;
  return o.empty() ? -1 : o.front();
}
std::span<const timer_entry> timers_of(const des& plant, int32_t x) {
  return plant.states[size_t(x)].timers;
}
int32_t origin_of(const flat_graph& plant, int32_t x) {
  return plant.has_origins() ? plant.origin[size_t(x)] : -1;
}
std::span<const timer_entry> timers_of(const flat_graph& plant, int32_t x) {
  return plant.has_timers() ? plant.timers_of(x) : std::span<const timer_entry>();
}

template <class Plant>
void copy_timers_flat(flat_graph& cand, const Plant& plant, const pair_map& map) {
  const int32_t n = cand.states();
  cand.origin.assign(size_t(n), -1);
  cand.timer_first.assign(size_t(n) + 1, 0);
  cand.timers.clear();
  size_t k = 0;
  for (int32_t i = 0; i < n; ++i) k += timers_of(plant, map.first(i)).size();
  if (k > UINT32_MAX) throw std::bad_alloc();
  cand.timers.reserve(k);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = map.first(i);
    cand.origin[size_t(i)] = origin_of(plant, x);
    cand.timer_first[size_t(i)] = uint32_t(cand.timers.size());
    const std::span<const timer_entry> tm = timers_of(plant, x);
    cand.timers.append(tm.begin(), tm.end());
  }
  cand.timer_first[size_t(n)] = uint32_t(cand.timers.size());
}

}  // namespace

void copy_plant_timers(flat_graph& cand, const des& plant, const pair_map& map) {
  copy_timers_flat(cand, plant, map);
}

void copy_plant_timers(flat_graph& cand, const flat_graph& plant, const pair_map& map) {
  copy_timers_flat(cand, plant, map);
}

namespace {

bool has_origins(const des& plant) {
  return !plant.states.empty() && !plant.states[0].atg_origin.empty();
}
bool has_origins(const flat_graph& plant) { return plant.has_origins(); }
std::vector<uint16_t> events_in(const des& plant) { return collect_events(plant.states); }
std::vector<uint16_t> events_in(const flat_graph& plant) { return flat_events(plant); }

// The supervisor from the product candidate, once the fixpoint is done: the
// plant's forcible events still in use, and the plant's origins and timers.
template <class Plant>
void finish_supcon(const Plant& plant, flat_graph& cand, pair_map& map) {
  // The plant's forcible events less those the supervisor no longer uses;
  // an event on no transition of the plant stays, so that plant and
  // supervisor remain consistent for Condat and Supreduce.
  const std::vector<uint16_t> used = flat_events(cand);
  const std::vector<uint16_t> in_plant = events_in(plant);
  cand.forcible.clear();
  if (cand.states() > 0)
    for (uint16_t f : plant.forcible)
      if (!std::binary_search(in_plant.begin(), in_plant.end(), f) ||
          std::binary_search(used.begin(), used.end(), f))
        cand.forcible.push_back(f);
  if (has_origins(plant)) copy_plant_timers(cand, plant, map);
}

// The same steps whether the inputs are editable or flat.
template <class Graph>
flat_graph supcon_of(const Graph& plant, const Graph& legal) {
  pair_map map;
  flat_graph cand = product_flat(plant, legal, &map);
  cand.kind = plant.kind;
  supcon_fixpoint(plant, cand, map);
  finish_supcon(plant, cand, map);
  return cand;
}

}  // namespace

flat_graph supcon_flat(const flat_graph& plant, const flat_graph& legal) {
  return supcon_of(plant, legal);
}

flat_graph supcon_flat(const des& plant, const des& legal) { return supcon_of(plant, legal); }

des supcon(const des& plant, const des& legal) { return to_des(supcon_flat(plant, legal)); }

}  // namespace korv
