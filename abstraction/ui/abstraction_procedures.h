// Minstate (TTG key 9) and Project (TTG keys P then 0): the menu dialogs and
// their batch forms.
//
// Batch records, as the dialogs write them (counts optional):
//   "T2 = Minstate(T1)"            ("T1 = Minstate(T1)" replaces T1)
//   "T2 = Project(T1,Null[1,3])"   labels erased
//   "T2 = Project(T1,Image[0,5])"  labels retained, the others erased
// Labels are 0..999, tick is 0; a label may repeat and the list may be empty.
#pragma once

#include <string>

#include "shell/batch.h"

namespace korv {

void minstate_dialog();
void project_dialog();

int minstate_batch(const batch_record& r);
int project_batch(const batch_record& r);

}  // namespace korv
