// Trim, ATrim, Recode and ARecode: the menu dialogs (TTG and ATG keys 2 and
// B) and their batch forms.  Batch records: "T2 = Trim(T1)", "A2 = ATrim(A1)",
// "T2 = Recode(T1)", "A2 = ARecode(A1)", each optionally followed by the
// "(states,transitions)" counts.
#pragma once

#include "shell/batch.h"

namespace korv {

void trim_tds_dialog();
void trim_ads_dialog();
void recode_tds_dialog();
void recode_ads_dialog();

int trim_tds_batch(const batch_record& r);
int trim_ads_batch(const batch_record& r);
int recode_tds_batch(const batch_record& r);
int recode_ads_batch(const batch_record& r);

}  // namespace korv
