#include "atg/timed_graph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace korv {

namespace {

// The shared merge pass: `def(event)` gives the default timer of an event.
template <class Default>
void merge_pass(const std::vector<timer_entry>& timers, const std::vector<des_tran>& trans,
                uint16_t occurred, Default def, std::vector<timer_entry>& out) {
  out.clear();
  out.reserve(trans.size());
  size_t i = 0, j = 0;
  while (i < timers.size() && j < trans.size()) {
    const uint16_t te = timers[i].event, tr = trans[j].event;
    if (te == tr) {
      out.push_back({te, occurred != TICK && te == occurred ? def(te) : timers[i].timer});
      ++i;
      ++j;
    } else if (tr < te) {
      out.push_back({tr, def(tr)});  // newly enabled
      ++j;
    } else {
      ++i;  // no longer enabled
    }
  }
  for (; j < trans.size(); ++j) out.push_back({trans[j].event, def(trans[j].event)});
}

// Finds or files a TTG state by (ATG state, timer list); TTG states are
// unique under that key.  The timers' events are those of the ATG state's
// transitions, so only their values, each 0..1000 (ten bits), make the key.
// Up to six values pack into one word that decides equality by itself: a
// probe then touches only its table slot.  Longer lists keep a hash of
// their values in that word and are compared in the graph's timer arena
// when it agrees.  Slots hold the packed word, the ATG state and the state
// number, so a rehash recomputes every hash from the slot alone.
constexpr size_t PACKED_TIMERS = 6;
constexpr uint64_t LONG_KEY = uint64_t(1) << 63;

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

uint64_t timers_key(const int16_t* v, size_t k) {
  uint64_t key = 0;
  if (k <= PACKED_TIMERS) {
    for (size_t j = 0; j < k; ++j) key |= uint64_t(uint16_t(v[j]) & 0x3ff) << (10 * j);
    return key;
  }
  for (size_t j = 0; j < k; ++j) key = mix(key ^ (uint64_t(uint16_t(v[j])) + 0x9e3779b97f4a7c15ULL));
  return key | LONG_KEY;
}

uint64_t slot_hash(uint64_t key, int32_t atg) {
  return mix(key ^ (uint64_t(uint32_t(atg)) * 0x9e3779b97f4a7c15ULL));
}

class state_index {
 public:
  explicit state_index(const flat_graph& g) : g_(g) { resize(1024); }

  // The state with this key, or -1 with `at` set to the empty slot where a
  // new state with this key belongs.
  int32_t find(uint64_t key, int32_t atg, uint64_t h, const int16_t* v, size_t k,
               size_t& at) const {
    for (size_t p = home(h);; p = (p + 1) & mask_) {
      const slot& sl = slots_[p];
      if (sl.id == 0) {
        at = p;
        return -1;
      }
      const int32_t s = int32_t(sl.id - 1);
      if (sl.key == key && sl.atg == atg && ((key & LONG_KEY) == 0 || same_values(s, v, k)))
        return s;
    }
  }

  // Files state s, just appended to the graph, at the slot `find` gave.
  void add(int32_t s, uint64_t key, int32_t atg, uint64_t h, size_t at) {
    if ((size_ + 1) * 2 > mask_ + 1) {
      grow();
      at = free_slot(h);
    }
    ++size_;
    slots_[at] = slot{key, uint32_t(s) + 1, atg};
  }

  void prefetch(uint64_t h) const { prefetch_line(&slots_[home(h)]); }
  // Hands the table's memory back; the index is not used again.
  void release() {
    store_ = zeroed_table<slot>();
    slots_ = nullptr;
  }

 private:
  struct slot {
    uint64_t key;
    uint32_t id;  // the state's number + 1; 0 = empty, so a fresh table is all empty
    int32_t atg;
  };
  // A key's probe starts at the first slot of a cache line, so that a
  // lookup at the load kept here almost always ends within that one line.
  static constexpr size_t LINE = 64 / sizeof(slot);

