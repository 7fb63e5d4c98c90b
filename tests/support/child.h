// Child processes for tests that need limits, signals or a second program:
// the korv program run with arguments, or a function run in a fork, each
// with its standard error caught in a file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace korv::test {

struct child_result {
  bool exited = false;  // else killed by `signal`
  int status = 0;       // exit status when exited
  int signal = 0;
  std::string err;      // what it wrote to the standard error stream
};

// Runs the korv program with `args` (after "korv"); `in_child` runs in the
// child before the exec (set limits there).  `timeout_s` > 0 kills it with
// SIGALRM after that many seconds, which shows as signal SIGALRM.
child_result run_korv(const std::vector<std::string>& args,
                      const std::function<void()>& in_child = {}, int timeout_s = 60);

// Runs `body` in a forked child whose exit status is its result.
child_result run_forked(const std::function<int()>& body, int timeout_s = 60);

// Starts the korv program without waiting; returns its pid.
pid_t start_korv(const std::vector<std::string>& args);

// Waits for `pid` and gives its result (without the error text).
child_result wait_child(pid_t pid);

// A pid whose process is gone: a child that has exited and been reaped.
pid_t gone_pid();

}  // namespace korv::test
