// The program's own options: --help and --version answer and end; anything
// else that is not `run` is an error rather than a start of the full-screen
// program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <sys/wait.h>

namespace {

struct outcome {
  int status = -1;
  std::string out;
};

// Runs the program with `args` (standard error joined to the output) and
// with no terminal on its input.
outcome run_korv_at(const std::string& program, const std::string& args) {
  const std::string command = "'" + program + "' " + args + " </dev/null 2>&1";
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

outcome run_korv(const std::string& args) { return run_korv_at(KORV_BINARY, args); }

TEST(command_line, help_version_and_unknown_options) {
  const outcome help = run_korv("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage:\n", 0), 0u) << help.out;
  for (const char* part : {"korv run [-C DIR] SCRIPT", "korv run [-C DIR] -e REC", "KORV_INI",
                           "KORV_VIEWER", "--clock on|off"})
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

// `cmake --install` puts the program and its introduction where the
// program finds them.
TEST(command_line, install_puts_korv_and_its_introduction_in_place) {
  const std::string build = std::string(KORV_BINARY).substr(0, std::string(KORV_BINARY).rfind('/'));
  char tmpl[] = "/tmp/korv-install-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string prefix = tmpl;
  const std::string cmd = "cmake --install '" + build + "' --prefix '" + prefix + "' >/dev/null 2>&1";
  if (std::system("cmake --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "cmake is not installed";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const outcome v = run_korv_at(prefix + "/bin/korv", "--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("KORV ", 0), 0u);
  FILE* intro = std::fopen((prefix + "/share/korv/korvinfo.txt").c_str(), "rb");
  EXPECT_NE(intro, nullptr);
  if (intro) std::fclose(intro);
  std::system(("rm -rf '" + prefix + "'").c_str());
}

}  // namespace
