#include "create/create.h"
#include "shell/menus.h"

namespace korv {

void register_create_procedures(procedure_table& t) {
  t.ttg.push_back({"0", create_tds});
  t.atg.push_back({"0", create_ads});
}

}  // namespace korv
