/*
 * Enters Minstate and Project in the menu table by key and in the batch table by record name.
 */
#include "abstraction/ui/abstraction_procedures.h"
#include "shell/menus.h"

namespace korv {

void register_abstraction_procedures(procedure_table& t) {
  t.ttg.push_back({"9", minstate_dialog});
  t.ttg.push_back({"P0", project_dialog});

  t.batch.push_back({"Minstate", minstate_batch});
  t.batch.push_back({"Project", project_batch});
}

}  // namespace korv
