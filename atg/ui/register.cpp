/*
 * Enters both ATG procedures in the menu table by key and in the batch table by record name.
 */
#include "atg/ui/atg_procedures.h"
#include "shell/menus.h"

namespace korv {

void register_atg_procedures(procedure_table& t) {
  t.atg.push_back({"3", timed_graph});
  t.atg.push_back({"4", compose_ads});
  t.batch.push_back({"Timed_Graph", timed_graph_batch});
  t.batch.push_back({"Comp", compose_batch});
}

}  // namespace korv
