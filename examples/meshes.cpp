/*
 * Builds grids and meshes with the corner order and neighbour tables the data files need. MakeGrid
 * derives the spacings, GridNodes lays out the nodes, and the two mesh makers cut each lattice
 * cell into triangles or tetrahedra by node index, so they depend on the order in which GridNodes
 * emits nodes. Both then fix the orientation with OrientElements before BuildAdjacency reads the
 * elements. ChannelWalls works on a finished mesh and finds its walls by the y coordinate of the
 * nodes.
 */
#include <algorithm>
#include <cmath>

#include "example_sets.h"

namespace examples {

namespace {

// A fixed pseudo-random number in [-1, 1] for a lattice node and an axis.
double Shake(uint64_t i, uint64_t j, uint64_t axis) {
  // Unsigned products wrap modulo 2^64, which is well defined, so a node gets the same number on
  // each run.
  uint64_t z = (i * 0x9E3779B97F4A7C15ull) ^ (j * 0xC2B2AE3D27D4EB4Full) ^ (axis + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The shift leaves 53 bits, which a double holds exactly; dividing by 2^52 gives [0, 2), and
  // taking off 1 gives [-1, 1).
  return static_cast<double>(z >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

double Spacing(double min, double max, int res) {
  return res > 1 ? (max - min) / (res - 1) : 0;
}

}  // namespace

CartMesh MakeGrid(double xmin, double xmax, int xres, double ymin, double ymax, int yres,
                  double zmin, double zmax, int zres) {
  CartMesh g{};
  g.XMin = xmin;
  g.XMax = xmax;
  g.XRes = xres;
  g.XDelta = Spacing(xmin, xmax, xres);
  g.YMin = ymin;
  g.YMax = ymax;
  g.YRes = yres;
  g.YDelta = Spacing(ymin, ymax, yres);
  g.ZMin = zmin;
  g.ZMax = zmax;
  g.ZRes = zres;
  g.ZDelta = Spacing(zmin, zmax, zres);
  return g;
}

std::vector<Vec3> GridNodes(const CartMesh& g) {
  std::vector<Vec3> nodes;
  nodes.reserve(static_cast<size_t>(g.XRes) * g.YRes * g.ZRes);
  // The last node of an axis is put on its bound exactly, so that walls of
  // the flow stay walls of the data.
  auto at = [](double min, double max, double delta, int i, int res) {
    // An axis of one node takes its lower bound.
    return i == res - 1 && res > 1 ? max : min + i * delta;
  };
  // Node (i, j, k) lands at index (k * YRes + j) * XRes + i, which the node lambdas of the mesh
  // makers compute again.
  for (int k = 0; k < g.ZRes; ++k)
    for (int j = 0; j < g.YRes; ++j)
      for (int i = 0; i < g.XRes; ++i)
        nodes.push_back({at(g.XMin, g.XMax, g.XDelta, i, g.XRes),
                         at(g.YMin, g.YMax, g.YDelta, j, g.YRes),
                         at(g.ZMin, g.ZMax, g.ZDelta, k, g.ZRes)});
  return nodes;
}

double SignedMeasure(const Mesh& mesh, size_t element) {
  const Quad& e = mesh.elements[element];
  const Vec3& p0 = mesh.nodes[e[0]];
  Vec3 a{}, b{}, c{};
  for (int d = 0; d < 3; ++d) {
    a[d] = mesh.nodes[e[1]][d] - p0[d];
    b[d] = mesh.nodes[e[2]][d] - p0[d];
  }
  if (mesh.dims == 2) return a[0] * b[1] - b[0] * a[1];
  for (int d = 0; d < 3; ++d) c[d] = mesh.nodes[e[3]][d] - p0[d];
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
}

void OrientElements(Mesh& mesh) {
  for (size_t e = 0; e < mesh.elements.size(); ++e) {
    const double m = SignedMeasure(mesh, e);
    // The second test catches NaN, which compares unequal to 0 and would otherwise pass as a valid
    // measure.
    if (m == 0 || !std::isfinite(m))
      FatalError("Element %d of the example mesh has no area or volume", static_cast<int>(e));
    // Swapping the last two corners in use flips the sign: entries 1 and 2 of a triangle, 2 and 3
    // of a tetrahedron. The filler entry of a triangle stays in place.
    if (m < 0) std::swap(mesh.elements[e][mesh.dims - 1], mesh.elements[e][mesh.dims]);
  }
}

std::vector<Quad> BuildAdjacency(int dims, const std::vector<Quad>& elements) {
  std::vector<Quad> neighbours;
  Check(meshkit::BuildAdjacency(dims, elements, neighbours));
  return neighbours;
}

Mesh TriangleMesh(double xmin, double xmax, int nx, double ymin, double ymax, int ny,
                  double jitter) {
  Mesh mesh;
  mesh.dims = 2;
  const CartMesh lattice = MakeGrid(xmin, xmax, nx, ymin, ymax, ny);
  mesh.nodes = GridNodes(lattice);
  // Border nodes stay, so the rectangle keeps straight sides. With jitter under 0.25 no triangle
  // can turn over, since its measure is at least 1 - 4 * jitter times that of the unmoved one; the
  // sets use 0.2.
  for (int j = 1; j + 1 < ny; ++j)
    for (int i = 1; i + 1 < nx; ++i) {
      Vec3& p = mesh.nodes[static_cast<size_t>(j) * nx + i];
      p[0] += jitter * lattice.XDelta * Shake(i, j, 0);
      p[1] += jitter * lattice.YDelta * Shake(i, j, 1);
    }
  auto node = [nx](int i, int j) { return static_cast<int32_t>(j * nx + i); };
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      const int32_t a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
      if ((i + j) % 2 == 0) {
        mesh.elements.push_back({a, b, c, 0});
        mesh.elements.push_back({a, c, d, 0});
      } else {
        mesh.elements.push_back({a, b, d, 0});
        mesh.elements.push_back({b, c, d, 0});
      }
    }
  OrientElements(mesh);
  mesh.neighbours = BuildAdjacency(2, mesh.elements);
  return mesh;
}

Mesh TetrahedronMesh(const CartMesh& box) {
  Mesh mesh;
  mesh.dims = 3;
  mesh.nodes = GridNodes(box);
  const int nx = box.XRes, ny = box.YRes;
  auto node = [nx, ny](int i, int j, int k) { return static_cast<int32_t>((k * ny + j) * nx + i); };
  // The six paths from the lowest to the highest corner of a cell, one axis
  // at a time: each path is a tetrahedron, and every cell face is cut along
  // the diagonal through its lowest corner, whichever cell it belongs to.
  const int order[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int k = 0; k + 1 < box.ZRes; ++k)
    for (int j = 0; j + 1 < box.YRes; ++j)
      for (int i = 0; i + 1 < box.XRes; ++i)
        for (const auto& path : order) {
          // Path {1, 0, 2} of the cell at the origin visits (0,0,0), (0,1,0), (1,1,0) and (1,1,1).
          // The three odd permutations, of which this is one, give a negative volume, which
          // OrientElements turns round.
          int at[3] = {i, j, k};
          Quad tet{node(i, j, k), 0, 0, 0};
          for (int s = 0; s < 3; ++s) {
            ++at[path[s]];
            tet[s + 1] = node(at[0], at[1], at[2]);
          }
          mesh.elements.push_back(tet);
        }
  OrientElements(mesh);
  mesh.neighbours = BuildAdjacency(3, mesh.elements);
  return mesh;
}

WallData ChannelWalls(const Mesh& mesh, double ymin, double ymax) {
  WallData walls;
  const double eps = 1e-12 * (ymax - ymin);
  std::vector<char> onWall(mesh.nodes.size(), 0);
  for (size_t n = 0; n < mesh.nodes.size(); ++n) {
    const double y = mesh.nodes[n][1];
    if (std::fabs(y - ymin) <= eps || std::fabs(y - ymax) <= eps) {
      onWall[n] = 1;
      walls.nodes.push_back(static_cast<int32_t>(n));
      walls.normals.push_back({0.0, std::fabs(y - ymin) <= eps ? 1.0 : -1.0, 0.0});
    }
  }
  walls.flags.reserve(mesh.elements.size());
  for (const Quad& e : mesh.elements) {
    int32_t flag = 0;
    // The loop ends at dims because the fourth entry of a triangle is the filler 0. Node 0 of a
    // TriangleMesh lies on its lower wall, so reading the filler would flag every triangle.
    for (int c = 0; c <= mesh.dims; ++c) flag |= onWall[e[c]];
    walls.flags.push_back(flag);
  }
  return walls;
}

}  // namespace examples
