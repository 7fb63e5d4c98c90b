// The ATG-menu procedures that turn activity graphs into timed graphs and
// compose them: Timed Graph (key 3) and Compose (key 4).
//
// Records: "TDS = Timed_Graph(ADS)" (a replay answers yes to "Mark only
// default timers ?"; "TDS = Timed_Graph(ADS,n)" answers no, "y" is
// accepted too) and "ADS3 = Comp(ADS1,ADS2)".
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure timed_graph_procedure;
extern const procedure compose_procedure;

}  // namespace korv
