// Inward normals at the wall nodes and the flags of the elements at a wall.
#include <cmath>

#include "importer/importer.h"

namespace importer {

namespace {

Vec3 Minus(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The normal of a boundary face, as long as the face is large (twice its
// area, or its length in 2D), turned towards the corner the face leaves
// out: into the element, and so into the fluid.
Vec3 InwardFaceNormal(const meshkit::Mesh& mesh, const Quad& element, int m) {
  const int skip = m < mesh.dims ? m + 1 : 0;
  const Vec3* face[3] = {nullptr, nullptr, nullptr};
  size_t n = 0;
  for (int c = 0; c <= mesh.dims; ++c)
    if (c != skip) face[n++] = &mesh.nodes[static_cast<size_t>(element[static_cast<size_t>(c)])];
  const Vec3& inside = mesh.nodes[static_cast<size_t>(element[static_cast<size_t>(skip)])];
  Vec3 normal;
  if (mesh.dims == 2) {
    const Vec3 edge = Minus(*face[1], *face[0]);
    normal = {-edge[1], edge[0], 0};
  } else {
    normal = Cross(Minus(*face[1], *face[0]), Minus(*face[2], *face[0]));
  }
  if (Dot(normal, Minus(inside, *face[0])) < 0) normal = {-normal[0], -normal[1], -normal[2]};
  return normal;
}

}  // namespace

WallData MakeWallData(const meshkit::Mesh& mesh, const std::vector<uint8_t>& wall) {
  // Each wall node's normal is the mean of its faces' normals weighted by
  // their size, so that a node between a fine and a coarse face leans
  // towards neither; at an edge or a corner of the wall it points into the
  // fluid between the walls.
  std::vector<Vec3> sum(mesh.nodes.size(), Vec3{0, 0, 0});
  std::vector<Vec3> firstFace(mesh.nodes.size(), Vec3{0, 0, 0});
  std::vector<uint8_t> onWall(mesh.nodes.size(), 0);
  WallData w;
  for (size_t e = 0; e < mesh.elements.size(); ++e) {
    if (!wall[e]) continue;
    const Quad& element = mesh.elements[e];
    for (int m = 0; m <= mesh.dims; ++m) {
      if (!(wall[e] & (1u << m))) continue;
      ++w.faces;
      const Vec3 normal = InwardFaceNormal(mesh, element, m);
      const int skip = m < mesh.dims ? m + 1 : 0;
      for (int c = 0; c <= mesh.dims; ++c) {
        if (c == skip) continue;
        const auto node = static_cast<size_t>(element[static_cast<size_t>(c)]);
        if (!onWall[node]) firstFace[node] = normal;
        onWall[node] = 1;
        for (size_t d = 0; d < 3; ++d) sum[node][d] += normal[d];
      }
    }
  }
  for (size_t node = 0; node < mesh.nodes.size(); ++node) {
    if (!onWall[node]) continue;
    // Faces that cancel (a wall of no thickness) leave the first one's side.
    const Vec3& v = std::sqrt(Dot(sum[node], sum[node])) > 0 ? sum[node] : firstFace[node];
    const double length = std::sqrt(Dot(v, v));
    w.nodes.push_back(static_cast<int32_t>(node));
    w.normals.push_back(length > 0 ? Vec3{v[0] / length, v[1] / length, v[2] / length}
                                   : Vec3{0, 0, 0});
  }
  w.flags.assign(mesh.elements.size(), 0);
  for (size_t e = 0; e < mesh.elements.size(); ++e)
    for (int c = 0; c <= mesh.dims; ++c)
      if (onWall[static_cast<size_t>(mesh.elements[e][static_cast<size_t>(c)])]) w.flags[e] = 1;
  return w;
}

}  // namespace importer
