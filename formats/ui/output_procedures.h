// The procedures that turn a stored DES into documents and pictures: FE
// (template, text or PostScript listing of a TDS or ADS), FA (text or
// PostScript listing of control data), GA/GB/GC/GD (graph files .DAV for
// outside graph tools), CE (a GIF or JPEG picture through Graphviz's dot)
// and DE (the picture shown with an image viewer until Enter).  None of
// them writes a history record, so none has a batch form.
//
// Every output goes through a temporary file and a rename; a file that
// cannot be written gives "Could not create file: %s" and the return
// prompt, never a false confirmation.
#pragma once

#include "shell/procedure.h"

namespace korv {

extern const procedure file_tds_listing_procedure;  // TTG FE
extern const procedure file_ads_listing_procedure;  // ATG FE
extern const procedure file_dat_listing_procedure;  // TTG FA

extern const procedure export_davinci_tds_procedure;           // TTG GA
extern const procedure export_davinci_labelled_tds_procedure;  // TTG GB
extern const procedure export_gml_procedure;                   // TTG GC
extern const procedure export_node_edge_list_procedure;        // TTG GD
extern const procedure export_davinci_ads_procedure;           // ATG GA
extern const procedure export_davinci_labelled_ads_procedure;  // ATG GB

extern const procedure convert_tds_procedure;  // TTG CE
extern const procedure convert_ads_procedure;  // ATG CE
extern const procedure display_tds_procedure;  // TTG DE
extern const procedure display_ads_procedure;  // ATG DE

// The message of an output file that could not be written, on row 22.
void show_could_not_create(const std::string& path);

}  // namespace korv
