/*
 * Adds Create and Edit to the TTG and ATG key lists, and the Edit replays to the batch list.
 */
#include "create/create.h"
#include "create/edit_procedures.h"
#include "shell/menus.h"

namespace korv {

void register_create_procedures(procedure_table& t) {
  t.ttg.push_back({"0", create_tds});
  t.ttg.push_back({"E", edit_tds});
  t.atg.push_back({"0", create_ads});
  t.atg.push_back({"E", edit_ads});

  t.batch.push_back({"Edit", edit_tds_batch});
  t.batch.push_back({"AEdit", edit_ads_batch});
}

}  // namespace korv
