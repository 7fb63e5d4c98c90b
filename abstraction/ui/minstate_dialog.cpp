/*
 * Computes Minstate in place on the loaded input and declares the prompts and keys under which the
 * shell offers it.
 */
#include "abstraction/minstate.h"
#include "abstraction/ui/abstraction_procedures.h"
#include "ops/reach.h"

namespace korv {
namespace {

// The unreachable states go first, then the states are minimized.
void minstate_compute(call& c) {
  // The input is moved to avoid copying a large DES, so c.in[0] must not be read after this.
  c.result = std::move(c.in[0]);
  reach_tds(c.result);
  minimize_des(c.result);
}

}  // namespace

const procedure minstate_procedure{
    .record = "Minstate",
    .menu = menu_id::ttg,
    .keys = "9",
    .title = "MINSTATE",
    .signature = "TDS2 = MINSTATE (TDS1)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
                {prompt_kind::new_name, "Enter name of TDS2 ....  ", ".TDS",
                 "Assign new name to %s ? (*y/n)   "}},
    .compute = minstate_compute,
};

}  // namespace korv
