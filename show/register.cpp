#include "shell/menus.h"

namespace korv {

void register_show_procedures(procedure_table& t) {
  (void)t;
}

}  // namespace korv
