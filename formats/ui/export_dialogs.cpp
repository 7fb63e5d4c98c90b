// GA, GB, GC and GD: the transition graph of a TDS (GA and GB also of an
// ADS) as a .DAV file for outside graph tools.  No confirmation: the run
// returns to the menu as soon as the file is written.
#include <string>

#include "console/console.h"
#include "formats/exports.h"
#include "formats/ui/output_procedures.h"
#include "model/text_file.h"
#include "shell/shell.h"

namespace korv {
namespace {

// The common run of the four exports; `writer` makes the file's bytes.
void export_file(bool tds, std::string (*writer)(const des&)) {
  proc_header("EXPORT", tds ? "EXPORT(TDS)" : "EXPORT(ADS)");
  std::string name;
  if (!ask_input(tds ? "Enter name of TDS ...  " : "Enter name of ADS ...  ", tds ? ".TDS" : ".ADS",
                 name))
    return;
  des d;
  // Control data behind the name gets this dialog's own refusal below.
  if (!(tds ? load_input_tds(name, d, 0, true) : load_input_ads(name, d, 0, true))) return;
  if (d.kind == -1) {
    con::clear_screen();
    con::put("This is a DAT file.");
    con::return_prompt();
    return;
  }
  con::new_line();
  con::new_line();
  std::string out;
  if (!ask_output("ASCII text file name ... ", ".DAV", out)) return;
  const std::string path = build_path(out, ".DAV");
  std::string error;
  if (!write_text_file(path, writer(d), error)) show_could_not_create(path);
}

void export_davinci(bool tds) { export_file(tds, davinci_script); }
void export_davinci_labelled(bool tds) { export_file(tds, davinci_labelled_script); }
void export_gml() { export_file(true, gml_graph); }
void export_node_edge_list() { export_file(true, node_edge_list); }

void ga_tds() { export_davinci(true); }
void gb_tds() { export_davinci_labelled(true); }
void ga_ads() { export_davinci(false); }
void gb_ads() { export_davinci_labelled(false); }

}  // namespace

const procedure export_davinci_tds_procedure{
    .menu = menu_id::ttg, .keys = "GA", .prompts = {}, .dialog = ga_tds};
const procedure export_davinci_labelled_tds_procedure{
    .menu = menu_id::ttg, .keys = "GB", .prompts = {}, .dialog = gb_tds};
const procedure export_gml_procedure{
    .menu = menu_id::ttg, .keys = "GC", .prompts = {}, .dialog = export_gml};
const procedure export_node_edge_list_procedure{
    .menu = menu_id::ttg, .keys = "GD", .prompts = {}, .dialog = export_node_edge_list};
const procedure export_davinci_ads_procedure{
    .menu = menu_id::atg, .keys = "GA", .prompts = {}, .dialog = ga_ads};
const procedure export_davinci_labelled_ads_procedure{
    .menu = menu_id::atg, .keys = "GB", .prompts = {}, .dialog = gb_ads};

}  // namespace korv
