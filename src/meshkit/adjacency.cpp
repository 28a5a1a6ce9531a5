// The neighbour table of a mesh, from the connectivity alone.
#include <algorithm>
#include <limits>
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

// One face of one element: its key in two words, then the place of the face
// in the order elements and faces are met (element by element, face by face
// within each), which is what decides who pairs with whom. Sorting the
// records brings equal faces together, each group in the order they were met;
// groups may come in any order, since no group's pairing depends on another's.
// A bucket's records share their first node, and a group never spans two
// buckets.
struct FaceRecord {
  uint64_t high;  // the first two nodes of the key
  uint64_t low;   // the third node of the key, then the place
  bool operator<(const FaceRecord& o) const { return high != o.high ? high < o.high : low < o.low; }
};

uint64_t Word(int32_t a, int32_t b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

}  // namespace

Status BuildAdjacency(int dims, const std::vector<Quad>& elements, std::vector<Quad>& neighbours) {
  const auto faces = static_cast<uint64_t>(dims) + 1;
  const uint64_t count = elements.size() * faces;
  // The place must fit the 32 bits the record leaves it.
  if (count > std::numeric_limits<uint32_t>::max())
    return Status::Error("Too many elements for the neighbour table");
  std::vector<FaceKey> keys(count);
  int32_t lowest = std::numeric_limits<int32_t>::max(),
          highest = std::numeric_limits<int32_t>::min();
  for (size_t e = 0; e < elements.size(); ++e)
    for (int m = 0; m <= dims; ++m) {
      const FaceKey key = KeyOf(dims, elements[e], m);
      keys[e * faces + static_cast<uint64_t>(m)] = key;
      lowest = std::min(lowest, key[0]);
      highest = std::max(highest, key[0]);
    }

  // Faces with the same smallest node go to one bucket, in the order they
  // were met, when the node numbers are as many as a mesh's; each bucket
  // holds a few dozen faces, sorted on their own. Numbers spread much wider
  // (no mesh has them) are sorted as one.
  std::vector<FaceRecord> records(count);
  std::vector<uint64_t> starts;
  const uint64_t spread =
      count ? static_cast<uint64_t>(static_cast<int64_t>(highest) - lowest) + 1 : 0;
  if (spread <= 4 * count + 1024) {
    starts.assign(spread + 1, 0);
    for (const FaceKey& k : keys)
      ++starts[static_cast<uint64_t>(static_cast<int64_t>(k[0]) - lowest) + 1];
    for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    std::vector<uint64_t> next(starts.begin(), starts.end() - 1);
    for (uint64_t place = 0; place < count; ++place) {
      const FaceKey& k = keys[place];
      records[next[static_cast<uint64_t>(static_cast<int64_t>(k[0]) - lowest)]++] = {
          Word(k[0], k[1]), (static_cast<uint64_t>(static_cast<uint32_t>(k[2])) << 32) | place};
    }
    for (size_t b = 0; b + 1 < starts.size(); ++b)
      std::sort(records.begin() + static_cast<long>(starts[b]),
                records.begin() + static_cast<long>(starts[b + 1]));
  } else {
    for (uint64_t place = 0; place < count; ++place) {
      const FaceKey& k = keys[place];
      records[place] = {Word(k[0], k[1]),
                        (static_cast<uint64_t>(static_cast<uint32_t>(k[2])) << 32) | place};
    }
    std::sort(records.begin(), records.end());
  }
  keys = std::vector<FaceKey>();

  // A face is shared by two elements at most: the first two met pair up, and
  // a third has no answer. Of all the faces that have one, the third met
  // first, in the order elements and faces are met, is the one reported.
  std::vector<Quad> built(elements.size(), Quad{-1, -1, -1, -1});
  uint64_t third = std::numeric_limits<uint64_t>::max();
  const uint64_t placeBits = 0xffffffffu;
  for (size_t i = 0; i < records.size();) {
    size_t j = i + 1;
    while (j < records.size() && records[j].high == records[i].high &&
           (records[j].low >> 32) == (records[i].low >> 32))
      ++j;
    if (j - i >= 2) {
      const uint64_t a = records[i].low & placeBits, b = records[i + 1].low & placeBits;
      const size_t ea = a / faces, eb = b / faces;
      built[eb][b % faces] = static_cast<int32_t>(ea);
      built[ea][a % faces] = static_cast<int32_t>(eb);
    }
    if (j - i >= 3) third = std::min(third, records[i + 2].low & placeBits);
    i = j;
  }
  if (third != std::numeric_limits<uint64_t>::max())
    return Status::Error(Format("A face of element %d is shared by more than two elements",
                                static_cast<int>(third / faces)));
  neighbours = std::move(built);
  return {};
}

}  // namespace meshkit
