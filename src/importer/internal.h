// internal.h: the helpers the importer's files share, without VTK.
#pragma once

#include <chrono>
#include <string>

#include "importer/importer.h"

namespace importer {

// A number as short as it can be written and still read back the same.
std::string Number(double v);
// Six significant digits, for the progress lines.
std::string Short(double v);

// Wall-clock seconds since the phase began, for --timings.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace importer
