#include "ops/product.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <span>
#include <type_traits>

namespace korv {

namespace {

using label_bits = std::bitset<MAX_EVENT + 1>;

label_bits events_of(const des& d) {
  label_bits b;
  for (const des_state& s : d.states)
    for (const des_tran& t : s.trans) b.set(t.event & MAX_EVENT);
  return b;
}

label_bits events_of(const flat_graph& g) {
  label_bits b;
  for (const des_tran& t : g.tran) b.set(t.event & MAX_EVENT);
  return b;
}

std::vector<uint16_t> to_list(const label_bits& b) {
  std::vector<uint16_t> out;
  for (int e = 0; e <= MAX_EVENT; ++e)
    if (b.test(size_t(e))) out.push_back(uint16_t(e));
  return out;
}

// Pair -> product state.  A direct table while N1 x N2 stays small, else an
// open-addressing hash table that grows with the reachable product.  Keys
// are pair indices N1 * y + x.  `prefetch` lets the search ask for a cell a
// few states before it needs it, which hides most of the cache misses of
// large products.
class pair_table {
 public:
  pair_table(int32_t n1, int32_t n2) {
    const int64_t cells = int64_t(n1) * int64_t(n2);
    if (cells <= DIRECT_LIMIT) {
      direct_ = zeroed_table<int32_t>(size_t(cells));
    } else {
      slots_.assign(INITIAL_CAPACITY, slot{EMPTY, 0});
      mask_ = INITIAL_CAPACITY - 1;
    }
  }

  void prefetch(uint64_t key) const {
    if (direct_.size() != 0)
      prefetch_line(direct_.data() + key);
    else
      prefetch_line(&slots_[slot_of(key)]);
  }

  // The number of pair `key`; `next` when it is new (and then it is taken).
  int32_t find_or_add(uint64_t key, int32_t next, bool& added) {
    if (direct_.size() != 0) {
      // A cell holds its state's number + 1: 0 (fresh memory) is no state.
      int32_t& cell = direct_.data()[key];
      added = cell == 0;
      if (added) cell = next + 1;
      return cell - 1;
    }
    size_t h = slot_of(key);
    while (true) {
      const slot& s = slots_[h];
      if (s.key == key) {
        added = false;
        return s.value;
      }
      if (s.key == EMPTY) break;
      h = (h + 1) & mask_;
    }
    added = true;
    slots_[h] = slot{key, next};
    if (++size_ * 2 > slots_.size()) grow();
    return next;
  }

 private:
  static constexpr int64_t DIRECT_LIMIT = int64_t(1) << 24;
  static constexpr size_t INITIAL_CAPACITY = 1024;
  static constexpr uint64_t EMPTY = ~uint64_t(0);

  struct slot {
    uint64_t key;
    int32_t value;
  };

  size_t slot_of(uint64_t key) const {
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }

  void grow() {
    std::vector<slot> old(slots_.size() * 2, slot{EMPTY, 0});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const slot& s : old) {
      if (s.key == EMPTY) continue;
      size_t h = slot_of(s.key);
      while (slots_[h].key != EMPTY) h = (h + 1) & mask_;
      slots_[h] = s;
    }
  }

  zeroed_table<int32_t> direct_;  // only the pages of pairs reached are ever made
  std::vector<slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

// Pair -> seen, one bit per pair, for a search that names each product state
// by its pair index N1 * y + x instead of numbering it: the bits of a
// product of millions of pairs stay in cache where a table of numbers
// would not.  Only for N1 x N2 up to the direct table's limit.
class pair_bits {
 public:
  static constexpr int64_t LIMIT = int64_t(1) << 24;

  pair_bits(int32_t n1, int32_t n2) : bits_((size_t(int64_t(n1) * n2) + 63) / 64) {}

  void prefetch(uint64_t key) const { prefetch_line(bits_.data() + (key >> 6)); }

  // The name of pair `key` (the key itself); `added` when it is new.
  uint32_t find_or_add(uint64_t key, int32_t, bool& added) {
    uint64_t& word = bits_.data()[key >> 6];
    const uint64_t bit = uint64_t(1) << (key & 63);
    added = (word & bit) == 0;
    word |= bit;
    return uint32_t(key);
  }

