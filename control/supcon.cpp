#include "control/supcon.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <queue>
#include <utility>

#include "model/flat_vector.h"
#include "ops/cut.h"
#include "ops/events.h"
#include "ops/reach.h"

namespace korv {

void compact_states_with_map(des& d, const std::vector<int32_t>& new_number, pair_map& map) {
  compact_states(d.states, new_number);
  size_t kept = 0;
  for (size_t j = 0; j < new_number.size() && j < map.pairs.size(); ++j) {
    if (new_number[j] < 0) continue;
    map.pairs[size_t(new_number[j])] = map.pairs[j];
    kept = size_t(new_number[j]) + 1;
  }
  map.pairs.resize(kept);
}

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

// Working state of one fixpoint: the candidate's transitions as flat
// forward and backward graphs, which states are still alive, and a proof of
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
  const des& plant;
  const des& cand;
  const pair_map& map;
  uint32_t n;
  std::bitset<MAX_EVENT + 1> forcible;
  bool damaged = false;  // some target lies outside the candidate
  // Edges of state i: out[out_first[i] .. out_first[i+1]) and
  // in[in_first[i] .. in_first[i+1]).  Apart from the proof records, as
  // building the incoming lists touches them at random.
  flat_vector<uint32_t> out_first, in_first;
  flat_vector<uint32_t> out, in;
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

  fixpoint_work(const des& p, const des& c, const pair_map& m) : plant(p), cand(c), map(m) {
    if (c.states.size() >= STATE_OF) throw std::bad_alloc();
    n = uint32_t(c.states.size());
    for (uint16_t f : p.forcible) forcible.set(f & MAX_EVENT);
    out_first.resize(size_t(n) + 1);
    in_first.assign(size_t(n) + 1, 0);
    nodes.assign(n, proof{-1, 0});
    flags.assign(n, ALIVE);
    // Reserved room costs no memory until written; most candidates have a
    // few transitions per state.
    out.reserve(size_t(n) * 4 + 16);
    // One pass over the candidate: the forward edges, the in-degrees and
    // the states that are bad whatever else dies.
    for (uint32_t i = 0; i < n; ++i) {
      const des_state& s = c.states[i];
      out_first[i] = uint32_t(out.size());
      if (is_marked(s)) flags[i] |= MARKED;
      if (out.size() + s.trans.size() >= UINT32_MAX) throw std::bad_alloc();
      for (const des_tran& t : s.trans) {
        if (uint32_t(t.target) >= n) {
          damaged = true;
          continue;
        }
        const bool matters = !is_controllable(t.event) || forcible.test(t.event & MAX_EVENT);
        out.push_back(uint32_t(t.target) | (matters ? MATTERS : 0));
      }
      if (bad<true>(int32_t(i))) initially_bad.push_back(int32_t(i));
    }
    out_first[n] = uint32_t(out.size());
    // The targets are spread over the whole candidate: each state's count
    // and cursor is asked for a little ahead of its turn.
    constexpr size_t AHEAD = 16;
    const size_t total = out.size();
    for (size_t k = 0; k < total; ++k) {
      if (k + AHEAD < total) __builtin_prefetch(&in_first[out[k + AHEAD] & STATE_OF], 1);
      ++in_first[out[k] & STATE_OF];
    }
    // In-degrees to block ends; the fill below moves each back to its start.
    uint32_t end = 0;
    for (uint32_t t = 0; t < n; ++t) {
      end += in_first[t];
      in_first[t] = end;
    }
    in_first[n] = end;
    in.resize(end);
    // Backwards, so that each block lists its sources in increasing order.
    for (uint32_t i = n; i-- > 0;)
      for (uint32_t k = out_first[i + 1]; k-- > out_first[i];) {
        if (k >= AHEAD) __builtin_prefetch(&in_first[out[k - AHEAD] & STATE_OF], 1);
        in[--in_first[out[k] & STATE_OF]] = i | (out[k] & MATTERS);
      }
  }

  bool alive(uint32_t i) const { return flags[i] & ALIVE; }

