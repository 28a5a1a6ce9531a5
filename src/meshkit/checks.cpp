// What a mesh must pass before anything is located in it.
#include <cmath>

#include "meshkit/meshkit.h"

namespace meshkit {

namespace {

// Corners of an element of the mesh's dimension: a triangle's fourth entry
// is stored but never read, and files may leave anything there.
size_t Corners(int dims) {
  return static_cast<size_t>(dims) + 1;
}

// A coordinate that is not a number makes every element test around it
// false, so a point would be lost there without a word. In 2D z is never used.
Status CheckCoordinates(const MeshView& mesh, const std::string& file) {
  for (size_t node = 0; node < mesh.nodes.size(); ++node) {
    const double* x = mesh.nodes[node];
    for (size_t c = 0; c < static_cast<size_t>(mesh.dims); ++c) {
      if (!std::isfinite(x[c]))
        return Status::Error(
            Format("Non-finite coordinates for node %zu in file %s", node, file.c_str()));
    }
  }
  return {};
}

// Node and neighbour numbers index the node and element tables everywhere
// later on, so one out of range would read outside them: "Node number ...
// is outside 0 to <last node>", "Neighbor number ... is outside -1 to <last
// element>".
Status CheckNumbers(const Rows<int32_t>& table, size_t corners, const char* what, long long low,
                    long long high, const std::string& file) {
  for (size_t e = 0; e < table.size(); ++e) {
    const int32_t* numbers = table[e];
    for (size_t c = 0; c < corners; ++c) {
      if (numbers[c] < low || numbers[c] > high)
        return Status::Error(Format("%s number %d of element %zu in %s is outside %lld to %lld",
                                    what, numbers[c], e, file.c_str(), low, high));
    }
  }
  return {};
}

// The walk trusts the neighbour listed for a face to lie across that face.
// An adjacency written in another order (neighbour m opposite corner m, say)
// sends it into elements that do not touch the face, where it may wander
// without end, so every listed neighbour must hold the nodes of its face:
// neighbour m lies across the face without corner m + 1, the last one across
// the face without corner 0. The numbers are already known to be in range.
Status CheckNeighbourFaces(const MeshView& mesh, const std::string& file) {
  const size_t corners = Corners(mesh.dims);
  for (size_t e = 0; e < mesh.elements.size(); ++e) {
    const int32_t* nodes = mesh.elements[e];
    const int32_t* neighbours = mesh.neighbours[e];
    for (size_t m = 0; m < corners; ++m) {
      const int32_t n = neighbours[m];
      if (n == -1) continue;
      const int32_t* other = mesh.elements[static_cast<size_t>(n)];
      const size_t opposite = (m + 1) % corners;
      for (size_t c = 0; c < corners; ++c) {
        if (c == opposite) continue;
        bool shared = false;
        for (size_t k = 0; k < corners && !shared; ++k) shared = other[k] == nodes[c];
        if (!shared)
          return Status::Error(
              Format("Neighbor %d of element %zu in %s does not share the face opposite node %zu",
                     n, e, file.c_str(), opposite));
      }
    }
  }
  return {};
}

}  // namespace

Status CheckElementCounts(int64_t connectivity, int64_t adjacency) {
  if (connectivity != adjacency)
    return Status::Error(
        "Incompatible number of elements listed in connectivity and adjacency files");
  return {};
}

Status CheckMesh(const MeshView& mesh, const MeshFileNames& files) {
  // Each test may index what the one before it has vouched for.
  if (Status s = CheckElementCounts(static_cast<int64_t>(mesh.elements.size()),
                                    static_cast<int64_t>(mesh.neighbours.size()));
      !s.ok())
    return s;
  if (Status s = CheckCoordinates(mesh, files.coordinates); !s.ok()) return s;
  const size_t corners = Corners(mesh.dims);
  const auto lastNode = static_cast<long long>(mesh.nodes.size()) - 1;
  const auto lastElement = static_cast<long long>(mesh.elements.size()) - 1;
  if (Status s = CheckNumbers(mesh.elements, corners, "Node", 0, lastNode, files.connectivity);
      !s.ok())
    return s;
  if (Status s =
          CheckNumbers(mesh.neighbours, corners, "Neighbor", -1, lastElement, files.adjacency);
      !s.ok())
    return s;
  return CheckNeighbourFaces(mesh, files.adjacency);
}

Status CheckMesh(const Mesh& mesh, const MeshFileNames& files) {
  return CheckMesh(MeshView{mesh.dims, mesh.nodes, mesh.elements, mesh.neighbours}, files);
}

}  // namespace meshkit
