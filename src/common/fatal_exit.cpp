#include <cstdlib>

#include "common/common.h"
#include "common/parallel.h"

void FatalExit() {
  // Its message went out some other way.
  if (RunShare* share = SharedRun()) share->Fail("");
  std::exit(1);
}
