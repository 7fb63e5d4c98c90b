#include "control/reduce.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>

#include "ops/events.h"

namespace korv {

namespace {

// --- control data -------------------------------------------------------------

// Calls f(e) for each entry of the plant list that finds no partner in the
// loop list, equal labels taking one entry of each.
template <class F>
void for_each_unmatched(const std::vector<des_tran>& x, const std::vector<des_tran>& m, F f) {
  size_t b = 0;
  for (size_t a = 0; a < x.size();) {
    if (b >= m.size() || x[a].event < m[b].event) {
      f(x[a].event);
      ++a;
    } else if (x[a].event == m[b].event) {
      ++a;
      ++b;
    } else {
      ++b;
    }
  }
}

template <class Keep>
disable_sets missing_data(int32_t n_sup, const des& plant, const des& loop, const pair_map& map,
                          Keep keep) {
  disable_sets sets(size_t(std::max(n_sup, 0)));
  for (int32_t i = 0; i < state_count(loop); ++i) {
    const int32_t x = map.first(i), y = map.second(i);
    if (y < 0 || y >= n_sup || x < 0 || x >= state_count(plant)) continue;
    std::vector<uint16_t>& set = sets[size_t(y)];
    for_each_unmatched(plant.states[size_t(x)].trans, loop.states[size_t(i)].trans,
                       [&](uint16_t e) {
                         if (keep(e)) event_insert(set, e);
                       });
  }
  return sets;
}

bool has_label(const std::vector<des_tran>& trans, uint16_t e) {
  auto it = std::lower_bound(trans.begin(), trans.end(), e,
                             [](const des_tran& t, uint16_t v) { return t.event < v; });
  return it != trans.end() && it->event == e;
}

// --- event sets of states -------------------------------------------------------

using label_set = std::array<uint64_t, (MAX_EVENT + 1) / 64>;

struct label_set_hash {
  size_t operator()(const label_set& s) const {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint64_t w : s) h = (h ^ w) * 0x100000001b3ull + (h >> 29);
    return size_t(h);
  }
};

bool meets(const label_set& a, const label_set& b) {
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k] & b[k]) return true;
  return false;
}

// Distinct sets kept once; states refer to them by number.
struct set_pool {
  std::vector<label_set> sets;
  std::unordered_map<label_set, int32_t, label_set_hash> index;
  int32_t intern(const label_set& s) {
    auto [it, fresh] = index.emplace(s, int32_t(sets.size()));
    if (fresh) sets.push_back(s);
    return it->second;
  }
};

// --- pair sets ------------------------------------------------------------------

inline uint64_t pair_key(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

// Open-addressing map of unordered state pairs to a value (-1 reads as
// absent); emptied in time proportional to what it holds.
template <class V>
class pair_hash {
 public:
  pair_hash() { rehash(64); }
  // -1 when absent.
  int64_t get(uint64_t key) const {
    for (size_t i = slot(key);; i = (i + 1) & mask_) {
      if (keys_[i] == EMPTY) return -1;
      if (keys_[i] == key) return vals_[i];
    }
  }
  // Inserts or overwrites.
  void put(uint64_t key, V v) {
    if ((used_.size() + 1) * 2 > keys_.size()) rehash(keys_.size() * 2);
    size_t i = slot(key);
    while (keys_[i] != EMPTY && keys_[i] != key) i = (i + 1) & mask_;
    if (keys_[i] == EMPTY) {
      keys_[i] = key;
      used_.push_back(uint32_t(i));
    }
    vals_[i] = v;
  }
  // A table left large by one big search would make every later lookup a
  // cache miss: it shrinks back to the size of what it last held.
  void clear() {
    if (keys_.size() > 1024 && used_.size() * 8 < keys_.size()) {
      size_t cap = 64;
      while (cap < used_.size() * 4) cap *= 2;
      used_.clear();
      keys_.assign(cap, EMPTY);
      vals_.assign(cap, V{});
      mask_ = cap - 1;
      return;
    }
    for (uint32_t i : used_) keys_[i] = EMPTY;
    used_.clear();
  }

 private:
  static constexpr uint64_t EMPTY = ~0ull;
  size_t slot(uint64_t key) const {
    return size_t((key * 0x9e3779b97f4a7c15ull) >> 20) & mask_;
  }
  void rehash(size_t cap) {
    std::vector<uint64_t> old_keys = std::move(keys_);
    std::vector<V> old_vals = std::move(vals_);
    keys_.assign(cap, EMPTY);
    vals_.assign(cap, 0);
    mask_ = cap - 1;
    used_.clear();
    for (size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] == EMPTY) continue;
      size_t j = slot(old_keys[i]);
      while (keys_[j] != EMPTY) j = (j + 1) & mask_;
      keys_[j] = old_keys[i];
      vals_[j] = old_vals[i];
      used_.push_back(uint32_t(j));
    }
  }
  std::vector<uint64_t> keys_;
  std::vector<V> vals_;
  std::vector<uint32_t> used_;
  size_t mask_ = 0;
};

