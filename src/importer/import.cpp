// The import from end to end: the source, the mesh, the frames, and the
// files of the data set, which appear under their own names only once all
// of them are complete.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "importer/internal.h"
#include "importer/vtk_input.h"

namespace importer {

namespace fs = std::filesystem;

namespace {

// The files of the data set, written into a hidden folder inside OUTDIR and
// moved to their names at the end; a failed import removes the folder, so
// nothing in OUTDIR looks like a finished data set that is not one.
class Output {
 public:
  explicit Output(const std::string& outdir) : dir_(outdir) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec || !fs::is_directory(dir_))
      Fail("Cannot write into the output folder " + outdir + ": " +
           (ec ? ec.message() : "it is not a folder"));
    temp_ = dir_ / (".tarnwell-import-" + std::to_string(getpid()));
    fs::remove_all(temp_, ec);
    if (!fs::create_directory(temp_, ec) || ec)
      Fail("Cannot write into the output folder " + outdir + ": " +
           (ec ? ec.message() : "it cannot be written"));
  }
  ~Output() {
    std::error_code ec;
    fs::remove_all(temp_, ec);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Where the file of that name is written until the end.
  fs::path Temp(const std::string& name) {
    names_.push_back(name);
    return temp_ / name;
  }
  static void Check(const meshkit::Status& s) {
    if (!s.ok()) Fail(s.message());
  }
  // The report goes last: a data set whose import.txt is there is complete.
  void Commit() {
    std::error_code ec;
    fs::remove(dir_ / "import.txt", ec);
    fs::create_directories(dir_ / "results", ec);
    if (ec) Fail("Cannot make the folder " + (dir_ / "results").string() + ": " + ec.message());
    std::stable_partition(names_.begin(), names_.end(),
                          [](const std::string& n) { return n != "import.txt"; });
    for (const std::string& name : names_) {
      fs::rename(temp_ / name, dir_ / name, ec);
      if (ec) Fail("Cannot move " + name + " into " + dir_.string() + ": " + ec.message());
    }
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_, temp_;
  std::vector<std::string> names_;
};

// One line per frame, or a bar that redraws itself on a terminal.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), bar_(isatty(STDERR_FILENO) != 0) {}
  void Frame(size_t done, double t, const std::string& from) {
    if (!bar_) {
      std::fprintf(stderr, "Frame %zu of %zu: t = %s from %s\n", done, total_, Short(t).c_str(),
                   from.c_str());
      return;
    }
    const size_t width = 30, filled = total_ ? width * done / total_ : width;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu frames, t = %s ", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), done, total_, Short(t).c_str());
    if (done == total_) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  size_t total_;
  bool bar_;
};

// A folder as one word of the parameter file; "" when it cannot be one.
std::string AsWord(const fs::path& path) {
  const std::string s = path.string();
  for (const char c : s)
    if (c == '#' || static_cast<unsigned char>(c) <= ' ') return "";
  return s;
}

// A step written with six digits, not a quotient's seventeen.
double Round(double v) {
  return std::strtod(Short(v).c_str(), nullptr);
}

int Points(double extent, double longest, int along) {
  if (!(longest > 0)) return 2;
  return std::max(2, static_cast<int>(std::lround(along * extent / longest)) + 1);
}

struct RunFile {
  std::string text;
  void Comment(const std::string& line) { text += "# " + line + "\n"; }
  void Blank() { text += "\n"; }
  void Set(const char* key, const std::string& value) {
    text += std::string(key) + " = " + value + "\n";
  }
  void Set(const char* key, double value) { Set(key, Number(value)); }
  void Set(const char* key, int value) { Set(key, std::to_string(value)); }
};

std::string RunIn(const Options& o, const Geometry& g, const FramePlan& plan, double speed,
                  const fs::path& outdir) {
  const int frames = static_cast<int>(plan.frames.size());
  // A steady flow (one frame, written twice) has no length of its own.
  const double span =
      plan.frames.front().a == plan.frames.back().a ? plan.tdelta : plan.tdelta * (frames - 1);
  const MeshBounds& b = g.bounds;
  const double longest = std::max({b.XMax - b.XMin, b.YMax - b.YMin, b.ZMax - b.ZMin});
  const int along = g.dims == 2 ? 200 : 40;
  const fs::path absolute = fs::absolute(outdir).lexically_normal();
  std::string data = AsWord(absolute);
  std::string results = AsWord(absolute / "results");
  const bool here = data.empty() || results.empty();
  if (here) {
    data = "pwd";
    results = "results";
  }

  RunFile f;
  f.Comment("Written by tarnwell-import from " + o.sources[0] +
            (o.sources.size() > 1 ? " and the files after it" : "") + ".");
  if (here)
    f.Comment("Run it in its folder (its path is no single word): cd OUTDIR && tarnwell run.in");
  else
    f.Comment("Run it as it is: tarnwell " + (absolute / "run.in").string());
  f.Comment("Only the order of the entries counts; keys and comments are for the reader.");
  f.Comment("The data settings (Dimensions to Data_MeshBounds) describe the import: leave them.");
  f.Comment(
      "As written it computes one forward FTLE field at the first frame over the whole data.");
  f.Blank();
  f.Comment("Folders: the data set, and the results (made by the import)");
  f.Set("Path_Data", data);
  f.Set("Path_Output", results);
  f.Blank();
  f.Comment(std::string("Velocity data: ") +
            (g.cartesian   ? "a Cartesian grid"
             : g.dims == 2 ? "triangles"
                           : "tetrahedra") +
            ", " + std::to_string(frames) + " frames " + Number(plan.tdelta) +
            " apart from t = " + Number(plan.tmin) + (plan.periodic ? ", periodic" : ""));
  f.Set("Dimensions", g.dims);
  f.Set("Data_MeshType", g.cartesian ? 0 : 1);
  f.Set("Data_InFilePrefix", o.prefix);
  f.Set("Data_SuffixTMin", 0);
  f.Set("Data_SuffixTDelta", 1);
  f.Set("Data_TRes", frames);
  f.Set("Data_TDelta", plan.tdelta);
  f.Set("Data_TMin", plan.tmin);
  f.Set("Data_TPeriodic", plan.periodic ? 1 : 0);
  f.Comment("The box around the mesh" + std::string(g.dims == 2 ? " (2D: z is 0)" : ""));
  f.Set("Data_MeshBounds.XMin", b.XMin);
  f.Set("Data_MeshBounds.XMax", b.XMax);
  f.Set("Data_MeshBounds.YMin", b.YMin);
  f.Set("Data_MeshBounds.YMax", b.YMax);
  f.Set("Data_MeshBounds.ZMin", b.ZMin);
  f.Set("Data_MeshBounds.ZMax", b.ZMax);
  f.Blank();
  f.Comment("Fluid (used by finite-size particles only), and the output times");
  f.Set("Fluid_Density", 1.0);
  f.Set("Fluid_Viscosity", 1.0);
  f.Set("Output_TStart", plan.tmin);
  f.Set("Output_TRes", 1);
  f.Set("Output_TDelta", plan.tdelta);
  f.Blank();
  f.Comment("Integration: 0 Euler, 1 Runge-Kutta 4, 2 adaptive Runge-Kutta-Fehlberg");
  f.Set("Int_Type", 1);
  f.Set("Int_TimeStep", Round(span / 100));
  f.Set("Int_Accuracy", 1e-5);
  f.Set("Int_MinTimeStep", Round(span / 1e4));
  f.Set("Int_MaxTimeStep", Round(span / 10));
  f.Set("Int_TimeDirection", 1);
  if (!g.cartesian) {
    f.Comment("1 pushes points off the walls of " + o.prefix + "_normals.bin at the speed below");
    f.Comment("(a hundredth of the largest speed of the first frame)");
  }
  f.Set("Int_NormalFlow", 0);
  f.Set("Int_NormalFlowScaling", speed > 0 ? Round(speed / 100) : 0.01);
  f.Set("Int_Extrapolate", 0);
  f.Blank();
  f.Comment("Finite-size particles (radius 0: fluid particles), element search");
  f.Set("Particle_Radius", 0.0);
  f.Set("Particle_Density", 1.0);
  f.Set("Particle_ICflag", 0);
  f.Set("Gravity[0]", 0.0);
  f.Set("Gravity[1]", 0.0);
  f.Set("Gravity[2]", 0.0);
  f.Set("LocalSearchChecking", g.cartesian ? 0 : 1);
  f.Blank();
  auto grid = [&](const std::string& group, int n, bool dims2OneZ) {
    const std::string m = group + "_CartMesh.";
    f.Set((m + "XMin").c_str(), b.XMin);
    f.Set((m + "XMax").c_str(), b.XMax);
    f.Set((m + "YMin").c_str(), b.YMin);
    f.Set((m + "YMax").c_str(), b.YMax);
    f.Set((m + "ZMin").c_str(), b.ZMin);
    f.Set((m + "ZMax").c_str(), b.ZMax);
    f.Set((m + "XRes").c_str(), Points(b.XMax - b.XMin, longest, n));
    f.Set((m + "YRes").c_str(), Points(b.YMax - b.YMin, longest, n));
    f.Set((m + "ZRes").c_str(), g.dims == 2 && dims2OneZ ? 1 : Points(b.ZMax - b.ZMin, longest, n));
  };
  f.Comment("FTLE fields: one forward-time field at t = " + Number(plan.tmin) + " over " +
            Number(span) + ", on a grid over the box");
  f.Set("FTLE_Compute", 1);
  f.Set("FTLE_GenerateMesh", 1);
  f.Set("FTLE_ICFile", "ftle_grid.bin");
  {
    f.Set("FTLE_CartMesh.XMin", b.XMin);
    f.Set("FTLE_CartMesh.XMax", b.XMax);
    f.Set("FTLE_CartMesh.YMin", b.YMin);
    f.Set("FTLE_CartMesh.YMax", b.YMax);
    f.Set("FTLE_CartMesh.ZMin", b.ZMin);
    f.Set("FTLE_CartMesh.ZMax", b.ZMax);
    f.Set("FTLE_CartMesh.XRes", Points(b.XMax - b.XMin, longest, along));
    f.Set("FTLE_CartMesh.YRes", Points(b.YMax - b.YMin, longest, along));
    f.Set("FTLE_CartMesh.ZRes", g.dims == 2 ? 1 : Points(b.ZMax - b.ZMin, longest, along));
  }
  f.Set("FTLE_IntTLength", span);
  f.Set("FTLE_ComputeVariation", 0);
  f.Set("FTLE_VariationOutFreq", 1);
  f.Set("FTLE_OutFilePrefix", "ftle");
  f.Blank();
  f.Comment("Tracers (off; FTLE and tracers never run together): seeds on a grid over the box");
  f.Set("Trace_Compute", 0);
  f.Set("Trace_GenerateMesh", 1);
  f.Set("Trace_InFile", "seeds.txt");
  f.Set("Trace_MultipleInFiles", 0);
  f.Set("Trace_InFileFormat", 1);
  f.Set("Trace_OutFilePrefix", "tracers");
  f.Set("Trace_NumLaunchTimes", 1);
  f.Set("Trace_LaunchTimeSpacing", plan.tdelta);
  f.Set("Trace_IntTLength", span);
  f.Set("Trace_AlwaysOutput", 0);
  grid("Trace", 10, true);
  f.Blank();
  f.Comment("Velocity output (off): the velocity on a grid over the box");
  f.Set("VelOut_Compute", 0);
  f.Set("VelOut_GenerateMesh", 1);
  f.Set("VelOut_InFile", "points.txt");
  f.Set("VelOut_InFileFormat", 1);
  f.Set("VelOut_FilePrefix", "velocity");
  grid("VelOut", 20, true);
  return f.text;
}

std::string Range(const char* axis, double lo, double hi) {
  return std::string(axis) + " " + Number(lo) + " to " + Number(hi);
}

}  // namespace

void Import(const Options& o) {
  const Stopwatch whole;
  std::unique_ptr<Source> source = OpenSource(o);
  const FramePlan plan = PlanFrames(source->Times(), source->Frames(), o);
  Output out(o.outdir);

  const Stopwatch meshClock;
  const size_t firstSource = plan.frames[0].a;
  auto label = [&source](size_t f) {
    std::string s = std::to_string(f);
    if (!source->Times().empty()) s += " (t = " + Number(source->Times()[f]) + ")";
    const std::string where = source->Where(f);
    return s + " of " + where;
  };
  FrameData first = source->Read(firstSource, true);
  const double readSeconds = meshClock.Seconds();
  const Geometry g = BuildGeometry(first, o);
  std::string where;
  const std::string velocity = ChooseVelocity(first, g, o, where);
  const double meshSeconds = meshClock.Seconds();

  const Stopwatch writeMesh;
  const std::string& p = o.prefix;
  if (g.cartesian) {
    Output::Check(meshkit::WriteCartesianDescriptor(out.Temp(p + "_Cartesian.bin"), g.grid));
  } else {
    Output::Check(meshkit::WriteCoordinates(out.Temp(p + "_coordinates.bin"), g.mesh.nodes));
    Output::Check(meshkit::WriteConnectivity(out.Temp(p + "_connectivity.bin"), g.mesh.elements));
    Output::Check(meshkit::WriteAdjacency(out.Temp(p + "_adjacency.bin"), g.mesh.neighbours));
    Output::Check(
        meshkit::WriteNormals(out.Temp(p + "_normals.bin"), g.walls.nodes, g.walls.normals));
    Output::Check(meshkit::WriteBoundaryFlags(out.Temp(p + "_bflags.bin"), g.walls.flags));
  }
  const double meshWriteSeconds = writeMesh.Seconds();

  // Frames: at most the two source frames an interpolated one lies between
  // are held, as node velocities.
  const Stopwatch framesClock;
  std::map<size_t, std::vector<Vec3>> held;
  auto nodeVelocity = [&](size_t f) -> const std::vector<Vec3>& {
    auto it = held.find(f);
    if (it != held.end()) return it->second;
    while (held.size() >= 2) held.erase(held.begin());
    const std::vector<Vec3> raw = f == firstSource
                                      ? RawVelocity(first, g, velocity, label(f))
                                      : RawVelocity(source->Read(f, false), g, velocity, label(f));
    if (f == firstSource) first = FrameData();
    return held.emplace(f, NodeVelocity(raw, g)).first->second;
  };
  double speed = 0;
  Progress progress(plan.frames.size());
  for (size_t k = 0; k < plan.frames.size(); ++k) {
    const FramePlan::Frame& fr = plan.frames[k];
    std::vector<Vec3> uvw = nodeVelocity(fr.a);
    if (fr.w > 0) {
      const std::vector<Vec3>& b = nodeVelocity(fr.b);
      for (size_t n = 0; n < uvw.size(); ++n)
        for (size_t c = 0; c < 3; ++c) uvw[n][c] = (1 - fr.w) * uvw[n][c] + fr.w * b[n][c];
    }
    if (k == 0)
      for (const Vec3& v : uvw)
        speed = std::max(speed, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    const double t = plan.tmin + static_cast<double>(k) * plan.tdelta;
    Output::Check(
        meshkit::WriteVelocityFrame(out.Temp(p + "_vel." + std::to_string(k) + ".bin"), t, uvw));
    progress.Frame(k + 1, t, source->Where(fr.a));
  }
  const double framesSeconds = framesClock.Seconds();

  // The parameter file and the report.
  Output::Check(meshkit::WriteFile(out.Temp("run.in"), RunIn(o, g, plan, speed, out.dir())));
  std::string r = "tarnwell-import report\n\n";
  r +=
      "Source: " + o.sources[0] +
      (o.sources.size() > 1 ? " and " + std::to_string(o.sources.size() - 1) + " more files" : "") +
      " (" + source->Kind() + ")\n";
  r += "Frames in the source: " + std::to_string(source->Frames());
  if (!source->Times().empty())
    r += ", t = " + Number(source->Times().front()) + " to " + Number(source->Times().back());
  else
    r += ", no times in the source";
  r += "\n";
  r += "Velocity: " + velocity + " (" +
       (where == "point" ? "point data" : "cell data, interpolated to the points") + ")\n";
  r += "Source mesh: " + std::to_string(g.sourceCells) + " cells";
  for (size_t i = 0; i < g.cellCounts.size(); ++i) r += (i ? ", " : " (") + g.cellCounts[i];
  if (!g.cellCounts.empty()) r += ")";
  r += "\nMesh: " + g.meshNote + (g.dims == 2 ? " (2D)" : " (3D)") + "\n";
  if (g.dims == 2) {
    r += "Plane: " + g.planeNote + "; x and y are the source's " +
         std::string(1, "xyz"[g.inPlane[0]]) + " and " + std::string(1, "xyz"[g.inPlane[1]]) +
         ", its velocity across the plane is set to 0\n";
  }
  if (!g.cartesian) {
    r += "Duplicate points merged: " + std::to_string(g.mergedPoints) +
         "; points no element uses, left out: " + std::to_string(g.droppedNodes) + "\n";
    r += "Elements removed (zero " + std::string(g.dims == 2 ? "area" : "volume") +
         "): " + std::to_string(g.removed) + "; turned round (negative " +
         (g.dims == 2 ? "area" : "volume") + "): " + std::to_string(g.reoriented) + "\n";
    r += std::string("Numbering: ") +
         (o.order == Order::Curve ? "along a Hilbert curve" : "as in the source") + "\n";
    r += "Walls: " + g.wallNote + ": " + std::to_string(g.walls.faces) +
         (g.dims == 2 ? " edges, " : " faces, ") + std::to_string(g.walls.nodes.size()) +
         " nodes with inward normals (" + p + "_normals.bin), " +
         std::to_string(std::count(g.walls.flags.begin(), g.walls.flags.end(), 1)) +
         " elements flagged (" + p + "_bflags.bin)\n";
  } else if (!g.wallNote.empty()) {
    r += "Walls: " + g.wallNote + "\n";
  }
  const MeshBounds& b = g.bounds;
  r += "Bounds: " + Range("x", b.XMin, b.XMax) + ", " + Range("y", b.YMin, b.YMax) +
       (g.dims == 3 ? ", " + Range("z", b.ZMin, b.ZMax) : std::string()) + "\n";
  const size_t n = plan.frames.size();
  r += "Frames written: " + std::to_string(n) + ", t = " + Number(plan.tmin) + " to " +
       Number(plan.tmin + static_cast<double>(n - 1) * plan.tdelta) + " every " +
       Number(plan.tdelta);
  if (plan.frames.front().a == plan.frames.back().a)
    r += " (one frame of a steady flow, written twice and marked periodic)";
  else if (plan.periodic)
    r += " (one period, marked periodic)";
  if (plan.resampled) r += " (interpolated linearly in time from the source's frames)";
  r += "\n";
  r += "Source frames used: " + std::to_string(plan.frames.front().a) + " to " +
       std::to_string(plan.frames.back().b) +
       (o.every > 1 ? ", every " + std::to_string(o.every) : std::string()) +
       (o.times ? ", times from --times" : std::string()) + "\n";
  r += "Files: " +
       (g.cartesian ? p + "_Cartesian.bin"
                    : p + "_coordinates.bin, " + p + "_connectivity.bin, " + p +
                          "_adjacency.bin, " + p + "_normals.bin, " + p + "_bflags.bin") +
       ", " + p + "_vel.0.bin to " + p + "_vel." + std::to_string(n - 1) + ".bin, run.in\n";
  Output::Check(meshkit::WriteFile(out.Temp("import.txt"), r));
  out.Commit();
  if (o.timings)
    std::fprintf(
        stderr,
        "Timings: first frame read %.3f s, mesh %.3f s (simplices %.3f s, numbering %.3f s, "
        "adjacency %.3f s, boundary check %.3f s), mesh files %.3f s, frames %.3f s, "
        "total %.3f s\n",
        readSeconds, meshSeconds - readSeconds, g.simplexSeconds, g.orderSeconds,
        g.adjacencySeconds, g.checkSeconds, meshWriteSeconds, framesSeconds, whole.Seconds());
}

int Main(int argc, char** argv) {
  try {
    CaptureVtkMessages();
    const Options o = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (o.help) {
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    }
    Import(o);
    return 0;
  } catch (const ImportError& e) {
    std::fprintf(stderr, "\nERROR:\n%s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nERROR:\n%s\n", e.what());
  }
  return 1;
}

}  // namespace importer
