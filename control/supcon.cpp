#include "control/supcon.h"

#include <bitset>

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
// and which states are still alive.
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
  std::vector<int64_t> rev_off;
  std::vector<incoming> rev;
  std::vector<uint8_t> alive;
  std::vector<uint8_t> queued;
  std::vector<int32_t> work;

  fixpoint_work(const des& p, const des& c, const pair_map& m) : plant(p), cand(c), map(m) {
    for (uint16_t f : p.forcible) forcible.set(f & MAX_EVENT);
    const size_t n = c.states.size();
    rev_off.assign(n + 1, 0);
    for (const des_state& s : c.states)
      for (const des_tran& t : s.trans) ++rev_off[size_t(t.target) + 1];
    for (size_t i = 0; i < n; ++i) rev_off[i + 1] += rev_off[i];
    rev.resize(size_t(rev_off[n]));
    std::vector<int64_t> fill(rev_off.begin(), rev_off.end() - 1);
    for (size_t i = 0; i < n; ++i)
      for (const des_tran& t : c.states[i].trans)
        rev[size_t(fill[size_t(t.target)]++)] = incoming{int32_t(i), t.event};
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

  // A state's death matters to a predecessor only through an uncontrollable
  // or forcible transition.
  void kill(int32_t s) {
    alive[size_t(s)] = 0;
    for (int64_t k = rev_off[size_t(s)]; k < rev_off[size_t(s) + 1]; ++k) {
      const incoming& in = rev[size_t(k)];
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

  // Kills the live states that cannot reach a live marker state; true when
  // some state died.
  bool remove_non_coreachable() {
    const size_t n = alive.size();
    std::vector<uint8_t> co(n, 0);
    std::vector<int32_t> queue;
    for (size_t i = 0; i < n; ++i)
      if (alive[i] && is_marked(cand.states[i])) {
        co[i] = 1;
        queue.push_back(int32_t(i));
      }
    for (size_t q = 0; q < queue.size(); ++q) {
      const size_t t = size_t(queue[q]);
      for (int64_t k = rev_off[t]; k < rev_off[t + 1]; ++k) {
        const size_t p = size_t(rev[size_t(k)].source);
        if (alive[p] && !co[p]) {
          co[p] = 1;
          queue.push_back(int32_t(p));
        }
      }
    }
    bool any = false;
    for (size_t i = 0; i < n; ++i)
      if (alive[i] && !co[i]) {
        kill(int32_t(i));
        any = true;
      }
    return any;
  }
};

}  // namespace

void supcon_fixpoint(const des& plant, des& cand, pair_map& map) {
  const size_t n = cand.states.size();
  if (n == 0) return;
  std::vector<int32_t> new_number(n, -1);
  {
    fixpoint_work w(plant, cand, map);
    for (size_t i = n; i-- > 0;) w.push(int32_t(i));
    do {
      w.settle_controllability();
    } while (w.alive[0] && w.remove_non_coreachable());

    if (w.alive[0]) {
      // Keep the live states reachable from state 0 through live states.
      std::vector<int32_t> queue{0};
      std::vector<uint8_t> seen(n, 0);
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
    }
  }
  if (new_number[0] < 0) {
    cand.states.clear();
    cand.forcible.clear();
    map.pairs.clear();
    return;
  }
  compact_states_with_map(cand, new_number, map);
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
