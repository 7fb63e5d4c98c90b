#include "ops/mutex.h"

#include <algorithm>
#include <bitset>
#include <type_traits>

#include "model/flat_graph.h"
#include "model/flat_vector.h"

#include "ops/compose.h"
#include "ops/reach.h"

namespace korv {

namespace {

// The bad states of a product (as exclude_state_pairs describes them), one
// byte per state; empty when no excluded pair is a state of the product.
// Works on the editable lists and on the flat view alike.
template <class Graph>
std::vector<uint8_t> bad_states(const Graph& g, const std::vector<uint16_t>& forcible,
                                int32_t n1, int32_t n2, const pair_map& map,
                                const std::vector<excluded_pair>& excluded) {
  const size_t n = graph_states(g);
  std::vector<uint8_t> bad;
  // The pair indices of the excluded pairs in range, for one pass over the
  // product's pairs.
  std::vector<int64_t> keys;
  keys.reserve(excluded.size());
  for (const excluded_pair& p : excluded)
    if (p.first >= 0 && p.first < n1 && p.second >= 0 && p.second < n2)
      keys.push_back(int64_t(n1) * p.second + p.first);
  if (keys.empty()) return bad;
  std::sort(keys.begin(), keys.end());
  bad.assign(n, 0);
  std::vector<int32_t> work;
  // A bit per pair index when the pair space is not much larger than the
  // product; a search of the sorted keys otherwise.
  const int64_t space = int64_t(n1) * int64_t(n2);
  if (space <= int64_t(n) * 64) {
    std::vector<uint64_t> is_key(size_t(space + 63) / 64, 0);
    for (int64_t k : keys) is_key[size_t(k >> 6)] |= uint64_t(1) << (k & 63);
    for (size_t j = 0; j < n; ++j) {
      const int64_t k = map.pairs[j];
      if (k >= 0 && k < space && (is_key[size_t(k >> 6)] >> (k & 63) & 1)) {
        bad[j] = 1;
        work.push_back(int32_t(j));
      }
    }
  } else {
    for (size_t j = 0; j < n; ++j)
      if (std::binary_search(keys.begin(), keys.end(), map.pairs[j])) {
        bad[j] = 1;
        work.push_back(int32_t(j));
      }
  }
  if (work.empty()) {
    bad.clear();
    return bad;
  }
  if (bad[0]) return bad;

  std::bitset<65536> is_forcible;
  for (uint16_t f : forcible)
    if (f != TICK) is_forcible.set(f);  // tick cannot preempt itself

  // Incoming transitions that can matter: a controllable event that is not
  // forcible only disables itself when its target goes, so it is left out.
  // And for every state the number of its forcible transitions whose target
  // is not (yet) bad.  Offsets are 32-bit: the product engine holds no more
  // transitions than that.
  const auto in_range = [n](int32_t t) { return t >= 0 && size_t(t) < n; };
  const auto matters = [&](uint16_t e) { return !is_controllable(e) || is_forcible[e]; };
  // The editable lists lie wherever the product allocated them: fetched a
  // few states ahead in both passes.
  // In the flat view the counts and cursors of the targets are scattered:
  // those of a state a few places on are fetched.
  const auto ahead = [&](size_t i, const auto& slots) {
    if (i + 16 >= n) return;
    if constexpr (std::is_same_v<Graph, std::vector<des_state>>)
      __builtin_prefetch(g[i + 16].trans.data());
    else
      for (const des_tran& t : graph_out(g, uint32_t(i + 16)))
        if (in_range(t.target)) __builtin_prefetch(&slots[size_t(t.target)], 1);
  };
  flat_vector<uint32_t> first(n + 1, 0);
  flat_vector<int32_t> good_forcible(n, 0);
  for (size_t i = 0; i < n; ++i) {
    ahead(i, first);
    for (const des_tran& t : graph_out(g, uint32_t(i)))
      if (in_range(t.target) && matters(t.event)) {
        ++first[size_t(t.target) + 1];
        if (is_forcible[t.event]) ++good_forcible[i];
      }
  }
  for (size_t i = 0; i < n; ++i) first[i + 1] += first[i];
  flat_vector<des_tran> incoming(first[n]);  // (source, event)
  {
    flat_vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t i = 0; i < n; ++i) {
      ahead(i, fill);
      // And the slots the cursors fetched then point at.
      if constexpr (std::is_same_v<Graph, flat_graph>)
        if (i + 8 < n)
          for (const des_tran& t : graph_out(g, uint32_t(i + 8)))
            if (in_range(t.target) && matters(t.event))
              __builtin_prefetch(&incoming[fill[size_t(t.target)]], 1);
      for (const des_tran& t : graph_out(g, uint32_t(i)))
        if (in_range(t.target) && matters(t.event))
          incoming[fill[size_t(t.target)]++] = des_tran{int32_t(i), t.event};
    }
  }

