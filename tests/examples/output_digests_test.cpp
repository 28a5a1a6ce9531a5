// Every file the example sets hold after every one of their runs, small
// options, compared with a checked-in list of sizes and digests: a change
// that is meant to leave what the programs write as it is must leave this
// list as it is. Refresh it on purpose only, after a change that is meant
// to alter results: TARNWELL_REFRESH_DIGESTS=1 rewrites it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "e2e_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kList = DIGEST_LIST;

// 64-bit FNV-1a: stable across compilers and machines, unlike std::hash.
uint64_t Digest(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Line(const std::string& name, const std::string& bytes) {
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Digest(bytes)));
  return name + " " + std::to_string(bytes.size()) + " " + digest;
}

TEST(ExampleOutputDigests, EveryFileOfEveryRunIsAsListed) {
  fixtures::TempDir dir;
  const fixtures::RunResult written = fixtures::Run(
      EXAMPLES_EXE,
      {"--resolution", "6", "--frames", "4", "--ftle-resolution", "5", dir.path().string()},
      dir.path());
  ASSERT_EQ(written.status, 0) << written.err;

  std::vector<fs::path> sets;
  for (const auto& e : fs::directory_iterator(dir.path())) sets.push_back(e.path());
  std::sort(sets.begin(), sets.end());
  for (const fs::path& set : sets) {
    std::vector<std::string> runs;
    for (const auto& e : fs::directory_iterator(set))
      if (e.path().extension() == ".in") runs.push_back(e.path().filename().string());
    std::sort(runs.begin(), runs.end());
    for (const std::string& run : runs) {
      const fixtures::RunResult r = fixtures::RunTarnwell({run}, set);
      ASSERT_EQ(r.status, 0) << set.filename() << "/" << run << "\n" << r.err;
    }
  }

  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file())
      lines.push_back(
          Line(fs::relative(e.path(), dir.path()).string(), fixtures::ReadBytes(e.path())));
  std::sort(lines.begin(), lines.end());
  std::string actual;
  for (const std::string& l : lines) actual += l + "\n";

  if (std::getenv("TARNWELL_REFRESH_DIGESTS")) {
    fixtures::WriteText(kList, actual);
    GTEST_SKIP() << "wrote " << kList;
  }
  const std::string expected = fixtures::ReadBytes(kList);
  EXPECT_EQ(actual, expected) << "what the example runs write has changed; if that is meant, "
                                 "refresh the list with TARNWELL_REFRESH_DIGESTS=1";
}

}  // namespace
