// Files of the user directory that must never be left torn: a file replaced
// whole goes through a temporary beside it (written, synced, renamed over
// the target, the directory synced), and a record appended to a text file
// goes in as one write under an exclusive advisory lock, cut back when it did
// not go in whole.
//
// Every temporary, of a store or of an append, is named
// TARGET.korv-tmp-PID-SERIAL beside its target, so that one left by a killed
// process can be recognised and removed: at start-up, and before each store
// and each append to the same target.  An append's temporary (its journal)
// holds the target's length before the append; when its process is gone and
// the target stopped short of the appended length, the target is cut back to
// that length first, so a history always ends on a whole record.
#pragma once

#include <string>
#include <string_view>

namespace korv {

// True when `file_name` (no directory part) is a temporary; `target` then
// receives the target's file name and `pid` the process that made it.
bool parse_temp_name(std::string_view file_name, std::string& target, long& pid);

// Removes from `dir` (with or without a trailing '/') the temporaries whose
// process is gone: of the file named `target` only, or of every target when
// `target` is empty.  Returns how many were removed.
int remove_stale_temps(const std::string& dir, std::string_view target = {});

// A temporary being written for `target`.  Discarded (closed and removed)
// when it goes out of scope uncommitted, also on an exception.
struct temp_file {
  std::string target;
  std::string path;
  int fd = -1;
  temp_file() = default;
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  ~temp_file();
  void discard() noexcept;
};
// Creates a fresh temporary for `target` (stale ones of the same target are
// removed first).  False with errno set when none can be made.
bool open_temp(const std::string& target, temp_file& out);
// Syncs and closes the temporary, renames it over its target and syncs the
// directory.  On failure (errno set) the temporary is removed and the target
// left as it was.
enum class commit_status { ok, write_failed, rename_failed };
commit_status commit_temp(temp_file& t);

enum class append_status {
  ok,
  cannot_open,  // errno tells why
  not_regular,  // a FIFO, a directory, a device...
  short_write,  // not all of it went in; the file is back at its old length
};
// Appends `bytes` to `path` (created when missing) as one write, under an
// exclusive lock on the file, without blocking on a file that is not a
// regular file.  errno is kept from the failing call.
append_status append_whole(const char* path, std::string_view bytes);

// True when `path` names a regular file (symbolic links followed).
bool is_regular_file(const std::string& path);

}  // namespace korv
