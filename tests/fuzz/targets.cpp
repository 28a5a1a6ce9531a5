// The fuzz targets. Each one sets the globals its reader depends on
// (ResetParameters() first), writes the input to the files the reader opens
// in a folder of this process's own, and calls the reader, and then the code
// that uses what was read, so that a value the reader let through is
// exercised too. An input that feeds several files starts with one byte of
// options and is cut into files by length prefixes (see Input).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "control/control.h"
#include "converter/converter.h"
#include "ftle/ftle.h"
#include "fuzz/fuzz_targets.h"
#include "resume/resume.h"
#include "tracers/tracers.h"
#include "velocity/velocity.h"
#include "velout/velout.h"

namespace {

void WriteFile(const std::string& path, std::string_view bytes) {
  std::remove(path.c_str());  // a symlink or a fifo left by anything else must not be followed
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// One input: an option byte, then files. Next() takes a file of as many
// bytes as the two little-endian bytes before it say (fewer when the input
// ends first); Rest() takes everything that is left. So every byte string
// is a valid input, and the fuzzer can grow or shrink each file on its own.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {
    if (!bytes_.empty()) {
      options_ = static_cast<uint8_t>(bytes_[0]);
      bytes_.remove_prefix(1);
    }
  }
  uint8_t options() const { return options_; }
  bool Option(int bit) const { return (options_ >> bit) & 1; }
  uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const auto b = static_cast<uint8_t>(bytes_[0]);
    bytes_.remove_prefix(1);
    return b;
  }
  std::string_view Next() {
    size_t n = Byte();
    n |= static_cast<size_t>(Byte()) << 8;
    n = std::min(n, bytes_.size());
    const std::string_view file = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return file;
  }
  std::string_view Rest() {
    const std::string_view file = bytes_;
    bytes_ = {};
    return file;
  }

 private:
  std::string_view bytes_;
  uint8_t options_ = 0;
};

// Runs one reader and goes on when it refuses its input, so that the
// readers after it in the same target are reached too.
template <class F>
bool Try(F&& f) {
  try {
    f();
    return true;
  } catch (const FatalErrorThrown&) {
    return false;
  }
}

// The settings every target starts from: data and output in the folder,
// mesh files named m_*.
void BaseSettings(int dims, int meshType) {
  ResetParameters();
  Path_Data = FuzzFolder();
  Path_Output = Path_Data;
  Data_InFilePrefix = "m";
  Dimensions = dims;
  Data_MeshType = meshType;
  Data_TRes = 3;
  Data_TDelta = 1;
  Data_SuffixTDelta = 1;
  Int_TimeDirection = 1;
  Data_MeshBounds = {0, 1, 0, 1, 0, dims == 3 ? 1.0 : 0.0};
  Data_LoadedTMin = 0;
  Data_LoadedTMax = 1;
  ResetVelocityData();
}

// A small valid flow for the readers that place points in it: the unit
// square as two triangles (2D) or the unit tetrahedron (3D), or a 2 x 2 (x 2)
// grid on the unit square (cube), with a steady flow along x.
void SmallFlow() {
  const double u[3] = {0.25, 0.125, Dimensions == 3 ? 0.0625 : 0.0};
  if (Data_MeshType == 1) {
    if (Dimensions == 2) {
      Vel_MeshNodeArray = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
      Vel_MeshElementArray = {{{0, 1, 2, 0}, {-1, -1, 1, 0}}, {{1, 3, 2, 0}, {0, -1, -1, 0}}};
    } else {
      Vel_MeshNodeArray = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
      Vel_MeshElementArray = {{{0, 1, 2, 3}, {-1, -1, -1, -1}}};
    }
    Vel_MeshNumNodes = static_cast<int>(Vel_MeshNodeArray.size() / 3);
    Vel_MeshNumElements = static_cast<int>(Vel_MeshElementArray.size());
    std::vector<double> frame;
    for (int n = 0; n < Vel_MeshNumNodes; ++n) frame.insert(frame.end(), u, u + 3);
    for (auto& slot : UnstructVelArray) slot = frame;
  } else {
    const int zres = Dimensions == 3 ? 2 : 1;
    Vel_CartMesh = {
        0, 1, 2, 1, 0, 1, 2, 1, 0, Dimensions == 3 ? 1.0 : 0.0, zres, Dimensions == 3 ? 1.0 : 0.0};
    std::vector<double> frame;
    for (int n = 0; n < 4 * zres; ++n) frame.insert(frame.end(), u, u + 3);
    for (auto& slot : CartVelArray) slot = frame;
  }
}

