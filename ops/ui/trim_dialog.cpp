/*
 * Puts trimming and breadth-first recoding of a TDS or an ADS behind four menu entries. Each
 * compute function moves the first input into the result and lets the operation rewrite it there,
 * so the input must not be read afterwards. The TDS and ADS entries share keys and differ by menu,
 * file extension and record name.
 */
#include "ops/reach.h"
#include "ops/ui/trim_procedures.h"

namespace korv {
namespace {

void trim_tds_compute(call& c) {
  c.result = std::move(c.in[0]);
  trim_tds(c.result);
}
void trim_ads_compute(call& c) {
  c.result = std::move(c.in[0]);
  trim_ads(c.result);
}
void recode_tds_compute(call& c) {
  c.result = std::move(c.in[0]);
  bfs_recode_tds(c.result);
}
void recode_ads_compute(call& c) {
  c.result = std::move(c.in[0]);
  bfs_recode_ads(c.result);
}

// Both Trim entries attach this to their new_name prompt; the output prompts of Recode carry no
// question.
constexpr const char* new_name_question = "Assign new name to %s?   (*y/n)   ";

}  // namespace

const procedure trim_tds_procedure{
    .record = "Trim",
    .menu = menu_id::ttg,
    .keys = "2",
    .title = "TRIM",
    .signature = "DES2 = TRIM (DES1)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 to be trimmed ....  ", ".TDS"},
                {prompt_kind::new_name, "Enter new name for TDS2 ....  ", ".TDS",
                 new_name_question}},
    .compute = trim_tds_compute,
};

// A batch run picks its entry by exact record name and ignores the menu, so ATrim must stay
// distinct from Trim; with equal names the later table entry would win.
const procedure trim_ads_procedure{
    .record = "ATrim",
    .menu = menu_id::atg,
    .keys = "2",
    .title = "TRIM",
    .signature = "DES2 = TRIM (DES1)",
    .prompts = {{prompt_kind::input, "Enter name of ADS1 to be trimmed ....  ", ".ADS"},
                {prompt_kind::new_name, "Enter new name for ADS2 ....  ", ".ADS",
                 new_name_question}},
    .compute = trim_ads_compute,
};

const procedure recode_tds_procedure{
    .record = "Recode",
    .menu = menu_id::ttg,
    .keys = "B",
    .title = "REACH & BREADTH-FIRST SEARCH RECODE",
    .signature = "TDS2 = RECODE (TDS1)",
    .prompts = {{prompt_kind::input, "Enter name of TDS1 ....  ", ".TDS"},
                {prompt_kind::output, "Enter name of TDS2 ....  ", ".TDS"}},
    .compute = recode_tds_compute,
};

const procedure recode_ads_procedure{
    .record = "ARecode",
    .menu = menu_id::atg,
    .keys = "B",
    .title = "REACH & BREADTH-FIRST SEARCH RECODE",
    .signature = "ADS2 = RECODE (ADS1)",
    .prompts = {{prompt_kind::input, "Enter name of ADS1 ....  ", ".ADS"},
                {prompt_kind::output, "Enter name of ADS2 ....  ", ".ADS"}},
    .compute = recode_ads_compute,
};

}  // namespace korv
