// The one way a text file (template, listing, export) reaches the disk: the
// bytes go to a temporary file beside it (see safe_file.h), which is synced
// and renamed over the old one only when every write has succeeded, so a
// failed write never destroys an existing file.
#pragma once

#include <string>
#include <string_view>

namespace korv {

// False with "Cannot write PATH: reason" in `error` when the file could not
// be written; the old file, if any, is then left as it was.
bool write_text_file(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace korv
