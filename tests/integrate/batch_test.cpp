// AdvectBatch: points advanced together end exactly where Advect takes them
// one after another, whatever each meets on the way, and a failure is the
// one Advect on the points in order meets first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "common/common.h"
#include "control/control.h"
#include "integrate/flow_fixtures.h"
#include "integrate/integrate.h"
#include "integrate/same_bits.h"

namespace {

using namespace flow_fixtures;

LagrangianPoint Start(double x, double y, double z) {
  LagrangianPoint pt = PointAt({x, y, z});
  // A launch velocity with a w, which a 2D point must not keep.
  pt.V[0] = 0.2, pt.V[1] = -0.1, pt.V[2] = 0.7;
  return pt;
}

// ---- Batches against one point at a time ----------------------------------------------------

// A time-dependent flow mostly towards +x, with a w column in 2D as a plane
// cut from a 3D solution carries. Cells are coarse (0.125 and 0.2), so that
// points cross several in an interval and many leave.
void UseFlow(int dims) {
  if (dims == 2) {
    SetCartesianFlow(2, Grid(0, 1, 9, 0, 1, 9), 0, 1, [](const Vec3& x, int slot) {
      return Vec3{0.35 + 0.3 * x[1] + 0.05 * slot, 0.4 * std::sin(3 * x[0]) - 0.15 + 0.05 * slot,
                  0.3};
    });
  } else {
    SetCartesianFlow(3, Grid(0, 1, 6, 0, 1, 6, 0, 1, 6), 0, 1, [](const Vec3& x, int slot) {
      return Vec3{0.3 + 0.2 * x[2] + 0.05 * slot, 0.3 * std::sin(3 * x[0]) - 0.1,
                  0.25 * std::cos(2 * x[1]) - 0.1 + 0.05 * slot};
    });
  }
}

// Points that stay inside, leave through several faces forward or backward,
// start outside the grid without knowing it, start on node lines (the first,
// an inner one and the last), and one that left before the call.
std::vector<LagrangianPoint> Pool(int dims, bool extrapolate) {
  const double z = dims == 3 ? 0.5 : 0;
  std::vector<LagrangianPoint> pool = {
      Start(0.2, 0.45, z),
      Start(0.85, 0.6, dims == 3 ? 0.9 : 0),
      Start(0.1, 0.05, z),
      Start(1.2, 0.5, z),
      Start(1, 0.25, z),
      Start(0, 0.5, dims == 3 ? 0.1 : 0),
      Start(0.625, 0.375, z),
      Start(0.45, 0.95, z),
      Start(0.7, 0.2, dims == 3 ? 0.6 : 0),
  };
  // Without extrapolation such a point stops the run (see the failures).
  if (extrapolate) {
    LagrangianPoint left = Start(0.5, 0.5, z);
    left.LeftDomain = 1;
    left.LeftDomainTime = 0.05;
    pool.insert(pool.begin() + 4, left);
  }
  return pool;
}

enum Direction { kForward, kBackward, kStill };

// The instruction set of a test's batches, for the test alone.
class WithLanes {
 protected:
  // False when the processor lacks the set.
  bool Use(Lanes lanes) {
    if (!LanesSupported(lanes)) return false;
    UseLanes(lanes);
    return true;
  }
  ~WithLanes() { UseLanes(before_); }

