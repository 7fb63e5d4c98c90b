// The one procedure table: every row the menus and the batch runner know.
// A new procedure adds its row here (shell/procedure.h says how).
#include "app/procedures.h"

#include "abstraction/ui/abstraction_procedures.h"
#include "atg/ui/atg_procedures.h"
#include "control/ui/control_procedures.h"
#include "create/create.h"
#include "formats/ui/template_procedures.h"
#include "ops/ui/sync_procedures.h"
#include "ops/ui/trim_procedures.h"
#include "show/show.h"
#include "show/show_text.h"

namespace korv {

const std::vector<const procedure*>& procedure_rows() {
  static const std::vector<const procedure*> rows = {
      // TTG menu
      &create_tds_procedure,
      &trim_tds_procedure,
      &sync_procedure,
      &meet_procedure,
      &supcon_procedure,
      &condat_procedure,
      &minstate_procedure,
      &recode_tds_procedure,
      &project_procedure,
      &file_template_ats_procedure,
      &show_tds_procedure,
      &show_dat_procedure,
      &show_txt_procedure,
      // ATG menu
      &create_ads_procedure,
      &trim_ads_procedure,
      &timed_graph_procedure,
      &compose_procedure,
      &recode_ads_procedure,
      &file_template_aas_procedure,
      &show_ads_procedure,
  };
  return rows;
}

procedure_table all_procedures() { return table_of(procedure_rows()); }

}  // namespace korv
