#include "control/supcon.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstdint>
#include <functional>
#include <new>
#include <queue>
#include <utility>

#include "ops/events.h"
#include "ops/reach.h"

namespace korv {

void cut_bad_transitions(des& d) {
  const size_t n = d.states.size();
  auto good = [&](int32_t t) {
    return t >= 0 && size_t(t) < n && (d.states[size_t(t)].flags & REACH_BIT);
  };
  for (des_state& s : d.states) {
    if (!(s.flags & REACH_BIT)) {
      s.trans.clear();
      s.trans.shrink_to_fit();
      continue;
    }
    std::erase_if(s.trans, [&](const des_tran& t) { return !good(t.target); });
  }
}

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

// Working state of one fixpoint: the candidate's transitions seen backwards,
// which states are still alive, and a proof of coreachability for each live
// state that lets a removal be followed up locally instead of by a new
// search over the whole candidate.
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
  std::bitset<MAX_EVENT + 1> forcible;
  // Incoming transitions of state t: rev[rev_off[t] .. rev_off[t+1]).
  struct incoming {
    int32_t source;
    uint16_t event;
  };
  std::vector<uint32_t> rev_off;
  std::vector<incoming> rev;
  std::vector<uint8_t> alive;
  std::vector<uint8_t> queued;
  std::vector<int32_t> work;  // states whose controllability is to be checked
  std::vector<uint8_t> counted;
  std::vector<int32_t> level;
  std::vector<uint32_t> support;
  std::vector<int32_t> unproved;  // live states that lost their proof
  std::vector<int32_t> stack;

  fixpoint_work(const des& p, const des& c, const pair_map& m) : plant(p), cand(c), map(m) {
    for (uint16_t f : p.forcible) forcible.set(f & MAX_EVENT);
    const size_t n = c.states.size();
    size_t total = 0;
    for (const des_state& s : c.states) total += s.trans.size();
    if (total > UINT32_MAX) throw std::bad_alloc();
    rev_off.assign(n + 1, 0);
    for (const des_state& s : c.states)
      for (const des_tran& t : s.trans) ++rev_off[size_t(t.target) + 1];
    for (size_t i = 0; i < n; ++i) rev_off[i + 1] += rev_off[i];
    rev.resize(total);
    {
      std::vector<uint32_t> fill(rev_off.begin(), rev_off.end() - 1);
      for (size_t i = 0; i < n; ++i)
        for (const des_tran& t : c.states[i].trans)
          rev[fill[size_t(t.target)]++] = incoming{int32_t(i), t.event};
    }
    alive.assign(n, 1);
    queued.assign(n, 0);
  }

  // Bad: some uncontrollable event of the plant state other than tick has
  // no transition into a live state, or tick has none and no forcible event
  // leads to a live state.
  bool bad(int32_t i) const {
    const std::vector<des_tran>& xt = plant.states[size_t(map.first(i))].trans;
    const std::vector<des_tran>& it = cand.states[size_t(i)].trans;
    bool tick_missing = false;
    size_t k = 0;
    for (size_t a = 0; a < xt.size();) {
      const uint16_t e = xt[a].event;
      while (a < xt.size() && xt[a].event == e) ++a;
      if (is_controllable(e)) continue;
      while (k < it.size() && it[k].event < e) ++k;
      bool present = false;
      for (; k < it.size() && it[k].event == e; ++k) present |= alive[size_t(it[k].target)] != 0;
      if (present) continue;
      if (e != TICK) return true;
      tick_missing = true;
    }
    if (!tick_missing) return false;
    for (const des_tran& t : it)
      if (forcible.test(t.event & MAX_EVENT) && alive[size_t(t.target)]) return false;
    return true;
  }

  void push(int32_t i) {
    if (alive[size_t(i)] && !queued[size_t(i)]) {
      queued[size_t(i)] = 1;
      work.push_back(i);
    }
  }

  // First proof: levels by a backward breadth-first search from the marker
  // states; support counted on the way.  Unproved states die.
  void prove_all() {
    const size_t n = alive.size();
    counted.assign(n, 0);
    level.assign(n, 0);
    support.assign(n, 0);
    std::vector<int32_t> queue;
    for (size_t i = 0; i < n; ++i)
      if (is_marked(cand.states[i])) {
        counted[i] = 1;
        queue.push_back(int32_t(i));
      }
    // The search jumps around the whole candidate: ask for the incoming
    // lists of states a little ahead in the queue before they are scanned.
    constexpr size_t AHEAD = 8;
    for (size_t q = 0; q < queue.size(); ++q) {
      if (q + 2 * AHEAD < queue.size()) __builtin_prefetch(&rev_off[size_t(queue[q + 2 * AHEAD])]);
      if (q + AHEAD < queue.size()) __builtin_prefetch(&rev[rev_off[size_t(queue[q + AHEAD])]]);
      const size_t t = size_t(queue[q]);
      const int32_t up = level[t] + 1;
      for (uint32_t k = rev_off[t]; k < rev_off[t + 1]; ++k) {
        const size_t p = size_t(rev[k].source);
        if (!counted[p]) {
          counted[p] = 1;
          level[p] = up;
          queue.push_back(int32_t(p));
        }
        if (level[p] == up) ++support[p];
      }
    }
    for (size_t i = 0; i < n; ++i)
      if (!counted[i]) kill(int32_t(i));
  }

