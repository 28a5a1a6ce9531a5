#include <unistd.h>

#include <cstdio>
#include <string>

#include "control/control.h"
#include "fuzz/fuzz_targets.h"

namespace {

// A file for the reader to open, in a folder of this process's own, so that
// parallel fuzzing jobs do not share it.
std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
  const std::string path = "/tmp/tarnwell-fuzz-" + std::to_string(getpid()) + "-" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// The parameter file: read, checked and completed as the run would.
void ParameterFile(const uint8_t* data, size_t size) {
  const std::string path = WriteInput("params.in", data, size);
  ResetParameters();
  std::string arg0 = "tarnwell", arg1 = path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  ReadInParameters(2, argv);
  CheckParameters();
  SetDerivedParameters();
}

const FuzzTargetEntry kTargets[] = {
    {"parameter_file", ParameterFile},
};

}  // namespace

std::span<const FuzzTargetEntry> FuzzTargets() {
  return kTargets;
}
