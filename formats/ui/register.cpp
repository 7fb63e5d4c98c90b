#include "shell/menus.h"

namespace korv {

void register_formats_procedures(procedure_table& t) {
  (void)t;
}

}  // namespace korv
