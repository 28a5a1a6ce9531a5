// The programs as a user installs them: `cmake --install` into a fresh
// prefix, then every command an example set's README.txt prints, run as
// printed from the set's folder with only the prefix's bin/ added to PATH.
#include <fstream>

#include "e2e_fixtures.h"

namespace {

namespace fs = std::filesystem;

fixtures::RunResult Shell(const std::string& command, const fs::path& cwd) {
  return fixtures::Run("/bin/sh", {"-c", command}, cwd);
}

// The command lines of a README: the indented lines that start with a program.
std::vector<std::string> Commands(const fs::path& readme) {
  std::ifstream in(readme);
  std::vector<std::string> found;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("  tarnwell ", 0) == 0 || line.rfind("  kelvane ", 0) == 0)
      found.push_back(line.substr(2));
  return found;
}

TEST(Install, ExampleSetRunsAsItsReadmeSays) {
  fixtures::TempDir dir;
  const fs::path prefix = dir / "prefix";
  const fixtures::RunResult installed =
      fixtures::Run(CMAKE_EXE, {"--install", BUILD_DIR, "--prefix", prefix.string()}, dir.path());
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  for (const char* program : {"tarnwell", "kelvane", "tarnwell_examples"})
    ASSERT_TRUE(fs::exists(prefix / "bin" / program)) << program;

  const std::string path = "PATH='" + (prefix / "bin").string() + "':/usr/bin:/bin; ";
  const fixtures::RunResult written = Shell(
      path + "tarnwell_examples --resolution 6 --frames 4 --ftle-resolution 5 sets double_gyre",
      dir.path());
  ASSERT_EQ(written.status, 0) << written.err;
  const fs::path set = dir / "sets" / "double_gyre";
  const std::vector<std::string> commands = Commands(set / "README.txt");
  ASSERT_EQ(commands.size(), 8u);  // four runs, each with its conversion
  for (const std::string& command : commands) {
    const fixtures::RunResult r = Shell(path + command, set);
    EXPECT_EQ(r.status, 0) << command << "\n"
                           << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  }
  EXPECT_TRUE(fs::exists(set / "results" / "ftle_backward.0.vtk"));
  EXPECT_TRUE(fs::exists(set / "results" / "ftle_forward.0.vtk"));
}

}  // namespace
