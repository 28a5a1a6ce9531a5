// The harnesses' FatalExit: refuse the input by throwing, so that the
// process goes on with the next one.
#include "common/common.h"
#include "fuzz/fuzz_targets.h"

void FatalExit() {
  throw FatalErrorThrown{};
}
