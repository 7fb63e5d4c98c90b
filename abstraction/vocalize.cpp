/*
 * Keeps a sorted list of transitions with outputs and rewrites a DES so that listed transitions
 * enter copies of their targets. The adders look the target up in the DES and file entries through
 * vocal_list_put. vocalize_des visits the input states once, ascending, makes one copy per
 * distinct output and redirects the entries; a copy's own listed transitions become entries for
 * the same or later targets.
 */
#include "abstraction/vocalize.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "ops/reach.h"

namespace korv {
namespace {

using key = std::tuple<int32_t, uint16_t, int32_t>;  // source, event, target

bool same_transition(const vocal_entry& a, const vocal_entry& b) {
  return a.source == b.source && a.event == b.event && a.target == b.target;
}

// The first transition of `s` on `event`, or null.
const des_tran* first_on(const des_state& s, uint16_t event) {
  // INT32_MIN sorts before any real target, so the search lands on the event's lowest target.
  auto it = std::lower_bound(s.trans.begin(), s.trans.end(), des_tran{INT32_MIN, event});
  return it != s.trans.end() && it->event == event ? &*it : nullptr;
}

}  // namespace

void vocal_list_put(std::vector<vocal_entry>& list, const vocal_entry& e) {
  vocal_entry low = e;
  // With the lowest output in the probe, the search stops at the same transition whatever its
  // output: (1, 11, 4, 10) finds and overwrites (1, 11, 4, 20).
  low.output = INT16_MIN;
  auto it = std::lower_bound(list.begin(), list.end(), low);
  if (it != list.end() && same_transition(*it, e)) {
    *it = e;
    return;
  }
  list.insert(it, e);
}

bool vocal_list_add_named(std::vector<vocal_entry>& list, const des& d, int64_t source,
                          int64_t event, int64_t output) {
  // Ranges are tested before the narrowing casts, which would turn event 65546 into 10.
  if (output < 10 || output > 99 || event < 0 || event > 999) return false;
  if (source < 0 || source >= state_count(d)) return false;
  const des_tran* t = first_on(d.states[size_t(source)], uint16_t(event));
  if (!t) return false;
  vocal_list_put(list, {int32_t(source), uint16_t(event), t->target, int16_t(output)});
  return true;
}

bool vocal_list_add_all(std::vector<vocal_entry>& list, const des& d, int64_t event,
                        int64_t output) {
  if (output < 10 || output > 99 || event < 0 || event > 999) return false;
  for (int32_t s = 0; s < state_count(d); ++s)
    if (const des_tran* t = first_on(d.states[size_t(s)], uint16_t(event)))
      vocal_list_put(list, {s, uint16_t(event), t->target, int16_t(output)});
  return true;
}

void vocalize_des(des& d, std::vector<vocal_entry>& list) {
  const int32_t n = state_count(d);
  std::map<key, int16_t> output_of;
  std::unordered_map<int32_t, std::vector<vocal_entry>> by_target;
  std::vector<std::pair<int32_t, int16_t>> targets;
  for (const vocal_entry& e : list) {
    output_of[{e.source, e.event, e.target}] = e.output;
    by_target[e.target].push_back(e);
    targets.push_back({e.target, e.output});
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  // Copies only repeat listed (target, output) pairs, so one slot per pair is enough: with n = 6,
  // pairs (3, 10), (3, 20), (5, 10) give copies 6, 7, 8. Sizing now keeps references into d.states
  // valid during the loop.
  d.states.resize(size_t(n) + targets.size());
  int32_t next = n;

  auto add_entry = [&](const vocal_entry& e) {
    output_of.emplace(key{e.source, e.event, e.target}, e.output);
    vocal_list_put(list, e);
  };

  for (int32_t v = 0; v < n; ++v) {
    auto found = by_target.find(v);
    if (found == by_target.end()) continue;
    std::vector<vocal_entry> collected = std::move(found->second);
    by_target.erase(found);
    std::sort(collected.begin(), collected.end());
    std::vector<int16_t> outputs;
    for (const vocal_entry& e : collected) outputs.push_back(e.output);
    std::sort(outputs.begin(), outputs.end());
    outputs.erase(std::unique(outputs.begin(), outputs.end()), outputs.end());

    std::vector<int32_t> copy_of(outputs.size());
    // By now listed transitions to lower targets lead to copies, so they match no key in output_of
    // and are inherited as they stand.
    const std::vector<des_tran> own = d.states[size_t(v)].trans;
    for (size_t k = 0; k < outputs.size(); ++k) {
      const int32_t c = next++;
      copy_of[k] = c;
      des_state& s = d.states[size_t(c)];
      s.flags = uint16_t(d.states[size_t(v)].flags & MARK_BIT);
      set_vocal_output(s, outputs[k]);
      s.trans = own;
      for (const des_tran& t : own) {
        auto named = output_of.find({v, t.event, t.target});
        if (named == output_of.end()) continue;
        const vocal_entry e{c, t.event, t.target, named->second};
        add_entry(e);
        // The entries of v have left the map, so a self-loop must join those at hand to be
        // redirected below.
        if (t.target == v)
          collected.push_back(e);
        else if (t.target > v && t.target < n)
          by_target[t.target].push_back(e);
      }
    }
    // Runs after all copies of v exist, because an entry's source may be v or one of those copies.
    for (size_t k = 0; k < outputs.size(); ++k)
      for (const vocal_entry& e : collected) {
        if (e.output != outputs[k]) continue;
        std::vector<des_tran>& from = d.states[size_t(e.source)].trans;
        tran_delete(from, {v, e.event});
        tran_insert(from, {copy_of[k], e.event});
      }
  }
  d.states.resize(size_t(next));
  // Saved so that the list survives whatever reach_tds does to it.
  const std::vector<uint16_t> forcible = d.forcible;
  reach_tds(d);
  d.forcible = forcible;
}

}  // namespace korv
