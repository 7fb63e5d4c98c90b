// STUB: binary files, to be replaced.
#include "model/io_desff.h"
#include <cstdio>
namespace korv {
namespace { io_message_sink sink; }
void set_io_message_sink(io_message_sink s) { sink = std::move(s); }
void io_message(std::string_view text) {
  if (sink) sink(text); else std::fwrite(text.data(), 1, text.size(), stderr);
}
std::string tds_extension(int32_t kind) { return kind == -1 ? ".DAT" : ".TDS"; }
std::string ads_extension(int32_t kind) { return kind == -1 ? ".DAT" : ".ADS"; }
int64_t store_tds(const std::string&, const des&) { return 0; }
int64_t store_ads(const std::string&, const des&) { return 0; }
bool load_tds(const std::string&, int32_t, des&) { return false; }
bool load_ads(const std::string&, int32_t, des&) { return false; }
bool import_des(const std::string&, int32_t, des&) { return false; }
std::string tds_bytes(const des&) { return {}; }
std::string ads_bytes(const des&) { return {}; }
}  // namespace korv
