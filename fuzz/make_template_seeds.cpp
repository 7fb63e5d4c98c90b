// Writes the template seeds: the blank ATS and AAS that Create offers and the
// templates filled in from the given TDS and ADS files.
//   make_template_seeds OUT_DIR TDS_BASE ADS_BASE   (paths without extension)
#include <cstdio>
#include <string>

#include "formats/templates.h"
#include "model/io_desff.h"

int main(int argc, char** argv) {
  using namespace korv;
  if (argc != 4) {
    std::fputs("usage: make_template_seeds OUT_DIR TDS_BASE ADS_BASE\n", stderr);
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  std::string error;
  des t, a;
  if (!load_tds(argv[2], 0, t) || !load_ads(argv[3], 0, a)) return 1;
  bool ok = write_template_file(out + "BLANK.ATS", blank_template("BLANK", template_kind::ats), error) &&
            write_template_file(out + "BLANK.AAS", blank_template("BLANK", template_kind::aas), error) &&
            write_template_file(out + "FILLED.ATS", filled_template("FILLED", template_kind::ats, t), error) &&
            write_template_file(out + "FILLED.AAS", filled_template("FILLED", template_kind::aas, a), error);
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  return ok ? 0 : 1;
}
