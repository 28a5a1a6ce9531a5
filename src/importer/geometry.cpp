// The mesh of the first frame: a Cartesian grid as it is, anything else as
// triangles or tetrahedra made by VTK's own filters, numbered, checked and
// with its walls.
#include <vtkAppendFilter.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellTypes.h>
#include <vtkDataArray.h>
#include <vtkDataSetSurfaceFilter.h>
#include <vtkDataSetTriangleFilter.h>
#include <vtkIdList.h>
#include <vtkIdTypeArray.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkMatrix3x3.h>
#include <vtkMergePoints.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkStaticCellLocator.h>
#include <vtkTriangleFilter.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "importer/internal.h"
#include "importer/vtk_input.h"

namespace importer {

namespace {

const char* const kAxes[3] = {"x", "y", "z"};
constexpr const char* kBlockArray = "tarnwell_block";
constexpr const char* kCellArray = "tarnwell_cell";

// ---- Cartesian grids -----------------------------------------------------------------

struct Lattice {
  int n[3] = {1, 1, 1};
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};

// An image with its axes along x, y and z, or a rectilinear grid whose
// coordinates are evenly spaced: a Cartesian grid as tarnwell takes it.
bool AsLattice(vtkDataSet* data, Lattice& l) {
  if (auto* image = vtkImageData::SafeDownCast(data)) {
    if (!image->GetDirectionMatrix()->IsIdentity()) return false;
    int dims[3];
    double origin[3], spacing[3];
    image->GetDimensions(dims);
    image->GetOrigin(origin);
    image->GetSpacing(spacing);
    for (int c = 0; c < 3; ++c) {
      if (dims[c] > 1 && !(spacing[c] > 0)) return false;
      l.n[c] = dims[c];
      l.lo[c] = origin[c];
      l.hi[c] = origin[c] + (dims[c] - 1) * spacing[c];
    }
    return true;
  }
  auto* grid = vtkRectilinearGrid::SafeDownCast(data);
  if (!grid) return false;
  vtkDataArray* coords[3] = {grid->GetXCoordinates(), grid->GetYCoordinates(),
                             grid->GetZCoordinates()};
  for (int c = 0; c < 3; ++c) {
    if (!coords[c] || coords[c]->GetNumberOfTuples() < 1) return false;
    const vtkIdType n = coords[c]->GetNumberOfTuples();
    l.n[c] = static_cast<int>(n);
    l.lo[c] = coords[c]->GetComponent(0, 0);
    l.hi[c] = coords[c]->GetComponent(n - 1, 0);
    if (n == 1) continue;
    const double spacing = (l.hi[c] - l.lo[c]) / static_cast<double>(n - 1);
    if (!(spacing > 0)) return false;
    for (vtkIdType i = 0; i + 1 < n; ++i) {
      const double gap = coords[c]->GetComponent(i + 1, 0) - coords[c]->GetComponent(i, 0);
      if (std::fabs(gap - spacing) > 1e-6 * spacing) return false;
    }
  }
  return true;
}

void BuildCartesian(const Lattice& l, const Options& o, Geometry& g) {
  int spread = 0, thin = -1, thinCount = 0;
  for (int c = 0; c < 3; ++c) {
    if (l.n[c] > 1) ++spread;
    if (l.n[c] == 2) {
      thin = c;
      ++thinCount;
    }
  }
  if (spread < 2)
    Fail("The source is a grid of a single row of points: tarnwell needs 2D or 3D data");
  auto index = [&l](int i, int j, int k) {
    return static_cast<int64_t>(i) +
           l.n[0] * (static_cast<int64_t>(j) + l.n[1] * static_cast<int64_t>(k));
  };
  g.cartesian = true;
  int layer = 0;
  bool mid = false;
  if (spread == 2) {
    g.dims = 2;
    for (int c = 0; c < 3; ++c)
      if (l.n[c] == 1) g.across = c;
    g.planeNote = std::string("planar grid: ") + kAxes[g.across] + " = " + Number(l.lo[g.across]);
  } else if (thinCount == 1 && o.plane != Plane::None) {
    // A 3D grid one cell thick is a 2D flow: one layer, or their mean.
    g.dims = 2;
    g.across = thin;
    layer = o.plane == Plane::High ? 1 : 0;
    mid = o.plane == Plane::Mid;
    const double at = mid ? 0.5 * (l.lo[thin] + l.hi[thin]) : layer ? l.hi[thin] : l.lo[thin];
    g.planeNote = std::string("one cell thick in ") + kAxes[thin] + ": the " +
                  (mid     ? "mid-plane"
                   : layer ? "high boundary"
                           : "low boundary") +
                  ", " + kAxes[thin] + " = " + Number(at);
  } else {
    g.dims = 3;
  }
  if (g.dims == 2) {
    int k = 0;
    for (int c = 0; c < 3; ++c)
      if (c != g.across) g.inPlane[k++] = c;
  }
  CartMesh& m = g.grid;
  if (g.dims == 3) {
    m = meshkit::Grid(l.lo[0], l.hi[0], l.n[0], l.lo[1], l.hi[1], l.n[1], l.lo[2], l.hi[2], l.n[2]);
    for (int k = 0; k < l.n[2]; ++k)
      for (int j = 0; j < l.n[1]; ++j)
        for (int i = 0; i < l.n[0]; ++i) g.pointA.push_back(index(i, j, k));
  } else {
    const int p = g.inPlane[0], q = g.inPlane[1];
    m = meshkit::Grid(l.lo[p], l.hi[p], l.n[p], l.lo[q], l.hi[q], l.n[q], 0, 0, 1);
    // x fastest over the axis that becomes x, then the one that becomes y.
    for (int j = 0; j < l.n[q]; ++j)
      for (int i = 0; i < l.n[p]; ++i) {
        int at[3];
        at[p] = i;
        at[q] = j;
        at[g.across] = layer;
        g.pointA.push_back(index(at[0], at[1], at[2]));
        if (mid) {
          at[g.across] = 1;
          g.pointB.push_back(index(at[0], at[1], at[2]));
        }
      }
  }
  if (g.pointB.empty()) g.pointB.assign(g.pointA.size(), -1);
  g.bounds = {m.XMin, m.XMax, m.YMin, m.YMax, m.ZMin, m.ZMax};
  g.meshNote = "Cartesian grid of " + std::to_string(m.XRes) + " x " + std::to_string(m.YRes) +
               (g.dims == 3 ? " x " + std::to_string(m.ZRes) : std::string()) + " nodes";
}

// ---- Unstructured meshes ---------------------------------------------------------------

// The cells of the volume blocks as one grid, the points one block after the
// other; each cell carries its block and its number among all cells.
vtkSmartPointer<vtkUnstructuredGrid> AppendBlocks(const FrameData& frame, const Geometry& g) {
  auto append = vtkSmartPointer<vtkAppendFilter>::New();
  append->MergePointsOff();
  vtkIdType firstCell = 0;
  for (const size_t b : g.volumeBlocks) {
    vtkDataSet* data = frame.blocks[b].data;
    auto copy = vtkSmartPointer<vtkDataSet>::Take(data->NewInstance());
    copy->CopyStructure(data);
    const vtkIdType cells = copy->GetNumberOfCells();
    auto block = vtkSmartPointer<vtkIntArray>::New();
    block->SetName(kBlockArray);
    block->SetNumberOfTuples(cells);
    block->FillValue(static_cast<int>(b));
    auto number = vtkSmartPointer<vtkIdTypeArray>::New();
    number->SetName(kCellArray);
    number->SetNumberOfTuples(cells);
    for (vtkIdType c = 0; c < cells; ++c) number->SetValue(c, firstCell + c);
    firstCell += cells;
    copy->GetCellData()->AddArray(block);
    copy->GetCellData()->AddArray(number);
    append->AddInputData(copy);
  }
  append->Update();
  auto out = vtkSmartPointer<vtkUnstructuredGrid>::New();
  out->ShallowCopy(append->GetOutput());
  if (out->GetNumberOfPoints() != g.rawPoints)
    Fail("VTK joined the blocks of the source into " + std::to_string(out->GetNumberOfPoints()) +
         " points where they hold " + std::to_string(g.rawPoints));
  return out;
}

std::vector<Vec3> PointsOf(vtkDataSet* data) {
  std::vector<Vec3> xyz(static_cast<size_t>(data->GetNumberOfPoints()));
  for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i) {
    double x[3];
    data->GetPoint(i, x);
    xyz[static_cast<size_t>(i)] = {x[0], x[1], x[2]};
  }
  return xyz;
}

// The node an exact coordinate triple belongs to: the patches of a source
// carry copies of its points, bit for bit.
struct CoordinateKey {
  uint64_t bits[3];
  bool operator==(const CoordinateKey& o) const {
    return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
  }
};
struct CoordinateHash {
  size_t operator()(const CoordinateKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (const uint64_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
CoordinateKey KeyOf(const Vec3& x) {
  CoordinateKey k;
  for (size_t c = 0; c < 3; ++c) {
    const double v = x[c] == 0 ? 0.0 : x[c];  // -0 and 0 are one place
    std::memcpy(&k.bits[c], &v, sizeof v);
  }
  return k;
}

// Faces (polygons, or edges in 2D) by their nodes, found from any node.
class FaceSet {
 public:
  explicit FaceSet(size_t nodes) : at_(nodes) {}
  void Add(std::vector<int32_t> nodes, int owner) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    const size_t id = faces_.size();
    for (const int32_t n : nodes) at_[static_cast<size_t>(n)].push_back(id);
    faces_.push_back(std::move(nodes));
    owners_.push_back(owner);
  }
  // The owner of a face that holds every one of the nodes, or -1.
  int Holding(const int32_t* nodes, size_t count) const {
    for (const size_t id : at_[static_cast<size_t>(nodes[0])]) {
      const std::vector<int32_t>& f = faces_[id];
      bool all = true;
      for (size_t i = 1; i < count && all; ++i)
        all = std::binary_search(f.begin(), f.end(), nodes[i]);
      if (all) return owners_[id];
    }
    return -1;
  }
  // Whether some face of an owner the test accepts holds every one of the nodes.
  template <typename Accept>
  bool Holds(const int32_t* nodes, size_t count, Accept accept) const {
    for (const size_t id : at_[static_cast<size_t>(nodes[0])]) {
      if (!accept(owners_[id])) continue;
      const std::vector<int32_t>& f = faces_[id];
      bool all = true;
      for (size_t i = 1; i < count && all; ++i)
        all = std::binary_search(f.begin(), f.end(), nodes[i]);
      if (all) return true;
    }
    return false;
  }

 private:
  std::vector<std::vector<size_t>> at_;
  std::vector<std::vector<int32_t>> faces_;
  std::vector<int> owners_;
};

// Twice the signed area in the x-y plane, or six times the signed volume.
double Measure(const std::vector<Vec3>& x, const Quad& e, int dims, double& scale) {
  const Vec3& a = x[static_cast<size_t>(e[0])];
  const Vec3& b = x[static_cast<size_t>(e[1])];
  const Vec3& c = x[static_cast<size_t>(e[2])];
  auto edge = [](const Vec3& p, const Vec3& q) {
    return std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                     (q[2] - p[2]) * (q[2] - p[2]));
  };
  if (dims == 2) {
    const double l = std::max({edge(a, b), edge(b, c), edge(a, c)});
    scale = l * l;
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  }
  const Vec3& d = x[static_cast<size_t>(e[3])];
  const double l =
      std::max({edge(a, b), edge(a, c), edge(a, d), edge(b, c), edge(b, d), edge(c, d)});
  scale = l * l * l;
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

std::string Plural(int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The source's cells by kind, for the report.
std::vector<std::string> CountCells(vtkDataSet* raw) {
  std::map<std::string, int64_t> counts;
  for (vtkIdType c = 0; c < raw->GetNumberOfCells(); ++c)
    ++counts[vtkCellTypes::GetClassNameFromTypeId(raw->GetCellType(c))];
  std::vector<std::string> out;
  for (const auto& [name, n] : counts) {
    std::string kind = name.rfind("vtk", 0) == 0 ? name.substr(3) : name;
    out.push_back(kind + " " + std::to_string(n));
  }
  return out;
}

struct Element {
  Quad nodes;
  int block;
};

// VTK splits a polyhedron by the points it has, without regard to how the
// cells beside it split the faces they share, so its tetrahedra do not meet
// theirs. Here each face is split by a rule of its own corners alone: a
// quadrilateral along the diagonal that leaves out its corner of the highest
// point number, as VTK's split of the other cells does (VTK orders the
// corners of a face by number, and those of a cell's reference shape lie on a
// circle), and a larger polygon into a fan from its corner of the lowest
// number, which both polyhedra that share it find alike. The polyhedron then
// becomes the tetrahedra that join the mean of its corners to those
// triangles; that point is a node of its own, whose velocity is the mean of
// the corners' velocities. A polyhedron that its mean does not see whole from
// inside is no cell this can split.
void SplitPolyhedra(vtkUnstructuredGrid* raw, const std::vector<int32_t>& mergedOf,
                    const std::vector<Vec3>& rawXyz, std::vector<Vec3>& xyz,
                    std::vector<int64_t>& firstRaw, Geometry& g, std::vector<Element>& elements,
                    std::vector<uint8_t>& made) {
  auto* block = vtkIntArray::SafeDownCast(raw->GetCellData()->GetArray(kBlockArray));
  auto stream = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < raw->GetNumberOfCells(); ++c) {
    if (raw->GetCellType(c) != VTK_POLYHEDRON) continue;
    raw->GetFaceStream(c, stream);
    std::vector<std::vector<vtkIdType>> faces;
    std::vector<int64_t> corners;
    for (vtkIdType at = 1, f = 0; f < stream->GetId(0) && at < stream->GetNumberOfIds(); ++f) {
      const vtkIdType n = stream->GetId(at++);
      std::vector<vtkIdType> face;
      for (vtkIdType k = 0; k < n && at < stream->GetNumberOfIds(); ++k)
        face.push_back(stream->GetId(at++));
      for (const vtkIdType p : face)
        if (std::find(corners.begin(), corners.end(), p) == corners.end()) corners.push_back(p);
      if (face.size() >= 3) faces.push_back(std::move(face));
    }
    if (corners.empty()) continue;
    Vec3 centre{0, 0, 0};
    for (const int64_t p : corners)
      for (size_t d = 0; d < 3; ++d) centre[d] += rawXyz[static_cast<size_t>(p)][d];
    for (size_t d = 0; d < 3; ++d) centre[d] /= static_cast<double>(corners.size());
    const auto middle = static_cast<int32_t>(xyz.size());
    int sign = 0;
    bool seen = true;
    std::vector<Element> tetrahedra;
    for (const std::vector<vtkIdType>& face : faces) {
      const size_t n = face.size();
      const size_t from =
          n == 4 ? (static_cast<size_t>(std::max_element(face.begin(), face.end()) - face.begin()) +
                    1) %
                       n
                 : static_cast<size_t>(std::min_element(face.begin(), face.end()) - face.begin());
      for (size_t k = 1; k + 1 < n; ++k) {
        const vtkIdType a = face[from], b = face[(from + k) % n], d = face[(from + k + 1) % n];
        const Vec3 &pa = rawXyz[static_cast<size_t>(a)], &pb = rawXyz[static_cast<size_t>(b)],
                   &pd = rawXyz[static_cast<size_t>(d)];
        const double u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const double v[3] = {pd[0] - pa[0], pd[1] - pa[1], pd[2] - pa[2]};
        const double w[3] = {centre[0] - pa[0], centre[1] - pa[1], centre[2] - pa[2]};
        const double volume = u[0] * (v[1] * w[2] - v[2] * w[1]) -
                              u[1] * (v[0] * w[2] - v[2] * w[0]) +
                              u[2] * (v[0] * w[1] - v[1] * w[0]);
        // The faces of a polyhedron turn the same way round it, so its mean
        // sees them all from one side when it sees the whole cell.
        const int s = volume > 0 ? 1 : volume < 0 ? -1 : 0;
        if (s == 0 || (sign != 0 && s != sign)) seen = false;
        sign = s;
        tetrahedra.push_back({{mergedOf[static_cast<size_t>(a)], mergedOf[static_cast<size_t>(b)],
                               mergedOf[static_cast<size_t>(d)], middle},
                              block->GetValue(c)});
      }
    }
    if (!seen || tetrahedra.empty())
      Fail("VTK cannot split polyhedron " + std::to_string(c) +
           " of the source into tetrahedra that meet its neighbours', and its mean does not see "
           "all its faces from inside");
    xyz.push_back(centre);
    firstRaw.push_back(g.rawPoints + static_cast<int64_t>(g.centres.size()));
    g.centres.push_back(std::move(corners));
    elements.insert(elements.end(), tetrahedra.begin(), tetrahedra.end());
    made[static_cast<size_t>(c)] = 1;
  }
}

void BuildUnstructured(const FrameData& frame, const Options& o, int dimension, Geometry& g) {
  const Stopwatch simplices;
  vtkSmartPointer<vtkUnstructuredGrid> raw = AppendBlocks(frame, g);
  g.sourceCells = raw->GetNumberOfCells();
  g.cellCounts = CountCells(raw);
  const std::vector<Vec3> rawXyz = PointsOf(raw);

  // Duplicate points (blocks that meet, a solver's own copies) become one
  // node, the first of them in the source's order.
  auto merged = vtkSmartPointer<vtkPoints>::New();
  merged->SetDataTypeToDouble();
  auto locator = vtkSmartPointer<vtkMergePoints>::New();
  locator->InitPointInsertion(merged, raw->GetBounds());
  std::vector<int32_t> mergedOf(rawXyz.size());
  std::vector<int64_t> firstRaw;
  for (size_t r = 0; r < rawXyz.size(); ++r) {
    vtkIdType id = 0;
    if (locator->InsertUniquePoint(rawXyz[r].data(), id))
      firstRaw.push_back(static_cast<int64_t>(r));
    mergedOf[r] = static_cast<int32_t>(id);
  }
  size_t nodes = firstRaw.size();
  g.mergedPoints = static_cast<int64_t>(rawXyz.size() - nodes);
  std::vector<Vec3> xyz(nodes);
  for (size_t m = 0; m < nodes; ++m) xyz[m] = rawXyz[static_cast<size_t>(firstRaw[m])];

  Vec3 lo = xyz[0], hi = xyz[0];
  for (const Vec3& p : xyz)
    for (size_t c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[c]);
      hi[c] = std::max(hi[c], p[c]);
    }
  double size = 0;
  for (size_t c = 0; c < 3; ++c) size = std::max(size, hi[c] - lo[c]);

  // 2D or 3D. Cells of two dimensions must lie in a plane of two axes; a
  // mesh of cells of three whose points all lie on the two end planes of one
  // axis (a 2D case of a solver that knows only 3D) is taken as 2D.
  enum class Mode { Volume, Planar, Layer } mode = Mode::Volume;
  if (dimension == 2) {
    int flat = -1;
    for (int c = 2; c >= 0; --c)
      if (hi[static_cast<size_t>(c)] - lo[static_cast<size_t>(c)] <= 1e-9 * size) flat = c;
    if (flat < 0)
      Fail(
          "The cells of the source are surfaces that do not lie in a plane of two axes: tarnwell "
          "needs a 2D mesh in such a plane, or a 3D mesh");
    mode = Mode::Planar;
    g.across = flat;
    g.planeNote =
        std::string("planar: ") + kAxes[flat] + " = " + Number(lo[static_cast<size_t>(flat)]);
  } else if (o.plane != Plane::None) {
    int thin = -1, count = 0;
    for (size_t c = 0; c < 3; ++c) {
      const double extent = hi[c] - lo[c];
      if (!(extent > 0)) continue;
      const double tol = 1e-6 * extent;
      const bool twoPlanes = std::all_of(xyz.begin(), xyz.end(), [&](const Vec3& p) {
        return std::fabs(p[c] - lo[c]) <= tol || std::fabs(p[c] - hi[c]) <= tol;
      });
      if (twoPlanes) {
        thin = static_cast<int>(c);
        ++count;
      }
    }
    if (count == 1) {
      mode = Mode::Layer;
      g.across = thin;
    }
  }
  g.dims = mode == Mode::Volume ? 3 : 2;
  if (g.dims == 2) {
    int k = 0;
    for (int c = 0; c < 3; ++c)
      if (c != g.across) g.inPlane[k++] = c;
  }

  // The simplices, as merged node numbers, with the block of their cell.
  std::vector<Element> elements;
  std::vector<int32_t> partner;  // mid-plane: the node across from each node
  const auto across = static_cast<size_t>(g.across);
  if (mode == Mode::Layer) {
    const bool high = o.plane == Plane::High;
    const double at = high ? hi[across] : lo[across];
    const double tol = 1e-6 * (hi[across] - lo[across]);
    auto surface = vtkSmartPointer<vtkDataSetSurfaceFilter>::New();
    surface->SetInputData(raw);
    surface->PassThroughPointIdsOn();
    surface->PassThroughCellIdsOn();
    surface->Update();
    vtkPolyData* faces = surface->GetOutput();
    auto* original =
        vtkIdTypeArray::SafeDownCast(faces->GetPointData()->GetArray("vtkOriginalPointIds"));
    auto* originalCell =
        vtkIdTypeArray::SafeDownCast(faces->GetCellData()->GetArray("vtkOriginalCellIds"));
    if (!original || !originalCell) Fail("VTK's surface filter gave no point numbers");
    // The faces on the plane, split into triangles by VTK.
    auto plane = vtkSmartPointer<vtkPolyData>::New();
    plane->SetPoints(faces->GetPoints());
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    auto cellOf = vtkSmartPointer<vtkIdTypeArray>::New();
    cellOf->SetName(kCellArray);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < faces->GetNumberOfCells(); ++c) {
      if (faces->GetCellType(c) == VTK_LINE || faces->GetCellType(c) == VTK_VERTEX) continue;
      faces->GetCellPoints(c, ids);
      bool on = ids->GetNumberOfIds() >= 3;
      for (vtkIdType i = 0; i < ids->GetNumberOfIds() && on; ++i) {
        double x[3];
        faces->GetPoint(ids->GetId(i), x);
        on = std::fabs(x[across] - at) <= tol;
      }
      if (!on) continue;
      polys->InsertNextCell(ids);
      cellOf->InsertNextValue(originalCell->GetValue(c));
    }
    plane->SetPolys(polys);
    plane->GetCellData()->AddArray(cellOf);
    auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
    triangles->SetInputData(plane);
    triangles->PassVertsOff();
    triangles->PassLinesOff();
    triangles->Update();
    vtkPolyData* tri = triangles->GetOutput();
    auto* triCell = vtkIdTypeArray::SafeDownCast(tri->GetCellData()->GetArray(kCellArray));
    auto* block = vtkIntArray::SafeDownCast(raw->GetCellData()->GetArray(kBlockArray));
    for (vtkIdType c = 0; c < tri->GetNumberOfCells(); ++c) {
      if (tri->GetCellType(c) != VTK_TRIANGLE) continue;
      tri->GetCellPoints(c, ids);
      Element e{{0, 0, 0, 0}, block->GetValue(triCell->GetValue(c))};
      for (vtkIdType i = 0; i < 3; ++i)
        e.nodes[static_cast<size_t>(i)] =
            mergedOf[static_cast<size_t>(original->GetValue(ids->GetId(i)))];
      elements.push_back(e);
    }
    const bool mid = o.plane == Plane::Mid;
    g.planeNote = std::string("one cell thick in ") + kAxes[across] + ": the " +
                  (mid    ? "mid-plane"
                   : high ? "high boundary"
                          : "low boundary") +
                  ", " + kAxes[across] + " = " + Number(mid ? 0.5 * (lo[across] + hi[across]) : at);
    if (mid) {
      // The mid-plane of an extruded layer: each node of the low boundary
      // and the node straight across from it carry it between them.
      std::unordered_map<CoordinateKey, int32_t, CoordinateHash> highNodes;
      for (size_t m = 0; m < nodes; ++m) {
        if (std::fabs(xyz[m][across] - hi[across]) > tol) continue;
        Vec3 p = xyz[m];
        p[across] = 0;
        highNodes.emplace(KeyOf(p), static_cast<int32_t>(m));
      }
      partner.assign(nodes, -1);
      for (const Element& e : elements)
        for (size_t k = 0; k < 3; ++k) {
          const auto m = static_cast<size_t>(e.nodes[k]);
          Vec3 p = xyz[m];
          p[across] = 0;
          const auto it = highNodes.find(KeyOf(p));
          if (it == highNodes.end())
            Fail(
                "--plane mid needs a node of the high boundary straight across from every node "
                "of the low one; use --plane low or high");
          partner[m] = it->second;
        }
    }
  } else {
    auto split = vtkSmartPointer<vtkDataSetTriangleFilter>::New();
    split->SetInputData(raw);
    split->SetTetrahedraOnly(mode == Mode::Volume);
    TakeVtkError();
    split->Update();
    const std::string error = TakeVtkError();
    vtkUnstructuredGrid* out = split->GetOutput();
    if (!error.empty())
      Fail("VTK could not split the cells of the source into simplices: " + error);
    if (out->GetNumberOfPoints() != raw->GetNumberOfPoints())
      Fail("VTK split the cells of the source into simplices with new points (" +
           std::to_string(out->GetNumberOfPoints() - raw->GetNumberOfPoints()) +
           "), which have no velocity");
    auto* block = vtkIntArray::SafeDownCast(out->GetCellData()->GetArray(kBlockArray));
    auto* cell = vtkIdTypeArray::SafeDownCast(out->GetCellData()->GetArray(kCellArray));
    if (!block || !cell) Fail("VTK's split into simplices lost the cell numbers");
    const int wanted = mode == Mode::Volume ? VTK_TETRA : VTK_TRIANGLE;
    std::vector<uint8_t> madeSimplices(static_cast<size_t>(raw->GetNumberOfCells()), 0);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < out->GetNumberOfCells(); ++c) {
      if (out->GetCellType(c) != wanted) continue;
      // Polyhedra are split below, so that their faces meet their neighbours'.
      if (raw->GetCellType(cell->GetValue(c)) == VTK_POLYHEDRON) continue;
      out->GetCellPoints(c, ids);
      Element e{{0, 0, 0, 0}, block->GetValue(c)};
      for (vtkIdType i = 0; i < ids->GetNumberOfIds() && i < 4; ++i)
        e.nodes[static_cast<size_t>(i)] = mergedOf[static_cast<size_t>(ids->GetId(i))];
      elements.push_back(e);
      madeSimplices[static_cast<size_t>(cell->GetValue(c))] = 1;
    }
    if (mode == Mode::Volume) {
      SplitPolyhedra(raw, mergedOf, rawXyz, xyz, firstRaw, g, elements, madeSimplices);
      nodes = xyz.size();
    }
    // Every cell of the mesh's dimension must have become simplices: one
    // that VTK passed over would leave a hole.
    for (vtkIdType c = 0; c < raw->GetNumberOfCells(); ++c) {
      const int type = raw->GetCellType(c);
      if (CellTypeDimension(type) != dimension || madeSimplices[static_cast<size_t>(c)]) continue;
      std::string kind = vtkCellTypes::GetClassNameFromTypeId(type);
      if (kind.rfind("vtk", 0) == 0) kind = kind.substr(3);
      Fail("VTK cannot split cell " + std::to_string(c) + " of the source (" + kind + ") into " +
           (mode == Mode::Volume ? "tetrahedra" : "triangles"));
    }
  }

