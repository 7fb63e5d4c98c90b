#include "abstraction/hierarchy.h"

#include <algorithm>

#include "abstraction/determinism.h"
#include "abstraction/minstate.h"
#include "abstraction/project.h"
#include "model/flat_graph.h"
#include "ops/reach.h"

namespace korv {
namespace {

bool vocal(const des_state& s) { return vocal_output(s) != 0; }

// The first encoding of an output, before any status is known.
int first_code(int out) { return out <= 99 ? 10 * out : out / 10 * 10; }
// An encoded output with another last digit.
int with_digit(int code, int digit) { return code / 10 * 10 + digit; }

int status_of_set(uint8_t set) { return set == 3 ? 2 : set == 2 ? 1 : 0; }

struct in_edge {
  int32_t source;
  uint16_t event;
};

// Outconsis's working state: incoming lists kept in step with the
// transition lists (singly linked through one pool, so that a million
// states cost no million small allocations), and per state its settled
// status, its role in a split pair (-1 none, else the digit it stands for)
// and its partner.
struct occ_work {
  struct in_node {
    int32_t source;
    uint16_t event;
    int32_t next;  // -1 ends the list
  };
  std::vector<des_state>& s;
  std::vector<in_node> pool;
  std::vector<int32_t> head;
  std::vector<uint8_t> status;
  std::vector<int8_t> role;
  std::vector<int32_t> partner;
  std::vector<uint8_t> reached;

  explicit occ_work(std::vector<des_state>& states) : s(states) {
    const size_t n = s.size();
    head.assign(n, -1);
    status.assign(n, 0);
    role.assign(n, -1);
    partner.assign(n, -1);
    reached.assign(n, 0);
    size_t m = 0;
    for (const des_state& x : s) m += x.trans.size();
    pool.reserve(m + m / 4);
    for (size_t x = 0; x < n; ++x) {
      // The lists lie wherever they were allocated, their targets' list
      // heads anywhere: both are fetched a few states ahead.
      if (x + 16 < n) __builtin_prefetch(s[x + 16].trans.data());
      if (x + 8 < n)
        for (const des_tran& t : s[x + 8].trans) __builtin_prefetch(&head[size_t(t.target)], 1);
      for (const des_tran& t : s[x].trans) push_in(t.target, int32_t(x), t.event);
    }
  }

  void push_in(int32_t to, int32_t from, uint16_t e) {
    pool.push_back({from, e, head[size_t(to)]});
    head[size_t(to)] = int32_t(pool.size() - 1);
  }
  bool has_incoming(int32_t x) const { return head[size_t(x)] >= 0; }
  // x's incoming transitions, into `out` (a buffer kept from call to call:
  // the moves below change the lists while they are walked).
  void incoming(int32_t x, std::vector<in_edge>& out) const {
    out.clear();
    for (int32_t k = head[size_t(x)]; k >= 0; k = pool[size_t(k)].next)
      out.push_back({pool[size_t(k)].source, pool[size_t(k)].event});
  }
  std::vector<in_edge> edges;
  std::vector<des_tran> outgoing;

  // Room for `more` new states, so that a pass of splits moves the state
  // array once at most.
  void reserve(size_t more) {
    const size_t want = s.size() + more;
    if (want <= s.capacity()) return;
    s.reserve(want);
    head.reserve(want);
    status.reserve(want);
    role.reserve(want);
    partner.reserve(want);
    reached.reserve(want);
  }

  int32_t add_state() {
    s.emplace_back();
    head.push_back(-1);
    status.push_back(0);
    role.push_back(-1);
    partner.push_back(-1);
    reached.push_back(0);
    return int32_t(s.size() - 1);
  }

  void link(int32_t from, uint16_t e, int32_t to) {
    if (tran_insert(s[size_t(from)].trans, {to, e})) push_in(to, from, e);
  }
  void move(int32_t from, uint16_t e, int32_t old_to, int32_t new_to) {
    if (!tran_delete(s[size_t(from)].trans, {old_to, e})) return;
    for (int32_t* at = &head[size_t(old_to)]; *at >= 0; at = &pool[size_t(*at)].next) {
      const in_node& node = pool[size_t(*at)];
      if (node.source == from && node.event == e) {
        *at = node.next;
        break;
      }
    }
    link(from, e, new_to);
  }

