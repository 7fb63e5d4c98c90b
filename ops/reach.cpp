/*
 * Drops the states of a DES that a search from state 0 does not find, and for a trim also those
 * with no path to a marked state, then closes the gaps. For a des, the searches leave bits in the
 * state flags, keep_marked turns the bits into a map from old to new numbers, and compact_states
 * applies it. A flat graph keeps its map in a separate array, which keep_numbered applies in
 * place. In these maps -1 means dropped and survivors keep their order, whereas bfs_recode numbers
 * states as its search finds them.
 */
#include "ops/reach.h"

#include <algorithm>
#include <bitset>

#include "model/flat_graph.h"
#include "model/flat_vector.h"
#include "ops/events.h"

namespace korv {
namespace {

constexpr uint16_t MARKS = REACH_BIT | COREACH_BIT;

bool in_range(int32_t t, size_t n) { return t >= 0 && size_t(t) < n; }

void clear_marks(std::vector<des_state>& states) {
  for (des_state& s : states) s.flags = uint16_t(s.flags & ~MARKS);
}

// Keeps the states whose flags hold all of `need`; returns true when some
// state went.  Marks are cleared on the survivors.
bool keep_marked(std::vector<des_state>& states, uint16_t need) {
  // With four states of which only state 1 fails the test, map becomes 0, -1, 1, 2.
  const size_t n = states.size();
  std::vector<int32_t> map(n, -1);
  int32_t next = 0;
  for (size_t j = 0; j < n; ++j)
    if ((states[j].flags & need) == need) map[j] = next++;
  // Comes before the early return, so the marks also go when every state stays; map already holds
  // the decision.
  clear_marks(states);
  if (size_t(next) == n) return false;
  compact_states(states, map);
  return true;
}

void reach(des& d, bool ads) {
  if (d.states.empty()) return;
  clear_marks(d.states);
  // mark_reachable does not flag its start state, so without this line state 0 would be dropped
  // unless some transition led back to it.
  d.states[0].flags |= REACH_BIT;
  mark_reachable(0, d.states);
  if (!keep_marked(d.states, REACH_BIT)) return;
  event_set ev = collect_events(d.states);
  if (ads)
    prune_time_bounds(d.bounds, ev);
  else
    prune_forcible(d.forcible, ev);
}

// State 0 stays first or nothing stays: if it has no path to a marked state, neither has any state
// reachable from it.
void trim(des& d, bool ads) {
  if (d.states.empty()) return;
  clear_marks(d.states);
  d.states[0].flags |= REACH_BIT;
  mark_reachable(0, d.states);
  mark_coreachable(d.states);
  if (!keep_marked(d.states, MARKS)) return;
  event_set ev = collect_events(d.states);
  if (ads)
    prune_time_bounds(d.bounds, ev);
  else
    prune_forcible(d.forcible, ev);
}

}  // namespace

// A state whose REACH_BIT is already set is not entered, so old marks must be cleared first.
void mark_reachable(int32_t start, std::vector<des_state>& states) {
  const size_t n = states.size();
  if (!in_range(start, n)) return;
  std::vector<int32_t> queue;
  queue.push_back(start);
  for (size_t head = 0; head < queue.size(); ++head) {
    // On a large DES the queue runs far ahead of the search: the lists of
    // the states a few places on, and then the flags of their targets, are
    // fetched while this state is looked at.
    if (head + 24 < queue.size()) __builtin_prefetch(&states[size_t(queue[head + 24])].trans);
    // The distances fall from 24 to 16 to 8 because each step reads what the one before it
    // fetched.
    if (head + 16 < queue.size()) __builtin_prefetch(states[size_t(queue[head + 16])].trans.data());
    if (head + 8 < queue.size())
      for (const des_tran& t : states[size_t(queue[head + 8])].trans)
        if (in_range(t.target, n)) __builtin_prefetch(&states[size_t(t.target)].flags);
    for (const des_tran& t : states[size_t(queue[head])].trans) {
      if (!in_range(t.target, n)) continue;
      des_state& s = states[size_t(t.target)];
      if (s.flags & REACH_BIT) continue;
      s.flags |= REACH_BIT;
      queue.push_back(t.target);
    }
  }
}

void mark_coreachable(std::vector<des_state>& states) {
  // Backward breadth-first search from the marker states over the reversed
  // transitions: linear in states plus transitions, whatever the shape.
  const size_t n = states.size();
  // The sources of the transitions into state t are pred[first[t]] up to, but not including,
  // pred[first[t + 1]].
  const reverse_index<uint32_t> rev =
      build_reverse<uint32_t>(states, [](uint32_t src, const des_tran&) { return src; });
  const flat_vector<uint32_t>& first = rev.first;
  const flat_vector<uint32_t>& pred = rev.in;
  std::vector<int32_t> queue;
  for (size_t i = 0; i < n; ++i) {
    des_state& s = states[i];
    // Stale bits are cleared here, so the caller need not do it; REACH_BIT is left alone, which
    // lets trim test both.
    s.flags = uint16_t(s.flags & ~COREACH_BIT);
    if (is_marked(s)) {
      s.flags |= COREACH_BIT;
      queue.push_back(int32_t(i));
    }
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const size_t t = size_t(queue[head]);
    for (uint32_t k = first[t]; k < first[t + 1]; ++k) {
      des_state& s = states[size_t(pred[size_t(k)])];
      if (s.flags & COREACH_BIT) continue;
      s.flags |= COREACH_BIT;
      queue.push_back(int32_t(pred[size_t(k)]));
    }
  }
}

// The kept entries of new_number must ascend without gaps from 0. A state then moves only to its
// own slot or a lower one, already dealt with. With 0, -1, 1, state 2 moves to slot 1 and
// transitions to old state 1 vanish.
void compact_states(std::vector<des_state>& states, const std::vector<int32_t>& new_number) {
  const size_t n = states.size();
  size_t kept = 0;
  for (size_t j = 0; j < n; ++j) {
    if (j + 8 < n) __builtin_prefetch(states[j + 8].trans.data());
    des_state& s = states[j];
    const int32_t to = new_number[j];
    if (to < 0) {
      s = des_state{};
      continue;
    }
    // Ascending numbers keep a sorted list sorted, so no sort is needed afterwards.
    std::erase_if(s.trans, [&](des_tran& t) {
      if (!in_range(t.target, n) || new_number[size_t(t.target)] < 0) return true;
      t.target = new_number[size_t(t.target)];
      return false;
    });
    if (s.trans.capacity() > s.trans.size() * 2) s.trans.shrink_to_fit();
    // A state that keeps its number is skipped, since moving a list onto itself could lose it.
    if (size_t(to) != j) states[size_t(to)] = std::move(s);
    kept = size_t(to) + 1;
  }
  states.resize(kept);
}

void reach_tds(des& d) { reach(d, false); }

// Works in place under the same rule as compact_states: numbers ascend, so writes never overtake
// reads. Returns the events still carried by a transition.
std::bitset<65536> keep_numbered(flat_graph& g, const flat_vector<int32_t>& number, int32_t kept_count) {
  const uint32_t n = uint32_t(g.states());
  const bool timers = g.has_timers();
  uint32_t write = 0, twrite = 0;
  std::bitset<65536> used;
  for (uint32_t j = 0; j < n; ++j) {
    // The new numbers of the targets are fetched a few states ahead.
    if (j + 8 < n)
      for (const des_tran& t : g.out(int32_t(j + 8)))
        if (uint32_t(t.target) < n) __builtin_prefetch(&number[uint32_t(t.target)]);
    const int32_t to = number[j];
    if (to < 0) continue;
    // Both offsets are read before the next write, which overwrites first[j] when the state keeps
    // its number.
    const uint32_t from = g.first[j], past = g.first[j + 1];
    g.first[size_t(to)] = write;
    for (uint32_t k = from; k < past; ++k) {
      const des_tran t = g.tran[k];
      // The cast turns a negative target into a huge value, so one comparison rejects both ends of
      // the range.
      if (uint32_t(t.target) >= n || number[uint32_t(t.target)] < 0) continue;
      g.tran[write++] = des_tran{number[uint32_t(t.target)], t.event};
      used.set(t.event);
    }
    g.flags[size_t(to)] = uint16_t(g.flags[j] & ~MARKS);
    if (g.has_origins()) g.origin[size_t(to)] = g.origin[j];
    if (timers) {
      const uint32_t tf = g.timer_first[j], tp = g.timer_first[j + 1];
      g.timer_first[size_t(to)] = twrite;
      for (uint32_t k = tf; k < tp; ++k) g.timers[twrite++] = g.timers[k];
    }
  }
  const size_t kept = size_t(kept_count);
  // The closing offset waits until the loop is over, because a later dropped state's slot may lie
  // here and its neighbour still be read.
  g.first[kept] = write;
  g.first.resize(kept + 1);
  g.tran.resize(write);
  g.flags.resize(kept);
  if (g.has_origins()) g.origin.resize(kept);
  if (timers) {
    g.timer_first[kept] = twrite;
    g.timer_first.resize(kept + 1);
    g.timers.resize(twrite);
  }
  return used;
}

void reach_tds(flat_graph& g) {
  const uint32_t n = uint32_t(g.states());
  if (n == 0) return;
  flat_vector<int32_t> number(n, -1);
  flat_vector<uint32_t> queue;
  queue.reserve(n);
  queue.push_back(0);
  number[0] = 0;
  for (size_t head = 0; head < queue.size(); ++head)
    for (const des_tran& t : g.out(int32_t(queue[head])))
      if (uint32_t(t.target) < n && number[uint32_t(t.target)] < 0) {
        // Here 0 only means found; the real numbers are given after the search.
        number[uint32_t(t.target)] = 0;
        queue.push_back(uint32_t(t.target));
      }
  if (queue.size() == n) return;
  // New numbers in old order; every entry moves down or stays.
  int32_t next = 0;
  // Numbering in old order rather than search order is what allows keep_numbered to work in place.
  for (uint32_t j = 0; j < n; ++j)
    if (number[j] == 0) number[j] = next++;
  const std::bitset<65536> used = keep_numbered(g, number, next);
  std::erase_if(g.forcible, [&](uint16_t f) { return !used.test(f); });
}
void reach_ads(des& d) { reach(d, true); }
void trim_tds(des& d) { trim(d, false); }
void trim_ads(des& d) { trim(d, true); }

// Returns the map from old to new numbers, -1 for states not found. If state 0 leads to 2 and then
// 1, order is 0, 2, 1 and old state 2 becomes 1.
std::vector<int32_t> bfs_recode(std::vector<des_state>& states) {
  const size_t n = states.size();
  std::vector<int32_t> map(n, -1);
  if (n == 0) return map;
  // order[k] is the old number of the state that gets new number k.
  std::vector<int32_t> order;
  order.push_back(0);
  map[0] = 0;
  for (size_t head = 0; head < order.size(); ++head) {
    for (const des_tran& t : states[size_t(order[head])].trans) {
      if (!in_range(t.target, n) || map[size_t(t.target)] >= 0) continue;
      map[size_t(t.target)] = int32_t(order.size());
      order.push_back(t.target);
    }
  }
  // Search order can move a state up as well as down, so a second array is needed; each old state
  // occurs once in order, so its list can be moved out.
  std::vector<des_state> out(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    des_state& from = states[size_t(order[k])];
    des_state& to = out[k];
    to.flags = uint16_t(from.flags & ~MARKS);
    to.trans = std::move(from.trans);
    std::erase_if(to.trans, [&](des_tran& t) {
      if (!in_range(t.target, n) || map[size_t(t.target)] < 0) return true;
      t.target = map[size_t(t.target)];
      return false;
    });
    // Only several transitions on one event can come out of order.
    if (!std::is_sorted(to.trans.begin(), to.trans.end()))
      std::sort(to.trans.begin(), to.trans.end());
  }
  states = std::move(out);
  return map;
}

void bfs_recode_tds(des& d) {
  // Runs first because it also prunes the forcible list, which bfs_recode never sees.
  reach_tds(d);
  bfs_recode(d.states);
}

void bfs_recode_ads(des& d) {
  reach_ads(d);
  bfs_recode(d.states);
}

}  // namespace korv