  // Coordinates in tarnwell's axes: in 2D the two in-plane axes become x
  // and y, and z is 0.
  std::vector<Vec3> nodeXyz(nodes);
  for (size_t m = 0; m < nodes; ++m)
    nodeXyz[m] = g.dims == 3 ? xyz[m]
                             : Vec3{xyz[m][static_cast<size_t>(g.inPlane[0])],
                                    xyz[m][static_cast<size_t>(g.inPlane[1])], 0};

  // Elements of no measure hold no point and are dropped; those turned
  // the other way are turned round, so that every element has a positive
  // measure.
  meshkit::Mesh& mesh = g.mesh;
  mesh.dims = g.dims;
  std::vector<int> blockOf;
  std::set<std::array<int32_t, 3>> holes;  // faces of dropped elements
  for (Element& e : elements) {
    double scale = 0;
    const double measure = Measure(nodeXyz, e.nodes, g.dims, scale);
    if (!(std::fabs(measure) > 1e-12 * scale)) {
      ++g.removed;
      for (int m = 0; m <= g.dims; ++m) {
        std::array<int32_t, 3> face{-1, -1, -1};
        size_t n = 0;
        for (int c = 0; c <= g.dims; ++c)
          if (c != m) face[n++] = e.nodes[static_cast<size_t>(c)];
        std::sort(face.begin(), face.begin() + static_cast<long>(n));
        holes.insert(face);
      }
      continue;
    }
    if (measure < 0) {
      ++g.reoriented;
      std::swap(e.nodes[static_cast<size_t>(g.dims - 1)], e.nodes[static_cast<size_t>(g.dims)]);
    }
    mesh.elements.push_back(e.nodes);
    blockOf.push_back(e.block);
  }
  if (mesh.elements.empty())
    Fail("The source holds no cells of a measure above zero: nothing is left to import");
  mesh.nodes = nodeXyz;

