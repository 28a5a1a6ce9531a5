// Walls: unit normals at the wall nodes that point into the fluid, flags on
// the elements that touch a wall, and walls chosen by the name of a block.
#include <vtkCompositeDataSet.h>
#include <vtkInformation.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkPolyData.h>
#include <vtkXMLMultiBlockDataWriter.h>

#include <numbers>

#include "import_fixtures.h"

namespace {

namespace fs = std::filesystem;
using imp::Cells;
using imp::Quad;
using imp::Vec3;

Vec3 Still(const Vec3&, double) {
  return {0.1, 0.2, 0.3};
}

double Dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void ExpectUnit(const Vec3& n, size_t k) {
  EXPECT_NEAR(std::sqrt(Dot(n, n)), 1, 1e-12) << "wall node " << k;
}

// Imports one file of the cells and returns the folder of the data set.
fs::path ImportCells(const fixtures::TempDir& dir, const Cells& cells,
                     std::vector<std::string> options = {}) {
  vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(cells);
  imp::SetFlow(g, Still, 0);
  imp::WriteVtu(dir / "in.vtu", g);
  options.push_back((dir / "in.vtu").string());
  options.push_back((dir / "set").string());
  imp::Import(options);
  return dir / "set";
}

// Every node on the box's faces is a wall node; on a face away from its
// edges the normal is the face's inward normal exactly; everywhere it is a
// unit vector that points into the box. An element is flagged exactly when
// one of its corners is a wall node.
TEST(Walls, BoxNormalsPointInwardAndAreUnit) {
  fixtures::TempDir dir;
  const Vec3 lo{0, 0, 0}, hi{2, 1, 1.5};
  const fs::path set = ImportCells(dir, imp::HexBox(lo, hi, 6, 5, 5));
  const meshkit::Mesh mesh = imp::ReadMesh(set, 3);
  imp::ExpectValidMesh(mesh);
  const imp::Walls w = imp::ReadWalls(set);
  EXPECT_EQ(w.nodes.size(), 6u * 5u * 5u - 4u * 3u * 3u);
  std::vector<uint8_t> wall(mesh.nodes.size(), 0);
  const Vec3 centre{1, 0.5, 0.75};
  int faceInterior = 0;
  for (size_t k = 0; k < w.nodes.size(); ++k) {
    const Vec3& x = mesh.nodes[static_cast<size_t>(w.nodes[k])];
    const Vec3& n = w.normals[k];
    wall[static_cast<size_t>(w.nodes[k])] = 1;
    ExpectUnit(n, k);
    EXPECT_GT(Dot(n, {centre[0] - x[0], centre[1] - x[1], centre[2] - x[2]}), 0)
        << "wall node " << k;
    int on = 0;
    Vec3 expected{0, 0, 0};
    for (size_t c = 0; c < 3; ++c) {
      if (x[c] == lo[c]) {
        ++on;
        expected[c] = 1;
      }
      if (x[c] == hi[c]) {
        ++on;
        expected[c] = -1;
      }
    }
    EXPECT_GE(on, 1) << "wall node " << k << " is not on the box";
    if (on == 1) {
      ++faceInterior;
      EXPECT_EQ(n, expected) << "wall node " << k;
    }
  }
  EXPECT_EQ(faceInterior, 2 * (4 * 3 + 4 * 3 + 3 * 3));
  ASSERT_EQ(w.flags.size(), mesh.elements.size());
  for (size_t e = 0; e < mesh.elements.size(); ++e) {
    const Quad& q = mesh.elements[e];
    const bool touches = wall[static_cast<size_t>(q[0])] || wall[static_cast<size_t>(q[1])] ||
                         wall[static_cast<size_t>(q[2])] || wall[static_cast<size_t>(q[3])];
    EXPECT_EQ(w.flags[e], touches ? 1 : 0) << "element " << e;
  }
}

// A hollow cylinder, 1 <= r <= 2, 0 <= z <= 1, in hexahedra of 15 degrees.
// On the curved walls away from the ends the normal is radial, outwards on
// the inner wall and inwards on the outer one, within the half-angle of a
// sector (the wall is made of flat faces split into triangles); every normal
// is a unit vector that points into the fluid.
TEST(Walls, CylinderNormalsPointIntoTheFluid) {
  constexpr int kSectors = 24, kRings = 3, kLayers = 3;
  Cells c;
  auto id = [](int s, int r, int l) {
    return static_cast<vtkIdType>(s % kSectors + kSectors * (r + kRings * l));
  };
  for (int l = 0; l < kLayers; ++l)
    for (int r = 0; r < kRings; ++r)
      for (int s = 0; s < kSectors; ++s) {
        const double a = 2 * std::numbers::pi * s / kSectors, radius = 1 + 0.5 * r;
        c.Point({radius * std::cos(a), radius * std::sin(a), 0.5 * l});
      }
  for (int l = 0; l + 1 < kLayers; ++l)
    for (int r = 0; r + 1 < kRings; ++r)
      for (int s = 0; s < kSectors; ++s)
        c.Cell(VTK_HEXAHEDRON,
               {id(s, r, l), id(s + 1, r, l), id(s + 1, r + 1, l), id(s, r + 1, l), id(s, r, l + 1),
                id(s + 1, r, l + 1), id(s + 1, r + 1, l + 1), id(s, r + 1, l + 1)});
  fixtures::TempDir dir;
  const fs::path set = ImportCells(dir, c);
  const meshkit::Mesh mesh = imp::ReadMesh(set, 3);
  imp::ExpectValidMesh(mesh);
  const imp::Walls w = imp::ReadWalls(set);
  EXPECT_EQ(w.nodes.size(), static_cast<size_t>(kSectors * (kRings * kLayers - 1)));
  const double halfSector = std::cos(std::numbers::pi / kSectors) - 1e-12;
  int curved = 0;
  for (size_t k = 0; k < w.nodes.size(); ++k) {
    const Vec3& x = mesh.nodes[static_cast<size_t>(w.nodes[k])];
    const Vec3& n = w.normals[k];
    ExpectUnit(n, k);
    const double r = std::hypot(x[0], x[1]);
    const Vec3 radial{x[0] / r, x[1] / r, 0};
    // The middle of the fluid at the node's angle.
    const Vec3 fluid{1.5 * radial[0] - x[0], 1.5 * radial[1] - x[1], 0.5 - x[2]};
    EXPECT_GT(Dot(n, fluid), 0) << "wall node " << k << " at r = " << r << ", z = " << x[2];
    if (x[2] == 0.5) {
      ++curved;
      const double side = r < 1.5 ? 1 : -1;
      EXPECT_GE(side * Dot(n, radial), halfSector) << "wall node " << k << " at r = " << r;
      EXPECT_NEAR(n[2], 0, 1e-12);
    }
  }
  EXPECT_EQ(curved, 2 * kSectors);
}

// Walls by name: a multiblock file with the fluid's cells and one face of
// it as a block of its own; only that face is a wall.
TEST(Walls, NamedBlockOfAMultiblockFile) {
  fixtures::TempDir dir;
  vtkSmartPointer<vtkUnstructuredGrid> fluid =
      imp::Grid(imp::HexBox({0, 0, 0}, {2, 1, 1}, 5, 3, 3));
  imp::SetFlow(fluid, Still, 0);
  auto inlet = vtkSmartPointer<vtkPolyData>::New();
  inlet->SetPoints(fluid->GetPoints());
  auto quads = vtkSmartPointer<vtkCellArray>::New();
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j) {
      auto id = [](int jj, int kk) { return static_cast<vtkIdType>(5 * (jj + 3 * kk)); };
      const vtkIdType q[4] = {id(j, k), id(j + 1, k), id(j + 1, k + 1), id(j, k + 1)};
      quads->InsertNextCell(4, q);
    }
  inlet->SetPolys(quads);
  auto blocks = vtkSmartPointer<vtkMultiBlockDataSet>::New();
  blocks->SetNumberOfBlocks(2);
  blocks->SetBlock(0, fluid);
  blocks->GetMetaData(0u)->Set(vtkCompositeDataSet::NAME(), "fluid");
  blocks->SetBlock(1, inlet);
  blocks->GetMetaData(1u)->Set(vtkCompositeDataSet::NAME(), "inlet");
  auto writer = vtkSmartPointer<vtkXMLMultiBlockDataWriter>::New();
  writer->SetFileName((dir / "case.vtm").string().c_str());
  writer->SetInputData(blocks);
  ASSERT_EQ(writer->Write(), 1);

