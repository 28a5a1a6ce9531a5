/*
 * Writes the data files and the parameter files of an example set. The mesh, wall and frame
 * writers build a file name from folder and prefix and hand the data to meshkit; each result goes
 * through Check, so a failed write ends the program before a later step can build on it. Parameter
 * files start from the table kEntries: Params copies its rows, Set changes values in place, and
 * Text prints them in table order under group headings. ParamsFor fills in the rows that describe
 * the velocity data and SetGrid those of an output grid; a caller sets the rest before Write.
 */
#include <charconv>

#include "example_sets.h"

namespace examples {

namespace {

// to_chars gives the shortest text that reads back as the same double, with a point as decimal
// sign whatever the locale: 0.1 becomes 0.1 and not 0.10000000000000001. The longest such text has
// 24 characters, so the buffer cannot run out.
std::string Number(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Each entry with its default: a 2D Cartesian set of two frames on the unit
// square, nothing switched on. The comment heads the group the entry opens.
struct Entry {
  const char* key;
  const char* value;
  // Null where the entry continues the group above it.
  const char* group;
};
// The order of the rows is the order of the file, and the keys must be unique, since Set, Get and
// GroupBefore stop at the first match. A row added, moved or dropped shifts the position of those
// after it, so the program that reads the files has to change along with it.
const Entry kEntries[] = {
    {"Path_Data", "pwd", "Folders: inputs and temporary files, results"},
    {"Path_Output", "results", nullptr},
    {"Dimensions", "2", "Velocity data"},
    {"Data_MeshType", "0", nullptr},
    {"Data_InFilePrefix", "flow", nullptr},
    {"Data_SuffixTMin", "0", nullptr},
    {"Data_SuffixTDelta", "1", nullptr},
    {"Data_TRes", "2", nullptr},
    {"Data_TDelta", "1", nullptr},
    {"Data_TMin", "0", nullptr},
    {"Data_TPeriodic", "0", nullptr},
    {"Data_MeshBounds.XMin", "0", nullptr},
    {"Data_MeshBounds.XMax", "1", nullptr},
    {"Data_MeshBounds.YMin", "0", nullptr},
    {"Data_MeshBounds.YMax", "1", nullptr},
    {"Data_MeshBounds.ZMin", "0", nullptr},
    {"Data_MeshBounds.ZMax", "0", nullptr},
    {"Fluid_Density", "1", "Fluid, and the output times"},
    {"Fluid_Viscosity", "1", nullptr},
    {"Output_TStart", "0", nullptr},
    {"Output_TRes", "1", nullptr},
    {"Output_TDelta", "1", nullptr},
    {"Int_Type", "1", "Integration: 0 Euler, 1 Runge-Kutta 4, 2 adaptive Runge-Kutta-Fehlberg"},
    {"Int_TimeStep", "0.05", nullptr},
    {"Int_Accuracy", "1e-05", nullptr},
    {"Int_MinTimeStep", "0.0001", nullptr},
    {"Int_MaxTimeStep", "0.1", nullptr},
    {"Int_TimeDirection", "1", nullptr},
    {"Int_NormalFlow", "0", nullptr},
    {"Int_NormalFlowScaling", "0", nullptr},
    {"Int_Extrapolate", "0", nullptr},
    {"Particle_Radius", "0", "Finite-size particles (radius 0: fluid particles), element search"},
    {"Particle_Density", "1", nullptr},
    {"Particle_ICflag", "0", nullptr},
    {"Gravity[0]", "0", nullptr},
    {"Gravity[1]", "0", nullptr},
    {"Gravity[2]", "0", nullptr},
    {"LocalSearchChecking", "0", nullptr},
    {"FTLE_Compute", "0", "FTLE fields"},
    {"FTLE_GenerateMesh", "1", nullptr},
    {"FTLE_ICFile", "ftle_grid.bin", nullptr},
    {"FTLE_CartMesh.XMin", "0", nullptr},
    {"FTLE_CartMesh.XMax", "1", nullptr},
    {"FTLE_CartMesh.YMin", "0", nullptr},
    {"FTLE_CartMesh.YMax", "1", nullptr},
    {"FTLE_CartMesh.ZMin", "0", nullptr},
    {"FTLE_CartMesh.ZMax", "0", nullptr},
    {"FTLE_CartMesh.XRes", "2", nullptr},
    {"FTLE_CartMesh.YRes", "2", nullptr},
    {"FTLE_CartMesh.ZRes", "1", nullptr},
    {"FTLE_IntTLength", "1", nullptr},
    {"FTLE_ComputeVariation", "0", nullptr},
    {"FTLE_VariationOutFreq", "1", nullptr},
    {"FTLE_OutFilePrefix", "ftle", nullptr},
    {"Trace_Compute", "0", "Tracers"},
    {"Trace_GenerateMesh", "1", nullptr},
    {"Trace_InFile", "seeds.txt", nullptr},
    {"Trace_MultipleInFiles", "0", nullptr},
    {"Trace_InFileFormat", "1", nullptr},
    {"Trace_OutFilePrefix", "tracers", nullptr},
    {"Trace_NumLaunchTimes", "1", nullptr},
    {"Trace_LaunchTimeSpacing", "0", nullptr},
    {"Trace_IntTLength", "1", nullptr},
    {"Trace_AlwaysOutput", "0", nullptr},
    {"Trace_CartMesh.XMin", "0", nullptr},
    {"Trace_CartMesh.XMax", "1", nullptr},
    {"Trace_CartMesh.YMin", "0", nullptr},
    {"Trace_CartMesh.YMax", "1", nullptr},
    {"Trace_CartMesh.ZMin", "0", nullptr},
    {"Trace_CartMesh.ZMax", "0", nullptr},
    {"Trace_CartMesh.XRes", "2", nullptr},
    {"Trace_CartMesh.YRes", "2", nullptr},
    {"Trace_CartMesh.ZRes", "1", nullptr},
    {"VelOut_Compute", "0", "Velocity output"},
    {"VelOut_GenerateMesh", "1", nullptr},
    {"VelOut_InFile", "points.txt", nullptr},
    {"VelOut_InFileFormat", "1", nullptr},
    {"VelOut_FilePrefix", "velocity", nullptr},
    {"VelOut_CartMesh.XMin", "0", nullptr},
    {"VelOut_CartMesh.XMax", "1", nullptr},
    {"VelOut_CartMesh.YMin", "0", nullptr},
    {"VelOut_CartMesh.YMax", "1", nullptr},
    {"VelOut_CartMesh.ZMin", "0", nullptr},
    {"VelOut_CartMesh.ZMax", "0", nullptr},
    {"VelOut_CartMesh.XRes", "2", nullptr},
    {"VelOut_CartMesh.YRes", "2", nullptr},
    {"VelOut_CartMesh.ZRes", "1", nullptr},
};

// Null stands for two cases, a key inside a group and a key that is not in the table; Text prints
// no heading for either.
const char* GroupBefore(const std::string& key) {
  for (const Entry& e : kEntries)
    if (key == e.key) return e.group;
  return nullptr;
}

}  // namespace

void Check(const meshkit::Status& status) {
  // The message goes in as an argument of %s, since a path in it may hold percent signs that a
  // format string would act on.
  if (!status.ok()) FatalError("%s", status.message().c_str());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // The qualifier matters: without it the call would find this function again and recurse without
  // end.
  Check(meshkit::WriteFile(path, bytes));
}

void WriteCartesianMesh(const fs::path& dir, const std::string& prefix, const CartMesh& g) {
  Check(meshkit::WriteCartesianDescriptor(dir / (prefix + "_Cartesian.bin"), g));
}

void WriteUnstructuredMesh(const fs::path& dir, const std::string& prefix, const Mesh& mesh) {
  // The three files describe one mesh: elements hold indices into the nodes, and the neighbour
  // table was built from the elements. They have to come from the same Mesh with its corners in
  // final order, as TriangleMesh and TetrahedronMesh return it.
  Check(meshkit::WriteCoordinates(dir / (prefix + "_coordinates.bin"), mesh.nodes));
  Check(meshkit::WriteConnectivity(dir / (prefix + "_connectivity.bin"), mesh.elements));
  Check(meshkit::WriteAdjacency(dir / (prefix + "_adjacency.bin"), mesh.neighbours));
}

void WriteWallFiles(const fs::path& dir, const std::string& prefix, const WallData& walls) {
  Check(meshkit::WriteNormals(dir / (prefix + "_normals.bin"), walls.nodes, walls.normals));
  Check(meshkit::WriteBoundaryFlags(dir / (prefix + "_bflags.bin"), walls.flags));
}

void WriteFrames(const fs::path& dir, const std::string& prefix, const std::vector<Vec3>& nodes,
                 const Flow& flow, double tmin, double tdelta, int count) {
  std::vector<Vec3> uvw(nodes.size());
  for (int f = 0; f < count; ++f) {
    // The time is worked out from the frame number rather than summed up, so rounding does not
    // pile up over a long series. With tmin 0 and tdelta 0.5, frame 20 is at 10.
    const double t = tmin + f * tdelta;
    for (size_t n = 0; n < nodes.size(); ++n) uvw[n] = flow(nodes[n], t);
    Check(
        meshkit::WriteVelocityFrame(dir / (prefix + "_vel." + std::to_string(f) + ".bin"), t, uvw));
  }
}

std::vector<std::string> ParameterKeys() {
  std::vector<std::string> keys;
  for (const Entry& e : kEntries) keys.emplace_back(e.key);
  return keys;
}

Params::Params() {
  for (const Entry& e : kEntries) entries_.emplace_back(e.key, e.value);
}

// The entry keeps its position, so calls may come in any order, and the last one for a key wins.
Params& Params::Set(const std::string& key, const std::string& value) {
  for (auto& [k, v] : entries_)
    if (k == key) {
      v = value;
      return *this;
    }
  // A misspelt key ends the program here. FatalError must not return, as there is no entry to hand
  // back.
  FatalError("No parameter named %s", key.c_str());
}
// The type of the argument picks the overload: 1 goes through to_string and 1.0 through Number,
// and both are written as 1.
Params& Params::Set(const std::string& key, double value) {
  return Set(key, Number(value));
}
Params& Params::Set(const std::string& key, int value) {
  return Set(key, std::to_string(value));
}

// The reference points into this object, so it must not outlive it, and a later Set on the same
// key shows through it.
const std::string& Params::Get(const std::string& key) const {
  for (const auto& [k, v] : entries_)
    if (k == key) return v;
  FatalError("No parameter named %s", key.c_str());
}

std::string Params::Text(const std::string& title) const {
  // Only the position of an entry counts when the file is read; the keys
  // and comments are for the reader of the file.
  std::string text = "# " + title + "\n";
  for (const auto& [key, value] : entries_) {
    if (const char* group = GroupBefore(key)) text += "\n# " + std::string(group) + "\n";
    text += key + " = " + value + "\n";
  }
  return text;
}

void Params::Write(const fs::path& path, const std::string& title) const {
  WriteFile(path, Text(title));
}

Params ParamsFor(const DataSpec& data) {
  Params p;
  // Rows not set here keep the values of the table. Data_SuffixTMin and Data_SuffixTDelta stay 0
  // and 1, the numbering WriteFrames gives its files, and frames has to equal the count passed to
  // it.
  p.Set("Dimensions", data.dims)
      .Set("Data_MeshType", data.meshType)
      .Set("Data_InFilePrefix", data.prefix)
      .Set("Data_TRes", data.frames)
      .Set("Data_TDelta", data.tdelta)
      .Set("Data_TMin", data.tmin)
      .Set("Data_TPeriodic", data.periodic ? 1 : 0)
      .Set("Data_MeshBounds.XMin", data.bounds.XMin)
      .Set("Data_MeshBounds.XMax", data.bounds.XMax)
      .Set("Data_MeshBounds.YMin", data.bounds.YMin)
      .Set("Data_MeshBounds.YMax", data.bounds.YMax)
      .Set("Data_MeshBounds.ZMin", data.bounds.ZMin)
      .Set("Data_MeshBounds.ZMax", data.bounds.ZMax);
  return p;
}

void SetGrid(Params& params, const std::string& group, const CartMesh& g) {
  // The group is the start of the keys: FTLE gives FTLE_CartMesh.XMin and so on. The table has
  // these rows for FTLE, Trace and VelOut; with another group the first Set ends the program. The
  // spacings are left out, as the table has no rows for them.
  const std::string m = group + "_CartMesh.";
  params.Set(m + "XMin", g.XMin).Set(m + "XMax", g.XMax).Set(m + "XRes", g.XRes);
  params.Set(m + "YMin", g.YMin).Set(m + "YMax", g.YMax).Set(m + "YRes", g.YRes);
  params.Set(m + "ZMin", g.ZMin).Set(m + "ZMax", g.ZMax).Set(m + "ZRes", g.ZRes);
}

}  // namespace examples
