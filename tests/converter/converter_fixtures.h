// converter_fixtures.h: running kelvane on tiny files in a fresh folder.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/fixtures.h"

namespace converter_test {

using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::RunResult;
using fixtures::TempDir;
using fixtures::WriteBytes;

// What FatalError leaves on standard error for a message.
inline std::string Fatal(const std::string& message) {
  return "\nERROR:\n" + message + "\n";
}

// A folder to convert in; names in messages are then relative and short.
class KelvaneTest : public testing::Test {
 protected:
  RunResult Kelvane(const std::vector<std::string>& args) {
    return fixtures::RunKelvane(args, dir.path());
  }
  void Write(const std::string& name, const Bytes& bytes) { WriteBytes(dir / name, bytes.str()); }
  void Write(const std::string& name, const std::string& bytes) { WriteBytes(dir / name, bytes); }
  std::string Read(const std::string& name) { return ReadBytes(dir / name); }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir / name); }

  TempDir dir;
};

// Serves bytes through a named pipe: an input whose size kelvane cannot
// tell before it has read it. The writer waits in its own thread for the
// reader; a run that never opened the pipe is let go when the feeder ends.
class PipeFeeder {
 public:
  PipeFeeder(const std::filesystem::path& path, std::string bytes) : path_(path.string()) {
    if (mkfifo(path_.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo failed for " << path_;
      return;
    }
    writer_ = std::thread([this, data = std::move(bytes)] {
      // A reader that stops early then gives EPIPE instead of ending the tests.
      sigset_t broken;
      sigemptyset(&broken);
      sigaddset(&broken, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &broken, nullptr);
      const int fd = open(path_.c_str(), O_WRONLY);
      if (fd < 0) return;
      size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    });
  }
  ~PipeFeeder() {
    if (!writer_.joinable()) return;
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
      char sink[4096];
      fcntl(fd, F_SETFL, 0);
      while (read(fd, sink, sizeof sink) > 0) {
      }
      close(fd);
    }
    writer_.join();
  }
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;

 private:
  std::string path_;
  std::thread writer_;
};

// Expect a clean run with this standard output.
#define EXPECT_RUN_OK(run, stdoutText) \
  do {                                 \
    EXPECT_EQ((run).status, 0);        \
    EXPECT_EQ((run).err, "");          \
    EXPECT_EQ((run).out, stdoutText);  \
  } while (0)

}  // namespace converter_test