 private:
  zeroed_table<uint64_t> bits_;
};

// The search's working lists grow without copies.
template <class T>
class flat_list : public flat_array<T> {
 public:
  void resize_down(size_t n) { this->resize(n); }
  // Drops the first n entries.
  void drop_front(size_t n) {
    std::memmove(this->data(), this->data() + n, (this->size() - n) * sizeof(T));
    this->resize(this->size() - n);
  }
};

// One joint move found by the merge of two transition lists: the event and
// the target pair.
struct joint_move {
  int32_t x, y;
  uint16_t event;
};

// A product state's pair kept as its two components, so that the search
// never divides to split a pair index.
struct state_pair {
  int32_t x, y;
};

// The pairs of the states found, as their pair indices N1 * y + x: one word
// per state, and for a search by pair names the names of its result.  An
// index is split again through a fixed-point reciprocal of N1, exact since
// index * N1 < 2^48 for the indices below 2^24 that one bit per pair allows.
class pair_keys {
 public:
  explicit pair_keys(int32_t n1)
      : n1_(uint32_t(n1)), reciprocal_((uint64_t(1) << 48) / uint32_t(n1) + 1) {}

  size_t size() const { return keys_.size(); }
  void push_back(state_pair p) { keys_.push_back(uint32_t(p.y) * n1_ + uint32_t(p.x)); }
  state_pair operator[](size_t s) const {
    const uint32_t key = keys_[s];
    const uint32_t y = uint32_t((static_cast<unsigned __int128>(key) * reciprocal_) >> 48);
    return state_pair{int32_t(key - y * n1_), int32_t(y)};
  }
  flat_list<uint32_t>& keys() { return keys_; }

 private:
  uint32_t n1_;
  uint64_t reciprocal_;
  flat_list<uint32_t> keys_;
};

// How many product states ahead of the one being numbered are merged (and
// their pair cells prefetched).
constexpr size_t LOOKAHEAD = 64;
// How many states ahead of its merge a pair's input lists are fetched (and
// twice as far, the records that locate them).
constexpr size_t INPUT_AHEAD = 16;

std::span<const des_tran> out_of(const des& d, int32_t s) { return d.states[size_t(s)].trans; }
std::span<const des_tran> out_of(const flat_graph& g, int32_t s) { return g.out(s); }
// The input states of a pair fetched ahead of its merge in two steps: the
// record that locates a state's list, then (once that has come) the list.
// A state record spans two lines at times: both ends of the list's
// pointers are asked for.
void fetch_state(const des& d, int32_t s) {
  const std::vector<des_tran>& t = d.states[size_t(s)].trans;
  prefetch_line(&t);
  prefetch_line(reinterpret_cast<const char*>(&t) + 2 * sizeof(void*) - 1);
}
void fetch_state(const flat_graph& g, int32_t s) { prefetch_line(&g.first[size_t(s)]); }
// A list is fetched whole up to four lines (a longer one is read on).
void fetch_range(const des_tran* from, const des_tran* to) {
  const char* p = reinterpret_cast<const char*>(from);
  const char* end = std::min(reinterpret_cast<const char*>(to), p + 4 * 64);
  if (p == end) return;
  for (const char* q = p; q < end; q += 64) prefetch_line(q);
  prefetch_line(end - 1);  // the last line, when the list starts late in its first
}
void fetch_list(const des& d, int32_t s) {
  const std::vector<des_tran>& t = d.states[size_t(s)].trans;
  fetch_range(t.data(), t.data() + t.size());
}
void fetch_list(const flat_graph& g, int32_t s) {
  fetch_range(g.tran.data() + g.first[size_t(s)], g.tran.data() + g.first[size_t(s) + 1]);
}
bool marked_in(const des& d, int32_t s) { return is_marked(d.states[size_t(s)]); }
bool marked_in(const flat_graph& g, int32_t s) { return g.marked(s); }

// The search fills either a flat graph (events, lists sorted, flags) or the
// lean moves of a verdict (targets only, marks as bits, states named by
// their numbers or, with pair_bits, by their pair indices); the two differ
// in nothing else, so they find the states in the same order.
template <class Out, class Table, class G1, class G2>
Out product_of(const G1& d1, const G2& d2, pair_map* map) {
  constexpr bool lean = std::is_same_v<Out, product_moves>;
  constexpr bool by_pair = std::is_same_v<Table, pair_bits>;
  static_assert(lean || !by_pair);
  Out p;
  const int32_t n1 = state_count(d1);
  const int32_t n2 = state_count(d2);
  if (map) {
    map->n1 = n1;
    map->pairs.clear();
  }
  if (n1 == 0 || n2 == 0) return p;

  Table table(n1, n2);
  bool added = false;
  table.find_or_add(0, 0, added);
  // Built flat while searching; the state array is made once at the end.
  auto pairs = [&] {
    if constexpr (by_pair)
      return pair_keys(n1);
    else
      return flat_list<state_pair>();
  }();
  flat_array<uint32_t>& first_tran = p.first;
  auto& flat = [&p]() -> auto& {
    if constexpr (lean)
      return p.target;
    else
      return p.tran;
  }();
  pairs.push_back(state_pair{0, 0});
  const auto key_of = [n1](int32_t x, int32_t y) { return uint64_t(int64_t(n1) * y + x); };

  // Moves of the states merged ahead: moves[move_head ..) in state order,
  // move_count[s % RING] of them for state s.
  constexpr size_t RING = 128;
  static_assert(RING > LOOKAHEAD);
  flat_list<joint_move> moves;
  size_t move_head = 0;
  uint32_t move_count[RING] = {};
  size_t merged = 0;

  if constexpr (by_pair) {
    // N1 x N2 bounds the states: the lists get their room at once, up to a
    // million states (past that they grow by remapping, without copies),
    // instead of growing through copies; room never written is address
    // space, not memory.  Two moves a state to start with; more grow on.
    const size_t cells = size_t(int64_t(n1) * n2);
    p.marked.resize((cells + 63) / 64);
    const size_t room = std::min(cells, size_t(1) << 20);
    pairs.keys().reserve(room);
    first_tran.reserve(room + 1);
    flat.reserve(2 * room);
  }
  auto merge = [&](size_t s) {
    const state_pair at = pairs[s];
    if constexpr (by_pair) {
      if (marked_in(d1, at.x) && marked_in(d2, at.y)) {
        const uint64_t key = key_of(at.x, at.y);
        p.marked[size_t(key >> 6)] |= uint64_t(1) << (key & 63);
      }
    }
    const std::span<const des_tran> a = out_of(d1, at.x);
    const std::span<const des_tran> b = out_of(d2, at.y);
    const size_t before = moves.size();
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
        for (size_t ii = i; ii < i_end; ++ii) {
          const int32_t x2 = a[ii].target;
          if (x2 < 0 || x2 >= n1) continue;  // damaged list: never followed
          for (size_t kk = k; kk < k_end; ++kk) {
            const int32_t y2 = b[kk].target;
            if (y2 < 0 || y2 >= n2) continue;
            table.prefetch(key_of(x2, y2));
            moves.push_back(joint_move{x2, y2, ea});
          }
        }
        i = i_end;
        k = k_end;
      }
    }
    move_count[s % RING] = uint32_t(moves.size() - before);
  };