// The estimate's table of decided pairs: 0 compatible, 1 not, -1 undecided.
// Two bits per pair of a triangle where many pairs will be decided, else
// hashed, so that memory follows the pairs decided.
class compat_table {
 public:
  // `expected`: about how many pairs will be decided.
  compat_table(int32_t n, double expected) {
    const uint64_t pairs = uint64_t(n) * uint64_t(n > 0 ? n - 1 : 0) / 2;
    // A hashed pair costs some 32 bytes, a pair of the triangle 1/4 byte.
    if (pairs <= (uint64_t(1) << 24) || expected * 128 > double(pairs))
      bits_.assign(size_t((pairs + 31) / 32), 0);
    else
      hashed_ = true;
  }
  int get(int32_t a, int32_t b) const {
    if (hashed_) return int(hash_.get(pair_key(a, b)));
    const uint64_t k = index(a, b);
    const uint64_t v = (bits_[size_t(k >> 5)] >> ((k & 31) * 2)) & 3;
    return v == 0 ? -1 : int(v) - 1;
  }
  void set(int32_t a, int32_t b, int v) {
    if (hashed_) return hash_.put(pair_key(a, b), uint8_t(v));
    const uint64_t k = index(a, b);
    uint64_t& w = bits_[size_t(k >> 5)];
    const unsigned sh = unsigned(k & 31) * 2;
    w = (w & ~(uint64_t(3) << sh)) | (uint64_t(v + 1) << sh);
  }

 private:
  uint64_t index(int32_t a, int32_t b) const {
    if (a > b) std::swap(a, b);
    return uint64_t(b) * uint64_t(b - 1) / 2 + uint64_t(a);
  }
  bool hashed_ = false;
  std::vector<uint64_t> bits_;
  pair_hash<uint8_t> hash_;
};

// --- the engine -----------------------------------------------------------------

constexpr int MERGE_POSSIBLE = 9;
constexpr int MERGE_REFUSED = 10;

struct engine {
  const des& sup;
  int32_t n = 0;
  bool compare_marking = true;

  std::vector<int32_t> rep;                 // representative of each state's cell
  std::vector<std::vector<int32_t>> cell;   // members, for representatives
  std::vector<int32_t> cls;                 // consistency class of each state
  std::vector<uint64_t> class_ok;           // K x K consistency bits
  int32_t n_classes = 0;
  // Per class, for the rare case of too many classes to tabulate.
  std::vector<int32_t> class_en, class_dis;
  std::vector<uint8_t> class_pm, class_sm;
  set_pool pool;

  // The wait list of one merge attempt, its membership and, per state, its
  // partners in list order.
  std::vector<std::pair<int32_t, int32_t>> wait;
  pair_hash<uint8_t> in_wait;
  pair_hash<int32_t> block_count;  // wait-list pairs per pair of cells
  std::vector<std::vector<int32_t>> partners;
  std::vector<int32_t> touched;

  // The supervisor's transitions in one flat array, state by state.
  std::vector<int64_t> first;
  std::vector<des_tran> flat;
  std::span<const des_tran> trans_of(int32_t p) const {
    return {flat.data() + first[size_t(p)], flat.data() + first[size_t(p) + 1]};
  }

  explicit engine(const des& s) : sup(s), n(state_count(s)) {
    first.resize(size_t(n) + 1);
    for (int32_t p = 0; p < n; ++p)
      first[size_t(p) + 1] = first[size_t(p)] + int64_t(s.states[size_t(p)].trans.size());
    flat.reserve(size_t(first[size_t(n)]));
    for (const des_state& st : s.states) flat.insert(flat.end(), st.trans.begin(), st.trans.end());
  }

  void build_classes(const std::vector<uint8_t>& pm, const std::vector<uint8_t>& sm,
                     const disable_sets& disabled) {
    cls.resize(size_t(n));
    std::unordered_map<uint64_t, int32_t> index;
    for (int32_t p = 0; p < n; ++p) {
      label_set en{}, dis{};
      for (const des_tran& t : sup.states[size_t(p)].trans) en[t.event >> 6] |= 1ull << (t.event & 63);
      if (size_t(p) < disabled.size())
        for (uint16_t e : disabled[size_t(p)]) dis[(e & MAX_EVENT) >> 6] |= 1ull << (e & 63);
      const int32_t a = pool.intern(en), b = pool.intern(dis);
      const uint8_t m1 = compare_marking ? pm[size_t(p)] : 0, m2 = compare_marking ? sm[size_t(p)] : 0;
      const uint64_t key = (uint64_t(uint32_t(a)) << 32) | (uint64_t(uint32_t(b)) << 2) | (m1 << 1) | m2;
      auto [it, fresh] = index.emplace(key, n_classes);
      if (fresh) {
        ++n_classes;
        class_en.push_back(a);
        class_dis.push_back(b);
        class_pm.push_back(m1);
        class_sm.push_back(m2);
      }
      cls[size_t(p)] = it->second;
    }
    if (n_classes <= 4096) {
      const size_t k = size_t(n_classes);
      class_ok.assign((k * k + 63) / 64, 0);
      for (size_t a = 0; a < k; ++a)
        for (size_t b = 0; b < k; ++b)
          if (classes_consistent(int32_t(a), int32_t(b))) {
            const size_t bit = a * k + b;
            class_ok[bit >> 6] |= 1ull << (bit & 63);
          }
    }
  }

