// vtk_input.h: the importer's side that speaks VTK: the sources a frame is
// read from, and what a frame holds once read.
#pragma once

#include <vtkDataSet.h>
#include <vtkSmartPointer.h>

#include <memory>
#include <string>
#include <vector>

#include "importer/importer.h"

namespace importer {

// From here on VTK's own warnings and errors are collected instead of
// printed: a failed read becomes one message of ours that quotes them.
void CaptureVtkMessages();
// The first error VTK reported since the last call ("" when none), and forgets them all.
std::string TakeVtkError();

// One piece of a frame: a whole dataset, or one block of a multiblock
// output (an OpenFOAM patch, an EnSight part, a CGNS zone), with its name.
struct Block {
  std::string name;
  vtkSmartPointer<vtkDataSet> data;
  int dimension = -1;  // of its largest cell; -1 without cells
};

// A frame as read: its blocks in the order the source gives them.
struct FrameData {
  std::vector<Block> blocks;
};

// A time series VTK reads.
class Source {
 public:
  virtual ~Source() = default;
  // What it is, for the report: "OpenFOAM case", "VTK XML series (.pvd)".
  virtual std::string Kind() const = 0;
  virtual size_t Frames() const = 0;
  // The time of each frame; empty when the source holds none.
  virtual const std::vector<double>& Times() const = 0;
  // Reads frame f; with patches, also the boundary patches and sets that
  // the source holds apart from its cells (wanted once, for the walls).
  virtual FrameData Read(size_t f, bool patches) = 0;
  // The file frame f comes from, or the source, for messages.
  virtual std::string Where(size_t f) const = 0;
};

// The source the options name, chosen by its name; stops on one that does
// not exist or is of no kind VTK reads here.
std::unique_ptr<Source> OpenSource(const Options& options);

// The dimension of a kind of cell (VTK_TETRA: 3), and the largest dimension
// of the cells of a dataset; -1 without cells.
int CellTypeDimension(int type);
int CellDimension(vtkDataSet* data);

// ---- The mesh ----------------------------------------------------------------------

// What the first frame makes of the mesh, and where each node's velocity
// comes from in every frame.
struct Geometry {
  int dims = 3;
  bool cartesian = false;
  CartMesh grid{};
  meshkit::Mesh mesh;
  MeshBounds bounds{};
  // The blocks that hold the cells (those of the largest dimension), and
  // their points: the velocity of frame after frame is read from them, one
  // block after the other, as the "raw" points.
  int volumeDimension = 3;
  std::vector<size_t> volumeBlocks;
  std::vector<int64_t> blockPoints;
  int64_t rawPoints = 0;
  // Points a split added, after the raw ones: the mean of a polyhedron's
  // corners, whose velocity is the mean of theirs.
  std::vector<std::vector<int64_t>> centres;
  // Node n takes the velocity of raw point pointA[n], or the mean of pointA[n]
  // and pointB[n] where pointB[n] is not -1 (the mid-plane).
  std::vector<int64_t> pointA, pointB;
  // In 2D, the source axes that become x and y, and the one across the
  // plane, whose velocity component is dropped; in 3D {0, 1} and 2.
  int inPlane[2] = {0, 1};
  int across = 2;
  WallData walls;
  // For the report.
  std::string meshNote;                 // what the source's mesh became
  std::string planeNote;                // 2D: which plane
  std::vector<std::string> cellCounts;  // "400 hexahedra"
  int64_t sourceCells = 0;
  int64_t mergedPoints = 0;  // duplicates merged away
  int64_t removed = 0;       // elements of zero measure removed
  int64_t reoriented = 0;    // elements turned the right way round
  int64_t droppedNodes = 0;  // points no element uses
  std::string wallNote;      // which faces are walls
  // For --timings: the split into simplices (with the merging of points),
  // the numbering, the neighbour table and the check of the boundary faces.
  double simplexSeconds = 0, orderSeconds = 0, adjacencySeconds = 0, checkSeconds = 0;
};

// The mesh of the first frame, as tarnwell takes it.
Geometry BuildGeometry(const FrameData& frame, const Options& options);

// The velocity at every raw point of a frame (cell data interpolated to the
// points where the blocks have no point data of the name); stops on a frame
// whose points differ in number from the first's, and on a velocity that is
// not a finite number, naming the frame (label) and the point.
std::vector<Vec3> RawVelocity(const FrameData& frame, const Geometry& geometry,
                              const std::string& name, const std::string& label);
// The velocity at the nodes, in tarnwell's axes.
std::vector<Vec3> NodeVelocity(const std::vector<Vec3>& raw, const Geometry& geometry);

// The velocity array of the options, or the one whose name says it is the
// velocity; stops, listing the arrays, when there is none (or several).
std::string ChooseVelocity(const FrameData& frame, const Geometry& geometry, const Options& options,
                           std::string& where);

}  // namespace importer
