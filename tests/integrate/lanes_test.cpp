// SIMD lanes: a queue longer than the lanes, whose points leave at every
// moment of the interval, so that lanes take new points while the others
// are part-way, and whose last steps are cut to land on t2. Every point ends
// as Advect alone leaves it, bit for bit, on every instruction set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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

using LanesCase =
    std::tuple<Lanes, int /*Int_Type*/, int /*dims*/, bool /*backward*/, bool /*extrapolate*/>;

class LanesTest : public testing::TestWithParam<LanesCase> {
 protected:
  void SetUp() override {
    if (!LanesSupported(std::get<0>(GetParam())))
      GTEST_SKIP() << "the processor lacks " << LanesName(std::get<0>(GetParam()));
    ResetFlow();
    before_ = LanesInUse();
    UseLanes(std::get<0>(GetParam()));
  }
  void TearDown() override { UseLanes(before_); }

  Lanes before_ = Lanes::kScalar;
};

// A flow across the unit square (cube) towards +x, faster at the top, that
// turns a little in y (and z): points leave through x = 1 forward and x = 0
// backward at times spread over the interval, some through y = 0 or 1.
void UseFlow(int dims) {
  if (dims == 2) {
    SetCartesianFlow(2, Grid(0, 1, 11, 0, 1, 9), 0, 2, [](const Vec3& x, int slot) {
      return Vec3{0.3 + 0.5 * x[1] + 0.1 * slot, 0.2 * std::sin(5 * x[0]) - 0.05 * slot, 0.4};
    });
  } else {
    SetCartesianFlow(3, Grid(0, 1, 7, 0, 1, 6, 0, 1, 5), 0, 2, [](const Vec3& x, int slot) {
      return Vec3{0.3 + 0.4 * x[1] + 0.1 * slot, 0.2 * std::sin(5 * x[0]) - 0.05 * slot,
                  0.15 * std::cos(4 * x[1]) - 0.05 * slot};
    });
  }
}

// kAdvectBatch points scattered over the domain, some on node lines, on the
// first and the last node of an axis, and on a corner.
std::vector<LagrangianPoint> Queue(int dims) {
  std::vector<LagrangianPoint> queue;
  for (int i = 0; i < kAdvectBatch; ++i) {
    Vec3 x = {std::fmod(0.6180339887 * i + 0.05, 1.0), std::fmod(0.3819660113 * i + 0.1, 1.0),
              dims == 3 ? std::fmod(0.7548776662 * i + 0.2, 1.0) : 0};
    if (i % 9 == 4) x[0] = 0.5;  // a node line of x
    if (i % 11 == 6) x[1] = 0.25;
    if (i == 7) x[0] = 1;
    if (i == 12) x[0] = 0;
    if (i == 20) x = {1, 1, dims == 3 ? 1.0 : 0};
    LagrangianPoint pt = PointAt(x);
    // A launch velocity with a w, which a 2D point must not keep.
    pt.V[0] = 0.2, pt.V[1] = -0.1, pt.V[2] = 0.7;
    queue.push_back(pt);
  }
  return queue;
}

TEST_P(LanesTest, EveryPointOfTheQueueEndsAsAdvectLeavesIt) {
  const auto [lanes, type, dims, backward, extrapolate] = GetParam();
  UseFlow(dims);
  Int_Type = type;
  Int_Extrapolate = extrapolate ? 1 : 0;
  // 1.55 is no whole number of steps: every lane's last step lands on t2,
  // those that started late as well.
  Int_TimeStep = 0.07;
  double t1 = 0.05, t2 = 1.6;
  if (backward) std::swap(t1, t2);

  const std::vector<LagrangianPoint> queue = Queue(dims);
  std::vector<LagrangianPoint> alone = queue, together = queue;
  LagrangianPoint* batch[kAdvectBatch];
  for (int b = 0; b < kAdvectBatch; ++b) {
    Advect(alone[static_cast<size_t>(b)], t1, t2);
    batch[b] = &together[static_cast<size_t>(b)];
  }
  AdvectBatch(batch, kAdvectBatch, t1, t2);
  for (int b = 0; b < kAdvectBatch; ++b)
    EXPECT_TRUE(SameBits(together[static_cast<size_t>(b)], alone[static_cast<size_t>(b)]))
        << "point " << b;

  // Points of the first lanes leave early and late, and others finish, so
  // lanes take new points at several moments; without extrapolation no
  // point is carried on, and the exits show as they are.
  int early = 0, late = 0, through = 0;
  const double middle = (t1 + t2) / 2;
  for (int b = 0; b < kAdvectBatch; ++b) {
    const LagrangianPoint& pt = alone[static_cast<size_t>(b)];
    if (!pt.LeftDomain) {
      ++through;
      continue;
    }
    if (b >= 16) continue;
    const bool first = backward ? pt.LeftDomainTime > middle : pt.LeftDomainTime < middle;
    (first ? early : late) += 1;
  }
  EXPECT_GT(early, 0);
  EXPECT_GT(late, 0);
  EXPECT_GT(through, 0);
}

std::string CaseName(const testing::TestParamInfo<LanesCase>& info) {
  const auto [lanes, type, dims, backward, extrapolate] = info.param;
  return std::string(LanesName(lanes)) + "_" + (type == 1 ? "rk4" : "euler") + "_" +
         std::to_string(dims) + "d_" + (backward ? "backward" : "forward") +
         (extrapolate ? "_extrapolated" : "");
}

INSTANTIATE_TEST_SUITE_P(Queues, LanesTest,
                         testing::Combine(testing::Values(Lanes::kScalar, Lanes::kAvx2,
                                                          Lanes::kAvx512),
                                          testing::Values(0, 1), testing::Values(2, 3),
                                          testing::Bool(), testing::Bool()),
                         CaseName);

}  // namespace
