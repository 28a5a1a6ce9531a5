// Unstructured meshes with defects: elements listed clockwise, elements of
// zero area, adjacency that goes round in a circle, which the loader cannot
// see, and adjacency in another order, which it refuses. Velocity output at
// read-in points walks the mesh from point to point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robustness_fixtures.h"

namespace robustness {
namespace {

using fixtures::Quad;

// A linear flow, which the interpolation reproduces exactly.
Vec3 Linear(const Vec3& x) {
  return {1 + x[0] + 2 * x[1], 3 - x[0], 0.5 * x[1]};
}

const std::vector<Vec3> kSquare = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
const char kPoints[] = "5\n0.1 0.1\n0.9 0.8\n0.3 0.6\n0.7 0.2\n0.5 0.5\n";

// Velocity output at kPoints on the mesh, the frames holding the linear flow.
RunResult VelocityAtPoints(RunFolder& run, const std::vector<Vec3>& nodes,
                           const std::vector<Quad>& elements, const std::vector<Quad>& neighbours) {
  run.UseMesh(nodes, elements, neighbours);
  std::vector<Vec3> flow;
  for (const Vec3& x : nodes) flow.push_back(Linear(x));
  for (int f = 0; f < 4; ++f)
    fixtures::WriteVelocityFrame(run.Path("flow_vel." + std::to_string(f) + ".bin"), f, flow);
  fixtures::WriteText(run.Path("points.txt"), kPoints);
  run.params().Set("VelOut_GenerateMesh", 0);
  return run.Tarnwell();
}

// The local coordinates do not depend on the turning sense of an element,
// so a mesh listed clockwise (with its neighbours listed to match) gives
// the values of the same mesh listed anticlockwise.
TEST(MeshDefects, ClockwiseElementsInterpolateLikeAnticlockwise) {
  RunFolder anticlockwise(Analysis::VelOutGrid);
  const RunResult a = VelocityAtPoints(anticlockwise, kSquare, {{0, 1, 2, 0}, {1, 3, 2, 0}},
                                       {{-1, -1, 1, 0}, {0, -1, -1, 0}});
  ASSERT_EQ(a.status, 0) << a.err;
  RunFolder clockwise(Analysis::VelOutGrid);
  const RunResult c = VelocityAtPoints(clockwise, kSquare, {{0, 2, 1, 0}, {1, 2, 3, 0}},
                                       {{-1, -1, 1, 0}, {-1, 0, -1, 0}});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find("  5 of 5 located in domain\n"), std::string::npos) << c.out;

  const std::vector<double> expected = fixtures::ReadDoubles(anticlockwise.Path("vel.1.bin"));
  const std::vector<double> got = fixtures::ReadDoubles(clockwise.Path("vel.1.bin"));
  ASSERT_EQ(got.size(), expected.size());
  const double points[5][2] = {{0.1, 0.1}, {0.9, 0.8}, {0.3, 0.6}, {0.7, 0.2}, {0.5, 0.5}};
  for (size_t p = 0; p < 5; ++p) {
    const Vec3 exact = Linear({points[p][0], points[p][1], 0});
    for (size_t c2 = 0; c2 < 2; ++c2) {
      EXPECT_NEAR(got[1 + 3 * p + c2], exact[c2], 1e-12) << "point " << p;
      EXPECT_NEAR(got[1 + 3 * p + c2], expected[1 + 3 * p + c2], 1e-12) << "point " << p;
    }
  }
}

// The walk to the second point crosses into an element whose corners lie on
// one line: its local coordinates are no numbers and offer no face.
TEST(MeshDefects, ZeroAreaElementOnTheWayStopsTheWalk) {
  RunFolder run(Analysis::VelOutGrid);
  const std::vector<Vec3> nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 0}};
  ExpectFatal(
      VelocityAtPoints(run, nodes, {{0, 1, 2, 0}, {1, 3, 2, 0}}, {{-1, -1, 1, 0}, {0, -1, -1, 0}}),
      "Indeterminate neighbor in function Get_Element_Local_Search");
}

// Neighbours that only ever point at each other, listed across faces they
// do not share: the run stops at load, naming the first such link.
TEST(MeshDefects, AdjacencyCycleAcrossUnsharedFacesStopsAtLoad) {
  RunFolder run(Analysis::VelOutGrid);
  run.params().Set("Data_MeshBounds.XMax", 2).Set("Data_MeshBounds.YMax", 2);
  run.UseMesh(kSquare, {{0, 1, 2, 0}, {1, 3, 2, 0}}, {{1, 1, 1, 0}, {0, 0, 0, 0}});
  fixtures::WriteText(run.Path("points.txt"), "2\n0.1 0.1\n1.5 1.5\n");
  run.params().Set("VelOut_GenerateMesh", 0);
  const RunResult r = run.Tarnwell();
  ExpectFatal(r, "Neighbor 1 of element 0 in " + run.Path("flow_adjacency.bin").string() +
                     " does not share the face opposite node 1");
  const std::string loading = "Loading connectivity and adjacency data for 2 elements...";
  ASSERT_GE(r.out.size(), loading.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - loading.size()), loading);
}

// Two copies of one triangle, each the other's neighbour across every edge:
// every link shares its face, so the mesh loads, but a point off the mesh is
// never reached through a wall face, and the walk is stopped once it has
// visited more elements than the mesh has.
TEST(MeshDefects, AdjacencyCycleStopsTheWalk) {
  RunFolder run(Analysis::VelOutGrid);
  run.params().Set("Data_MeshBounds.XMax", 2).Set("Data_MeshBounds.YMax", 2);
  run.UseMesh(kSquare, {{0, 1, 2, 0}, {0, 1, 2, 0}}, {{1, 1, 1, 0}, {0, 0, 0, 0}});
  fixtures::WriteText(run.Path("points.txt"), "2\n0.1 0.1\n1.5 1.5\n");
  run.params().Set("VelOut_GenerateMesh", 0);
  ExpectFatal(run.Tarnwell(),
              "Element walk from element 0 did not end in function Get_Element_Local_Search");
}

// The adjacency of a sound mesh rewritten with neighbour m opposite corner m
// would send the walk astray; it is refused before any point is placed.
TEST(MeshDefects, NeighbourOppositeCornerOfItsOwnNumberStopsAtLoad) {
  RunFolder run(Analysis::VelOutGrid);
  const RunResult r = VelocityAtPoints(run, kSquare, {{0, 1, 2, 0}, {1, 3, 2, 0}},
                                       {{1, -1, -1, 0}, {-1, 0, -1, 0}});
  ExpectFatal(r, "Neighbor 1 of element 0 in " + run.Path("flow_adjacency.bin").string() +
                     " does not share the face opposite node 1");
}

}  // namespace
}  // namespace robustness
