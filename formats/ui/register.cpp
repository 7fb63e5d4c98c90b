/*
 * Adds the FD template dialogs to both procedure menus and the Create and ACreate handlers to the
 * batch table.
 */
#include "formats/ui/template_procedures.h"
#include "shell/menus.h"

namespace korv {

void register_formats_procedures(procedure_table& t) {
  t.ttg.push_back({"FD", file_template_ats_dialog});
  t.atg.push_back({"FD", file_template_aas_dialog});

  t.batch.push_back({"Create", create_tds_batch});
  t.batch.push_back({"ACreate", create_ads_batch});
}

}  // namespace korv
