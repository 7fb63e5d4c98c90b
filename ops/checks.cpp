#include "ops/checks.h"

#include "ops/events.h"
#include "ops/product.h"
#include "ops/reach.h"

#include <cstdint>
#include <vector>

namespace korv {
namespace {

// Whether every state reaches a marker state.  Only the verdict is wanted,
// so the backward search keeps its marks in a byte array of its own and
// works on flat arrays; the product's lists are scattered over the heap and
// are fetched a few states ahead.  `Offset` holds the number of transitions.
template <class Offset>
bool all_coreachable(const std::vector<des_state>& states, std::vector<Offset> first,
                     uint64_t total) {
  const size_t n = states.size();
  const auto in_range = [n](int32_t t) { return t >= 0 && size_t(t) < n; };
  for (size_t i = 0; i < n; ++i) first[i + 1] += first[i];
  std::vector<int32_t> pred(total);
  std::vector<int32_t> queue;
  queue.reserve(n);
  {
    std::vector<Offset> fill(first.begin(), first.end() - 1);
    for (size_t i = 0; i < n; ++i) {
      if (i + 16 < n) __builtin_prefetch(states[i + 16].trans.data());
      if (is_marked(states[i])) queue.push_back(int32_t(i));
      for (const des_tran& t : states[i].trans)
        if (in_range(t.target)) pred[fill[size_t(t.target)]++] = int32_t(i);
    }
  }
  std::vector<uint8_t> seen(n, 0);
  for (int32_t q : queue) seen[size_t(q)] = 1;
  for (size_t head = 0; head < queue.size(); ++head) {
    // The queue is known ahead: the predecessor ranges of the states a
    // few places on are fetched while this one is looked at.
    if (head + 16 < queue.size()) __builtin_prefetch(&first[size_t(queue[head + 16])]);
    if (head + 8 < queue.size()) __builtin_prefetch(&pred[first[size_t(queue[head + 8])]]);
    const size_t t = size_t(queue[head]);
    for (Offset k = first[t]; k < first[t + 1]; ++k) {
      const int32_t p = pred[k];
      if (!seen[size_t(p)]) {
        seen[size_t(p)] = 1;
        queue.push_back(p);
      }
    }
  }
  return queue.size() == n;
}

bool all_coreachable(const std::vector<des_state>& states) {
  const size_t n = states.size();
  std::vector<uint32_t> in(n + 1, 0);  // in[t + 1]: transitions into t
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + 16 < n) __builtin_prefetch(states[i + 16].trans.data());
    for (const des_tran& t : states[i].trans)
      if (t.target >= 0 && size_t(t.target) < n) {
        ++in[size_t(t.target) + 1];
        ++total;
      }
  }
  // 32-bit offsets halve the table; wider ones only for a product with
  // more than 2^32 transitions.
  if (total <= UINT32_MAX) return all_coreachable(states, std::move(in), total);
  return all_coreachable(states, std::vector<uint64_t>(in.begin(), in.end()), total);
}

// The same on a flat graph, through the shared reverse index.
bool all_coreachable(const flat_graph& g) {
  const uint32_t n = uint32_t(g.states());
  const reverse_index<uint32_t> in =
      build_reverse<uint32_t>(g, [](uint32_t source, const des_tran&) { return source; });
  flat_vector<uint8_t> seen(n, 0);
  flat_vector<uint32_t> queue;
  queue.reserve(n);
  for (uint32_t i = 0; i < n; ++i)
    if (g.marked(int32_t(i))) {
      seen[i] = 1;
      queue.push_back(i);
    }
  const uint32_t* first = in.first.data();
  const uint32_t* pred = in.in.data();
  for (size_t head = 0; head < queue.size(); ++head) {
    if (head + 16 < queue.size()) prefetch_line(&first[queue[head + 16]]);
    if (head + 8 < queue.size()) prefetch_line(&pred[first[queue[head + 8]]]);
    const uint32_t t = queue[head];
    for (uint32_t k = first[t]; k < first[t + 1]; ++k) {
      const uint32_t p = pred[k];
      if (!seen[p]) {
        seen[p] = 1;
        queue.push_back(p);
      }
    }
  }
  return queue.size() == n;
}

}  // namespace

bool nonconflicting(const des& d1, const des& d2) {
  return all_coreachable(product_common(d1, d2).states);
}

bool nonconflicting(const flat_graph& d1, const flat_graph& d2) {
  return all_coreachable(product_flat(d1, d2));
}

des allevents_build(const des& d) {
  des r;
  r.kind = d.kind;
  const event_set events = collect_events(d.states);
  des_state& s = r.states.emplace_back();
  s.flags = MARK_BIT;
  for (uint16_t e : events) s.trans.push_back(des_tran{0, e});
  r.forcible = d.forcible;
  prune_forcible(r.forcible, events);
  return r;
}

bool sanity_check(const des& d) {
  const int64_t n = state_count(d);
  for (const des_state& s : d.states)
    for (const des_tran& t : s.trans)
      if (t.event > 999 || t.target < 0 || t.target >= n) return false;
  return true;
}

}  // namespace korv