// Velocities at the corners, the centre and just outside a grid or element.
void ProbeVelocity(const double lo[3], const double hi[3], int element) {
  for (const double f : {0.0, 0.5, 1.0, 1.5}) {
    for (const double t : {0.0, 0.5, 1.0}) {
      LagrangianPoint pt{};
      for (int c = 0; c < 3; ++c) pt.X[c] = lo[c] + f * (hi[c] - lo[c]);
      pt.Element_Index = element;
      double v[3];
      Try([&] { GetVelocity(t, pt, v); });
    }
  }
}

// ---- tarnwell ---------------------------------------------------------------------------

// The parameter file: read, checked and completed as the run would.
void ParameterFile(const uint8_t* data, size_t size) {
  const std::string path = FuzzFolder() + "params.in";
  WriteFile(path, {reinterpret_cast<const char*>(data), size});
  ResetParameters();
  std::string arg0 = "tarnwell", arg1 = path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  ReadInParameters(2, argv);
  CheckParameters();
  SetDerivedParameters();
}

// Options: bit 0 3D. The rest is the grid descriptor.
void CartesianDescriptor(const uint8_t* data, size_t size) {
  Input in(data, size);
  BaseSettings(in.Option(0) ? 3 : 2, 0);
  WriteFile(Path_Data + "m_Cartesian.bin", in.Rest());
  LoadMeshData();
  const CartMesh& g = Vel_CartMesh;
  // A run goes on only with a grid whose frames can be counted: one that
  // cannot is stopped at the frame allocation, before any point is tested.
  int64_t nodes, values;
  if (__builtin_mul_overflow(int64_t{g.XRes}, int64_t{g.YRes}, &nodes) ||
      __builtin_mul_overflow(nodes, int64_t{g.ZRes}, &nodes) ||
      __builtin_mul_overflow(nodes, int64_t{3}, &values))
    return;
  for (const double f : {-0.5, 0.0, 0.5, 1.0, 1.5}) {
    LagrangianPoint pt{};
    pt.X[0] = g.XMin + f * (g.XMax - g.XMin);
    pt.X[1] = g.YMin + f * (g.YMax - g.YMin);
    pt.X[2] = g.ZMin + f * (g.ZMax - g.ZMin);
    TestOutsideCartesianDomain(pt);
  }
}

// Options: bit 0 3D, bit 1 local search checking. Files: coordinates,
// connectivity, then the adjacency. A mesh that loads is walked: from each of its first elements to
// the centres of its first elements, to a node and to a point outside, by the local search and by
// interpolation, and searched globally.
void UnstructuredMesh(const uint8_t* data, size_t size) {
  Input in(data, size);
  BaseSettings(in.Option(0) ? 3 : 2, 1);
  LocalSearchChecking = in.Option(1);
  WriteFile(Path_Data + "m_coordinates.bin", in.Next());
  WriteFile(Path_Data + "m_connectivity.bin", in.Next());
  WriteFile(Path_Data + "m_adjacency.bin", in.Rest());
  LoadMeshData();

  for (auto& slot : UnstructVelArray) slot.assign(3 * static_cast<size_t>(Vel_MeshNumNodes), 1.0);
  std::vector<LagrangianPoint> targets;
  const int some = std::min(Vel_MeshNumElements, 4);
  for (int e = 0; e < some; ++e) {
    LagrangianPoint pt{};
    const MeshElement& el = Vel_MeshElementArray[static_cast<size_t>(e)];
    for (int n = 0; n <= Dimensions; ++n)
      for (int c = 0; c < 3; ++c)
        pt.X[c] += Vel_MeshNodeArray[3 * static_cast<size_t>(el.Nodes[n]) + c] / (Dimensions + 1);
    targets.push_back(pt);
  }
  if (Vel_MeshNumNodes > 0) {
    LagrangianPoint pt{};
    std::copy_n(Vel_MeshNodeArray.begin(), 3, pt.X);
    targets.push_back(pt);
  }
  targets.push_back(LagrangianPoint{{1e6, -1e6, 1e6}, {}, 0, 0, 0, 0, 0, 0});
  for (const LagrangianPoint& target : targets) {
    Get_Element_Global_Search(target);
    for (int start = 0; start < some; ++start) {
      Try([&] { Get_Element_Local_Search(target, start); });
      LagrangianPoint pt = target;
      pt.Element_Index = start;
      double v[3];
      Try([&] { GetVelocity_Unstructured(0.5, pt, v); });
    }
  }
}

