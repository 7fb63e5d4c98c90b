/*
 * Compares a plant with its closed loop to find which events a supervisor disables, which it
 * forces in place of tick, and whether it is controllable. The loop and its state map are formed
 * once and handed to two passes, so records and verdict rest on the same states. The records pool
 * results per supervisor state, while the verdict judges each loop state on its own. Both passes
 * rely on transition lists sorted by event.
 */
#include "control/condat.h"

#include <bitset>

#include "ops/events.h"

namespace korv {

namespace {

using label_bits = std::bitset<MAX_EVENT + 1>;

label_bits bits_of(const std::vector<uint16_t>& labels) {
  label_bits b;
  // The mask keeps the index within the bitset, whose set() throws on a position out of range.
  for (uint16_t e : labels) b.set(e & MAX_EVENT);
  return b;
}

label_bits labels_of(const std::vector<des_tran>& trans) {
  label_bits b;
  for (const des_tran& t : trans) b.set(t.event & MAX_EVENT);
  return b;
}

// Calls f(e) for each distinct label of `plant_trans` that `loop_trans`
// lacks; both lists are sorted by event.
template <class F>
void for_each_missing(const std::vector<des_tran>& plant_trans,
                      const std::vector<des_tran>& loop_trans, F f) {
  // Neither index moves back, so one pass suffices: plant labels 1, 1, 3, 5 against loop label 3
  // give f(1) once, then f(5).
  size_t k = 0;
  for (size_t a = 0; a < plant_trans.size();) {
    const uint16_t e = plant_trans[a].event;
    while (a < plant_trans.size() && plant_trans[a].event == e) ++a;
    while (k < loop_trans.size() && loop_trans[k].event < e) ++k;
    if (k < loop_trans.size() && loop_trans[k].event == e) continue;
    f(e);
  }
}

bool record_has(const des_state& rec, uint16_t e) {
  const size_t disabled = rec.trans.size() - size_t(forced_count(rec));
  auto end = rec.trans.begin() + std::ptrdiff_t(disabled);
  // Only the disabled part is in event order and can be bisected; the forced tail needs the linear
  // scan.
  auto it = std::lower_bound(rec.trans.begin(), end, e,
                             [](const des_tran& t, uint16_t v) { return t.event < v; });
  if (it != end && it->event == e) return true;
  for (auto f = end; f != rec.trans.end(); ++f)
    if (f->event == e) return true;
  return false;
}

}  // namespace

des build_control_data(const des& plant, const des& sup, const des& loop, const pair_map& map,
                       const std::vector<uint16_t>& f3) {
  des data;
  data.kind = -1;
  data.states.resize(sup.states.size());
  const int32_t n = state_count(loop);

  for (int32_t i = 0; i < n; ++i) {
    std::vector<des_tran>& rec = data.states[size_t(map.second(i))].trans;
    for_each_missing(plant.states[size_t(map.first(i))].trans, loop.states[size_t(i)].trans,
                     [&](uint16_t e) { tran_insert(rec, des_tran{0, e}); });
  }

  // Forcing waits until all disabled events are in, since several loop states can share a record
  // and its sorted part must be complete before anything is appended.
  const label_bits forcible = bits_of(f3);
  for (int32_t i = 0; i < n; ++i) {
    des_state& rec = data.states[size_t(map.second(i))];
    // Looking at the front alone relies on tick sorting before other labels.
    if (rec.trans.empty() || rec.trans.front().event != TICK) continue;
    const label_bits plant_has = labels_of(plant.states[size_t(map.first(i))].trans);
    for (const des_tran& t : sup.states[size_t(map.second(i))].trans) {
      const uint16_t e = t.event;
      if (!forcible.test(e & MAX_EVENT) || !plant_has.test(e & MAX_EVENT)) continue;
      if (record_has(rec, e)) continue;
      rec.trans.push_back(des_tran{0, e});
      // The count must grow with each append, as it marks where the disabled part ends: 3 entries
      // with count 1 mean 2 disabled.
      set_vocal_output(rec, forced_count(rec) + 1);
    }
  }
  return data;
}

int closed_loop_verdict(const des& plant, const des& loop, const pair_map& map,
                        const std::vector<uint16_t>& f3, loop_culprit* culprit) {
  const label_bits forcible = bits_of(f3);
  for (int32_t i = 0; i < state_count(loop); ++i) {
    const std::vector<des_tran>& lt = loop.states[size_t(i)].trans;
    bool bad = false;
    uint16_t first_bad = 0;
    for_each_missing(plant.states[size_t(map.first(i))].trans, lt, [&](uint16_t e) {
      // The walk cannot be stopped early, so `bad` preserves the first failing event.
      if (bad || is_controllable(e)) return;
      if (e != TICK || (labels_of(lt) & forcible).none()) {
        bad = true;
        first_bad = e;
      }
    });
    if (bad) {
      if (culprit) *culprit = {map.first(i), map.second(i), first_bad};
      return 0;
    }
  }
  return 1;
}

condat_result condat(const des& plant, const des& sup) {
  pair_map map;
  des loop = product_common(plant, sup, &map);
  std::vector<uint16_t> f3 = plant.forcible;
  prune_forcible(f3, collect_events(loop.states));
  condat_result r;
  r.data = build_control_data(plant, sup, loop, map, f3);
  r.controllable = closed_loop_verdict(plant, loop, map, f3, &r.culprit);
  return r;
}

}  // namespace korv
