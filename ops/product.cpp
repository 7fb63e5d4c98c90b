#include "ops/product.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <iterator>

namespace korv {

namespace {

using label_bits = std::bitset<MAX_EVENT + 1>;

label_bits events_of(const des& d) {
  label_bits b;
  for (const des_state& s : d.states)
    for (const des_tran& t : s.trans) b.set(t.event & MAX_EVENT);
  return b;
}

std::vector<uint16_t> to_list(const label_bits& b) {
  std::vector<uint16_t> out;
  for (int e = 0; e <= MAX_EVENT; ++e)
    if (b.test(size_t(e))) out.push_back(uint16_t(e));
  return out;
}

// Pair -> product state.  A direct table while N1 x N2 stays small, else an
// open-addressing hash table that grows with the reachable product.
class pair_table {
 public:
  pair_table(int32_t n1, int32_t n2) : n1_(n1) {
    int64_t cells = int64_t(n1) * int64_t(n2);
    if (cells <= DIRECT_LIMIT) {
      direct_.assign(size_t(cells), -1);
    } else {
      keys_.assign(INITIAL_CAPACITY, EMPTY);
      vals_.resize(INITIAL_CAPACITY);
      mask_ = INITIAL_CAPACITY - 1;
    }
  }

  // The number of pair (x, y); `next` when it is new (and then it is taken).
  int32_t find_or_add(int32_t x, int32_t y, int32_t next, bool& added) {
    uint64_t key = uint64_t(int64_t(n1_) * y + x);
    if (!direct_.empty()) {
      int32_t& cell = direct_[size_t(key)];
      added = cell < 0;
      if (added) cell = next;
      return cell;
    }
    size_t h = slot_of(key);
    while (true) {
      uint64_t k = keys_[h];
      if (k == key) {
        added = false;
        return vals_[h];
      }
      if (k == EMPTY) break;
      h = (h + 1) & mask_;
    }
    added = true;
    keys_[h] = key;
    vals_[h] = next;
    if (++size_ * 2 > keys_.size()) grow();
    return next;
  }

 private:
  static constexpr int64_t DIRECT_LIMIT = int64_t(1) << 24;
  static constexpr size_t INITIAL_CAPACITY = 1024;
  static constexpr uint64_t EMPTY = ~uint64_t(0);

  size_t slot_of(uint64_t key) const {
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }

  void grow() {
    std::vector<uint64_t> old_keys(keys_.size() * 2, EMPTY);
    std::vector<int32_t> old_vals(keys_.size() * 2);
    old_keys.swap(keys_);
    old_vals.swap(vals_);
    mask_ = keys_.size() - 1;
    for (size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] == EMPTY) continue;
      size_t h = slot_of(old_keys[i]);
      while (keys_[h] != EMPTY) h = (h + 1) & mask_;
      keys_[h] = old_keys[i];
      vals_[h] = old_vals[i];
    }
  }

  int32_t n1_;
  std::vector<int32_t> direct_;
  std::vector<uint64_t> keys_;
  std::vector<int32_t> vals_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace

des product_common(const des& d1, const des& d2, pair_map* map) {
  des p;
  const int32_t n1 = state_count(d1);
  const int32_t n2 = state_count(d2);
  if (map) {
    map->n1 = n1;
    map->pairs.clear();
  }
  if (n1 == 0 || n2 == 0) return p;

  pair_table table(n1, n2);
  std::vector<int32_t> px{0}, py{0};
  bool added = false;
  table.find_or_add(0, 0, 0, added);
  p.states.emplace_back();

  std::vector<des_tran> buf;
  for (size_t j = 0; j < px.size(); ++j) {
    const std::vector<des_tran>& a = d1.states[size_t(px[j])].trans;
    const std::vector<des_tran>& b = d2.states[size_t(py[j])].trans;
    buf.clear();
    size_t i = 0, k = 0;
    while (i < a.size() && k < b.size()) {
      const uint16_t ea = a[i].event, eb = b[k].event;
      if (ea < eb) {
        ++i;
      } else if (eb < ea) {
        ++k;
      } else {
        size_t i_end = i + 1, k_end = k + 1;
        while (i_end < a.size() && a[i_end].event == ea) ++i_end;
        while (k_end < b.size() && b[k_end].event == ea) ++k_end;
        const size_t run_start = buf.size();
        for (size_t ii = i; ii < i_end; ++ii) {
          const int32_t x2 = a[ii].target;
          if (x2 < 0 || x2 >= n1) continue;  // damaged list: never followed
          for (size_t kk = k; kk < k_end; ++kk) {
            const int32_t y2 = b[kk].target;
            if (y2 < 0 || y2 >= n2) continue;
            const int32_t next = int32_t(px.size());
            const int32_t id = table.find_or_add(x2, y2, next, added);
            if (added) {
              px.push_back(x2);
              py.push_back(y2);
            }
            buf.push_back(des_tran{id, ea});
          }
        }
        // Only a nondeterministic event yields several targets at once.
        if (buf.size() - run_start > 1) {
          std::sort(buf.begin() + std::ptrdiff_t(run_start), buf.end());
          buf.erase(std::unique(buf.begin() + std::ptrdiff_t(run_start), buf.end()), buf.end());
        }
        i = i_end;
        k = k_end;
      }
    }
    if (p.states.size() < px.size()) p.states.resize(px.size());
    p.states[j].trans.assign(buf.begin(), buf.end());
  }

  for (size_t j = 0; j < px.size(); ++j)
    if (is_marked(d1.states[size_t(px[j])]) && is_marked(d2.states[size_t(py[j])]))
      p.states[j].flags = MARK_BIT;

  if (map) {
    map->pairs.resize(px.size());
    for (size_t j = 0; j < px.size(); ++j) map->pairs[j] = int64_t(n1) * py[j] + px[j];
  }
  return p;
}

void event_set_split(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                     std::vector<uint16_t>& a_minus_b, std::vector<uint16_t>& b_minus_a) {
  a_minus_b.clear();
  b_minus_a.clear();
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(a_minus_b));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(b_minus_a));
}

