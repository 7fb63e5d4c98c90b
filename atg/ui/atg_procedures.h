// The ATG-menu procedures that turn activity graphs into timed graphs and
// compose them: Timed Graph (key 3) and Compose (key 4), each as a dialog and
// as its batch form.  Both forms file through the shell's file_result_*, so
// they write the same files and records.
#pragma once

#include <string>

#include "shell/batch.h"

namespace korv {

// Dialogs, run through run_procedure.
void timed_graph();
void compose_ads();

// Batch forms.  "TDS = Timed_Graph(ADS)" answers yes to "Mark only default
// timers ?"; "TDS = Timed_Graph(ADS,n)" answers no ("y" is accepted too).
// "ADS3 = Comp(ADS1,ADS2)".
int timed_graph_batch(const batch_record& r);
int compose_batch(const batch_record& r);

}  // namespace korv
