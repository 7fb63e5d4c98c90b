#include "atg/timed_graph.h"

#include <cstring>
#include <new>
#include <string>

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

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

uint64_t state_hash(int32_t atg, const std::vector<timer_entry>& timers) {
  uint64_t h = mix(uint64_t(uint32_t(atg)) + 0x9e3779b97f4a7c15ULL);
  for (const auto& t : timers)
    h = mix(h ^ ((uint64_t(t.event) << 16) | uint16_t(t.timer)));
  return h;
}

// Finds an existing TTG state by (ATG state, timer list).  TTG states are
// unique under that key.  The table is open addressing over flat slots,
// each holding the key's full hash, its ATG state, the state's number and
// where its timers start in the graph's one timer arena (a TTG state has
// as many timers as its ATG state has transitions, so the length is known):
// a probe compares timers only when hash and ATG state agree, and then
// touches one run of the arena.
// Timer lists are short: compared entry by entry as 32-bit words.
inline bool same_timers(const timer_entry* a, const timer_entry* b, size_t k) {
  for (size_t i = 0; i < k; ++i) {
    uint32_t x, y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    if (x != y) return false;
  }
  return true;
}

class state_index {
 public:
  explicit state_index(const flat_graph& g) : g_(g) { rehash(1024); }

  // The state with this key, or -1.
  int32_t find(int32_t atg, const std::vector<timer_entry>& timers, uint64_t h) const {
    const uint32_t tag = uint32_t(h >> 32);
    for (size_t k = h & mask_;; k = (k + 1) & mask_) {
      const slot& sl = slots_[k];
      if (sl.state < 0) return -1;
      if (sl.tag != tag || sl.atg != atg) continue;
      if (same_timers(g_.timers.data() + sl.timer_at, timers.data(), timers.size()))
        return sl.state;
    }
  }

  // Enters state s, just appended to the graph.
  void add(int32_t s, int32_t atg, uint64_t h) {
    if (size_t(++size_) * 2 > slots_.size()) rehash(slots_.size() * 2);
    place(h, slot{uint32_t(h >> 32), s, atg, g_.timer_first[size_t(s)]});
  }

  // Asks for the slot of a key a little before it is looked up.
  void prefetch(uint64_t h) const { prefetch_line(&slots_[h & mask_]); }
  // Once the slot is near: asks for the timers of the state it names.
  void prefetch_timers(uint64_t h) const {
    const slot& sl = slots_[h & mask_];
    if (sl.state >= 0 && sl.tag == uint32_t(h >> 32))
      prefetch_line(g_.timers.data() + sl.timer_at);
  }

 private:
  // The hash's upper half is kept as a tag; its lower half picks the slot.
  // States hold their own hash (hashes_), so a rehash needs no recomputing.
  struct slot {
    uint32_t tag;
    int32_t state;  // -1 = empty
    int32_t atg;
    uint32_t timer_at;
  };

  void place(uint64_t h, slot sl) {
    if (size_t(sl.state) >= hashes_.size()) hashes_.resize(size_t(sl.state) + 1);
    hashes_[size_t(sl.state)] = h;
    size_t k = h & mask_;
    while (slots_[k].state >= 0) k = (k + 1) & mask_;
    slots_[k] = sl;
  }
  void rehash(size_t size) {
    flat_array<slot> old(std::move(slots_));
    slots_.assign(size, slot{0, -1, 0, 0});
    mask_ = size - 1;
    for (const slot& sl : old)
      if (sl.state >= 0) place(hashes_[size_t(sl.state)], sl);
  }

  const flat_graph& g_;
  flat_array<slot> slots_;
  flat_array<uint64_t> hashes_;
  size_t mask_ = 0;
  int32_t size_ = 0;
};

std::string event_list_text(const std::vector<uint16_t>& events) {
  std::string s;
  for (size_t k = 0; k < events.size(); ++k) {
    if (k) s += ",";
    s += std::to_string(events[k]);
  }
  return s;
}

