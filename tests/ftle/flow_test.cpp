// FTLE fields of flows with known answers, integrated through the real
// integrators on a Cartesian velocity grid set up in memory.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ftle/ftle_fixtures.h"

namespace {

using namespace ftle_fixtures;

class FlowTest : public FTLETest {
 protected:
  void SetUp() override {
    FTLETest::SetUp();
    Int_Type = 1;
    Int_TimeStep = 0.01;
    Data_TMin = 0;
    Data_TDelta = 0.5;
    Data_TRes = 3;
    Data_TMax = 1;
    Data_FirstFrame = 0;
  }

  // A steady flow on [-1, 1]^2 (or ^3), loaded for [0, 1].
  void SetFlow(const std::function<Vec3(Vec3)>& u) {
    const bool three = Dimensions == 3;
    SetCartesianFlow(
        fixtures::Grid(-1, 1, 11, -1, 1, 11, three ? -1 : 0, three ? 1 : 0, three ? 11 : 1), u, 0,
        1);
  }

  // Set-up, then one pass per interval of length Data_TDelta from the
  // first slide's start in the direction of integration, until every
  // slide is written. Returns what the passes printed.
  std::string Run(int passes) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    InitializeFTLEArray();
    const std::string setUp = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    int frame = Data_FirstFrame;
    for (int p = 0; p < passes; ++p) {
      const double first = (Int_TimeDirection > 0) ? frame : frame - 1.0;
      Data_LoadedTMin = first * Data_TDelta + Data_TMin;
      Data_LoadedTMax = Data_LoadedTMin + Data_TDelta;
      AdvanceFTLESlides(frame);
      frame += Int_TimeDirection;
    }
    testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
  }

  // Field file values without the stamp, x fastest.
  std::vector<double> Field(const std::string& name) {
    std::vector<double> v = fixtures::ReadDoubles(OutPath(name));
    if (!v.empty()) v.erase(v.begin());
    return v;
  }
};

struct LinearFlowCase {
  const char* name;
  int dims;
  int dir;
  Vec3 rate;  // u = (rate.x x, rate.y y, rate.z z) + drift
  Vec3 drift;
  double exponent;  // the FTLE of the flow
};
void PrintTo(const LinearFlowCase& c, std::ostream* os) {
  *os << c.name;
}

const LinearFlowCase kLinearFlows[] = {
    {"saddle_forward_2d", 2, 1, {1.5, -1.5, 0}, {0, 0, 0}, 1.5},
    {"saddle_backward_2d", 2, -1, {1.5, -1.5, 0}, {0, 0, 0}, 1.5},
    {"saddle_forward_3d", 3, 1, {0.5, 1, -1.5}, {0, 0, 0}, 1},
    {"saddle_backward_3d", 3, -1, {0.5, 1, -1.5}, {0, 0, 0}, 1.5},
    {"translation_2d", 2, 1, {0, 0, 0}, {0.3, -0.2, 0}, 0},
    {"translation_3d", 3, -1, {0, 0, 0}, {0.3, -0.2, 0.1}, 0},
};

class LinearFlowTest : public FlowTest, public testing::WithParamInterface<LinearFlowCase> {};