  bool classes_consistent(int32_t a, int32_t b) const {
    if (class_pm[size_t(a)] == class_pm[size_t(b)] && class_sm[size_t(a)] != class_sm[size_t(b)])
      return false;
    return !meets(pool.sets[size_t(class_dis[size_t(a)])], pool.sets[size_t(class_en[size_t(b)])]) &&
           !meets(pool.sets[size_t(class_dis[size_t(b)])], pool.sets[size_t(class_en[size_t(a)])]);
  }

  bool consistent(int32_t p, int32_t q) const {
    const int32_t a = cls[size_t(p)], b = cls[size_t(q)];
    if (!class_ok.empty()) {
      const size_t bit = size_t(a) * size_t(n_classes) + size_t(b);
      return (class_ok[bit >> 6] >> (bit & 63)) & 1;
    }
    return classes_consistent(a, b);
  }

  void wait_reset() {
    wait.clear();
    in_wait.clear();
    block_count.clear();
    for (int32_t s : touched) partners[size_t(s)].clear();
    touched.clear();
  }
  void wait_append(int32_t a, int32_t b) {
    wait.emplace_back(a, b);
    in_wait.put(pair_key(a, b), 1);
    const uint64_t block = pair_key(rep[size_t(a)], rep[size_t(b)]);
    block_count.put(block, int32_t(std::max<int64_t>(block_count.get(block), 0) + 1));
    if (partners[size_t(a)].empty()) touched.push_back(a);
    partners[size_t(a)].push_back(b);
    if (partners[size_t(b)].empty()) touched.push_back(b);
    partners[size_t(b)].push_back(a);
  }
  bool waiting(int32_t a, int32_t b) const {
    // A short partner list is cheaper to scan than the set to probe.
    const std::vector<int32_t>& pa = partners[size_t(a)];
    const std::vector<int32_t>& pb = partners[size_t(b)];
    const std::vector<int32_t>& shorter = pa.size() <= pb.size() ? pa : pb;
    if (shorter.size() <= 8) {
      const int32_t other = &shorter == &pa ? b : a;
      for (int32_t x : shorter)
        if (x == other) return true;
      return false;
    }
    return in_wait.get(pair_key(a, b)) >= 0;
  }
  // True when every pair of a member of the cell of a with a member of the
  // cell of b is in the wait list (or the cells are one).
  bool block_waiting(int32_t a, int32_t b) const {
    const int32_t r = rep[size_t(a)], s = rep[size_t(b)];
    if (r == s) return true;
    return block_count.get(pair_key(r, s)) ==
           int64_t(cell[size_t(r)].size()) * int64_t(cell[size_t(s)].size());
  }

  // The pos-th state of a walk side: the members of the cell of s, then the
  // partners of s in the wait list (which may grow meanwhile).  -1 past the end.
  int32_t side_item(int32_t s, size_t pos) const {
    const std::vector<int32_t>& members = cell[size_t(rep[size_t(s)])];
    if (pos < members.size()) return members[pos];
    pos -= members.size();
    const std::vector<int32_t>& ps = partners[size_t(s)];
    return pos < ps.size() ? ps[pos] : -1;
  }

  struct frame {
    int32_t x, y;
    size_t fpos = 0, gpos = 0;
    size_t gnext = 0;       // where the g scan goes on after (f, g)
    int32_t f = -1, g = -1;
    size_t ti = 0, tj = 0;  // f's transition, g's transition within its run
    bool in_trans = false;
  };
  std::vector<frame> stack;

