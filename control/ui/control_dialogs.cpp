/*
 * Ties the Supcon and Condat computations to the shell through two procedure tables, each giving
 * the prompts and a compute function that takes its loaded inputs from a call and leaves its
 * result there. Both functions first check the forcible events of the two inputs and return
 * without a result when the check fails. Supcon works on flat inputs, Condat on editable ones, and
 * Condat also puts its verdict on the screen and in the record.
 */
#include <string>

#include "console/console.h"
#include "control/condat.h"
#include "control/supcon.h"
#include "control/ui/control_procedures.h"
#include "ops/product.h"

namespace korv {
namespace {

void supcon_compute(call& c) {
  if (!c.flat_consistent(forcible_consistent_tds, "TDS", forcible_culprits_tds)) return;
  c.flat_result = supcon_flat(c.flat_in[0], c.flat_in[1]);
  c.flat = true;
}

// The verdict on the screen (rows 19 and 20), with the loop state that
// decides it when the supervisor is not controllable.
void show_condat_verdict(const call& c, const condat_result& r) {
  if (!c.out.screen) return;
  con::clear_row(19);
  con::put(c.in_names[1] + (r.controllable ? " is controllable with respect to "
                                           : " is NOT controllable with respect to ") +
           c.in_names[0] + ".");
  if (r.controllable) return;
  const loop_culprit& k = r.culprit;
  con::clear_row(20);
  // Tick may be preempted by forcing, so its culprit is a state where tick is disabled and no
  // forcible event makes up for it.
  if (k.event == TICK)
    con::cprintf("At plant state %d, supervisor state %d: tick is disabled, nothing forced.",
                 int(k.plant_state), int(k.sup_state));
  else
    con::cprintf("At plant state %d, supervisor state %d: uncontrollable %d is disabled.",
                 int(k.plant_state), int(k.sup_state), int(k.event));
}

void condat_compute(call& c) {
  if (!c.consistent(forcible_consistent_tds, "TDS", forcible_culprits_tds)) return;
  condat_result r = condat(c.in[0], c.in[1]);
  // Releases the supervisor early; from here on only r and the input names are read.
  c.in[1] = des{};
  show_condat_verdict(c, r);
  c.result = std::move(r.data);
  c.tail = r.controllable ? "  Controllable." : "  Uncontrollable.";
  c.counts = record_counts::left_out;
}

}  // namespace

// The table's flat_inputs setting belongs with supcon_compute, which reads flat_in and not in; the
// order of the input prompts makes the plant index 0.
const procedure supcon_procedure{
    .record = "Supcon",
    .menu = menu_id::ttg,
    .keys = "5",
    .title = "SUPCON",
    .signature = "TDS3 = SUPCON (TDS1, TDS2)",
    .prompts = {{prompt_kind::input, "Enter name of plant generator TDS1 .............  ", ".TDS"},
                {prompt_kind::input, "Enter name of legal language generator TDS2 ....  ", ".TDS"},
                {prompt_kind::line, "Enter name of supremal"},
                {prompt_kind::output, "  controllable sublanguage generator TDS3 ......  ", ".TDS"}},
    .compute = supcon_compute,
    .flat_inputs = true,
};

const procedure condat_procedure{
    .record = "Condat",
    .menu = menu_id::ttg,
    .keys = "7",
    .title = "CONDAT",
    .signature = "DAT3 = CONDAT (TDS1, TDS2)",
    .prompts = {{prompt_kind::input, "Enter name of plant generator TDS1 ......  ", ".TDS"},
                {prompt_kind::input, "Enter name of supervisor TDS2 ...........  ", ".TDS"},
                {prompt_kind::output, "Enter name of control data file DAT3 ....  ", ".DAT"}},
    .compute = condat_compute,
};

}  // namespace korv
