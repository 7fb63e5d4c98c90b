#include <string>

#include "control/condat.h"
#include "control/supcon.h"
#include "control/ui/control_procedures.h"
#include "ops/product.h"

namespace korv {
namespace {

void supcon_compute(call& c) {
  if (c.consistent(forcible_consistent_tds, "TDS")) c.result = supcon(c.in[0], c.in[1]);
}

void condat_compute(call& c) {
  if (!c.consistent(forcible_consistent_tds, "TDS")) return;
  condat_result r = condat(c.in[0], c.in[1]);
  c.in[1] = des{};
  c.result = std::move(r.data);
  c.tail = r.controllable ? "  Controllable." : "  Uncontrollable.";
  c.counts = record_counts::left_out;
}

}  // namespace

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
