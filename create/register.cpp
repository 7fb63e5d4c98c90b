#include "shell/menus.h"

namespace korv {

void register_create_procedures(procedure_table& t) {
  (void)t;
}

}  // namespace korv
