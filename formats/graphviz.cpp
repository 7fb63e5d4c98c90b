#include "formats/graphviz.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "formats/text_buf.h"

namespace korv {
namespace {

namespace fs = std::filesystem;
using fmt::text_buf;

bool is_executable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// A file descriptor closed on every way out.
struct fd_guard {
  int fd = -1;
  explicit fd_guard(int f = -1) : fd(f) {}
  fd_guard(const fd_guard&) = delete;
  fd_guard& operator=(const fd_guard&) = delete;
  ~fd_guard() { reset(); }
  void reset() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A file removed on every way out unless kept.
struct file_guard {
  std::string path;
  file_guard() = default;
  file_guard(const file_guard&) = delete;
  file_guard& operator=(const file_guard&) = delete;
  ~file_guard() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    left -= size_t(w);
  }
  return true;
}

// A unique file made from `pattern` (ending in XXXXXX); its descriptor, or
// -1.  `pattern` receives the name.
int make_unique_file(std::string& pattern) {
  return ::mkostemp(pattern.data(), O_CLOEXEC);
}

// The child's side of a start: standard input and output (and standard
// error unless `err_fd` names another) on /dev/null, then exec.  On failure
// the errno goes up the status pipe.  Only async-signal-safe calls here.
[[noreturn]] void exec_child(const char* const* argv, int null_fd, int err_fd, int status_fd,
                             const char* work_dir, bool own_session, const sigset_t* old_mask) {
  // A session of its own: no controlling terminal, and a group that can be
  // ended as a whole.
  if (own_session) ::setsid();
  // The workbench's handlers restore the terminal; the child must not.
  // Signals stay blocked (since before the fork) until they are reset.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGWINCH}) ::signal(sig, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, old_mask, nullptr);
  int err = 0;
  if (work_dir && ::chdir(work_dir) != 0) err = errno;
  if (err == 0 && (::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 ||
                   ::dup2(err_fd >= 0 ? err_fd : null_fd, 2) < 0))
    err = errno;
  if (err == 0) {
    ::execv(argv[0], const_cast<char* const*>(argv));
    err = errno;
  }
  ssize_t ignored = ::write(status_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Forks and execs; -1 when the program could not be started (the child, if
// any, has been reaped).  `err_fd` >= 0 takes the child's standard error.
pid_t start_child(const std::vector<std::string>& args, const char* work_dir, int err_fd,
                  bool own_session) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  fd_guard null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd.fd < 0) return -1;
  int st[2];
  if (::pipe2(st, O_CLOEXEC) != 0) return -1;
  fd_guard st_read(st[0]), st_write(st[1]);
  sigset_t all, old_mask;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &old_mask);
  pid_t pid = ::fork();
  if (pid == 0)
    exec_child(argv.data(), null_fd.fd, err_fd, st_write.fd, work_dir, own_session, &old_mask);
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) return -1;
  st_write.reset();
  int err = 0;
  ssize_t r;
  do {
    r = ::read(st_read.fd, &err, sizeof err);
  } while (r < 0 && errno == EINTR);
  if (r > 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

std::string dot_date(const std::tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%4d.%02d.%02d/%02d:%02d ", 1900 + t.tm_year, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min);
  return buf;
}

}  // namespace

std::string dot_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

namespace {

void dot_text(text_buf& o, const des& d, std::string_view name, dot_kind k, const std::tm& when) {
  o.str("digraph finite_state_machine {\n");
  o.str("graph [label = \"\\n\\n");
  o.str(k == dot_kind::ads ? "ATG of TDES " : "TTG of TDES ");
  o.str(dot_escape(name));
  o.str(" \\n");
  o.str(dot_date(when));
  o.str("\"];\n");
  o.str("rankdir=LR;\n");
  o.str("node [shape = doublecircle]; ");
  bool any_marked = false;
  for (size_t i = 0; i < d.states.size(); ++i) {
    if (!is_marked(d.states[i])) continue;
    o.num(long(i));
    o.ch(' ');
    any_marked = true;
  }
  if (any_marked) o.str(";\n");
  if (!d.states.empty()) {
    o.str("node [shape = circle];\n");
    o.str("a [color = white, fontsize = 0.1, fontcolor = white, length = 0.3, width = 0.3, "
          "fixedsize = true];\n");
    o.str("a -> 0;\n");
    if (d.states.size() == 1 && d.states[0].trans.empty()) o.ch('0');

    // The vocal outputs that show on edges, looked up per target; kept
    // apart from the states so that a large DES is not walked at random.
    std::vector<int16_t> voc;
    for (size_t i = 0; i < d.states.size(); ++i) {
      const int v = vocal_output(d.states[i]);
      if (v >= 1 && v <= 999) {
        if (voc.empty()) voc.assign(d.states.size(), 0);
        voc[i] = int16_t(v);
      }
    }
    // Each state's "j -> " and each label are made once, in 16-byte slots
    // copied whole (the buffer keeps room behind the text).
    struct slot {
      char text[16];
      uint8_t len;
    };
    std::vector<slot> labels(1024);
    for (int e = 0; e < 1024; ++e) {
      slot& l = labels[size_t(e)];
      std::memset(l.text, 0, sizeof l.text);
      if (e == 1000) {
        l.len = 0;  // "/" and the output, or a blank (below)
      } else if (e == 0 && k == dot_kind::tds) {
        std::memcpy(l.text, "tick", 4);
        l.len = 4;
      } else {
        l.len = uint8_t(text_buf::digits_at(l.text, unsigned(e)) - l.text);
      }
    }
    for (size_t j = 0; j < d.states.size(); ++j) {
      const std::vector<des_tran>& ts = d.states[j].trans;
      if (ts.empty()) continue;
      slot prefix;
      char* pe = text_buf::digits_at(prefix.text, j);
      std::memcpy(pe, " -> ", 4);
      prefix.len = uint8_t(pe + 4 - prefix.text);
      for (const des_tran& t : ts) {
        char* p = o.room(96);
        char* start = p;
        std::memcpy(p, prefix.text, 16);
        p += prefix.len;
        if (t.target >= 0)
          p = text_buf::digits_at(p, unsigned(t.target));
        else
          p += std::snprintf(p, 16, "%ld", long(t.target));
        std::memcpy(p, "  [ label = \"", 13);
        p += 13;
        const int v = !voc.empty() && t.target >= 0 && size_t(t.target) < voc.size()
                          ? voc[size_t(t.target)]
                          : 0;
        if (t.event < 1024) {
          std::memcpy(p, labels[t.event].text, 16);
          p += labels[t.event].len;
        } else {
          p = text_buf::digits_at(p, t.event);
        }
        if (t.event == 1000 && v == 0) *p++ = ' ';
        if (v != 0) {
          *p++ = '/';
          p = text_buf::digits_at(p, unsigned(v));
        }
        std::memcpy(p, "\" ];\n", 5);
        p += 5;
        o.advance(size_t(p - start));
      }
    }
  }
  o.ch('}');
}

}  // namespace

std::string write_dot(const des& d, std::string_view name, dot_kind k, const std::tm& when) {
  text_buf o(1024 + size_t(transition_count(d)) * 34);
  dot_text(o, d, name, k, when);
  return o.take();
}

bool write_dot_to(int fd, const des& d, std::string_view name, dot_kind k, const std::tm& when) {
  bool ok = true;
  const std::function<void(std::string_view)> out = [&](std::string_view piece) {
    if (ok) ok = write_all(fd, piece);
  };
  text_buf o(size_t(1) << 18, out);
  dot_text(o, d, name, k, when);
  o.finish();
  return ok;
}

std::string find_program(std::string_view name) {
  if (name.empty()) return {};
  std::error_code ec;
  if (name.find('/') != std::string_view::npos) {
    std::string p = fs::absolute(fs::path(name), ec).lexically_normal().string();
    return !ec && is_executable_file(p) ? p : std::string();
  }
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "/usr/bin:/bin";
  while (!path.empty()) {
    size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
    // An empty entry would mean the current directory; a program is not
    // picked up from there unasked.
    if (dir.empty()) continue;
    fs::path p = fs::absolute(fs::path(dir) / fs::path(name), ec);
    if (!ec && is_executable_file(p.string())) return p.lexically_normal().string();
  }
  return {};
}

std::string find_dot() {
  std::error_code ec;
  fs::path local = fs::current_path(ec) / "GRAPHVIZ" / "dot";
  if (!ec && is_executable_file(local.string())) return local.string();
  return find_program("dot");
}

dot_result run_dot(const std::string& dot_program, const std::function<bool(int fd)>& write_text,
                   std::string_view format, const std::string& image_path,
                   const std::string& work_dir) {
  dot_result res;
  std::error_code ec;
  // The DOT text: a private temporary file, never a name of the user
  // directory.
  file_guard text_file;
  std::string text_name = (fs::temp_directory_path(ec) / "korv-dot-XXXXXX").string();
  if (ec) text_name = "/tmp/korv-dot-XXXXXX";
  {
    fd_guard fd(make_unique_file(text_name));
    if (fd.fd < 0) {
      res.status = dot_status::no_temp_file;
      res.detail = text_name;
      return res;
    }
    text_file.path = text_name;
    bool ok = write_text(fd.fd);
    if (::close(fd.fd) != 0) ok = false;
    fd.fd = -1;
    if (!ok) {
      res.status = dot_status::no_temp_file;
      res.detail = text_name;
      return res;
    }
  }
  // The image goes beside its final place first and replaces it only when
  // dot has done well.
  const std::string image_abs = fs::absolute(fs::path(image_path), ec).string();
  file_guard image_tmp;
  {
    fs::path ip(image_abs);
    std::string tmp = (ip.parent_path() / ("." + ip.filename().string() + "-XXXXXX")).string();
    fd_guard fd(make_unique_file(tmp));
    if (fd.fd < 0) {
      res.status = dot_status::no_temp_file;
      res.detail = image_abs;
      return res;
    }
    image_tmp.path = tmp;
    // A unique file is private; the picture is filed as any other file is.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.fd, 0666 & ~mask);
  }
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) {
    res.status = dot_status::cannot_start;
    return res;
  }
  fd_guard err_read(err[0]), err_write(err[1]);
  const std::string work_abs = fs::absolute(fs::path(work_dir), ec).string();
  pid_t pid = start_child({dot_program, "-T" + std::string(format), "-o", image_tmp.path,
                           text_file.path},
                          work_abs.c_str(), err_write.fd, false);
  err_write.reset();
  if (pid < 0) {
    res.status = dot_status::cannot_start;
    return res;
  }
  // dot's messages stay off the screen; a little of them is kept to tell a
  // missing image format from other failures.
  char buf[4096];
  for (;;) {
    ssize_t r = ::read(err_read.fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (res.detail.size() < 65536) res.detail.append(buf, size_t(r));
  }
  const int status = wait_child(pid);
  const bool exited_ok = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  struct stat st;
  const bool has_image = ::stat(image_tmp.path.c_str(), &st) == 0 && st.st_size > 0;
  if (!exited_ok || !has_image) {
    res.status = res.detail.find("not recognized") != std::string::npos ? dot_status::no_format
                                                                         : dot_status::no_image;
    return res;
  }
  if (::rename(image_tmp.path.c_str(), image_abs.c_str()) != 0) {
    res.status = dot_status::no_temp_file;
    res.detail = image_abs;
    return res;
  }
  image_tmp.path.clear();
  res.detail.clear();
  return res;
}

std::string find_viewer() {
  if (const char* v = std::getenv("KORV_VIEWER"); v && *v) return find_program(v);
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(w && *w)) return {};
  // Viewers that stay until they are ended, so that Enter can end them.
  static constexpr const char* viewers[] = {"feh", "nsxiv", "sxiv", "imv", "eog",
                                            "ristretto", "gpicview", "display"};
  for (const char* v : viewers)
    if (std::string p = find_program(v); !p.empty()) return p;
  return find_program("xdg-open");
}

bool viewer_process::start(const std::string& program, const std::string& image) {
  end();
  if (program.empty()) return false;
  pid_t pid = start_child({program, image}, nullptr, -1, true);
  if (pid < 0) return false;
  pid_ = pid;
  return true;
}

void viewer_process::end() noexcept {
  if (pid_ <= 0) return;
  int status;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) {
    // Still running: the viewer and whatever it started in its group.
    if (::kill(-pid_, SIGTERM) != 0) ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      r = ::waitpid(pid_, &status, WNOHANG);
      if (r != 0) break;
      ::usleep(10000);
    }
    if (r == 0) {
      if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  pid_ = -1;
}

}  // namespace korv