  g.simplexSeconds = simplices.Seconds();
  const Stopwatch numbering;
  std::vector<int64_t> nodeFrom, elementFrom;
  if (o.order == Order::Curve) {
    OrderAlongCurve(mesh, nodeFrom, elementFrom);
  } else {
    // The source's order, without the points no element uses.
    std::vector<int32_t> number(nodes, -1);
    for (const Quad& q : mesh.elements)
      for (int c = 0; c <= g.dims; ++c) number[static_cast<size_t>(q[static_cast<size_t>(c)])] = 0;
    std::vector<Vec3> kept;
    for (size_t m = 0; m < nodes; ++m)
      if (number[m] == 0) {
        number[m] = static_cast<int32_t>(nodeFrom.size());
        nodeFrom.push_back(static_cast<int64_t>(m));
        kept.push_back(mesh.nodes[m]);
      }
    for (Quad& q : mesh.elements)
      for (int c = 0; c <= g.dims; ++c)
        q[static_cast<size_t>(c)] = number[static_cast<size_t>(q[static_cast<size_t>(c)])];
    mesh.nodes = std::move(kept);
    elementFrom.resize(mesh.elements.size());
    for (size_t e = 0; e < elementFrom.size(); ++e) elementFrom[e] = static_cast<int64_t>(e);
  }
  g.droppedNodes = static_cast<int64_t>(nodes - mesh.nodes.size());
  {
    std::vector<int> reordered(blockOf.size());
    for (size_t e = 0; e < reordered.size(); ++e)
      reordered[e] = blockOf[static_cast<size_t>(elementFrom[e])];
    blockOf = std::move(reordered);
  }

