// Supcon and Condat: the TTG menu dialogs (keys 5 and 7) and their batch
// forms.  Batch records: "T3 = Supcon(T1,T2)" (optionally with the
// "(states,transitions)" counts) and "D3 = Condat(T1,T2)" (optionally
// followed by the verdict, which is recomputed, not read).
#pragma once

#include "shell/batch.h"

namespace korv {

void supcon_dialog();
void condat_dialog();

int supcon_batch(const batch_record& r);
int condat_batch(const batch_record& r);

}  // namespace korv
