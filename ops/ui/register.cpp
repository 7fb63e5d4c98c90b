#include "shell/menus.h"

namespace korv {

void register_ops_procedures(procedure_table& t) {
  (void)t;
}

}  // namespace korv
