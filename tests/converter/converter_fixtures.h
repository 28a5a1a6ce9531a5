// converter_fixtures.h: running kelvane on tiny files in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fixtures.h"

namespace converter_test {

using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::RunResult;
using fixtures::TempDir;
using fixtures::WriteBytes;

// What FatalError leaves on standard error for a message.
inline std::string Fatal(const std::string& message) {
  return "\nERROR:\n" + message + "\n";
}

// A folder to convert in; names in messages are then relative and short.
class KelvaneTest : public testing::Test {
 protected:
  RunResult Kelvane(const std::vector<std::string>& args) {
    return fixtures::RunKelvane(args, dir.path());
  }
  void Write(const std::string& name, const Bytes& bytes) { WriteBytes(dir / name, bytes.str()); }
  void Write(const std::string& name, const std::string& bytes) { WriteBytes(dir / name, bytes); }
  std::string Read(const std::string& name) { return ReadBytes(dir / name); }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir / name); }

  TempDir dir;
};

// Expect a clean run with this standard output.
#define EXPECT_RUN_OK(run, stdoutText) \
  do {                                 \
    EXPECT_EQ((run).status, 0);        \
    EXPECT_EQ((run).err, "");          \
    EXPECT_EQ((run).out, stdoutText);  \
  } while (0)

}  // namespace converter_test