  for (size_t j = 0; j < pairs.size(); ++j) {
    while (merged < pairs.size() && merged <= j + LOOKAHEAD) {
      if (merged + INPUT_AHEAD < pairs.size()) {
        const state_pair soon = pairs[merged + INPUT_AHEAD];
        fetch_list(d1, soon.x);
        fetch_list(d2, soon.y);
      }
      if (merged + 2 * INPUT_AHEAD < pairs.size()) {
        const state_pair later = pairs[merged + 2 * INPUT_AHEAD];
        fetch_state(d1, later.x);
        fetch_state(d2, later.y);
      }
      merge(merged++);
    }
    const size_t end = move_head + move_count[j % RING];
    const size_t state_start = flat.size();
    [[maybe_unused]] bool unsorted = false;
    for (size_t m = move_head; m < end; ++m) {
      const joint_move mv = moves[m];
      const auto id = table.find_or_add(key_of(mv.x, mv.y), int32_t(pairs.size()), added);
      if (added) pairs.push_back(state_pair{mv.x, mv.y});
      if constexpr (lean) {
        flat.push_back(uint32_t(id));
      } else {
        // Only a nondeterministic event yields several targets at once.
        if (flat.size() > state_start && flat.back().event == mv.event) unsorted = true;
        flat.push_back(des_tran{id, mv.event});
      }
    }
    if constexpr (!lean) {
      if (unsorted) {
        des_tran* first = flat.begin() + state_start;
        std::sort(first, flat.end());
        flat.resize(size_t(std::unique(first, flat.end()) - flat.begin()));
      }
    }
    // Offsets are 32-bit: a product that large could not be held anyway.
    if (flat.size() > UINT32_MAX) throw std::bad_alloc();
    first_tran.push_back(uint32_t(flat.size()));
    move_head = end;
    if (move_head > 4096 && move_head * 2 > moves.size()) {
      moves.drop_front(move_head);
      move_head = 0;
    }
  }

