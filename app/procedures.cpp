// The one procedure table: every row the menus and the batch runner know.
// A new procedure adds its row here (shell/procedure.h says how).
#include "app/procedures.h"

#include "abstraction/ui/abstraction_procedures.h"
#include "atg/ui/atg_procedures.h"
#include "control/ui/control_procedures.h"
#include "create/create.h"
#include "create/edit_procedures.h"
#include "formats/ui/output_procedures.h"
#include "formats/ui/template_procedures.h"
#include "ops/ui/edit_procedures.h"
#include "ops/ui/inspect_procedures.h"
#include "ops/ui/sync_procedures.h"
#include "ops/ui/trim_procedures.h"
#include "show/show.h"
#include "show/show_text.h"

namespace korv {

const std::vector<const procedure*>& procedure_rows() {
  static const std::vector<const procedure*> rows = {
      // TTG menu
      &create_tds_procedure,
      &selfloop_tds_procedure,
      &trim_tds_procedure,
      &sync_procedure,
      &meet_procedure,
      &supcon_procedure,
      &mutex_tds_procedure,
      &condat_procedure,
      &supreduce_procedure,
      &localize_procedure,
      &minstate_procedure,
      &complement_tds_procedure,
      &recode_tds_procedure,
      &project_procedure,
      &convert_procedure,
      &supnorm_procedure,
      &vocalize_procedure,
      &outconsis_procedure,
      &hiconsis_procedure,
      &higen_procedure,
      &allevents_procedure,
      &sanity_procedure,
      &isomorph_tds_procedure,
      &nonconflict_procedure,
      &file_template_ats_procedure,
      &show_tds_procedure,
      &show_dat_procedure,
      &show_txt_procedure,
      &edit_tds_procedure,
      &file_tds_listing_procedure,
      &file_dat_listing_procedure,
      &export_davinci_tds_procedure,
      &export_davinci_labelled_tds_procedure,
      &export_gml_procedure,
      &export_node_edge_list_procedure,
      &convert_tds_procedure,
      &display_tds_procedure,
      // ATG menu
      &create_ads_procedure,
      &selfloop_ads_procedure,
      &trim_ads_procedure,
      &timed_graph_procedure,
      &compose_procedure,
      &mutex_ads_procedure,
      &complement_ads_procedure,
      &isomorph_ads_procedure,
      &recode_ads_procedure,
      &file_template_aas_procedure,
      &show_ads_procedure,
      &edit_ads_procedure,
      &file_ads_listing_procedure,
      &export_davinci_ads_procedure,
      &export_davinci_labelled_ads_procedure,
      &convert_ads_procedure,
      &display_ads_procedure,
  };
  return rows;
}

procedure_table all_procedures() { return table_of(procedure_rows()); }

}  // namespace korv
