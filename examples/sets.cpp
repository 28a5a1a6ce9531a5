/*
 * Defines the built-in example sets, each a folder with velocity data, parameter files and a
 * README.txt. A writer picks its resolution from the options, builds and writes the grid or mesh,
 * samples the flow at the same nodes, and describes the result in a DataSpec. ParamsFor turns that
 * into the base of each Run, the writer adds the settings of one analysis, and WriteRuns writes
 * all runs at the end. The output counts in a Run and the number ranges in its kelvane commands
 * are given separately and have to agree.
 */
#include <numbers>

#include "example_sets.h"

namespace examples {

namespace {

constexpr double kPi = std::numbers::pi;

// One ready run of a set: its parameter file and the kelvane commands that
// turn its results into VTK files.
struct Run {
  std::string file;
  std::string title;
  Params params;
  // Arguments only; WriteRuns puts the program name in front.
  std::vector<std::string> convert;
};

// Zero, the default in SetOptions, and negative values both give the fallback.
int Or(int value, int fallback) {
  return value > 0 ? value : fallback;
}

// Writes the parameter files and a README.txt that says how to run them.
void WriteRuns(const fs::path& dir, const std::string& about, const std::vector<Run>& runs) {
  // The runs put their output in results, the default of Path_Output, so the folder has to be
  // there before one is started. The call also makes dir itself and accepts folders that exist.
  fs::create_directories(dir / "results");
  std::string readme =
      about +
      "\n\nRun the commands below in this folder; results go to results/. They name "
      "the programs\nas installed by `cmake --install` (in the prefix's bin/, on "
      "your PATH); to use a build\nfolder's programs instead, name them by path, "
      "as build/default/src/app/tarnwell and\nbuild/default/src/converter/kelvane "
      "of the source folder.\n";
  // Each run gives a block of README.txt with the tarnwell command first and the conversions after
  // it, since these read what the run leaves in results.
  for (const Run& run : runs) {
    run.params.Write(dir / run.file, run.title);
    readme += "\n" + run.title + ":\n  tarnwell " + run.file + "\n";
    for (const std::string& c : run.convert) readme += "  kelvane " + c + "\n";
  }
  WriteFile(dir / "README.txt", readme);
}

// FTLE run on a grid with one field at Output_TStart.
Params FtleParams(const DataSpec& data, const CartMesh& grid, double length, int direction,
                  const std::string& prefix) {
  Params p = ParamsFor(data);
  p.Set("FTLE_Compute", 1).Set("FTLE_IntTLength", length).Set("Int_TimeDirection", direction);
  // The prefix must be the one given to FtleConvert, or the conversion looks for files of another
  // name.
  p.Set("FTLE_OutFilePrefix", prefix);
  SetGrid(p, "FTLE", grid);
  return p;
}

// For 2, ftle_forward and 0 this gives "5 2 results/ftle_forward 0 0 1 results/ftle_forward". The
// argument last is the number of the last output counted from 0, so a run with one field passes 0.
std::string FtleConvert(int dims, const std::string& prefix, int last) {
  const std::string f = "results/" + prefix;
  return "5 " + std::to_string(dims) + " " + f + " 0 " + std::to_string(last) + " 1 " + f;
}

// ---- Double gyre ------------------------------------------------------------------

void WriteDoubleGyre(const fs::path& dir, const SetOptions& options, bool onMesh) {
  // Twice the intervals along x give square cells: 51 nodes over [0, 1] and 101 over [0, 2] are
  // both 0.02 apart.
  const int ny = Or(options.resolution, 51), nx = 2 * (ny - 1) + 1;
  const int frames = Or(options.frames, 20);
  const double period = 10, tdelta = period / frames;
  const std::string prefix = "gyre";
  fs::create_directories(dir);
  std::vector<Vec3> nodes;
  if (onMesh) {
    const Mesh mesh = TriangleMesh(0, 2, nx, 0, 1, ny, 0.2);
    WriteUnstructuredMesh(dir, prefix, mesh);
    // The mesh ends with this branch, so its nodes are copied. They include the jitter, and the
    // flow has to be sampled where the nodes of the written mesh are.
    nodes = mesh.nodes;
  } else {
    const CartMesh grid = MakeGrid(0, 2, nx, 0, 1, ny);
    WriteCartesianMesh(dir, prefix, grid);
    nodes = GridNodes(grid);
  }
  // One period and the frame that closes it, which equals frame 0.
  WriteFrames(dir, prefix, nodes, DoubleGyre(), 0, tdelta, frames + 1);
  // The count must be the one given to WriteFrames: 20 intervals of 0.5 need 21 frames to span the
  // period of 10. The bounds are pairs for x, y and z, lower before upper.
  const DataSpec data{2, onMesh ? 1 : 0, prefix, frames + 1, 0, tdelta, true, {0, 2, 0, 1, 0, 0}};

  const int fy = Or(options.ftleResolution, 101);
  const CartMesh ftleGrid = MakeGrid(0, 2, 2 * (fy - 1) + 1, 0, 1, fy);
  std::vector<Run> runs;
  // One run for each time direction, with its own prefix, so that both can leave their fields in
  // the same results folder.
  for (const int dir1 : {-1, 1}) {
    const std::string name = dir1 < 0 ? "ftle_backward" : "ftle_forward";
    Params p = FtleParams(data, ftleGrid, 15, dir1, name);
    if (onMesh) p.Set("LocalSearchChecking", 1);
    runs.push_back(
        {name + ".in",
         std::string(dir1 < 0 ? "Backward" : "Forward") + "-time FTLE at t = 0 over 15 time units",
         p,
         {FtleConvert(2, name, 0)}});
  }
  Params tracers = ParamsFor(data);
  // 51 outputs 0.2 apart run from 0 to 10, the length the tracers are followed; hence the 50 in
  // the kelvane command.
  tracers.Set("Trace_Compute", 1).Set("Output_TRes", 51).Set("Output_TDelta", 0.2);
  tracers.Set("Trace_IntTLength", 10);
  // The points are 0.05 apart along both axes and start 0.05 inside the walls, 39 x 19 = 741 in
  // all.
  SetGrid(tracers, "Trace", MakeGrid(0.05, 1.95, 39, 0.05, 0.95, 19));
  runs.push_back({"tracers.in",
                  "Tracers from a grid, followed for one period",
                  tracers,
                  {"0 2 results/tracers 0 50 1"}});
  Params velout = ParamsFor(data);
  velout.Set("VelOut_Compute", 1).Set("Output_TRes", 11).Set("Output_TDelta", 1.0);
  SetGrid(velout, "VelOut", MakeGrid(0, 2, 41, 0, 1, 21));
  runs.push_back({"velout.in",
                  "Velocity on a 41 x 21 grid at t = 0, 1, ..., 10",
                  velout,
                  {"6 2 results/velocity 0 10 1 results/velocity"}});
  WriteRuns(dir,
            std::string("Time-periodic double gyre (A = 0.1, epsilon = 0.25, omega = 2 pi / 10) "
                        "on [0, 2] x [0, 1], ") +
                (onMesh ? "on a mesh of triangles" : "on a Cartesian grid") + ", " +
                std::to_string(frames) + " frames per period of 10.",
            runs);
}

// ---- ABC flow -------------------------------------------------------------------

void WriteABC(const fs::path& dir, const SetOptions& options, bool onMesh) {
  // A mesh takes six tetrahedra per cell, so its default is coarser: 12^3 cells make 10368
  // tetrahedra, against 24^3 = 13824 cells on the grid.
  const int n = Or(options.resolution, onMesh ? 13 : 25);
  const std::string prefix = "abc";
  const CartMesh box = MakeGrid(0, 2 * kPi, n, 0, 2 * kPi, n, 0, 2 * kPi, n);
  fs::create_directories(dir);
  std::vector<Vec3> nodes;
  if (onMesh) {
    const Mesh mesh = TetrahedronMesh(box);
    WriteUnstructuredMesh(dir, prefix, mesh);
    nodes = mesh.nodes;
  } else {
    WriteCartesianMesh(dir, prefix, box);
    nodes = GridNodes(box);
  }
  // A steady flow: two equal frames marked periodic serve any time.
  WriteFrames(dir, prefix, nodes, ABCFlow(), 0, 1, 2);
  const DataSpec data{
      3, onMesh ? 1 : 0, prefix, 2, 0, 1, true, {0, 2 * kPi, 0, 2 * kPi, 0, 2 * kPi}};

  std::vector<Run> runs;
  const int f = Or(options.ftleResolution, 41);
  // A thin slab through the middle of the box: a picture of one plane.
  Params ftle = FtleParams(data, MakeGrid(0, 2 * kPi, f, 0, 2 * kPi, f, kPi - 0.02, kPi + 0.02, 2),
                           4, 1, "ftle_forward");
  if (onMesh) ftle.Set("LocalSearchChecking", 1);
  runs.push_back({"ftle_forward.in",
                  "Forward-time FTLE on the plane z = pi, over 4 time units",
                  ftle,
                  {FtleConvert(3, "ftle_forward", 0)}});
  Params tracers = ParamsFor(data);
  // The flow is fast for the box: the first tracers leave it after about
  // one time unit, most of them by the end.
  tracers.Set("Trace_Compute", 1).Set("Output_TRes", 11).Set("Output_TDelta", 0.25);
  // Ten intervals of 0.25 after the first output make up these 2.5 time units; a change here goes
  // together with the output count and the 10 in the command.
  tracers.Set("Trace_IntTLength", 2.5);
  SetGrid(tracers, "Trace", MakeGrid(2.5, 3.5, 5, 2.5, 3.5, 5, 2.5, 3.5, 5));
  runs.push_back({"tracers.in",
                  "A cube of 125 tracers followed for 2.5 time units",
                  tracers,
                  {"0 3 results/tracers 0 10 1"}});
  // Two outputs, one at each frame: a single output on a frame time would
  // leave the run no frame interval to write it in.
  Params velout = ParamsFor(data);
  velout.Set("VelOut_Compute", 1).Set("Output_TRes", 2).Set("Output_TDelta", 1.0);
  SetGrid(velout, "VelOut", MakeGrid(0, 2 * kPi, 9, 0, 2 * kPi, 9, 0, 2 * kPi, 9));
  runs.push_back({"velout.in",
                  "Velocity on a 9 x 9 x 9 grid at t = 0 and 1",
                  velout,
                  {"6 3 results/velocity 0 1 1 results/velocity"}});
  WriteRuns(dir,
            std::string("Steady ABC flow (A = sqrt 3, B = sqrt 2, C = 1) on [0, 2 pi]^3, ") +
                (onMesh ? "on a mesh of tetrahedra." : "on a Cartesian grid."),
            runs);
}

// ---- Channel with walls -------------------------------------------------------

void WriteChannel(const fs::path& dir, const SetOptions& options) {
  // The channel is four times as long as it is high, so x gets four times the intervals: 81 by 21
  // nodes, 0.05 apart before the jitter.
  const int ny = Or(options.resolution, 21), nx = 4 * (ny - 1) + 1;
  const std::string prefix = "channel";
  fs::create_directories(dir);
  const Mesh mesh = TriangleMesh(0, 4, nx, 0, 1, ny, 0.2);
  WriteUnstructuredMesh(dir, prefix, mesh);
  // The bounds must be those passed to TriangleMesh, since ChannelWalls matches wall nodes by
  // their y. The jitter leaves border nodes alone, so they still match.
  WriteWallFiles(dir, prefix, ChannelWalls(mesh, 0, 1));
  // As for the ABC flow, two equal frames marked periodic are enough for a steady flow.
  WriteFrames(dir, prefix, mesh.nodes, Poiseuille(1, 1), 0, 1, 2);
  const DataSpec data{2, 1, prefix, 2, 0, 1, true, {0, 4, 0, 1, 0, 0}};

  // The walls push points into the fluid at a hundredth of the centre speed.
  auto channelParams = [&data] {
    // Each call makes a fresh Params, so the settings of the particle run do not reach the tracer
    // run.
    Params p = ParamsFor(data);
    p.Set("Int_NormalFlow", 1).Set("Int_NormalFlowScaling", 0.01).Set("LocalSearchChecking", 1);
    // 41 outputs 0.1 apart cover the 4 time units. A fluid particle on the centre line starts at x
    // = 0.1 with speed 1 and gets to the end of the channel at x = 4 after 3.9.
    p.Set("Trace_Compute", 1).Set("Output_TRes", 41).Set("Output_TDelta", 0.1);
    p.Set("Trace_IntTLength", 4);
    return p;
  };
  std::vector<Run> runs;
  Params tracers = channelParams();
  // With one node along x the seeds stand in a column at x = 0.1, 21 of them 0.05 apart, the first
  // and the last on the walls.
  SetGrid(tracers, "Trace", MakeGrid(0.1, 0.1, 1, 0, 1, 21));
  runs.push_back({"tracers.in",
                  "Fluid particles on a line across the channel, walls included",
                  tracers,
                  {"0 2 results/tracers 0 40 1"}});
  Params particles = channelParams();
  particles.Set("Particle_Radius", 0.005).Set("Particle_Density", 3).Set("Particle_ICflag", 1);
  particles.Set("Fluid_Density", 1).Set("Fluid_Viscosity", 0.001).Set("Gravity[1]", -2.0);
  particles.Set("Int_TimeStep", 0.01).Set("Trace_NumLaunchTimes", 3);
  // The prefix of its own keeps these results apart from those of the tracer run, which keeps the
  // default prefix tracers.
  particles.Set("Trace_LaunchTimeSpacing", 0.5).Set("Trace_OutFilePrefix", "particles");
  // The outer seeds are 0.05 from the walls, ten times the particle radius of 0.005.
  SetGrid(particles, "Trace", MakeGrid(0.1, 0.1, 1, 0.05, 0.95, 11));
  runs.push_back({"particles.in",
                  "Heavy finite-size particles settling in three launches",
                  particles,
                  {"0 2 results/particles 0 40 1"}});
  Params velout = ParamsFor(data);
  // This run follows no tracers, so it starts from ParamsFor and repeats the wall flow settings of
  // channelParams; a new scaling has to go into both places.
  velout.Set("VelOut_Compute", 1).Set("Int_NormalFlow", 1).Set("Int_NormalFlowScaling", 0.01);
  // Outputs at 0 and 1, one on each frame, for the reason given in WriteABC.
  velout.Set("Output_TRes", 2).Set("Output_TDelta", 1.0);
  SetGrid(velout, "VelOut", MakeGrid(0, 4, 41, 0, 1, 11));
  runs.push_back({"velout.in",
                  "Velocity on a 41 x 11 grid at t = 0 and 1, with the wall flow",
                  velout,
                  {"6 2 results/velocity 0 1 1 results/velocity"}});
  WriteRuns(dir,
            "Plane Poiseuille flow (centre speed 1) in the channel [0, 4] x [0, 1] on a mesh of "
            "triangles, with inward wall normals (channel_normals.bin) and boundary element "
            "flags (channel_bflags.bin).",
            runs);
}

}  // namespace

// The lambdas fix onMesh, so the grid and mesh variants of a flow share one writer. The options
// pass through unchanged, and each writer puts its own defaults in place of zeros.
std::vector<ExampleSet> ExampleSets() {
  return {
      {"double_gyre", "time-periodic double gyre on a Cartesian grid (2D)",
       [](const fs::path& d, const SetOptions& o) { WriteDoubleGyre(d, o, false); }},
      {"double_gyre_mesh", "the same double gyre on a mesh of triangles (2D)",
       [](const fs::path& d, const SetOptions& o) { WriteDoubleGyre(d, o, true); }},
      {"abc", "steady ABC flow on a Cartesian grid (3D)",
       [](const fs::path& d, const SetOptions& o) { WriteABC(d, o, false); }},
      {"abc_mesh", "steady ABC flow on a mesh of tetrahedra (3D)",
       [](const fs::path& d, const SetOptions& o) { WriteABC(d, o, true); }},
      {"channel", "Poiseuille channel with walls, normals and boundary flags (2D)",
       [](const fs::path& d, const SetOptions& o) { WriteChannel(d, o); }},
  };
}

}  // namespace examples