// Options: bit 0 3D, bit 1 backward. First a node and an element count for
// the mesh the files belong to; files: normals, then the boundary flags.
// Accepted normals are written over a fresh frame, as every frame load does.
void WallFiles(const uint8_t* data, size_t size) {
  Input in(data, size);
  BaseSettings(in.Option(0) ? 3 : 2, 1);
  Int_TimeDirection = in.Option(1) ? -1 : 1;
  Int_NormalFlow = 1;
  Int_NormalFlowScaling = 0.5;
  Particle_Radius = 0.01;
  Vel_MeshNumNodes = in.Byte();
  Vel_MeshNumElements = in.Byte();
  WriteFile(Path_Data + "m_normals.bin", in.Next());
  WriteFile(Path_Data + "m_bflags.bin", in.Rest());
  WriteFile(Path_Data + "m_vel.0.bin",
            std::string(8 + 24 * static_cast<size_t>(Vel_MeshNumNodes), '\0'));
  if (Try(LoadSurfaceNormals)) LoadVelocity_Unstructured(0);
  LoadBoundaryFlags();
}

// Options: bit 0 unstructured, bit 1 3D, bit 2 backward. Files: the grid
// descriptor (Cartesian) or the node coordinates (unstructured, whose first
// nodes make one element), then the frame files 0 and 1. Two loaded frames
// are interpolated at points on and around the grid or element.
void VelocityFrame(const uint8_t* data, size_t size) {
  Input in(data, size);
  BaseSettings(in.Option(1) ? 3 : 2, in.Option(0) ? 1 : 0);
  Int_TimeDirection = in.Option(2) ? -1 : 1;
  if (Data_MeshType == 0) {
    WriteFile(Path_Data + "m_Cartesian.bin", in.Next());
  } else {
    const std::string_view coordinates = in.Next();
    WriteFile(Path_Data + "m_coordinates.bin", coordinates);
    int32_t nodes = 0;
    if (coordinates.size() >= 4) std::memcpy(&nodes, coordinates.data(), 4);
    std::string table(4, '\0');
    if (nodes > Dimensions) {
      const int32_t one = 1, element[4] = {0, 1, 2, Dimensions == 3 ? 3 : 0};
      const int32_t none[4] = {-1, -1, -1, -1};
      std::memcpy(table.data(), &one, 4);
      WriteFile(Path_Data + "m_connectivity.bin",
                table + std::string(reinterpret_cast<const char*>(element), 16));
      WriteFile(Path_Data + "m_adjacency.bin",
                table + std::string(reinterpret_cast<const char*>(none), 16));
    } else {
      WriteFile(Path_Data + "m_connectivity.bin", table);
      WriteFile(Path_Data + "m_adjacency.bin", table);
    }
  }
  WriteFile(Path_Data + "m_vel.0.bin", in.Next());
  WriteFile(Path_Data + "m_vel.1.bin", in.Rest());
  LoadMeshData();
  const int first = Int_TimeDirection > 0 ? 0 : 1;
  for (const int frame : {first, 1 - first}) {
    if (Data_MeshType == 0) {
      LoadVelocity_Cartesian(frame);
    } else {
      LoadVelocity_Unstructured(frame);
    }
  }
  if (Data_MeshType == 0) {
    const CartMesh& g = Vel_CartMesh;
    const double lo[3] = {g.XMin, g.YMin, g.ZMin}, hi[3] = {g.XMax, g.YMax, g.ZMax};
    ProbeVelocity(lo, hi, -1);
  } else if (Vel_MeshNumElements > 0) {
    const double* x = Vel_MeshNodeArray.data();
    const double hi[3] = {(x[3] + x[6]) / 2, (x[4] + x[7]) / 2, (x[5] + x[8]) / 2};
    ProbeVelocity(x, hi, 0);
  }
}

