// links: korv_create
//
// Random edits typed into the Edit dialogs, checked against a model of an
// edit written on its own: plain sets of states, marks, outputs and
// transitions, changed entry by entry as the user types.  The file the
// dialog writes must be the model's DES, the record the model's list of
// changes, and the record replayed on the input must give the same bytes.
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "create/edit_procedures.h"
#include "model/io_desff.h"
#include "support/fixture.h"
#include "support/text.h"

namespace korv::test {
namespace {

using triple = std::tuple<int, int, int>;  // source, event, target

// The defaults mean a lower bound of 0, no upper limit (1000 stands for infinity) and not
// forcible. An event that first comes in with an added transition gets exactly these.
struct bound_model {
  int lower = 0, upper = 1000, forcible = 0;
};

// States are the numbers 0 to n-1, and every number held in the sets and maps must stay below n,
// since to_des and renumber index by it.
struct model {
  int n = 0;
  std::set<int> marked;
  std::map<int, int> output;  // nonzero outputs only
  std::set<triple> trans;
  std::set<int> forcible;              // TDS
  std::map<int, bound_model> bounds;   // ADS

  // Worked out afresh from the transitions on each call, so it can't go stale after an edit.
  std::set<int> events() const {
    std::set<int> out;
    for (auto [s, e, t] : trans) out.insert(e);
    return out;
  }
  bool has_out(int s) const {
    for (auto [a, e, t] : trans)
      if (a == s) return true;
    return false;
  }
  bool targeted(int s) const {
    for (auto [a, e, t] : trans)
      if (t == s) return true;
    return false;
  }
  // Looks up with find, as output[s] would insert a zero entry and break the rule that the map
  // holds nonzero outputs only.
  int out_of(int s) const {
    auto it = output.find(s);
    return it == output.end() ? 0 : it->second;
  }
  void set_output(int s, int o) {
    if (o == 0)
      output.erase(s);
    else
      output[s] = o;
  }
  // An event exists only while some transition carries it. Call this after every step that can
  // take transitions away, or the forcible list and bounds keep events the written file doesn't
  // have.
  void prune() {
    const std::set<int> ev = events();
    std::erase_if(forcible, [&](int e) { return !ev.count(e); });
    std::erase_if(bounds, [&](const auto& b) { return !ev.count(b.first); });
  }
  // Keeps the states with keep[s] (state numbers in their old order).
  void keep_only(const std::vector<char>& keep) {
    // With keep = {1,0,1} the table becomes {0,-1,1} and k ends at 2, so state 2 moves down to 1
    // and state 1 goes.
    std::vector<int> to(size_t(n), -1);
    int k = 0;
    for (int s = 0; s < n; ++s)
      if (keep[size_t(s)]) to[size_t(s)] = k++;
    renumber(to, k);
  }
  // State s becomes to[s]; a state with -1 goes with its transitions.
  void renumber(const std::vector<int>& to, int count) {
    // Built in fresh containers, because old and new numbers overlap and a change in place would
    // mix them. The event lists aren't touched, so a caller that drops states must call prune
    // next.
    std::set<int> m;
    std::map<int, int> o;
    std::set<triple> tr;
    for (int s : marked)
      if (to[size_t(s)] >= 0) m.insert(to[size_t(s)]);
    for (auto [s, v] : output)
      if (to[size_t(s)] >= 0) o[to[size_t(s)]] = v;
    for (auto [s, e, t] : trans)
      if (to[size_t(s)] >= 0 && to[size_t(t)] >= 0) tr.insert({to[size_t(s)], e, to[size_t(t)]});
    marked = m;
    output = o;
    trans = tr;
    n = count;
  }