  // Value of an incoming transition under the stored statuses; -1 when its
  // source is not reached (it passes nothing on).
  int value(const in_edge& x) const {
    if (!reached[size_t(x.source)]) return -1;
    if (x.event & 1) return 1;
    if (vocal(s[size_t(x.source)])) return 0;
    return status[size_t(x.source)];
  }

  // Least fixpoint of the statuses, stored; vocal outputs follow a status
  // of 0 or 1.  True when some stored status changed; `mixed` tells whether
  // a reached state has status 2.
  bool status_pass(bool& mixed) {
    const std::vector<uint8_t> sets = output_status_sets(s);
    bool changed = false;
    mixed = false;
    for (size_t x = 0; x < s.size(); ++x) {
      reached[x] = sets[x] != 0;
      const int st = status_of_set(sets[x]);
      if (st == 2) mixed = true;
      if (st == status[x]) continue;
      status[x] = uint8_t(st);
      changed = true;
      if (vocal(s[x]) && st != 2) set_vocal_output(s[x], with_digit(vocal_output(s[x]), st));
    }
    return changed;
  }

  void split(int32_t i) {
    const int32_t c = add_state();
    s[size_t(c)].flags = uint16_t(s[size_t(i)].flags & MARK_BIT);
    status[size_t(i)] = 0;
    status[size_t(c)] = 1;
    role[size_t(i)] = 0;
    role[size_t(c)] = 1;
    partner[size_t(i)] = c;
    partner[size_t(c)] = i;
    reached[size_t(c)] = reached[size_t(i)];
    if (vocal(s[size_t(i)])) {
      const int code = with_digit(vocal_output(s[size_t(i)]), 0);
      set_vocal_output(s[size_t(i)], code);
      set_vocal_output(s[size_t(c)], code + 1);
    }
    incoming(i, edges);
    outgoing.assign(s[size_t(i)].trans.begin(), s[size_t(i)].trans.end());
    for (const in_edge& x : edges)
      if (value(x) == 1) move(x.source, x.event, i, c);
    const bool copy_silent = !vocal(s[size_t(c)]);
    s[size_t(c)].trans.reserve(outgoing.size());
    for (const des_tran& t : outgoing) {
      int32_t to = t.target;
      if (to == i && ((t.event & 1) || copy_silent)) to = c;
      link(c, t.event, to);
    }
  }

  // Splits the mixed states not split yet and sends the transitions into a
  // split one to the copy of their value (a mixed silent source that is
  // itself split counts with the digit it stands for).  True when
  // something moved.
  bool split_pass() {
    bool did = false;
    const int32_t n = int32_t(s.size());
    size_t splits = 0;
    for (int32_t i = 0; i < n; ++i)
      splits += status[size_t(i)] == 2 && reached[size_t(i)] && role[size_t(i)] < 0;
    reserve(splits);
    for (int32_t i = 0; i < n; ++i) {
      if (status[size_t(i)] != 2 || !reached[size_t(i)]) continue;
      if (role[size_t(i)] < 0) {
        split(i);
        did = true;
        continue;
      }
      incoming(i, edges);
      for (const in_edge& x : edges) {
        int v = value(x);
        if (v == 2 && role[size_t(x.source)] >= 0) v = role[size_t(x.source)];
        if (v != 0 && v != 1) continue;
        const int32_t to = role[size_t(i)] == v ? i : partner[size_t(i)];
        if (to == i) continue;
        move(x.source, x.event, i, to);
        did = true;
      }
    }
    return did;
  }
};

// From the seeds set in `seen` and listed in `todo`: sets every state that
// leads to a seed through the predecessor lists `back`.
void mark_backward(const std::vector<std::vector<int32_t>>& back, std::vector<uint8_t>& seen,
                   std::vector<int32_t>& todo) {
  while (!todo.empty()) {
    const int32_t u = todo.back();
    todo.pop_back();
    for (int32_t p : back[size_t(u)])
      if (!seen[size_t(p)]) {
        seen[size_t(p)] = 1;
        todo.push_back(p);
      }
  }
}

// Hiconsis's searches over the current outputs.
struct hic_work {
  const std::vector<des_state>& s;
  std::vector<uint8_t> reaching;  // vocal, or a vocal state reached by even events through silent states
  std::vector<uint32_t> stamp;
  uint32_t round = 0;

