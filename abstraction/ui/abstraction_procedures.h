// Minstate (TTG key 9) and Project (TTG keys P then 0).
//
// Records, as the dialogs write them (counts optional in a replay):
//   "T2 = Minstate(T1)"            ("T1 = Minstate(T1)" replaces T1)
//   "T2 = Project(T1,Null[1,3])"   labels erased
//   "T2 = Project(T1,Image[0,5])"  labels retained, the others erased
// Labels are 0..999, tick is 0; a label may repeat and the list may be empty.
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure minstate_procedure;
extern const procedure project_procedure;

}  // namespace korv
