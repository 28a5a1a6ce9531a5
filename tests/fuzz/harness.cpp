#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_targets.h"

// Where the sanitizers write their reports; present only in sanitizer builds.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

void ReportTo(int fd) {
  if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t{fd}));
}

// Points standard output and error at /dev/null for its lifetime: the
// readers print progress and echoes that would swamp a fuzzing run. A
// sanitizer report still goes to the real standard error.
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
    ReportTo(err_);
  }
  ~Quiet() {
    ReportTo(2);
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