// Appends keeping (event, target) order without duplicates; successors mostly
// arrive in order, so this is usually a plain append.
void add_sorted(std::vector<des_tran>& trans, des_tran t) {
  if (trans.empty() || trans.back() < t)
    trans.push_back(t);
  else
    tran_insert(trans, t);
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

timed_graph_result build_timed_graph(const des& ads, bool mark_default, flat_graph& tds) {
  timed_graph_result r;
  tds = flat_graph{};
  tds.kind = ads.kind;

  // Every event on an ATG transition needs a bound: without one its timer
  // has no meaning, so the ADS is refused rather than guessed at.
  std::vector<int> bound_of(65536, -1);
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

  auto def = [&](uint16_t e) { return default_timer(ads.bounds[size_t(bound_of[e])]); };
  // Every TTG state has an origin and a timer list (empty ones included).
  tds.timer_first.assign(1, 0);
  state_index index(tds);
  auto add_state = [&](uint16_t flags, int32_t atg, const std::vector<timer_entry>& timers,
                       uint64_t h) {
    const int32_t s = tds.states();
    tds.flags.push_back(flags);
    tds.origin.push_back(atg);
    tds.timers.append(timers.begin(), timers.end());
    if (tds.timers.size() > UINT32_MAX) throw std::bad_alloc();
    tds.timer_first.push_back(uint32_t(tds.timers.size()));
    index.add(s, atg, h);
  };

  std::vector<timer_entry> src, cand;
  merge_pass({}, ads.states[0].trans, TICK, def, cand);
  add_state(ads.states[0].flags, 0, cand, state_hash(0, cand));

  auto fail = [&](timed_graph_status st, std::string msg) {
    tds = flat_graph{};
    tds.kind = ads.kind;
    r.status = st;
    r.message = std::move(msg);
  };

  // The transitions of the state at hand, in list order.
  std::vector<des_tran> trans;
  // The successors of the states a little ahead of the one at hand are
  // built first (a state's successors depend only on its own timers) and
  // looked up in turn, so that their table slots, and then the timers the
  // slots name, are fetched while other states are worked on.
  struct pending {
    uint16_t event;
    int32_t atg;
    uint16_t flags;
    uint64_t hash;
    uint32_t at;  // its timers: cands[at .. at + ATG state's transition count)
  };
  struct ahead {
    std::vector<pending> succ;
    std::vector<timer_entry> cands;
  };
  constexpr int32_t LOOKAHEAD = 16, RING = 32;
  static_assert(RING > LOOKAHEAD);
  std::vector<ahead> ring(RING);
  auto build = [&](ahead& A, uint16_t e, int32_t a2) {
    const des_state& atg = ads.states[size_t(a2)];
    if (e != TICK) {
      merge_pass(src, atg.trans, e, def, cand);
    } else {
      cand = src;
      for (auto& t : cand)
        if (t.timer > 0) --t.timer;
    }
    uint16_t flags = atg.flags;
    if (mark_default) {
      bool all_default = e != TICK;
      for (size_t k = 0; all_default && k < cand.size(); ++k)
        all_default = cand[k].timer == def(cand[k].event);
      if (!all_default) flags = uint16_t(flags & ~MARK_BIT);
    }
    const uint64_t h = state_hash(a2, cand);
    index.prefetch(h);
    A.succ.push_back({e, a2, flags, h, uint32_t(A.cands.size())});
    A.cands.insert(A.cands.end(), cand.begin(), cand.end());
  };
  // Successors of state j, in the order they are numbered: the eligible
  // events in timer order, then tick unless it is forbidden.
  auto build_state = [&](int32_t j) {
    ahead& A = ring[size_t(j % RING)];
    A.succ.clear();
    A.cands.clear();
    const int32_t a = tds.origin[size_t(j)];
    const auto& atrans = ads.states[size_t(a)].trans;
    const auto own = tds.timers_of(j);
    src.assign(own.begin(), own.end());
    bool tick_forbidden = false;
    for (size_t p = 0; p < src.size(); ++p) {
      const time_bound& b = ads.bounds[size_t(bound_of[src[p].event])];
      const int v = src[p].timer;
      bool eligible;
      if (v != 0) {
        eligible = b.upper != INFINITE_BOUND && v <= int(b.upper) - int(b.lower);
      } else {
        eligible = true;
        if (b.upper != INFINITE_BOUND) tick_forbidden = true;  // due: must occur before the tick
      }
      if (eligible) build(A, src[p].event, atrans[p].target);
    }
    if (!tick_forbidden) build(A, TICK, a);
  };

  int32_t built = 0;
  for (int32_t i = 0; i < tds.states(); ++i) {
    while (built < tds.states() && built <= i + LOOKAHEAD) build_state(built++);
    if (i + LOOKAHEAD / 2 < built)
      for (const pending& pd : ring[size_t((i + LOOKAHEAD / 2) % RING)].succ)
        index.prefetch_timers(pd.hash);
    const ahead& A = ring[size_t(i % RING)];
    trans.clear();
    for (const pending& pd : A.succ) {
      const size_t len = ads.states[size_t(pd.atg)].trans.size();
      cand.assign(A.cands.begin() + pd.at, A.cands.begin() + pd.at + len);
      int32_t target = index.find(pd.atg, cand, pd.hash);
      if (target < 0) {
        if (tds.states() >= MAX_STATES) {
          fail(timed_graph_status::too_many_states,
               "Timed graph too large: more than " + std::to_string(MAX_STATES) + " states !");
          return r;
        }
        target = tds.states();
        add_state(pd.flags, pd.atg, cand, pd.hash);
      }
      add_sorted(trans, des_tran{target, pd.event});
    }
    if (trans.size() > size_t(MAX_STATE_TRANS)) {
      fail(timed_graph_status::too_many_trans,
           "Timed graph too large: state " + std::to_string(i) + " has more than " +
               std::to_string(MAX_STATE_TRANS) + " transitions !");
      return r;
    }
    tds.tran.append(trans.begin(), trans.end());
    if (tds.tran.size() > UINT32_MAX) throw std::bad_alloc();
    tds.first.push_back(uint32_t(tds.tran.size()));
  }

  std::vector<bool> used(65536, false);
  for (const des_tran& t : tds.tran) used[t.event] = true;
  for (const auto& b : ads.bounds)
    if (b.event != TICK && used[b.event] && b.forcible) tds.forcible.push_back(b.event);
  return r;
}

timed_graph_result build_timed_graph(const des& ads, bool mark_default, des& tds) {
  flat_graph g;
  timed_graph_result r = build_timed_graph(ads, mark_default, g);
  tds = to_des(g);
  return r;
}

}  // namespace korv
