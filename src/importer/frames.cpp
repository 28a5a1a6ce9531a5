// The velocity of a frame: found by its name, interpolated to the points
// where the source keeps it in the cells, checked, and put on the nodes.
#include <vtkCellData.h>
#include <vtkCellDataToPointData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>

#include <cmath>
#include <map>

#include "importer/internal.h"
#include "importer/vtk_input.h"

namespace importer {

namespace {

// Picks the array that holds the velocity and turns one frame of it into a vector for each mesh
// node. ChooseVelocity settles the name, RawVelocity reads that array block after block into a
// list indexed by raw point number, and NodeVelocity maps the list to the nodes through pointA and
// pointB. The Geometry has to be built first, since all of them take their blocks or numbering
// from it. A missing array, a changed mesh or a value that is not finite ends in Fail.
const char* const kUsualNames[] = {"U", "u", "velocity", "Velocity", "vel", "V"};

// The blocks that hold the cells, in the order of the source.
std::vector<const Block*> VolumeBlocks(const FrameData& frame, int dimension) {
  // BuildGeometry lists its volume blocks by the same test in the same order, so entry i here
  // pairs with g.blockPoints[i]. The pointers lead into frame, which must outlive them.
  std::vector<const Block*> blocks;
  for (const Block& b : frame.blocks)
    if (b.dimension == dimension) blocks.push_back(&b);
  return blocks;
}

// Null stands for a missing array, and also for one that is not numeric, so callers test the
// result before use.
vtkDataArray* Named(vtkFieldData* data, const std::string& name) {
  return data ? data->GetArray(name.c_str()) : nullptr;
}

// "point arrays p (1 component), U (3 components); cell arrays none"
std::string ArrayList(const std::vector<const Block*>& blocks) {
  // emplace keeps the first entry, so a name that occurs in several blocks is listed once, with
  // the component count of the first block that has it.
  std::map<std::string, int> points, cells;
  for (const Block* b : blocks) {
    for (int i = 0; i < b->data->GetPointData()->GetNumberOfArrays(); ++i)
      if (vtkDataArray* a = b->data->GetPointData()->GetArray(i); a && a->GetName())
        points.emplace(a->GetName(), a->GetNumberOfComponents());
    for (int i = 0; i < b->data->GetCellData()->GetNumberOfArrays(); ++i)
      if (vtkDataArray* a = b->data->GetCellData()->GetArray(i); a && a->GetName())
        cells.emplace(a->GetName(), a->GetNumberOfComponents());
  }
  auto list = [](const std::map<std::string, int>& arrays) {
    if (arrays.empty()) return std::string("none");
    std::string s;
    for (const auto& [name, components] : arrays)
      s += (s.empty() ? "" : ", ") + name + " (" + std::to_string(components) +
           (components == 1 ? " component)" : " components)");
    return s;
  };
  return "point arrays " + list(points) + "; cell arrays " + list(cells);
}

}  // namespace

std::string ChooseVelocity(const FrameData& frame, const Geometry& g, const Options& o,
                           std::string& where) {
  std::vector<const Block*> blocks;
  // These are positions in frame.blocks, so the frame must list its blocks as the one the geometry
  // was built from did.
  for (const size_t b : g.volumeBlocks) blocks.push_back(&frame.blocks[b]);
  // Where a name is the velocity in every block: "point", "cell", or "" when
  // it is missing from one, and its smallest number of components.
  auto find = [&blocks](const std::string& name, int& components) {
    bool points = true;
    components = 3;
    for (const Block* b : blocks) {
      vtkDataArray* a = Named(b->data->GetPointData(), name);
      if (!a) {
        // One block without the point array is enough to make the answer "cell", even if the other
        // blocks have it at their points.
        points = false;
        a = Named(b->data->GetCellData(), name);
      }
      if (!a) return std::string();
      components = std::min(components, a->GetNumberOfComponents());
    }
    return std::string(points ? "point" : "cell");
  };
  int components = 0;
  if (!o.velocity.empty()) {
    where = find(o.velocity, components);
    if (where.empty())
      Fail("The source has no array named " + o.velocity + ": it has " + ArrayList(blocks));
    if (components != 3)
      Fail("Array " + o.velocity + " has " + std::to_string(components) +
           (components == 1 ? " component" : " components") + ": the velocity needs 3");
    return o.velocity;
  }
  std::vector<std::string> pointNames, cellNames;
  for (const char* name : kUsualNames) {
    const std::string at = find(name, components);
    // components means something only when the name was found: find returns at the first block
    // that lacks it, before looking at the rest.
    if (at.empty() || components != 3) continue;
    (at == "point" ? pointNames : cellNames).push_back(name);
  }
  // Cell arrays count only when no point array qualifies. With U at the points and vel in the
  // cells the choice is U; with U and vel both at the points it is left to the user.
  const std::vector<std::string>& names = pointNames.empty() ? cellNames : pointNames;
  if (names.size() == 1) {
    where = pointNames.empty() ? "cell" : "point";
    return names[0];
  }
  if (names.empty())
    Fail(
        "No velocity array found (U, u, velocity, Velocity, vel or V with 3 components): give "
        "--velocity NAME; the source has " +
        ArrayList(blocks));
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  Fail("Several arrays could be the velocity (" + list + "): give --velocity NAME");
}

std::vector<Vec3> RawVelocity(const FrameData& frame, const Geometry& g, const std::string& name,
                              const std::string& label) {
  std::vector<const Block*> blocks = VolumeBlocks(frame, g.volumeDimension);
  int64_t points = 0;
  for (const Block* b : blocks) points += b->data->GetNumberOfPoints();
  if (blocks.size() != g.volumeBlocks.size() || points != g.rawPoints)
    Fail("Frame " + label + " has " + std::to_string(points) +
         " points where the first frame has " + std::to_string(g.rawPoints) +
         ": tarnwell needs one mesh for all frames");
  // An equal total is not enough: blocks of 10 and 20 points that become 20 and 10 still hold 30,
  // but raw point 15 would move to another block.
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i]->data->GetNumberOfPoints() != g.blockPoints[i])
      Fail("Frame " + label + " has " + std::to_string(blocks[i]->data->GetNumberOfPoints()) +
           " points in block " + blocks[i]->name + " where the first frame has " +
           std::to_string(g.blockPoints[i]) + ": tarnwell needs one mesh for all frames");

  std::vector<Vec3> raw;
  raw.reserve(static_cast<size_t>(g.rawPoints));
  for (const Block* b : blocks) {
    vtkDataArray* a = Named(b->data->GetPointData(), name);
    // Declared outside the branch to keep the filter's output alive: a points into it and is read
    // after the filter is gone.
    vtkSmartPointer<vtkDataSet> interpolated;
    if (!a && Named(b->data->GetCellData(), name)) {
      // Cell values become point values by VTK's averaging over the cells
      // around each point.
      auto filter = vtkSmartPointer<vtkCellDataToPointData>::New();
      filter->SetInputData(b->data);
      // Limits the averaging to the one array asked for.
      filter->ProcessAllArraysOff();
      filter->AddCellDataArray(name.c_str());
      filter->PassCellDataOff();
      filter->Update();
      interpolated = filter->GetOutput();
      a = Named(interpolated->GetPointData(), name);
    }
    if (!a) Fail("Frame " + label + " has no array " + name + " in block " + b->name);
    // GetTuple writes as many values as the array has components, so any other count must stop
    // before v[3] is filled.
    if (a->GetNumberOfComponents() != 3)
      Fail("Array " + name + " of frame " + label + " has " +
           std::to_string(a->GetNumberOfComponents()) + " components: the velocity needs 3");
    for (vtkIdType i = 0; i < a->GetNumberOfTuples(); ++i) {
      double v[3];
      a->GetTuple(i, v);
      raw.push_back({v[0], v[1], v[2]});
    }
  }
  // The mean of centre k must land at index g.rawPoints + k, where SplitPolyhedra numbered it:
  // with 100 raw points the third centre is 102. Its position is the same mean of the corners, so
  // a velocity linear in space is kept exactly.
  for (const std::vector<int64_t>& corners : g.centres) {
    Vec3 mean{0, 0, 0};
    for (const int64_t c : corners)
      for (size_t d = 0; d < 3; ++d) mean[d] += raw[static_cast<size_t>(c)][d];
    for (size_t d = 0; d < 3; ++d) mean[d] /= static_cast<double>(corners.size());
    raw.push_back(mean);
  }
  auto check = [&](int64_t r) {
    // A point a split added is checked through its corners.
    if (r >= g.rawPoints) return;
    const Vec3& v = raw[static_cast<size_t>(r)];
    if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) return;
    std::string point = "point " + std::to_string(r);
    if (blocks.size() > 1) {
      // Takes off whole blocks until the number fits: with blocks of 10 and 20 points, raw point
      // 14 is point 4 of the second.
      int64_t local = r;
      for (const Block* b : blocks) {
        if (local < b->data->GetNumberOfPoints()) {
          point = "point " + std::to_string(local) + " of block " + b->name;
          break;
        }
        local -= b->data->GetNumberOfPoints();
      }
    }
    Fail("The velocity " + name + " of frame " + label + " is not a finite number at " + point +
         " (" + Number(v[0]) + ", " + Number(v[1]) + ", " + Number(v[2]) + ")");
  };
  // Only points listed in pointA or pointB are looked at, so a NaN at a point outside both does
  // not stop the import here. In pointB, -1 means no second point.
  for (size_t n = 0; n < g.pointA.size(); ++n) {
    check(g.pointA[n]);
    if (g.pointB[n] >= 0) check(g.pointB[n]);
  }
  return raw;
}

std::vector<Vec3> NodeVelocity(const std::vector<Vec3>& raw, const Geometry& g) {
  std::vector<Vec3> out(g.pointA.size());
  // The source axes that became the mesh's x and y. With y across the plane they are 0 and 2, and
  // (1, 2, 3) becomes (1, 3, 0).
  const auto p = static_cast<size_t>(g.inPlane[0]), q = static_cast<size_t>(g.inPlane[1]);
  for (size_t n = 0; n < out.size(); ++n) {
    Vec3 v = raw[static_cast<size_t>(g.pointA[n])];
    // A second point is set for the mid-plane of a layer: the node lies halfway between the two
    // boundaries and takes the mean of their velocities.
    if (g.pointB[n] >= 0) {
      const Vec3& b = raw[static_cast<size_t>(g.pointB[n])];
      v = {0.5 * (v[0] + b[0]), 0.5 * (v[1] + b[1]), 0.5 * (v[2] + b[2])};
    }
    // In 2D the flow across the plane is dropped: the points stay in it.
    out[n] = g.dims == 3 ? v : Vec3{v[p], v[q], 0};
  }
  return out;
}

}  // namespace importer