  const size_t count = pairs.size();
  if constexpr (by_pair) {
    // The marks were taken as the states were merged.
    p.names = uint64_t(int64_t(n1) * n2);
    p.name = std::move(pairs.keys());
  } else if constexpr (lean) {
    p.names = uint64_t(count);
    p.marked.resize((count + 63) / 64);
    p.name.resize(count);
    for (size_t j = 0; j < count; ++j) {
      p.name[j] = uint32_t(j);
      if (marked_in(d1, pairs[j].x) && marked_in(d2, pairs[j].y))
        p.marked[j >> 6] |= uint64_t(1) << (j & 63);
    }
  } else {
    p.flags.resize(count);
    for (size_t j = 0; j < count; ++j)
      if (marked_in(d1, pairs[j].x) && marked_in(d2, pairs[j].y)) p.flags[j] = MARK_BIT;
  }

  if (map) {
    map->pairs.resize(count);
    for (size_t j = 0; j < count; ++j) map->pairs[j] = int64_t(key_of(pairs[j].x, pairs[j].y));
  }
  return p;
}

}  // namespace

flat_graph product_flat(const des& d1, const des& d2, pair_map* map) {
  return product_of<flat_graph, pair_table>(d1, d2, map);
}

flat_graph product_flat(const flat_graph& d1, const flat_graph& d2, pair_map* map) {
  return product_of<flat_graph, pair_table>(d1, d2, map);
}

flat_graph product_flat(const flat_graph& d1, const des& d2, pair_map* map) {
  return product_of<flat_graph, pair_table>(d1, d2, map);
}

namespace {

template <class G1, class G2>
product_moves moves_of(const G1& d1, const G2& d2) {
  if (int64_t(state_count(d1)) * state_count(d2) <= pair_bits::LIMIT)
    return product_of<product_moves, pair_bits>(d1, d2, nullptr);
  return product_of<product_moves, pair_table>(d1, d2, nullptr);
}

}  // namespace

product_moves product_moves_of(const des& d1, const des& d2) { return moves_of(d1, d2); }

product_moves product_moves_of(const flat_graph& d1, const flat_graph& d2) {
  return moves_of(d1, d2);
}