TEST_P(LinearFlowTest, FieldIsTheRateEverywhere) {
  const LinearFlowCase& c = GetParam();
  Dimensions = c.dims;
  Int_TimeDirection = c.dir;
  SetFlow([&c](Vec3 x) {
    return Vec3{c.rate[0] * x[0] + c.drift[0], c.rate[1] * x[1] + c.drift[1],
                c.rate[2] * x[2] + c.drift[2]};
  });
  Output_TStart = (c.dir > 0) ? 0 : 1;
  Data_FirstFrame = (c.dir > 0) ? 0 : 2;
  FTLE_IntTLength = 0.8;
  FTLE_CartMesh = (c.dims == 3) ? FTLEMesh(-0.2, 0.2, 4, -0.2, 0.2, 3, -0.2, 0.2, 3)
                                : FTLEMesh(-0.2, 0.2, 5, -0.2, 0.2, 4);
  Data_MeshBounds = {-1, 1, -1, 1, c.dims == 3 ? -1.0 : 0.0, c.dims == 3 ? 1.0 : 0.0};
  Run(2);

  const std::vector<double> withT = Field("ftle.0.bin");
  const std::vector<double> withoutT = Field("ftle_noT.0.bin");
  const size_t points =
      static_cast<size_t>(FTLE_CartMesh.XRes * FTLE_CartMesh.YRes * FTLE_CartMesh.ZRes);
  ASSERT_EQ(withT.size(), points);
  for (size_t n = 0; n < points; ++n) {
    EXPECT_NEAR(withT[n], c.exponent, 1e-8 * std::max(c.exponent, 1e-4)) << "point " << n;
    EXPECT_NEAR(withoutT[n], 0.8 * c.exponent, 1e-8 * std::max(c.exponent, 1e-4)) << "point " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, LinearFlowTest, testing::ValuesIn(kLinearFlows), RowName());

// u = (x, -y) on [-1, 1]^2 and a grid wider than the domain: nodes at
// x = -1.2, -0.9, ... 1.2. The outer columns are outside; the next ones
// leave early and are never evaluated; their inner neighbours are
// evaluated when they leave; the rest at the end.
class ExitTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    SetFlow([](Vec3 x) { return Vec3{x[0], -x[1], 0}; });
    Data_MeshBounds = {-1, 1, -1, 1, 0, 0};
    FTLE_CartMesh = FTLEMesh(-1.2, 1.2, 9, -0.2, 0.2, 3);
    FTLE_IntTLength = 1;
  }
};

// Only Int_Extrapolate = 1 keeps left points in the slide; any other
// value, though Advect extrapolates for it, evaluates them at their exit.
struct ExitSetting {
  const char* name;
  int extrapolate;
};
void PrintTo(const ExitSetting& c, std::ostream* os) {
  *os << c.name;
}
const ExitSetting kExitSettings[] = {{"extrapolation_off", 0}, {"extrapolate_two", 2}};

class ExitSettingTest : public ExitTest, public testing::WithParamInterface<ExitSetting> {};

