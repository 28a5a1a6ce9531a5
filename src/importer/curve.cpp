// Numbering along a Hilbert curve, so that elements close in space are close
// in memory and an element walk stays in the cache.
#include <algorithm>
#include <cmath>

#include "importer/importer.h"

namespace importer {

namespace {

// The bits of x spread out to every second (two axes) or third (three axes)
// place, to interleave the axes' digits.
uint64_t Spread2(uint32_t x) {
  uint64_t v = x & 0x7fffffffu;
  v = (v | (v << 16)) & 0x0000ffff0000ffffull;
  v = (v | (v << 8)) & 0x00ff00ff00ff00ffull;
  v = (v | (v << 4)) & 0x0f0f0f0f0f0f0f0full;
  v = (v | (v << 2)) & 0x3333333333333333ull;
  v = (v | (v << 1)) & 0x5555555555555555ull;
  return v;
}
uint64_t Spread3(uint32_t x) {
  uint64_t v = x & 0x1fffffu;
  v = (v | (v << 32)) & 0x001f00000000ffffull;
  v = (v | (v << 16)) & 0x001f0000ff0000ffull;
  v = (v | (v << 8)) & 0x100f00f00f00f00full;
  v = (v | (v << 4)) & 0x10c30c30c30c30c3ull;
  v = (v | (v << 2)) & 0x1249249249249249ull;
  return v;
}

// The Hilbert index of a point whose coordinates are whole numbers of bits
// bits each. The curve's order is built level by level from the top bit:
// at each level the lower bits are reflected and their axes exchanged so
// that the sub-cube entered next continues where the last one ended, then
// the coordinates are Gray-decoded into the digits of the index, which are
// read off with the axes interleaved, the first axis first. The axes live in
// locals, not an array, so that each level is a few register operations.
uint64_t HilbertIndex(uint32_t x0, uint32_t x1, uint32_t x2, int dims, int bits) {
  const bool three = dims == 3;
  // An axis whose bit is set reflects the lower bits of the first axis; one
  // whose bit is clear exchanges its lower bits with the first axis's. Done
  // with masks instead of branches, which the bits of the points would make
  // the processor guess wrong half of the time.
  auto step = [](uint32_t& first, uint32_t& axis, uint32_t q, uint32_t lower) {
    const uint32_t set = 0u - static_cast<uint32_t>((axis & q) != 0);
    const uint32_t t = (first ^ axis) & lower & ~set;
    first ^= (lower & set) | t;
    axis ^= t;
  };
  for (uint32_t q = uint32_t{1} << (bits - 1); q > 1; q >>= 1) {
    const uint32_t lower = q - 1;
    x0 ^= lower & (0u - static_cast<uint32_t>((x0 & q) != 0));
    step(x0, x1, q, lower);
    if (three) step(x0, x2, q, lower);
  }
  x1 ^= x0;
  if (three) x2 ^= x1;
  const uint32_t last = three ? x2 : x1;
  uint32_t flip = 0;
  for (uint32_t q = uint32_t{1} << (bits - 1); q > 1; q >>= 1)
    if (last & q) flip ^= q - 1;
  x0 ^= flip;
  x1 ^= flip;
  x2 ^= flip;
  if (three) return (Spread3(x0) << 2) | (Spread3(x1) << 1) | Spread3(x2);
  return (Spread2(x0) << 1) | Spread2(x1);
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
    keys[i] = HilbertIndex(x[0], x[1], x[2], dims, bits);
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
  // Key and element number together, so that the sort reads no other memory;
  // equal keys keep the source's order.
  std::vector<std::pair<uint64_t, int64_t>> sorted(keys.size());
  for (size_t e = 0; e < keys.size(); ++e) sorted[e] = {keys[e], static_cast<int64_t>(e)};
  std::sort(sorted.begin(), sorted.end());
  std::vector<int64_t> order(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) order[i] = sorted[i].second;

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