  explicit hic_work(const std::vector<des_state>& states) : s(states) { refresh(); }

  void refresh() {
    const size_t n = s.size();
    std::vector<std::vector<int32_t>> back(n);
    for (size_t p = 0; p < n; ++p)
      if (!vocal(s[p]))
        for (const des_tran& t : s[p].trans)
          if (!(t.event & 1)) back[size_t(t.target)].push_back(int32_t(p));
    reaching.assign(n, 0);
    std::vector<int32_t> todo;
    for (size_t x = 0; x < n; ++x)
      if (vocal(s[x])) {
        reaching[x] = 1;
        todo.push_back(int32_t(x));
      }
    mark_backward(back, reaching, todo);
    stamp.assign(n, 0);
    round = 0;
  }

  uint32_t next_round() {
    if (++round == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      round = 1;
    }
    return round;
  }

  bool controllable_reaching(const des_tran& t) const {
    return (t.event & 1) && reaching[size_t(t.target)];
  }

  // The vocal states after an odd transition into t, ascending.
  std::vector<int32_t> after_set(int32_t t) {
    if (vocal(s[size_t(t)])) return {t};
    std::vector<int32_t> found, todo{t};
    const uint32_t r = next_round();
    stamp[size_t(t)] = r;
    while (!todo.empty()) {
      const int32_t x = todo.back();
      todo.pop_back();
      for (const des_tran& e : s[size_t(x)].trans) {
        if (stamp[size_t(e.target)] == r) continue;
        stamp[size_t(e.target)] = r;
        if (vocal(s[size_t(e.target)]))
          found.push_back(e.target);
        else
          todo.push_back(e.target);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  bool after_set_is(int32_t t, int32_t only) {
    const std::vector<int32_t> b = after_set(t);
    return b.size() == 1 && b[0] == only;
  }

  // The vocal states that i reaches consistently, ascending.  Its own
  // marks (by walk number) leave after_set's free for the chain checks.
  std::vector<uint32_t> visited, accepted;
  uint32_t walk = 0;

  std::vector<int32_t> accepted_set(int32_t i) {
    if (visited.size() != s.size() || ++walk == 0) {
      visited.assign(s.size(), 0);
      accepted.assign(s.size(), 0);
      walk = 1;
    }
    struct frame {
      int32_t state;
      size_t next;
    };
    std::vector<frame> frames{{i, 0}};
    std::vector<des_tran> chain;  // transitions into the entered states below the top
    if (!vocal(s[size_t(i)])) visited[size_t(i)] = walk;
    std::vector<int32_t> out;
    while (!frames.empty()) {
      frame& f = frames.back();
      const std::vector<des_tran>& list = s[size_t(f.state)].trans;
      if (f.next == list.size()) {
        frames.pop_back();
        if (!chain.empty() && !frames.empty()) chain.pop_back();
        continue;
      }
      const des_tran t = list[f.next++];
      if (vocal(s[size_t(t.target)])) {
        if (accepted[size_t(t.target)] == walk) continue;
        bool ok = true;  // the last transition, into t, always passes
        for (size_t k = chain.size(); k-- > 0;)
          if (controllable_reaching(chain[k]) && !after_set_is(chain[k].target, t.target)) {
            ok = false;
            break;
          }
        if (ok) {
          accepted[size_t(t.target)] = walk;
          out.push_back(t.target);
        }
      } else if (visited[size_t(t.target)] != walk) {
        visited[size_t(t.target)] = walk;
        chain.push_back(t);
        frames.push_back({t.target, 0});
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

std::vector<uint8_t> output_status_sets(const std::vector<des_state>& states) {
  const size_t n = states.size();
  std::vector<uint8_t> sets(n, 0);
  if (n == 0) return sets;
  // Each state's set grows at most twice, so a state is queued at most
  // three times.
  std::vector<uint8_t> queued(n, 0);
  std::vector<int32_t> todo{0};
  sets[0] = 1;
  queued[0] = 1;
  for (size_t next = 0; next < todo.size(); ++next) {
    // The queue runs ahead of the search: the records, then the lists, then
    // the sets of the targets of the states a few places on are fetched.
    if (next + 24 < todo.size()) __builtin_prefetch(&states[size_t(todo[next + 24])].trans);
    if (next + 16 < todo.size()) __builtin_prefetch(states[size_t(todo[next + 16])].trans.data());
    if (next + 8 < todo.size())
      for (const des_tran& t : states[size_t(todo[next + 8])].trans)
        if (t.target >= 0 && size_t(t.target) < n) __builtin_prefetch(&sets[size_t(t.target)]);
    const int32_t x = todo[next];
    queued[size_t(x)] = 0;
    const des_state& s = states[size_t(x)];
    const uint8_t own = vocal(s) ? 1 : sets[size_t(x)];
    for (const des_tran& t : s.trans) {
      if (t.target < 0 || size_t(t.target) >= n) continue;
      const uint8_t v = (t.event & 1) ? 2 : own;
      uint8_t& to = sets[size_t(t.target)];
      if ((to | v) == to) continue;
      to |= v;
      if (!queued[size_t(t.target)]) {
        queued[size_t(t.target)] = 1;
        todo.push_back(t.target);
      }
    }
  }
  return sets;
}

int make_output_consistent(des& d) {
  if (d.states.empty()) return 0;
  for (des_state& s : d.states)
    if (vocal(s)) set_vocal_output(s, first_code(vocal_output(s)));
  occ_work w(d.states);
  if (w.has_incoming(0)) {
    // A fresh start: the copy takes over every entry into state 0, its own
    // copies of state 0's self-loops included.
    const int32_t c = w.add_state();
    d.states[size_t(c)].flags = d.states[0].flags;
    const std::vector<des_tran> own = d.states[0].trans;
    for (const des_tran& t : own) w.link(c, t.event, t.target == 0 ? c : t.target);
    w.incoming(0, w.edges);
    for (const in_edge& x : w.edges) w.move(x.source, x.event, 0, c);
  }
  // Each state is split at most once and moves send transitions to the copy
  // of their value, so the rounds settle; the cap guards against a cycle of
  // moves all the same.
  const int64_t cap = 64 + 4 * int64_t(d.states.size());
  bool did = true;
  for (int64_t round = 0;; ++round) {
    if (round == cap) return 1;
    bool mixed = false;
    const bool changed = w.status_pass(mixed);
    if (!changed && !mixed) break;
    // Mixed states that no split or move can sort out: no consistent result.
    if (!changed && !did) return 1;
    did = w.split_pass();
  }
  reach_tds(d);
  minimize_des(d);
  return 0;
}

int make_hierarchically_consistent(des& d) {
  if (make_output_consistent(d)) return 2;
  std::vector<uint8_t> used(4096, 0);
  for (const des_state& s : d.states) {
    const int out = vocal_output(s);
    if (out >= 0 && out <= 99)
      used[size_t(out)] = 1;
    else if (out >= 100)
      used[size_t(out / 10)] = 1;
  }
  int counter = 10;
  hic_work w(d.states);
  for (bool assigned = true; assigned;) {
    assigned = false;
    const size_t n = d.states.size();
    for (size_t i = 0; i < n; ++i) {
      bool have_a = false;
      std::vector<int32_t> a;
      for (size_t k = 0; k < d.states[i].trans.size(); ++k) {
        const des_tran t = d.states[i].trans[k];
        if (!w.controllable_reaching(t)) continue;
        if (!have_a) {
          a = w.accepted_set(int32_t(i));
          have_a = true;
        }
        const std::vector<int32_t> b = w.after_set(t.target);
        bool covered = !a.empty();
        for (int32_t x : b) covered = covered && std::binary_search(a.begin(), a.end(), x);
        if (covered) continue;
        while (counter < 100 && used[size_t(counter)]) ++counter;
        if (counter >= 100) return 1;
        set_vocal_output(d.states[size_t(t.target)], counter);
        used[size_t(counter)] = 1;
        assigned = true;
        w.refresh();
        have_a = false;
      }
    }
  }
  return make_output_consistent(d) ? 2 : 0;
}

namespace {

// The high-level graph of d, flat: each transition relabelled with the
// vocal output of its target (0 for a silent one), lists sorted with
// repeats dropped, marker bits of vocal states completed from their silent
// continuation; no other flags.
flat_graph high_level_graph(const des& d) {
  const size_t n = d.states.size();
  // Each state's label, whether it is vocal and whether it is marked,
  // read once in state order: the lookups below then hit small arrays, and
  // after the relabelling only the flat lists are walked, not the records.
  std::vector<uint16_t> label(n);
  std::vector<uint8_t> is_vocal(n), is_marked_state(n);
  size_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    label[i] = uint16_t(vocal_output(d.states[i]) & 1023);
    is_vocal[i] = vocal(d.states[i]);
    is_marked_state[i] = is_marked(d.states[i]);
    m += d.states[i].trans.size();
  }
  flat_graph out;
  out.first.resize(n + 1);
  out.tran.resize(m);
  out.flags.resize(n);
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    des_tran* list = out.tran.data() + at;
    size_t len = 0;
    for (const des_tran& t : d.states[i].trans) list[len++] = {t.target, label[size_t(t.target)]};
    std::sort(list, list + len);
    at += size_t(std::unique(list, list + len) - list);
    out.first[i + 1] = uint32_t(at);
  }
  out.tran.resize(at);
  // A vocal state is marked when its silent continuation (never through
  // state 0) reaches a marked silent state: a backward search over the
  // silent steps, their sources listed per target in one flat index.  The
  // relabelled lists have the same targets (a target twice at most, which
  // the search does not mind).
  auto silent_step = [&](size_t p, const des_tran& t) {
    return p != 0 && !is_vocal[p] && t.target != 0 && !is_vocal[size_t(t.target)];
  };
  std::vector<uint32_t> back_first(n + 1, 0);
  for (size_t p = 1; p < n; ++p)
    for (const des_tran& t : out.out(int32_t(p)))
      if (silent_step(p, t)) ++back_first[size_t(t.target) + 1];
  for (size_t x = 0; x < n; ++x) back_first[x + 1] += back_first[x];
  std::vector<int32_t> back(back_first[n]);
  {
    std::vector<uint32_t> at_back(back_first.begin(), back_first.end() - 1);
    for (size_t p = 1; p < n; ++p)
      for (const des_tran& t : out.out(int32_t(p)))
        if (silent_step(p, t)) back[at_back[size_t(t.target)]++] = int32_t(p);
  }
  std::vector<uint8_t> leads(n, 0);
  std::vector<int32_t> todo;
  for (size_t x = 1; x < n; ++x)
    if (!is_vocal[x] && is_marked_state[x]) {
      leads[x] = 1;
      todo.push_back(int32_t(x));
    }
  while (!todo.empty()) {
    const int32_t u = todo.back();
    todo.pop_back();
    for (uint32_t k = back_first[size_t(u)]; k < back_first[size_t(u) + 1]; ++k)
      if (!leads[size_t(back[k])]) {
        leads[size_t(back[k])] = 1;
        todo.push_back(back[k]);
      }
  }
  for (size_t i = 0; i < n; ++i) {
    bool marked = is_marked_state[i] != 0;
    if (i > 0 && !marked && is_vocal[i])
      for (const des_tran& t : out.out(int32_t(i)))
        marked = marked || (t.target != 0 && leads[size_t(t.target)]);
    out.flags[i] = marked ? MARK_BIT : uint16_t(0);
  }
  return out;
}

}  // namespace

bool build_high_level(des& d, std::vector<uint16_t>& null_list) {
  d.states = to_des(high_level_graph(d)).states;
  null_list = {TICK};
  if (check_deterministic(d.states) != 0) return true;
  if (d.states.size() >= fresh_route_limit) return false;
  std::vector<des_state> before = d.states;
  if (make_deterministic(d.states, true, null_list)) return true;
  d.states = std::move(before);
  null_list = {TICK};
  return false;
}

int higen_des(des& d, int64_t* bad_target) {
  const int64_t n = state_count(d);
  for (const des_state& s : d.states)
    for (const des_tran& t : s.trans)
      if (t.target < 0 || t.target >= n) {
        if (bad_target) *bad_target = t.target;
        return -1;
      }
  if (d.states.size() >= fresh_route_limit) {
    // The direct way at once; the high-level graph stays flat unless it is
    // deterministic already.
    const flat_graph g = high_level_graph(d);
    if (!is_nondeterministic(g)) {
      d.states = to_des(g).states;
      project_des({TICK}, d);
    } else {
      determinize_des(g, {TICK}, d.states);
    }
  } else {
    std::vector<uint16_t> null_list;
    if (build_high_level(d, null_list))
      project_des(null_list, d);
    else
      determinize_des(d.states, {TICK});
  }
  d.forcible.clear();
  return 0;
}

}  // namespace korv
