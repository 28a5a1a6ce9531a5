// importer.h: tarnwell-import, which reads the time series a CFD solver
// writes and makes of it a complete tarnwell data set: the mesh files, one
// velocity file per frame, the wall files, a parameter file that runs as it
// is and a short report. Everything VTK-shaped stays behind this header, so
// the pieces below (options, times, curve order, walls) are plain C++.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "meshkit/meshkit.h"

namespace importer {

using meshkit::Quad;
using meshkit::Vec3;

// The one message a failed import prints, with the status 1 it ends in.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const std::string& message);

// ---- Command line ------------------------------------------------------------

// Which face of a one-cell-thick source becomes the 2D mesh; None keeps it 3D.
enum class Plane { Low, High, Mid, None };
// Source: nodes and elements as the solver numbered them; Curve: along a
// space-filling curve, so that elements close in space are close in memory.
enum class Order { Curve, Source };

struct Options {
  std::vector<std::string> sources;  // one source, or every file of a series
  std::string outdir;
  std::string velocity;  // the array; empty: found by its name
  bool times = false;    // --times T0:DT given
  double t0 = 0, dt = 1;
  int first = 0;
  int last = -1;  // -1: the last frame of the source
  int every = 1;
  double resample = 0;    // 0: frames as they are
  bool periodic = false;  // the frames are one period, the last equal to the first
  Plane plane = Plane::Low;
  std::vector<std::string> walls;  // empty: every boundary face is a wall
  Order order = Order::Curve;
  std::string prefix = "flow";
  bool timings = false;  // phase times on standard error
  bool help = false;
};

// The options and arguments after the program name; a mistake fails with a
// message that names it.
Options ParseCommandLine(const std::vector<std::string>& args);
std::string HelpText();

// ---- Times ---------------------------------------------------------------------

// How the frames written come from the frames of the source: frame f is
// source frame a, or (1 - w) a + w b when it falls between two of them.
struct FramePlan {
  struct Frame {
    size_t a = 0, b = 0;
    double w = 0;
  };
  std::vector<Frame> frames;
  double tmin = 0, tdelta = 1;
  bool periodic = false;   // a single frame, written twice as a steady flow
  bool resampled = false;  // frames interpolated onto --resample's spacing
};

// The plan for the source's frame times (empty when the source has none, or
// --times replaces them) and the frame selection of the options. Stops on a
// selection outside the source and, without --resample, on the first
// interval that is not the spacing of the first to within 1e-6 of it.
FramePlan PlanFrames(const std::vector<double>& sourceTimes, size_t sourceFrames,
                     const Options& options);

// ---- Meshes ----------------------------------------------------------------------

// Keys along a Hilbert curve through the box of the points, in dims 2 (x and
// y) or 3: points close in space get close keys, mostly.
std::vector<uint64_t> CurveKeys(const std::vector<Vec3>& points, int dims);

// Renumbers the elements along the curve through their centroids and the
// nodes in the order the elements first use them; nodes no element uses are
// dropped. nodeFrom[n] and elementFrom[e] say where node n and element e
// were before. The neighbour table is left empty.
void OrderAlongCurve(meshkit::Mesh& mesh, std::vector<int64_t>& nodeFrom,
                     std::vector<int64_t>& elementFrom);

// Inward unit normals at the nodes of the wall faces and the flag of every
// element with a node on a wall. wall[e] holds one bit per face m of element
// e (face m as in the neighbour table), set for a boundary face that is a
// wall.
struct WallData {
  std::vector<int32_t> nodes;
  std::vector<Vec3> normals;
  std::vector<int32_t> flags;
  size_t faces = 0;
};
WallData MakeWallData(const meshkit::Mesh& mesh, const std::vector<uint8_t>& wall);

// ---- The program ---------------------------------------------------------------

// The whole import; fails with an ImportError.
void Import(const Options& options);

// tarnwell-import's main: the message of a failure on standard error, and
// the status.
int Main(int argc, char** argv);

}  // namespace importer