  // Bad: some uncontrollable event of the plant state other than tick has
  // no transition into a live state, or tick has none and no forcible event
  // leads to a live state.  Before anything dies every target in range
  // counts as live, which spares a look at each.
  template <bool ALL_ALIVE = false>
  bool bad(int32_t i) const {
    const std::vector<des_tran>& xt = plant.states[size_t(map.first(i))].trans;
    const std::vector<des_tran>& it = cand.states[size_t(i)].trans;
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
    int32_t up = 1;
    size_t level_end = queue.size();
    for (size_t q = 0; q < queue.size(); ++q) {
      if (q == level_end) {
        ++up;
        level_end = queue.size();
      }
      if (q + 3 * AHEAD < queue.size()) __builtin_prefetch(&in_first[queue[q + 3 * AHEAD]]);
      if (q + 2 * AHEAD < queue.size()) __builtin_prefetch(in.data() + in_first[queue[q + 2 * AHEAD]]);
      if (q + AHEAD < queue.size()) {
        const uint32_t a = queue[q + AHEAD];
        for (uint32_t k = in_first[a], e = in_first[a + 1]; k < e; ++k)
          __builtin_prefetch(&nodes[in[k] & STATE_OF], 1);
      }
      const uint32_t t = queue[q];
      for (uint32_t k = in_first[t], e = in_first[t + 1]; k < e; ++k) {
        proof& p = nodes[in[k] & STATE_OF];
        if (p.level < 0) {
          p.level = up;
          queue.push_back(in[k] & STATE_OF);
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
      for (uint32_t k = in_first[u.state], e = in_first[u.state + 1]; k < e; ++k) {
        const uint32_t p = in[k] & STATE_OF;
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
    for (uint32_t k = in_first[s], e = in_first[s + 1]; k < e; ++k)
      if (in[k] & MATTERS) push(in[k] & STATE_OF);
  }

  void settle_controllability() {
    while (!work.empty()) {
      const uint32_t i = uint32_t(work.back());
      work.pop_back();
      flags[i] &= uint8_t(~QUEUED);
      if (alive(i) && bad(int32_t(i))) kill(i);
    }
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
      for (uint32_t k = out_first[u], e = out_first[u + 1]; k < e; ++k) {
        const int32_t lv = nodes[out[k] & STATE_OF].level;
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
      for (uint32_t k = out_first[u], e = out_first[u + 1]; k < e; ++k)
        if (nodes[out[k] & STATE_OF].level == lv - 1) ++sup;
      nodes[u].support = sup;
      for (uint32_t k = in_first[u], e = in_first[u + 1]; k < e; ++k) {
        const uint32_t p = in[k] & STATE_OF;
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
    flat_vector<uint32_t>().swap(in);
    flat_vector<uint32_t>().swap(in_first);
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
    for (size_t q = 0; q < queue.size(); ++q) {
      if (q + 2 * AHEAD < queue.size()) __builtin_prefetch(&out_first[queue[q + 2 * AHEAD]]);
      if (q + AHEAD < queue.size()) __builtin_prefetch(out.data() + out_first[queue[q + AHEAD]]);
      const uint32_t s = queue[q];
      for (uint32_t k = out_first[s], e = out_first[s + 1]; k < e; ++k) {
        const uint32_t t = out[k] & STATE_OF;
        if ((flags[t] & (ALIVE | SEEN)) == ALIVE) {
          flags[t] |= SEEN;
          queue.push_back(t);
        }
      }
    }
    return uint32_t(queue.size());
  }
};

}  // namespace

namespace {

// Keeps the states of w marked SEEN, renumbered in their old order, with
// their pairs; transitions into other states go.  The forward edges of w
// run in step with the in-range transitions, so the new numbers of the
// targets are asked for a little ahead.  The forcible list keeps the events
// still on a transition.
void compact_seen(des& cand, pair_map& map, const fixpoint_work& w) {
  const uint32_t n = w.n;
  flat_vector<int32_t> new_number(n);
  int32_t next = 0;
  for (uint32_t i = 0; i < n; ++i) new_number[i] = (w.flags[i] & SEEN) ? next++ : -1;
  std::bitset<65536> used;
  constexpr size_t AHEAD = 16;
  const size_t total = w.out.size();
  for (uint32_t j = 0; j < n; ++j) {
    des_state& s = cand.states[j];
    const int32_t to = new_number[j];
    if (to < 0) {
      s = des_state{};
      continue;
    }
    size_t k = w.out_first[j];
    size_t kept = 0;
    for (const des_tran t : s.trans) {
      if (uint32_t(t.target) >= n) continue;
      if (k + AHEAD < total) __builtin_prefetch(&new_number[w.out[k + AHEAD] & STATE_OF]);
      ++k;
      const int32_t nt = new_number[size_t(t.target)];
      if (nt < 0) continue;
      s.trans[kept++] = des_tran{nt, t.event};
      used.set(t.event);
    }
    if (kept != s.trans.size()) {
      s.trans.resize(kept);
      if (s.trans.capacity() > kept * 2) s.trans.shrink_to_fit();
    }
    if (uint32_t(to) != j) {
      cand.states[size_t(to)] = std::move(s);
      map.pairs[size_t(to)] = map.pairs[j];
    }
  }
  cand.states.resize(size_t(next));
  map.pairs.resize(size_t(next));
  std::erase_if(cand.forcible, [&](uint16_t f) { return !used.test(f); });
}

}  // namespace

void supcon_fixpoint(const des& plant, des& cand, pair_map& map) {
  if (cand.states.empty()) return;
  fixpoint_work w(plant, cand, map);
  w.prove_all();
  for (int32_t i : w.initially_bad) w.push(uint32_t(i));
  while (w.alive(0)) {
    w.settle_controllability();
    if (w.unproved.empty() || !w.alive(0)) break;
    w.reprove();
  }
  if (!w.alive(0)) {
    cand.states.clear();
    cand.forcible.clear();
    map.pairs.clear();
    return;
  }
  // Nothing went: the candidate stands as it is.
  if (w.mark_live_reachable() == w.n && !w.damaged) return;
  w.release_backward();
  compact_seen(cand, map, w);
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

des supcon(const des& plant, const des& legal) {
  pair_map map;
  des cand = product_common(plant, legal, &map);
  cand.kind = plant.kind;
  supcon_fixpoint(plant, cand, map);
  cand.forcible = plant.forcible;
  prune_forcible(cand.forcible, collect_events(cand.states));
  if (!plant.states.empty() && !plant.states[0].atg_origin.empty())
    copy_plant_timers(cand, plant, map);
  return cand;
}

}  // namespace korv
