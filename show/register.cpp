/*
 * Appends the show commands to the caller's two menu tables.
 */
#include "shell/menus.h"
#include "show/show.h"
#include "show/show_text.h"

namespace korv {

// Rows are only appended, so a second call would duplicate them.
void register_show_procedures(procedure_table& t) {
  t.ttg.push_back({"SE", show_tds});
  t.ttg.push_back({"SA", show_dat});
  t.ttg.push_back({"SX", show_txt});
  t.atg.push_back({"SE", show_ads});
}

}  // namespace korv
