/*
 * Tests the conversion of tracer files, data kind 0, into VTK point sets. The input is a time
 * stamp followed by bare records, three doubles each or four with -s, and the number of points
 * comes from the file's length. Table rows cover small inputs and flags, and separate tests cover
 * the title, the count and a large file.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "converter_fixtures.h"

namespace converter_test {
namespace {

const char* const kHead =
    "# vtk DataFile Version 3.0\n"
    "t = 1.5\n"
    "ASCII\n"
    "DATASET POLYDATA\n";

// The first entry of args is the dimension and must be present; the others are optional and go to
// the end of the command line.
struct TracerCase {
  const char* name;
  std::vector<std::string> args;  // after the file series
  std::string input;
  std::string vtk;
};

void PrintTo(const TracerCase& c, std::ostream* os) {
  *os << c.name;
}

// Records take 24 bytes, or 32 with -s, and an incomplete last one is dropped. Seven doubles read
// with -s are 56 bytes, so one tracer is written and the location of the second is lost along with
// its scalar. Scalars are each followed by a blank, and the text ends there without a line feed.
const TracerCase kTracers[] = {
    {"points_3d",
     {"3"},
     Bytes().Double(1.5).Doubles({1, 2, 3, -0.25, 1.0 / 3, 1e-12}).str(),
     std::string(kHead) + "\nPOINTS 2 float\n"
                          "1.000000000 2.000000000 3.000000000\n"
                          "-0.250000000 0.333333333 0.000000000\n"},
    {"points_2d_write_no_z",
     {"2"},
     Bytes().Double(1.5).Doubles({1, 2, 3, 4, 5, 6}).str(),
     std::string(kHead) + "\nPOINTS 2 float\n"
                          "1.000000000 2.000000000 0.0\n"
                          "4.000000000 5.000000000 0.0\n"},
    {"trailing_partial_record_ignored",
     {"3"},
     Bytes().Double(1.5).Doubles({1, 2, 3}).Raw(std::string(23, 'x')).str(),
     std::string(kHead) + "\nPOINTS 1 float\n1.000000000 2.000000000 3.000000000\n"},
    {"time_stamp_only",
     {"3"},
     Bytes().Double(1.5).str(),
     std::string(kHead) + "\nPOINTS 0 float\n"},
    {"scalars_on_one_line_without_line_feed",
     {"3", "-s"},
     Bytes().Double(1.5).Doubles({1, 2, 3, 0.5, 4, 5, 6, -7}).str(),
     std::string(kHead) + "\nPOINTS 2 float\n"
                          "1.000000000 2.000000000 3.000000000\n"
                          "4.000000000 5.000000000 6.000000000\n"
                          "\nPOINT_DATA 2\n"
                          "SCALARS act_potential float 1\n"
                          "LOOKUP_TABLE default\n"
                          "0.500000000 -7.000000000 "},
    {"scalars_with_location_but_no_scalar_at_the_end",
     {"2", "-s"},
     Bytes().Double(1.5).Doubles({1, 2, 3, 9, 4, 5, 6}).str(),
     std::string(kHead) + "\nPOINTS 1 float\n"
                          "1.000000000 2.000000000 0.0\n"
                          "\nPOINT_DATA 1\n"
                          "SCALARS act_potential float 1\n"
                          "LOOKUP_TABLE default\n"
                          "9.000000000 "},
    {"scalars_of_no_tracers",
     {"3", "-s"},
     Bytes().Double(1.5).str(),
     std::string(kHead) + "\nPOINTS 0 float\n"
                          "\nPOINT_DATA 0\n"
                          "SCALARS act_potential float 1\n"
                          "LOOKUP_TABLE default\n"},
    {"integer_flag_has_no_effect",
     {"3", "unused", "-i"},
     Bytes().Double(1.5).Doubles({1, 2, 3}).str(),
     std::string(kHead) + "\nPOINTS 1 float\n1.000000000 2.000000000 3.000000000\n"},
};

class TracerTest : public KelvaneTest, public testing::WithParamInterface<TracerCase> {};

TEST_P(TracerTest, WritesPointSet) {
  const TracerCase& c = GetParam();
  Write("tr.7.bin", c.input);
  std::vector<std::string> args = {"0", c.args[0], "tr", "7", "7", "1"};
  args.insert(args.end(), c.args.begin() + 1, c.args.end());
  const RunResult run = Kelvane(args);
  // Six fixed arguments and one more make seven, which in this table happens only in the -s rows.
  // The row with "unused" and "-i" has eight and expects no such line.
  const std::string flagLine = args.size() == 7 ? "ScalarTag being set to 1\n" : "";
  EXPECT_RUN_OK(run, flagLine + "Converting tr.7.bin to tr.7.vtk...OK!\n");
  EXPECT_EQ(Read("tr.7.vtk"), c.vtk);
}

INSTANTIATE_TEST_SUITE_P(Kelvane, TracerTest, testing::ValuesIn(kTracers),
                         [](const auto& row) { return std::string(row.param.name); });

// The title keeps the shortest form of the time stamp.
TEST_F(KelvaneTest, TracerTitleUsesShortestForm) {
  // These are the forms of "%g": six significant digits, and an exponent once the value falls
  // below 0.0001 or needs more than six digits before the point.
  const double stamps[] = {0.1, 1e-5, 123456789, -2};
  const char* const titles[] = {"t = 0.1\n", "t = 1e-05\n", "t = 1.23457e+08\n", "t = -2\n"};
  // Files with nothing but a stamp are enough, since only the lines before "ASCII" are compared.
  for (int n = 0; n < 4; ++n) Write(Format("tr.%d.bin", n), Bytes().Double(stamps[n]));
  const RunResult run = Kelvane({"0", "3", "tr", "0", "3", "1"});
  ASSERT_EQ(run.status, 0);
  for (int n = 0; n < 4; ++n) {
    const std::string vtk = Read(Format("tr.%d.vtk", n));
    EXPECT_EQ(vtk.substr(0, vtk.find("ASCII")),
              std::string("# vtk DataFile Version 3.0\n") + titles[n]);
  }
}

// Seven whole records and part of an eighth: the count comes from the
// length of the file, not from a header.
TEST_F(KelvaneTest, TracerCountFollowsFileLength) {
  Bytes input;
  input.Double(0);
  for (int n = 0; n < 7; ++n) input.Doubles({n * 1.0, n * 2.0, n * 3.0});
  // Ten more bytes leave 178 after the stamp, and 178 / 24 gives 7 with a remainder of 10.
  input.Raw("0123456789");
  Write("tr.0.bin", input);
  ASSERT_EQ(Kelvane({"0", "3", "tr", "0", "0", "1"}).status, 0);
  const std::string vtk = Read("tr.0.vtk");
  EXPECT_NE(vtk.find("\nPOINTS 7 float\n"), std::string::npos);
  // The leading line feed ties the match to a complete line, the record for n = 6, so nothing from
  // the cut record may follow it.
  const std::string last = "\n6.000000000 12.000000000 18.000000000\n";
  EXPECT_EQ(vtk.substr(vtk.size() - last.size()), last);
}

// Far more than one block of input and of output: records that straddle
// two blocks must come out as printf would write them.
TEST_F(KelvaneTest, LargeTracerFileMatchesPrintfText) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-500, 500);
  Bytes input;
  input.Double(0.25);
  std::string expected = "# vtk DataFile Version 3.0\nt = 0.25\nASCII\nDATASET POLYDATA\n";
  // Collected apart because the input mixes each scalar with its point, while the output lists all
  // points before the first scalar.
  std::string scalars;
  const int n = 70000;
  expected += Format("\nPOINTS %d float\n", n);
  for (int t = 0; t < n; ++t) {
    // Separate declarators are evaluated from left to right, which fixes the random number each
    // coordinate gets.
    const double x = value(random), y = value(random), z = value(random), s = value(random);
    input.Doubles({x, y, z, s});
    expected += Format("%.9f %.9f %.9f\n", x, y, z);
    scalars += Format("%.9f ", s);
  }
  expected += Format("\nPOINT_DATA %d\nSCALARS act_potential float 1\nLOOKUP_TABLE default\n", n);
  Write("tr.0.bin", input);
  ASSERT_EQ(Kelvane({"0", "3", "tr", "0", "0", "1", "-s"}).status, 0);
  // A plain comparison keeps a failure from printing both texts, which run to megabytes.
  EXPECT_TRUE(Read("tr.0.vtk") == expected + scalars);
}

}  // namespace
}  // namespace converter_test
