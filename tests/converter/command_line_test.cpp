/*
 * Pins down how kelvane reads its command line, from two sides. Rejected lines, the series of file
 * numbers and --version are tested by running the program and comparing its exit status and
 * output. The flags, prefixes and extreme series are tested in process, by calling
 * ParseCommandLine and looking at the globals it sets, such as ScalarTag, XmlTag and NumFiles.
 * Those globals outlive a call, so the in-process tests depend on each parse setting them anew.
 * ReadLenientInt, which reads a number from the start of a text, has a table of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter_fixtures.h"

namespace converter_test {
namespace {

// Expected on standard output when there are no arguments, with nothing on standard error and yet
// exit status 1. It is compared whole, so a change to the help text has to be made here too.
const char* const kUsage =
    "\nUsage:\n"
    "  kelvane DataType ND FilePrefix Start End Delta (MeshFilePrefix) (-flags)\n\n"
    "Description:\n"
    "  Converts FilePrefix.#.bin to FilePrefix.#.vtk,\n"
    "  where # varies from Start to End in increments of Delta.\n"
    "  ND should 2 or 3 depending if data is 2D or 3D\n"
    "  flags:\n"
    "  -i: used for integer valued data\n"
    "  -s: used if tracer data has scalar values assigned to each tracer\n"
    "  -x: writes VTK XML files instead, FilePrefix.#.vtp (tracers, points),\n"
    "      FilePrefix.#.vtu (unstructured) or FilePrefix.#.vti (Cartesian),\n"
    "      and FilePrefix.pvd, which lists them with their times\n"
    "  -z: with -x, compresses the data of the XML files (zlib)\n\n"
    "  Supported values for DataType:\n"
    "  0: Tracer position data\n"
    "  1: Scalar unstructured node data*\n"
    "  2: Vector unstructured node data*\n"
    "  3: Scalar unstructured element data*\n"
    "  4: Vector unstructured element data*\n"
    "  5: Scalar Cartesian node data**\n"
    "  6: Vector Cartesian node data**\n"
    "  7: Scalar Cartesian element data**\n"
    "  8: Vector Cartesian element data**\n"
    "  *Requires files MeshFilePrefix_coordinates.bin and MeshFilePrefix_connectivity.bin\n"
    "  **Requires file MeshFilePrefix_Cartesian.bin\n";

// The newline at the end is part of the message, as it is for the unknown flags below; texts such
// as Invalid ND have none.
const char* const kArgCount = "Unsupported number of command line arguements\n";

// ---- Rejected command lines -----------------------------------------------------

struct RejectCase {
  const char* name;
  // The words after the program's name.
  std::vector<std::string> args;
  std::string out;  // standard output
  std::string err;  // standard error
};

void PrintTo(const RejectCase& c, std::ostream* os) {
  *os << c.name;
}

// Several rows hold more than one fault and so fix the order of the checks: delta, then flags,
// then ND, then DataType. With DataType 9, ND 4 and flag -q the flag is reported; without the flag
// it is ND. Delta matters just when start and end differ. The XML flags are taken out before the
// rest is counted, so m -x -i -z -i still leaves nine arguments, one too many. Without -x, -z is
// not taken out and counts as an unknown flag.
const RejectCase kRejects[] = {
    {"no_arguments_print_usage", {}, kUsage, ""},
    {"two_arguments", {"0", "3"}, "", Fatal(kArgCount)},
    {"five_arguments", {"0", "3", "p", "0", "1"}, "", Fatal(kArgCount)},
    {"nine_arguments", {"5", "3", "p", "0", "1", "1", "m", "-i", "x"}, "", Fatal(kArgCount)},
    {"delta_zero_between_distinct_ends",
     {"0", "3", "p", "0", "5", "0"},
     "",
     Fatal("Suffix_TDelta < 1")},
    {"delta_checked_before_flags",
     {"0", "3", "p", "0", "5", "-1", "-x"},
     "",
     Fatal("Suffix_TDelta < 1")},
    {"eighth_argument_must_be_i",
     {"5", "2", "p", "0", "0", "1", "mesh", "-s"},
     "",
     Fatal("Unrecognized flag -s\n")},
    {"tracer_seventh_argument_must_be_s",
     {"0", "3", "p", "0", "0", "1", "mesh"},
     "",
     Fatal("Unrecognized flag mesh\n")},
    {"flags_are_whole_words",
     {"0", "3", "p", "0", "0", "1", "-sx"},
     "",
     Fatal("Unrecognized flag -sx\n")},
    {"flag_reported_before_nd_and_datatype",
     {"9", "4", "p", "0", "0", "1", "m", "-q"},
     "",
     Fatal("Unrecognized flag -q\n")},
    {"nd_reported_before_datatype", {"9", "4", "p", "0", "0", "1", "m"}, "", Fatal("Invalid ND")},
    {"nd_misspelt_reads_as_zero", {"0", "three", "p", "0", "0", "1"}, "", Fatal("Invalid ND")},
    {"datatype_nine", {"9", "3", "p", "0", "0", "1", "m"}, "", Fatal("Invalid DataType")},
    {"datatype_negative", {"-1", "3", "p", "0", "0", "1", "m"}, "", Fatal("Invalid DataType")},
    {"field_without_mesh_prefix",
     {"5", "2", "p", "0", "0", "1"},
     "",
     Fatal("DataType 5 needs MeshFilePrefix as argument 7")},
    {"z_without_x_is_an_unknown_flag",
     {"5", "2", "p", "0", "0", "1", "m", "-z"},
     "",
     Fatal("Unrecognized flag -z\n")},
    {"tracer_z_without_x_is_an_unknown_flag",
     {"0", "2", "p", "0", "0", "1", "-z"},
     "",
     Fatal("Unrecognized flag -z\n")},
    {"xml_flags_do_not_make_room_for_more",
     {"5", "2", "p", "0", "0", "1", "m", "-x", "-i", "-z", "-i"},
     "",
     Fatal(kArgCount)},
    {"xml_flag_is_no_legacy_flag_for_eighth_place",
     {"5", "2", "p", "0", "0", "1", "m", "-x", "-s"},
     "",
     Fatal("Unrecognized flag -s\n")},
    {"xml_flag_checked_with_the_others",
     {"0", "3", "p", "0", "0", "1", "-x", "-q"},
     "",
     Fatal("Unrecognized flag -q\n")},
    {"tracer_flag_message_comes_first",
     {"0", "4", "p", "0", "0", "1", "-s"},
     "ScalarTag being set to 1\n",
     Fatal("Invalid ND")},
};

class RejectTest : public KelvaneTest, public testing::WithParamInterface<RejectCase> {};

TEST_P(RejectTest, StopsWithItsMessage) {
  const RejectCase& c = GetParam();
  const RunResult run = Kelvane(c.args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  // The test writes no input, so the directory starts out empty and a rejected line must not have
  // created anything in it.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Kelvane, RejectTest, testing::ValuesIn(kRejects),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The numbers of the series ------------------------------------------------------

struct SeriesCase {
  const char* name;
  // Kept as text because the lenient reading of numbers is tested here as well.
  std::string start, end, delta;
  std::vector<int> numbers;  // converted, in order
};

void PrintTo(const SeriesCase& c, std::ostream* os) {
  *os << c.name;
}

// The rows with distinct ends agree with (end - start) / delta + 1, where the division drops the
// fraction. From 0 to 10 by 3 that is 3 + 1 = 4 numbers. From 10 to 8 by 5 it is 0 + 1, so the
// start alone is converted, and from 10 to 0 by 5 it is -2 + 1, so nothing is. With equal ends
// delta plays no part and the one number is converted.
const SeriesCase kSeries[] = {
    {"last_number_not_beyond_end", "0", "10", "3", {0, 3, 6, 9}},
    {"end_on_a_step", "2", "6", "2", {2, 4, 6}},
    {"end_below_start_by_delta_gives_nothing", "10", "0", "5", {}},
    {"end_below_start_by_less_than_delta_gives_start", "10", "8", "5", {10}},
    {"equal_ends_with_delta_zero", "4", "4", "0", {4}},
    {"equal_ends_with_negative_delta", "4", "4", "-3", {4}},
    {"negative_numbers", "-2", "2", "2", {-2, 0, 2}},
    {"lenient_numbers", "  +2x", "4.9", "2abc", {2, 4}},
    {"misspelt_start_reads_as_zero", "none", "1", "1", {0, 1}},
};

class SeriesTest : public KelvaneTest, public testing::WithParamInterface<SeriesCase> {};

TEST_P(SeriesTest, ConvertsExactlyTheseNumbersInOrder) {
  const SeriesCase& c = GetParam();
  // Input exists for numbers around the expected ones too. A step too far, such as 12 after 0, 3,
  // 6, 9, would then be converted and noticed as an extra file. Each file holds just a time stamp
  // and no tracers.
  for (int n = -3; n <= 12; ++n) {
    Write("tr." + std::to_string(n) + ".bin", Bytes().Double(n));
  }
  const RunResult run = Kelvane({"0", "3", "tr", c.start, c.end, c.delta});
  std::string out;
  // Built in the order of numbers, so the comparison checks the sequence as well as the set.
  for (const int n : c.numbers) {
    out += Format("Converting tr.%d.bin to tr.%d.vtk...OK!\n", n, n);
  }
  EXPECT_RUN_OK(run, out);
  int vtkFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // Adds 1 for each .vtk file and 0 for the .bin inputs, which catches output that was written
    // without being announced.
    vtkFiles += entry.path().extension() == ".vtk";
  }
  EXPECT_EQ(vtkFiles, static_cast<int>(c.numbers.size()));
}

INSTANTIATE_TEST_SUITE_P(Kelvane, SeriesTest, testing::ValuesIn(kSeries),
                         [](const auto& row) { return std::string(row.param.name); });

// The series runs to 2 but tr.2.bin does not exist. The announcement is printed before the file is
// opened, so standard output ends in the middle of a line, and the files finished before it stay
// in place.
TEST_F(KelvaneTest, LaterFailureKeepsEarlierFiles) {
  Write("tr.0.bin", Bytes().Double(0));
  Write("tr.1.bin", Bytes().Double(1));
  const RunResult run = Kelvane({"0", "3", "tr", "0", "2", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Converting tr.0.bin to tr.0.vtk...OK!\n"
            "Converting tr.1.bin to tr.1.vtk...OK!\n"
            "Converting tr.2.bin to tr.2.vtk...");
  EXPECT_EQ(run.err, Fatal("Could not open tr.2.bin"));
  EXPECT_TRUE(Exists("tr.0.vtk"));
  EXPECT_TRUE(Exists("tr.1.vtk"));
  EXPECT_FALSE(Exists("tr.2.vtk"));
}

// ---- Settings, in process -------------------------------------------------------------

struct SettingsCase {
  const char* name;
  // C strings, so they can be passed on as argv without conversion.
  std::vector<const char*> args;
  std::string out;
  int scalarTag, integerTag;
  std::string meshPrefix;
  // The defaults let rows without XML output leave these two out.
  int xmlTag = 0, compressTag = 0;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.name;
}

// Once -x, and -z along with it, are taken out, the number of words left decides how they are
// read. For tracers, seven words make the seventh a flag, so -x -s still sets ScalarTag; with
// eight, the seventh is ignored and the eighth must be -i, so -s -i sets IntegerTag alone. For
// fields the seventh word is always the mesh prefix, even if it reads -s or -x.
const SettingsCase kSettings[] = {
    {"tracer_with_scalars",
     {"0", "3", "p", "0", "10", "1", "-s"},
     "ScalarTag being set to 1\n",
     1,
     0,
     ""},
    {"eight_arguments_skip_the_seventh", {"0", "3", "p", "0", "10", "1", "-s", "-i"}, "", 0, 1, ""},
    {"tracer_seventh_unused_with_eight",
     {"0", "3", "p", "0", "10", "1", "junk", "-i"},
     "",
     0,
     1,
     ""},
    {"field_with_mesh", {"5", "2", "p", "0", "0", "1", "mesh"}, "", 0, 0, "mesh"},
    {"field_with_mesh_named_like_a_flag",
     {"1", "2", "p", "0", "0", "1", "-s", "-i"},
     "",
     0,
     1,
     "-s"},
    {"xml", {"5", "2", "p", "0", "0", "1", "mesh", "-x"}, "", 0, 0, "mesh", 1, 0},
    {"xml_before_integer", {"5", "2", "p", "0", "0", "1", "mesh", "-x", "-i"}, "", 0, 1, "mesh", 1},
    {"xml_after_integer", {"1", "3", "p", "0", "0", "1", "mesh", "-i", "-x"}, "", 0, 1, "mesh", 1},
    {"xml_compressed_anywhere",
     {"6", "3", "p", "0", "0", "1", "mesh", "-z", "-i", "-x"},
     "",
     0,
     1,
     "mesh",
     1,
     1},
    {"mesh_prefix_named_x_is_no_flag", {"5", "2", "p", "0", "0", "1", "-x"}, "", 0, 0, "-x", 0},
    {"tracer_xml_with_scalars",
     {"0", "3", "p", "0", "10", "1", "-x", "-s"},
     "ScalarTag being set to 1\n",
     1,
     0,
     "",
     1},
    {"tracer_scalars_with_xml_compressed",
     {"0", "3", "p", "0", "10", "1", "-s", "-z", "-x"},
     "ScalarTag being set to 1\n",
     1,
     0,
     "",
     1,
     1},
    {"tracer_xml_alone", {"0", "2", "p", "0", "10", "1", "-x"}, "", 0, 0, "", 1},
    // Taken out, -x leaves the legacy eight: the seventh is not looked at.
    {"tracer_xml_keeps_eight_argument_rule",
     {"0", "3", "p", "0", "10", "1", "-s", "-x", "-i"},
     "",
     0,
     1,
     "",
     1},
};

class SettingsTest : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTest, SetsFlagsAndMeshPrefix) {
  const SettingsCase& c = GetParam();
  // Leftovers of an earlier parse must not show through.
  const char* const dirty[] = {"kelvane", "1", "3", "q", "0", "0", "1", "old", "-i", "-z", "-x"};
  // Leaves mesh prefix old, file prefix q and the integer, XML and compression flags set. A row
  // that expects 0 or an empty prefix therefore passes just if the second parse resets them. It
  // runs before capturing starts, so its output is not counted.
  ParseCommandLine(11, dirty);
  std::vector<const char*> argv = {"kelvane"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  testing::internal::CaptureStdout();
  // No null pointer follows the last word, unlike the argv of main, so the parser has to go by the
  // count.
  ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  EXPECT_EQ(ScalarTag, c.scalarTag);
  EXPECT_EQ(IntegerTag, c.integerTag);
  EXPECT_EQ(MeshFilePrefix, c.meshPrefix);
  EXPECT_EQ(XmlTag, c.xmlTag);
  EXPECT_EQ(CompressTag, c.compressTag);
  EXPECT_EQ(FilePrefix, "p");
}

INSTANTIATE_TEST_SUITE_P(Kelvane, SettingsTest, testing::ValuesIn(kSettings),
                         [](const auto& row) { return std::string(row.param.name); });

// The widest series has 2147483647 + 2147483648 + 1 = 4294967296 numbers, more than 32 bits can
// count, so both the count and the steps need 64-bit arithmetic.
TEST(SeriesArithmeticTest, WholeIntRangeCountsWithoutOverflow) {
  const char* const wide[] = {"kelvane", "0", "3", "p", "-2147483648", "2147483647", "1"};
  ParseCommandLine(7, wide);
  EXPECT_EQ(NumFiles, int64_t{4294967296});
  // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
  // applied only afterwards.
  EXPECT_EQ(SeriesNumber(0), -2147483647 - 1);
  EXPECT_EQ(SeriesNumber(NumFiles - 1), 2147483647);

  const char* const backwards[] = {"kelvane", "0", "3", "p", "2147483647", "-2147483648", "1"};
  ParseCommandLine(7, backwards);
  // Zero or less means that there is nothing to convert; which of these values it is does not
  // matter here.
  EXPECT_LE(NumFiles, 0);

  const char* const bigSteps[] = {"kelvane", "0", "3", "p", "2147480000", "2147483647", "2000"};
  ParseCommandLine(7, bigSteps);
  // 3647 / 2000 + 1 = 2 numbers. A third would be 2147484000, beyond the largest int, so a loop
  // that keeps its number in an int must not step past the last one.
  EXPECT_EQ(NumFiles, 2);
  EXPECT_EQ(SeriesNumber(1), 2147482000);
}

struct LenientCase {
  const char* name;
  const char* text;
  int value;
};

void PrintTo(const LenientCase& c, std::ostream* os) {
  *os << c.name;
}

const LenientCase kLenient[] = {
    {"plain", "42", 42},
    {"blanks_and_sign", " \t-17", -17},
    {"plus_sign", "+8", 8},
    {"stops_at_non_digit", "12abc", 12},
    {"decimal_point", "3.9", 3},
    {"no_number", "abc", 0},
    {"sign_alone", "-", 0},
    {"empty", "", 0},
    {"blank_inside_sign", "- 5", 0},
    {"largest", "2147483647", 2147483647},
    {"smallest", "-2147483648", -2147483647 - 1},
    {"too_large_clamps", "99999999999999999999", 2147483647},
    {"too_small_clamps", "-99999999999999999999", -2147483647 - 1},
};

class LenientTest : public testing::TestWithParam<LenientCase> {};

TEST_P(LenientTest, Reads) {
  EXPECT_EQ(ReadLenientInt(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Kelvane, LenientTest, testing::ValuesIn(kLenient),
                         [](const auto& row) { return std::string(row.param.name); });

// --version alone prints the name and version; with other words it is no
// flag and the line is read as it always was.
TEST(KelvaneVersionTest, AloneItPrintsTheVersion) {
  const fixtures::RunResult r = fixtures::RunKelvane({"--version"});
  EXPECT_EQ(r.status, 0);
  // The version comes from a macro, so the test does not have to change with each release.
  EXPECT_EQ(r.out, std::string("kelvane ") + TARNWELL_VERSION + "\n");
  EXPECT_EQ(r.err, "");
  // Two words are then too few arguments, hence status 1. The message itself is not compared here.
  const fixtures::RunResult other = fixtures::RunKelvane({"--version", "x"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.out, "");
}

}  // namespace
}  // namespace converter_test
