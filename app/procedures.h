// Every procedure the workbench offers: the one table of rows.
#pragma once

#include <vector>

#include "shell/menus.h"
#include "shell/procedure.h"

namespace korv {

const std::vector<const procedure*>& procedure_rows();
procedure_table all_procedures();

}  // namespace korv