  // s leaves the proof: the states that relied on it alone follow.
  void uncount(int32_t s) {
    counted[size_t(s)] = 0;
    stack.push_back(s);
    while (!stack.empty()) {
      const size_t u = size_t(stack.back());
      stack.pop_back();
      const int32_t up = level[u] + 1;
      for (uint32_t k = rev_off[u]; k < rev_off[u + 1]; ++k) {
        const size_t p = size_t(rev[k].source);
        if (!counted[p] || level[p] != up || is_marked(cand.states[p])) continue;
        if (--support[p] == 0) {
          counted[p] = 0;
          unproved.push_back(int32_t(p));
          stack.push_back(int32_t(p));
        }
      }
    }
  }

  // A state's death matters to a predecessor's controllability only through
  // an uncontrollable or forcible transition.
  void kill(int32_t s) {
    if (counted[size_t(s)]) uncount(s);
    alive[size_t(s)] = 0;
    for (uint32_t k = rev_off[size_t(s)]; k < rev_off[size_t(s) + 1]; ++k) {
      const incoming& in = rev[k];
      if (!is_controllable(in.event) || forcible.test(in.event & MAX_EVENT)) push(in.source);
    }
  }

  void settle_controllability() {
    while (!work.empty()) {
      const int32_t i = work.back();
      work.pop_back();
      queued[size_t(i)] = 0;
      if (alive[size_t(i)] && bad(i)) kill(i);
    }
  }

  // New levels for the unproved states, lowest first, from the counted
  // states they lead to; those left without one are not coreachable.
  void reprove() {
    using entry = std::pair<int32_t, int32_t>;  // (level, state)
    std::priority_queue<entry, std::vector<entry>, std::greater<entry>> heap;
    for (int32_t u : unproved) {
      if (!alive[size_t(u)] || counted[size_t(u)]) continue;
      int32_t best = INT32_MAX;
      for (const des_tran& t : cand.states[size_t(u)].trans)
        if (counted[size_t(t.target)]) best = std::min(best, level[size_t(t.target)] + 1);
      if (best != INT32_MAX) heap.push({best, u});
    }
    while (!heap.empty()) {
      const auto [lv, u] = heap.top();
      heap.pop();
      if (!alive[size_t(u)] || counted[size_t(u)]) continue;
      counted[size_t(u)] = 1;
      level[size_t(u)] = lv;
      uint32_t sup = 0;
      for (const des_tran& t : cand.states[size_t(u)].trans)
        if (counted[size_t(t.target)] && level[size_t(t.target)] == lv - 1) ++sup;
      support[size_t(u)] = sup;
      for (uint32_t k = rev_off[size_t(u)]; k < rev_off[size_t(u) + 1]; ++k) {
        const size_t p = size_t(rev[k].source);
        if (!alive[p]) continue;
        if (!counted[p])
          heap.push({lv + 1, int32_t(p)});
        else if (level[p] == lv + 1 && !is_marked(cand.states[p]))
          ++support[p];
      }
    }
    std::vector<int32_t> lost;
    lost.swap(unproved);
    for (int32_t u : lost)
      if (alive[size_t(u)] && !counted[size_t(u)]) kill(u);
  }
};

}  // namespace

void supcon_fixpoint(const des& plant, des& cand, pair_map& map) {
  const size_t n = cand.states.size();
  if (n == 0) return;
  std::vector<int32_t> new_number(n, -1);
  bool identity = false;
  {
    fixpoint_work w(plant, cand, map);
    w.prove_all();
    for (size_t i = n; i-- > 0;) w.push(int32_t(i));
    while (w.alive[0]) {
      w.settle_controllability();
      if (w.unproved.empty() || !w.alive[0]) break;
      w.reprove();
    }

    if (w.alive[0]) {
      // Keep the live states reachable from state 0 through live states.
      std::vector<int32_t> queue{0};
      std::vector<uint8_t>& seen = w.queued;
      std::fill(seen.begin(), seen.end(), 0);
      seen[0] = 1;
      for (size_t q = 0; q < queue.size(); ++q)
        for (const des_tran& t : cand.states[size_t(queue[q])].trans)
          if (w.alive[size_t(t.target)] && !seen[size_t(t.target)]) {
            seen[size_t(t.target)] = 1;
            queue.push_back(t.target);
          }
      int32_t next = 0;
      for (size_t i = 0; i < n; ++i)
        if (seen[i]) new_number[i] = next++;
      identity = size_t(next) == n;
    }
  }
  if (new_number[0] < 0) {
    cand.states.clear();
    cand.forcible.clear();
    map.pairs.clear();
    return;
  }
  // Nothing went: the candidate stands as it is.
  if (identity) return;
  compact_states_with_map(cand, new_number, map);
  prune_forcible(cand.forcible, collect_events(cand.states));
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