  // Decides whether the cells of x and y can be joined, adding every pair
  // the join forces to the wait list, in the order the pairs are met: for
  // each f among the members of the cell of x and then the partners of x in
  // the wait list, each g among those of y; and for each such pair and each
  // pair reached from it by a common event, in transition order.  A pair
  // whose cells lie below `floor` is refused.  Where all pairs of f's cell
  // with y's cell wait already, the scan of y's cell is skipped as a whole:
  // it would pass over each of them (only (x, y) itself is walked on).
  int check_merge(int32_t x0, int32_t y0, int32_t floor) {
    stack.clear();
    stack.push_back(frame{x0, y0});
    auto refuse = [&]() {
      stack.clear();
      return MERGE_REFUSED;
    };
    while (!stack.empty()) {
      frame& fr = stack.back();
      if (!fr.in_trans) {
        // Next (f, g).
        if (fr.f < 0) {
          fr.f = side_item(fr.x, fr.fpos);
          if (fr.f < 0) {
            stack.pop_back();
            continue;
          }
          fr.gpos = 0;
        }
        fr.gnext = fr.gpos + 1;
        if (fr.gpos == 0 && block_waiting(fr.f, fr.y)) {
          const size_t members = cell[size_t(rep[size_t(fr.y)])].size();
          if (fr.f != fr.x) {
            fr.gpos = members;
            fr.g = side_item(fr.y, fr.gpos);
            fr.gnext = fr.gpos + 1;
          } else {
            fr.g = fr.y;
            fr.gnext = members;
          }
        } else {
          fr.g = side_item(fr.y, fr.gpos);
        }
        if (fr.g < 0) {
          fr.f = -1;
          ++fr.fpos;
          continue;
        }
        const int32_t f = fr.f, g = fr.g;
        if (!((f == fr.x && g == fr.y) || (f == fr.y && g == fr.x))) {
          if (rep[size_t(f)] == rep[size_t(g)] || waiting(f, g)) {
            fr.gpos = fr.gnext;
            continue;
          }
          if (!consistent(f, g)) return refuse();
          wait_append(f, g);
        }
        fr.in_trans = true;
        fr.ti = 0;
        fr.tj = SIZE_MAX;
      }
      // Successor pairs of (f, g) by common events, f's transitions in list
      // order and for each all of g's with the same event.
      const std::span<const des_tran> tf = trans_of(fr.f), tg = trans_of(fr.g);
      bool pushed = false;
      while (fr.ti < tf.size()) {
        const uint16_t e = tf[fr.ti].event;
        if (fr.tj == SIZE_MAX) {
          fr.tj = size_t(std::lower_bound(tg.begin(), tg.end(), e,
                                          [](const des_tran& t, uint16_t v) { return t.event < v; }) -
                         tg.begin());
        }
        if (fr.tj >= tg.size() || tg[fr.tj].event != e) {
          ++fr.ti;
          fr.tj = SIZE_MAX;
          continue;
        }
        const int32_t f2 = tf[fr.ti].target, g2 = tg[fr.tj].target;
        ++fr.tj;
        if (rep[size_t(f2)] == rep[size_t(g2)]) continue;
        if (rep[size_t(f2)] < floor || rep[size_t(g2)] < floor) return refuse();
        if (waiting(f2, g2)) continue;
        if (!consistent(f2, g2)) return refuse();
        wait_append(f2, g2);
        stack.push_back(frame{f2, g2});  // invalidates fr
        pushed = true;
        break;
      }
      if (pushed) continue;
      fr.in_trans = false;
      fr.gpos = fr.gnext;
    }
    return MERGE_POSSIBLE;
  }

  void join(int32_t r, int32_t s) {
    if (r > s) std::swap(r, s);
    std::vector<int32_t>& big = cell[size_t(r)];
    std::vector<int32_t>& gone = cell[size_t(s)];
    for (int32_t m : gone) rep[size_t(m)] = r;
    big.insert(big.end(), gone.begin(), gone.end());
    std::vector<int32_t>().swap(gone);
  }

