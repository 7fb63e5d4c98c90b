// Edit TDS (TTG key E) and Edit ADS (ATG key E): the dialogs that change a
// DES section by section and file it with an Edit / AEdit record, and the
// batch forms that replay those records (the changes themselves: edit.h).
#pragma once

#include "shell/batch.h"

namespace korv {

void edit_tds();
void edit_ads();

int edit_tds_batch(const batch_record& r);
int edit_ads_batch(const batch_record& r);

}  // namespace korv
