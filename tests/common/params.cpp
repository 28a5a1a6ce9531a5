// Parameter files for the tests: the part of the fixtures that knows the
// entries of the parameter file, and so links the control library.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "common/fixtures.h"
#include "control/control.h"
#include "control/parameter_table.h"

namespace fixtures {

// ---- Parameter files -----------------------------------------------------------------

const std::vector<std::string>& ParameterKeys() {
  // Built from the parameter table on the first call and kept for the whole process, so the
  // returned reference stays valid and the order is that of the table.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const ParameterEntry& e : ParameterTable()) k.emplace_back(e.key);
    return k;
  }();
  return keys;
}

namespace {

// Seventeen significant digits are enough for any finite double to be read back as the same value;
// 0.1 becomes 0.10000000000000001. The longest such text has 24 characters, well within the
// buffer.
std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

ParamFile::ParamFile(const std::string& dataDir, const std::string& outDir) {
  const std::map<std::string, std::string> defaults = {
      {"Path_Data", dataDir},
      {"Path_Output", outDir},
      {"Dimensions", "2"},
      {"Data_MeshType", "0"},
      {"Data_InFilePrefix", "flow"},
      {"Data_SuffixTMin", "0"},
      {"Data_SuffixTDelta", "1"},
      {"Data_TRes", "2"},
      {"Data_TDelta", "1"},
      {"Data_TMin", "0"},
      {"Data_TPeriodic", "0"},
      {"Data_MeshBounds.XMin", "0"},
      {"Data_MeshBounds.XMax", "1"},
      {"Data_MeshBounds.YMin", "0"},
      {"Data_MeshBounds.YMax", "1"},
      {"Data_MeshBounds.ZMin", "0"},
      {"Data_MeshBounds.ZMax", "0"},
      {"Fluid_Density", "1"},
      {"Fluid_Viscosity", "1"},
      {"Output_TStart", "0"},
      {"Output_TRes", "1"},
      {"Output_TDelta", "1"},
      {"Int_Type", "1"},
      {"Int_TimeStep", "0.1"},
      {"Int_Accuracy", "1e-05"},
      {"Int_MinTimeStep", "0.0001"},
      {"Int_MaxTimeStep", "0.1"},
      {"Int_TimeDirection", "1"},
      {"Int_NormalFlow", "0"},
      {"Int_NormalFlowScaling", "0"},
      {"Int_Extrapolate", "0"},
      {"Particle_Radius", "0"},
      {"Particle_Density", "1"},
      {"Particle_ICflag", "0"},
      {"Gravity[0]", "0"},
      {"Gravity[1]", "0"},
      {"Gravity[2]", "0"},
      {"LocalSearchChecking", "0"},
      {"FTLE_Compute", "0"},
      {"FTLE_GenerateMesh", "1"},
      {"FTLE_ICFile", "ftle_grid.bin"},
      {"FTLE_CartMesh.XMin", "0"},
      {"FTLE_CartMesh.XMax", "1"},
      {"FTLE_CartMesh.YMin", "0"},
      {"FTLE_CartMesh.YMax", "1"},
      {"FTLE_CartMesh.ZMin", "0"},
      {"FTLE_CartMesh.ZMax", "0"},
      {"FTLE_CartMesh.XRes", "3"},
      {"FTLE_CartMesh.YRes", "3"},
      {"FTLE_CartMesh.ZRes", "1"},
      {"FTLE_IntTLength", "1"},
      {"FTLE_ComputeVariation", "0"},
      {"FTLE_VariationOutFreq", "1"},
      {"FTLE_OutFilePrefix", "ftle"},
      {"Trace_Compute", "0"},
      {"Trace_GenerateMesh", "1"},
      {"Trace_InFile", "seeds.txt"},
      {"Trace_MultipleInFiles", "0"},
      {"Trace_InFileFormat", "0"},
      {"Trace_OutFilePrefix", "tracers"},
      {"Trace_NumLaunchTimes", "1"},
      {"Trace_LaunchTimeSpacing", "0"},
      {"Trace_IntTLength", "1"},
      {"Trace_AlwaysOutput", "0"},
      {"Trace_CartMesh.XMin", "0.25"},
      {"Trace_CartMesh.XMax", "0.75"},
      {"Trace_CartMesh.YMin", "0.25"},
      {"Trace_CartMesh.YMax", "0.75"},
      {"Trace_CartMesh.ZMin", "0"},
      {"Trace_CartMesh.ZMax", "0"},
      {"Trace_CartMesh.XRes", "2"},
      {"Trace_CartMesh.YRes", "2"},
      {"Trace_CartMesh.ZRes", "1"},
      {"VelOut_Compute", "0"},
      {"VelOut_GenerateMesh", "1"},
      {"VelOut_InFile", "points.txt"},
      {"VelOut_InFileFormat", "1"},
      {"VelOut_FilePrefix", "vel"},
      {"VelOut_CartMesh.XMin", "0"},
      {"VelOut_CartMesh.XMax", "1"},
      {"VelOut_CartMesh.YMin", "0"},
      {"VelOut_CartMesh.YMax", "1"},
      {"VelOut_CartMesh.ZMin", "0"},
      {"VelOut_CartMesh.ZMax", "0"},
      {"VelOut_CartMesh.XRes", "2"},
      {"VelOut_CartMesh.YRes", "2"},
      {"VelOut_CartMesh.ZRes", "1"},
  };
  values_ = defaults;
  // Guards against a parameter added to the table but not to the defaults above. Only the counts
  // are compared; a key repeated above collapses in the map and leaves the count short, while one
  // that differs from the table's spelling shows up in Text(), where at() throws.
  if (values_.size() != ParameterKeys().size())
    throw std::logic_error("ParamFile defaults do not cover every key");
}

ParamFile& ParamFile::Set(const std::string& key, const std::string& value) {
  // A misspelled key must stop the test here: operator[] below would add it to the map, but Text()
  // walks the table's keys and would leave it out of the file without a word.
  if (!values_.count(key)) throw std::invalid_argument("no parameter named " + key);
  values_[key] = value;
  return *this;
}
// Goes through the string overload, so the check for unknown keys holds for numbers too.
ParamFile& ParamFile::Set(const std::string& key, double value) {
  return Set(key, Number(value));
}
ParamFile& ParamFile::Set(const std::string& key, int value) {
  return Set(key, std::to_string(value));
}

// An unknown key throws std::out_of_range.
const std::string& ParamFile::Get(const std::string& key) const {
  return values_.at(key);
}

std::string ParamFile::Text() const {
  std::string text;
  // Walks the keys in table order, since the map itself would give them sorted by name. A line
  // reads "Dimensions = 2".
  for (const std::string& key : ParameterKeys()) text += key + " = " + values_.at(key) + "\n";
  return text;
}

void ParamFile::Write(const fs::path& path) const {
  WriteText(path, Text());
}

// Takes the same road as a real run, through a file and a command line, so the tests see values as
// the program parses them. The folder has to live until ReadInParameters returns; after that the
// settings are in the globals and it can go.
void LoadSettings(const ParamFile& params) {
  TempDir dir;
  const fs::path path = dir / "settings.in";
  params.Write(path);
  ResetParameters();
  // argv needs writable characters, which a string literal does not give, so the arguments are
  // held in named strings that outlive the call.
  std::string arg0 = "tarnwell", arg1 = path.string();
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  // googletest allows one capture of standard error at a time, so a caller must not have its own
  // running when it calls this.
  testing::internal::CaptureStderr();
  ReadInParameters(2, argv);
  testing::internal::GetCapturedStderr();
}

}  // namespace fixtures
