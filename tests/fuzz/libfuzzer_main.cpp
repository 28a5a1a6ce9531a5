// libFuzzer entry point for one target, chosen when the program is built.
#include <cstring>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzTarget target = [] {
    for (const FuzzTargetEntry& e : FuzzTargets()) {
      if (std::strcmp(e.name, TARNWELL_FUZZ_TARGET) == 0) return e.run;
    }
    return FuzzTarget{nullptr};
  }();
  if (target) RunFuzzInput(target, data, size);
  return 0;
}
