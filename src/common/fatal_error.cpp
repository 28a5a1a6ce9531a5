/*
 * Builds the text of a fatal error and settles how it ends the work. PrintAndExit expands its
 * format into one string; a capturing thread throws it as a WorkerFailure, which the worker pool's
 * Share catches and records, while other threads pass it to Report, which prints it and ends the
 * process. The flag's setter returns the old value so that a caller can put it back.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/common.h"
#include "common/parallel.h"

namespace {

// Set on worker threads while they run shared-out work: there a FatalError
// must not end the process under the other threads' feet.
thread_local bool capturing = false;

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
  char buffer[512];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buffer) {
    out += buffer;
    return;
  }
  // n leaves out the terminating null, so a 512-character result already lands here and needs 513
  // bytes. The first pass used up args, hence the second va_start.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(static_cast<size_t>(n));
  out += big;
}

}  // namespace

bool fatal_detail::CaptureFailuresOnThisThread(bool on) {
  const bool before = capturing;
  capturing = on;
  return before;
}

void fatal_detail::Report(const std::string& message) {
  std::fputs("\nERROR:\n", stderr);
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // Fail does not return, so FatalExit below is reached only when the process runs alone.
  if (RunShare* share = SharedRun()) share->Fail(message);
  FatalExit();
}

void fatal_detail::PrintAndExit(const char* format, ...) {
  std::string message;
  std::va_list args;
  va_start(args, format);
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      message += *p;
      continue;
    }
    ++p;
    if (*p == '\0') break;  // a trailing % ends the message
    switch (*p) {
      case 'd':
        Append(message, "%d", va_arg(args, int));
        break;
      case 'f':
        Append(message, "%f", va_arg(args, double));
        break;
      case 's':
        message += va_arg(args, const char*);
        break;
      default:
        message += *p;  // %% and unknown letters: the letter alone
        break;
    }
  }
  va_end(args);
  if (capturing) throw WorkerFailure{message};
  Report(message);
}
