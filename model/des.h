// The in-memory DES shared by every procedure: an array of states indexed by
// state number, each with its sorted list of outgoing transitions, plus the
// forcible list (TDS, DAT) or the time-bound list (ADS).  State 0 is the
// initial state.  The sorted containers used all over the workbench live here
// too.  Depends on nothing but the standard library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace korv {

// Event labels: 0 is tick, odd 1..999 controllable, even 2..998 uncontrollable.
constexpr uint16_t TICK = 0;
constexpr int MAX_EVENT = 1023;          // 10-bit field
constexpr int32_t MAX_STATES = 2097152;  // 22-bit signed target field, 0..2097151
constexpr int MAX_STATE_TRANS = 32767;   // loaders read the count as int16
constexpr int32_t MAX_ENTRY_STATES = 2000000;  // dialogs and templates
constexpr uint16_t INFINITE_BOUND = 1000;  // an upper time bound of infinity
constexpr uint16_t MAX_LABEL = 999;         // the highest label a user may give an event

inline bool is_controllable(uint16_t e) { return (e & 1) != 0; }

// Flag bits of des_state::flags.
constexpr uint16_t MARK_BIT = 1;
constexpr uint16_t REACH_BIT = 2;
constexpr uint16_t COREACH_BIT = 4;

struct des_tran {
  int32_t target = 0;  // signed 22-bit in files
  uint16_t event = 0;  // 10-bit
  friend bool operator==(const des_tran&, const des_tran&) = default;
};
// List order: event (unsigned), then target (signed).
inline bool operator<(const des_tran& a, const des_tran& b) {
  return a.event != b.event ? a.event < b.event : a.target < b.target;
}

struct timer_entry {
  uint16_t event = 0;
  int16_t timer = 0;  // 0..1000
  friend bool operator==(const timer_entry&, const timer_entry&) = default;
};

struct time_bound {
  uint16_t event = 0;
  uint16_t lower = 0;
  uint16_t upper = 0;  // 1000 = infinity
  uint16_t forcible = 0;
  friend bool operator==(const time_bound&, const time_bound&) = default;
};

struct des_state {
  uint16_t flags = 0;
  // ATG states this TTG state came from; empty = none.  Only the first is
  // ever stored in a file, and procedures that copy states copy only it.
  std::vector<int32_t> atg_origin;
  std::vector<timer_entry> timers;  // sorted by event, one per event
  std::vector<des_tran> trans;      // sorted by (event, target), no duplicates
  friend bool operator==(const des_state&, const des_state&) = default;
};

// One DES of any kind.  A TDS uses `forcible`, an ADS `bounds` (its forcible
// events are the bounds whose `forcible` is nonzero); control data is a TDS
// with kind -1.
struct des {
  std::vector<des_state> states;
  std::vector<uint16_t> forcible;   // ascending, no duplicates
  std::vector<time_bound> bounds;   // ascending by event, one per event
  int32_t kind = 0;                 // 0 TDS/ADS, -1 DAT
  friend bool operator==(const des&, const des&) = default;
};

// Process-wide allocation-failure flag; procedures test it at their end.
extern int mem_error;

// --- state flags ------------------------------------------------------------
inline bool is_marked(const des_state& s) { return (s.flags & MARK_BIT) != 0; }
inline void set_marked(des_state& s, bool on) {
  s.flags = on ? uint16_t(s.flags | MARK_BIT) : uint16_t(s.flags & ~MARK_BIT);
}
// Vocal output: flags >> 3 with sign; 0 = not vocal.
inline int vocal_output(const des_state& s) { return int16_t(s.flags) >> 3; }
inline void set_vocal_output(des_state& s, int out) {
  s.flags = uint16_t((s.flags & 7) | (uint16_t(out) << 3));
}

inline int32_t state_count(const des& d) { return int32_t(d.states.size()); }
int64_t transition_count(const des& d);

// --- sorted containers ------------------------------------------------------
// Insert keeping order; true when inserted, false when already present.
template <class T, class Less = std::less<T>>
bool sorted_insert(std::vector<T>& v, const T& x, Less less = Less()) {
  auto it = std::lower_bound(v.begin(), v.end(), x, less);
  if (it != v.end() && !less(x, *it)) return false;
  v.insert(it, x);
  return true;
}
template <class T, class Less = std::less<T>>
bool sorted_find(const std::vector<T>& v, const T& x, Less less = Less()) {
  auto it = std::lower_bound(v.begin(), v.end(), x, less);
  return it != v.end() && !less(x, *it);
}
template <class T, class Less = std::less<T>>
bool sorted_erase(std::vector<T>& v, const T& x, Less less = Less()) {
  auto it = std::lower_bound(v.begin(), v.end(), x, less);
  if (it == v.end() || less(x, *it)) return false;
  v.erase(it);
  return true;
}

inline bool tran_insert(std::vector<des_tran>& v, des_tran t) { return sorted_insert(v, t); }
inline bool tran_delete(std::vector<des_tran>& v, des_tran t) { return sorted_erase(v, t); }
inline bool event_insert(std::vector<uint16_t>& v, uint16_t e) { return sorted_insert(v, e); }
inline bool event_find(const std::vector<uint16_t>& v, uint16_t e) { return sorted_find(v, e); }

// The time-bound entry of an event, or null.
const time_bound* find_bound(const std::vector<time_bound>& v, uint16_t event);

// Adds (source, event, target); grows the state array when source is beyond it.
// The target is not checked.
void add_tran(des& d, int32_t source, uint16_t event, int32_t target);

// True when some state has two transitions with the same event.
bool is_nondeterministic(const des& d);

}  // namespace korv
