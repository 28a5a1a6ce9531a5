// example_sets.h: complete input data sets made from flows known in closed
// form, with parameter files ready for each analysis. The program
// tarnwell_examples writes them; the end-to-end tests build their own small
// sets with the same pieces.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/common.h"
#include "meshkit/meshkit.h"

namespace examples {

namespace fs = std::filesystem;

using meshkit::Quad;
using meshkit::Vec3;

// ---- Meshes ---------------------------------------------------------------------

// Nodes of a Cartesian grid in the order of the velocity files: x fastest,
// then y, then z.
std::vector<Vec3> GridNodes(const CartMesh& grid);
// A grid from bounds and node counts, spacings derived (0 on an axis of one node).
CartMesh MakeGrid(double xmin, double xmax, int xres, double ymin, double ymax, int yres,
                  double zmin = 0, double zmax = 0, int zres = 1);

// The meshes of the sets. Their triangles keep a fourth node entry of 0 and
// a fourth neighbour of -1, which the files carry but nobody reads.
using meshkit::Mesh;

// Twice the signed area of a triangle (x-y plane) or six times the signed
// volume of a tetrahedron; positive for the orientation OrientElements makes.
double SignedMeasure(const Mesh& mesh, size_t element);

// Reorders the corners of every element with a negative measure, so that
// triangles run counter-clockwise and tetrahedra have positive volume, the
// orientation the VTK readers of the converted meshes expect. Stops on an
// element of zero measure, which no point can be located in.
void OrientElements(Mesh& mesh);

// meshkit's neighbour table of the elements; stops on a face shared by more
// than two elements, which no example mesh has.
std::vector<Quad> BuildAdjacency(int dims, const std::vector<Quad>& elements);

// A rectangle split into 2 (nx - 1)(ny - 1) triangles on an nx by ny lattice
// of nodes. Interior nodes are moved by up to jitter times the spacing in a
// fixed pseudo-random way, and the diagonals alternate, so that the mesh is
// not a Cartesian grid in disguise. Oriented, with adjacency.
Mesh TriangleMesh(double xmin, double xmax, int nx, double ymin, double ymax, int ny,
                  double jitter = 0);

// A box split into six tetrahedra per cell of an nx by ny by nz lattice; the
// split is the same in every cell, so neighbouring cells share whole faces.
// Oriented, with adjacency.
Mesh TetrahedronMesh(const CartMesh& box);

// Nodes on the wall y = ymin or y = ymax of a mesh, with inward unit normals,
// and the flag of every element that has a node on such a wall.
struct WallData {
  std::vector<int32_t> nodes;
  std::vector<Vec3> normals;
  std::vector<int32_t> flags;
};
WallData ChannelWalls(const Mesh& mesh, double ymin, double ymax);

// ---- Flows ----------------------------------------------------------------------

using Flow = std::function<Vec3(const Vec3& x, double t)>;

// The time-periodic double gyre on [0, 2] x [0, 1].
Flow DoubleGyre(double A = 0.1, double epsilon = 0.25,
                double omega = 2 * 3.14159265358979323846 / 10);
// The steady Arnold-Beltrami-Childress flow, periodic with period 2 pi in space.
Flow ABCFlow(double A = 1.7320508075688772, double B = 1.4142135623730951, double C = 1);
// Plane Poiseuille flow between walls at y = 0 and y = height, along x.
Flow Poiseuille(double maxSpeed, double height);
// Linear flows for verification: a saddle stretching x at the rate lambda
// (in 3D y and z contract at lambda / 2 each), and a solid-body rotation
// about the z axis at the angular speed omega.
Flow Saddle(double lambda, int dims);
Flow SolidBodyRotation(double omega);

// ---- Files ----------------------------------------------------------------------

// The velocity mesh files of the prefix in the folder.
void WriteCartesianMesh(const fs::path& dir, const std::string& prefix, const CartMesh& grid);
void WriteUnstructuredMesh(const fs::path& dir, const std::string& prefix, const Mesh& mesh);
void WriteWallFiles(const fs::path& dir, const std::string& prefix, const WallData& walls);

// Frames prefix_vel.N.bin for N = 0 .. count - 1, frame N at tmin + N tdelta,
// the flow sampled at the nodes.
void WriteFrames(const fs::path& dir, const std::string& prefix, const std::vector<Vec3>& nodes,
                 const Flow& flow, double tmin, double tdelta, int count);

// Writes a whole file or stops with its name.
void WriteFile(const fs::path& path, const std::string& bytes);
// Stops with the message of a failed step.
void Check(const meshkit::Status& status);

// A parameter file: all entries in file order, each with a value; starts
// as a run that does nothing on a 2D Cartesian set.
class Params {
 public:
  Params();
  Params& Set(const std::string& key, const std::string& value);
  Params& Set(const std::string& key, double value);
  Params& Set(const std::string& key, int value);
  const std::string& Get(const std::string& key) const;
  // The file text: a title comment, then "key = value" lines in groups.
  std::string Text(const std::string& title) const;
  void Write(const fs::path& path, const std::string& title) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Keys of the parameter file, in file order.
std::vector<std::string> ParameterKeys();

// Settings that describe a data set of frames (folder, prefix, mesh type,
// time axis and bounds), shared by every parameter file of that set.
struct DataSpec {
  int dims = 2;
  int meshType = 0;
  std::string prefix;
  int frames = 2;  // files, frame 0 to frames - 1
  double tmin = 0;
  double tdelta = 1;
  bool periodic = false;
  MeshBounds bounds{};
};
Params ParamsFor(const DataSpec& data);

// Sets the FTLE, tracer or velocity-output grid of a parameter file.
void SetGrid(Params& params, const std::string& group, const CartMesh& grid);

// ---- The built-in sets ---------------------------------------------------------

struct SetOptions {
  int resolution = 0;      // nodes along the shortest side of the velocity data; 0: default
  int frames = 0;          // frame intervals per period (or over the run); 0: default
  int ftleResolution = 0;  // FTLE points along the shortest side; 0: default
};

struct ExampleSet {
  std::string name;     // folder name
  std::string summary;  // one line for the listing
  // Writes the set into the folder (created), with parameter files whose
  // paths are relative to it: tarnwell runs there.
  std::function<void(const fs::path& dir, const SetOptions& options)> write;
};
std::vector<ExampleSet> ExampleSets();

}  // namespace examples
