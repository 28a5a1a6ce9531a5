// import_fixtures.h: inputs written by VTK's own writers from flows known in
// closed form, runs of tarnwell-import and tarnwell on them, and readers of
// the data set an import writes.
#pragma once

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLImageDataWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/fixtures.h"
#include "meshkit/meshkit.h"

namespace imp {

namespace fs = std::filesystem;
using meshkit::Quad;
using meshkit::Vec3;
using Flow = std::function<Vec3(const Vec3& x, double t)>;

inline fixtures::RunResult RunImport(const std::vector<std::string>& args,
                                     const fs::path& cwd = fs::current_path()) {
  return fixtures::Run(IMPORT_EXE, args, cwd);
}

// Fails the test, with the program's message, when the import fails.
inline fixtures::RunResult Import(const std::vector<std::string>& args,
                                  const fs::path& cwd = fs::current_path()) {
  fixtures::RunResult r = RunImport(args, cwd);
  EXPECT_EQ(r.status, 0) << r.err;
  return r;
}

// ---- Datasets --------------------------------------------------------------------

// A grid of points and cells of one kind or many, built cell by cell.
struct Cells {
  std::vector<Vec3> points;
  std::vector<std::pair<int, std::vector<vtkIdType>>> cells;  // VTK type, point numbers
  vtkIdType Point(const Vec3& p) {
    points.push_back(p);
    return static_cast<vtkIdType>(points.size() - 1);
  }
  void Cell(int type, std::vector<vtkIdType> ids) { cells.emplace_back(type, std::move(ids)); }
  // A polyhedron of its points and its faces.
  void Polyhedron(const std::vector<vtkIdType>& ids,
                  const std::vector<std::vector<vtkIdType>>& faces) {
    polyhedra.emplace_back(cells.size(), faces);
    Cell(VTK_POLYHEDRON, ids);
  }
  std::vector<std::pair<size_t, std::vector<std::vector<vtkIdType>>>> polyhedra;
};

inline vtkSmartPointer<vtkUnstructuredGrid> Grid(const Cells& c) {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  for (const Vec3& p : c.points) points->InsertNextPoint(p[0], p[1], p[2]);
  grid->SetPoints(points);
  grid->Allocate(static_cast<vtkIdType>(c.cells.size()));
  size_t poly = 0;
  for (size_t i = 0; i < c.cells.size(); ++i) {
    const auto& [type, ids] = c.cells[i];
    if (type != VTK_POLYHEDRON) {
      grid->InsertNextCell(type, static_cast<vtkIdType>(ids.size()), ids.data());
      continue;
    }
    // Faces as VTK lists them: the count of each face's points, then the points.
    std::vector<vtkIdType> faces;
    for (const auto& f : c.polyhedra[poly].second) {
      faces.push_back(static_cast<vtkIdType>(f.size()));
      faces.insert(faces.end(), f.begin(), f.end());
    }
    grid->InsertNextCell(type, static_cast<vtkIdType>(ids.size()), ids.data(),
                         static_cast<vtkIdType>(c.polyhedra[poly].second.size()), faces.data());
    ++poly;
  }
  return grid;
}

// Hexahedra on an nx by ny by nz lattice of nodes over [lo, hi]; point
// (i, j, k) is number i + nx (j + ny k).
inline Cells HexBox(const Vec3& lo, const Vec3& hi, int nx, int ny, int nz) {
  Cells c;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        c.Point({lo[0] + (hi[0] - lo[0]) * i / (nx - 1), lo[1] + (hi[1] - lo[1]) * j / (ny - 1),
                 lo[2] + (hi[2] - lo[2]) * k / (nz - 1)});
  auto id = [&](int i, int j, int k) { return static_cast<vtkIdType>(i + nx * (j + ny * k)); };
  for (int k = 0; k + 1 < nz; ++k)
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i + 1 < nx; ++i)
        c.Cell(VTK_HEXAHEDRON,
               {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k), id(i, j, k + 1),
                id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)});
  return c;
}

// Quadrilaterals on an nx by ny lattice over [x0, x1] x [y0, y1] at z = 0.
inline Cells QuadRectangle(double x0, double x1, int nx, double y0, double y1, int ny) {
  Cells c;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i)
      c.Point({x0 + (x1 - x0) * i / (nx - 1), y0 + (y1 - y0) * j / (ny - 1), 0});
  auto id = [&](int i, int j) { return static_cast<vtkIdType>(i + nx * j); };
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i)
      c.Cell(VTK_QUAD, {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
  return c;
}

// The point array of a flow at time t, named.
inline void SetFlow(vtkDataSet* data, const Flow& flow, double t, const std::string& name = "U") {
  auto a = vtkSmartPointer<vtkDoubleArray>::New();
  a->SetName(name.c_str());
  a->SetNumberOfComponents(3);
  a->SetNumberOfTuples(data->GetNumberOfPoints());
  for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i) {
    double x[3];
    data->GetPoint(i, x);
    const Vec3 v = flow({x[0], x[1], x[2]}, t);
    a->SetTuple3(i, v[0], v[1], v[2]);
  }
  data->GetPointData()->AddArray(a);
}

