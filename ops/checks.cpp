#include "ops/checks.h"

#include "ops/events.h"
#include "ops/product.h"
#include "model/flat_graph.h"
#include "model/flat_vector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace korv {
namespace {

// Whether every state of a product reaches a marker state.  Only the
// verdict is wanted.  Most states of a product reach a marker along moves to
// states found after them (the breadth-first tree runs that way), so sweeps
// from the last state found back to the first over the forward lists settle
// nearly all of them, reading the lists in order and the marks in a bit
// array (one bit per name) small enough to stay in cache.  A sweep that
// settles nothing ends the search (no state left can reach a settled one);
// once sweeps gain little, the states left are settled by a backward search
// over their own moves.
bool all_coreachable(product_moves& p) {
  const uint32_t n = p.states();
  flat_array<uint64_t> done = std::move(p.marked);
  const auto settled = [&done](uint32_t name) { return (done[name >> 6] >> (name & 63)) & 1; };
  const auto settle = [&done](uint32_t name) { done[name >> 6] |= uint64_t(1) << (name & 63); };
  const uint32_t* first = p.first.data();
  const uint32_t* target = p.target.data();
  const uint32_t* name = p.name.data();
  // Whether s is settled or has a settled successor.  Every move is looked
  // at: whether a state is settled follows no pattern, and a test that
  // stops early costs more in mispredicted branches than the bits it skips.
  const auto reaches = [&](uint32_t s) {
    uint64_t r = settled(name[s]);
    for (uint32_t k = first[s]; k < first[s + 1]; ++k) r |= settled(target[k]);
    return r;
  };
  // The unsettled states, latest found first, in left[0 .. count).
  const std::unique_ptr<uint32_t[]> left(new uint32_t[n]);
  size_t count = 0;
  for (uint32_t s = n; s-- > 0;) {
    const uint64_t r = reaches(s);
    done[name[s] >> 6] |= r << (name[s] & 63);
    left[count] = s;
    count += 1 - r;
  }
  while (count > 0) {
    const size_t before = count;
    count = 0;
    for (size_t i = 0; i < before; ++i) {
      if (i + 8 < before) prefetch_line(&target[first[left[i + 8]]]);
      const uint32_t s = left[i];
      const uint64_t r = reaches(s);
      done[name[s] >> 6] |= r << (name[s] & 63);
      left[count] = s;
      count += 1 - r;
    }
    if (count == before) return false;
    if (count * 2 > before) break;
  }
  if (count == 0) return true;

  // Backward search among the states left: from those with a settled
  // successor, through the moves between states left.  The local numbers
  // are kept by name; only the entries of states left are written, and an
  // unsettled target is always one of them, so the rest is never read (and
  // a large range of names costs only the pages those entries touch).
  const uint32_t m = uint32_t(count);
  const std::unique_ptr<uint32_t[]> local(new uint32_t[size_t(p.names)]);
  for (uint32_t i = 0; i < m; ++i) local[name[left[i]]] = i;
  flat_vector<uint32_t> start(size_t(m) + 1, 0);
  for (uint32_t i = 0; i < m; ++i)
    for (uint32_t k = first[left[i]]; k < first[left[i] + 1]; ++k)
      if (!settled(target[k])) ++start[local[target[k]]];
  uint32_t end = 0;
  for (uint32_t j = 0; j < m; ++j) {
    end += start[j];
    start[j] = end;
  }
  start[m] = end;
  flat_vector<uint32_t> pred(end);
  flat_vector<uint32_t> queue;
  queue.reserve(m);
  for (uint32_t i = 0; i < m; ++i) {
    bool seed = false;
    for (uint32_t k = first[left[i]]; k < first[left[i] + 1]; ++k) {
      if (settled(target[k]))
        seed = true;
      else
        pred[--start[local[target[k]]]] = i;
    }
    if (seed) queue.push_back(i);
  }
  for (uint32_t i : queue) settle(name[left[i]]);
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t j = queue[head];
    for (uint32_t k = start[j]; k < start[j + 1]; ++k) {
      const uint32_t i = pred[k];
      if (settled(name[left[i]])) continue;
      settle(name[left[i]]);
      queue.push_back(i);
    }
  }
  return queue.size() == m;
}

}  // namespace

bool nonconflicting(const des& d1, const des& d2) {
  product_moves p = product_moves_of(d1, d2);
  return all_coreachable(p);
}

bool nonconflicting(const flat_graph& d1, const flat_graph& d2) {
  product_moves p = product_moves_of(d1, d2);
  return all_coreachable(p);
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