 private:
  Lanes before_ = LanesInUse();
};

using BatchCase =
    std::tuple<int /*Int_Type*/, int /*dims*/, Direction, bool /*extrapolate*/, Lanes>;

class BatchTest : public testing::TestWithParam<BatchCase>, WithLanes {
 protected:
  void SetUp() override {
    if (!Use(std::get<4>(GetParam()))) GTEST_SKIP() << "the processor lacks these instructions";
    ResetFlow();
    // 0.75 is no whole number of steps: the last one lands on t2.
    Int_TimeStep = 0.07;
  }
};

TEST_P(BatchTest, EveryPointEndsAsAdvectLeavesIt) {
  const auto [type, dims, direction, extrapolate, lanes] = GetParam();
  UseFlow(dims);
  Int_Type = type;
  Int_Extrapolate = extrapolate ? 1 : 0;
  double t1 = 0.1, t2 = 0.85;
  if (direction == kBackward) std::swap(t1, t2);
  if (direction == kStill) t2 = t1;
  // The batch is in fact advanced in lock-step, unless nothing moves.
  EXPECT_EQ(LockStepApplies(t1, t2), direction != kStill);

  const std::vector<LagrangianPoint> pool = Pool(dims, extrapolate);
  const int size = static_cast<int>(pool.size());
  int left = 0, stayed = 0;
  for (int n = 1; n <= kAdvectBatch; ++n)
    for (int first = 0; first < size; ++first) {
      LagrangianPoint alone[kAdvectBatch], together[kAdvectBatch];
      LagrangianPoint* batch[kAdvectBatch];
      for (int b = 0; b < n; ++b) {
        alone[b] = together[b] = pool[static_cast<size_t>((first + b) % size)];
        batch[b] = &together[b];
        Advect(alone[b], t1, t2);
      }
      AdvectBatch(batch, n, t1, t2);
      for (int b = 0; b < n; ++b) {
        EXPECT_TRUE(SameBits(together[b], alone[b]))
            << n << " points from " << first << ", point " << b;
        (alone[b].LeftDomain ? left : stayed) += 1;
      }
    }
  // The pool meets both outcomes on the way.
  if (direction != kStill) {
    EXPECT_GT(left, 0);
    EXPECT_GT(stayed, 0);
  }
}

std::string CaseName(const testing::TestParamInfo<BatchCase>& info) {
  const auto [type, dims, direction, extrapolate, lanes] = info.param;
  const char* way[] = {"forward", "backward", "still"};
  return std::string(type == 1 ? "rk4" : "euler") + "_" + std::to_string(dims) + "d_" +
         way[direction] + (extrapolate ? "_extrapolated" : "") + "_" + LanesName(lanes);
}

INSTANTIATE_TEST_SUITE_P(
    Advect, BatchTest,
    testing::Combine(testing::Values(0, 1), testing::Values(2, 3),
                     testing::Values(kForward, kBackward, kStill), testing::Bool(),
                     testing::Values(Lanes::kScalar, Lanes::kAvx2, Lanes::kAvx512)),
    CaseName);

// ---- Failures -------------------------------------------------------------------------------

// u = (2, 0, 0) on [0, 8]^2 (by [0, 2] in 3D) with nodes 1 apart, but not a
// number on the nodes over (6, 4): a point whose samples reach a cell around
// them gets a position that is not a number. Point 2 starts in such a cell
// and fails in its first step; point 1 reaches one at x = 5 only after 2.25.
// Points 0 and 3 pass below and above and leave through x = 8, unless the
// data end first, at 2: then point 0, still inside, fails first in order.
struct FailureCase {
  const char* name;
  int type;
  int dims;
  double dataEnd;
  int failing;          // the point whose failure ends the run
  std::string message;  // its message, not point 2's
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

const FailureCase kFailures[] = {
    {"euler_2d", 0, 2, 4, 1,
     "Position is not a finite number at time 2.5 in function Integrate_Euler()"},
    {"rk4_2d", 1, 2, 4, 1,
     "Position is not a finite number at time 2.25 in function Integrate_RK4()"},
    {"euler_3d", 0, 3, 4, 1,
     "Position is not a finite number at time 2.5 in function Integrate_Euler()"},
    {"rk4_3d", 1, 3, 4, 1,
     "Position is not a finite number at time 2.25 in function Integrate_RK4()"},
    {"euler_beyond_the_data", 0, 2, 2, 0, "tloc must be between 0 and 1"},
    {"rk4_beyond_the_data", 1, 3, 2, 0, "tloc must be between 0 and 1"},
};

using FailureRow = std::tuple<FailureCase, Lanes>;

class BatchFailureTest : public testing::TestWithParam<FailureRow>, WithLanes {
 protected:
  void SetUp() override {
    if (!Use(std::get<1>(GetParam()))) GTEST_SKIP() << "the processor lacks these instructions";
    const FailureCase& c = std::get<0>(GetParam());
    ResetFlow();
    if (c.dims == 2)
      SetCartesianFlow(2, Grid(0, 8, 9, 0, 8, 9), 0, c.dataEnd, Uniform({2, 0, 0}));
    else
      SetCartesianFlow(3, Grid(0, 8, 9, 0, 8, 9, 0, 2, 3), 0, c.dataEnd, Uniform({2, 0, 0}));
    for (auto& slot : CartVelArray)
      for (int k = 0; k < Vel_CartMesh.ZRes; ++k)
        slot[3 * static_cast<size_t>(6 + 9 * (4 + 9 * k))] =
            std::numeric_limits<double>::quiet_NaN();
    Int_TimeStep = 0.25;
    Int_Extrapolate = 1;
    Int_Type = c.type;
    const double z = c.dims == 3 ? 0.5 : 0;
    start_[0] = Start(0.5, 1.5, z);
    start_[1] = Start(0.5, 4.5, z);
    start_[2] = Start(5.5, 4.5, z);
    start_[3] = Start(2.5, 6.5, z);
    for (int b = 0; b < 4; ++b) {
      points_[b] = start_[b];
      batch_[b] = &points_[b];
    }
  }

  LagrangianPoint start_[4], points_[4];
  LagrangianPoint* batch_[4];
};

TEST_P(BatchFailureTest, StopsTheRunWithTheFirstFailureInOrder) {
  EXPECT_EXIT(AdvectBatch(batch_, 4, 0, 4), testing::ExitedWithCode(1),
              Fatal(std::get<0>(GetParam()).message));
}

// On a thread that captures failures (a worker's), the failure comes back
// with the points as Advect one after another leaves them: those before the
// failing one advanced, the failing one as far as it got, the rest untouched.
TEST_P(BatchFailureTest, HandsTheFirstFailureInOrderToTheCapturingThread) {
  const bool before = fatal_detail::CaptureFailuresOnThisThread(true);
  LagrangianPoint alone[4] = {start_[0], start_[1], start_[2], start_[3]};
  std::string message = "none", aloneMessage = "none";
  int failing = 0;
  try {
    for (; failing < 4; ++failing) Advect(alone[failing], 0, 4);
  } catch (const fatal_detail::WorkerFailure& f) {
    aloneMessage = f.message;
  }
  try {
    AdvectBatch(batch_, 4, 0, 4);
  } catch (const fatal_detail::WorkerFailure& f) {
    message = f.message;
  }
  EXPECT_TRUE(fatal_detail::CaptureFailuresOnThisThread(before));
  const FailureCase& c = std::get<0>(GetParam());
  EXPECT_EQ(failing, c.failing);
  EXPECT_EQ(aloneMessage, c.message);
  EXPECT_EQ(message, c.message);
  for (int b = 0; b < 4; ++b) EXPECT_TRUE(SameBits(points_[b], alone[b])) << b;
}

INSTANTIATE_TEST_SUITE_P(Advect, BatchFailureTest,
                         testing::Combine(testing::ValuesIn(kFailures),
                                          testing::Values(Lanes::kScalar, Lanes::kAvx2,
                                                          Lanes::kAvx512)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) + "_" +
                                  LanesName(std::get<1>(row.param));
                         });

}  // namespace
