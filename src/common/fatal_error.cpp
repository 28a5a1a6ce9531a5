#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/common.h"

void fatal_detail::PrintAndExit(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("\nERROR:\n", stderr);
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      std::fputc(*p, stderr);
      continue;
    }
    ++p;
    if (*p == '\0') break;  // a trailing % ends the message
    switch (*p) {
      case 'd':
        std::fprintf(stderr, "%d", va_arg(args, int));
        break;
      case 'f':
        std::fprintf(stderr, "%f", va_arg(args, double));
        break;
      case 's':
        std::fputs(va_arg(args, const char*), stderr);
        break;
      default:
        std::fputc(*p, stderr);  // %% and unknown letters: the letter alone
        break;
    }
  }
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  FatalExit();
}