  g.orderSeconds = numbering.Seconds();
  const Stopwatch adjacency;
  if (meshkit::Status s = meshkit::BuildAdjacency(g.dims, mesh.elements, mesh.neighbours); !s.ok())
    Fail("The simplices VTK made of the source do not form a mesh: " + s.message());
  g.adjacencySeconds = adjacency.Seconds();
  if (meshkit::Status s =
          meshkit::CheckMesh(mesh, {"the coordinates", "the connectivity", "the adjacency"});
      !s.ok())
    Fail("The imported mesh fails tarnwell's checks: " + s.message());

  // Source faces in merged node numbers: the boundary of the source, and
  // the patches named as walls.
  const size_t corners = static_cast<size_t>(g.dims) + 1;
  auto boundaryFaces = [&](auto visit) {
    for (size_t e = 0; e < mesh.elements.size(); ++e)
      for (size_t m = 0; m < corners; ++m) {
        if (mesh.neighbours[e][m] != -1) continue;
        const size_t skip = m + 1 < corners ? m + 1 : 0;
        int32_t face[3] = {-1, -1, -1};
        size_t n = 0;
        for (size_t c = 0; c < corners; ++c)
          if (c != skip)
            face[n++] = static_cast<int32_t>(nodeFrom[static_cast<size_t>(mesh.elements[e][c])]);
        std::array<int32_t, 3> key{face[0], face[1], face[2]};
        std::sort(key.begin(), key.begin() + static_cast<long>(n));
        if (holes.count(key)) continue;
        visit(e, m, face, n);
      }
  };
  const Stopwatch checks;
  // A boundary face must be on the outside of the mesh. Where two cells do
  // not meet face to face (a face that holds a node of its neighbour in the
  // middle of an edge, or a shared face split two ways), the faces between
  // them are boundary faces inside the mesh, and points would fall out of it
  // there: a step out of such a face lands in another element.
  {
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    for (const Vec3& p : mesh.nodes) points->InsertNextPoint(p.data());
    grid->SetPoints(points);
    grid->Allocate(static_cast<vtkIdType>(mesh.elements.size()));
    for (const Quad& q : mesh.elements) {
      const vtkIdType ids[4] = {q[0], q[1], q[2], q[3]};
      grid->InsertNextCell(g.dims == 2 ? VTK_TRIANGLE : VTK_TETRA, static_cast<vtkIdType>(corners),
                           ids);
    }
    auto cells = vtkSmartPointer<vtkStaticCellLocator>::New();
    cells->SetDataSet(grid);
    cells->BuildLocator();
    boundaryFaces([&](size_t e, size_t m, const int32_t*, size_t n) {
      const Quad& q = mesh.elements[e];
      const size_t skip = m + 1 < corners ? m + 1 : 0;
      double centre[3] = {0, 0, 0};
      for (size_t c = 0; c < corners; ++c) {
        if (c == skip) continue;
        for (size_t d = 0; d < 3; ++d)
          centre[d] += mesh.nodes[static_cast<size_t>(q[c])][d] / static_cast<double>(n);
      }
      const Vec3& inside = mesh.nodes[static_cast<size_t>(q[skip])];
      double out[3];
      for (size_t d = 0; d < 3; ++d) out[d] = centre[d] - inside[d];
      // Past the opposite corner's height over the face, by a tenth of it:
      // far beyond the tolerance of VTK's inside tests, and still next to the face.
      for (size_t d = 0; d < 3; ++d) out[d] = centre[d] + 0.1 * out[d];
      const vtkIdType found = cells->FindCell(out);
      if (found >= 0 && static_cast<size_t>(found) != e)
        Fail(std::string("VTK's ") + (g.dims == 2 ? "triangles" : "tetrahedra") +
             " of the source do not meet face to face: element " + std::to_string(e) +
             " has a boundary face inside the mesh (a cell face that holds a node of its "
             "neighbour in its middle?)");
    });
  }