  size_t home(uint64_t h) const { return size_t(h) & mask_ & ~(LINE - 1); }
  size_t free_slot(uint64_t h) const {
    size_t p = home(h);
    while (slots_[p].id != 0) p = (p + 1) & mask_;
    return p;
  }
  bool same_values(int32_t s, const int16_t* v, size_t k) const {
    const timer_entry* t = g_.timers.data() + g_.timer_first[size_t(s)];
    for (size_t j = 0; j < k; ++j)
      if (t[j].timer != v[j]) return false;
    return true;
  }
  // Room for `n` slots (a power of two) on a line boundary, all empty.
  void resize(size_t n) {
    store_ = zeroed_table<slot>(n + LINE);
    const uintptr_t at = reinterpret_cast<uintptr_t>(store_.data());
    slots_ = store_.data() + ((64 - at % 64) % 64) / sizeof(slot);
    mask_ = n - 1;
  }
  // Old slots are walked in order, so the new ones fill in two ascending
  // runs rather than at random.
  void grow() {
    zeroed_table<slot> old(std::move(store_));
    const slot* from = slots_;
    const size_t n = mask_ + 1;
    resize(2 * n);
    for (size_t p = 0; p < n; ++p)
      if (from[p].id != 0) slots_[free_slot(slot_hash(from[p].key, from[p].atg))] = from[p];
  }

  const flat_graph& g_;
  zeroed_table<slot> store_;
  slot* slots_ = nullptr;
  size_t mask_ = 0;
  size_t size_ = 0;
};

std::string event_list_text(const std::vector<uint16_t>& events) {
  std::string s;
  for (size_t k = 0; k < events.size(); ++k) {
    if (k) s += ",";
    s += std::to_string(events[k]);
  }
  return s;
}

}  // namespace

int find_time_bound(const std::vector<time_bound>& bounds, uint16_t event) {
  const time_bound* b = find_bound(bounds, event);
  return b ? int(b - bounds.data()) : -1;
}

void merge_timers(std::vector<timer_entry>& timers, const std::vector<des_tran>& target_trans,
                  const std::vector<time_bound>& bounds, uint16_t occurred) {
  std::vector<timer_entry> out;
  merge_pass(timers, target_trans, occurred,
             [&](uint16_t e) {
               const int k = find_time_bound(bounds, e);
               return k < 0 ? int16_t(0) : default_timer(bounds[size_t(k)]);
             },
             out);
  timers.swap(out);
}

