/*
 * Forks child processes for tests and turns how each one ended into a child_result. The two
 * waiting runners take the same path: create an empty temporary file, flush stdio, fork, point the
 * child's descriptor 2 at that file, wait, then read the file back and delete it. start_korv has
 * neither the file nor the wait, so its caller has to reap the pid, which wait_child can do.
 */
#include "support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korv::test {
namespace {

std::string slurp_and_remove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  ::unlink(path.c_str());
  return ss.str();
}

std::string err_file() {
  char tmpl[] = "/tmp/korv-child-err-XXXXXX";
  int fd = ::mkstemp(tmpl);
  // Only the name is kept: the child opens the file again without O_CREAT, so it must already
  // exist.
  if (fd >= 0) ::close(fd);
  return tmpl;
}

}  // namespace

child_result wait_child(pid_t pid) {
  child_result r;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
  }
  // Exit status 3 gives exited true, status 3, signal 0; death by SIGALRM gives exited false,
  // status -1, signal SIGALRM.
  r.exited = WIFEXITED(st);
  r.status = r.exited ? WEXITSTATUS(st) : -1;
  r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  return r;
}

child_result run_korv(const std::vector<std::string>& args, const std::function<void()>& in_child,
                      int timeout_s) {
  const std::string err = err_file();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(err.c_str(), O_WRONLY | O_TRUNC);
    if (fd >= 0) ::dup2(fd, 2);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    // A pending alarm survives execv, so the limit covers in_child and the program together.
    if (timeout_s > 0) ::alarm(unsigned(timeout_s));
    if (in_child) in_child();
    std::vector<char*> argv;
    static std::string name = "korv";
    argv.push_back(name.data());
    std::vector<std::string> copy = args;
    // argv points into the strings of copy, so copy must not change after this loop.
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(KORV_BINARY, argv.data());
    ::_exit(127);
  }
  child_result r = wait_child(pid);
  r.err = slurp_and_remove(err);
  return r;
}

child_result run_forked(const std::function<int()>& body, int timeout_s) {
  const std::string err = err_file();
  // The child flushes its own copy of the stdio buffers before it exits, so text still pending
  // here would come out twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(err.c_str(), O_WRONLY | O_TRUNC);
    if (fd >= 0) ::dup2(fd, 2);
    if (timeout_s > 0) ::alarm(unsigned(timeout_s));
    int rc = body();
    // _exit does not flush stdio, and it passes on only the low 8 bits of rc: 256 arrives as 0.
    std::fflush(nullptr);
    ::_exit(rc);
  }
  child_result r = wait_child(pid);
  r.err = slurp_and_remove(err);
  return r;
}

pid_t start_korv(const std::vector<std::string>& args) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    std::vector<char*> argv;
    static std::string name = "korv";
    argv.push_back(name.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(KORV_BINARY, argv.data());
    ::_exit(127);
  }
  return pid;
}

pid_t gone_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  wait_child(pid);
  return pid;
}

}  // namespace korv::test
