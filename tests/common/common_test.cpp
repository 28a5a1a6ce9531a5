#include "common/common.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "common/arrays.h"

namespace {

struct MessageCase {
  const char* name;
  void (*fail)();
  const char* printed;  // what follows the banner, without the final newline
};

void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

const MessageCase kMessages[] = {
    {"open_failure", [] { FatalError("Could not open file %s", "a.bin"); },
     "Could not open file a.bin"},
    {"real_with_six_decimals", [] { FatalError("tloc = %f and must be between 0 and 1", 1.5); },
     "tloc = 1.500000 and must be between 0 and 1"},
    {"integers", [] { FatalError("Malloc failed for FTLE_MeshPt[%d][%d]", 3, -1); },
     "Malloc failed for FTLE_MeshPt[3][-1]"},
    {"double_percent", [] { FatalError("100%% sure"); }, "100% sure"},
    {"empty", [] { FatalError("%s", ""); }, ""},
    {"text_then_number", [] { FatalError("%s at %d", "element", 7); }, "element at 7"},
};

class FatalErrorTest : public testing::TestWithParam<MessageCase> {};

TEST_P(FatalErrorTest, PrintsBannerMessageAndExitsWithOne) {
  EXPECT_EXIT(GetParam().fail(), testing::ExitedWithCode(1),
              testing::Eq(std::string("\nERROR:\n") + GetParam().printed + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Messages, FatalErrorTest, testing::ValuesIn(kMessages),
                         [](const auto& row) { return std::string(row.param.name); });

// The interpreter itself is smaller than printf: letters it does not know
// are printed alone and take no argument, and a lone % at the end stops it.
// FatalError refuses such formats at compile time, so they are given to the
// interpreter directly.
TEST(FatalErrorLanguageTest, UnknownLettersAndTrailingPercent) {
  EXPECT_EXIT(fatal_detail::PrintAndExit("value %g then %d", 42), testing::ExitedWithCode(1),
              testing::Eq(std::string("\nERROR:\nvalue g then 42\n")));
  EXPECT_EXIT(fatal_detail::PrintAndExit("stops here %"), testing::ExitedWithCode(1),
              testing::Eq(std::string("\nERROR:\nstops here \n")));
  EXPECT_EXIT(fatal_detail::PrintAndExit("%5d|", 9), testing::ExitedWithCode(1),
              testing::Eq(std::string("\nERROR:\n5d|\n")));
}

TEST(CallocTest, EveryElementStartsAtZeroAndFree4DReleasesAll) {
  double** a = Calloc2D(2, 5);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 5; ++j) EXPECT_EQ(a[i][j], 0.0);
  }
  a[1][4] = 3;  // rows are separate and writable
  for (int i = 0; i < 2; ++i) std::free(a[i]);
  std::free(a);

  double**** b = Calloc4D(2, 3, 4, 5);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 5; ++l) EXPECT_EQ(b[i][j][k][l], 0.0);
      }
    }
  }
  b[1][2][3][4] = 1;
  // The sanitizer build reports any allocation this leaves behind.
  Free4D(b, 2, 3, 4);
}

TEST(DoubleToIntTest, RefusesWhatDoesNotFit) {
  int v = 0;
  EXPECT_TRUE(DoubleToInt(-2147483648.0, v));
  EXPECT_EQ(v, -2147483647 - 1);
  EXPECT_TRUE(DoubleToInt(2147483647.9, v));
  EXPECT_EQ(v, 2147483647);
  EXPECT_FALSE(DoubleToInt(2147483648.0, v));
  EXPECT_FALSE(DoubleToInt(-2147483649.0, v));
  EXPECT_FALSE(DoubleToInt(std::numeric_limits<double>::quiet_NaN(), v));
  EXPECT_FALSE(DoubleToInt(std::numeric_limits<double>::infinity(), v));
}

}  // namespace