inline void WriteVtu(const fs::path& path, vtkUnstructuredGrid* grid) {
  auto w = vtkSmartPointer<vtkXMLUnstructuredGridWriter>::New();
  w->SetFileName(path.string().c_str());
  w->SetInputData(grid);
  ASSERT_EQ(w->Write(), 1) << path;
}

inline void WriteVti(const fs::path& path, vtkImageData* image) {
  auto w = vtkSmartPointer<vtkXMLImageDataWriter>::New();
  w->SetFileName(path.string().c_str());
  w->SetInputData(image);
  ASSERT_EQ(w->Write(), 1) << path;
}

// Frames 0 .. count - 1 of a flow on a grid, as name_NNNN.vtu, and a .pvd
// that lists them at tmin + f dt; returns the .pvd's path.
inline fs::path WriteVtuSeries(const fs::path& dir, const std::string& name, const Cells& cells,
                               const Flow& flow, int count, double tmin, double dt) {
  std::string pvd =
      "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n<Collection>\n";
  for (int f = 0; f < count; ++f) {
    vtkSmartPointer<vtkUnstructuredGrid> grid = Grid(cells);
    const double t = tmin + f * dt;
    SetFlow(grid, flow, t);
    char file[64];
    std::snprintf(file, sizeof file, "%s_%04d.vtu", name.c_str(), f);
    WriteVtu(dir / file, grid);
    std::ostringstream line;
    line.precision(17);
    line << "<DataSet timestep=\"" << t << "\" part=\"0\" file=\"" << file << "\"/>\n";
    pvd += line.str();
  }
  pvd += "</Collection>\n</VTKFile>\n";
  const fs::path path = dir / (name + ".pvd");
  fixtures::WriteText(path, pvd);
  return path;
}

// ---- The data set an import writes ------------------------------------------------

inline std::vector<Vec3> ReadNodes(const fs::path& path) {
  const std::string b = fixtures::ReadBytes(path);
  int32_t n = 0;
  std::memcpy(&n, b.data(), 4);
  std::vector<Vec3> nodes(static_cast<size_t>(n));
  std::memcpy(nodes.data(), b.data() + 4, 24 * static_cast<size_t>(n));
  return nodes;
}

inline std::vector<Quad> ReadQuads(const fs::path& path) {
  const std::string b = fixtures::ReadBytes(path);
  int32_t n = 0;
  std::memcpy(&n, b.data(), 4);
  std::vector<Quad> rows(static_cast<size_t>(n));
  std::memcpy(rows.data(), b.data() + 4, 16 * static_cast<size_t>(n));
  return rows;
}

inline meshkit::Mesh ReadMesh(const fs::path& dir, int dims, const std::string& prefix = "flow") {
  meshkit::Mesh m;
  m.dims = dims;
  m.nodes = ReadNodes(dir / (prefix + "_coordinates.bin"));
  m.elements = ReadQuads(dir / (prefix + "_connectivity.bin"));
  m.neighbours = ReadQuads(dir / (prefix + "_adjacency.bin"));
  return m;
}

struct Walls {
  std::vector<int32_t> nodes;
  std::vector<Vec3> normals;
  std::vector<int32_t> flags;
};
inline Walls ReadWalls(const fs::path& dir, const std::string& prefix = "flow") {
  Walls w;
  const std::string b = fixtures::ReadBytes(dir / (prefix + "_normals.bin"));
  int32_t k = 0;
  std::memcpy(&k, b.data(), 4);
  EXPECT_EQ(b.size(), 4 + 28 * static_cast<size_t>(k));
  w.nodes.resize(static_cast<size_t>(k));
  w.normals.resize(static_cast<size_t>(k));
  std::memcpy(w.nodes.data(), b.data() + 4, 4 * static_cast<size_t>(k));
  std::memcpy(w.normals.data(), b.data() + 4 + 4 * static_cast<size_t>(k),
              24 * static_cast<size_t>(k));
  const std::string f = fixtures::ReadBytes(dir / (prefix + "_bflags.bin"));
  int32_t m = 0;
  std::memcpy(&m, f.data(), 4);
  EXPECT_EQ(f.size(), 4 + 4 * static_cast<size_t>(m));
  w.flags.resize(static_cast<size_t>(m));
  std::memcpy(w.flags.data(), f.data() + 4, 4 * static_cast<size_t>(m));
  return w;
}

