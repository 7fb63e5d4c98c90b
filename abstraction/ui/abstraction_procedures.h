// Minstate (TTG key 9), Project (P0), Convert (P1), Supnorm (R1) and the
// hierarchical procedures Vocalize (H0), Outconsis (H1), Hiconsis (H2) and
// Higen (H3).
//
// Records, as the dialogs write them (counts optional in a replay):
//   "T2 = Minstate(T1)"            ("T1 = Minstate(T1)" replaces T1)
//   "T2 = Project(T1,Null[1,3])"   labels erased
//   "T2 = Project(T1,Image[0,5])"  labels retained, the others erased
//   "T3 = Supnorm(T1,T2,[5])"      legal T1, plant T2, labels erased
//   "T2 = Convert(T1,[[5,7],[3,9]])"  [old,new] pairs
//   "T2 = Outconsis(T1)", "T2 = Hiconsis(T1)", "T2 = Higen(T1)"
//   "T2 = Vocalize(T1,[[0,1,2],[1,3,0]])"  written by the dialog: (source,
//       event, target) without the outputs, so a replay needs them added as
//       a fourth item: "T2 = Vocalize(T1,[[0,1,2,10],[1,3,0,20]])"
// Labels are 0..999, tick is 0; a label may repeat and the list may be empty.
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure minstate_procedure;
extern const procedure project_procedure;
extern const procedure convert_procedure;
extern const procedure supnorm_procedure;
extern const procedure vocalize_procedure;
extern const procedure outconsis_procedure;
extern const procedure hiconsis_procedure;
extern const procedure higen_procedure;

// The refusal of a DES with ticks, three lines (screen: from row 15, then
// the return prompt; batch: stderr).
void refuse_ticks(call& c);
std::string tick_text(int line);  // the message's lines 0, 1, 2

}  // namespace korv
