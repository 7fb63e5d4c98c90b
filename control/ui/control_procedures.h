// Supcon and Condat (TTG keys 5 and 7).  Records: "T3 = Supcon(T1,T2)
// (n,m)" and "D3 = Condat(T1,T2)  Controllable." (or "Uncontrollable."; a
// replay recomputes the verdict and checks it).
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure supcon_procedure;
extern const procedure condat_procedure;
// Supreduce (key 8): "S3 = Supreduce(P,S)  (states,transitions;slb=estimate)",
// the estimate checked on a replay when given.  Localize (key 11): one run
// writes two records, "L3 = Localize(P,S,[labels])  (n,m)" and then
// "L4 = Localize(P,S, [Tick])  (n,m)"; a replay takes the two together and
// runs once.  Localize also files DES4.DAT, the tick control data.
extern const procedure supreduce_procedure;
extern const procedure localize_procedure;

}  // namespace korv
