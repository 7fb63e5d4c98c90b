// Generated models shared by the benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "model/des.h"
#include "ops/compose.h"

namespace korv::bench {

// Activity graphs of k independent machines, each starting (odd event, any
// time up to b) and finishing (even event, 1 to b ticks) a job: the inputs
// of the timed-graph benchmarks, whose timed graphs grow with b^k.
inline des activity(int i, int b) {
  des d;
  d.states.resize(2);
  set_marked(d.states[0], true);
  const uint16_t start = uint16_t(2 * i + 1), finish = uint16_t(2 * i + 2);
  d.states[0].trans.push_back({1, start});
  d.states[1].trans.push_back({0, finish});
  d.bounds = {{start, 0, uint16_t(b), 0}, {finish, 1, uint16_t(b), 0}};
  return d;
}

inline des machines(int k, int b) {
  des a = activity(0, b);
  for (int i = 1; i < k; ++i) {
    des c;
    compose_product(a, activity(i, b), c);
    a = std::move(c);
  }
  return a;
}

// The product of `machines` machines of 10 states each.  Machine i has the
// labels 6i+1 (step on), 6i+2 (back to 0 from an even state) and 6i+3
// (double, from a multiple of 3); a product state is marked when every
// machine is in a state below 2.
inline des machine_product(int machines) {
  int32_t n = 1;
  for (int i = 0; i < machines; ++i) n *= 10;
  des d;
  d.states.resize(size_t(n));
  for (int32_t s = 0; s < n; ++s) {
    des_state& st = d.states[size_t(s)];
    bool marked = true;
    int32_t rest = s, weight = 1;
    for (int i = 0; i < machines; ++i, weight *= 10) {
      const int32_t x = rest % 10;
      rest /= 10;
      marked = marked && x < 2;
      const int32_t base = s - x * weight;
      const uint16_t l = uint16_t(6 * i);
      st.trans.push_back({base + ((x + 1) % 10) * weight, uint16_t(l + 1)});
      if (x % 2 == 0) st.trans.push_back({base, uint16_t(l + 2)});
      if (x % 3 == 0) st.trans.push_back({base + ((2 * x) % 10) * weight, uint16_t(l + 3)});
    }
    std::sort(st.trans.begin(), st.trans.end());
    set_marked(st, marked);
  }
  return d;
}

}  // namespace korv::bench
