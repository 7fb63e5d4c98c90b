// Selfloop, Complement and Mutex, TDS and ADS (TTG keys 1, 10, 6; ATG keys
// 1, 6, 5).  Records, each with the "(states,transitions)" counts:
//   T2 = Selfloop(T1,[5,7],[new forcible 5])
//   A2 = ASelfloop(A1,[5],[new time bounds [5,2,10]],[new forcible 5])
//   T2 = Complement(T1,[3],[new forcible 3])
//   A2 = AComplement(A1,)    or   A2 = AComplement(A1,[3],[new time bounds [3,0,1000]])
//   T3 = Mutex(T1,T2,[[0,1],[2,3]])      A3 = AMutex(A1,A2,[[0,1]])
// The bracketed lists are what the dialogs asked; a replay takes them from
// the record.
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure selfloop_tds_procedure;
extern const procedure selfloop_ads_procedure;
extern const procedure complement_tds_procedure;
extern const procedure complement_ads_procedure;
extern const procedure mutex_tds_procedure;
extern const procedure mutex_ads_procedure;

}  // namespace korv