  // Worklist: every bad state's incoming transitions are looked at once.
  flat_vector<uint8_t> tick_into_bad(n, 0);
  while (!work.empty()) {
    const size_t q = size_t(work.back());
    work.pop_back();
    for (uint32_t k = first[q]; k < first[q + 1]; ++k) {
      const des_tran in = incoming[k];
      const size_t p = size_t(in.target);
      if (bad[p]) continue;
      if (is_forcible[in.event]) --good_forcible[p];
      bool goes;
      if (in.event == TICK) {
        tick_into_bad[p] = 1;
        goes = good_forcible[p] == 0;
      } else if (is_controllable(in.event)) {
        goes = tick_into_bad[p] && good_forcible[p] == 0;
      } else {
        goes = true;
      }
      if (goes) {
        bad[p] = 1;
        work.push_back(int32_t(p));
      }
    }
  }
  return bad;
}

}  // namespace

void exclude_state_pairs(des& product, const std::vector<uint16_t>& forcible, int32_t n1,
                         int32_t n2, const pair_map& map,
                         const std::vector<excluded_pair>& excluded,
                         std::vector<int32_t>* kept) {
  std::vector<des_state>& states = product.states;
  const size_t n = states.size();
  auto identity = [&] {
    if (!kept) return;
    kept->resize(states.size());
    for (size_t i = 0; i < kept->size(); ++i) (*kept)[i] = int32_t(i);
  };
  if (n == 0 || excluded.empty() || map.pairs.size() != n) return identity();
  const std::vector<uint8_t> bad = bad_states(states, forcible, n1, n2, map, excluded);
  if (bad.empty()) return identity();
  if (bad[0]) {
    states.clear();
    return identity();
  }
  std::vector<int32_t> new_number(n, -1);
  int32_t next = 0;
  if (kept) kept->clear();
  for (size_t j = 0; j < n; ++j)
    if (!bad[j]) {
      new_number[j] = next++;
      if (kept) kept->push_back(int32_t(j));
    }
  compact_states(states, new_number);
}

