#include "atg/compose.h"

#include <iterator>
#include <new>

namespace korv {

namespace {

std::vector<uint16_t> events_on_transitions(const std::vector<des_state>& states) {
  std::vector<bool> seen(65536, false);
  for (const auto& s : states)
    for (const auto& t : s.trans) seen[t.event] = true;
  std::vector<uint16_t> out;
  for (size_t e = 0; e < seen.size(); ++e)
    if (seen[e]) out.push_back(uint16_t(e));
  return out;
}

// a - b, both ascending.
std::vector<uint16_t> difference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  std::vector<uint16_t> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Every state gets a self-loop on each listed event, kept in list order.
void add_selfloops(std::vector<des_state>& states, const std::vector<uint16_t>& events) {
  if (events.empty()) return;
  for (size_t i = 0; i < states.size(); ++i)
    for (uint16_t e : events) tran_insert(states[i].trans, des_tran{int32_t(i), e});
}

// Forcible events of an ADS (bounds with the flag), in list order, less `drop`.
std::vector<uint16_t> forcible_less(const des& ads, const std::vector<uint16_t>& drop) {
  std::vector<uint16_t> out;
  for (const auto& b : ads.bounds)
    if (b.forcible && !std::binary_search(drop.begin(), drop.end(), b.event))
      out.push_back(b.event);
  return out;
}

// The reachable product over common events from (0,0), breadth-first; equal
// labels are matched one to one in list order.
void product(const std::vector<des_state>& s1, const std::vector<des_state>& s2,
             std::vector<des_state>& out, compose_tables& tb) {
  const uint64_t n1 = s1.size(), n2 = s2.size();
  // One entry per pair of states, as the pair table addresses them.
  if (n1 * n2 > uint64_t(INT32_MAX)) throw std::bad_alloc();
  tb.pair.assign(size_t(n1 * n2), -1);
  tb.inverse.clear();
  tb.pair[0] = 0;
  tb.inverse.push_back(0);
  out.clear();
  out.emplace_back();
  for (size_t j = 0; j < tb.inverse.size(); ++j) {
    const uint64_t idx = uint64_t(uint32_t(tb.inverse[j]));
    const auto& t1 = s1[size_t(idx % n1)].trans;
    const auto& t2 = s2[size_t(idx / n1)].trans;
    size_t a = 0, b = 0;
    while (a < t1.size() && b < t2.size()) {
      if (t1[a].event < t2[b].event) {
        ++a;
      } else if (t2[b].event < t1[a].event) {
        ++b;
      } else {
        const uint64_t x = uint64_t(t1[a].target), y = uint64_t(t2[b].target);
        const uint16_t e = t1[a].event;
        ++a;
        ++b;
        // Targets outside a state array (a damaged file) are never followed.
        if (x >= n1 || y >= n2) continue;
        int32_t& slot = tb.pair[size_t(n1 * y + x)];
        if (slot < 0) {
          if (tb.inverse.size() >= size_t(MAX_STATES)) throw std::bad_alloc();
          slot = int32_t(tb.inverse.size());
          tb.inverse.push_back(int32_t(n1 * y + x));
          out.emplace_back();
        }
        tran_insert(out[j].trans, des_tran{slot, e});
      }
    }
  }
  for (size_t k = 0; k < out.size(); ++k) {
    const uint64_t idx = uint64_t(uint32_t(tb.inverse[k]));
    set_marked(out[k], is_marked(s1[size_t(idx % n1)]) && is_marked(s2[size_t(idx / n1)]));
  }
}

}  // namespace

int merge_time_bounds(std::vector<time_bound>& bounds, const std::vector<time_bound>& added) {
  for (const time_bound& nb : added) {
    auto it = std::lower_bound(bounds.begin(), bounds.end(), nb.event,
                               [](const time_bound& b, uint16_t e) { return b.event < e; });
    if (it != bounds.end() && it->event == nb.event) {
      it->lower = std::max(it->lower, nb.lower);
      it->upper = std::min(it->upper, nb.upper);
      if (it->upper < it->lower) return 1;
    } else {
      bounds.insert(it, nb);
    }
  }
  return 0;
}

int compose_forcible_consistent(const des& ads1, const des& ads2) {
  const auto e1 = events_on_transitions(ads1.states);
  const auto e2 = events_on_transitions(ads2.states);
  return forcible_less(ads1, difference(e1, e2)) == forcible_less(ads2, difference(e2, e1)) ? 0
                                                                                           : 1;
}

int compose_product(const des& ads1, const des& ads2, des& ads3, compose_tables* tables) {
  ads3 = des{};
  ads3.kind = ads2.kind;
  compose_tables local;
  compose_tables& tb = tables ? *tables : local;
  tb = compose_tables{};
  if (ads1.states.empty() || ads2.states.empty()) return 0;

  // The bounds first: an empty interval ends the composition before the
  // product is paid for, with the same outcome.
  std::vector<time_bound> bounds = ads1.bounds;
  if (merge_time_bounds(bounds, ads2.bounds)) return 1;

  const auto e1 = events_on_transitions(ads1.states);
  const auto e2 = events_on_transitions(ads2.states);
  std::vector<des_state> s1 = ads1.states, s2 = ads2.states;
  add_selfloops(s1, difference(e2, e1));
  add_selfloops(s2, difference(e1, e2));
  product(s1, s2, ads3.states, tb);
  ads3.bounds = std::move(bounds);
  return 0;
}

}  // namespace korv
