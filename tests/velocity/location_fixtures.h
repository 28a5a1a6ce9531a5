// location_fixtures.h: a clean velocity state for the tests of element
// location, interpolation and grid location, set straight into the globals.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "control/control.h"
#include "velocity/mesh_builders.h"
#include "velocity/velocity.h"

namespace location_tests {

// The whole of what FatalError leaves on standard error, as a regular
// expression matching the message literally.
inline std::string FatalRegex(const std::string& message) {
  std::string quoted;
  for (char c : message) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) quoted += '\\';
    quoted += c;
  }
  return "\nERROR:\n" + quoted + "\n$";
}

// 2D unstructured run over the loaded interval [0, 1], nothing installed.
class LocationTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetParameters();
    ResetVelocityData();
    Dimensions = 2;
    Data_MeshType = 1;
    Data_LoadedTMin = 0;
    Data_LoadedTMax = 1;
    LocalSearchChecking = 0;
    Data_MeshBounds = MeshBounds{0, 1, 0, 1, 0, 0};
  }
};

}  // namespace location_tests
