// The progress line: on standard error when it is a terminal, one line
// rewritten after every interval and cleared at the end; on a file or a pipe
// nothing (every other test's output would show it).
#include <fcntl.h>
#include <poll.h>

#include <regex>

#include "resume_fixtures.h"

namespace resume_tests {
namespace {

// Runs tarnwell with standard error on a pseudo-terminal and standard output
// in a file; returns what the terminal received.
std::string RunOnTerminal(const std::vector<std::string>& args, const fs::path& cwd,
                          std::string& out, int& status) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  const std::string slave = ptsname(master);
  const fs::path outFile = cwd / "stdout.txt";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(tty, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(TARNWELL_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TARNWELL_EXE, argv.data());
    _exit(127);
  }
  // Read as it comes, so that a full terminal buffer never holds the run.
  std::string seen;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        seen.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;  // EIO: the run closed it
    }
    int w;
    if (waitpid(pid, &w, WNOHANG) == pid) {
      status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
      // What is still in the terminal's buffer.
      pollfd q{master, POLLIN, 0};
      while (poll(&q, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
      }
      close(master);
      out = fixtures::ReadBytes(outFile);
      fs::remove(outFile);
      return seen;
    }
  }
  int w;
  waitpid(pid, &w, 0);
  status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  close(master);
  out = fixtures::ReadBytes(outFile);
  fs::remove(outFile);
  return seen;
}

TEST(ProgressTest, OneLineOnATerminalOnly) {
  const int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminals on this machine";
  close(probe);
  fixtures::TempDir dir;
  const fs::path set = CopySet(dir.path(), "double_gyre", "tracers.in", {});
  const Outcome plain = RunToEnd({"tracers.in"}, set, dir.path());
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err.find('\r'), std::string::npos);
  EXPECT_EQ(plain.err.find("interval 1 of"), std::string::npos);

  std::string out;
  int status = -1;
  const std::string terminal = RunOnTerminal({"tracers.in"}, set, out, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fixtures::MaskTimes(out), fixtures::MaskTimes(plain.out));

  // Every interval rewrites the line from its start; the last one shows all
  // done, and the line is cleared before the run ends.
  const std::regex line(
      "\\rinterval (\\d+) of 20 \\((\\d+)%\\), [0-9.e+]+ points/s, \\d+:\\d\\d:\\d\\d "
      "left\\x1b\\[K");
  int count = 0, last = 0;
  for (std::sregex_iterator m(terminal.begin(), terminal.end(), line), end; m != end; ++m) {
    ++count;
    last = std::stoi((*m)[1]);
    EXPECT_EQ(std::stoi((*m)[2]), 100 * last / 20);
  }
  EXPECT_EQ(count, 20);
  EXPECT_EQ(last, 20);
  EXPECT_NE(terminal.find("\r\x1b[K"), std::string::npos);
  // Without the progress line, the terminal got what a file gets (the
  // terminal ends its lines with a carriage return as well).
  std::string rest = std::regex_replace(terminal, line, "");
  rest = std::regex_replace(rest, std::regex("\\r\\x1b\\[K"), "");
  rest = std::regex_replace(rest, std::regex("\\r\\n"), "\n");
  EXPECT_EQ(rest, plain.err);
}

}  // namespace
}  // namespace resume_tests