  void merge_cells() {
    // Current representatives as a linked list in increasing order.
    std::vector<int32_t> next(size_t(n) + 1), prev(size_t(n) + 1);
    for (int32_t i = 0; i < n; ++i) {
      next[size_t(i)] = i + 1;
      prev[size_t(i)] = i - 1;
    }
    auto unlink = [&](int32_t s) {
      if (prev[size_t(s)] >= 0) next[size_t(prev[size_t(s)])] = next[size_t(s)];
      if (next[size_t(s)] < n) prev[size_t(next[size_t(s)])] = prev[size_t(s)];
    };
    // An unlinked state keeps its successor link, so following the links
    // from it reaches the next representative still listed.
    auto next_rep = [&](int32_t s) {
      do s = next[size_t(s)];
      while (s < n && rep[size_t(s)] != s);
      return s;
    };
    auto attempt = [&](int32_t i, int32_t j) {
      wait_reset();
      wait_append(i, j);
      if (check_merge(i, j, i) == MERGE_POSSIBLE) {
        for (const auto& [p, q] : wait) {
          const int32_t r = rep[size_t(p)], s = rep[size_t(q)];
          if (r == s) continue;
          join(r, s);
          unlink(std::max(r, s));
        }
      }
      wait_reset();
    };
    if (consistent_pairs * 8 > double(n) * double(n)) {
      for (int32_t i = 0; i < n; i = next_rep(i))
        for (int32_t j = next_rep(i); j < n; j = next_rep(j))
          if (consistent(i, j)) attempt(i, j);
      return;
    }
    // Few consistent pairs: for each i, the representatives above it in the
    // classes consistent with its own, in increasing order (a join only ever
    // takes representatives away, so each is looked at again in its turn).
    std::vector<std::vector<int32_t>> ok_classes(static_cast<size_t>(n_classes));
    for (int32_t a = 0; a < n_classes; ++a)
      for (int32_t b = 0; b < n_classes; ++b)
        if (class_pair_ok(a, b)) ok_classes[size_t(a)].push_back(b);
    std::vector<int32_t> later;
    for (int32_t i = 0; i < n; ++i) {
      if (rep[size_t(i)] != i) continue;
      later.clear();
      for (int32_t b : ok_classes[size_t(cls[size_t(i)])]) {
        const std::vector<int32_t>& m = members[size_t(b)];
        for (auto it = std::upper_bound(m.begin(), m.end(), i); it != m.end(); ++it)
          if (rep[size_t(*it)] == *it) later.push_back(*it);
      }
      std::sort(later.begin(), later.end());
      for (int32_t j : later)
        if (rep[size_t(j)] == j) attempt(i, j);
    }
  }

  // The states of each class, ascending, and how many pairs of states are
  // consistent (from the class sizes).
  std::vector<std::vector<int32_t>> members;
  double consistent_pairs = 0;
  bool class_pair_ok(int32_t a, int32_t b) const {
    return consistent(members[size_t(a)][0], members[size_t(b)][0]);
  }
  void count_consistent_pairs() {
    members.assign(size_t(n_classes), {});
    for (int32_t p = 0; p < n; ++p) members[size_t(cls[size_t(p)])].push_back(p);
    if (class_ok.empty()) {
      // Too many classes to pair up cheaply: taken as dense.
      consistent_pairs = double(n) * double(n);
      return;
    }
    consistent_pairs = 0;
    for (int32_t a = 0; a < n_classes; ++a)
      for (int32_t b = a; b < n_classes; ++b)
        if (class_pair_ok(a, b))
          consistent_pairs += double(members[size_t(a)].size()) * double(members[size_t(b)].size());
  }

  // Every pair of distinct states that may share a cell in some reduction:
  // consistent, and every pair reached from it by a common event (of
  // distinct states) is such a pair too.  This is the greatest such
  // relation, so it does not depend on the order pairs are looked at; each
  // consistent pair is decided once, by a depth-first search over pairs
  // whose strongly connected components share their verdict (Tarjan's
  // scheme, kept on explicit stacks).  Memory: the 2-bit verdicts and the
  // pairs of one search.
  void find_compatible_pairs(std::vector<std::pair<int32_t, int32_t>>& compatible) {
    compat_table table(n, consistent_pairs);
    pair_hash<int32_t> node_of;  // pairs of the current search
    struct node {
      int32_t p, q;
      int32_t low;
      bool bad, on_stack;
    };
    std::vector<node> nodes;
    std::vector<int32_t> scc;  // Tarjan's stack
    struct visit {
      int32_t id;
      size_t ti, tj;
    };
    std::vector<visit> path;
    auto open = [&](int32_t p, int32_t q) {
      const int32_t id = int32_t(nodes.size());
      nodes.push_back(node{p, q, id, false, true});
      node_of.put(pair_key(p, q), id);
      scc.push_back(id);
      path.push_back(visit{id, 0, SIZE_MAX});
    };
    auto search = [&](int32_t j, int32_t i) {
        if (table.get(j, i) != -1) return;
        open(j, i);
        while (!path.empty()) {
          visit& v = path.back();
          node& nd = nodes[size_t(v.id)];
          const std::span<const des_tran> tf = trans_of(nd.p), tg = trans_of(nd.q);
          bool descended = false;
          while (!nd.bad && v.ti < tf.size()) {
            const uint16_t e = tf[v.ti].event;
            if (v.tj == SIZE_MAX)
              v.tj = size_t(std::lower_bound(tg.begin(), tg.end(), e,
                                             [](const des_tran& t, uint16_t x) {
                                               return t.event < x;
                                             }) -
                            tg.begin());
            if (v.tj >= tg.size() || tg[v.tj].event != e) {
              ++v.ti;
              v.tj = SIZE_MAX;
              continue;
            }
            const int32_t f2 = tf[v.ti].target, g2 = tg[v.tj].target;
            ++v.tj;
            if (f2 == g2) continue;
            if (!consistent(f2, g2)) {
              nd.bad = true;
              break;
            }
            const int verdict = table.get(f2, g2);
            if (verdict == 0) continue;
            if (verdict == 1) {
              nd.bad = true;
              break;
            }
            const int64_t seen = node_of.get(pair_key(f2, g2));
            if (seen >= 0) {
              // Still undecided, so on Tarjan's stack.
              nd.low = std::min(nd.low, int32_t(seen));
              continue;
            }
            open(f2, g2);  // invalidates v and nd
            descended = true;
            break;
          }
          if (descended) continue;
          const int32_t id = v.id;
          const int32_t low = nd.low;
          path.pop_back();
          if (low == id) {
            // A component: incompatible when any member is.
            bool bad = false;
            for (size_t k = scc.size(); k-- > 0 && scc[k] >= id;) bad |= nodes[size_t(scc[k])].bad;
            while (!scc.empty() && scc.back() >= id) {
              node& m = nodes[size_t(scc.back())];
              m.on_stack = false;
              table.set(m.p, m.q, bad ? 1 : 0);
              if (!bad) compatible.emplace_back(m.p, m.q);
              scc.pop_back();
            }
            if (!path.empty() && bad) nodes[size_t(path.back().id)].bad = true;
          } else if (!path.empty()) {
            node& parent = nodes[size_t(path.back().id)];
            parent.low = std::min(parent.low, low);
          }
        }
        nodes.clear();
        node_of.clear();
    };
    // Where consistent pairs are a fair share of all, state order keeps the
    // verdict table's accesses close together; where they are few, only
    // they are visited, class pair by class pair.
    if (consistent_pairs * 8 > double(n) * double(n)) {
      for (int32_t i = 1; i < n; ++i)
        for (int32_t j = 0; j < i; ++j)
          if (consistent(j, i)) search(j, i);
      return;
    }
    for (int32_t a = 0; a < n_classes; ++a)
      for (int32_t b = a; b < n_classes; ++b) {
        if (!class_pair_ok(a, b)) continue;
        const std::vector<int32_t>& ma = members[size_t(a)];
        const std::vector<int32_t>& mb = members[size_t(b)];
        for (size_t x = 0; x < ma.size(); ++x)
          for (size_t y = a == b ? x + 1 : 0; y < mb.size(); ++y) search(ma[x], mb[y]);
      }
  }

