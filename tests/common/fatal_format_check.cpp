// Compiled by the FatalErrorFormat tests, once per case: case 0 must
// compile, every other case must be refused by the compiler.
#include <cstdint>
#include <string>

#include "common/common.h"

[[noreturn]] void Fail(int i, double x, const std::string& s, int64_t n);
[[noreturn]] void Fail(int i, double x, const std::string& s, int64_t n) {
  (void)i, (void)x, (void)s, (void)n;
#if FORMAT_CASE == 0
  FatalError("%d of %s at %f, 100%%", i, s.c_str(), x);
#elif FORMAT_CASE == 1
  FatalError("step %g", x);  // a printf conversion the message language lacks
#elif FORMAT_CASE == 2
  FatalError("count %d", n);  // 64 bits read back as an int
#elif FORMAT_CASE == 3
  FatalError("file %s", s);  // a std::string where text is wanted
#elif FORMAT_CASE == 4
  FatalError("element %d of %d", i);  // an argument missing
#elif FORMAT_CASE == 5
  FatalError("element", i);  // an argument too many
#elif FORMAT_CASE == 6
  FatalError("%5d", i);  // widths are not part of the language
#endif
}