TEST_P(ExitSettingTest, OutsidePointsAreMinusOneAndExitsAreEvaluatedWhenTheyLeave) {
  Int_Extrapolate = GetParam().extrapolate;
  const std::string printed = Run(2);
  EXPECT_EQ(printed,
            "Initiated FTLE output 0 at time 0\n"
            "Integrating FTLE grid initiated at 0 from 0 to 0.5...\n"
            " 21 points integrated.\n"
            "Integrating FTLE grid initiated at 0 from 0.5 to 1...\n"
            " 15 points integrated.\n"
            "Stopping FTLE output slide 0 and writing to output file.\n");
  const std::vector<double> withT = Field("ftle.0.bin");
  const std::vector<double> withoutT = Field("ftle_noT.0.bin");
  ASSERT_EQ(withT.size(), 27u);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 9; ++i) {
      const size_t n = static_cast<size_t>(i + 9 * j);
      SCOPED_TRACE(testing::Message() << "i " << i << " j " << j);
      const int fromEdge = std::min(i, 8 - i);
      if (fromEdge == 0) {
        EXPECT_EQ(withT[n], -1);
        EXPECT_EQ(withoutT[n], -1);
      } else if (fromEdge == 1) {
        EXPECT_EQ(withT[n], 0);
        EXPECT_EQ(withoutT[n], 0);
      } else {
        // The flow map is linear, so wherever a point is evaluated its
        // exponent per unit time is the rate; without T it tells when.
        EXPECT_NEAR(withT[n], 1, 1e-8);
        const double when = withoutT[n] / withT[n];
        if (fromEdge == 2) {
          // Evaluated when the x = +-0.9 column left, near ln(1 / 0.9).
          EXPECT_GT(when, 0.09);
          EXPECT_LT(when, 0.11);
        } else if (fromEdge == 3) {
          EXPECT_GT(when, 0.48);  // its neighbour at +-0.6 leaves near 0.51
          EXPECT_LT(when, 0.52);
        } else {
          EXPECT_NEAR(when, 1, 1e-12);
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ExitSettingTest, testing::ValuesIn(kExitSettings), RowName());

TEST_F(ExitTest, ExtrapolatedPointsKeepBeingCountedAndMoved) {
  Int_Extrapolate = 1;
  const std::string printed = Run(2);
  EXPECT_NE(printed.find(" 21 points integrated.\nIntegrating FTLE grid initiated at 0 from 0.5 "
                         "to 1...\n 21 points integrated.\n"),
            std::string::npos)
      << printed;
  // Every moving point is evaluated at the end from extrapolated positions.
  const std::vector<double> withT = Field("ftle.0.bin");
  EXPECT_EQ(withT[0], -1);
  EXPECT_EQ(withT[1], 0);
  EXPECT_NEAR(withT[4], 1, 1e-8);
}

TEST_F(ExitTest, PositionsMoveOnlyAfterTheSweep) {
  Output_TRes = 1;
  testing::internal::CaptureStdout();
  InitializeFTLEArray();
  Data_LoadedTMin = 0;
  Data_LoadedTMax = 0.5;
  AdvanceFTLESlides(0);
  testing::internal::GetCapturedStdout();
  // The slide file holds the state after the first interval: points still
  // inside have moved, the ones that left stay where the interval began.
  LoadFTLESlide(0);
  EXPECT_NEAR(At(4, 0, 0).pt.X[1], -0.2 * std::exp(-0.5), 1e-9);
  EXPECT_NEAR(At(2, 0, 0).pt.X[0], -0.6 * std::exp(0.5), 1e-9);
  EXPECT_EQ(At(1, 0, 0).pt.X[0], FTLE_CartMesh.XMin + FTLE_CartMesh.XDelta);
  EXPECT_EQ(At(1, 0, 0).pt.LeftDomain, 1);
  EXPECT_EQ(At(1, 0, 0).pt.LeftDomainTime, 0);  // exit times live in copies only
}

TEST_F(FlowTest, SlideOnAnIntervalBoundaryStartsWithAnEmptyWindow) {
  SetFlow([](Vec3 x) { return Vec3{x[0], -x[1], 0}; });
  Data_MeshBounds = {-1, 1, -1, 1, 0, 0};
  FTLE_CartMesh = FTLEMesh(-0.2, 0.2, 3, -0.2, 0.2, 3);
  Output_TStart = 0.5;
  FTLE_IntTLength = 0.5;
  EXPECT_EQ(Run(2),
            "Initiated FTLE output 0 at time 0.5\n"
            "Integrating FTLE grid initiated at 0.5 from 0.5 to 0.5...\n"
            " 9 points integrated.\n"
            "Integrating FTLE grid initiated at 0.5 from 0.5 to 1...\n"
            " 9 points integrated.\n"
            "Stopping FTLE output slide 0 and writing to output file.\n");
  EXPECT_NEAR(Field("ftle.0.bin")[4], 1, 1e-8);
}

TEST_F(FlowTest, ClippedSlideIsDividedByTheNominalLength) {
  SetFlow([](Vec3 x) { return Vec3{x[0], -x[1], 0}; });
  Data_MeshBounds = {-1, 1, -1, 1, 0, 0};
  FTLE_CartMesh = FTLEMesh(-0.2, 0.2, 3, -0.2, 0.2, 3);
  Output_TStart = 0.5;
  FTLE_IntTLength = 2;  // the data end at 1
  Run(2);
  EXPECT_NEAR(Field("ftle.0.bin")[4], 0.5 / 2, 1e-8);
  EXPECT_NEAR(Field("ftle_noT.0.bin")[4], 0.5, 1e-8);
}

TEST_F(FlowTest, VariationExportsAtTheFirstIntervalThenEveryFrequencyAndAtTheEnd) {
  SetFlow([](Vec3 x) { return Vec3{x[0], -x[1], 0}; });
  Data_MeshBounds = {-1, 1, -1, 1, 0, 0};
  FTLE_CartMesh = FTLEMesh(-0.2, 0.2, 3, -0.2, 0.2, 3);
  Data_TDelta = 0.25;
  FTLE_ComputeVariation = 1;
  FTLE_VariationOutFreq = 2;
  FTLE_IntTLength = 1;
  const std::string printed = Run(4);
  EXPECT_EQ(printed,
            "Initiated FTLE output 0 at time 0\n"
            "Integrating FTLE grid initiated at 0 from 0 to 0.25...\n"
            " 9 points integrated.\n"
            "Exporting FTLE values at integration length 0.250000.\n"
            "Integrating FTLE grid initiated at 0 from 0.25 to 0.5...\n"
            " 9 points integrated.\n"
            "Integrating FTLE grid initiated at 0 from 0.5 to 0.75...\n"
            " 9 points integrated.\n"
            "Exporting FTLE values at integration length 0.750000.\n"
            "Integrating FTLE grid initiated at 0 from 0.75 to 1...\n"
            " 9 points integrated.\n"
            "Stopping FTLE output slide 0 and writing to output file.\n");
  EXPECT_NEAR(Field("ftle_noT.0.bin")[4], 0.25, 1e-8);
  EXPECT_NEAR(Field("ftle_noT.1.bin")[4], 0.75, 1e-8);
  EXPECT_NEAR(Field("ftle_noT.2.bin")[4], 1, 1e-8);
  EXPECT_NEAR(Field("ftle.2.bin")[4], 1, 1e-8);
  EXPECT_TRUE(std::filesystem::exists(FTLESlideFileName(0)));
}

TEST_F(FlowTest, SlidesStartInTheIntervalThatHoldsTheirStart) {
  SetFlow([](Vec3 x) { return Vec3{x[0], -x[1], 0}; });
  Data_MeshBounds = {-1, 1, -1, 1, 0, 0};
  FTLE_CartMesh = FTLEMesh(-0.2, 0.2, 2, -0.2, 0.2, 2);
  Int_TimeDirection = -1;
  Data_FirstFrame = 2;
  Output_TStart = 1;
  Output_TRes = 2;
  Output_TDelta = 0.5;
  FTLE_IntTLength = 0.5;
  EXPECT_EQ(Run(2),
            "Initiated FTLE output 0 at time 1\n"
            "Integrating FTLE grid initiated at 1 from 1 to 0.5...\n"
            " 4 points integrated.\n"
            "Stopping FTLE output slide 0 and writing to output file.\n"
            "Initiated FTLE output 1 at time 0.5\n"
            "Integrating FTLE grid initiated at 0.5 from 0.5 to 0.5...\n"
            " 4 points integrated.\n"
            "Integrating FTLE grid initiated at 0.5 from 0.5 to 0...\n"
            " 4 points integrated.\n"
            "Stopping FTLE output slide 1 and writing to output file.\n");
  // Backward: slide 0 starts latest and takes the highest number.
  EXPECT_EQ(fixtures::ReadDoubles(OutPath("ftle.1.bin"))[0], 1);
  EXPECT_EQ(fixtures::ReadDoubles(OutPath("ftle.0.bin"))[0], 0.5);
  EXPECT_FALSE(std::filesystem::exists(FTLESlideFileName(0)));
  EXPECT_FALSE(std::filesystem::exists(FTLESlideFileName(1)));
}

}  // namespace

namespace {

using namespace ftle_fixtures;

// ComputeExitFTLE on its own: u = (x, -y), grid nodes x = -0.9 ... 0.9,
// positions as generated at t_from = 0.
class ExitEvaluationTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    SetFlow([](Vec3 x) { return Vec3{x[0], -x[1], 0}; });
    Data_MeshBounds = {-1, 1, -1, 1, 0, 0};
    FTLE_CartMesh = FTLEMesh(-0.9, 0.9, 7, -0.2, 0.2, 3);
    FillGrid([](Vec3 x) { return x; });
  }
};

