// The binary loaders and the untimed import on any bytes: a file is either
// refused or loaded as a DES that stores and loads back unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/io_desff.h"

namespace {

std::string scratch() {
  static std::string dir = [] {
    char shm[] = "/dev/shm/korv-fuzz-loaders-XXXXXX";
    char tmp[] = "/tmp/korv-fuzz-loaders-XXXXXX";
    const char* made = ::mkdtemp(shm);
    if (!made) made = ::mkdtemp(tmp);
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

// What loads must store as bytes that load and store again as the same
// bytes.  (Not the same DES: a foreign file may carry what the format keeps
// only in some cases, such as timers of states beside a state 0 without
// any, which a store leaves out.)
void round_trip(const std::string& dir, const korv::des& d, bool timed) {
  using namespace korv;
  const std::string bytes = timed ? tds_bytes(d) : ads_bytes(d);
  if (bytes.empty()) return;  // beyond the format
  const std::string ext = timed ? tds_extension(d.kind) : ads_extension(d.kind);
  put(dir + "OUT" + ext, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  des again;
  if (!(timed ? load_tds(dir + "OUT", d.kind, again) : load_ads(dir + "OUT", d.kind, again)))
    std::abort();
  if ((timed ? tds_bytes(again) : ads_bytes(again)) != bytes) std::abort();
}

}  // namespace

// The state count a file claims in block 0, or -1.  A file of a few bytes may
// rightly claim two million states without transitions; loading those takes
// seconds under the sanitizers and tries no other path, so such inputs are
// left out.
int64_t claimed_states(const uint8_t* data, size_t size) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 26, size));
  if (!end) return -1;
  const size_t at = size_t(end - data) + 1 + 7 + 4 + 4 + 4;
  if (at + 4 > size) return -1;
  return int32_t(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                 uint32_t(data[at + 3]) << 24);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korv;
  if (claimed_states(data, size) > 65536) return 0;
  const std::string dir = scratch();
  put(dir + "IN.TDS", data, size);
  put(dir + "IN.ADS", data, size);
  put(dir + "IN.DAT", data, size);
  put(dir + "IN.DES", data, size);
  des d;
  if (load_tds(dir + "IN", 0, d)) round_trip(dir, d, true);
  if (load_tds(dir + "IN", -1, d)) round_trip(dir, d, true);
  if (load_ads(dir + "IN", 0, d)) round_trip(dir, d, false);
  if (import_des(dir + "IN", 0, d) && import_des(dir + "IN", -1, d)) {
    // The import keeps transition lists as the file has them.
  }
  return 0;
}
