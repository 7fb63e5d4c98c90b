// Supcon and Condat (TTG keys 5 and 7).  Records: "T3 = Supcon(T1,T2)
// (n,m)" and "D3 = Condat(T1,T2)  Controllable." (or "Uncontrollable."; a
// replay recomputes the verdict and checks it).
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure supcon_procedure;
extern const procedure condat_procedure;

}  // namespace korv
