// Isomorph (TTG and ATG key I), Nonconflict (N), Allevents (H4) and the
// sanity check (H5, not shown in the menu).  Records:
//   true = Isomorph(T2,T1;identity)      true = Isomorph(T2,T1;[[1,2],[2,1]])
//   false = AIsomorph(A2,A1)             false = Nonconflict(T1,T2)
//   T2 = Allevents(T1)  (1,3)
// A verdict record leads with its verdict, and a replay that comes to
// another one is a mismatch; the correspondence is not compared (another
// valid one may be found).  The sanity check writes no record; `korv run`
// takes it as "Sanity(T1)", prints its verdict line and fails for an insane
// TDS.
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure isomorph_tds_procedure;
extern const procedure isomorph_ads_procedure;
extern const procedure nonconflict_procedure;
extern const procedure allevents_procedure;
extern const procedure sanity_procedure;

}  // namespace korv
