#include "ops/mutex.h"

#include <algorithm>
#include <bitset>

#include "ops/compose.h"
#include "ops/reach.h"

namespace korv {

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

  // The pair indices of the excluded pairs in range, for one pass over the
  // product's pairs.
  std::vector<int64_t> keys;
  keys.reserve(excluded.size());
  for (const excluded_pair& p : excluded)
    if (p.first >= 0 && p.first < n1 && p.second >= 0 && p.second < n2)
      keys.push_back(int64_t(n1) * p.second + p.first);
  std::sort(keys.begin(), keys.end());
  std::vector<uint8_t> bad(n, 0);
  std::vector<int32_t> work;
  if (!keys.empty()) {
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
  }
  if (work.empty()) return identity();
  if (bad[0]) {
    states.clear();
    return identity();
  }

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
  std::vector<uint32_t> first(n + 1, 0);
  std::vector<int32_t> good_forcible(n, 0);
  // The lists lie wherever the product allocated them: fetched a few states
  // ahead in both passes.
  for (size_t i = 0; i < n; ++i) {
    if (i + 16 < n) __builtin_prefetch(states[i + 16].trans.data());
    for (const des_tran& t : states[i].trans)
      if (in_range(t.target) && matters(t.event)) {
        ++first[size_t(t.target) + 1];
        if (is_forcible[t.event]) ++good_forcible[i];
      }
  }
  for (size_t i = 0; i < n; ++i) first[i + 1] += first[i];
  std::vector<des_tran> incoming(first[n]);  // (source, event)
  {
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t i = 0; i < n; ++i) {
      if (i + 16 < n) __builtin_prefetch(states[i + 16].trans.data());
      for (const des_tran& t : states[i].trans)
        if (in_range(t.target) && matters(t.event))
          incoming[fill[size_t(t.target)]++] = des_tran{int32_t(i), t.event};
    }
  }

  // Worklist: every bad state's incoming transitions are looked at once.
  std::vector<uint8_t> tick_into_bad(n, 0);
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

// Exclusion and reach on a product made with `map`; `pairs` as for
// mutex_tds.
void exclude_and_reach(des& p, const std::vector<uint16_t>& forcible, int32_t n1, int32_t n2,
                       const pair_map& map, const std::vector<excluded_pair>& excluded,
                       bool ads, std::vector<excluded_pair>* pairs) {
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
  if (ads)
    reach_ads(p);
  else
    reach_tds(p);
}

}  // namespace

des mutex_tds(des& d1, des& d2, const std::vector<excluded_pair>& excluded,
              std::vector<excluded_pair>* pairs) {
  pair_map map;
  des p = sync_product(d1, d2, &map);
  const std::vector<uint16_t> forcible = p.forcible;
  exclude_and_reach(p, forcible, state_count(d1), state_count(d2), map, excluded, false, pairs);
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
  exclude_and_reach(out, forcible, state_count(a1), state_count(a2), map, excluded, true, pairs);
  return 0;
}

}  // namespace korv
