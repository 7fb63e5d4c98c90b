/*
 * Relabels a copy of the transitions and, only if that leaves two transitions of one state on one
 * event, restores determinism. The relabelled lists must be sorted and free of repeats before the
 * check, which compares neighbours only. Forcible labels are pruned last, against the final
 * transitions.
 */
#include "abstraction/convert.h"

#include "abstraction/determinism.h"
#include "abstraction/project.h"
#include "ops/events.h"

namespace korv {

std::vector<des_state> relabel_des(const std::vector<des_state>& states,
                                   const std::vector<label_pair>& pairs) {
  // The first pair of an old label has its smallest new label.
  std::vector<int32_t> image(1024, -1);
  // With (3,5) and (3,7), image[3] becomes 5 and the second pair is passed over.
  for (const label_pair& p : pairs)
    if (p.first >= 0 && p.first < 1024 && image[size_t(p.first)] < 0)
      image[size_t(p.first)] = p.second;
  std::vector<des_state> out(states.size());
  for (size_t i = 0; i < states.size(); ++i) {
    out[i].flags = uint16_t(states[i].flags & ~(REACH_BIT | COREACH_BIT));
    std::vector<des_tran>& list = out[i].trans;
    list.reserve(states[i].trans.size());
    bool sorted = true;
    for (const des_tran& t : states[i].trans) {
      // One lookup per transition, so pairs do not chain: (1,2) and (2,1) swap the two labels.
      const int32_t to = image[t.event & 1023];
      const des_tran r{t.target, to < 0 ? t.event : uint16_t(to)};
      // Equal neighbours clear the flag too, so repeats always reach the erase below.
      if (!list.empty() && !(list.back() < r)) sorted = false;
      list.push_back(r);
    }
    if (!sorted) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
  }
  return out;
}

std::vector<label_pair> repeated_old_labels(const std::vector<label_pair>& pairs) {
  std::vector<label_pair> out;
  // For (3,5), (3,7), (3,9), i = 1 adds (3,5) and i = 2 finds 3 already listed.
  for (size_t i = 1; i < pairs.size(); ++i)
    if (pairs[i].first == pairs[i - 1].first && (out.empty() || out.back().first != pairs[i].first))
      out.push_back(pairs[i - 1]);
  return out;
}

int convert_des(const des& in, const std::vector<label_pair>& pairs, des& out,
                int64_t* bad_target) {
  // `in` must be another object than `out`, or this would empty it before it is read.
  out = des{};
  out.kind = in.kind;
  if (in.states.empty()) return 0;
  out.states = relabel_des(in.states, pairs);
  const int check = check_deterministic(out.states, bad_target);
  if (check < 0) {
    out.states.clear();
    return -1;
  }
  if (check == 0) {
    // The repair edits in place and can give up halfway, so the fallback needs this untouched
    // copy.
    std::vector<des_state> relabelled = out.states;
    std::vector<uint16_t> fresh;
    if (out.states.size() < fresh_route_limit && make_deterministic(out.states, false, fresh)) {
      project_des(fresh, out);
    } else {
      out.states = std::move(relabelled);
      determinize_des(out.states, {});
    }
  }
  out.forcible = in.forcible;
  prune_forcible(out.forcible, collect_events(out.states));
  return 0;
}

}  // namespace korv