// A frame file: the time stamp, then u v w per node.
inline std::pair<double, std::vector<Vec3>> ReadFrame(const fs::path& path) {
  const std::vector<double> all = fixtures::ReadDoubles(path);
  std::vector<Vec3> v((all.size() - 1) / 3);
  for (size_t n = 0; n < v.size(); ++n) v[n] = {all[1 + 3 * n], all[2 + 3 * n], all[3 + 3 * n]};
  return {all.empty() ? 0 : all[0], v};
}

// Six times the signed volume, or twice the signed area.
inline double Measure(const meshkit::Mesh& m, const Quad& e) {
  const Vec3 &a = m.nodes[static_cast<size_t>(e[0])], &b = m.nodes[static_cast<size_t>(e[1])],
             &c = m.nodes[static_cast<size_t>(e[2])];
  if (m.dims == 2) return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  const Vec3& d = m.nodes[static_cast<size_t>(e[3])];
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// The two or three nodes of a face in increasing order, the key both its
// elements give it.
inline void SortFace(std::array<int32_t, 3>& key, size_t n) {
  auto order = [&key](size_t a, size_t b) {
    if (key[b] < key[a]) std::swap(key[a], key[b]);
  };
  order(0, 1);
  if (n == 3) {
    order(1, 2);
    order(0, 1);
  }
}

// What every imported mesh must be: tarnwell's loader checks pass (node and
// neighbour numbers in range, every neighbour across the face of its entry);
// each face is shared by at most two elements; neighbours name each other;
// elements have a positive measure; the boundary faces are those no other
// element shares.
inline void ExpectValidMesh(const meshkit::Mesh& m) {
  const meshkit::Status s = meshkit::CheckMesh(m, {"coordinates", "connectivity", "adjacency"});
  ASSERT_TRUE(s.ok()) << s.message();
  const size_t corners = static_cast<size_t>(m.dims) + 1;
  std::map<std::array<int32_t, 3>, int> faces;
  for (size_t e = 0; e < m.elements.size(); ++e) {
    ASSERT_GT(Measure(m, m.elements[e]), 0) << "element " << e;
    for (size_t f = 0; f < corners; ++f) {
      std::array<int32_t, 3> key{-1, -1, -1};
      size_t n = 0;
      for (size_t c = 0; c < corners; ++c)
        if (c != f) key[n++] = m.elements[e][c];
      SortFace(key, n);
      ++faces[key];
    }
  }
  size_t boundary = 0;
  for (const auto& [key, count] : faces) {
    ASSERT_LE(count, 2);
    if (count == 1) ++boundary;
  }
  size_t unpaired = 0;
  for (size_t e = 0; e < m.elements.size(); ++e)
    for (size_t f = 0; f < corners; ++f) {
      const int32_t n = m.neighbours[e][f];
      if (n < 0) {
        ++unpaired;
        continue;
      }
      const Quad& back = m.neighbours[static_cast<size_t>(n)];
      ASSERT_TRUE(std::find(back.begin(), back.begin() + static_cast<long>(corners),
                            static_cast<int32_t>(e)) != back.begin() + static_cast<long>(corners))
          << "element " << e << " names " << n << ", which does not name it back";
    }
  EXPECT_EQ(unpaired, boundary);
}

// ---- Parameter files ----------------------------------------------------------------

// The entries of a parameter file in order, comments left out.
inline std::vector<std::pair<std::string, std::string>> ReadEntries(const fs::path& path) {
  std::istringstream in(fixtures::ReadBytes(path));
  std::vector<std::pair<std::string, std::string>> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    entries.emplace_back(line.substr(0, eq), line.substr(eq + 3));
  }
  return entries;
}

inline void WriteEntries(const fs::path& path,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text;
  for (const auto& [k, v] : entries) text += k + " = " + v + "\n";
  fixtures::WriteText(path, text);
}

// run.in with some settings changed, written as another file beside it.
inline fs::path Rewrite(const fs::path& runIn, const std::string& name,
                        const std::map<std::string, std::string>& changes) {
  auto entries = ReadEntries(runIn);
  std::set<std::string> used;
  for (auto& [k, v] : entries)
    if (auto it = changes.find(k); it != changes.end()) {
      v = it->second;
      used.insert(k);
    }
  for (const auto& [k, v] : changes) EXPECT_TRUE(used.count(k)) << "no entry " << k;
  const fs::path out = runIn.parent_path() / name;
  WriteEntries(out, entries);
  return out;
}

inline std::string Value(const fs::path& runIn, const std::string& key) {
  for (const auto& [k, v] : ReadEntries(runIn))
    if (k == key) return v;
  ADD_FAILURE() << "no entry " << key;
  return "";
}

// Runs tarnwell on a parameter file; fails the test when it fails.
inline fixtures::RunResult Tarnwell(const fs::path& file) {
  fixtures::RunResult r = fixtures::RunTarnwell({file.string()}, file.parent_path());
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
  return r;
}

}  // namespace imp
