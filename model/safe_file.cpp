#include "model/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace korv {
namespace {

constexpr std::string_view TEMP_MARK = ".korv-tmp-";
constexpr char JOURNAL_HEAD[] = "korv-append ";

std::atomic<unsigned> serial{0};

bool process_gone(long pid) {
  if (pid <= 0 || pid > INT_MAX) return true;
  if (pid == long(::getpid())) return false;
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// `dir` + '/' + `name` into `out` (PATH_MAX bytes); false when too long.
bool join(char* out, std::string_view dir, std::string_view name) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  const bool slash = !dir.empty() && dir.back() != '/';
  const size_t need = dir.size() + (slash ? 1 : 0) + name.size();
  if (need >= PATH_MAX) return false;
  std::memcpy(out, dir.data(), dir.size());
  size_t at = dir.size();
  if (slash) out[at++] = '/';
  std::memcpy(out + at, name.data(), name.size());
  out[need] = '\0';
  return true;
}

// The directory part of `path` ("." when there is none) and its file name.
void split_path(std::string_view path, std::string_view& dir, std::string_view& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

int lock_exclusive(int fd) {
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Reads a journal: the target's length before the append and after it.
bool read_journal(const char* path, long long& before, long long& after) {
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[96];
  struct stat st;
  ssize_t k = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, buf, sizeof buf - 1) : -1;
  ::close(fd);
  if (k <= 0) return false;
  buf[k] = '\0';
  const size_t head = sizeof JOURNAL_HEAD - 1;
  if (size_t(k) < head || std::memcmp(buf, JOURNAL_HEAD, head) != 0) return false;
  return std::sscanf(buf + head, "%lld %lld", &before, &after) == 2 && before >= 0 &&
         after >= before;
}

// The journal of a process that died while appending: the target is cut back
// when the append stopped part way.  `locked_fd` is the target, already
// locked by the caller, or -1.
void roll_back(const char* journal, const char* target, int locked_fd) {
  int fd = locked_fd;
  if (fd < 0) {
    fd = ::open(target, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // Nothing left to cut back.
      ::unlink(journal);
      return;
    }
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || lock_exclusive(fd) != 0)) {
      ::close(fd);
      return;
    }
  }
  // Read under the lock: a process that got the lock first may have dealt
  // with the journal and appended since.
  long long before = 0, after = 0;
  struct stat st;
  if (read_journal(journal, before, after) && ::fstat(fd, &st) == 0 && st.st_size > before &&
      st.st_size < after)
    if (::ftruncate(fd, off_t(before)) != 0) {
      // The journal stays, so that a later start tries again.
      if (fd != locked_fd) ::close(fd);
      return;
    }
  ::unlink(journal);
  if (fd != locked_fd) ::close(fd);
}

int remove_stale(std::string_view dir, std::string_view target, int locked_fd) {
  char dir_path[PATH_MAX];
  if (!join(dir_path, dir, "")) return 0;
  struct dir_guard {
    DIR* d;
    ~dir_guard() {
      if (d) ::closedir(d);
    }
  } guard{::opendir(dir_path)};
  DIR* d = guard.d;
  if (!d) return 0;
  int removed = 0;
  std::string name_target;
  while (const dirent* e = ::readdir(d)) {
    long pid = 0;
    const std::string_view name(e->d_name);
    if (name.find(TEMP_MARK) == std::string_view::npos) continue;
    if (!parse_temp_name(name, name_target, pid)) continue;
    if (!target.empty() && name_target != target) continue;
    if (!process_gone(pid)) continue;
    char temp[PATH_MAX], goal[PATH_MAX];
    if (!join(temp, dir, name) || !join(goal, dir, name_target)) continue;
    long long before, after;
    if (read_journal(temp, before, after)) {
      roll_back(temp, goal, locked_fd >= 0 && name_target == target ? locked_fd : -1);
      ++removed;
    } else if (::unlink(temp) == 0) {
      ++removed;
    }
  }
  return removed;
}

bool sync_dir(std::string_view dir) {
  char path[PATH_MAX];
  if (!join(path, dir, "")) return false;
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

}  // namespace

