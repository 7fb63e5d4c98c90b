#include "app/procedures.h"

namespace korv {

procedure_table all_procedures() {
  procedure_table t;
  register_ops_procedures(t);
  register_control_procedures(t);
  register_abstraction_procedures(t);
  register_atg_procedures(t);
  register_formats_procedures(t);
  register_create_procedures(t);
  register_show_procedures(t);
  return t;
}

}  // namespace korv