// Options: bit 0 3D, bit 1 unstructured, bit 2 local search checking. For
// an unstructured run the next byte is the element count of the mesh. The
// rest is the grid file. A grid that loads gets its exponents computed from
// the positions it holds.
void FTLEGridFile(const uint8_t* data, size_t size) {
  Input in(data, size);
  BaseSettings(in.Option(0) ? 3 : 2, in.Option(1) ? 1 : 0);
  LocalSearchChecking = in.Option(2);
  if (Data_MeshType == 1) Vel_MeshNumElements = in.Byte();
  FTLE_Compute = 1;
  FTLE_GenerateMesh = 0;
  FTLE_ICFile = "grid.bin";
  FTLE_IntTLength = 1;
  FTLE_CartMesh = {0, 1, 3, 0.5, 0, 1, 3, 0.5, 0, 0, 1, 0};
  if (Dimensions == 3) FTLE_CartMesh = {0, 1, 3, 0.5, 0, 1, 3, 0.5, 0, 1, 3, 0.5};
  const std::string_view file = in.Rest();
  WriteFile(Path_Data + FTLE_ICFile, file);
  BuildFTLEGrid();
  const CartMesh& m = FTLE_CartMesh;
  for (int i = 0; i < m.XRes; ++i)
    for (int j = 0; j < m.YRes; ++j)
      for (int k = 0; k < m.ZRes; ++k) Try([&] { ComputeFTLE(i, j, k, FTLE_IntTLength); });
}

// Options: bits 0-2 the format (0 to 4, IC files for 0), bit 3 3D, bit 4
// unstructured, bit 5 one file per launch (two launches), bit 6 local search
// checking. Files: one, or two with one per launch. The seeds that are read
// are released and advanced through one interval of a steady flow and
// written out, as a tracer run does.
void TracerSeeds(const uint8_t* data, size_t size) {
  Input in(data, size);
  BaseSettings(in.Option(3) ? 3 : 2, in.Option(4) ? 1 : 0);
  Trace_InFileFormat = (in.options() & 7) % 5;
  Trace_MultipleInFiles = in.Option(5);
  LocalSearchChecking = in.Option(6);
  Trace_Compute = 1;
  Trace_GenerateMesh = 0;
  Trace_InFile = "seeds";
  Trace_OutFilePrefix = "t";
  Trace_NumLaunchTimes = Trace_MultipleInFiles ? 2 : 1;
  Trace_LaunchTimeSpacing = 0.25;
  Trace_IntTLength = 1;
  Output_TStart = 0;
  Output_TRes = 2;
  Output_TDelta = 0.5;
  Output_TEnd = 0.5;
  Int_Type = 0;
  Int_TimeStep = 0.25;
  Trace_OutFile = Path_Data + "t_OUT.bin";
  Trace_ICFile = Path_Data + "t.IC";
  Trace_LaunchFilePrefix = Path_Data + "t_slide";
  SmallFlow();

  const char* ext[] = {"", "dat", "vtk", "vtk", "bin"};
  std::vector<std::string> names;
  if (Trace_MultipleInFiles) {
    for (int n = 0; n < 2; ++n)
      names.push_back(Trace_InFileFormat == 0
                          ? Format("%s.%d", Trace_ICFile.c_str(), n)
                          : Format("%sseeds.%d.%s", Path_Data.c_str(), n, ext[Trace_InFileFormat]));
  } else {
    names.push_back(Trace_InFileFormat == 0 ? Trace_ICFile : Path_Data + "seeds");
  }
  for (size_t n = 0; n < names.size(); ++n)
    WriteFile(names[n], n + 1 < names.size() ? in.Next() : in.Rest());

  ReadInTraceMesh();
  OpenTraceOutFile();
  Trace_NextOutputTime = Output_TStart;
  Trace_OutputIndex = 0;
  for (int n = 0; n < Trace_NumLaunchTimes; ++n) CreateNewTraceLaunch(n);
  Trace_NumOutput.assign(static_cast<size_t>(Output_TRes), 0);
  AdvanceTracers();
  CloseTraceOutFile();
  OutputTracerData();
}