bool parse_temp_name(std::string_view file_name, std::string& target, long& pid) {
  const size_t at = file_name.rfind(TEMP_MARK);
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = file_name.substr(at + TEMP_MARK.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return false;
  long p = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9' || p > INT_MAX / 10) return false;
    p = p * 10 + (c - '0');
  }
  for (char c : rest.substr(dash + 1))
    if (c < '0' || c > '9') return false;
  target.assign(file_name.substr(0, at));
  pid = p;
  return true;
}

int remove_stale_temps(const std::string& dir, std::string_view target) {
  return remove_stale(dir, target, -1);
}

temp_file::~temp_file() { discard(); }

void temp_file::discard() noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!path.empty()) ::unlink(path.c_str());
  path.clear();
}

bool open_temp(const std::string& target, temp_file& out) {
  out.discard();
  std::string_view dir, name;
  split_path(target, dir, name);
  remove_stale(dir, name, -1);
  out.target = target;
  const std::string stem = target + std::string(TEMP_MARK) + std::to_string(::getpid()) + "-";
  for (int tries = 0; tries < 100; ++tries) {
    std::string candidate = stem + std::to_string(serial++);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.fd = fd;
      out.path = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

commit_status commit_temp(temp_file& t) {
  if (t.fd < 0) return commit_status::write_failed;
  // The data first, then the name: after a power loss the target is the old
  // file or the whole new one.
  const int fd = t.fd;
  t.fd = -1;
  if ((::fsync(fd) != 0 && errno != EINVAL) || ::close(fd) != 0) {
    const int e = errno;
    t.discard();
    errno = e;
    return commit_status::write_failed;
  }
  if (std::rename(t.path.c_str(), t.target.c_str()) != 0) {
    const int e = errno;
    t.discard();
    errno = e;
    return commit_status::rename_failed;
  }
  t.path.clear();
  std::string_view dir, name;
  split_path(t.target, dir, name);
  // The rename itself lives in the directory.  It has happened; a failed sync
  // of the directory cannot undo it, so it is not a failure of the store.
  sync_dir(dir);
  return commit_status::ok;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Nothing here may throw once the file is locked: the append comes after a
// store, and the record must not be lost to an allocation.  What needs
// memory (the clean-up of stale temporaries, the journal's name) is given up
// when memory runs out.
append_status append_whole(const char* path, std::string_view bytes) {
  // O_NONBLOCK: opening a FIFO for writing would wait for a reader.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  // ENXIO: a FIFO that nobody reads.
  if (fd < 0) return errno == ENXIO ? append_status::not_regular : append_status::cannot_open;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return append_status::not_regular;
  }
  if (lock_exclusive(fd) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return append_status::cannot_open;
  }
  std::string_view dir, name;
  split_path(path, dir, name);
  try {
    remove_stale(dir, name, fd);
  } catch (const std::bad_alloc&) {
  }
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return append_status::cannot_open;
  }
  const off_t before = st.st_size;

  // The journal: should this process die in the middle of the write, the next
  // append or start cuts the file back to `before`.  Without room for it the
  // append goes on unjournalled; a short write is still undone below.
  char journal[PATH_MAX];
  bool journalled = false;
  {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s%ld-%u", TEMP_MARK.data(), long(::getpid()), serial++);
    const size_t tl = std::strlen(tail);
    const size_t pl = std::strlen(path);
    if (pl + tl < PATH_MAX) {
      std::memcpy(journal, path, pl);
      std::memcpy(journal + pl, tail, tl + 1);
      int jfd = ::open(journal, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (jfd >= 0) {
        char text[96];
        const int n = std::snprintf(text, sizeof text, "%s%lld %lld\n", JOURNAL_HEAD,
                                    (long long)before, (long long)before + (long long)bytes.size());
        journalled = ::write(jfd, text, size_t(n)) == n;
        ::close(jfd);
        if (!journalled) ::unlink(journal);
      }
    }
  }

  ssize_t k;
  do k = ::write(fd, bytes.data(), bytes.size());
  while (k < 0 && errno == EINTR);
  append_status status = append_status::ok;
  if (k != ssize_t(bytes.size())) {
    const int e = k < 0 ? errno : ENOSPC;
    // Cut back to the old length.  Should even that fail, the journal stays
    // and the next start after this process cuts the file back.
    if (::ftruncate(fd, before) != 0) journalled = false;
    errno = e;
    status = append_status::short_write;
  }
  const int e = errno;
  if (journalled) ::unlink(journal);
  ::close(fd);
  errno = e;
  return status;
}

}  // namespace korv