TEST_F(ExitEvaluationTest, NeighbourLeavingFirstSetsTheTimeAndTCountsFromTheStart) {
  // The slide began before this interval; the point at x = 0.6 is said to
  // leave at 0.4, but its neighbour at 0.9 leaves near ln(1 / 0.9) first.
  FTLE_Launches = {{-0.2, 1, 1}};
  ComputeExitFTLE(0, 5, 1, 0, 0, 0.4);
  const FTLEPoint& p = At(5, 1, 0);
  EXPECT_EQ(p.HaveFTLE, 1);
  EXPECT_GT(p.FTLEwoT, 0.09);
  EXPECT_LT(p.FTLEwoT, 0.11);
  EXPECT_NEAR(p.FTLEwoT / p.FTLEwT - p.FTLEwoT, 0.2, 1e-9);
  // The grid records themselves are not moved.
  EXPECT_EQ(At(6, 1, 0).pt.X[0], FTLE_CartMesh.XMin + 6 * FTLE_CartMesh.XDelta);
  EXPECT_EQ(At(6, 1, 0).pt.LeftDomain, 0);
}

TEST_F(ExitEvaluationTest, LeavingAtTheSlideStartGivesZeros) {
  FTLE_Launches = {{0, 1, 1}};
  At(3, 1, 0).FTLEwT = At(3, 1, 0).FTLEwoT = 5;
  ComputeExitFTLE(0, 3, 1, 0, 0, 0);
  EXPECT_EQ(At(3, 1, 0).FTLEwT, 0);
  EXPECT_EQ(At(3, 1, 0).FTLEwoT, 0);
  EXPECT_EQ(At(3, 1, 0).HaveFTLE, 1);
}