void add_selfloops(des& d, const std::vector<uint16_t>& events) {
  if (events.empty()) return;
  std::vector<des_tran> loops(events.size()), merged;
  for (size_t i = 0; i < d.states.size(); ++i) {
    for (size_t k = 0; k < events.size(); ++k) loops[k] = des_tran{int32_t(i), events[k]};
    std::vector<des_tran>& t = d.states[i].trans;
    merged.clear();
    merged.reserve(t.size() + loops.size());
    std::merge(t.begin(), t.end(), loops.begin(), loops.end(), std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    t.assign(merged.begin(), merged.end());
  }
}

des sync_product(des& d1, des& d2, pair_map* map) {
  if (d1.states.empty() || d2.states.empty()) {
    des empty;
    empty.kind = d1.kind;
    if (map) *map = pair_map{state_count(d1), {}};
    return empty;
  }
  std::vector<uint16_t> only1, only2;
  event_set_split(to_list(events_of(d1)), to_list(events_of(d2)), only1, only2);
  add_selfloops(d1, only2);
  add_selfloops(d2, only1);
  des p = product_common(d1, d2, map);
  p.kind = d1.kind;
  p.forcible = d1.forcible;
  for (uint16_t f : d2.forcible) event_insert(p.forcible, f);
  return p;
}

des meet_product(const des& d1, const des& d2, pair_map* map) {
  des p = product_common(d1, d2, map);
  p.kind = d1.kind;
  const label_bits used = events_of(p);
  for (uint16_t f : d1.forcible)
    if (used.test(f & MAX_EVENT)) p.forcible.push_back(f);
  return p;
}

namespace {

// The forcible events of one side without those of its private events.
std::vector<uint16_t> shared_forcible(const std::vector<uint16_t>& forcible,
                                      const label_bits& own, const label_bits& other) {
  std::vector<uint16_t> out;
  for (uint16_t f : forcible) {
    const size_t e = f & MAX_EVENT;
    if (own.test(e) && !other.test(e)) continue;
    out.push_back(f);
  }
  return out;
}

std::vector<uint16_t> bound_forcible(const des& d) {
  std::vector<uint16_t> out;
  for (const time_bound& b : d.bounds)
    if (b.forcible) out.push_back(b.event);
  return out;
}

int consistent(const des& d1, const std::vector<uint16_t>& f1, const des& d2,
               const std::vector<uint16_t>& f2) {
  const label_bits e1 = events_of(d1), e2 = events_of(d2);
  return shared_forcible(f1, e1, e2) == shared_forcible(f2, e2, e1) ? 0 : 1;
}

}  // namespace

int forcible_consistent_tds(const des& d1, const des& d2) {
  return consistent(d1, d1.forcible, d2, d2.forcible);
}

int forcible_consistent_ads(const des& d1, const des& d2) {
  return consistent(d1, bound_forcible(d1), d2, bound_forcible(d2));
}

std::vector<uint16_t> blocked_events(const des& d1, const des& d2, const des& product) {
  return to_list((events_of(d1) | events_of(d2)) & ~events_of(product));
}

}  // namespace korv
