#include "abstraction/project.h"

#include <algorithm>
#include <cstddef>

#include "abstraction/minstate.h"
#include "ops/reach.h"

namespace korv {
namespace {

uint64_t hash_members(const int32_t* m, size_t k) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ k;
  for (size_t i = 0; i < k; ++i) {
    h ^= uint32_t(m[i]);
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h;
}

// The subsets found so far: sorted member lists in one pool, found again
// through a hash of the member list.
struct subset_table {
  std::vector<int32_t> pool;
  std::vector<size_t> start{0};  // subset k is pool[start[k] .. start[k+1])
  std::vector<uint64_t> hash;
  std::vector<int32_t> slots;  // subset numbers, -1 = empty
  size_t mask = 0;

  int32_t count() const { return int32_t(hash.size()); }
  size_t size_of(int32_t k) const { return start[size_t(k) + 1] - start[size_t(k)]; }

  void grow() {
    const size_t cap = slots.empty() ? 1024 : slots.size() * 2;
    slots.assign(cap, -1);
    mask = cap - 1;
    for (int32_t k = 0; k < count(); ++k) {
      size_t s = size_t(hash[size_t(k)]) & mask;
      while (slots[s] >= 0) s = (s + 1) & mask;
      slots[s] = k;
    }
  }

  // The number of the subset with these members; `added` tells whether it
  // is new (numbered count() - 1).
  int32_t find_or_add(const std::vector<int32_t>& members, bool& added) {
    if (size_t(count()) * 2 >= slots.size()) grow();
    const uint64_t h = hash_members(members.data(), members.size());
    size_t s = size_t(h) & mask;
    for (; slots[s] >= 0; s = (s + 1) & mask) {
      const int32_t k = slots[s];
      if (hash[size_t(k)] == h && size_of(k) == members.size() &&
          std::equal(members.begin(), members.end(), pool.begin() + std::ptrdiff_t(start[size_t(k)])))
        {
        added = false;
        return k;
      }
    }
    const int32_t k = count();
    slots[s] = k;
    hash.push_back(h);
    pool.insert(pool.end(), members.begin(), members.end());
    start.push_back(pool.size());
    added = true;
    return k;
  }
};

struct step_work {
  const std::vector<des_state>& states;
  std::vector<char> erased = std::vector<char>(65536, 0);  // by event label
  std::vector<char> has_erased;
  std::vector<uint32_t> stamp;
  uint32_t round = 0;
  std::vector<int32_t> stack;

  explicit step_work(const std::vector<des_state>& s) : states(s) {}

  bool valid(int32_t t) const { return t >= 0 && size_t(t) < states.size(); }

  void reach(int32_t s, std::vector<int32_t>& out) {
    if (!valid(s) || stamp[size_t(s)] == round) return;
    stamp[size_t(s)] = round;
    out.push_back(s);
    if (has_erased[size_t(s)]) stack.push_back(s);
  }

  // Completes `out` (holding the seeds reached so far this round) to the
  // union of their silent closures, and sorts it.
  void close(std::vector<int32_t>& out) {
    while (!stack.empty()) {
      const int32_t x = stack.back();
      stack.pop_back();
      for (const des_tran& t : states[size_t(x)].trans)
        if (erased[t.event]) reach(t.target, out);
    }
    std::sort(out.begin(), out.end());
  }

  void new_round() {
    if (++round == 0) {  // wrapped: old stamps could alias
      std::fill(stamp.begin(), stamp.end(), 0);
      round = 1;
    }
  }

  bool any_marked(const std::vector<int32_t>& members) const {
    for (int32_t s : members)
      if (is_marked(states[size_t(s)])) return true;
    return false;
  }
};

}  // namespace

bool project_step(std::vector<des_state>& states, const std::vector<uint16_t>& null_list) {
  if (states.empty()) return false;
  step_work w(states);
  for (uint16_t e : null_list) w.erased[e] = 1;
  const size_t n = states.size();
  w.has_erased.assign(n, 0);
  bool any = false;
  for (size_t s = 0; s < n; ++s)
    for (const des_tran& t : states[s].trans)
      if (w.erased[t.event]) {
        w.has_erased[s] = 1;
        any = true;
        break;
      }
  if (!any) return false;
  w.stamp.assign(n, 0);

  subset_table table;
  std::vector<des_state> out;
  std::vector<int32_t> members;
  bool added = false;

  w.new_round();
  w.reach(0, members);
  w.close(members);
  table.find_or_add(members, added);
  out.emplace_back();
  set_marked(out.back(), w.any_marked(members));

  std::vector<uint64_t> visible;  // (event << 32 | target) of a subset
  for (int32_t k = 0; k < table.count(); ++k) {
    // The non-erased transitions of all members, in (event, target) order.
    visible.clear();
    const size_t first = table.start[size_t(k)], past = table.start[size_t(k) + 1];
    for (size_t p = first; p < past; ++p)
      for (const des_tran& t : states[size_t(table.pool[p])].trans)
        if (!w.erased[t.event])
          visible.push_back(uint64_t(t.event) << 32 | uint32_t(t.target));
    if (past - first > 1) std::sort(visible.begin(), visible.end());

    for (size_t i = 0; i < visible.size();) {
      const uint16_t event = uint16_t(visible[i] >> 32);
      members.clear();
      w.new_round();
      for (; i < visible.size() && uint16_t(visible[i] >> 32) == event; ++i)
        w.reach(int32_t(uint32_t(visible[i])), members);
      w.close(members);
      if (members.empty()) continue;  // only targets outside the state range
      const int32_t succ = table.find_or_add(members, added);
      if (added) {
        out.emplace_back();
        set_marked(out.back(), w.any_marked(members));
      }
      out[size_t(k)].trans.push_back({succ, event});
    }
  }
  states = std::move(out);
  return true;
}

void project_des(const std::vector<uint16_t>& null_list, des& d) {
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
    project_step(d.states, part);
    if (state_count(d) > 1) {
      reach_tds(d);
      minimize_des(d);
    }
  }
}

}  // namespace korv