// Options: bits 0-1 the format (1 to 3), bit 2 3D, bit 3 unstructured,
// bit 4 local search checking. The rest is the point file. Points that are
// read are written out with their velocities, as the first output does.
void VelOutPoints(const uint8_t* data, size_t size) {
  Input in(data, size);
  BaseSettings(in.Option(2) ? 3 : 2, in.Option(3) ? 1 : 0);
  VelOut_InFileFormat = (in.options() & 3) % 3 + 1;
  LocalSearchChecking = in.Option(4);
  VelOut_Compute = 1;
  VelOut_GenerateMesh = 0;
  VelOut_InFile = "points";
  VelOut_FilePrefix = "v";
  Output_TStart = 0.5;
  Output_TRes = 1;
  SmallFlow();
  WriteFile(Path_Data + VelOut_InFile, in.Rest());
  ReadInVelOutMesh();
  OutputVelocityField(0.5, 0);
}

// The small run the checkpoint target resumes: kind 0 FTLE with the slides in
// memory, 1 FTLE with slide files, 2 tracers, 3 velocity output alone. Two
// output times half a time unit apart, three frames; the settings the
// checkpoint is compared with are those of the parameter file as read (the
// folders named as "pwd" would, so that a checkpoint means the same in every
// process), and the files live in the process's own folder.
void CheckpointRun(int kind) {
  BaseSettings(2, 0);
  SmallFlow();
  ResetFTLE();
  ResetTracers();
  ResetVelocityOutput();
  ResetResume();
  Output_TStart = 0;
  Output_TRes = 2;
  Output_TDelta = 0.5;
  Int_Type = 0;
  Int_TimeStep = 0.25;
  if (kind <= 1) {
    FTLE_Compute = 1;
    FTLE_GenerateMesh = 1;
    FTLE_ICFile = "grid.bin";
    FTLE_IntTLength = 1;
    FTLE_OutFilePrefix = "f";
    FTLE_CartMesh = {0, 1, 3, 0.5, 0, 1, 3, 0.5, 0, 0, 1, 0};
  } else if (kind == 2) {
    Trace_Compute = 1;
    Trace_GenerateMesh = 1;
    Trace_OutFilePrefix = "t";
    Trace_NumLaunchTimes = 2;
    Trace_LaunchTimeSpacing = 0.5;
    Trace_IntTLength = 1;
    Trace_CartMesh = {0.25, 0.75, 2, 0.5, 0.25, 0.75, 2, 0.5, 0, 0, 1, 0};
  } else {
    VelOut_Compute = 1;
    VelOut_GenerateMesh = 1;
    VelOut_FilePrefix = "v";
    VelOut_CartMesh = {0, 1, 2, 1, 0, 1, 2, 1, 0, 0, 1, 0};
  }
  const std::string folder = Path_Data;
  Path_Data = Path_Output = "pwd";
  NoteSettingsAsRead();
  Path_Data = Path_Output = folder;
  Data_TMax = 2;
  Output_TEnd = 0.5;
  Data_FirstFrame = 0;
  Data_LastFrame = kind <= 1 ? 2 : 1;
  Trace_OutFile = Path_Data + "t_OUT.bin";
  Trace_ICFile = Path_Data + "t.IC";
  Trace_LaunchFilePrefix = Path_Data + "t_slide";
}

// Options: bits 0-1 the run (see CheckpointRun), bit 2 the checksum made
// right first, so that changed bytes get past it to the reader of the body.
// The rest is the checkpoint. One that is accepted has its slides put back
// in memory as a resumed run does.
void CheckpointFile(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int kind = in.options() & 3;
  CheckpointRun(kind);
  std::string bytes(in.Rest());
  if (in.Option(2) && bytes.size() >= 32) {
    const uint32_t crc = Crc32c(bytes.data() + 32, bytes.size() - 32);
    std::memcpy(&bytes[20], &crc, 4);
  }
  WriteFile(CheckpointPath(), bytes);
  const Checkpoint cp = LoadCheckpointToResume();
  if (kind == 0 && cp.slidesInMemory) {
    ResumeFTLEArray(true, SlideStatuses(cp));
    RestoreFTLE(cp);
    for (int n = 0; n < Output_TRes; ++n)
      if (FTLE_Launches[static_cast<size_t>(n)].Status == 1) LoadFTLESlide(n);
  }
}

// ---- kelvane ----------------------------------------------------------------------------

