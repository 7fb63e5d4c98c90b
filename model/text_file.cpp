/*
 * Repeats partial writes into a temporary and commits only when none failed; otherwise the
 * temporary's destructor removes it on return.
 */
#include "model/text_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "model/safe_file.h"

namespace korv {

bool write_text_file(const std::string& path, std::string_view bytes, std::string& error) {
  temp_file tmp;
  int err = 0;
  if (!open_temp(path, tmp)) {
    err = errno;
  } else {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(tmp.fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of zero bytes sets no errno; EIO keeps err from staying 0, which would commit a
        // truncated file.
        err = n < 0 ? errno : EIO;
        break;
      }
      done += size_t(n);
    }
    if (err == 0 && commit_temp(tmp) != commit_status::ok) err = errno;
  }
  if (err == 0) return true;
  error = "Cannot write " + path + ": " + std::strerror(err);
  return false;
}

}  // namespace korv
