// Trim, ATrim, Recode and ARecode (TTG and ATG keys 2 and B).  Records:
// "T2 = Trim(T1)", "A2 = ATrim(A1)", "T2 = Recode(T1)", "A2 = ARecode(A1)",
// each followed by the "(states,transitions)" counts.
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure trim_tds_procedure;
extern const procedure trim_ads_procedure;
extern const procedure recode_tds_procedure;
extern const procedure recode_ads_procedure;

}  // namespace korv
