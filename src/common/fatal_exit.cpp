#include <cstdlib>

#include "common/common.h"

void FatalExit() {
  std::exit(1);
}
