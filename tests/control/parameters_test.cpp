/*
 * Tests how a parameter file is read and how the command line is judged. The first half calls
 * ReadInParameters in this process: ReadText writes a file, ReadFile reads it and returns the
 * echo, and the test then looks at the settings, which are globals holding the values of the
 * latest reading. Entries are taken by position as key, separator and value, so the unread rest of
 * a value becomes the next key; several tests check a later setting to see whether the reading
 * kept step. The second half runs the built program; ParseDuration is called directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/fixtures.h"
#include "control/control.h"

namespace {

using fixtures::ParamFile;
using fixtures::RunTarnwell;
using fixtures::TempDir;

// The echo of the default test parameter file, value by value.
const char* const kDefaultEcho =
    "Path_Data\t\t=\t       pwd\n"
    "Path_Output\t\t=\t       pwd\n"
    "\n"
    "Dimensions\t\t=\t         2\n"
    "Data_MeshType\t\t=\t         0\n"
    "Data_InFilePrefix\t=\t      flow\n"
    "Data_SuffixTMin\t\t=\t         0\n"
    "Data_SuffixTDelta\t=\t         1\n"
    "Data_TRes\t\t=\t         2\n"
    "Data_TDelta\t\t=\t         1\n"
    "Data_TMin\t\t=\t         0\n"
    "Data_TPeriodic\t\t=\t         0\n"
    "Data_MeshBounds.XMin\t=\t         0\n"
    "Data_MeshBounds.XMax\t=\t         1\n"
    "Data_MeshBounds.YMin\t=\t         0\n"
    "Data_MeshBounds.YMax\t=\t         1\n"
    "Data_MeshBounds.ZMin\t=\t         0\n"
    "Data_MeshBounds.ZMax\t=\t         0\n"
    "\n"
    "Fluid_Density\t\t=\t         1\n"
    "Fluid_Viscosity\t\t=\t         1\n"
    "Output_TStart\t\t=\t         0\n"
    "Output_TRes\t\t=\t         1\n"
    "Output_TDelta\t\t=\t         1\n"
    "\n"
    "Int_Type\t\t=\t         1\n"
    "Int_TimeStep\t\t=\t       0.1\n"
    "Int_Accuracy\t\t=\t     1e-05\n"
    "Int_MinTimeStep\t\t=\t    0.0001\n"
    "Int_MaxTimeStep\t\t=\t       0.1\n"
    "Int_TimeDirection\t=\t         1\n"
    "Int_NormalFlow\t\t=\t         0\n"
    "Int_NormalFlowScaling\t=\t         0\n"
    "Int_Extrapolate\t\t=\t         0\n"
    "\n"
    "Particle_Radius\t\t=\t  0.000000\n"
    "Particle_Density\t=\t  1.000000\n"
    "Particle_ICflag\t\t=\t         0\n"
    "Gravity[0]\t\t=\t  0.000000\n"
    "Gravity[1]\t\t=\t  0.000000\n"
    "Gravity[2]\t\t=\t  0.000000\n"
    "LocalSearchChecking\t=\t         0\n"
    "\n"
    "FTLE_Compute\t\t=\t         0\n"
    "FTLE_GenerateMesh\t=\t         1\n"
    "FTLE_ICFile\t\t=\tftle_grid.bin\n"
    "FTLE_CartMesh.XMin\t=\t         0\n"
    "FTLE_CartMesh.XMax\t=\t         1\n"
    "FTLE_CartMesh.YMin\t=\t         0\n"
    "FTLE_CartMesh.YMax\t=\t         1\n"
    "FTLE_CartMesh.ZMin\t=\t         0\n"
    "FTLE_CartMesh.ZMax\t=\t         0\n"
    "FTLE_CartMesh.XRes\t=\t         3\n"
    "FTLE_CartMesh.YRes\t=\t         3\n"
    "FTLE_CartMesh.ZRes\t=\t         1\n"
    "FTLE_IntTLength\t\t=\t         1\n"
    "FTLE_ComputeVariation\t=\t         0\n"
    "FTLE_VariationOutFreq\t=\t         1\n"
    "FTLE_OutFilePrefix\t=\t      ftle\n"
    "\n"
    "Trace_Compute\t\t=\t         0\n"
    "Trace_GenerateMesh\t=\t         1\n"
    "Trace_InFile\t\t=\t seeds.txt\n"
    "Trace_MultipleInFiles\t=\t         0\n"
    "Trace_InFileFormat\t=\t         0\n"
    "Trace_OutFilePrefix\t=\t   tracers\n"
    "Trace_NumLaunchTimes\t=\t         1\n"
    "Trace_LaunchTimeSpacing\t=\t         0\n"
    "Trace_IntTLength\t=\t         1\n"
    "Trace_AlwaysOutput\t=\t         0\n"
    "Trace_CartMesh.XMin\t=\t      0.25\n"
    "Trace_CartMesh.XMax\t=\t      0.75\n"
    "Trace_CartMesh.YMin\t=\t      0.25\n"
    "Trace_CartMesh.YMax\t=\t      0.75\n"
    "Trace_CartMesh.ZMin\t=\t         0\n"
    "Trace_CartMesh.ZMax\t=\t         0\n"
    "Trace_CartMesh.XRes\t=\t         2\n"
    "Trace_CartMesh.YRes\t=\t         2\n"
    "Trace_CartMesh.ZRes\t=\t         1\n"
    "VelOut_Compute\t\t=\t         0\n"
    "VelOut_GenerateMesh\t=\t         1\n"
    "VelOut_InFile\t\t=\tpoints.txt\n"
    "VelOut_InFileFormat\t=\t         1\n"
    "VelOut_FilePrefix\t=\t       vel\n"
    "VelOut_CartMesh.XMin\t=\t         0\n"
    "VelOut_CartMesh.XMax\t=\t         1\n"
    "VelOut_CartMesh.YMin\t=\t         0\n"
    "VelOut_CartMesh.YMax\t=\t         1\n"
    "VelOut_CartMesh.ZMin\t=\t         0\n"
    "VelOut_CartMesh.ZMax\t=\t         0\n"
    "VelOut_CartMesh.XRes\t=\t         2\n"
    "VelOut_CartMesh.YRes\t=\t         2\n"
    "VelOut_CartMesh.ZRes\t=\t         1\n"
    "\n";

// Reads a parameter file through ReadInParameters, as the program does, and
// returns what it printed on standard error.
std::string ReadFile(const fixtures::fs::path& path) {
  // Without the reset, an entry that could not be read would still show the value of an earlier
  // reading, and the checks for 0 or "" would mean nothing.
  ResetParameters();
  // argv needs writable characters that outlive the call, hence two named strings and not
  // literals.
  std::string arg0 = "tarnwell", arg1 = path.string();
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  testing::internal::CaptureStderr();
  ReadInParameters(2, argv);
  return testing::internal::GetCapturedStderr();
}

// The file name is the same for each reading, so two readings in one test differ in nothing but
// the text.
std::string ReadText(const TempDir& dir, const std::string& text) {
  fixtures::WriteText(dir / "params.in", text);
  return ReadFile(dir / "params.in");
}

class ReadInParametersTest : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ReadInParametersTest, DefaultFileIsReadAndEchoedExactly) {
  const std::string err = ReadText(dir, ParamFile().Text());
  // Comparing the whole output also proves that no warning stands between the first line and the
  // echo.
  EXPECT_EQ(err, std::string("Reading in parameters...\n") + kDefaultEcho);
  EXPECT_EQ(Path_Data, "pwd");
  EXPECT_EQ(Dimensions, 2);
  EXPECT_EQ(Data_InFilePrefix, "flow");
  EXPECT_DOUBLE_EQ(Int_Accuracy, 1e-5);
  EXPECT_EQ(VelOut_CartMesh.ZRes, 1);
}

// Every layout the file format allows must read like the plain file.
struct LayoutCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  // A plain function pointer: lambdas fit here as long as they capture nothing.
  std::string (*transform)(const std::string& plain);
};

// GoogleTest finds this by its name and prints the case with it when a test fails; otherwise it
// would dump the bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

// Puts before and after around each line: "a = 1\n" with a tab and "" gives "\ta = 1\n". The text
// must end in a line feed, which brings start to text.size() and so ends the loop.
std::string EachLine(const std::string& text, const std::string& before, const std::string& after) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t eol = text.find('\n', start);
    out += before + text.substr(start, eol - start) + after + "\n";
    start = eol + 1;
  }
  return out;
}

// The "\r" goes between value and line feed, which makes a CRLF end. The blank in " # why"
// matters: a "#" touching a string would be part of the value, as
// HashTouchingAStringIsPartOfTheValue shows.
const LayoutCase kLayouts[] = {
    {"comments_and_blank_lines",
     [](const std::string& t) { return "# header\n\n" + EachLine(t, "\n# note\n\n", ""); }},
    {"crlf_line_ends", [](const std::string& t) { return EachLine(t, "", "\r"); }},
    {"indented_by_spaces", [](const std::string& t) { return EachLine(t, "    ", ""); }},
    {"indented_by_tabs", [](const std::string& t) { return EachLine(t, "\t", ""); }},
    {"comment_after_each_value", [](const std::string& t) { return EachLine(t, "", " # why"); }},
    {"keys_that_differ_from_the_names",
     [](const std::string& t) {
       std::string out;
       size_t start = 0;
       while (start < t.size()) {
         const size_t eol = t.find('\n', start);
         const std::string line = t.substr(start, eol - start);
         // Keeps what follows " = ": in "Dimensions = 2" it is found at 10, so the value starts at
         // 13.
         out += "whatever : " + line.substr(line.find(" = ") + 3) + "\n";
         start = eol + 1;
       }
       return out;
     }},
    {"all_on_one_line",
     [](const std::string& t) {
       // A blank in place of each line feed still parts a value from the next key, so the words
       // stay the same.
       std::string out = t;
       for (char& c : out) {
         if (c == '\n') c = ' ';
       }
       return out;
     }},
};

class LayoutTest : public testing::TestWithParam<LayoutCase> {
 protected:
  TempDir dir;
};

TEST_P(LayoutTest, ReadsLikeThePlainFile) {
  const std::string plain = ParamFile().Text();
  // The echo lists the settings, so equal output stands for equal values without naming them one
  // by one.
  const std::string expected = ReadText(dir, plain);
  EXPECT_EQ(ReadText(dir, GetParam().transform(plain)), expected);
}

// The lambda names the tests after their rows, as in ReadsLikeThePlainFile/crlf_line_ends, where
// GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, testing::ValuesIn(kLayouts),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReadInParametersTest, NumberTouchingACommentIsReadAndTheCommentSkipped) {
  ParamFile p;
  std::string text = p.Text();
  // 15 is the length of "Dimensions = 2\n". Should the plain file no longer hold that line, find
  // returns npos and replace throws, so the test cannot pass on an unchanged text.
  text.replace(text.find("Dimensions = 2\n"), 15, "Dimensions = 3#three dimensions\n");
  ReadText(dir, text);
  EXPECT_EQ(Dimensions, 3);
  EXPECT_EQ(Data_InFilePrefix, "flow");
  EXPECT_EQ(VelOut_CartMesh.ZRes, 1);
}

TEST_F(ReadInParametersTest, HashTouchingAStringIsPartOfTheValue) {
  std::string text = ParamFile().Text();
  text.replace(text.find("Data_InFilePrefix = flow\n"), 25, "Data_InFilePrefix = flow#x y\n");
  ReadText(dir, text);
  EXPECT_EQ(Data_InFilePrefix, "flow#x");
  // "y" is then taken as the next key, so every later entry is out of step.
  EXPECT_EQ(Data_SuffixTMin, 0);
  // The refused "=" becomes the next key, "0" its separator and "Data_SuffixTDelta" the value,
  // refused in turn. That word is then the key for Data_TRes, which takes the 1 meant for
  // Data_SuffixTDelta.
  EXPECT_NE(Data_TRes, 2);
}

// A value that does not parse leaves its setting as it was and the reading
// position at the value, so the entries after it are read out of step.
TEST_F(ReadInParametersTest, WordForAnIntegerLeavesItAndShiftsTheRest) {
  ParamFile p;
  p.Set("Dimensions", "three");
  ReadText(dir, p.Text());
  // The plain file has 2 here, so 0 is the reset value and shows that nothing was stored.
  EXPECT_EQ(Dimensions, 0);
  // "three" became the key of entry 4, "Data_MeshType" its separator, and
  // "=" the value: unreadable as an integer as well.
  EXPECT_EQ(Data_MeshType, 0);
}

TEST_F(ReadInParametersTest, FractionForAnIntegerStoresTheWholePartAndShifts) {
  ParamFile p;
  p.Set("Data_TRes", "2.0");
  ReadText(dir, p.Text());
  EXPECT_EQ(Data_TRes, 2);
  // ".0" is the next key, "Data_TDelta" its separator and "=" the value.
  EXPECT_EQ(Data_TDelta, 0.0);
}

TEST_F(ReadInParametersTest, IntegerBeyond32BitsIsUnreadable) {
  ParamFile p;
  // This is 2^32 + 2. Cut to 32 bits it would become 2, the value of the plain file, and look like
  // a good reading; 0 shows that it was refused.
  p.Set("Data_TRes", "4294967298");
  ReadText(dir, p.Text());
  EXPECT_EQ(Data_TRes, 0);
  // The lowest 32-bit integer is still in range and must be stored unchanged.
  p.Set("Data_TRes", "-2147483648");
  ReadText(dir, p.Text());
  EXPECT_EQ(Data_TRes, -2147483648);
}

TEST_F(ReadInParametersTest, TabIndentedCommentLineIsNotAComment) {
  // At the start of the file skipping stops at a tab, so "#" is a key.
  ReadText(dir, "\t# not a comment\n" + ParamFile().Text());
  // "#" is the key, "not" the separator, "a" the value of Path_Data; then
  // "comment" is a key, the real key its separator and "=" the value.
  EXPECT_EQ(Path_Data, "a");
  // A string entry accepts any word, so "=" is stored here, where an integer entry would have
  // refused it.
  EXPECT_EQ(Path_Output, "=");
}

TEST_F(ReadInParametersTest, FileEndingEarlyLeavesTheRestUnset) {
  const std::string text = ParamFile().Text();
  size_t cut = 0;
  // Each pass moves cut just past one more line feed. The plain file has one entry to a line, so
  // 50 passes keep exactly entries 1 to 50.
  for (int i = 0; i < 50; ++i) cut = text.find('\n', cut) + 1;
  const std::string err = ReadText(dir, text.substr(0, cut));
  EXPECT_EQ(FTLE_CartMesh.ZRes, 1);  // entry 50 was read
  EXPECT_EQ(FTLE_IntTLength, 0.0);   // entry 51 was not
  EXPECT_EQ(Trace_OutFilePrefix, "");
  // The echo is printed even for a short file, and an empty string fills the same ten columns as "
  // ftle" does.
  EXPECT_NE(err.find("FTLE_OutFilePrefix\t=\t          \n\n"), std::string::npos);
}

// Skipping a comment must stop at the end of the file as well as at a line feed; waiting for the
// line feed alone would never return.
TEST_F(ReadInParametersTest, FileEndingInsideACommentDoesNotHang) {
  ReadText(dir, "Path_Data = here\n# a comment without its line feed");
  EXPECT_EQ(Path_Data, "here");
  EXPECT_EQ(Dimensions, 0);
}

TEST_F(ReadInParametersTest, LongValuesAreKeptWhole) {
  const std::string longWord(300, 'p');
  ParamFile p;
  p.Set("Path_Data", longWord);
  p.Set("FTLE_ICFile", std::string(199, 'g'));
  ReadText(dir, p.Text());
  EXPECT_EQ(Path_Data, longWord);
  EXPECT_EQ(FTLE_ICFile, std::string(199, 'g'));
  // Dimensions is the third entry, after the long Path_Data, so 2 shows that no part of the long
  // word was left over as a key.
  EXPECT_EQ(Dimensions, 2);
}

TEST_F(ReadInParametersTest, RealsInEveryNotation) {
  ParamFile p;
  // A sign with a capital exponent, no digit before the point, and no point at all. The three
  // values are exact in binary, so they can be compared with EXPECT_EQ.
  p.Set("Data_TDelta", "+2.5E-1").Set("Data_TMin", "-.5").Set("Output_TStart", "3");
  ReadText(dir, p.Text());
  EXPECT_EQ(Data_TDelta, 0.25);
  EXPECT_EQ(Data_TMin, -0.5);
  EXPECT_EQ(Output_TStart, 3.0);
}

// A real value that only begins like a number is taken in as far as it could
// still be one, as the C library's scan does; what follows is the next word.
struct PartNumberCase {
  const char* name;
  const char* text;  // the value of Data_TDelta
  double stored;     // Data_TDelta afterwards (0: left unset)
  bool inStep;       // Data_TMin, the next entry, is read normally
};

void PrintTo(const PartNumberCase& c, std::ostream* os) {
  *os << c.name;
}

// "1e+" is taken in whole and stores 1. "Int" agrees with "inf" for two letters, and the "t" that
// breaks the match is taken in too, so nothing is left over. "2ab" stores 2 and leaves "ab" as the
// next key, while "abc" cannot begin a number and stays where it is.
const PartNumberCase kPartNumbers[] = {
    {"exponent_without_digits", "1e+", 1.0, true},
    {"exponent_letter_alone", "5e", 5.0, true},
    {"lone_sign", "-", 0.0, true},
    {"lone_point", ".", 0.0, true},
    {"hex_prefix_alone", "0x", 0.0, true},
    {"hex_exponent_without_digits", "0x1p", 1.0, true},
    {"word_that_begins_like_inf", "Int", 0.0, true},
    {"infinity_cut_short", "infin", 0.0, true},
    {"digits_then_a_word", "2ab", 2.0, false},
    {"a_word", "abc", 0.0, false},
};

class PartNumberTest : public testing::TestWithParam<PartNumberCase> {
 protected:
  TempDir dir;
};

TEST_P(PartNumberTest, TakesInWhatCouldBeginANumber) {
  ParamFile p;
  // Data_TMin is 0 in the plain file, just as after a reset, so it gets 7.5 here to tell a value
  // that was read from one that was not.
  p.Set("Data_TDelta", GetParam().text).Set("Data_TMin", "7.5");
  ReadText(dir, p.Text());
  EXPECT_EQ(Data_TDelta, GetParam().stored);
  if (GetParam().inStep) {
    EXPECT_EQ(Data_TMin, 7.5);
    EXPECT_EQ(VelOut_CartMesh.ZRes, 1);
  } else {
    // After "2ab", "ab" is the key, "Data_TMin" the separator and "=" the value, which is no
    // number, so 7.5 is not reached.
    EXPECT_NE(Data_TMin, 7.5);
  }
}

INSTANTIATE_TEST_SUITE_P(PartNumbers, PartNumberTest, testing::ValuesIn(kPartNumbers),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The command line, through the program --------------------------------------

std::string Usage() {
  const std::string exe = TARNWELL_EXE;
  return "usage: " + exe +
         " [--threads N] [--checkpoint SECONDS] [--time-limit DURATION] [--resume] inputfile\n"
         "       " +
         exe + " --help | --version\n";
}

// Nothing is read before the command line is whole: the parameter file
// named here does not even exist.
TEST(CommandLineTest, WrongCommandLinePrintsUsageOnly) {
  // Rows cover a missing value or input file, numbers with a sign, unit or fraction where none is
  // allowed, values out of range, repeated options and options after the input file. In
  // {"--checkpoint", "a.in"} the file name stands where the seconds belong. "--thread" shows that
  // shortened names are refused.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"a.in", "b.in"},
      {"--threads"},
      {"--threads", "4"},
      {"--threads", "0", "a.in"},
      {"--threads", "-2", "a.in"},
      {"--threads", "+2", "a.in"},
      {"--threads", "x", "a.in"},
      {"--threads", "2x", "a.in"},
      {"--threads", "", "a.in"},
      {"--threads", "1025", "a.in"},
      {"--threads", "99999999999999999999", "a.in"},
      {"--thread", "2", "a.in"},
      {"a.in", "--threads", "2"},
      {"--threads", "2", "--threads", "3", "a.in"},
      {"--checkpoint"},
      {"--checkpoint", "a.in"},
      {"--checkpoint", "-1", "a.in"},
      {"--checkpoint", "1.5", "a.in"},
      {"--checkpoint", "10s", "a.in"},
      {"--checkpoint", "", "a.in"},
      {"--checkpoint", "0", "--checkpoint", "0", "a.in"},
      {"--time-limit", "a.in"},
      {"--time-limit", "0", "a.in"},
      {"--time-limit", "0s", "a.in"},
      {"--time-limit", "10x", "a.in"},
      {"--time-limit", "1m1h", "a.in"},
      {"--time-limit", "1.5h", "a.in"},
      {"--time-limit", "1h", "--time-limit", "2h", "a.in"},
      {"--resume"},
      {"--resume", "--resume", "a.in"},
      {"a.in", "--resume"},
      {"--bogus", "a.in"},
      {"-h"},
      {"--", "a.in"},
      {"--resume", "a.in", "b.in"},
  };
  for (const std::vector<std::string>& args : wrong) {
    const fixtures::RunResult r = RunTarnwell(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A file that cannot be opened also ends with status 1, so it is this text that shows the
    // program stopped at the command line.
    EXPECT_EQ(r.err, Usage());
  }
}

// --help and --version answer whatever follows them, on standard output.
TEST(CommandLineTest, HelpNamesEveryOption) {
  // The third row has a good option before --help, the last an unknown one after it, which must
  // not turn the answer into an error.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"--help", "a.in"}, {"--threads", "2", "--help"}, {"--help", "--bogus"}}) {
    const fixtures::RunResult r = RunTarnwell(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, Usage().size()), Usage());
    // The line feed and two blanks tie each option to the start of a line in the list below the
    // usage. Without them the search would already succeed in the usage itself, which holds the
    // same words.
    for (const char* option : {"--threads N", "--checkpoint SECONDS", "--time-limit DURATION",
                               "--resume", "--help", "--version"})
      EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
    EXPECT_NE(r.out.find("SIGINT or SIGTERM"), std::string::npos);
  }
}

TEST(CommandLineTest, VersionNamesTheProgram) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"--version", "a.in"}}) {
    const fixtures::RunResult r = RunTarnwell(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("tarnwell ") + TARNWELL_VERSION + "\n");
  }
}

struct DurationCase {
  const char* text;
  int64_t seconds;  // -1: refused
};
// The quotes make the empty text and the blanks in " 1s" and "1s " visible in a failure message.
void PrintTo(const DurationCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class DurationTest : public testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, ParsesToSeconds) {
  EXPECT_EQ(ParseDuration(GetParam().text), GetParam().seconds);
}

// A bare number counts as seconds, and the parts add up: "23h50m" is 82800 + 3000 = 85800. Units
// must run from large to small without repeats, so "1m1h" and "1h1h" are refused. A part may be
// zero, as in "0h1s", but not the total. 1000000h is still accepted and 1000001h is not; the last
// row does not even fit 64 bits and must be refused, not wrapped.
const DurationCase kDurations[] = {
    {"23h50m", 85800},
    {"90m", 5400},
    {"3600s", 3600},
    {"3600", 3600},
    {"1d", 86400},
    {"1d2h3m4s", 93784},
    {"1h0m", 3600},
    {"0h1s", 1},
    {"1000000h", 3600000000LL},
    {"", -1},
    {"0", -1},
    {"0s", -1},
    {"0h0m", -1},
    {"h", -1},
    {"1x", -1},
    {"1m1h", -1},
    {"1h1h", -1},
    {"1.5h", -1},
    {"-1s", -1},
    {"+1s", -1},
    {" 1s", -1},
    {"1s ", -1},
    {"1 h", -1},
    {"1H", -1},
    {"1000001h", -1},
    {"99999999999999999999s", -1},
};

// No name function here: texts such as "1.5h" or "" are not valid test names, so these tests are
// numbered.
INSTANTIATE_TEST_SUITE_P(Texts, DurationTest, testing::ValuesIn(kDurations));

// Only the 87 entries are read: a parameter stream that never ends after
// them (here random bytes from a pipe) must not keep the reader waiting.
TEST(CommandLineTest, EndlessInputAfterTheEntriesIsNotRead) {
  TempDir dir;
  ParamFile().Write(dir / "run.in");
  // The shell reports the status of the last command in the pipe, and timeout passes on that of
  // the program unless the 60 seconds run out. cat ends by itself once the program has closed its
  // end of the pipe.
  const std::string command =
      std::string("cat run.in /dev/urandom | timeout 60 ") + TARNWELL_EXE + " /dev/stdin";
  const fixtures::RunResult r = fixtures::Run("/bin/sh", {"-c", command}, dir.path());
  EXPECT_EQ(r.status, 1);  // not 124, the status of the timeout
  // The directory holds no data files, so this error shows that reading came to an end and the run
  // went on to look for the mesh.
  EXPECT_NE(r.err.find("\nERROR:\nCould not open file ./flow_Cartesian.bin\n"), std::string::npos);
}

TEST(CommandLineTest, UnopenableFileIsFatal) {
  TempDir dir;
  const fixtures::RunResult r = RunTarnwell({"missing.in"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The line "Reading in parameters..." is absent, so the file must be opened before that line is
  // printed.
  EXPECT_EQ(r.err, "\nERROR:\nCould not open input file missing.in\n");
}

TEST(CommandLineTest, InvalidSettingStopsAfterTheEcho) {
  TempDir dir;
  ParamFile p;
  p.Set("Dimensions", 1);
  p.Write(dir / "run.in");
  const fixtures::RunResult r = RunTarnwell({"run.in"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // This line goes to standard output and the echo to standard error, so each stream is compared
  // by itself.
  EXPECT_EQ(r.out, "Checking parameters...\n");
  std::string echo = kDefaultEcho;
  const std::string two = "Dimensions\t\t=\t         2";
  // The pattern stops before the line feed, so swapping 2 for 1 leaves the rest of the echo as it
  // was. The error has to follow the full echo: a setting is judged after all entries have been
  // read, not when its own is met.
  echo.replace(echo.find(two), two.size(), "Dimensions\t\t=\t         1");
  EXPECT_EQ(r.err,
            "Reading in parameters...\n" + echo + "\nERROR:\nDimensions must be equal to 2 or 3\n");
}

}  // namespace
