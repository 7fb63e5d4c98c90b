/*
 * Appends the Trim, Recode, Sync and Meet handlers to the caller's table: menu keys lead to
 * dialogs, record names to batch functions. Sync and Meet get TTG keys only; entries already
 * present stay in place.
 */
#include "ops/ui/sync_procedures.h"
#include "ops/ui/trim_procedures.h"
#include "shell/menus.h"

namespace korv {

void register_ops_procedures(procedure_table& t) {
  t.ttg.push_back({"2", trim_tds_dialog});
  t.ttg.push_back({"B", recode_tds_dialog});
  t.ttg.push_back({"3", sync_dialog});
  t.ttg.push_back({"4", meet_dialog});
  t.atg.push_back({"2", trim_ads_dialog});
  t.atg.push_back({"B", recode_ads_dialog});

  t.batch.push_back({"Trim", trim_tds_batch});
  t.batch.push_back({"ATrim", trim_ads_batch});
  t.batch.push_back({"Recode", recode_tds_batch});
  t.batch.push_back({"ARecode", recode_ads_batch});
  t.batch.push_back({"Sync", sync_batch});
  t.batch.push_back({"Meet", meet_batch});
}

}  // namespace korv