TEST_F(ExitEvaluationTest, EdgePointUsesItsOwnAdvancedPosition) {
  // At i = 0 the forward difference needs only the neighbour at i = 1;
  // nothing leaves before 0.3 there, so the field is the rate.
  FTLE_Launches = {{0, 1, 1}};
  ComputeExitFTLE(0, 0, 0, 0, 0, 0.05);
  EXPECT_NEAR(At(0, 0, 0).FTLEwT, 1, 1e-8);
  EXPECT_NEAR(At(0, 0, 0).FTLEwoT, 0.05, 1e-9);
}

}  // namespace

namespace {

using namespace ftle_fixtures;

TEST_F(FlowTest, PointInBoundsButOffTheVelocityGridDoesNotStopTheExitEvaluation) {
  // The bounds reach past the velocity grid: the point at x = 1.05 gets no
  // velocity at its start and stays put; when its neighbour at 0.9 leaves,
  // the copy of the stranded point is not advanced.
  SetFlow([](Vec3 x) { return Vec3{x[0], -x[1], 0}; });
  Data_MeshBounds = {-1.1, 1.1, -1.1, 1.1, 0, 0};
  FTLE_CartMesh = FTLEMesh(0.75, 1.05, 3, -0.2, 0.2, 3);
  FTLE_IntTLength = 0.5;
  const std::string printed = Run(1);
  EXPECT_NE(printed.find(" 6 points integrated.\nStopping FTLE output slide 0"), std::string::npos)
      << printed;
  const std::vector<double> withT = Field("ftle.0.bin");
  ASSERT_EQ(withT.size(), 9u);
  EXPECT_NEAR(withT[3], 1, 1e-8);  // x = 0.75 on the middle line, evaluated at its exit
}

}  // namespace
