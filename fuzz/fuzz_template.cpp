// The template reader on any text, both kinds and both modes: the modes agree
// on whether a template is accepted, and an accepted template written out
// again reads back as the same DES.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korv;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (template_kind k : {template_kind::ats, template_kind::aas}) {
    template_result report = read_template_text(text, k, template_mode::report);
    template_result batch = read_template_text(text, k, template_mode::batch);
    if (report.ok() != batch.ok()) std::abort();
    if (!batch.ok()) continue;
    if (!(report.d == batch.d)) std::abort();
    const std::string again = filled_template("X", k, batch.d);
    template_result back = read_template_text(again, k, template_mode::batch);
    if (!back.ok() || !(back.d == batch.d)) std::abort();
  }
  return 0;
}
