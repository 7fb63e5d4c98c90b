/*
 * Counts, searches and extends the DES, relying on its lists being kept sorted.
 */
#include "model/des.h"

namespace korv {

int mem_error = 0;

int64_t transition_count(const des& d) {
  int64_t n = 0;
  for (const auto& s : d.states) n += int64_t(s.trans.size());
  return n;
}

// A binary search, so v must ascend by event. The result points into v and is invalid once v
// changes.
const time_bound* find_bound(const std::vector<time_bound>& v, uint16_t event) {
  auto it = std::lower_bound(v.begin(), v.end(), event,
                             [](const time_bound& b, uint16_t e) { return b.event < e; });
  return it != v.end() && it->event == event ? &*it : nullptr;
}

void add_tran(des& d, int32_t source, uint16_t event, int32_t target) {
  // Adding from source 5 to a DES of 3 states makes it 6, with 3 and 4 left empty and unmarked.
  // source must not be negative.
  if (source >= state_count(d)) d.states.resize(size_t(source) + 1);
  tran_insert(d.states[size_t(source)].trans, des_tran{target, event});
}

// Sorting puts equal events side by side, so comparing neighbours is enough.
bool is_nondeterministic(const des& d) {
  for (const auto& s : d.states)
    for (size_t i = 1; i < s.trans.size(); ++i)
      if (s.trans[i].event == s.trans[i - 1].event) return true;
  return false;
}

}  // namespace korv
