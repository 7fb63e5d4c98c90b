// The binary DES files of the user directory: name.TDS, name.ADS and name.DAT
// (control data, kind -1), and the import of untimed name.DES files.  All
// numbers are little-endian.  Callers pass the path without extension (the
// user directory + the name); the extension follows from the operation and
// the kind.
//
// Messages (could not open, bad signature, damaged file, write errors) go to
// the io message sink, which the console shell points at the screen; on the
// standard error stream each ends its line.  A store writes a temporary file
// beside the target (see safe_file.h), syncs it and renames it over the
// target, so a failed store never destroys an existing file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/des.h"
#include "model/flat_graph.h"

namespace korv {

// Where load and store messages go (default: the standard error stream).
using io_message_sink = std::function<void(std::string_view)>;
void set_io_message_sink(io_message_sink sink);
void io_message(std::string_view text);

// ".TDS"/".DAT" and ".ADS"/".DAT" by kind (0 / -1).
std::string tds_extension(int32_t kind);
std::string ads_extension(int32_t kind);

// Store: returns the file size in bytes, 0 on failure (message sent).
// A DES the format cannot hold (too many states, a state with more than
// 32767 transitions) is refused with a message and nothing is written.
int64_t store_tds(const std::string& base_path, const des& d);
int64_t store_ads(const std::string& base_path, const des& d);
// The same file from the flat view (origins and timers when state 0 has them).
int64_t store_tds(const std::string& base_path, const flat_graph& g);
int64_t store_tds(const std::string& base_path, const flat_graph& g, int32_t kind);
// As above, filed as a file of `kind` whatever the kind `d` carries: a
// procedure files under the extension of its output.
int64_t store_tds(const std::string& base_path, const des& d, int32_t kind);
int64_t store_ads(const std::string& base_path, const des& d, int32_t kind);

// Load: true on success.  `kind` on entry picks the extension (-1 = .DAT);
// the loaded DES carries the kind stored in the file.  A damaged or foreign
// file is refused with a message; `out` is then left empty.
bool load_tds(const std::string& base_path, int32_t kind, des& out);
bool load_ads(const std::string& base_path, int32_t kind, des& out);
// Load TDS straight into the flat view, for procedures that only read their
// input: the same checks, messages and result as load_tds + to_flat.
bool load_tds(const std::string& base_path, int32_t kind, flat_graph& out);

// Untimed import of base_path + ".DES" (".DAT" for kind -1); no messages.
bool import_des(const std::string& base_path, int32_t kind, des& out);

// The bytes a store would write (for tests and benchmarks).
std::string tds_bytes(const des& d);
std::string ads_bytes(const des& d);
std::string tds_bytes(const flat_graph& g);

}  // namespace korv
