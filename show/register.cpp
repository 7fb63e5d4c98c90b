#include "shell/menus.h"
#include "show/show.h"

namespace korv {

void register_show_procedures(procedure_table& t) {
  t.ttg.push_back({"SE", show_tds});
  t.atg.push_back({"SE", show_ads});
}

}  // namespace korv
