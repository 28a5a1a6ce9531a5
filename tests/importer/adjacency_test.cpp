// The neighbour table the importer builds for meshes of millions of
// elements: meshkit's builder pairs faces by sorting them, and must give
// what pairing them one by one in a map gives, error and all, on any input.
#include <map>
#include <random>

#include "import_fixtures.h"

namespace {

using imp::Quad;

// Faces paired one by one as elements and their faces are met; the first
// face met a third time is the error.
meshkit::Status OneByOne(int dims, const std::vector<Quad>& elements,
                         std::vector<Quad>& neighbours) {
  // A face met once keeps -1, which marks the boundary. The table is built aside and moved out at
  // the end, so an error leaves the caller's table untouched.
  std::vector<Quad> built(elements.size(), Quad{-1, -1, -1, -1});
  std::map<std::array<int32_t, 3>, std::pair<int32_t, int>> open;
  for (size_t e = 0; e < elements.size(); ++e)
    for (int m = 0; m <= dims; ++m) {
      // Slot m holds the neighbour across the face without corner m + 1, and the last slot the one
      // across the face without corner 0. For a tetrahedron, slot 0 is corners 0, 2, 3 and slot 3
      // is corners 1, 2, 3.
      const int skip = m < dims ? m + 1 : 0;
      std::array<int32_t, 3> key{-1, -1, -1};
      size_t n = 0;
      for (int c = 0; c <= dims; ++c)
        if (c != skip) key[n++] = elements[e][static_cast<size_t>(c)];
      imp::SortFace(key, n);
      // An entry already there is left alone, so it still names the element and slot that met the
      // face first. An element that repeats a corner can meet its own face and become its own
      // neighbour.
      const auto [it, first] = open.try_emplace(key, static_cast<int32_t>(e), m);
      if (first) continue;
      const auto [other, otherFace] = it->second;
      if (other < 0)
        return meshkit::Status::Error("A face of element " + std::to_string(e) +
                                      " is shared by more than two elements");
      built[e][static_cast<size_t>(m)] = other;
      built[static_cast<size_t>(other)][static_cast<size_t>(otherFace)] = static_cast<int32_t>(e);
      // The paired face stays in the map as a marker. Erasing it would let a third element open
      // the face again instead of ending in the error.
      it->second = {-1, -1};
    }
  neighbours = std::move(built);
  return {};
}

// Six tetrahedra per cube of an n^3 lattice, in shuffled order with their
// corners shuffled.
std::vector<Quad> Tetrahedra(int n, std::mt19937& rng) {
  auto id = [n](int i, int j, int k) {
    return static_cast<int32_t>(i + (n + 1) * (j + (n + 1) * k));
  };
  std::vector<Quad> t;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int32_t c[8] = {
            id(i, j, k),     id(i + 1, j, k),     id(i + 1, j + 1, k),     id(i, j + 1, k),
            id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        // The six tetrahedra round the diagonal from corner 0 to corner 6.
        const int ring[6] = {1, 2, 3, 7, 4, 5};
        // Neighbours in the ring are joined by a cube edge, and r = 5 wraps round to corners 5 and
        // 1. Every cube is cut along the same diagonal, so the tetrahedra of adjacent cubes meet
        // face to face.
        for (int r = 0; r < 6; ++r) t.push_back({c[0], c[6], c[ring[r]], c[ring[(r + 1) % 6]]});
      }
  for (Quad& q : t) std::shuffle(q.begin(), q.end(), rng);
  std::shuffle(t.begin(), t.end(), rng);
  return t;
}

struct Input {
  const char* name;
  int dims;
  std::function<std::vector<Quad>(std::mt19937&)> make;
};
void PrintTo(const Input& c, std::ostream* os) {
  *os << c.name;
}

const Input kInputs[] = {
    {"tetrahedra", 3, [](std::mt19937& rng) { return Tetrahedra(12, rng); }},
    {"triangles", 2,
     [](std::mt19937& rng) {
       std::vector<Quad> t;
       // Three corners of each shuffled tetrahedron make a triangle. The 0 only fills the fourth
       // place, which is not read when dims is 2.
       for (const Quad& q : Tetrahedra(8, rng)) t.push_back({q[0], q[1], q[2], 0});
       return t;
     }},
    {"degenerate_elements", 3,
     [](std::mt19937& rng) {
       std::vector<Quad> t = Tetrahedra(3, rng);
       t[5] = {t[5][0], t[5][0], t[5][1], t[5][2]};
       // All four faces of this element are the same, so the third one met ends in the error at
       // element 9, unless an earlier element already has.
       t[9] = {1, 1, 1, 1};
       return t;
     }},
    {"faces_shared_by_three_and_four", 3,
     [](std::mt19937& rng) {
       std::vector<Quad> t = Tetrahedra(3, rng);
       // The lattice has nodes 0 to 63, so node 1000 is new and the added element shares just the
       // copied face. That face then has three owners, or two if it lay on the boundary.
       t.push_back({t[40][0], t[40][1], t[40][2], 1000});
       t.push_back({t[7][0], t[7][1], t[7][2], 1001});
       t.push_back({t[7][0], t[7][1], t[7][2], 1002});
       std::shuffle(t.begin(), t.end(), rng);
       return t;
     }},
    {"any_numbers", 3,
     [](std::mt19937& rng) {
       std::uniform_int_distribution<int32_t> pick(-3, 40);
       std::vector<Quad> t(300);
       for (Quad& q : t) q = {pick(rng), pick(rng), pick(rng), pick(rng)};
       // The extreme values catch a sort that compares corners by subtraction, which would
       // overflow.
       t.push_back({INT32_MIN, INT32_MAX, -1, 0});
       return t;
     }},
    {"any_numbers_2d", 2,
     [](std::mt19937& rng) {
       // 18 values give 171 different edges, repeated corners included, but 200 triangles have
       // 600, so some edge is always met a third time.
       std::uniform_int_distribution<int32_t> pick(-2, 15);
       std::vector<Quad> t(200);
       for (Quad& q : t) q = {pick(rng), pick(rng), pick(rng), pick(rng)};
       return t;
     }},
};

class SortedAdjacency : public testing::TestWithParam<Input> {};

TEST_P(SortedAdjacency, IsTheOneByOneTable) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    const std::vector<Quad> elements = GetParam().make(rng);
    // Both tables start with the same junk row: on success it has to be replaced, and on an error
    // both must still hold it.
    std::vector<Quad> sorted{{7, 7, 7, 7}}, oneByOne{{7, 7, 7, 7}};
    const meshkit::Status a = meshkit::BuildAdjacency(GetParam().dims, elements, sorted);
    const meshkit::Status b = OneByOne(GetParam().dims, elements, oneByOne);
    ASSERT_EQ(a.ok(), b.ok()) << "seed " << seed << ": " << a.message() << " / " << b.message();
    ASSERT_EQ(a.message(), b.message()) << "seed " << seed;
    ASSERT_EQ(sorted, oneByOne) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SortedAdjacency, testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<Input>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
