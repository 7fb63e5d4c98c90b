// Sync and Meet: the TTG menu dialogs (keys 3 and 4) and their batch forms.
// Batch records: "T3 = Sync(T1,T2)" and "T3 = Meet(T1,T2)", optionally
// followed by the "(states,transitions)" counts; the blocked-event list that
// a Sync record carries is recomputed, not read.
#pragma once

#include "shell/batch.h"

namespace korv {

void sync_dialog();
void meet_dialog();

int sync_batch(const batch_record& r);
int meet_batch(const batch_record& r);

}  // namespace korv
