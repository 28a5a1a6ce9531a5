#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/fuzz_targets.h"

namespace {

// Points standard output and error at /dev/null for its lifetime: the
// readers print progress and echoes that would swamp a fuzzing run.
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = dup(1);
    err_ = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out_, 1);
    dup2(err_, 2);
    close(out_);
    close(err_);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int out_, err_;
};

}  // namespace

bool RunFuzzInput(FuzzTarget target, const uint8_t* data, size_t size) {
  Quiet quiet;
  try {
    target(data, size);
  } catch (const FatalErrorThrown&) {
    return true;
  }
  return false;
}