  int32_t estimate_lower_bound() {
    for (int32_t p = 0; p < n; ++p) {
      rep[size_t(p)] = p;
      cell[size_t(p)].assign(1, p);
    }
    std::vector<std::pair<int32_t, int32_t>> compatible;
    find_compatible_pairs(compatible);
    // Compatible partners of every state, then the greedy removal.
    std::vector<int64_t> start(size_t(n) + 1, 0);
    for (const auto& [p, q] : compatible) {
      ++start[size_t(p) + 1];
      ++start[size_t(q) + 1];
    }
    for (int32_t p = 0; p < n; ++p) start[size_t(p) + 1] += start[size_t(p)];
    std::vector<int32_t> adj(static_cast<size_t>(start[size_t(n)]));
    {
      std::vector<int64_t> fill(start.begin(), start.end() - 1);
      for (const auto& [p, q] : compatible) {
        adj[size_t(fill[size_t(p)]++)] = q;
        adj[size_t(fill[size_t(q)]++)] = p;
      }
    }
    std::vector<std::pair<int32_t, int32_t>>().swap(compatible);
    // The greedy removal: a tournament tree over the states picks the one
    // with the highest count, the lowest number among equals.
    std::vector<int64_t> count(static_cast<size_t>(n));
    for (int32_t p = 0; p < n; ++p) count[size_t(p)] = start[size_t(p) + 1] - start[size_t(p)];
    size_t leaves = 1;
    while (leaves < size_t(n)) leaves *= 2;
    std::vector<int32_t> best(2 * leaves, -1);
    auto better = [&](int32_t a, int32_t b) {
      if (a < 0) return b;
      if (b < 0) return a;
      return count[size_t(b)] > count[size_t(a)] ? b : a;  // a < b: ties keep a
    };
    for (int32_t p = 0; p < n; ++p) best[leaves + size_t(p)] = p;
    for (size_t k = leaves - 1; k >= 1; --k) best[k] = better(best[2 * k], best[2 * k + 1]);
    auto update = [&](int32_t p, bool gone) {
      size_t k = leaves + size_t(p);
      best[k] = gone ? -1 : p;
      for (k /= 2; k >= 1; k /= 2) best[k] = better(best[2 * k], best[2 * k + 1]);
    };
    std::vector<uint8_t> removed(static_cast<size_t>(n), 0);
    int32_t left = n;
    while (best[1] >= 0 && count[size_t(best[1])] > 0) {
      const int32_t p = best[1];
      for (int64_t k = start[size_t(p)]; k < start[size_t(p) + 1]; ++k) {
        const int32_t q = adj[size_t(k)];
        if (removed[size_t(q)]) continue;
        --count[size_t(q)];
        update(q, false);
      }
      removed[size_t(p)] = 1;
      update(p, true);
      --left;
    }
    return left;
  }
};