  g.checkSeconds = checks.Seconds();
  // Walls: every boundary face, or those of the named patches and blocks.
  std::vector<uint8_t> wall(mesh.elements.size(), 0);
  std::set<std::string> named(o.walls.begin(), o.walls.end());
  if (named.empty()) {
    boundaryFaces([&](size_t e, size_t m, const int32_t*, size_t) {
      wall[e] |= static_cast<uint8_t>(1u << m);
    });
    g.wallNote = "every boundary face";
  } else {
    std::unordered_map<CoordinateKey, int32_t, CoordinateHash> nodeAt;
    for (size_t m = 0; m < nodes; ++m) nodeAt.emplace(KeyOf(xyz[m]), static_cast<int32_t>(m));
    FaceSet patches(nodes);
    std::set<std::string> known;
    std::vector<uint8_t> wallBlock(frame.blocks.size(), 0);
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (size_t b = 0; b < frame.blocks.size(); ++b) {
      const Block& block = frame.blocks[b];
      known.insert(block.name);
      if (!named.count(block.name)) continue;
      if (block.dimension == dimension) {
        wallBlock[b] = 1;
        continue;
      }
      if (block.dimension != dimension - 1) continue;
      bool offPlane = false;
      const double tol = 1e-6 * (hi[across] - lo[across]);
      for (vtkIdType c = 0; c < block.data->GetNumberOfCells(); ++c) {
        block.data->GetCellPoints(c, ids);
        if (ids->GetNumberOfIds() == 0) continue;
        std::vector<int32_t> f;
        // In a layer, a face that spans it is a wall of the 2D mesh; one on
        // the layer's own planes is not.
        bool inPlane = mode == Mode::Layer;
        double first[3];
        block.data->GetPoint(ids->GetId(0), first);
        for (vtkIdType i = 0; i < ids->GetNumberOfIds(); ++i) {
          double x[3];
          block.data->GetPoint(ids->GetId(i), x);
          const auto it = nodeAt.find(KeyOf({x[0], x[1], x[2]}));
          if (it != nodeAt.end()) f.push_back(it->second);
          if (std::fabs(x[across] - first[across]) > tol) inPlane = false;
        }
        if (inPlane) continue;
        offPlane = true;
        if (!f.empty()) patches.Add(std::move(f), static_cast<int>(b));
      }
      if (!offPlane && mode == Mode::Layer)
        Fail("Patch " + block.name + " lies in the plane of the 2D mesh: it cannot be a wall");
    }
    for (const std::string& name : named)
      if (!known.count(name)) {
        std::string list;
        for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
        Fail("The source has no patch or block named " + name + "; it has " + list);
      }
    boundaryFaces([&](size_t e, size_t m, const int32_t* face, size_t n) {
      if (wallBlock[static_cast<size_t>(blockOf[e])] ||
          patches.Holds(face, n, [](int) { return true; }))
        wall[e] |= static_cast<uint8_t>(1u << m);
    });
    for (const std::string& name : named) g.wallNote += (g.wallNote.empty() ? "" : ", ") + name;
  }
  g.walls = MakeWallData(mesh, wall);

