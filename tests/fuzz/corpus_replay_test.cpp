#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

// Beside FuzzTargetEntry, where GoogleTest looks for it.
void PrintTo(const FuzzTargetEntry& e, std::ostream* os);
void PrintTo(const FuzzTargetEntry& e, std::ostream* os) {
  *os << e.name;
}

namespace {

class CorpusReplayTest : public testing::TestWithParam<FuzzTargetEntry> {
 protected:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(FuzzFolder(), ec);
  }
};

// Every input that was ever interesting to the fuzzer, findings included,
// must end in a clean run or a clean refusal; the sanitizer build turns
// anything else into a failure here.
TEST_P(CorpusReplayTest, EveryInputEndsCleanly) {
  const fs::path dir = fs::path(TARNWELL_CORPUS_DIR) / GetParam().name;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    RunFuzzInput(GetParam().run, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++inputs;
  }
  EXPECT_GT(inputs, 0) << "empty corpus " << dir;
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplayTest, testing::ValuesIn(FuzzTargets()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