void ConverterSettings(int dataType, int nd, bool integers, bool scalars) {
  DataType = dataType;
  ND = nd;
  FilePrefix = FuzzFolder() + "f";
  MeshFilePrefix = FuzzFolder() + "k";
  Start = End = 0;
  Delta = 1;
  NumFiles = 1;
  IntegerTag = integers;
  ScalarTag = scalars;
}

// Options: bit 0 scalars, bit 1 3D. The rest is the tracer file.
void KelvaneTracers(const uint8_t* data, size_t size) {
  Input in(data, size);
  ConverterSettings(0, in.Option(1) ? 3 : 2, false, in.Option(0));
  WriteFile(FilePrefix + ".0.bin", in.Rest());
  ProcessTracerData();
}

// Options: bits 0-1 the data type (1 to 4), bit 2 3D, bit 3 integers.
// Files: coordinates, connectivity, then the field file.
void KelvaneUnstructured(const uint8_t* data, size_t size) {
  Input in(data, size);
  ConverterSettings(1 + (in.options() & 3), in.Option(2) ? 3 : 2, in.Option(3), false);
  WriteFile(MeshFilePrefix + "_coordinates.bin", in.Next());
  WriteFile(MeshFilePrefix + "_connectivity.bin", in.Next());
  WriteFile(FilePrefix + ".0.bin", in.Rest());
  ProcessUnstructuredData();
}

// Options: bits 0-1 the data type (5 to 8), bit 2 3D, bit 3 integers.
// Files: the grid descriptor, then the field file.
void KelvaneCartesian(const uint8_t* data, size_t size) {
  Input in(data, size);
  ConverterSettings(5 + (in.options() & 3), in.Option(2) ? 3 : 2, in.Option(3), false);
  WriteFile(MeshFilePrefix + "_Cartesian.bin", in.Next());
  WriteFile(FilePrefix + ".0.bin", in.Rest());
  ProcessCartesianData();
}

const FuzzTargetEntry kTargets[] = {
    {"parameter_file", ParameterFile},
    {"cartesian_descriptor", CartesianDescriptor},
    {"unstructured_mesh", UnstructuredMesh},
    {"wall_files", WallFiles},
    {"velocity_frame", VelocityFrame},
    {"ftle_grid_file", FTLEGridFile},
    {"tracer_seeds", TracerSeeds},
    {"velout_points", VelOutPoints},
    {"checkpoint_file", CheckpointFile},
    {"kelvane_tracers", KelvaneTracers},
    {"kelvane_unstructured", KelvaneUnstructured},
    {"kelvane_cartesian", KelvaneCartesian},
};

}  // namespace

// One folder per process, so that parallel fuzzing jobs share no file.
std::string FuzzFolder() {
  const std::string dir = "/tmp/tarnwell-fuzz-" + std::to_string(getpid()) + "/";
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::span<const FuzzTargetEntry> FuzzTargets() {
  return kTargets;
}

std::string CheckpointSeed(int kind) {
  CheckpointRun(kind);
  if (kind <= 1) {
    // Slide 0 has moved, slide 1 has not started.
    ResumeFTLEArray(kind == 0, {1, 0});
    if (kind == 0) LoadFTLESlide(0);
    FTLE_MeshPt(1, 1, 0).pt.X[0] = 0.625;
    SaveFTLESlide(0);
  } else if (kind == 2) {
    // Launch 0 has moved and written one position, launch 1 has not.
    ResumeTracers({1, 0});
    CreateNewTraceLaunch(0);
    OpenTraceOutFile();
    const double x[3] = {0.5, 0.5, 0};
    std::fwrite(x, sizeof(double), 3, Trace_OutStream.get());
    Trace_NumOutput[0] = 1;
    Trace_OutputIndex = 1;
    Trace_NextOutputTime = 0.5;
  } else {
    InitializeVelocityOutput();
    VelOut_Complete[0] = 1;
  }
  std::string error;
  if (!WriteCheckpoint(Data_FirstFrame, true, error)) return "";
  std::FILE* f = std::fopen(CheckpointPath().c_str(), "rb");
  std::string bytes;
  for (int c; f && (c = std::getc(f)) != EOF;) bytes += static_cast<char>(c);
  if (f) std::fclose(f);
  return std::string(1, static_cast<char>(kind | 4)) + bytes;
}
