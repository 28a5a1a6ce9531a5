// Tracers of whole tarnwell runs in a flow whose paths are known: a
// solid-body rotation brings every tracer back to its start after one turn.
#include <cmath>
#include <numbers>

#include "e2e_fixtures.h"

namespace {

using e2e::MeshKind;

constexpr double kTurn = 2 * std::numbers::pi;  // one turn at angular speed 1

struct RotationCase {
  const char* name;
  MeshKind kind;
  int intType;       // 0 Euler, 1 Runge-Kutta 4, 2 Runge-Kutta-Fehlberg
  double coarse;     // time step, or the accuracy of the adaptive integrator
  double fine;       // the same, smaller
  double ratioLow;   // the error of the coarse run over that of the fine run
  double ratioHigh;  // lies between these
  double fineError;  // and the fine run's error stays below this
};
void PrintTo(const RotationCase& c, std::ostream* os) {
  *os << c.name;
}

class SolidBodyRotation : public testing::TestWithParam<RotationCase> {
 protected:
  // Largest distance between a tracer's start and its position after one
  // turn, for tracers on a 3 x 3 grid of radius up to 0.7.
  double ErrorAfterOneTurn(double setting) {
    const RotationCase& c = GetParam();
    fixtures::TempDir dir;
    e2e::FlowData data;
    data.kind = c.kind;
    data.flow = examples::SolidBodyRotation(1.0);
    examples::Params p = e2e::WriteFlowData(dir.path(), data);
    p.Set("Trace_Compute", 1).Set("Trace_IntTLength", kTurn);
    p.Set("Output_TRes", 2).Set("Output_TDelta", kTurn);
    examples::SetGrid(p, "Trace", examples::MakeGrid(-0.5, 0.5, 3, -0.5, 0.5, 3));
    p.Set("Int_Type", c.intType);
    if (c.intType == 2)
      p.Set("Int_Accuracy", setting).Set("Int_MaxTimeStep", 0.5).Set("Int_MinTimeStep", 1e-6);
    else
      p.Set("Int_TimeStep", setting);
    e2e::RunParams(dir.path(), p);
    const std::vector<double> start = fixtures::ReadDoubles(dir / "results/tracers.0.bin");
    const std::vector<double> end = fixtures::ReadDoubles(dir / "results/tracers.1.bin");
    EXPECT_EQ(start.size(), 1 + 9 * 3u);
    EXPECT_EQ(end.size(), start.size());
    if (start.size() != end.size() || start.size() != 28) return NAN;
    EXPECT_DOUBLE_EQ(start[0], 0);
    EXPECT_NEAR(end[0], kTurn, 1e-12);
    double worst = 0;
    for (size_t n = 1; n + 2 < start.size(); n += 3)
      worst = std::max(worst, std::hypot(end[n] - start[n], end[n + 1] - start[n + 1]));
    return worst;
  }
};

// Halving the step divides the error of a method of order p by 2^p: 2 for
// Euler, 16 for Runge-Kutta 4. The adaptive integrator's error follows the
// accuracy asked for: a hundred times stricter gives about a hundred times
// less (the error estimate is not scaled by the step, so it acts as a bound
// per unit of time).
TEST_P(SolidBodyRotation, TracersComeBackToTheirStartToTheIntegratorsOrder) {
  const RotationCase& c = GetParam();
  const double coarse = ErrorAfterOneTurn(c.coarse);
  const double fine = ErrorAfterOneTurn(c.fine);
  EXPECT_LT(fine, c.fineError);
  EXPECT_GT(fine, 0);  // a rotation integrated exactly would hide the order
  EXPECT_GE(coarse / fine, c.ratioLow) << "coarse " << coarse << ", fine " << fine;
  EXPECT_LE(coarse / fine, c.ratioHigh) << "coarse " << coarse << ", fine " << fine;
}

const RotationCase kRotationCases[] = {
    {"grid_euler", MeshKind::Grid2D, 0, 0.02, 0.01, 1.8, 2.2, 0.03},
    {"grid_rk4", MeshKind::Grid2D, 1, 0.2, 0.1, 13, 19, 1e-5},
    {"grid_rkf", MeshKind::Grid2D, 2, 1e-5, 1e-7, 30, 300, 1e-6},
    {"triangles_euler", MeshKind::Triangles, 0, 0.02, 0.01, 1.8, 2.2, 0.03},
    {"triangles_rk4", MeshKind::Triangles, 1, 0.2, 0.1, 13, 19, 1e-5},
    {"triangles_rkf", MeshKind::Triangles, 2, 1e-5, 1e-7, 30, 300, 1e-6},
};
INSTANTIATE_TEST_SUITE_P(Integrators, SolidBodyRotation, testing::ValuesIn(kRotationCases),
                         [](const testing::TestParamInfo<RotationCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
