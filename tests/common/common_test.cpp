#include "common/common.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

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

// The message language is smaller than printf's: letters it does not know
// are printed alone and take no argument, and a lone % at the end stops it.
// These formats are not valid printf, so they go through a variable.
TEST(FatalErrorLanguageTest, UnknownLettersAndTrailingPercent) {
  const char* unknown = "value %g then %d";
  const char* trailing = "stops here %";
  const char* width = "%5d|";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  EXPECT_EXIT(FatalError(unknown, 42), testing::ExitedWithCode(1),
              testing::Eq(std::string("\nERROR:\nvalue g then 42\n")));
  EXPECT_EXIT(FatalError(trailing), testing::ExitedWithCode(1),
              testing::Eq(std::string("\nERROR:\nstops here \n")));
  EXPECT_EXIT(FatalError(width, 9), testing::ExitedWithCode(1),
              testing::Eq(std::string("\nERROR:\n5d|\n")));
#pragma GCC diagnostic pop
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