namespace {

// Exclusion and reach on a composition made with `map`; `pairs` as for
// mutex_ads.
void exclude_and_reach(des& p, const std::vector<uint16_t>& forcible, int32_t n1, int32_t n2,
                       const pair_map& map, const std::vector<excluded_pair>& excluded,
                       std::vector<excluded_pair>* pairs) {
  std::vector<int32_t> kept;
  exclude_state_pairs(p, forcible, n1, n2, map, excluded, pairs ? &kept : nullptr);
  if (pairs) {
    // Reach keeps the relative order of the states it keeps; they are
    // found by marking the same way.
    for (des_state& s : p.states) s.flags = uint16_t(s.flags & ~REACH_BIT);
    if (!p.states.empty()) {
      p.states[0].flags |= REACH_BIT;
      mark_reachable(0, p.states);
    }
    pairs->clear();
    for (size_t i = 0; i < p.states.size(); ++i)
      if (p.states[i].flags & REACH_BIT) {
        const int32_t j = kept[i];
        pairs->emplace_back(map.first(j), map.second(j));
      }
    for (des_state& s : p.states) s.flags = uint16_t(s.flags & ~REACH_BIT);
  }
  reach_ads(p);
}

// The same on the flat product, in one compaction: the states kept are
// those that are not bad and are reached from state 0 without passing a bad
// one, in their old order.  As with a removal followed by reach_tds, the
// forcible list is pruned only when reach drops a state.
void exclude_and_reach(flat_graph& g, const std::vector<uint16_t>& forcible, int32_t n1,
                       int32_t n2, const pair_map& map,
                       const std::vector<excluded_pair>& excluded,
                       std::vector<excluded_pair>* pairs) {
  if (pairs) pairs->clear();
  const uint32_t n = uint32_t(g.states());
  if (n == 0) return;
  std::vector<uint8_t> bad;
  if (!excluded.empty() && map.pairs.size() == n)
    bad = bad_states(g, forcible, n1, n2, map, excluded);
  if (!bad.empty() && bad[0]) {
    flat_graph none;
    none.forcible = std::move(g.forcible);
    none.kind = g.kind;
    g = std::move(none);
    return;
  }
  // number[j]: 1 once reached, then the new number; -1 when dropped.
  flat_vector<int32_t> number(n, -1);
  uint32_t not_bad = n;
  if (!bad.empty()) {
    not_bad = 0;
    for (uint32_t j = 0; j < n; ++j) not_bad += !bad[j];
  }
  flat_vector<uint32_t> queue;
  queue.reserve(not_bad);
  queue.push_back(0);
  number[0] = 1;
  for (size_t head = 0; head < queue.size(); ++head) {
    // The queue runs ahead of the search: the offsets, then the lists, then
    // the numbers of the targets of the states a few places on are fetched
    // while this one is looked at.
    if (head + 24 < queue.size()) __builtin_prefetch(&g.first[queue[head + 24]]);
    if (head + 16 < queue.size()) __builtin_prefetch(&g.tran[g.first[queue[head + 16]]]);
    if (head + 8 < queue.size())
      for (const des_tran& t : g.out(int32_t(queue[head + 8])))
        if (uint32_t(t.target) < n) __builtin_prefetch(&number[uint32_t(t.target)]);
    for (const des_tran& t : g.out(int32_t(queue[head]))) {
      const uint32_t to = uint32_t(t.target);
      if (to < n && number[to] < 0 && (bad.empty() || !bad[to])) {
        number[to] = 1;
        queue.push_back(to);
      }
    }
  }
  const bool drops = queue.size() < n;
  const bool reach_drops = queue.size() < not_bad;
  int32_t next = 0;
  for (uint32_t j = 0; j < n; ++j)
    if (number[j] > 0) {
      number[j] = next++;
      if (pairs) pairs->emplace_back(map.first(int32_t(j)), map.second(int32_t(j)));
    }
  if (!drops) {
    for (uint32_t j = 0; j < n; ++j) g.flags[j] = uint16_t(g.flags[j] & ~(REACH_BIT | COREACH_BIT));
    return;
  }
  const std::bitset<65536> used = keep_numbered(g, number, next);
  if (reach_drops) std::erase_if(g.forcible, [&](uint16_t f) { return !used.test(f); });
}

}  // namespace

des mutex_tds(des& d1, des& d2, const std::vector<excluded_pair>& excluded,
              std::vector<excluded_pair>* pairs) {
  pair_map map;
  flat_graph p = sync_product_flat(d1, d2, &map);
  const std::vector<uint16_t> forcible = p.forcible;
  exclude_and_reach(p, forcible, state_count(d1), state_count(d2), map, excluded, pairs);
  // What the removal freed goes back before the result's lists are made.
  p.tran.shrink_to_fit();
  p.first.shrink_to_fit();
  p.flags.shrink_to_fit();
  return to_des(p);
}

flat_graph mutex_tds(const flat_graph& d1, const flat_graph& d2,
                     const std::vector<excluded_pair>& excluded,
                     std::vector<excluded_pair>* pairs) {
  pair_map map;
  flat_graph p = sync_product_flat(d1, d2, &map);
  const std::vector<uint16_t> forcible = p.forcible;
  exclude_and_reach(p, forcible, d1.states(), d2.states(), map, excluded, pairs);
  return p;
}

int mutex_ads(const des& a1, const des& a2, const std::vector<excluded_pair>& excluded,
              des& out, std::vector<excluded_pair>* pairs) {
  pair_map map;
  if (pairs) pairs->clear();
  if (compose_product(a1, a2, out, &map)) return 1;
  std::vector<uint16_t> forcible;
  for (const time_bound& b : out.bounds)
    if (b.forcible) forcible.push_back(b.event);
  exclude_and_reach(out, forcible, state_count(a1), state_count(a2), map, excluded, pairs);
  return 0;
}

}  // namespace korv
