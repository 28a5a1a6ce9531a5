// resume_fixtures.h: runs of tarnwell that are stopped on purpose, and the
// folder snapshots and log tails they are compared by.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/fixtures.h"

namespace resume_tests {

namespace fs = std::filesystem;

using Settings = std::vector<std::pair<std::string, std::string>>;

// The example sets, written once per test program, in several sizes: big
// enough that intervals take a few milliseconds each, so that a stop lands
// inside a run, small enough for a fraction of a second a run.
inline const fs::path& Sets() {
  static fixtures::TempDir dir;
  static const bool written = [] {
    const fixtures::RunResult r = fixtures::Run(
        EXAMPLES_EXE,
        {"--resolution", "21", "--frames", "20", "--ftle-resolution", "61", dir.path().string()},
        dir.path());
    if (r.status != 0) throw std::runtime_error(r.err);
    return true;
  }();
  (void)written;
  return dir.path();
}

// Sets entries of a parameter file, whose lines read "Key = value".
inline void Override(const fs::path& file, const Settings& settings) {
  std::string text = fixtures::ReadBytes(file);
  for (const auto& [key, value] : settings) {
    const size_t at = text.find("\n" + key + " = ");
    if (at == std::string::npos) throw std::runtime_error("no entry " + key);
    const size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, key + " = " + value);
  }
  fixtures::WriteText(file, text);
}

// A copy of one example set with its parameter file changed.
inline fs::path CopySet(const fs::path& into, const std::string& set, const std::string& run,
                        const Settings& settings) {
  const fs::path copy = into / set;
  fs::create_directories(into);
  fs::copy(Sets() / set, copy, fs::copy_options::recursive);
  Override(copy / run, settings);
  return copy;
}

// Every file under a folder, by its relative name.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files[fs::relative(e.path(), folder).string()] = fixtures::ReadBytes(e.path());
  return files;
}

inline void ExpectSameFiles(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want) {
  for (const auto& [name, bytes] : want) {
    const auto at = got.find(name);
    if (at == got.end()) {
      ADD_FAILURE() << name << " is missing";
    } else if (at->second != bytes) {
      ADD_FAILURE() << name << " differs";
    }
  }
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) ADD_FAILURE() << name << " should not be there";
}

// A run of tarnwell in the background, its output in files beside it.
class Child {
 public:
  Child(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& logs,
        const Settings& env = {})
      : out_(logs / "stdout"), err_(logs / "stderr") {
    // What a run before left there must not pass for this one's output.
    fs::remove(out_);
    fs::remove(err_);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(TARNWELL_EXE));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(TARNWELL_EXE, argv.data());
      _exit(127);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  void Signal(int signal) { kill(pid_, signal); }

  // True once the process has ended (the status is then known).
  bool Ended() {
    if (status_ >= 0) return true;
    int w = 0;
    if (waitpid(pid_, &w, WNOHANG) != pid_) return false;
    status_ = StatusOf(w);
    return true;
  }

  int Wait() {
    if (status_ >= 0) return status_;
    int w = 0;
    waitpid(pid_, &w, 0);
    status_ = StatusOf(w);
    return status_;
  }

  // Waits until standard output shows `count` times `line`, or the run ends;
  // true in the first case.
  bool WaitForOutput(const std::string& line, int count) {
    for (;;) {
      std::error_code ec;
      if (fs::exists(out_, ec) && Occurrences(fixtures::ReadBytes(out_), line) >= count)
        return true;
      if (Ended()) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  std::string out() const { return fixtures::ReadBytes(out_); }
  std::string err() const { return fixtures::ReadBytes(err_); }

  static int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

 private:
  static int StatusOf(int w) {
    if (WIFEXITED(w)) return WEXITSTATUS(w);
    if (WIFSIGNALED(w)) return 128 + WTERMSIG(w);
    return -1;
  }

  fs::path out_, err_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// A finished run, its files and logs.
struct Outcome {
  int status = -1;
  std::string out, err;
};

inline Outcome RunToEnd(const std::vector<std::string>& args, const fs::path& cwd,
                        const fs::path& logs, const Settings& env = {}) {
  Child c(args, cwd, logs, env);
  const int status = c.Wait();
  return {status, c.out(), c.err()};
}

// Standard output from the first interval a run goes through on: what comes
// after the initialisation time report, which closes the set-up.
inline std::string IntervalLines(const std::string& out) {
  const std::string masked = fixtures::MaskTimes(out);
  const std::string mark = "Initialization time: # hr # min # s\n";
  const size_t at = masked.find(mark);
  return at == std::string::npos ? "" : masked.substr(at + mark.size());
}

// A resumed run's interval lines are the tail of the uninterrupted run's,
// from the start of an interval (or of the finish) on.
inline void ExpectTailOf(const std::string& resumed, const std::string& whole) {
  const std::string tail = IntervalLines(resumed), all = IntervalLines(whole);
  ASSERT_FALSE(tail.empty()) << resumed;
  ASSERT_LE(tail.size(), all.size());
  EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
  EXPECT_TRUE(tail.rfind("\nLoading velocity data", 0) == 0 ||
              tail.rfind("\nCleaning memory", 0) == 0 ||
              tail.rfind("\nOutputting tracer data", 0) == 0)
      << tail.substr(0, 200);
}

inline const char* kIntervalLine = "Data loaded in memory spans";

}  // namespace resume_tests