  imp::Import({"--wall", "inlet", (dir / "case.vtm").string(), (dir / "set").string()});
  const meshkit::Mesh mesh = imp::ReadMesh(dir / "set", 3);
  imp::ExpectValidMesh(mesh);
  const imp::Walls w = imp::ReadWalls(dir / "set");
  ASSERT_EQ(w.nodes.size(), 9u);
  for (size_t k = 0; k < w.nodes.size(); ++k) {
    EXPECT_EQ(mesh.nodes[static_cast<size_t>(w.nodes[k])][0], 0.0);
    EXPECT_EQ(w.normals[k], (Vec3{1, 0, 0}));
  }
  const std::string report = fixtures::ReadBytes(dir / "set" / "import.txt");
  EXPECT_NE(report.find("Walls: inlet: 8 faces, 9 nodes"), std::string::npos) << report;
}

// A volume block named as the wall: the boundary faces of its cells, and
// none of the other block's.
TEST(Walls, NamedVolumeBlock) {
  fixtures::TempDir dir;
  auto blocks = vtkSmartPointer<vtkMultiBlockDataSet>::New();
  blocks->SetNumberOfBlocks(2);
  const char* names[2] = {"left", "right"};
  for (unsigned b = 0; b < 2; ++b) {
    vtkSmartPointer<vtkUnstructuredGrid> g =
        imp::Grid(imp::HexBox({1.0 * b, 0, 0}, {1.0 + b, 1, 1}, 3, 3, 3));
    imp::SetFlow(g, Still, 0);
    blocks->SetBlock(b, g);
    blocks->GetMetaData(b)->Set(vtkCompositeDataSet::NAME(), names[b]);
  }
  auto writer = vtkSmartPointer<vtkXMLMultiBlockDataWriter>::New();
  writer->SetFileName((dir / "case.vtm").string().c_str());
  writer->SetInputData(blocks);
  ASSERT_EQ(writer->Write(), 1);
  imp::Import({"--wall", "right", (dir / "case.vtm").string(), (dir / "set").string()});
  const meshkit::Mesh mesh = imp::ReadMesh(dir / "set", 3);
  imp::ExpectValidMesh(mesh);
  EXPECT_EQ(mesh.nodes.size(), 45u);  // the blocks' shared face merged
  const imp::Walls w = imp::ReadWalls(dir / "set");
  // The nodes on the right block's five outer faces: all 27 but its centre
  // and the middle of the face it shares with the left block, inside the mesh.
  EXPECT_EQ(w.nodes.size(), 25u);
  for (size_t k = 0; k < w.nodes.size(); ++k)
    EXPECT_GE(mesh.nodes[static_cast<size_t>(w.nodes[k])][0], 1.0) << "wall node " << k;
}

}  // namespace
