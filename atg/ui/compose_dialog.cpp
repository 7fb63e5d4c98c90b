/*
 * Composes two ADSs into a third through one compute step; the table entry supplies prompts for
 * the names and sets no dialog or batch handler.
 */
#include "ops/compose.h"
#include "atg/ui/atg_procedures.h"
#include "ops/product.h"

namespace korv {
namespace {

void compose_compute(call& c) {
  if (!c.consistent(forcible_consistent_ads, "ADS")) return;
  // A nonzero return from compose_product refuses the call with the empty-interval message.
  if (compose_product(c.in[0], c.in[1], c.result) != 0) c.refuse(std::string(EMPTY_INTERVAL_MESSAGE));
}

}  // namespace

const procedure compose_procedure{
    .record = "Comp",
    .menu = menu_id::atg,
    .keys = "4",
    .title = "COMP",
    .signature = "ADS3 = COMP (ADS1, ADS2)",
    .prompts = {{prompt_kind::input, "Enter name of ADS1 ....  ", ".ADS"},
                {prompt_kind::input, "Enter name of ADS2 ....  ", ".ADS"},
                {prompt_kind::output, "Enter name of ADS3 ....  ", ".ADS"}},
    .compute = compose_compute,
};

}  // namespace korv
