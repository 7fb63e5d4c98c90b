#include "atg/timed_graph.h"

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
// unique under that key, so the first match of a linear walk over the states
// of one ATG state is the only match; a hash makes the walk constant time.
// A slot holds the upper half of the state's hash beside its number, so most
// probes are settled without touching the state itself.
class state_index {
 public:
  explicit state_index(const std::vector<des_state>& states) : states_(states) { rehash(64); }

  // The state with this key, or -1.
  int32_t find(int32_t atg, const std::vector<timer_entry>& timers, uint64_t h) const {
    const uint64_t tag = h & ~uint64_t(0xffffffff);
    for (size_t k = h & mask_;; k = (k + 1) & mask_) {
      const uint64_t slot = slots_[k];
      if (slot == EMPTY) return -1;
      if ((slot & ~uint64_t(0xffffffff)) != tag) continue;
      const int32_t s = int32_t(uint32_t(slot));
      if (atg_[size_t(s)] == atg && states_[size_t(s)].timers == timers) return s;
    }
  }

  // Enters the state just appended to the state array.
  void add(int32_t atg, uint64_t h) {
    hashes_.push_back(h);
    atg_.push_back(atg);
    if (hashes_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
    place(int32_t(hashes_.size() - 1));
  }

 private:
  static constexpr uint64_t EMPTY = ~uint64_t(0);

  void place(int32_t s) {
    const uint64_t h = hashes_[size_t(s)];
    size_t k = h & mask_;
    while (slots_[k] != EMPTY) k = (k + 1) & mask_;
    slots_[k] = (h & ~uint64_t(0xffffffff)) | uint32_t(s);
  }
  void rehash(size_t size) {
    slots_.assign(size, EMPTY);
    mask_ = size - 1;
    for (size_t s = 0; s < hashes_.size(); ++s) place(int32_t(s));
  }

  const std::vector<des_state>& states_;
  std::vector<uint64_t> hashes_;  // per TTG state
  std::vector<int32_t> atg_;      // per TTG state: its ATG state
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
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

timed_graph_result build_timed_graph(const des& ads, bool mark_default, des& tds) {
  timed_graph_result r;
  tds = des{};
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
  auto& states = tds.states;
  states.reserve(ads.states.size());
  state_index index(states);

  {
    des_state s0;
    s0.flags = ads.states[0].flags;
    s0.atg_origin = {0};
    merge_pass({}, ads.states[0].trans, TICK, def, s0.timers);
    states.push_back(std::move(s0));
    index.add(0, state_hash(0, states[0].timers));
  }

  std::vector<timer_entry> src, cand;
  auto fail = [&](timed_graph_status st, std::string msg) {
    tds = des{};
    tds.kind = ads.kind;
    r.status = st;
    r.message = std::move(msg);
  };

  // Successor of TTG state i by event e (TICK for the clock) into ATG state a2.
  // False when the state limit would be passed.
  auto successor = [&](size_t i, uint16_t e, int32_t a2) {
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
    int32_t target = index.find(a2, cand, h);
    if (target < 0) {
      if (states.size() >= size_t(MAX_STATES)) return false;
      target = int32_t(states.size());
      des_state s;
      s.flags = flags;
      s.atg_origin = {a2};
      s.timers = cand;
      states.push_back(std::move(s));
      index.add(a2, h);
    }
    add_sorted(states[i].trans, des_tran{target, e});
    return true;
  };

  for (size_t i = 0; i < states.size(); ++i) {
    const int32_t a = states[i].atg_origin[0];
    const auto& atrans = ads.states[size_t(a)].trans;
    src = states[i].timers;
    bool tick_forbidden = false;
    bool ok = true;
    for (size_t p = 0; ok && p < src.size(); ++p) {
      const time_bound& b = ads.bounds[size_t(bound_of[src[p].event])];
      const int v = src[p].timer;
      bool eligible;
      if (v != 0) {
        eligible = b.upper != INFINITE_BOUND && v <= int(b.upper) - int(b.lower);
      } else {
        eligible = true;
        if (b.upper != INFINITE_BOUND) tick_forbidden = true;  // due: must occur before the tick
      }
      if (eligible) ok = successor(i, src[p].event, atrans[p].target);
    }
    if (ok && !tick_forbidden) ok = successor(i, TICK, a);
    if (!ok) {
      fail(timed_graph_status::too_many_states,
           "Timed graph too large: more than " + std::to_string(MAX_STATES) + " states !");
      return r;
    }
    if (states[i].trans.size() > size_t(MAX_STATE_TRANS)) {
      fail(timed_graph_status::too_many_trans,
           "Timed graph too large: state " + std::to_string(i) + " has more than " +
               std::to_string(MAX_STATE_TRANS) + " transitions !");
      return r;
    }
  }
  states.shrink_to_fit();

  std::vector<bool> used(65536, false);
  for (const auto& s : states)
    for (const auto& t : s.trans) used[t.event] = true;
  for (const auto& b : ads.bounds)
    if (b.event != TICK && used[b.event] && b.forcible) tds.forcible.push_back(b.event);
  return r;
}

}  // namespace korv
