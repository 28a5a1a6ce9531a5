// Slips in a parameter file that the reading itself takes in without a
// murmur: a value that is not wholly one of its type, a key naming another
// entry, a file that stops early. The reading stays exactly as it was; each
// slip only adds its warning between the first line and the echo.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "control/control.h"

namespace {

namespace fs = std::filesystem;
using fixtures::ParamFile;
using fixtures::TempDir;

const std::string kShifts = "; the entries after it are read out of step";

// What ReadInParameters printed on standard error, split at the echo,
// which always starts with the line of Path_Data.
struct ReadOutput {
  std::string before;  // everything before the echo
  std::string echo;
};

ReadOutput ReadText(const TempDir& dir, const std::string& text) {
  fixtures::WriteText(dir / "params.in", text);
  ResetParameters();
  std::string arg0 = "tarnwell", arg1 = (dir / "params.in").string();
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  testing::internal::CaptureStderr();
  ReadInParameters(2, argv);
  const std::string err = testing::internal::GetCapturedStderr();
  const size_t echo = err.find("Path_Data\t");
  if (echo == std::string::npos) return {err, ""};
  return {err.substr(0, echo), err.substr(echo)};
}

// The whole line "key = value" of text replaced by another text.
std::string ReplaceLine(std::string text, const std::string& line, const std::string& by) {
  size_t at = text.find(line + "\n");
  while (at != std::string::npos && at > 0 && text[at - 1] != '\n')
    at = text.find(line + "\n", at + 1);
  if (at == std::string::npos) throw std::invalid_argument("no line " + line);
  return text.replace(at, line.size() + 1, by);
}

std::string Replace(const std::string& line, const std::string& by) {
  return ReplaceLine(ParamFile().Text(), line, by);
}

std::string Swap(const std::string& a, const std::string& b) {
  return ReplaceLine(ReplaceLine(Replace(a, "@@\n"), b, a + "\n"), "@@", b + "\n");
}

std::string FirstLines(int lines) {
  const std::string text = ParamFile().Text();
  size_t at = 0;
  for (int n = 0; n < lines; ++n) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

struct SlipCase {
  const char* name;
  std::string text;                 // the parameter file
  std::string warnings;             // exactly what comes between the first line and the echo
  std::vector<std::string> echoed;  // lines of the echo showing the reading as it always was
};

void PrintTo(const SlipCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Value(const std::string& key, const std::string& word, const std::string& what,
                  bool shifts = true) {
  return "Warning: the value of " + key + " ('" + word + "') is " + what + (shifts ? kShifts : "") +
         "\n";
}

const SlipCase kSlips[] = {
    // The fault as it was met: the 1 of "FTLE_VariationOutFreq = 1"
    // became the prefix of the FTLE results.
    {"unit_after_a_real",
     Replace("FTLE_IntTLength = 1", "FTLE_IntTLength = 15s\n"),
     Value("FTLE_IntTLength", "15s", "not a real number"),
     {"FTLE_IntTLength\t\t=\t        15\n", "FTLE_OutFilePrefix\t=\t         1\n\n"}},
    {"decimal_comma",
     Replace("Data_TDelta = 1", "Data_TDelta = 0,05\n"),
     Value("Data_TDelta", "0,05", "not a real number"),
     {"Data_TDelta\t\t=\t         0\n"}},
    {"fraction_for_an_integer",
     Replace("Data_TRes = 2", "Data_TRes = 2.0\n"),
     Value("Data_TRes", "2.0", "not a whole number"),
     {"Data_TRes\t\t=\t         2\n", "Data_TDelta\t\t=\t         0\n"}},
    // The other key word is no slip; the word after the number is.
    {"word_after_an_integer",
     Replace("Data_TRes = 2", "Data_NumFrames = 21 frames\n"),
     Value("Data_TRes", "21 frames", "not a whole number"),
     {"Data_TRes\t\t=\t        21\n"}},
    {"word_after_an_integer_then_a_comment",
     Replace("Data_TRes = 2", "Data_TRes = 21 frames # of the data\n"),
     Value("Data_TRes", "21 frames", "not a whole number"),
     {"Data_TRes\t\t=\t        21\n"}},
    {"word_after_a_real_on_the_line_before_a_blank_one",
     Replace("Output_TDelta = 1", "Output_TDelta = 0.5 s\n\n"),
     Value("Output_TDelta", "0.5 s", "not a real number"),
     {"Output_TDelta\t\t=\t       0.5\n\n"}},
    {"two_words_for_a_string",
     Replace("Data_InFilePrefix = flow", "Data_InFilePrefix = my flow\n"),
     Value("Data_InFilePrefix", "my flow", "not a single word"),
     {"Data_InFilePrefix\t=\t        my\n"}},
    {"integer_beyond_32_bits",
     Replace("Data_TRes = 2", "Data_TRes = 4294967298\n"),
     Value("Data_TRes", "4294967298", "out of range for a whole number"),
     {"Data_TRes\t\t=\t         0\n"}},
    {"word_for_an_integer",
     Replace("Dimensions = 2", "Dimensions = three\n"),
     Value("Dimensions", "three", "not a whole number"),
     {"Dimensions\t\t=\t         0\n"}},
    // Taken in whole, so the entries after it are read in step.
    {"real_cut_short",
     Replace("Data_TDelta = 1", "Data_TDelta = 1e+\n"),
     Value("Data_TDelta", "1e+", "not a real number", false),
     {"Data_TDelta\t\t=\t         1\n", "Data_TMin\t\t=\t         0\n"}},
    {"lone_sign_for_an_integer",
     Replace("Dimensions = 2", "Dimensions = -\n"),
     Value("Dimensions", "-", "not a whole number", false),
     {"Dimensions\t\t=\t         0\n", "Data_MeshType\t\t=\t         0\n"}},
    // The scan of a cut-off "inf" takes in the blank after it as well.
    {"infinity_cut_short",
     Replace("Data_TDelta = 1", "Data_TDelta = infin\n"),
     Value("Data_TDelta", "infin", "not a real number", false),
     {"Data_TMin\t\t=\t         0\n"}},
    // The file may hold any bytes; a terminal is not sent them.
    {"control_characters_in_the_value",
     Replace("Data_TDelta = 1", "Data_TDelta = 1\x1b[2J\x7f\n"),
     Value("Data_TDelta", "1?[2J?", "not a real number"),
     {"Data_TDelta\t\t=\t         1\n"}},
    // Nothing is read after the last entry, so nothing can be out of step.
    {"fraction_for_the_last_entry",
     Replace("VelOut_CartMesh.ZRes = 1", "VelOut_CartMesh.ZRes = 1.5\n"),
     Value("VelOut_CartMesh.ZRes", "1.5", "not a whole number", false),
     {"VelOut_CartMesh.ZRes\t=\t         1\n\n"}},
    {"missing_entry",
     Replace("Data_TDelta = 1", ""),
     "Warning: entry 9 is named Data_TMin but is read as Data_TDelta: an entry is missing or out "
     "of order\n",
     {"Data_TDelta\t\t=\t         0\n"}},
    {"two_entries_swapped",
     Swap("Data_TDelta = 1", "Data_TMin = 0"),
     "Warning: entry 9 is named Data_TMin but is read as Data_TDelta: an entry is missing or out "
     "of order\n",
     {"Data_TDelta\t\t=\t         0\n", "Data_TMin\t\t=\t         1\n"}},
    {"two_later_entries_swapped",
     Swap("Trace_InFile = seeds.txt", "Trace_MultipleInFiles = 0"),
     "Warning: entry 57 is named Trace_MultipleInFiles but is read as Trace_InFile: an entry is "
     "missing or out of order\n",
     {"Trace_InFile\t\t=\t         0\n", "Trace_MultipleInFiles\t=\t         0\n"}},
    // "flow" then read as an integer, and the "=" taken as the prefix,
    // follow from the swap and are not told as slips of their own.
    {"entries_of_two_types_swapped",
     Swap("Data_MeshType = 0", "Data_InFilePrefix = flow"),
     "Warning: entry 4 is named Data_InFilePrefix but is read as Data_MeshType: an entry is "
     "missing or out of order\n",
     {"Data_MeshType\t\t=\t         0\n", "Data_InFilePrefix\t=\t         =\n"}},
    // Once the reading is out of step later keys land on other entries'
    // places by that alone; the first slip is the one to mend.
    {"keys_shifted_by_a_bad_value_are_not_told",
     Replace("FTLE_CartMesh.ZRes = 1", "FTLE_CartMesh.ZRes = 1x\n"),
     Value("FTLE_CartMesh.ZRes", "1x", "not a whole number"),
     {}},
    {"only_the_first_bad_value_is_told",
     ReplaceLine(Replace("Data_TDelta = 1", "Data_TDelta = 1e+\n"), "Output_TStart = 0",
                 "Output_TStart = 5e\n"),
     Value("Data_TDelta", "1e+", "not a real number", false),
     {}},
    // A value taken in whole leaves the reading in step, so a swap later
    // on is a slip of its own.
    {"bad_value_in_step_then_a_swap",
     ReplaceLine(Swap("Gravity[0] = 0", "Gravity[1] = 0"), "Data_TDelta = 1",
                 "Data_TDelta = 1e+\n"),
     Value("Data_TDelta", "1e+", "not a real number", false) +
         "Warning: entry 35 is named Gravity[1] but is read as Gravity[0]: an entry is missing "
         "or out of order\n",
     {}},
    {"empty_file", "", "Warning: the parameter file ends after 0 of its 87 entries\n", {}},
    {"file_of_50_entries",
     FirstLines(50),
     "Warning: the parameter file ends after 50 of its 87 entries\n",
     {"FTLE_CartMesh.ZRes\t=\t         1\n", "FTLE_IntTLength\t\t=\t         0\n"}},
    {"file_ending_before_a_value",
     FirstLines(50) + "FTLE_IntTLength =",
     "Warning: the parameter file ends after 50 of its 87 entries\n",
     {}},
    {"file_ending_inside_a_key",
     FirstLines(86) + "VelOut_CartMesh.ZR",
     "Warning: the parameter file ends after 86 of its 87 entries\n",
     {"VelOut_CartMesh.YRes\t=\t         2\n"}},
    // The warnings of different kinds all come, in the order met.
    {"bad_value_in_step_then_a_short_file",
     ReplaceLine(FirstLines(30), "Int_TimeStep = 0.1", "Int_TimeStep = .\n"),
     Value("Int_TimeStep", ".", "not a real number", false) +
         "Warning: the parameter file ends after 30 of its 87 entries\n",
     {}},
};

class SlipTest : public testing::TestWithParam<SlipCase> {
 protected:
  TempDir dir;
};

TEST_P(SlipTest, WarnsBeforeTheEchoAndReadsAsBefore) {
  const ReadOutput r = ReadText(dir, GetParam().text);
  EXPECT_EQ(r.before, "Reading in parameters...\n" + GetParam().warnings);
  EXPECT_EQ(r.echo.find("Warning"), std::string::npos);
  for (const std::string& line : GetParam().echoed)
    EXPECT_NE(r.echo.find(line), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Slips, SlipTest, testing::ValuesIn(kSlips),
                         [](const auto& row) { return std::string(row.param.name); });

// Files that are no slips: the values in the right order, written in any
// layout the format allows, with any words as keys but the names of other
// entries. They are read as the plain file and nothing more is said.
struct CleanCase {
  const char* name;
  std::string text;
};

void PrintTo(const CleanCase& c, std::ostream* os) {
  *os << c.name;
}

// Every "key = value" line of the plain file rewritten by f.
template <typename F>
std::string EachEntry(F f) {
  const std::string text = ParamFile().Text();
  std::string out;
  for (size_t start = 0, n = 0; start < text.size(); ++n) {
    const size_t eol = text.find('\n', start);
    const std::string line = text.substr(start, eol - start);
    const size_t eq = line.find(" = ");
    out += f(n, line.substr(0, eq), line.substr(eq + 3));
    start = eol + 1;
  }
  return out;
}

const CleanCase kClean[] = {
    {"other_key_words", EachEntry([](size_t n, const std::string&, const std::string& v) {
       return "setting" + std::to_string(n + 1) + " : " + v + "\n";
     })},
    {"keys_that_look_like_numbers",
     EachEntry([](size_t n, const std::string&, const std::string& v) {
       return std::to_string(n + 1) + " 2.5 " + v + "\n";
     })},
    {"lower_case_names", EachEntry([](size_t, const std::string& k, const std::string& v) {
       std::string lower = k;
       for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       return lower + " = " + v + "\n";
     })},
    {"each_word_on_its_own_line", EachEntry([](size_t, const std::string& k, const std::string& v) {
       return k + "\n=\n" + v + "\n";
     })},
    {"two_entries_to_a_line", EachEntry([](size_t n, const std::string& k, const std::string& v) {
       return k + " = " + v + (n % 2 == 0 ? "  " : "\n");
     })},
    {"other_key_words_all_on_one_line",
     EachEntry([](size_t, const std::string&, const std::string& v) { return "x = " + v + " "; })},
    {"comments_touching_the_numbers",
     EachEntry([](size_t, const std::string& k, const std::string& v) {
       const bool number = v.find_first_not_of("0123456789.e+-") == std::string::npos;
       return k + " = " + v + (number ? "#note\n" : " #note\n");
     })},
    {"comment_lines_and_crlf", EachEntry([](size_t, const std::string& k, const std::string& v) {
       return "# " + k + "\r\n\r\n" + k + "\t=\t" + v + "\t# why\r\n";
     })},
    {"notes_after_the_last_entry", ParamFile().Text() + "these words are never read 1.5 x\n"},
    {"note_on_the_line_of_the_last_entry",
     Replace("VelOut_CartMesh.ZRes = 1", "VelOut_CartMesh.ZRes = 1 end of the settings\n")},
};

class CleanFileTest : public testing::TestWithParam<CleanCase> {
 protected:
  TempDir dir;
};

TEST_P(CleanFileTest, ReadsLikeThePlainFileWithNoWarning) {
  const ReadOutput plain = ReadText(dir, ParamFile().Text());
  const ReadOutput r = ReadText(dir, GetParam().text);
  EXPECT_EQ(r.before, "Reading in parameters...\n");
  EXPECT_EQ(r.echo, plain.echo);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CleanFileTest, testing::ValuesIn(kClean),
                         [](const auto& row) { return std::string(row.param.name); });

// The slip that went unseen, through the program: the run still does what
// it always did, with status 0, and the warning stands before the echo.
TEST(SlipRunTest, UnitAfterTheIntegrationTimeIsToldAndTheRunGoesOn) {
  TempDir dir;
  fs::create_directory(dir / "out");
  fixtures::WriteCartesianDescriptor(dir / "flow_Cartesian.bin", fixtures::Grid(0, 1, 3, 0, 1, 3));
  for (int f = 0; f < 2; ++f)
    fixtures::WriteVelocityFrame(dir / ("flow_vel." + std::to_string(f) + ".bin"), f,
                                 std::vector<fixtures::Vec3>(9, {0.1, 0.05, 0}));
  ParamFile p(dir.slash(), (dir / "out").string() + "/");
  p.Set("FTLE_Compute", 1).Set("FTLE_IntTLength", "1s");
  p.Write(dir / "run.in");

  const fixtures::RunResult r = fixtures::RunTarnwell({"run.in"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Reading in parameters...\n" +
                       Value("FTLE_IntTLength", "1s", "not a real number") + "Path_Data\t"),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("FTLE_OutFilePrefix\t=\t         1\n"), std::string::npos);
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(dir / "out"))
    written.push_back(e.path().filename().string());
  ASSERT_FALSE(written.empty());
  for (const std::string& name : written) EXPECT_EQ(name.rfind("1", 0), 0u) << name;
}

}  // namespace
