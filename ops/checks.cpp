#include "ops/checks.h"

#include "ops/events.h"
#include "ops/product.h"
#include "ops/reach.h"
#include "model/flat_graph.h"
#include "model/flat_vector.h"

#include <cstdint>
#include <vector>

namespace korv {
namespace {

// Whether every state of a product reaches a marker state.  Only the
// verdict is wanted, so the backward search keeps its marks in a byte array
// of its own and runs on the product's flat arrays and their reverse index.
bool all_coreachable(const flat_graph& g) {
  const uint32_t n = uint32_t(g.states());
  const reverse_index<uint32_t> back =
      build_reverse<uint32_t>(g, [](uint32_t source, const des_tran&) { return source; });
  flat_vector<uint32_t> queue;
  queue.reserve(n);
  flat_vector<uint8_t> seen(n, 0);
  for (uint32_t i = 0; i < n; ++i)
    if (g.marked(int32_t(i))) {
      seen[i] = 1;
      queue.push_back(i);
    }
  const uint32_t* first = back.first.data();
  const uint32_t* pred = back.in.data();
  for (size_t head = 0; head < queue.size(); ++head) {
    // The queue is known ahead: the predecessor ranges of the states a few
    // places on, and then the marks of those predecessors, are fetched
    // while this one is looked at.
    if (head + 24 < queue.size()) __builtin_prefetch(&first[queue[head + 24]]);
    if (head + 16 < queue.size()) __builtin_prefetch(&pred[first[queue[head + 16]]]);
    if (head + 8 < queue.size()) {
      const uint32_t t = queue[head + 8];
      for (uint32_t k = first[t]; k < first[t + 1]; ++k) __builtin_prefetch(&seen[pred[k]]);
    }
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
  return all_coreachable(product_flat(d1, d2));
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
