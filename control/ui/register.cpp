/*
 * Adds the Supcon and Condat dialogs to the TTG key table and their batch forms to the batch
 * table.
 */
#include "control/ui/control_procedures.h"
#include "shell/menus.h"

namespace korv {

void register_control_procedures(procedure_table& t) {
  t.ttg.push_back({"5", supcon_dialog});
  t.ttg.push_back({"7", condat_dialog});

  t.batch.push_back({"Supcon", supcon_batch});
  t.batch.push_back({"Condat", condat_batch});
}

}  // namespace korv
