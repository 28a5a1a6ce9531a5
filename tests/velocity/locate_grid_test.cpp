#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "velocity/location_fixtures.h"

namespace {

using location_tests::LocationTest;
using mesh_builders::Mesh;
using mesh_builders::TriangleGrid;

// A member's grid of points, stored x fastest; X set and the bounds test
// against Data_MeshBounds made, as the members do before locating.
struct PointGrid {
  CartMesh mesh = {};
  std::vector<LagrangianPoint> pts;

  LagrangianPoint& at(int i, int j, int k) { return pts[i + mesh.XRes * (j + mesh.YRes * k)]; }
  int InBounds() const {
    int n = 0;
    for (const LagrangianPoint& p : pts) n += p.LeftDomain == 0;
    return n;
  }
};

PointGrid MakeGrid(double x0, double x1, int nx, double y0, double y1, int ny, double z0 = 0,
                   double z1 = 0, int nz = 1) {
  PointGrid g;
  g.mesh.XMin = x0, g.mesh.XMax = x1, g.mesh.XRes = nx, g.mesh.XDelta = (x1 - x0) / (nx - 1);
  g.mesh.YMin = y0, g.mesh.YMax = y1, g.mesh.YRes = ny, g.mesh.YDelta = (y1 - y0) / (ny - 1);
  g.mesh.ZMin = z0, g.mesh.ZMax = z1, g.mesh.ZRes = nz;
  g.mesh.ZDelta = nz > 1 ? (z1 - z0) / (nz - 1) : 0;
  g.pts.resize(static_cast<size_t>(nx) * ny * nz);
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        LagrangianPoint& p = g.at(i, j, k);
        p = LagrangianPoint{};
        p.X[0] = i * g.mesh.XDelta + x0;
        p.X[1] = j * g.mesh.YDelta + y0;
        p.X[2] = k * g.mesh.ZDelta + z0;
        p.Element_Index = 77;  // so that a point left alone shows
        p.LeftDomainTime = 5;  // likewise
        p.LeftDomain = TestOutsideDomain(p);
      }
  return g;
}

GridLocation Locate(GridMember member, PointGrid& g) {
  return LocateGridPoints(member, g.mesh,
                          [&g](int i, int j, int k) -> LagrangianPoint& { return g.at(i, j, k); });
}

struct Output {
  GridLocation count;
  std::string out;
};

Output LocateCapturing(GridMember member, PointGrid& g) {
  testing::internal::CaptureStdout();
  const GridLocation count = Locate(member, g);
  std::fflush(stdout);
  return {count, testing::internal::GetCapturedStdout()};
}

const char* NameOf(GridMember m) {
  switch (m) {
    case GridMember::FTLE:
      return "ftle";
    case GridMember::Tracer:
      return "tracer";
    case GridMember::VelOut:
      return "velout";
  }
  return "?";
}

// ---- Every point finds an element that holds it ------------------------------------------

struct MemberCase {
  GridMember member;
  int dims;
};

void PrintTo(const MemberCase& c, std::ostream* os) {
  *os << NameOf(c.member) << c.dims << "d";
}

class LocateEveryPointTest : public LocationTest, public testing::WithParamInterface<MemberCase> {};