  des to_des(bool ads) const {
    des d;
    d.states.resize(size_t(n));
    for (int s : marked) set_marked(d.states[size_t(s)], true);
    for (auto [s, v] : output) set_vocal_output(d.states[size_t(s)], v);
    // The set runs by source, event, target; each state's list is then sorted again by the order
    // des_tran itself defines.
    std::vector<std::vector<des_tran>> lists(static_cast<size_t>(n));
    for (auto [s, e, t] : trans) lists[size_t(s)].push_back({t, uint16_t(e)});
    for (int s = 0; s < n; ++s) {
      auto& l = lists[size_t(s)];
      std::sort(l.begin(), l.end());
      d.states[size_t(s)].trans = l;
    }
    if (ads)
      for (auto [e, b] : bounds)
        d.bounds.push_back({uint16_t(e), uint16_t(b.lower), uint16_t(b.upper), uint16_t(b.forcible)});
    else
      d.forcible.assign(forcible.begin(), forcible.end());
    return d;
  }
};

// What the record lists.
struct changes {
  // Sets, so the record lists these in rising order however they were typed. A state marked and
  // later unmarked in one session stands in both lists.
  std::set<int> mark_added, mark_removed, deleted;
  std::set<triple> trans_added, trans_removed;
  // Vectors, as these are listed in the order typed. An event enters each list at most once,
  // because only an entry that changes something is appended.
  std::vector<int> forcible_added, forcible_removed;
  // An event changed twice is listed twice, and both rows show its final bounds, as record_of
  // reads them from last_bounds.
  std::vector<int> bounds_changed;
  std::map<int, bound_model> last_bounds;  // as entered last, even if cut later
  std::map<int, int> voc;
  std::set<std::pair<int, int>> unif;
  // -1 means the initial state was not replaced; a chosen one is 1 or more.
  int initial = -1;
  bool reach = false;
};

// Tag "mark" with plus {1,3} and minus {2} gives ",[mark +[1],+[3],-[2]]". With both lists empty
// the whole group is left out.
std::string signed_list(const char* tag, const std::vector<std::string>& plus,
                        const std::vector<std::string>& minus) {
  if (plus.empty() && minus.empty()) return "";
  std::string out = std::string(",[") + tag + " ";
  bool first = true;
  for (const auto& p : plus) out += (first ? "" : ",") + std::string("+[") + p + "]", first = false;
  // The flag carries over from the loop above, so the first removal gets a comma only if an
  // addition stands before it.
  for (const auto& m : minus) out += (first ? "" : ",") + std::string("-[") + m + "]", first = false;
  return out + "]";
}

template <class C>
std::vector<std::string> numbers(const C& c) {
  std::vector<std::string> out;
  for (int v : c) out.push_back(std::to_string(v));
  return out;
}
std::vector<std::string> triples(const std::set<triple>& c) {
  std::vector<std::string> out;
  for (auto [s, e, t] : c)
    out.push_back(std::to_string(s) + "," + std::to_string(e) + "," + std::to_string(t));
  return out;
}

// The groups come in a fixed order, whatever the order of typing. The closing counts are read from
// the model, so call this only after the last cut and renumbering.
std::string record_of(bool ads, const changes& c, const model& m) {
  std::string r = ads ? "OUT = AEdit(IN" : "OUT = Edit(IN";
  r += signed_list("mark", numbers(c.mark_added), numbers(c.mark_removed));
  r += signed_list("states", {}, numbers(c.deleted));
  if (c.initial >= 0) r += ",[initial " + std::to_string(c.initial) + "]";
  r += signed_list("forcible", numbers(c.forcible_added), numbers(c.forcible_removed));
  if (ads && !c.bounds_changed.empty()) {
    r += ",[changed time bounds ";
    for (size_t i = 0; i < c.bounds_changed.size(); ++i) {
      const int e = c.bounds_changed[i];
      // The bounds the event was given last.
      const bound_model b = c.last_bounds.at(e);
      // Widths are fixed: event 2 with bounds 0 and 1000 prints as "[  2 [   0,1000]]", at most 18
      // characters with the leading comma.
      char buf[40];
      std::snprintf(buf, sizeof buf, "%s[%3d [%4d,%4d]]", i ? "," : "", e, b.lower, b.upper);
      r += buf;
    }
    r += "]";
  }
  r += signed_list("trans", triples(c.trans_added), triples(c.trans_removed));
  if (!c.voc.empty()) {
    r += ",[voc ";
    bool first = true;
    for (auto [s, o] : c.voc)
      r += (first ? "" : ",") + std::string("[") + std::to_string(s) + "," + std::to_string(o) + "]",
          first = false;
    r += "]";
  }
  if (!c.unif.empty()) {
    r += ",[unif ";
    bool first = true;
    for (auto [o, v] : c.unif)
      r += (first ? "" : ",") + std::string("[") + std::to_string(o) + "," + std::to_string(v) + "]",
          first = false;
    r += "]";
  }
  if (c.reach) r += ",rch";
  return r + ")  (" + std::to_string(m.n) + "," + std::to_string(m.trans.size()) + ")\n\n";
}

class edit_model : public user_dir_test {};

// Each round builds the whole key string before the dialog starts, changing the model alongside.
// The model must therefore foresee every prompt and refusal: one key too many or too few shifts
// all the later answers.
TEST_F(edit_model, typed_edits_give_the_modelled_file_and_record) {
  // A fixed seed and plain modulo instead of a library distribution give the same rounds on each
  // run, so a failing round number can be found again.
  std::mt19937 rng(7);
  // Both ends are included, and hi must not be below lo: pick(0, -1) would divide by zero. The
  // callers check for empty lists first.
  auto pick = [&](int lo, int hi) { return int(rng() % uint32_t(hi - lo + 1)) + lo; };
  auto chance = [&](int in) { return pick(1, in) == 1; };
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    // Odd rounds edit an ADS. Of the even ones, every second has event 0 on a transition from the
    // start, and those carry no vocal outputs.
    const bool ads = round % 2 == 1;
    const bool tick = !ads && round % 4 == 2;
    model m;
    m.n = pick(1, 6);
    for (int i = pick(0, 2 * m.n); i > 0; --i)
      m.trans.insert({pick(0, m.n - 1), pick(1, 6), pick(0, m.n - 1)});
    if (tick) m.trans.insert({0, 0, pick(0, m.n - 1)});
    for (int s = 0; s < m.n; ++s) {
      if (chance(3)) m.marked.insert(s);
      if (!tick && chance(3)) m.output[s] = pick(1, 3) * 10;
    }
    for (int e = 1; e <= 6; ++e) {
      if (!ads && chance(3)) m.forcible.insert(e);
      if (ads && m.events().count(e)) {
        bound_model b{pick(0, 3), 1000, pick(0, 1)};
        // Only even events get a finite upper bound, and it is never below the lower one; odd
        // events stay at 1000.
        if (e % 2 == 0) b.upper = b.lower + pick(0, 5);
        m.bounds[e] = b;
      }
    }
    m.prune();  // the forcible list as the loaded file holds it
    // Start from an empty directory, so that no output file or record of the previous round can
    // satisfy the checks below.
    std::filesystem::remove_all(path(""));
    std::filesystem::create_directories(path(""));
    const des in = m.to_des(ads);
    ASSERT_GT(ads ? store_ads(path("IN"), in) : store_tds(path("IN"), in), 0);

    changes c;
    // The state count of the input. A "*" source in an added transition covers only these states,
    // not the ones created during the session.
    const int loaded = m.n;
    std::string keys = k("IN") + ENTER + k("OUT");
    auto state_key = [&](int s) { return s < 0 ? k("*") : k(s); };

    // Markers: newly marked (a new state now and then), then unmarked.
    if (chance(2)) {
      keys += "n";
      for (int i = pick(0, 3); i > 0; --i) {
        // Here "*" marks every state there is now, including those just created, and the list goes
        // on afterwards.
        if (chance(8)) {
          keys += k("*");
          for (int s = 0; s < m.n; ++s)
            if (m.marked.insert(s).second) c.mark_added.insert(s);
          continue;
        }
        const int s = pick(0, m.n + 2);
        keys += k(s);
        // A number past the end creates all states up to it: with 3 states, marking 5 gives 6, and
        // 3 and 4 are there with nothing on them.
        m.n = std::max(m.n, s + 1);
        if (m.marked.insert(s).second) c.mark_added.insert(s);
      }
      keys += k(-1);
      // In the unmark list "*" ends the list by itself, so the closing -1 must be typed only when
      // no "*" was.
      bool all = false;
      for (int i = pick(0, 3); i > 0 && !all; --i) {
        if (chance(10)) {
          keys += k("*");
          for (int s : m.marked) c.mark_removed.insert(s);
          m.marked.clear();
          all = true;
          break;
        }
        const int s = pick(0, m.n);  // m.n itself is refused
        keys += k(s);
        if (s < m.n && m.marked.erase(s)) c.mark_removed.insert(s);
      }
      if (!all) keys += k(-1);
    } else {
      keys += chance(2) ? ENTER : "y";
    }

    // Transitions: added (new states named now and then), then deleted.
    const int first_event = ads ? 1 : 0;  // an ADS has no tick
    // chance gives a bool, so "!= 1" negates it: this section is entered three times in four.
    if (chance(4) != 1) {
      keys += "n";
      for (int i = pick(0, 4); i > 0; --i) {
        const bool all = chance(6);
        const int s = pick(0, m.n + 1), e = pick(first_event, 6), t = pick(0, m.n + 1);
        keys += state_key(all ? -1 : s) + k(e) + k(t);
        if (all) {
          // With "*" the number picked for s is not typed, so only the target can add states.
          if (loaded > 0) m.n = std::max(m.n, t + 1);
          for (int a = 0; a < loaded; ++a)
            if (m.trans.insert({a, e, t}).second) c.trans_added.insert({a, e, t});
        } else {
          m.n = std::max({m.n, s + 1, t + 1});
          if (m.trans.insert({s, e, t}).second) c.trans_added.insert({s, e, t});
        }
      }
      keys += k(-1);
      for (int i = pick(0, 4); i > 0; --i) {
        const bool all = chance(6);
        const int s = pick(0, m.n), e = pick(first_event, 6), t = pick(0, m.n);
        keys += state_key(all ? -1 : s) + k(e) + k(t);
        if ((!all && s >= m.n) || t >= m.n) continue;  // refused with a message
        // For "*" this runs over all states there are now, new ones included; for a single source
        // it runs once.
        for (int a = all ? 0 : s; a < (all ? m.n : s + 1); ++a)
          if (m.trans.erase({a, e, t})) c.trans_removed.insert({a, e, t});
      }
      keys += k(-1);
    } else {
      keys += ENTER;
    }
    // Every event of an ADS needs bounds. This has to come before prune, as trans_added may still
    // name an event whose transitions were deleted again, and prune then takes its bounds away.
    if (ads)
      for (auto [s, e, t] : c.trans_added)
        if (!m.bounds.count(e)) m.bounds[e] = bound_model{};
    m.prune();

    // Forcible events: picked among the events on transitions, dropped
    // among the forcible ones.
    const std::set<int> events = m.events();
    // The tick, event 0, is never offered as forcible.
    std::vector<int> offer;
    for (int e : events)
      if (e != 0) offer.push_back(e);
    // An ADS keeps the forcible flag inside the bounds of the event, a TDS keeps a separate list.
    auto forcible_now = [&] {
      std::vector<int> out;
      if (ads) {
        for (auto [e, b] : m.bounds)
          if (b.forcible) out.push_back(e);
      } else {
        out.assign(m.forcible.begin(), m.forcible.end());
      }
      return out;
    };
    if (chance(2)) {
      keys += "n";
      for (int i = offer.empty() ? 0 : pick(0, 3); i > 0; --i) {
        const int e = offer[size_t(pick(0, int(offer.size()) - 1))];
        keys += k(e);
        const bool was = ads ? m.bounds[e].forcible != 0 : m.forcible.count(e) != 0;
        if (!was) {
          c.forcible_added.push_back(e);
          if (ads)
            m.bounds[e].forcible = 1;
          else
            m.forcible.insert(e);
        }
      }
      keys += k(-1);
      // Taken once, after the additions. The same event may thus be picked twice for removal; the
      // second time it changes nothing and isn't recorded.
      const std::vector<int> now = forcible_now();
      for (int i = now.empty() ? 0 : pick(0, 2); i > 0; --i) {
        const int e = now[size_t(pick(0, int(now.size()) - 1))];
        keys += k(e);
        const bool was = ads ? m.bounds[e].forcible != 0 : m.forcible.count(e) != 0;
        if (was) {
          c.forcible_removed.push_back(e);
          if (ads)
            m.bounds[e].forcible = 0;
          else
            m.forcible.erase(e);
        }
      }
      keys += k(-1);
    } else {
      keys += ENTER;
    }

    if (ads) {
      // Time bounds: Enter gives 0 below and infinity above; an odd event
      // has no upper bound to ask.
      if (chance(2)) {
        keys += "n";
        for (int i = offer.empty() ? 0 : pick(0, 4); i > 0; --i) {
          const int e = offer[size_t(pick(0, int(offer.size()) - 1))];
          keys += k(e);
          // Copied from the present bounds so that the forcible flag survives when the whole
          // struct is assigned back.
          bound_model want = m.bounds[e];
          want.lower = chance(3) ? 0 : pick(0, 9);
          keys += want.lower == 0 && chance(2) ? ENTER : k(want.lower);
          want.upper = 1000;
          if (e % 2 == 0) {
            if (chance(3)) {
              keys += ENTER;
            } else {
              want.upper = want.lower + pick(0, 4);
              keys += k(want.upper);
            }
          }
          bound_model& b = m.bounds[e];
          // Typing the bounds an event already has is no change and leaves no trace in the record.
          if (b.lower != want.lower || b.upper != want.upper) {
            b = want;
            c.bounds_changed.push_back(e);
            c.last_bounds[e] = want;
          }
        }
        keys += k(-1);
      } else {
        keys += ENTER;
      }
    } else if (!events.count(0)) {
      // Vocal outputs: uniform changes, then single states.
      if (chance(3) != 1) {
        keys += "n";
        if (chance(2)) {
          keys += "y";
          std::set<std::pair<int, int>> pairs;
          for (int i = pick(0, 3); i > 0; --i) {
            const int o = pick(0, 4) * 10, v = chance(5) ? pick(1, 9) : pick(0, 4) * 10;
            keys += k(o) + k(v);
            // An output is 0 for none or at least 10. A pair with a value from 1 to 9 is typed but
            // must be ignored.
            const bool legal = (o == 0 || o >= 10) && (v == 0 || v >= 10);
            if (legal) pairs.insert({o, v});
          }
          keys += k(-1);
          // New outputs are gathered first and set afterwards, so the pairs 10 to 20 and 20 to 30
          // don't carry a state from 10 on to 30.
          std::map<int, int> now;
          for (int s = 0; s < m.n; ++s) {
            const int o = m.out_of(s);
            for (auto [old, v] : pairs)
              if (old == o) {
                // Pairs are sorted and the first with a matching old value decides. With 10 to 10
                // and 10 to 20 a state at 10 stays as it is, and neither pair is recorded for it.
                if (v != o) {
                  c.unif.insert({old, v});
                  now[s] = v;
                }
                break;
              }
          }
          for (auto [s, v] : now) m.set_output(s, v);
        } else {
          keys += chance(2) ? ENTER : "n";
        }
        const int before = m.n;
        std::map<int, int> was;
        for (int i = pick(0, 4); i > 0; --i) {
          const int s = pick(0, m.n + 1), o = chance(6) ? pick(1, 9) : pick(0, 4) * 10;
          keys += k(s) + k(o);
          if (o != 0 && o < 10) continue;  // refused
          m.n = std::max(m.n, s + 1);
          // emplace keeps the first value, so this is the output before any single change.
          was.emplace(s, m.out_of(s));
          m.set_output(s, o);
        }
        keys += k(-1);
        // Only the net change counts: a state at 10 set to 20 and back to 10 is left out. A state
        // created here is listed even when its output is 0.
        for (auto [s, w] : was)
          if (s >= before || m.out_of(s) != w) c.voc[s] = m.out_of(s);
      } else {
        keys += ENTER;
      }
    }

    // Deleted states, state 0 with a new initial state now and then.
    if (chance(2)) {
      keys += "y";
      // linked holds the states that have a transition at this point. entered holds every accepted
      // number, linked or not, because even an isolated state can't be chosen as initial once
      // entered.
      std::set<int> linked, entered;
      for (auto [s, e, t] : m.trans) linked.insert(s), linked.insert(t);
      for (int i = pick(0, 3); i > 0; --i) {
        const int s = chance(3) ? 0 : pick(0, m.n);
        keys += k(s);
        if (s >= m.n || s == c.initial) continue;  // refused
        // Only the first entry of state 0 brings up the question for a new initial state.
        const bool first_zero = s == 0 && !entered.count(0);
        entered.insert(s);
        if (linked.count(s)) c.deleted.insert(s);
        if (!first_zero) continue;
        if (int(entered.size()) >= m.n) continue;  // no state left to start from
        // A deleted, a missing and state 0 itself are asked again.
        keys += k(0) + k(m.n);
        if (!entered.empty()) keys += k(*entered.rbegin());
        std::vector<int> free;
        for (int a = 1; a < m.n; ++a)
          if (!entered.count(a)) free.push_back(a);
        // The list can't be empty: entered holds 0 and has fewer than m.n members, so at least one
        // state from 1 up is free.
        c.initial = free[size_t(pick(0, int(free.size()) - 1))];
        keys += k(c.initial);
      }
      keys += k(-1);
      if (c.initial > 0) c.deleted.insert(0);
    } else {
      keys += chance(2) ? ENTER : "n";
    }
    // The cut of the deleted states, the new initial state, the trailing
    // states with nothing of their own.
    std::erase_if(m.trans, [&](const triple& x) {
      return c.deleted.count(std::get<0>(x)) || c.deleted.count(std::get<2>(x));
    });
    if (c.initial > 0) {
      std::vector<int> to(size_t(m.n));
      // The new initial state moves to 0 and those below it shift up by one. With 4 states and
      // initial 2 the table is {1,2,0,3}.
      for (int s = 0; s < m.n; ++s) to[size_t(s)] = s == c.initial ? 0 : s < c.initial ? s + 1 : s;
      m.renumber(to, m.n);
    }
    // Only states at the end are dropped, so no other number changes; an empty state in the middle
    // stays, and at least one state remains.
    while (m.n > 1 && !m.marked.count(m.n - 1) && m.out_of(m.n - 1) == 0 && !m.has_out(m.n - 1) &&
           !m.targeted(m.n - 1))
      --m.n;
    m.prune();

    if (!ads) keys += "n";  // no nondeterminism check
    c.reach = chance(2);
    keys += c.reach ? "y" : "n";
    if (c.reach) {
      std::vector<char> seen(size_t(m.n), 0);
      std::vector<int> queue{0};
      seen[0] = 1;
      // The queue grows while it is being walked, so the loop must read its size anew on each
      // pass.
      for (size_t h = 0; h < queue.size(); ++h)
        for (auto [s, e, t] : m.trans)
          if (s == queue[h] && !seen[size_t(t)]) seen[size_t(t)] = 1, queue.push_back(t);
      // The states left keep their old order; they are not numbered in the order they were
      // reached.
      m.keep_only(seen);
      m.prune();
    }
    keys += ENTER;

    run_dialog(ads ? edit_ads_procedure : edit_tds_procedure, keys);
    // Keys left over mean that the dialog asked fewer questions than the model foresaw.
    EXPECT_EQ(keys_left(), 0u) << con::screen_text();
    const std::string out = ads ? "OUT.ADS" : "OUT.TDS";
    const des want = m.to_des(ads);
    ASSERT_EQ(read_file(out), ads ? ads_bytes(want) : tds_bytes(want)) << con::screen_text();
    const std::string h = history();
    // The 6 is the indent of continued lines: the three letters of OUT plus 3.
    ASSERT_EQ(h, wrap_record(record_of(ads, c, m), 6));

    // The record replayed on the input.
    const std::string bytes = read_file(out);
    // Both files are removed, so the comparisons below can only succeed if the replay writes them
    // again.
    std::filesystem::remove(path("MAKEIT.TXT"));
    std::filesystem::remove(path(out));
    ASSERT_EQ(run_batch_records(split_records(h), {&edit_tds_procedure, &edit_ads_procedure}), 0);
    ASSERT_EQ(read_file(out), bytes) << h;
    ASSERT_EQ(history(), h);
  }
}

}  // namespace
}  // namespace korv::test
