/*
 * Builds K as the product of the two inputs, then finds the plant strings outside it through the
 * product of the plant with K's complement. Their projection is lifted back and complemented, and
 * a second product with K removes each string that looks like one of them. Both overloads share
 * this one template.
 */
#include "abstraction/supnorm.h"

#include <algorithm>

#include "abstraction/minstate.h"
#include "abstraction/project.h"
#include "model/flat_graph.h"
#include "ops/complement.h"
#include "ops/events.h"
#include "ops/product.h"
#include "ops/reach.h"

namespace korv {

namespace {

event_set events_of(const des& d) { return collect_events(d.states); }
event_set events_of(const flat_graph& g) { return flat_events(g); }

template <class G>
des supnorm_of(const G& legal, const G& plant, const std::vector<uint16_t>& null_list) {
  std::vector<uint16_t> nulled(null_list);
  std::sort(nulled.begin(), nulled.end());
  nulled.erase(std::unique(nulled.begin(), nulled.end()), nulled.end());
  const event_set plant_events = events_of(plant);

  // k stays uncomplemented because the last product needs it again.
  const des k = to_des(product_flat(legal, plant));
  des co_k = k;
  complement_des(co_k, plant_events);
  reach_tds(co_k);

  des n = to_des(product_flat(plant, co_k));
  co_k = des{};
  project_des(nulled, n);
  // The selfloops let erased events occur anywhere, so n now covers each string with the same
  // projection.
  add_selfloops(n, nulled);

  complement_des(n, plant_events);
  des r = product_common(k, n);
  n = des{};
  for (des_state& s : r.states) s.flags = uint16_t(s.flags & ~REACH_BIT);
  trim_tds(r);
  reach_tds(r);
  minimize_des(r);
  r.forcible = legal.forcible;
  prune_forcible(r.forcible, collect_events(r.states));
  return r;
}

}  // namespace

des supnorm_des(const des& legal, const des& plant, const std::vector<uint16_t>& null_list) {
  return supnorm_of(legal, plant, null_list);
}

des supnorm_des(const flat_graph& legal, const flat_graph& plant,
                const std::vector<uint16_t>& null_list) {
  return supnorm_of(legal, plant, null_list);
}

}  // namespace korv
