// Numbering along a Hilbert curve, so that elements close in space are close
// in memory and an element walk stays in the cache.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "importer/importer.h"

namespace importer {

namespace {

// The Hilbert index of a point whose coordinates are whole numbers of bits
// bits each. The curve's order is built level by level from the top bit:
// at each level the lower bits are reflected and their axes exchanged so
// that the sub-cube entered next continues where the last one ended, then
// the coordinates are Gray-decoded into the digits of the index, which are
// read off with the axes interleaved.
uint64_t HilbertIndex(uint32_t x[3], int dims, int bits) {
  const auto n = static_cast<size_t>(dims);
  for (uint32_t q = uint32_t{1} << (bits - 1); q > 1; q >>= 1) {
    const uint32_t lower = q - 1;
    for (size_t i = 0; i < n; ++i) {
      if (x[i] & q) {
        x[0] ^= lower;
      } else {
        const uint32_t t = (x[0] ^ x[i]) & lower;
        x[0] ^= t;
        x[i] ^= t;
      }
    }
  }
  for (size_t i = 1; i < n; ++i) x[i] ^= x[i - 1];
  uint32_t flip = 0;
  for (uint32_t q = uint32_t{1} << (bits - 1); q > 1; q >>= 1)
    if (x[n - 1] & q) flip ^= q - 1;
  for (size_t i = 0; i < n; ++i) x[i] ^= flip;
  uint64_t key = 0;
  for (int b = bits - 1; b >= 0; --b)
    for (size_t i = 0; i < n; ++i) key = (key << 1) | ((x[i] >> b) & 1u);
  return key;
}

}  // namespace

std::vector<uint64_t> CurveKeys(const std::vector<Vec3>& points, int dims) {
  const int bits = dims == 2 ? 31 : 21;
  const double cells = std::ldexp(1.0, bits) - 1;
  Vec3 lo{0, 0, 0}, hi{0, 0, 0};
  if (!points.empty()) lo = hi = points[0];
  for (const Vec3& p : points)
    for (size_t c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[c]);
      hi[c] = std::max(hi[c], p[c]);
    }
  std::vector<uint64_t> keys(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    uint32_t x[3] = {0, 0, 0};
    for (size_t c = 0; c < static_cast<size_t>(dims); ++c) {
      const double extent = hi[c] - lo[c];
      const double s = extent > 0 ? (points[i][c] - lo[c]) / extent : 0;
      x[c] = static_cast<uint32_t>(std::clamp(s * cells, 0.0, cells));
    }
    keys[i] = HilbertIndex(x, dims, bits);
  }
  return keys;
}

void OrderAlongCurve(meshkit::Mesh& mesh, std::vector<int64_t>& nodeFrom,
                     std::vector<int64_t>& elementFrom) {
  const auto corners = static_cast<size_t>(mesh.dims) + 1;
  std::vector<Vec3> centroids(mesh.elements.size());
  for (size_t e = 0; e < mesh.elements.size(); ++e) {
    Vec3 c{0, 0, 0};
    for (size_t k = 0; k < corners; ++k)
      for (size_t d = 0; d < 3; ++d)
        c[d] += mesh.nodes[static_cast<size_t>(mesh.elements[e][k])][d];
    for (size_t d = 0; d < 3; ++d) c[d] /= static_cast<double>(corners);
    centroids[e] = c;
  }
  const std::vector<uint64_t> keys = CurveKeys(centroids, mesh.dims);
  std::vector<int64_t> order(mesh.elements.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&keys](int64_t a, int64_t b) {
    return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)];
  });

  // Nodes in the order the elements first reach them: the corners an
  // element walk reads next are then next to each other too.
  std::vector<int32_t> newNumber(mesh.nodes.size(), -1);
  std::vector<Quad> elements(mesh.elements.size());
  nodeFrom.clear();
  for (size_t i = 0; i < order.size(); ++i) {
    Quad q = mesh.elements[static_cast<size_t>(order[i])];
    for (size_t k = 0; k < corners; ++k) {
      int32_t& number = newNumber[static_cast<size_t>(q[k])];
      if (number < 0) {
        number = static_cast<int32_t>(nodeFrom.size());
        nodeFrom.push_back(q[k]);
      }
      q[k] = number;
    }
    if (corners == 3) q[3] = 0;
    elements[i] = q;
  }
  std::vector<Vec3> nodes(nodeFrom.size());
  for (size_t n = 0; n < nodes.size(); ++n) nodes[n] = mesh.nodes[static_cast<size_t>(nodeFrom[n])];
  mesh.nodes = std::move(nodes);
  mesh.elements = std::move(elements);
  mesh.neighbours.clear();
  elementFrom = std::move(order);
}

}  // namespace importer
