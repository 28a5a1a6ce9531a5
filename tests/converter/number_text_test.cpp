/*
 * Compares the converter's own number formatting with printf, which serves as the reference.
 * Doubles go through AppendFixed9 and "%.9f", first for a table of chosen edge values and then for
 * a long pseudo-random sweep; integers go through AppendInt and "%d". Comparing whole strings also
 * catches wrong signs, rounding and length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "converter/converter.h"

namespace {

// The text's end is taken from the return value, so no terminating null is needed. The room must
// fit the lowest double: a sign, 309 digits, a point and 9 decimals, 320 characters.
std::string Fixed9(double v) {
  char buffer[kFixed9Room];
  return std::string(buffer, AppendFixed9(buffer, v));
}

std::string Printf9(double v) {
  return Format("%.9f", v);
}

struct ValueCase {
  const char* name;
  double value;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

// Ties go to the even digit: 0.0009765625 becomes 0.000976562, but 0.0029296875 becomes
// 0.002929688. A negative value that rounds to zero keeps its minus sign.
const ValueCase kValues[] = {
    {"zero", 0.0},
    {"negative_zero", -0.0},
    {"one", 1.0},
    {"tenth", 0.1},
    {"negative_rounds_to_zero", -1e-12},
    {"half_of_last_decimal_rounds_to_even_down", 0.0009765625},  // 2^-10, a tie
    {"tie_rounds_to_even_up", 0.0029296875},                     // 3 * 2^-10
    {"just_below_a_tie", std::nextafter(0.0009765625, 0.0)},
    {"just_above_a_tie", std::nextafter(0.0009765625, 1.0)},
    {"rounds_up_into_the_whole_part", 0.9999999996},
    {"smallest_subnormal", std::numeric_limits<double>::denorm_min()},
    {"smallest_normal", std::numeric_limits<double>::min()},
    {"quarter_of_last_decimal", 2.5e-10},
    {"large_whole_number_limit", 9223372036854775807.0 / 2},
    {"two_to_the_63", 9223372036854775808.0},
    {"beyond_the_fast_range", 1.8e19},
    {"largest", std::numeric_limits<double>::max()},
    {"lowest", std::numeric_limits<double>::lowest()},
    {"infinity", std::numeric_limits<double>::infinity()},
    {"negative_infinity", -std::numeric_limits<double>::infinity()},
    {"nan", std::numeric_limits<double>::quiet_NaN()},
    {"negative_nan", -std::numeric_limits<double>::quiet_NaN()},
    {"typical_coordinate", -12.3456789012345},
};

class Fixed9Test : public testing::TestWithParam<ValueCase> {};

TEST_P(Fixed9Test, MatchesPrintf) {
  EXPECT_EQ(Fixed9(GetParam().value), Printf9(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(Kelvane, Fixed9Test, testing::ValuesIn(kValues),
                         [](const auto& row) { return std::string(row.param.name); });

// The writers' output must not differ from printf's by a single digit,
// whatever the data: random bit patterns, values of the usual sizes, and
// values with few binary digits, which are where exact ties live.
TEST(Fixed9SweepTest, MatchesPrintfOnManyValues) {
  // A fixed seed repeats the same values on each run, so a mismatch can be reproduced.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> usual(-2000.0, 2000.0);
  std::uniform_int_distribution<int> shift(0, 70);
  int mismatches = 0;
  for (int n = 0; n < 300000 && mismatches < 5; ++n) {
    const uint64_t bits = random();
    double patterned;
    std::memcpy(&patterned, &bits, sizeof patterned);
    // A whole number below 100000 divided by up to 2^70. Odd multiples of 2^-10, for instance,
    // have a 5 as their tenth and last decimal and are exact ties.
    const double dyadic = std::ldexp(static_cast<double>(random() % 100000), -shift(random));
    for (const double v : {patterned, usual(random), usual(random) * 1e-9, dyadic, -dyadic}) {
      if (Fixed9(v) != Printf9(v)) {
        // "%a" prints the exact binary value, which decimal text could blur.
        ADD_FAILURE() << "value " << Format("%a", v) << ": " << Fixed9(v) << " vs " << Printf9(v);
        ++mismatches;
      }
    }
  }
}

TEST(AppendIntTest, MatchesPrintfAtTheEnds) {
  // The smallest int32 has no positive counterpart, so a formatter that simply negates would
  // overflow. It is spelled as a subtraction because 2147483648 does not fit an int.
  for (const int32_t v : {0, -1, 7, 2147483647, -2147483647 - 1}) {
    char buffer[16];
    EXPECT_EQ(std::string(buffer, AppendInt(buffer, v)), Format("%d", v));
  }
}

}  // namespace
