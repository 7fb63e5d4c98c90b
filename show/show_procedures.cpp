// The rows of the viewers: no record, no file, a dialog of their own.
#include "show/show.h"
#include "show/show_text.h"

namespace korv {

const procedure show_tds_procedure{.menu = menu_id::ttg, .keys = "SE", .dialog = show_tds_dialog};
const procedure show_ads_procedure{.menu = menu_id::atg, .keys = "SE", .dialog = show_ads_dialog};
const procedure show_dat_procedure{.menu = menu_id::ttg, .keys = "SA", .dialog = show_dat_dialog};
const procedure show_txt_procedure{.menu = menu_id::ttg, .keys = "SX", .dialog = show_txt_dialog};

}  // namespace korv