  g.pointA.resize(mesh.nodes.size());
  g.pointB.assign(mesh.nodes.size(), -1);
  for (size_t n = 0; n < mesh.nodes.size(); ++n) {
    const auto m = static_cast<size_t>(nodeFrom[n]);
    g.pointA[n] = firstRaw[m];
    if (!partner.empty()) g.pointB[n] = firstRaw[static_cast<size_t>(partner[m])];
  }
  Vec3 blo = mesh.nodes[0], bhi = mesh.nodes[0];
  for (const Vec3& p : mesh.nodes)
    for (size_t c = 0; c < 3; ++c) {
      blo[c] = std::min(blo[c], p[c]);
      bhi[c] = std::max(bhi[c], p[c]);
    }
  g.bounds = {blo[0], bhi[0], blo[1], bhi[1], g.dims == 2 ? 0 : blo[2], g.dims == 2 ? 0 : bhi[2]};
  g.meshNote =
      Plural(static_cast<int64_t>(mesh.elements.size()), g.dims == 2 ? "triangle" : "tetrahedron",
             g.dims == 2 ? "triangles" : "tetrahedra") +
      " on " + Plural(static_cast<int64_t>(mesh.nodes.size()), "node", "nodes");
}

}  // namespace

Geometry BuildGeometry(const FrameData& frame, const Options& o) {
  Geometry g;
  int dimension = -1;
  for (const Block& b : frame.blocks) dimension = std::max(dimension, b.dimension);
  if (dimension < 0) Fail("The source holds no cells");
  if (dimension < 2)
    Fail("The source holds only points and lines: tarnwell needs cells of two or three dimensions");
  g.volumeDimension = dimension;
  for (size_t b = 0; b < frame.blocks.size(); ++b) {
    if (frame.blocks[b].dimension != dimension) continue;
    g.volumeBlocks.push_back(b);
    g.blockPoints.push_back(frame.blocks[b].data->GetNumberOfPoints());
    g.rawPoints += frame.blocks[b].data->GetNumberOfPoints();
  }
  Lattice lattice;
  if (g.volumeBlocks.size() == 1 && AsLattice(frame.blocks[g.volumeBlocks[0]].data, lattice)) {
    g.sourceCells = frame.blocks[g.volumeBlocks[0]].data->GetNumberOfCells();
    BuildCartesian(lattice, o, g);
    if (!o.walls.empty()) g.wallNote = "none: a Cartesian grid has no wall files";
    return g;
  }
  BuildUnstructured(frame, o, dimension, g);
  return g;
}

}  // namespace importer
