#include "ops/checks.h"

#include "ops/events.h"
#include "ops/product.h"
#include "ops/reach.h"

namespace korv {

bool nonconflicting(const des& d1, const des& d2) {
  des p = product_common(d1, d2);
  mark_coreachable(p.states);
  for (const des_state& s : p.states)
    if (!(s.flags & COREACH_BIT)) return false;
  return true;
}

des allevents_build(const des& d) {
  des r;
  r.kind = d.kind;
  const event_set events = collect_events(d.states);
  des_state& s = r.states.emplace_back();
  s.flags = MARK_BIT;
  for (uint16_t e : events) s.trans.push_back(des_tran{0, e});
  r.forcible = d.forcible;
  prune_forcible(r.forcible, events);
  return r;
}

bool sanity_check(const des& d) {
  const int64_t n = state_count(d);
  for (const des_state& s : d.states)
    for (const des_tran& t : s.trans)
      if (t.event > 999 || t.target < 0 || t.target >= n) return false;
  return true;
}

}  // namespace korv
