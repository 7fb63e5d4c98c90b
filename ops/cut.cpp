/*
 * Reads REACH_BIT without changing it, so the order in which states are cut does not matter; a
 * target out of range counts as bad.
 */
#include "ops/cut.h"

#include <vector>

namespace korv {

void cut_bad_transitions(des& d) {
  const size_t n = d.states.size();
  auto good = [&](int32_t t) {
    return t >= 0 && size_t(t) < n && (d.states[size_t(t)].flags & REACH_BIT);
  };
  for (des_state& s : d.states) {
    if (!(s.flags & REACH_BIT)) {
      s.trans.clear();
      s.trans.shrink_to_fit();
      continue;
    }
    std::erase_if(s.trans, [&](const des_tran& t) { return !good(t.target); });
  }
}

}  // namespace korv