des product_common(const des& d1, const des& d2, pair_map* map) {
  return to_des(product_flat(d1, d2, map));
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

flat_graph sync_product_flat(des& d1, des& d2, pair_map* map) {
  if (d1.states.empty() || d2.states.empty()) {
    flat_graph empty;
    empty.kind = d1.kind;
    if (map) *map = pair_map{state_count(d1), {}};
    return empty;
  }
  std::vector<uint16_t> only1, only2;
  event_set_split(to_list(events_of(d1)), to_list(events_of(d2)), only1, only2);
  add_selfloops(d1, only2);
  add_selfloops(d2, only1);
  flat_graph p = product_flat(d1, d2, map);
  p.kind = d1.kind;
  p.forcible = d1.forcible;
  for (uint16_t f : d2.forcible) event_insert(p.forcible, f);
  return p;
}

namespace {

// g with the selfloops (e, i) of `events` merged into every state's list.
flat_graph with_selfloops(const flat_graph& g, const std::vector<uint16_t>& events) {
  flat_graph r;
  const int32_t n = g.states();
  r.first.resize(size_t(n) + 1);
  r.tran.reserve(g.tran.size() + size_t(n) * events.size());
  std::vector<des_tran> loops(events.size());
  for (int32_t i = 0; i < n; ++i) {
    r.first[size_t(i)] = uint32_t(r.tran.size());
    for (size_t k = 0; k < events.size(); ++k) loops[k] = des_tran{i, events[k]};
    const auto t = g.out(i);
    const size_t start = r.tran.size();
    r.tran.resize(start + t.size() + loops.size());
    des_tran* end = std::merge(t.begin(), t.end(), loops.begin(), loops.end(), r.tran.begin() + start);
    r.tran.resize(size_t(std::unique(r.tran.begin() + start, end) - r.tran.begin()));
  }
  if (r.tran.size() > UINT32_MAX) throw std::bad_alloc();
  r.first[size_t(n)] = uint32_t(r.tran.size());
  r.flags = g.flags;
  return r;
}

}  // namespace

flat_graph sync_product_flat(const flat_graph& d1, const flat_graph& d2, pair_map* map) {
  if (d1.states() == 0 || d2.states() == 0) {
    flat_graph empty;
    empty.kind = d1.kind;
    if (map) *map = pair_map{d1.states(), {}};
    return empty;
  }
  std::vector<uint16_t> only1, only2;
  event_set_split(to_list(events_of(d1)), to_list(events_of(d2)), only1, only2);
  flat_graph p;
  if (only1.empty() && only2.empty())
    p = product_flat(d1, d2, map);
  else if (only1.empty())
    p = product_flat(with_selfloops(d1, only2), d2, map);
  else if (only2.empty())
    p = product_flat(d1, with_selfloops(d2, only1), map);
  else
    p = product_flat(with_selfloops(d1, only2), with_selfloops(d2, only1), map);
  p.kind = d1.kind;
  p.forcible = d1.forcible;
  for (uint16_t f : d2.forcible) event_insert(p.forcible, f);
  return p;
}

des sync_product(des& d1, des& d2, pair_map* map) { return to_des(sync_product_flat(d1, d2, map)); }

namespace {

// The product keeps the first input's forcible events that it still uses.
template <class Graph>
flat_graph meet_flat_of(const Graph& d1, const Graph& d2, pair_map* map) {
  flat_graph p = product_flat(d1, d2, map);
  p.kind = d1.kind;
  const label_bits used = events_of(p);
  for (uint16_t f : d1.forcible)
    if (used.test(f & MAX_EVENT)) p.forcible.push_back(f);
  return p;
}

}  // namespace

flat_graph meet_product_flat(const des& d1, const des& d2, pair_map* map) {
  return meet_flat_of(d1, d2, map);
}

flat_graph meet_product_flat(const flat_graph& d1, const flat_graph& d2, pair_map* map) {
  return meet_flat_of(d1, d2, map);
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

template <class G>
int consistent(const G& d1, const std::vector<uint16_t>& f1, const G& d2,
               const std::vector<uint16_t>& f2) {
  const label_bits e1 = events_of(d1), e2 = events_of(d2);
  return shared_forcible(f1, e1, e2) == shared_forcible(f2, e2, e1) ? 0 : 1;
}

template <class G>
void difference(const G& d1, const std::vector<uint16_t>& f1, const G& d2,
                const std::vector<uint16_t>& f2, std::vector<uint16_t>& only_first,
                std::vector<uint16_t>& only_second) {
  const label_bits e1 = events_of(d1), e2 = events_of(d2);
  std::vector<uint16_t> a = shared_forcible(f1, e1, e2), b = shared_forcible(f2, e2, e1);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  only_first.clear();
  only_second.clear();
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_first));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_second));
}

}  // namespace

int forcible_consistent_tds(const des& d1, const des& d2) {
  return consistent(d1, d1.forcible, d2, d2.forcible);
}

int forcible_consistent_tds(const flat_graph& d1, const flat_graph& d2) {
  return consistent(d1, d1.forcible, d2, d2.forcible);
}

void forcible_culprits_tds(const flat_graph& d1, const flat_graph& d2,
                           std::vector<uint16_t>& only_first, std::vector<uint16_t>& only_second) {
  difference(d1, d1.forcible, d2, d2.forcible, only_first, only_second);
}

int forcible_consistent_ads(const des& d1, const des& d2) {
  return consistent(d1, bound_forcible(d1), d2, bound_forcible(d2));
}

void forcible_culprits_tds(const des& d1, const des& d2, std::vector<uint16_t>& only_first,
                           std::vector<uint16_t>& only_second) {
  difference(d1, d1.forcible, d2, d2.forcible, only_first, only_second);
}

void forcible_culprits_ads(const des& d1, const des& d2, std::vector<uint16_t>& only_first,
                           std::vector<uint16_t>& only_second) {
  difference(d1, bound_forcible(d1), d2, bound_forcible(d2), only_first, only_second);
}

std::vector<uint16_t> blocked_events(const des& d1, const des& d2, const des& product) {
  return to_list((events_of(d1) | events_of(d2)) & ~events_of(product));
}

std::vector<uint16_t> blocked_events(const des& d1, const des& d2, const flat_graph& product) {
  return to_list((events_of(d1) | events_of(d2)) & ~events_of(product));
}

std::vector<uint16_t> blocked_events(const flat_graph& d1, const flat_graph& d2,
                                     const flat_graph& product) {
  return to_list((events_of(d1) | events_of(d2)) & ~events_of(product));
}

}  // namespace korv
