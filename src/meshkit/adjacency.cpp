// The neighbour table of a mesh, from the connectivity alone.
#include <map>
#include <utility>

#include "meshkit/meshkit.h"

namespace meshkit {

namespace {

using FaceKey = std::array<int32_t, 3>;

// The corners of face m of an element, in the order the neighbour table is
// tied to: face m (m below dims) leaves out corner m + 1, face dims leaves out
// corner 0. Sorted, so that both elements on a face give the same key; unused
// places hold -1 so that edges and triangles share one key type.
FaceKey KeyOf(int dims, const Quad& nodes, int m) {
  const int skip = m < dims ? m + 1 : 0;
  FaceKey key{-1, -1, -1};
  size_t n = 0;
  for (size_t c = 0; c <= static_cast<size_t>(dims); ++c)
    if (static_cast<int>(c) != skip) key[n++] = nodes[c];
  // Two or three corners: sorted by hand.
  auto order = [&key](size_t a, size_t b) {
    if (key[b] < key[a]) std::swap(key[a], key[b]);
  };
  order(0, 1);
  if (dims == 3) {
    order(1, 2);
    order(0, 1);
  }
  return key;
}

}  // namespace

Status BuildAdjacency(int dims, const std::vector<Quad>& elements, std::vector<Quad>& neighbours) {
  std::vector<Quad> built(elements.size(), Quad{-1, -1, -1, -1});
  // Face -> the first element seen with it and that element's face number,
  // or -1 once a second element has closed it: a face is shared by two
  // elements at most, and re-opening it for a third would pair that one
  // with a fourth across a face that is not theirs alone.
  std::map<FaceKey, std::pair<int32_t, int>> open;
  for (size_t e = 0; e < elements.size(); ++e) {
    for (int m = 0; m <= dims; ++m) {
      const auto [it, first] =
          open.try_emplace(KeyOf(dims, elements[e], m), static_cast<int32_t>(e), m);
      if (first) continue;
      const auto [other, otherFace] = it->second;
      if (other < 0)
        return Status::Error(Format("A face of element %d is shared by more than two elements",
                                    static_cast<int>(e)));
      built[e][static_cast<size_t>(m)] = other;
      built[static_cast<size_t>(other)][static_cast<size_t>(otherFace)] = static_cast<int32_t>(e);
      it->second = {-1, -1};
    }
  }
  neighbours = std::move(built);
  return {};
}

}  // namespace meshkit
