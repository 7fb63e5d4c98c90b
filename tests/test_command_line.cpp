// The program's own options: --help and --version answer and end; anything
// else that is not `run` is an error rather than a start of the full-screen
// program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct outcome {
  int status = -1;
  std::string out;
};

// Runs the program with `args` (standard error joined to the output) and
// with no terminal on its input.
outcome run_korv(const std::string& args) {
  const std::string command = std::string("'") + KORV_BINARY + "' " + args + " </dev/null 2>&1";
  outcome o;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return o;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
  const int st = pclose(p);
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

TEST(command_line, help_version_and_unknown_options) {
  const outcome help = run_korv("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage:\n", 0), 0u) << help.out;
  for (const char* part : {"korv run [-C DIR] SCRIPT", "korv run [-C DIR] -e REC", "KORV_INI",
                           "KORV_VIEWER"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;

  const outcome version = run_korv("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("KORV ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');

  for (const char* bad : {"--bogus", "-x", "runn"}) {
    SCOPED_TRACE(bad);
    const outcome o = run_korv(bad);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.out.find(std::string("unknown option or command '") + bad + "'"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Usage:"), std::string::npos);
  }
}

}  // namespace
