/*
 * Merges the bounds, then gives copies of both inputs selfloops on the other's private events, so
 * that a product moving on equal events alone still interleaves them. Only the product's states
 * and the merged bounds reach the result.
 */
#include "ops/compose.h"

#include "ops/events.h"

namespace korv {

int merge_time_bounds(std::vector<time_bound>& bounds, const std::vector<time_bound>& added) {
  for (const time_bound& nb : added) {
    auto it = std::lower_bound(bounds.begin(), bounds.end(), nb.event,
                               [](const time_bound& b, uint16_t e) { return b.event < e; });
    if (it != bounds.end() && it->event == nb.event) {
      // Intervals [2,5] and [4,9] give [4,5]; [2,3] and [4,9] give lower 4 and upper 3, which is
      // empty and returns 1.
      it->lower = std::max(it->lower, nb.lower);
      it->upper = std::min(it->upper, nb.upper);
      if (it->upper < it->lower) return 1;
    } else {
      bounds.insert(it, nb);
    }
  }
  return 0;
}

int compose_product(const des& ads1, const des& ads2, des& ads3, pair_map* map) {
  // Cleared before the inputs are read, so ads3 must be a different object from ads1 and ads2.
  ads3 = des{};
  ads3.kind = ads2.kind;
  if (map) *map = pair_map{};
  if (ads1.states.empty() || ads2.states.empty()) return 0;

  // The bounds first: an empty interval ends the composition before the
  // product is paid for, with the same outcome.
  std::vector<time_bound> bounds = ads1.bounds;
  if (merge_time_bounds(bounds, ads2.bounds)) return 1;

  std::vector<uint16_t> only1, only2;
  event_set_split(collect_events(ads1.states), collect_events(ads2.states), only1, only2);
  des s1 = ads1, s2 = ads2;
  add_selfloops(s1, only2);
  add_selfloops(s2, only1);
  des p = product_common(s1, s2, map);
  ads3.states = std::move(p.states);
  ads3.bounds = std::move(bounds);
  return 0;
}

}  // namespace korv
