// data_fixtures.h: what the tests of the mesh, frame and wall-data loaders
// share: a clean velocity state in a fresh data folder, and exact messages.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/fixtures.h"
#include "control/control.h"
#include "velocity/velocity.h"

namespace velocity_data {

// A regular expression matching the text literally.
inline std::string Quote(const std::string& text) {
  return fixtures::RegexQuote(text);
}

// The whole of what FatalError leaves at the end of standard error.
inline std::string ErrorRegex(const std::string& message) {
  return "\nERROR:\n" + Quote(message) + "\n$";
}

// Replaces every "{}" in a message by the text, for messages that name files.
inline std::string Fill(std::string message, const std::string& text) {
  for (size_t p = message.find("{}"); p != std::string::npos; p = message.find("{}", p)) {
    message.replace(p, 2, text);
    p += text.size();
  }
  return message;
}

// Settings of a 2D Cartesian run on prefix "flow" in a fresh data folder.
class DataTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetParameters();
    ResetVelocityData();
    Path_Data = dir.slash();
    Data_InFilePrefix = "flow";
    Dimensions = 2;
    Data_MeshType = 0;
    Data_TRes = 2;
    Data_SuffixTMin = 0;
    Data_SuffixTDelta = 1;
    Int_TimeDirection = 1;
  }
  void TearDown() override { ResetVelocityData(); }

  std::string Path(const std::string& suffix) const { return dir.slash() + "flow" + suffix; }

  fixtures::TempDir dir;
};

}  // namespace velocity_data