timed_graph_result build_timed_graph(const des& ads, bool mark_default, flat_graph& tds,
                                     timed_graph_index how) {
  timed_graph_result r;
  {
    // A graph built into again keeps its arrays' room: one that holds
    // graph after graph (the benchmarks) does not fault the same pages in
    // each time.  Everything else starts afresh.
    flat_graph fresh;
    const auto keep_room = [](auto& from, auto& to) {
      from.clear();
      to = std::move(from);
    };
    keep_room(tds.first, fresh.first);
    fresh.first.push_back(0);
    keep_room(tds.tran, fresh.tran);
    keep_room(tds.flags, fresh.flags);
    keep_room(tds.origin, fresh.origin);
    keep_room(tds.timer_first, fresh.timer_first);
    keep_room(tds.timers, fresh.timers);
    tds = std::move(fresh);
  }
  tds.kind = ads.kind;

  // Every event on an ATG transition needs a bound: without one its timer
  // has no meaning, so the ADS is refused rather than guessed at.
  // Event-indexed tables span the labels in use, mostly a few hundred,
  // which spares small graphs a quarter megabyte of fresh pages.
  size_t labels = 1;
  for (const auto& b : ads.bounds) labels = std::max(labels, size_t(b.event) + 1);
  for (const auto& s : ads.states)
    for (const auto& t : s.trans) labels = std::max(labels, size_t(t.event) + 1);
  std::vector<int> bound_of(labels, -1);
  for (size_t k = 0; k < ads.bounds.size(); ++k) bound_of[ads.bounds[k].event] = int(k);
  for (const auto& s : ads.states)
    for (const auto& t : s.trans)
      if (bound_of[t.event] < 0) sorted_insert(r.missing, t.event);
  if (!r.missing.empty()) {
    r.status = timed_graph_status::missing_bounds;
    r.message = "No time bound for event" + std::string(r.missing.size() > 1 ? "s " : " ") +
                event_list_text(r.missing) + " !";
    return r;
  }
  // tick is the clock of the timed graph, not an activity: a timer for it
  // would make the TTG state's timers stop matching its ATG transitions.
  for (const auto& s : ads.states)
    for (const auto& t : s.trans)
      if (t.event == TICK) {
        r.status = timed_graph_status::tick_transition;
        r.message = "Event 0 (tick) labels an ATG transition: not an activity graph !";
        return r;
      }
  // Timers count 0..1000 ticks; a bound beyond that is a damaged file.
  for (const auto& s : ads.states)
    for (const auto& t : s.trans) {
      const time_bound& b = ads.bounds[size_t(bound_of[t.event])];
      if (b.lower > INFINITE_BOUND || b.upper > INFINITE_BOUND) sorted_insert(r.missing, t.event);
    }
  if (!r.missing.empty()) {
    r.status = timed_graph_status::bad_bounds;
    r.message = "Time bound outside 0..1000 for event" +
                std::string(r.missing.size() > 1 ? "s " : " ") + event_list_text(r.missing) +
                " !";
    return r;
  }
  if (ads.states.empty()) return r;

  // What the walk needs of each ATG transition, laid out flat: the
  // transitions of ATG state a are atr[afirst[a] .. afirst[a + 1]).
  struct atg_tran {
    int32_t target;
    uint16_t event;
    int16_t def;   // the timer's default
    int16_t win;   // a running timer (not 0) may occur at or below this; -1 = never
    bool due;      // at 0 the event must occur before the next tick
    uint32_t stride;  // the weight of its timer in the ATG state's box (see below)
  };
  std::vector<uint32_t> afirst(ads.states.size() + 1, 0);
  std::vector<atg_tran> atr;
  for (size_t a = 0; a < ads.states.size(); ++a) {
    for (const des_tran& t : ads.states[a].trans) {
      const time_bound& b = ads.bounds[size_t(bound_of[t.event])];
      const bool finite = b.upper != INFINITE_BOUND;
      const int win = finite ? std::max(int(b.upper) - int(b.lower), -1) : -1;
      atr.push_back({t.target, t.event, default_timer(b), int16_t(win), finite, 0});
    }
    afirst[a + 1] = uint32_t(atr.size());
  }
  // A timer never leaves 0..its default, so the TTG states of ATG state a
  // are points of a box of prod(default + 1) timer lists.  Once the states
  // fill an eighth of all the boxes together, an array with one entry per
  // point names each state in one access, in no more room than the hash
  // table would take by then; the table is dropped.
  constexpr uint64_t DIRECT_LIMIT = uint64_t(1) << 24;
  std::vector<uint32_t> box(ads.states.size(), 0);
  uint64_t space = 0, box_timers = 0, box_trans = 0;
  for (size_t a = 0; a < ads.states.size() && space <= DIRECT_LIMIT; ++a) {
    box[a] = uint32_t(space);
    uint64_t size = 1;
    for (uint32_t p = afirst[a]; p < afirst[a + 1] && size <= DIRECT_LIMIT; ++p) {
      atr[p].stride = uint32_t(size);
      size *= uint64_t(atr[p].def) + 1;
    }
    space += size;
    const uint64_t k = afirst[a + 1] - afirst[a];
    box_timers += size * k;
    box_trans += size * (k + 1);  // the eligible events and tick
  }
  const bool boxed = space <= DIRECT_LIMIT && how != timed_graph_index::hashed;
  const int64_t direct_at = !boxed ? INT64_MAX
                            : how == timed_graph_index::direct ? 0
                                                               : int64_t((space + 7) / 8);
  auto point = [&](int32_t a, const int16_t* v) {
    const atg_tran* at = atr.data() + afirst[size_t(a)];
    const size_t k = afirst[size_t(a) + 1] - afirst[size_t(a)];
    uint32_t x = box[size_t(a)];
    for (size_t j = 0; j < k; ++j) x += uint32_t(v[j]) * at[j].stride;
    return x;
  };
  zeroed_table<uint32_t> direct;  // state number + 1 at each point; 0 = none yet
  bool use_direct = false;
  auto trans_of = [&](int32_t a) { return atr.data() + afirst[size_t(a)]; };
  auto degree = [&](int32_t a) { return size_t(afirst[size_t(a) + 1] - afirst[size_t(a)]); };

  // Every TTG state has an origin and a timer list (empty ones included).
  // Room for a few thousand states from the start spares the small graphs
  // most of the copies of growing.  When the boxes bound the graph, each
  // array takes room for the bound instead (up to 64 MB; a large array
  // rounds its room to whole huge pages itself): one mapping from the start
  // rather than growing out of the heap and being copied, and room the walk
  // never reaches costs no memory.  That room is only a head start: if the system refuses it, the
  // arrays grow as they would have.
  constexpr size_t START_STATES = 4096;
  const bool bounded = space <= DIRECT_LIMIT;
  auto room = [](auto& array, uint64_t n) {
    using T = std::remove_reference_t<decltype(array[0])>;
    constexpr uint64_t MOST = uint64_t(64) << 20;
    try {
      array.reserve(size_t(std::min(n, MOST / sizeof(T))));
    } catch (const std::bad_alloc&) {
    }
  };
  room(tds.flags, bounded ? space : START_STATES);
  room(tds.origin, bounded ? space : START_STATES);
  room(tds.timer_first, bounded ? space + 1 : START_STATES + 1);
  room(tds.first, bounded ? space + 1 : START_STATES + 1);
  room(tds.timers, bounded ? box_timers : START_STATES * 4);
  room(tds.tran, bounded ? box_trans : START_STATES * 4);
  tds.timer_first.assign(1, 0);
  state_index index(tds);
  auto add_state = [&](uint16_t flags, int32_t a, const int16_t* v) {
    tds.flags.push_back(flags);
    tds.origin.push_back(a);
    const atg_tran* at = trans_of(a);
    const size_t k = degree(a);
    for (size_t j = 0; j < k; ++j) tds.timers.push_back(timer_entry{at[j].event, v[j]});
    if (tds.timers.size() > UINT32_MAX) throw std::bad_alloc();
    tds.timer_first.push_back(uint32_t(tds.timers.size()));
  };

  auto go_direct = [&] {
    direct = zeroed_table<uint32_t>(size_t(space));
    std::vector<int16_t> v;
    for (int32_t s = 0; s < tds.states(); ++s) {
      v.clear();
      for (const timer_entry& t : tds.timers_of(s)) v.push_back(t.timer);
      direct.data()[point(tds.origin[size_t(s)], v.data())] = uint32_t(s) + 1;
    }
    index.release();
    use_direct = true;
  };

  {
    std::vector<int16_t> v(degree(0));
    for (size_t j = 0; j < v.size(); ++j) v[j] = trans_of(0)[j].def;
    const uint64_t key = timers_key(v.data(), v.size());
    size_t at = 0;
    index.find(key, 0, slot_hash(key, 0), v.data(), v.size(), at);
    add_state(ads.states[0].flags, 0, v.data());
    index.add(0, key, 0, slot_hash(key, 0), at);
    if (tds.states() >= direct_at) go_direct();
  }

  auto fail = [&](timed_graph_status st, std::string msg) {
    tds = flat_graph{};
    tds.kind = ads.kind;
    r.status = st;
    r.message = std::move(msg);
  };

  // The successors of the states a little ahead of the one at hand are
  // built first (a state's successors depend only on its own timers) and
  // looked up in turn, so that their table slots (or direct entries) are
  // fetched while other states are worked on.
  struct pending {
    uint64_t key;   // hash-table key, when the walk was on the table as it was built
    uint64_t hash;
    int32_t atg;
    uint32_t at;     // its timer values: vals[at .. at + degree(atg))
    uint32_t point;  // its point in the direct array, when the timers are boxed
    uint16_t event;
    uint16_t flags;
  };
  struct ahead {
    std::vector<pending> succ;
    std::vector<int16_t> vals;
    size_t filled = 0;
    // Room for k more values, left as it is: each is written before it is read.
    uint32_t take(size_t k) {
      if (filled + k > vals.size()) vals.resize(std::max(2 * vals.size(), filled + k));
      const uint32_t at = uint32_t(filled);
      filled += k;
      return at;
    }
  };
  constexpr int32_t LOOKAHEAD = 16, RING = 32;
  static_assert(RING > LOOKAHEAD);
  std::vector<ahead> ring(RING);
  auto file = [&](ahead& A, uint16_t e, int32_t a2, bool all_default, uint32_t off,
                  uint32_t x) __attribute__((always_inline)) {
    uint16_t flags = ads.states[size_t(a2)].flags;
    if (mark_default && !all_default) flags = uint16_t(flags & ~MARK_BIT);
    if (use_direct) {
      prefetch_line(direct.data() + x);
      A.succ.push_back({0, 0, a2, off, x, e, flags});
      return;
    }
    const uint64_t key = timers_key(A.vals.data() + off, degree(a2));
    const uint64_t h = slot_hash(key, a2);
    index.prefetch(h);
    A.succ.push_back({key, h, a2, off, x, e, flags});
  };
  // Successors of state j, in the order they are numbered: the eligible
  // events in timer order, then tick unless it is forbidden.  An event's
  // successor keeps the timers of events still enabled, resets the one
  // that occurred and starts newly enabled ones at their defaults; tick
  // counts every running timer down.  Each successor's point in its box
  // is summed as its timers are written (meaningless, and unused, when the
  // boxes are too large).
  auto build_state = [&](int32_t j) {
    ahead& A = ring[size_t(j % RING)];
    A.succ.clear();
    A.filled = 0;
    const int32_t a = tds.origin[size_t(j)];
    const atg_tran* sa = trans_of(a);
    const size_t ka = degree(a);
    const timer_entry* src = tds.timers.data() + tds.timer_first[size_t(j)];
    bool tick_forbidden = false;
    for (size_t p = 0; p < ka; ++p) {
      const int v = src[p].timer;
      bool eligible = true;
      if (v != 0)
        eligible = v <= sa[p].win;
      else if (sa[p].due)
        tick_forbidden = true;
      if (!eligible) continue;
      const uint16_t e = sa[p].event;
      const int32_t a2 = sa[p].target;
      const atg_tran* sb = trans_of(a2);
      const size_t kb = degree(a2);
      const uint32_t off = A.take(kb);
      int16_t* out = A.vals.data() + off;
      uint32_t x = box[size_t(a2)];
      size_t i = 0, k = 0;
      bool all_default = true;
      while (i < ka && k < kb) {
        const uint16_t te = sa[i].event, tr = sb[k].event;
        if (te == tr) {
          const int16_t kept = src[i].timer;
          if (te == e) {
            out[k] = sb[k].def;
          } else {
            out[k] = kept;
            all_default = all_default && kept == sb[k].def;
          }
          x += uint32_t(out[k]) * sb[k].stride;
          ++i;
          ++k;
        } else if (tr < te) {
          out[k] = sb[k].def;  // newly enabled
          x += uint32_t(out[k]) * sb[k].stride;
          ++k;
        } else {
          ++i;  // no longer enabled
        }
      }
      for (; k < kb; ++k) {
        out[k] = sb[k].def;
        x += uint32_t(out[k]) * sb[k].stride;
      }
      file(A, e, a2, all_default, off, x);
    }
    if (!tick_forbidden) {
      const uint32_t off = A.take(ka);
      int16_t* out = A.vals.data() + off;
      uint32_t x = box[size_t(a)];
      for (size_t p = 0; p < ka; ++p) {
        out[p] = int16_t(src[p].timer > 0 ? src[p].timer - 1 : src[p].timer);
        x += uint32_t(out[p]) * sa[p].stride;
      }
      file(A, TICK, a, false, off, x);
    }
  };

  // Appends an event transition of the state at hand keeping (event,
  // target) order without duplicates.  Events arrive in ascending order;
  // only one event to several ATG states can bring targets out of order.
  auto put = [&](size_t begin, des_tran t) {
    size_t end = tds.tran.size();
    if (end == begin || tds.tran[end - 1] < t) {
      tds.tran.push_back(t);
      return;
    }
    size_t pos = end;
    while (pos > begin && t < tds.tran[pos - 1]) --pos;
    if (pos > begin && tds.tran[pos - 1] == t) return;
    tds.tran.push_back(t);
    des_tran* d = tds.tran.data();
    std::memmove(d + pos + 1, d + pos, (end - pos) * sizeof(des_tran));
    d[pos] = t;
  };

  std::vector<uint8_t> used(labels, 0);  // events labelling some TTG transition
  int32_t built = 0;
  for (int32_t i = 0; i < tds.states(); ++i) {
    while (built < tds.states() && built <= i + LOOKAHEAD) build_state(built++);
    const ahead& A = ring[size_t(i % RING)];
    const size_t begin = tds.tran.size();
    // tick, built last, is listed first: its place is kept until its
    // target is known.
    const bool has_tick = !A.succ.empty() && A.succ.back().event == TICK;
    if (has_tick) tds.tran.push_back(des_tran{0, TICK});
    const size_t events_begin = tds.tran.size();
    for (const pending& pd : A.succ) {
      const int16_t* v = A.vals.data() + pd.at;
      size_t at = 0;
      uint32_t* entry = nullptr;
      int32_t target;
      if (use_direct) {
        entry = direct.data() + pd.point;
        target = int32_t(*entry) - 1;
      } else {
        target = index.find(pd.key, pd.atg, pd.hash, v, degree(pd.atg), at);
      }
      if (target < 0) {
        if (tds.states() >= MAX_STATES) {
          fail(timed_graph_status::too_many_states,
               "Timed graph too large: more than " + std::to_string(MAX_STATES) + " states !");
          return r;
        }
        target = tds.states();
        add_state(pd.flags, pd.atg, v);
        if (entry) {
          *entry = uint32_t(target) + 1;
        } else {
          index.add(target, pd.key, pd.atg, pd.hash, at);
          if (tds.states() >= direct_at) go_direct();
        }
      }
      if (pd.event == TICK)
        tds.tran[begin].target = target;
      else
        put(events_begin, des_tran{target, pd.event});
      used[pd.event] = 1;
    }
    if (tds.tran.size() - begin > size_t(MAX_STATE_TRANS)) {
      fail(timed_graph_status::too_many_trans,
           "Timed graph too large: state " + std::to_string(i) + " has more than " +
               std::to_string(MAX_STATE_TRANS) + " transitions !");
      return r;
    }
    if (tds.tran.size() > UINT32_MAX) throw std::bad_alloc();
    tds.first.push_back(uint32_t(tds.tran.size()));
  }

  for (const auto& b : ads.bounds)
    if (b.event != TICK && used[b.event] && b.forcible) tds.forcible.push_back(b.event);
  return r;
}

timed_graph_result build_timed_graph(const des& ads, bool mark_default, des& tds,
                                     timed_graph_index how) {
  flat_graph g;
  timed_graph_result r = build_timed_graph(ads, mark_default, g, how);
  tds = to_des(g);
  return r;
}

}  // namespace korv