int check_range(const des& d, int code) {
  const int32_t n = state_count(d);
  for (const des_state& s : d.states)
    for (const des_tran& t : s.trans)
      if (t.target < 0 || t.target >= n) return code;
  return REDUCE_OK;
}

reduce_result run_engine(const des& plant, const des& sup, const disable_sets& disabled,
                         bool localize, bool estimate) {
  reduce_result r;
  if ((r.code = check_range(plant, REDUCE_PLANT_RANGE)) != REDUCE_OK) return r;
  if ((r.code = check_range(sup, REDUCE_SUP_RANGE)) != REDUCE_OK) return r;
  const int32_t n = state_count(sup);
  if (state_count(plant) == 0 || n == 0) {
    r.code = REDUCE_EMPTY;
    return r;
  }
  if (n == 1 && sup.states[0].trans.size() <= 1) {
    r.code = REDUCE_ONE_TRIPLE;
    return r;
  }
  std::vector<int32_t> plant_state;
  if ((r.code = map_plant_states(plant, sup, plant_state)) != REDUCE_OK) return r;

  engine eng(sup);
  eng.compare_marking = !localize;
  std::vector<uint8_t> pm(static_cast<size_t>(n)), sm(static_cast<size_t>(n));
  for (int32_t p = 0; p < n; ++p) {
    pm[size_t(p)] = is_marked(plant.states[size_t(plant_state[size_t(p)])]);
    sm[size_t(p)] = is_marked(sup.states[size_t(p)]);
  }
  eng.build_classes(pm, sm, disabled);
  eng.count_consistent_pairs();
  eng.rep.resize(size_t(n));
  eng.cell.resize(size_t(n));
  eng.partners.resize(size_t(n));
  for (int32_t p = 0; p < n; ++p) {
    eng.rep[size_t(p)] = p;
    eng.cell[size_t(p)].assign(1, p);
  }
  eng.merge_cells();

  // Cells numbered in the order of their representatives.
  std::vector<int32_t> number(size_t(n), -1);
  int32_t m = 0;
  for (int32_t p = 0; p < n; ++p)
    if (eng.rep[size_t(p)] == p) number[size_t(p)] = m++;
  des& out = r.reduced;
  out.states.resize(size_t(m));
  for (int32_t p = 0; p < n; ++p) {
    des_state& c = out.states[size_t(number[size_t(eng.rep[size_t(p)])])];
    if (sm[size_t(p)]) set_marked(c, true);
    for (const des_tran& t : sup.states[size_t(p)].trans)
      c.trans.push_back(des_tran{number[size_t(eng.rep[size_t(t.target)])], t.event});
  }
  for (des_state& c : out.states) {
    std::sort(c.trans.begin(), c.trans.end());
    c.trans.erase(std::unique(c.trans.begin(), c.trans.end()), c.trans.end());
  }
  r.cells = m;
  r.ratio = double(n) / double(m);
  if (estimate) r.estimate = eng.estimate_lower_bound();
  return r;
}

}  // namespace

disable_sets supervisor_disable_data(int32_t n_sup, const des& plant, const des& loop,
                                     const pair_map& map) {
  return missing_data(n_sup, plant, loop, map, [](uint16_t) { return true; });
}

disable_sets event_disable_data(int32_t n_sup, const des& plant, const des& loop,
                                const pair_map& map, const std::vector<uint16_t>& event_list) {
  return missing_data(n_sup, plant, loop, map,
                      [&](uint16_t e) { return event_find(event_list, e); });
}

disable_sets tick_disable_data(int32_t n_sup, const des& plant, const des& loop,
                               const pair_map& map, const std::vector<uint16_t>& forcible_subset) {
  disable_sets sets(size_t(std::max(n_sup, 0)));
  for (int32_t i = 0; i < state_count(loop); ++i) {
    const int32_t x = map.first(i), y = map.second(i);
    if (y < 0 || y >= n_sup || x < 0 || x >= state_count(plant)) continue;
    const std::vector<des_tran>& lt = loop.states[size_t(i)].trans;
    if (!has_label(plant.states[size_t(x)].trans, TICK) || has_label(lt, TICK)) continue;
    bool must_preempt = lt.empty();
    for (const des_tran& t : lt)
      if (event_find(forcible_subset, t.event)) must_preempt = true;
    if (must_preempt) sets[size_t(y)].assign(1, TICK);
  }
  return sets;
}

