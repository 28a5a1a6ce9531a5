// The adaptive integrator: Fehlberg's fourth-order solution, acceptance at
// the minimum step, error control, and the rules that shrink and grow the
// step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"

namespace {

using namespace flow_fixtures;

// The fourth-order solution of the pair multiplies the solution of
// dx/dt = lambda x by this polynomial of z = lambda h per step.
double FehlbergFourthOrder(double z) {
  return 1 + z + z * z / 2 + z * z * z / 6 + z * z * z * z / 24 + std::pow(z, 5) / 104;
}

class RKFTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetFlow();
    SetCartesianFlow(2, Grid(0, 4, 5, 0, 4, 5), 0, 1, [](const Vec3& x, int) {
      return Vec3{x[0], -x[1], 0};
    });
  }
};

// Steps at the minimum are taken whatever their error: two steps of 0.5.
TEST_F(RKFTest, StepAtTheMinimumIsAcceptedWhateverItsError) {
  Int_MinTimeStep = Int_MaxTimeStep = 0.5;
  Int_Accuracy = 1e-12;
  LagrangianPoint pt = PointAt({1, 1, 0});
  EXPECT_EQ(Integrate_RKF(pt, 0, 1), 1);
  EXPECT_NEAR(pt.X[0], std::pow(FehlbergFourthOrder(0.5), 2), 1e-13);
  EXPECT_NEAR(pt.X[1], std::pow(FehlbergFourthOrder(-0.5), 2), 1e-13);
}

// One step of 1 would be 2.4e-4 off; error control brings it near the
// requested accuracy, forward and backward.
TEST_F(RKFTest, ErrorControlKeepsThePathAccurate) {
  Int_MinTimeStep = 1e-6;
  Int_MaxTimeStep = 1;
  Int_Accuracy = 1e-9;
  LagrangianPoint pt = PointAt({1, 1, 0});
  EXPECT_EQ(Integrate_RKF(pt, 0, 1), 1);
  EXPECT_NEAR(pt.X[0], std::exp(1.0), 1e-8);
  EXPECT_NEAR(pt.X[1], std::exp(-1.0), 1e-8);
  EXPECT_EQ(Integrate_RKF(pt, 1, 0), 0);
  EXPECT_NEAR(pt.X[0], 1, 1e-8);
  EXPECT_NEAR(pt.X[1], 1, 1e-8);
}

// ---- Shrinking and growing the step ------------------------------------------------------
//
// The flow is u = (1, v(x)) with v made of kinks gamma max(0, x - k), so a
// stage at time t + c h stands at x = t + c h. v is linear between kinks, and
// the error estimate of an attempt comes only from stages on both sides of a
// kink; with a kink between the stages at 12/13 h and h it is
// gamma (x + h - k) / 50. The data run to x = 5 but the domain bounds stop at
// a chosen XMax just beyond the path to be measured: the first step that
// passes it is undone, and the returned time is where that step started, the
// sum of the accepted steps before it.

struct Kink {
  double at, slope;
};

struct StepRuleCase {
  const char* name;
  double maxStep, minStep;
  std::vector<Kink> kinks;
  double gridEnd;  // last grid node in x
  double boundsEnd;
  double reached;
  double tolerance;
};

void PrintTo(const StepRuleCase& c, std::ostream* os) {
  *os << c.name;
}

const StepRuleCase kStepRules[] = {
    // h = 1 sees E = 80 and S = 0.05: the retry is at a tenth of the step.
    {"shrinks_by_at_most_ten", 1, 0.002, {{0.96, 1e5}}, 5, 0.101, 0.1, 1e-12},
    {"shrinks_no_lower_than_the_minimum", 1, 0.3, {{0.96, 1e5}}, 5, 0.301, 0.3, 1e-12},
    // h = 4 sees E = 1.5e-3, just over the accuracy, so S = (4/3)^(1/4) >= 1:
    // the step is halved.
    {"halves_when_the_factor_is_not_below_one", 4, 0.002, {{3.75, 0.3}}, 5, 2.001, 2, 1e-12},
    // After the cut to 0.1 a kink at 0.095 gives S = 8.4: the next step is
    // 0.4, not 0.84, so the point reaches 0.5.
    {"grows_by_at_most_four", 1, 0.002, {{0.96, 1e5}, {0.095, 1e-4}}, 5, 0.501, 0.5, 1e-12},
    // S = 0.7 cuts 1 to 0.7; then S = 5.4 would give 2.8, but the step stops
    // at the maximum 1, so the point passes 1.7.
    {"grows_no_further_than_the_maximum",
     1,
     0.002,
     {{0.925, 1.389}, {0.68, 1e-3}},
     5,
     1.701,
     1.7,
     1e-3},
    // The first attempt's last stage lies beyond the grid: the attempt is
    // dropped before its error is judged.
    {"stage_outside_ends_before_the_error_is_judged", 1, 0.002, {{0.96, 1e5}}, 0.98, 0.98, 0, 0},
};

class StepRuleTest : public testing::Test, public testing::WithParamInterface<StepRuleCase> {
 protected:
  void SetUp() override { ResetFlow(); }
};

TEST_P(StepRuleTest, AcceptedStepsEndWhereExpected) {
  const StepRuleCase& c = GetParam();
  const std::vector<Kink> kinks = c.kinks;
  const int nodes = static_cast<int>(std::lround(c.gridEnd / 0.005)) + 1;
  // Tall in y, so that the fast cross flow beyond a kink keeps every stage inside.
  SetCartesianFlow(2, Grid(0, c.gridEnd, nodes, -1e4, 1e4, 2), 0, 10, [&kinks](const Vec3& x, int) {
    double v = 0;
    for (const Kink& k : kinks) v += k.slope * std::max(0.0, x[0] - k.at);
    return Vec3{1, v, 0};
  });
  Data_MeshBounds.XMax = c.boundsEnd;
  Int_MaxTimeStep = c.maxStep;
  Int_MinTimeStep = c.minStep;
  Int_Accuracy = 1e-3;
  LagrangianPoint pt = PointAt({0, 0, 0});

  const double reached = Integrate_RKF(pt, 0, 10);
  EXPECT_NEAR(reached, c.reached, c.tolerance);
  EXPECT_EQ(pt.LeftDomain, 1);
  EXPECT_EQ(pt.LeftDomainTime, reached);
  EXPECT_NEAR(pt.X[0], reached, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(RKF, StepRuleTest, testing::ValuesIn(kStepRules),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
