// fixtures.h: small input files and program runs for the tests. Every test
// builds its inputs here, in a fresh folder; no binary file is checked in.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "meshkit/meshkit.h"

namespace fixtures {

namespace fs = std::filesystem;

// A fresh folder, removed with its contents when the test ends (kept when
// TARNWELL_KEEP_TEST_DIRS is set, for looking at a failure).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  // The folder with a trailing slash, as the parameter file wants it.
  std::string slash() const { return path_.string() + "/"; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// ---- Raw bytes ----------------------------------------------------------------

// Little-endian bytes built value by value, for whole files or truncated ones.
using meshkit::Bytes;

// Whole files; a failure throws with meshkit's message.
void WriteBytes(const fs::path& path, const std::string& bytes);
std::string ReadBytes(const fs::path& path);
void WriteText(const fs::path& path, const std::string& text);

// ---- Input formats of the velocity data -----------------------------------------
// meshkit's byte builders as they are; its file writers throw on a failure
// here, so that a test cannot go on with a file that is not there.

using meshkit::Quad;
using meshkit::Vec3;

// The 60-byte grid descriptor: XMin XMax XRes YMin YMax YRes ZMin ZMax ZRes.
using meshkit::DescriptorBytes;
void WriteCartesianDescriptor(const fs::path& path, const CartMesh& mesh);
// A CartMesh from bounds and node counts (spacings left at 0).
using meshkit::Grid;

using meshkit::CoordinatesBytes;
void WriteCoordinates(const fs::path& path, const std::vector<Vec3>& nodes);
using meshkit::ElementTableBytes;  // connectivity or adjacency
void WriteConnectivity(const fs::path& path, const std::vector<Quad>& elements);
void WriteAdjacency(const fs::path& path, const std::vector<Quad>& neighbours);

// A velocity frame: time stamp, then u v w per node (Cartesian: x fastest).
using meshkit::VelocityFrameBytes;
void WriteVelocityFrame(const fs::path& path, double stamp, const std::vector<Vec3>& uvw);

// Wall files: count, node numbers, then the normals; count, then flags.
using meshkit::NormalsBytes;
void WriteNormals(const fs::path& path, const std::vector<int32_t>& nodes,
                  const std::vector<Vec3>& normals);
using meshkit::BoundaryFlagsBytes;
void WriteBoundaryFlags(const fs::path& path, const std::vector<int32_t>& flags);

// Reads back a file of values, for comparing outputs.
std::vector<double> ReadDoubles(const fs::path& path, size_t offset = 0);

// ---- Parameter files ------------------------------------------------------------

// The 87 entries of a parameter file with values of a small valid run:
// 2D, Cartesian, two frames at t = 0 and 1 on the unit square, nothing
// switched on. Set what a test needs; Text() writes "key = value" lines.
class ParamFile {
 public:
  explicit ParamFile(const std::string& dataDir = "pwd", const std::string& outDir = "pwd");
  ParamFile& Set(const std::string& key, const std::string& value);
  ParamFile& Set(const std::string& key, double value);
  ParamFile& Set(const std::string& key, int value);
  const std::string& Get(const std::string& key) const;
  std::string Text() const;
  void Write(const fs::path& path) const;

 private:
  std::map<std::string, std::string> values_;
};

// Puts the settings of a parameter file into the control globals, as
// ReadInParameters reads them (everything else reset first; the echo is
// swallowed). Checks and derivation are left to the caller.
void LoadSettings(const ParamFile& params);

// Keys of the parameter file in file order.
const std::vector<std::string>& ParameterKeys();

// ---- Program runs ----------------------------------------------------------------

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; 128 + signal number when killed by a signal
};

// Runs a program with arguments in a folder, with no standard input.
RunResult Run(const std::string& exe, const std::vector<std::string>& args,
              const fs::path& cwd = fs::current_path());
RunResult RunTarnwell(const std::vector<std::string>& args,
                      const fs::path& cwd = fs::current_path());
RunResult RunKelvane(const std::vector<std::string>& args,
                     const fs::path& cwd = fs::current_path());

// A regular expression that matches the text literally, for death-test
// messages holding paths and brackets.
std::string RegexQuote(const std::string& text);

// Replaces the figures of the timing lines, which differ from run to run:
// "Initialization time: # hr # min # s", "Total run time: #", "Processor time: #".
std::string MaskTimes(const std::string& out);

}  // namespace fixtures
