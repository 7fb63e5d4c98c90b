// Every procedure the workbench offers, gathered from the folders.
#pragma once

#include "shell/menus.h"

namespace korv {

procedure_table all_procedures();

}  // namespace korv
