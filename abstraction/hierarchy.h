// The hierarchical procedures on a vocalized DES (no ticks, silent state 0):
// output-control consistency (Outconsis), hierarchical consistency
// (Hiconsis) and the high-level generator (Higen).  Events keep their parity
// meaning: odd controllable, even uncontrollable.
//
// Output encoding: after Outconsis every vocal output v carries a last digit
// d, 10v + d for v <= 99 and (v div 10) * 10 + d from 100 on; d is 1 when
// the state is reached from the previous vocal state (or the start) only by
// strings with a controllable event, 0 when only by wholly uncontrollable
// ones.  So the labels Higen derives from outputs are odd exactly for
// controllable outputs.
#pragma once

#include <cstdint>
#include <vector>

#include "model/des.h"

namespace korv {

// Status of a state once Outconsis has settled: the last digits of the
// values that reach it, as a bit set (bit 0: digit 0, bit 1: digit 1); 0 for
// a state not reached from state 0.  State 0 is reached with digit 0.  The
// value of a transition (s, e) is 1 when e is odd, 0 when s is vocal, and
// s's own set when s is silent.  Exposed for checks of the result.
std::vector<uint8_t> output_status_sets(const std::vector<des_state>& states);

// Makes `d` output-control-consistent in place: state 0 gets a copy when it
// is entered again, states reached both ways are split into a digit-0 and a
// digit-1 copy, outputs are re-encoded; then reach_tds (pruning the
// forcible list) and minimize_des.  Returns 0, or 1 when the statuses did
// not settle (a round cap, or mixed states that nothing more can split);
// `d` is then left half-done.
int make_output_consistent(des& d);

// Outconsis, then fresh outputs (10..99, not yet used as a base output) for
// the targets of controllable transitions whose silent continuation reaches
// vocal states that the source cannot reach consistently, then Outconsis
// again.  Returns 0, 1 on vocal output overflow, 2 when Outconsis did not
// settle.
int make_hierarchically_consistent(des& d);

// The high-level DES in place: each transition relabelled with the vocal
// output of its target (0 for a silent one), vocal outputs dropped, marker
// bits of vocal states completed from their silent continuation.  `null_list`
// receives 0 and the fresh labels used to make it deterministic.  Returns
// false when the direct subset construction is to be used instead: fresh
// labels ran out, or the DES has fresh_route_limit states or more (where
// projecting hundreds of fresh labels one by one costs far more for the
// same result); `d` then holds the relabelled DES before any repair, for
// determinize_des with 0 erased.
bool build_high_level(des& d, std::vector<uint16_t>& null_list);

// Higen: build_high_level and the projection of its NULL list (or the
// direct subset construction, which a DES of fresh_route_limit states or
// more takes at once from a flat high-level graph); an empty forcible
// list, since the result's events are outputs.  Returns 0, or -1 when a target lies outside the
// state range (`bad_target`).
int higen_des(des& d, int64_t* bad_target = nullptr);

}  // namespace korv
