// Parameter files that are not parameter files: binary garbage, NUL bytes,
// numbers beyond 32 bits, entries missing. Reading never fails by itself;
// the values that come out are stopped by the checks, by name.
#include <gtest/gtest.h>

#include <string>

#include "control/control.h"
#include "robustness_fixtures.h"

namespace robustness {
namespace {

std::string AllByteValues(int times) {
  std::string s;
  for (int n = 0; n < times; ++n)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Bytes from a fixed linear congruential sequence: the same garbage on
// every machine.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

std::string FirstLines(const std::string& text, int lines) {
  size_t at = 0;
  for (int n = 0; n < lines; ++n) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

struct GarbageCase {
  const char* name;
  std::string text;
  const char* message;
};

void PrintTo(const GarbageCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kValid = ParamFile().Text();

const GarbageCase kGarbage[] = {
    {"empty", "", "Dimensions must be equal to 2 or 3"},
    {"every_byte_value", AllByteValues(40), "Dimensions must be equal to 2 or 3"},
    {"high_bytes_only", AllByteValues(40).substr(128, 128) + AllByteValues(40).substr(128, 128),
     "Dimensions must be equal to 2 or 3"},
    {"noise", Noise(20000, 7), "Dimensions must be equal to 2 or 3"},
    {"noise_after_valid_entries", FirstLines(kValid, 30) + Noise(5000, 11),
     "FTLE_CartMesh.XMin >= FTLE_CartMesh.XMax"},
    {"nul_bytes_instead_of_line_ends",
     [] {
       std::string t = kValid;
       for (char& c : t)
         if (c == '\n') c = '\0';
       return t;
     }(),
     "Dimensions must be equal to 2 or 3"},
    {"integer_beyond_32_bits",
     [] {
       ParamFile p;
       p.Set("Data_TRes", "4294967298");
       return p.Text();
     }(),
     "Data_TRes must be 2 or greater."},
    {"first_ten_entries_only", FirstLines(kValid, 10),
     "Data_MeshBounds.XMin >= Data_MeshBounds.XMax"},
};

class ParameterGarbageTest : public testing::TestWithParam<GarbageCase> {};

TEST_P(ParameterGarbageTest, StopsWithTheCheckOfTheFirstBadSetting) {
  fixtures::TempDir dir;
  fixtures::WriteBytes(dir / "run.in", GetParam().text);
  const RunResult r = fixtures::RunTarnwell({"run.in"}, dir.path());
  ExpectFatal(r, GetParam().message);
  EXPECT_EQ(r.err.find("Reading in parameters...\n"), 0u);
  EXPECT_EQ(r.out, "Checking parameters...\n");
}

INSTANTIATE_TEST_SUITE_P(Files, ParameterGarbageTest, testing::ValuesIn(kGarbage),
                         [](const auto& row) { return std::string(row.param.name); });

// A NUL byte ends a string value: the files of the run are named as if the
// value stopped there, and the IC, launch and results files stay apart.
TEST(ParameterNulBytes, StringValueEndsAtTheNul) {
  RunFolder clean(Analysis::Tracers);
  clean.params().Set("Trace_OutFilePrefix", "tr");
  ASSERT_EQ(clean.Tarnwell().status, 0);

  RunFolder run(Analysis::Tracers);
  run.params().Set("Trace_OutFilePrefix", std::string("tr\0ace", 6));
  const RunResult r = run.Tarnwell();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Trace_OutFilePrefix\t=\t        tr\n"), std::string::npos);
  for (const char* name : {"tr.IC", "tr.0.bin", "tr.1.bin", "tr.2.bin"})
    EXPECT_EQ(fixtures::ReadBytes(run.Path(name)), fixtures::ReadBytes(clean.Path(name))) << name;
  EXPECT_FALSE(fs::exists(run.Path("tr")));
}

}  // namespace
}  // namespace robustness