TEST_P(LocateEveryPointTest, InBoundsPointsGetAnElementHoldingThem) {
  const MemberCase& c = GetParam();
  Dimensions = c.dims;
  PointGrid g;
  if (c.dims == 2) {
    Data_MeshBounds = MeshBounds{0, 1, 0, 1, 0, 0};
    mesh_builders::Install(TriangleGrid(0, 1, 4, 0, 1, 4));
    g = MakeGrid(-0.2, 1.2, 8, 0, 1, 5);
  } else {
    Data_MeshBounds = MeshBounds{0, 1, 0, 1, 0, 1};
    mesh_builders::Install(mesh_builders::TetGrid({0, 0, 0}, {1, 1, 1}, 3, 3, 3));
    g = MakeGrid(-0.2, 1.2, 5, 0, 1, 4, 0.1, 0.9, 4);
  }
  const int inBounds = g.InBounds();
  ASSERT_GT(inBounds, 0);
  ASSERT_LT(inBounds, static_cast<int>(g.pts.size()));

  const Output run = LocateCapturing(c.member, g);
  EXPECT_EQ(run.count.located, inBounds) << "the centre seed is not one of the points";
  EXPECT_EQ(run.count.caught, 0);
  EXPECT_EQ(run.out.rfind("  Using center element seed.\n", 0), 0u) << run.out;
  for (const LagrangianPoint& p : g.pts) {
    if (p.LeftDomain) {
      EXPECT_EQ(p.Element_Index, 77) << "points outside the bounds are left alone";
      EXPECT_EQ(p.LeftDomainTime, 5);
      continue;
    }
    ASSERT_GE(p.Element_Index, 0);
    EXPECT_EQ(Get_Element_Local_Search(p, p.Element_Index), p.Element_Index)
        << "element " << p.Element_Index << " must hold (" << p.X[0] << ", " << p.X[1] << ", "
        << p.X[2] << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Members, LocateEveryPointTest,
    testing::Values(MemberCase{GridMember::FTLE, 2}, MemberCase{GridMember::Tracer, 2},
                    MemberCase{GridMember::VelOut, 2}, MemberCase{GridMember::FTLE, 3},
                    MemberCase{GridMember::Tracer, 3}, MemberCase{GridMember::VelOut, 3}),
    [](const auto& row) {
      return std::string(NameOf(row.param.member)) + std::to_string(row.param.dims) + "d";
    });

// ---- Sweep order and restarts, seen through the fallback search ---------------------------

// Three separate strips, so a walk never crosses from one to another: the
// middle strip holds the grid's centre, the outer ones are reached only by
// the global fallback or from a seed already in them. Vertical strips cut
// every x-line into three; horizontal ones every y-column.
Mesh Strips(bool vertical) {
  auto strip = [vertical](double lo, double hi) {
    Mesh m = TriangleGrid(lo, hi, 1, 0, 3, 3);
    if (!vertical)
      for (auto& p : m.nodes) std::swap(p[0], p[1]);
    return m;
  };
  return mesh_builders::Join(mesh_builders::Join(strip(0, 1), strip(1.2, 1.8)), strip(2, 3));
}

struct StripCase {
  const char* name;
  GridMember member;
  bool vertical;
  int caught;  // with checking; every point is then located
};

void PrintTo(const StripCase& c, std::ostream* os) {
  *os << c.name;
}

// Sweeps: FTLE i outer, j middle, k inner (2D lines are single points, a
// slice is a y-column); tracer and velocity output k, j, i (lines along x).
// A line or slice that starts from its predecessor's first element needs
// the fallback only for the first point of each outer strip.
const StripCase kStrips[] = {
    {"ftle_vertical", GridMember::FTLE, true, 2},
    {"tracer_vertical_keeps_last_seed", GridMember::Tracer, true, 6},
    {"velout_vertical_restarts_lines", GridMember::VelOut, true, 4},
    {"ftle_horizontal_restarts_slices", GridMember::FTLE, false, 4},
    {"tracer_horizontal", GridMember::Tracer, false, 2},
    {"velout_horizontal", GridMember::VelOut, false, 2},
};

class StripTest : public LocationTest, public testing::WithParamInterface<StripCase> {
 protected:
  void SetUp() override {
    LocationTest::SetUp();
    Data_MeshBounds = MeshBounds{0, 3, 0, 3, 0, 0};
    mesh_builders::Install(Strips(GetParam().vertical));
    grid = MakeGrid(0.5, 2.5, 3, 0.5, 2.5, 3);
  }
  PointGrid grid;
};

TEST_P(StripTest, FallbackCatchesWhatTheWalksCannotReach) {
  LocalSearchChecking = 1;
  const Output run = LocateCapturing(GetParam().member, grid);
  EXPECT_EQ(run.count.located, 9);
  EXPECT_EQ(run.count.caught, GetParam().caught);
  for (const LagrangianPoint& p : grid.pts) {
    ASSERT_EQ(p.LeftDomain, 0);
    EXPECT_EQ(Get_Element_Local_Search(p, p.Element_Index), p.Element_Index);
  }
}

TEST_P(StripTest, WithoutCheckingOnlyTheSeedsStripIsFound) {
  const Output run = LocateCapturing(GetParam().member, grid);
  EXPECT_EQ(run.count.located, 3);
  EXPECT_EQ(run.count.caught, 0);
  for (const LagrangianPoint& p : grid.pts) {
    const bool middle = (GetParam().vertical ? p.X[0] : p.X[1]) == 1.5;
    EXPECT_EQ(p.LeftDomain, middle ? 0 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StripTest, testing::ValuesIn(kStrips),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- How a miss is marked -----------------------------------------------------------------

struct MissCase {
  GridMember member;
  double leftDomainTime;
  int elementIndex;
};

void PrintTo(const MissCase& c, std::ostream* os) {
  *os << NameOf(c.member);
}

// The FTLE grid completes its own marking (its FTLE values and neighbours)
// from LeftDomain; it keeps whatever Element_Index the point had.
const MissCase kMisses[] = {
    {GridMember::FTLE, -1, 77},
    {GridMember::Tracer, -1, -1},
    {GridMember::VelOut, 5, -1},
};

class MissTest : public LocationTest, public testing::WithParamInterface<MissCase> {};

TEST_P(MissTest, UnlocatedPointIsMarkedAsTheMemberSays) {
  const MissCase& c = GetParam();
  Data_MeshBounds = MeshBounds{0, 3, 0, 3, 0, 0};
  mesh_builders::Install(Strips(true));
  PointGrid g = MakeGrid(0.5, 2.5, 3, 0.5, 2.5, 3);
  Locate(c.member, g);
  const LagrangianPoint& missed = g.at(0, 1, 0);
  EXPECT_EQ(missed.LeftDomain, 1);
  EXPECT_EQ(missed.LeftDomainTime, c.leftDomainTime);
  EXPECT_EQ(missed.Element_Index, c.elementIndex);
  const LagrangianPoint& found = g.at(1, 1, 0);
  EXPECT_EQ(found.LeftDomain, 0);
  EXPECT_EQ(found.LeftDomainTime, 5) << "a located point keeps its time";
}

INSTANTIATE_TEST_SUITE_P(Members, MissTest, testing::ValuesIn(kMisses),
                         [](const auto& row) { return std::string(NameOf(row.param.member)); });

// ---- Messages and progress ------------------------------------------------------------------

enum class Layout { CentreInMesh, CentreOffMesh, GridOffMesh };

struct MessageCase {
  const char* name;
  GridMember member;
  Layout layout;
  const char* out;
  int located;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

// CentreInMesh: 10 points, all in the unit square. CentreOffMesh: 4 by 2
// points at x = 0 ... 3 with the mesh on [0.5, 1.5]: only x = 1 is found, and
// the centre (x = 2) is not. GridOffMesh: every point in bounds, none in the mesh.
const MessageCase kMessages[] = {
    {"ftle_centre_progress_0_to_90", GridMember::FTLE, Layout::CentreInMesh,
     "  Using center element seed.\n  0%  10%  20%  30%  40%  50%  60%  70%  80%  90%", 10},
    {"tracer_centre_no_progress", GridMember::Tracer, Layout::CentreInMesh,
     "  Using center element seed.\n", 10},
    {"velout_centre_no_progress", GridMember::VelOut, Layout::CentreInMesh,
     "  Using center element seed.\n", 10},
    {"ftle_first_located_seed", GridMember::FTLE, Layout::CentreOffMesh,
     "  Using first located element seed.\n  0%  10%  20%  30%  40%", 2},
    {"tracer_first_found_seed", GridMember::Tracer, Layout::CentreOffMesh,
     "  Using first found element seed.\n", 2},
    {"velout_first_found_seed", GridMember::VelOut, Layout::CentreOffMesh,
     "  Using first found element seed.\n", 2},
    {"ftle_grid_off_mesh", GridMember::FTLE, Layout::GridOffMesh, "", 0},
    {"tracer_grid_off_mesh", GridMember::Tracer, Layout::GridOffMesh, "", 0},
    {"velout_grid_off_mesh", GridMember::VelOut, Layout::GridOffMesh, "", 0},
};

class MessageTest : public LocationTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(MessageTest, PrintsSeedAndProgressLines) {
  const MessageCase& c = GetParam();
  LocalSearchChecking = 0;
  PointGrid g;
  switch (c.layout) {
    case Layout::CentreInMesh:
      Data_MeshBounds = MeshBounds{0, 1, 0, 1, 0, 0};
      mesh_builders::Install(TriangleGrid(0, 1, 2, 0, 1, 2));
      g = MakeGrid(0.1, 0.9, 5, 0.2, 0.8, 2);
      break;
    case Layout::CentreOffMesh:
      Data_MeshBounds = MeshBounds{0, 3, 0, 1, 0, 0};
      mesh_builders::Install(TriangleGrid(0.5, 1.5, 2, 0, 1, 2));
      g = MakeGrid(0, 3, 4, 0, 1, 2);
      break;
    case Layout::GridOffMesh:
      Data_MeshBounds = MeshBounds{0, 10, 0, 10, 0, 0};
      mesh_builders::Install(TriangleGrid(0, 1, 2, 0, 1, 2));
      g = MakeGrid(5, 6, 3, 5, 6, 3);
      break;
  }
  const Output run = LocateCapturing(c.member, g);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.count.located, c.located);
  EXPECT_EQ(run.count.caught, 0);
  if (c.layout == Layout::CentreOffMesh) {
    // Ahead of the first seed in every sweep, and only the global search tried it.
    EXPECT_EQ(g.at(0, 0, 0).LeftDomain, 1);
    EXPECT_GE(g.at(1, 0, 0).Element_Index, 0);
    EXPECT_GE(g.at(1, 1, 0).Element_Index, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MessageTest, testing::ValuesIn(kMessages),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
