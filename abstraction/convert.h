// Relabelling of a TDS by [old, new] pairs (Convert).  Events merged by the
// relabelling may leave a state with two transitions on one label; the
// result is then made deterministic with fresh labels that are projected
// away again, which also cuts it to its reachable part and minimizes it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/des.h"

namespace korv {

// (old, new), ascending by old and then new, no repeats.
using label_pair = std::pair<int32_t, int32_t>;

// The relabelled copy: every transition on an old label of `pairs` gets the
// smallest new label paired with it; marker bit and vocal output kept, no
// other flag, origin or timer; equal transitions merged.
std::vector<des_state> relabel_des(const std::vector<des_state>& states,
                                   const std::vector<label_pair>& pairs);

// The old labels that have more than one pair, each with the new label used.
std::vector<label_pair> repeated_old_labels(const std::vector<label_pair>& pairs);

// The whole computation: relabel; when that leaves a state with two
// transitions on one label, fresh labels and their projection (or, when
// fresh labels run out or the DES is large, the direct subset construction,
// which gives the same DES).  Forcible list: `in`'s, less the labels on no transition of the
// result; kind of `in`.  Returns 0, or -1 when a target of `in` lies outside
// its state range (the value in `bad_target`); `out` is then empty.
int convert_des(const des& in, const std::vector<label_pair>& pairs, des& out,
                int64_t* bad_target = nullptr);

}  // namespace korv