int map_plant_states(const des& plant, const des& sup, std::vector<int32_t>& plant_state) {
  const int32_t n = state_count(sup);
  plant_state.assign(size_t(n), -1);
  if (n == 0) return REDUCE_OK;
  if (state_count(plant) == 0 || is_nondeterministic(plant)) return REDUCE_UNMAPPED;
  // A depth-first walk in preorder from state 0 over the transitions in list
  // order; a state takes its plant state over the edge it is first reached by.
  plant_state[0] = 0;
  std::vector<std::pair<int32_t, size_t>> walk{{0, 0}};
  int32_t reached = 1;
  while (!walk.empty()) {
    auto& [u, k] = walk.back();
    const std::vector<des_tran>& tr = sup.states[size_t(u)].trans;
    if (k >= tr.size()) {
      walk.pop_back();
      continue;
    }
    const des_tran t = tr[k++];
    if (plant_state[size_t(t.target)] >= 0) continue;
    const std::vector<des_tran>& pt = plant.states[size_t(plant_state[size_t(u)])].trans;
    auto it = std::lower_bound(pt.begin(), pt.end(), t.event,
                               [](const des_tran& a, uint16_t v) { return a.event < v; });
    if (it == pt.end() || it->event != t.event) return REDUCE_UNMAPPED;
    plant_state[size_t(t.target)] = it->target;
    ++reached;
    walk.emplace_back(t.target, 0);
  }
  return reached == n ? REDUCE_OK : REDUCE_UNMAPPED;
}

reduce_result reduce_supervisor(const des& plant, const des& sup, const disable_sets& disabled,
                                bool estimate) {
  return run_engine(plant, sup, disabled, false, estimate);
}

reduce_result localize_supervisor(const des& plant, const des& sup, const disable_sets& disabled) {
  return run_engine(plant, sup, disabled, true, false);
}

std::vector<uint16_t> reduced_forcible(const des& plant, const des& reduced) {
  std::vector<uint16_t> f = plant.forcible;
  const event_set in_plant = collect_events(plant.states);
  const event_set in_reduced = collect_events(reduced.states);
  std::erase_if(f, [&](uint16_t e) {
    return event_find(in_plant, e) && !event_find(in_reduced, e);
  });
  return f;
}

des disable_sets_des(const disable_sets& sets) {
  des d;
  d.kind = -1;
  d.states.resize(sets.size());
  for (size_t y = 0; y < sets.size(); ++y)
    for (uint16_t e : sets[y]) d.states[y].trans.push_back(des_tran{0, e});
  return d;
}

}  // namespace korv

namespace korv {

supreduce_result supreduce(const des& plant, const des& sup) {
  supreduce_result out;
  disable_sets data;
  {
    pair_map m;
    const des loop = product_common(plant, sup, &m);
    data = supervisor_disable_data(state_count(sup), plant, loop, m);
  }
  reduce_result r = reduce_supervisor(plant, sup, data);
  out.code = r.code;
  switch (r.code) {
    case REDUCE_OK:
      out.tds3 = std::move(r.reduced);
      out.tds3.forcible = reduced_forcible(plant, out.tds3);
      out.estimate = r.estimate;
      out.ratio = r.ratio;
      break;
    case REDUCE_ONE_TRIPLE:
      out.tds3 = sup;
      out.estimate = state_count(sup);
      out.ratio = 1;
      break;
    default:  // REDUCE_EMPTY: an empty TDS3; a positive code: none
      break;
  }
  return out;
}

namespace {

// A controller from one engine run, or nothing on a positive code.
des controller_of(reduce_result& r, const des& sup) {
  des d;
  if (r.code == REDUCE_OK) {
    d = std::move(r.reduced);
    d.forcible = sup.forcible;
  } else if (r.code == REDUCE_ONE_TRIPLE) {
    d = sup;
  }
  return d;
}

}  // namespace

localize_result localize(const des& plant, const des& sup, const std::vector<uint16_t>& event_list) {
  localize_result out;
  const int32_t n = state_count(sup);
  disable_sets event_data, tick_data;
  {
    pair_map m;
    const des loop = product_common(plant, sup, &m);
    const event_set used = collect_events(sup.states);
    std::vector<uint16_t> forcible_subset;
    for (uint16_t e : plant.forcible)
      if (event_find(used, e) && event_find(event_list, e)) forcible_subset.push_back(e);
    event_data = event_disable_data(n, plant, loop, m, event_list);
    tick_data = tick_disable_data(n, plant, loop, m, forcible_subset);
  }
  out.tick_data = disable_sets_des(tick_data);
  reduce_result r3 = localize_supervisor(plant, sup, event_data);
  reduce_result r4 = localize_supervisor(plant, sup, tick_data);
  out.code3 = r3.code;
  out.code4 = r4.code;
  if (r3.code > 0 || r4.code > 0) return out;
  out.des3 = controller_of(r3, sup);
  out.des4 = controller_of(r4, sup);
  return out;
}

}  // namespace korv
