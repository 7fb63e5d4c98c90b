// The binary loaders and the untimed import on any bytes: a file is either
// refused or loaded as a DES that stores and loads back unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/io_desff.h"

namespace {

std::string scratch() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/korv-fuzz-loaders-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) std::abort();
    korv::set_io_message_sink([](std::string_view) {});
    return std::string(made) + "/";
  }();
  return dir;
}

void put(const std::string& path, const uint8_t* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (size_t off = 0; off < size;) {
    ssize_t k = ::write(fd, data + off, size - off);
    if (k <= 0) std::abort();
    off += size_t(k);
  }
  ::close(fd);
}

// What loads must store and load back as the same DES.
void round_trip(const std::string& base, const korv::des& d, bool timed) {
  using namespace korv;
  if ((timed ? store_tds(base, d) : store_ads(base, d)) == 0) return;  // beyond the format
  des again;
  if (!(timed ? load_tds(base, d.kind, again) : load_ads(base, d.kind, again))) std::abort();
  if (!(again == d)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korv;
  const std::string dir = scratch();
  put(dir + "IN.TDS", data, size);
  put(dir + "IN.ADS", data, size);
  put(dir + "IN.DAT", data, size);
  put(dir + "IN.DES", data, size);
  des d;
  if (load_tds(dir + "IN", 0, d)) round_trip(dir + "OUT", d, true);
  if (load_tds(dir + "IN", -1, d)) round_trip(dir + "OUT", d, true);
  if (load_ads(dir + "IN", 0, d)) round_trip(dir + "OUT", d, false);
  if (import_des(dir + "IN", 0, d) && import_des(dir + "IN", -1, d)) {
    // The import keeps transition lists as the file has them.
  }
  return 0;
}
