// Condat: the control data of a supervisor TDS with respect to a plant TDS,
// and the judgement whether the supervisor is controllable.
//
// Control data are a DES of kind -1 with one record per supervisor state y:
// its transition list holds the events the supervisor disables at y in
// ascending order, then the events it forces at y (to preempt tick) in the
// order found; every entry has target 0.  The record's vocal output is the
// number of forced entries (the last ones).  Used by the Condat dialog and
// batch form, Show DAT and the listings.
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"
#include "ops/product.h"

namespace korv {

// Number of forced entries of a control-data record (the last ones).
inline int forced_count(const des_state& record) { return vocal_output(record); }
inline bool entry_forced(const des_state& record, size_t k) {
  return int64_t(k) >= int64_t(record.trans.size()) - forced_count(record);
}

// The control data from the closed loop (product_common(plant, sup) with its
// map) and its forcible list f3 (the plant's, pruned to the loop's events).
des build_control_data(const des& plant, const des& sup, const des& loop, const pair_map& map,
                       const std::vector<uint16_t>& f3);

// The verdict a control-data file alone supports: 0 when some record
// disables an uncontrollable event other than tick, or disables tick and
// forces nothing; else 1.  Inline so that the viewers need no link to this
// folder.
inline int controllable_verdict(const des& data) {
  for (const des_state& rec : data.states) {
    const int f = forced_count(rec);
    const int64_t disabled = int64_t(rec.trans.size()) - f;
    for (int64_t k = 0; k < disabled; ++k) {
      const uint16_t e = rec.trans[size_t(k)].event;
      if (e == TICK && f == 0) return 0;
      if (e != TICK && !is_controllable(e)) return 0;
    }
  }
  return 1;
}

// The verdict on the closed loop itself, state by state: 0 when at some
// loop state (x, y) an uncontrollable event other than tick enabled at
// plant state x is missing, or tick enabled at x is missing and no event of
// f3 is enabled at (x, y); else 1.
// Where the closed loop first fails: the loop state in the loop's order, as
// (plant state, supervisor state), and the missing event.
struct loop_culprit {
  int32_t plant_state = -1;
  int32_t sup_state = -1;
  uint16_t event = 0;
};
int closed_loop_verdict(const des& plant, const des& loop, const pair_map& map,
                        const std::vector<uint16_t>& f3, loop_culprit* culprit = nullptr);

struct condat_result {
  des data;            // kind -1, one record per supervisor state
  int controllable = 1;
  loop_culprit culprit;  // filled when not controllable
};
// The whole computation.  The caller has checked forcible_consistent_tds.
condat_result condat(const des& plant, const des& sup);

}  // namespace korv
