// Edit TDS (TTG key E) and Edit ADS (ATG key E): the dialogs that change a
// DES section by section and file it with an Edit / AEdit record, and the
// batch forms that replay those records (the changes themselves: edit.h).
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure edit_tds_procedure;
extern const procedure edit_ads_procedure;

}  // namespace korv
