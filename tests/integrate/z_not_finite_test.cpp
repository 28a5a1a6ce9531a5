// A 2D point whose z stops being a number, through the w column of the frames:
// the stage loops on Cartesian data test z apart from x and y, and the domain
// test after a step relies on finite bounds, so these paths are tested here.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"

namespace {

using namespace flow_fixtures;

struct ZCase {
  const char* name;
  Integrator integrator;
  double w;          // of the whole field
  double t1;         // the data cover [0, 1]
  bool openZBounds;  // domain bounds in z infinite
  std::string message;
};

void PrintTo(const ZCase& c, std::ostream* os) {
  *os << c.name;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const ZCase kCases[] = {
    {"rk4_second_stage", kRK4, kInf, 0, false,
     "Position is not a finite number at time 0.125 in function Integrate_RK4()"},
    {"rkf_second_stage", kRKF, kNaN, 0, false,
     "Position is not a finite number at time 0.0625 in function Integrate_RKF()"},
    // The second stage lies past the data as well: the position is tested
    // before the interpolation looks at the time.
    {"rk4_second_stage_past_the_data", kRK4, kNaN, 0.9, false,
     "Position is not a finite number at time 1.025 in function Integrate_RK4()"},
    {"euler_end_of_step", kEuler, kInf, 0, false,
     "Position is not a finite number at time 0.25 in function Integrate_Euler()"},
    // z = inf is within bounds that reach infinity; it is still not a number
    // the run can go on with.
    {"euler_end_of_step_open_bounds", kEuler, kInf, 0, true,
     "Position is not a finite number at time 0.25 in function Integrate_Euler()"},
};

class ZNotFiniteTest : public testing::TestWithParam<ZCase> {
 protected:
  void SetUp() override {
    ResetFlow();
    Int_TimeStep = Int_MaxTimeStep = 0.25;
    Int_MinTimeStep = 0.001;
    Int_Accuracy = 1e-6;
  }
};

TEST_P(ZNotFiniteTest, StopsTheRun) {
  const ZCase& c = GetParam();
  SetCartesianFlow(2, Grid(0, 4, 5, 0, 4, 5), 0, 1, Uniform({0.1, 0, c.w}));
  if (c.openZBounds) {
    Data_MeshBounds.ZMin = -kInf;
    Data_MeshBounds.ZMax = kInf;
  }
  LagrangianPoint pt = PointAt({1.5, 1.5, 0});
  auto run = [&] {
    if (c.integrator == kEuler) Integrate_Euler(pt, c.t1, 2);
    if (c.integrator == kRK4) Integrate_RK4(pt, c.t1, 2);
    if (c.integrator == kRKF) Integrate_RKF(pt, c.t1, 2);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(1), Fatal(c.message));
}

INSTANTIATE_TEST_SUITE_P(Integrators, ZNotFiniteTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
