// lanes.cpp: which instructions advance the batches, chosen once.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "integrate/integrate.h"

namespace {

bool CpuHas(Lanes lanes) {
#if defined(__x86_64__) || defined(__i386__)
  // Before main the processor's description may not have been read yet.
  __builtin_cpu_init();
  switch (lanes) {
    case Lanes::kScalar:
      return true;
    case Lanes::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Lanes::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
#else
  return lanes == Lanes::kScalar;
#endif
}

// The best set the processor has, up to `ceiling`.
Lanes BestUpTo(Lanes ceiling) {
  for (Lanes l : {Lanes::kAvx512, Lanes::kAvx2})
    if (l <= ceiling && CpuHas(l)) return l;
  return Lanes::kScalar;
}

// Read before main, on the one thread there is then; the worker threads
// only ever read it.
Lanes FromEnvironment() {
  const char* asked = std::getenv("TARNWELL_LANES");
  if (asked == nullptr) return BestUpTo(Lanes::kAvx512);
  for (Lanes l : {Lanes::kScalar, Lanes::kAvx2, Lanes::kAvx512})
    if (std::strcmp(asked, LanesName(l)) == 0) return BestUpTo(l);
  // A name not known asks for nothing in particular: the results are the
  // same whatever runs them, so the fastest.
  return BestUpTo(Lanes::kAvx512);
}

Lanes chosen = FromEnvironment();

// The size of the last-level cache as the system describes its caches
// ("32768K"); the processor's own report (sysconf's) may count the caches of
// CPUs this machine does not have.
double LastCacheBytes() {
  int deepest = 0;
  double bytes = 0;
  for (int index = 0; index < 16; ++index) {
    const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index);
    std::ifstream levelFile(dir + "/level"), sizeFile(dir + "/size");
    int level = 0;
    double size = 0;
    std::string unit;
    if (!(levelFile >> level) || !(sizeFile >> size)) continue;
    sizeFile >> unit;
    if (unit == "K") size *= 1024;
    if (unit == "M") size *= 1024 * 1024;
    if (level > deepest && size > 0) {
      deepest = level;
      bytes = size;
    }
  }
  // Where the system does not say, a cache of a size common today.
  return bytes > 0 ? bytes : 32.0 * 1024 * 1024;
}

const double framesKeptInCache = LastCacheBytes() / 2;

}  // namespace

const char* LanesName(Lanes lanes) {
  switch (lanes) {
    case Lanes::kScalar:
      return "scalar";
    case Lanes::kAvx2:
      return "avx2";
    case Lanes::kAvx512:
      return "avx512";
  }
  return "scalar";
}

bool LanesSupported(Lanes lanes) {
  return CpuHas(lanes);
}

Lanes LanesInUse() {
  return chosen;
}

double FramesKeptInCache() {
  return framesKeptInCache;
}

void UseLanes(Lanes lanes) {
  chosen = CpuHas(lanes) ? lanes : BestUpTo(lanes);
}
