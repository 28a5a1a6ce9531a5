// The largest eigenvalue, the tensor, the exponent rule and the finite
// differences over stored positions.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "ftle/ftle_fixtures.h"

namespace {

using namespace ftle_fixtures;

// Largest eigenvalue of a symmetric 3 x 3 matrix by the trigonometric
// solution of its characteristic cubic.
double ClosedFormMaxEigenvalue(const double a[3][3]) {
  // Sum of the squared entries above the diagonal. It is zero for a diagonal matrix, whose
  // eigenvalues are its diagonal entries; returning early then also avoids dividing by p = 0 for a
  // multiple of the identity.
  const double p1 = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
  const double q = (a[0][0] + a[1][1] + a[2][2]) / 3;
  if (p1 == 0) return std::max({a[0][0], a[1][1], a[2][2]});
  // Sum of the squares of all entries of a - q I; the off-diagonal part counts twice because each
  // entry has a mirror image.
  const double p2 = (a[0][0] - q) * (a[0][0] - q) + (a[1][1] - q) * (a[1][1] - q) +
                    (a[2][2] - q) * (a[2][2] - q) + 2 * p1;
  const double p = std::sqrt(p2 / 6);
  double b[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) b[r][c] = (a[r][c] - (r == c ? q : 0)) / p;
  // Shifting by q and dividing by p turns the characteristic cubic into one whose roots are 2
  // cos(t), with cos(3 t) = det / 2.
  const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                     b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                     b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
  // Rounding can push det / 2 just past 1 or -1, where acos would return NaN.
  const double r = std::clamp(det / 2, -1.0, 1.0);
  // acos(r) / 3 lies in [0, pi/3], which picks the largest of the three roots. For {{2, 1, 0}, {1,
  // 2, 0}, {0, 0, 1}}: q = 5/3, p = 2/3, det = 2, r = 1, giving 5/3 + 4/3 = 3.
  return q + 2 * p * std::cos(std::acos(r) / 3);
}

// Largest absolute row sum, used to scale the tolerance to the size of the matrix.
double RowSumNorm(const double a[3][3]) {
  // Bounds every eigenvalue in magnitude.
  double norm = 0;
  for (int r = 0; r < 3; ++r)
    norm = std::max(norm, std::fabs(a[r][0]) + std::fabs(a[r][1]) + std::fabs(a[r][2]));
  return norm;
}

TEST(MaxEigenvalueTest, AgreesWithClosedFormOnRandomSymmetricMatrices) {
  // The fixed seed repeats the same sequence on every run, so a reported trial number can be
  // reproduced.
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> entry(-1, 1);
  std::uniform_int_distribution<int> exponent(-6, 6);
  for (int trial = 0; trial < 2000; ++trial) {
    // Magnitudes run from 1e-6 to 1e6, which is why the bound below is relative to the norm and
    // not absolute.
    const double scale = std::pow(10.0, exponent(rng));
    double a[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = r; c < 3; ++c) a[r][c] = a[c][r] = scale * entry(rng);
    // Every fourth one is a 2D tensor: zero third row and column.
    if (trial % 4 == 3) a[0][2] = a[2][0] = a[1][2] = a[2][1] = a[2][2] = 0;
    // MaxEigenvalue takes a non-const array, so it gets a copy; a itself is still needed for the
    // closed form and the tolerance.
    double work[3][3];
    std::memcpy(work, a, sizeof a);
    const double expected = ClosedFormMaxEigenvalue(a);
    const double got = MaxEigenvalue(work);
    // The cubic loses relative accuracy near repeated roots; keep to
    // matrices where it is reliable to far better than the bound.
    ASSERT_NEAR(got, expected, 1e-12 * RowSumNorm(a)) << "trial " << trial;
  }
}

struct EigenCase {
  const char* name;
  double a[3][3];
  double largest;
};
// GoogleTest picks this overload up by argument type and shows the row's name in messages instead
// of its raw bytes.
void PrintTo(const EigenCase& c, std::ostream* os) {
  *os << c.name;
}

const EigenCase kEigenCases[] = {
    {"diagonal_unsorted", {{3, 0, 0}, {0, -1, 0}, {0, 0, 7}}, 7},
    {"zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0},
    {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
    {"last_row_already_reduced", {{2, 1, 0}, {1, 2, 0}, {0, 0, 1}}, 3},
    {"last_row_decoupled_and_largest", {{2, 1, 0}, {1, 2, 0}, {0, 0, 5}}, 5},
    {"all_negative", {{-2, 1, 0}, {1, -2, 0}, {0, 0, -5}}, -1},
    {"rank_one_of_ones", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 3},
    {"double_root_above", {{2, 1, 1}, {1, 2, 1}, {1, 1, 2}}, 4},
    {"double_root_largest", {{3, -1, -1}, {-1, 3, -1}, {-1, -1, 3}}, 4},
    {"negative_next_to_diagonal", {{1, -2, 0}, {-2, 1, -3}, {0, -3, 1}}, 1 + std::sqrt(13.0)},
    {"huge_entries_do_not_overflow",
     {{1e200, 1e200, 0}, {1e200, 1e200, 1e200}, {0, 1e200, 1e200}},
     (1 + std::numbers::sqrt2) * 1e200},
    {"tiny_entries_do_not_underflow",
     {{1e-200, 1e-200, 0}, {1e-200, 1e-200, 1e-200}, {0, 1e-200, 1e-200}},
     (1 + std::numbers::sqrt2) * 1e-200},
};

class MaxEigenvalueCaseTest : public testing::TestWithParam<EigenCase> {};

TEST_P(MaxEigenvalueCaseTest, FindsTheLargest) {
  const EigenCase& c = GetParam();
  double a[3][3];
  std::memcpy(a, c.a, sizeof a);
  const double got = MaxEigenvalue(a);
  // The 1e-300 leaves some tolerance when the expected value is 0, yet is far below the 1e-214 or
  // so allowed for the tiny row, so it does not loosen that case.
  EXPECT_NEAR(got, c.largest, 1e-14 * std::fabs(c.largest) + 1e-300);
  EXPECT_TRUE(std::isfinite(got));
}

INSTANTIATE_TEST_SUITE_P(Matrices, MaxEigenvalueCaseTest, testing::ValuesIn(kEigenCases),
                         RowName());

TEST(MaxEigenvalueDeathTest, NotANumberNeverConvergesAndStops) {
  double a[3][3] = {{NAN, 1, 0}, {1, 2, 1}, {0, 1, 3}};
  // EXPECT_EXIT runs the call in a child process, so its exit with status 1 does not end the test
  // program.
  EXPECT_EXIT(MaxEigenvalue(a), testing::ExitedWithCode(1),
              ErrorRegex("Too many iterations in tqli"));
}

TEST(CauchyGreenTensorTest, SumsTheRowsFromTheFirst) {
  // 1 + 2^-53 rounds back to 1, so only first-to-last order leaves C[0][1]
  // at exactly 1; summing the two small products first would give 1 + 2^-52.
  const double tiny = std::ldexp(1.0, -53);
  // C[0][1] adds the row products of columns 0 and 1: 1, tiny and tiny. Column 1 holds three ones,
  // hence C[1][1] = 3, and the zero third column clears the rest of C.
  const double F[3][3] = {{1, 1, 0}, {tiny, 1, 0}, {tiny, 1, 0}};
  double C[3][3];
  CauchyGreenTensor(F, C);
  // Exact comparison is intended: a tolerance would hide the one-bit difference that reveals the
  // summing order.
  EXPECT_EQ(C[0][1], 1.0);
  EXPECT_EQ(C[1][0], 1.0);
  EXPECT_EQ(C[1][1], 3.0);
  EXPECT_EQ(C[2][2], 0.0);
  EXPECT_EQ(C[0][2], 0.0);
}

// lambda and T go in; woT is the expected ln(sqrt(lambda)) and wT the same divided by T, both 0
// where the rule cuts off.
struct ExponentCase {
  const char* name;
  double lambda, T;
  double wT, woT;
};
void PrintTo(const ExponentCase& c, std::ostream* os) {
  *os << c.name;
}

// The cut on lambda is 1 - 1e-10: 1 - 5e-11 lies above it and keeps its logarithm of about
// -2.5e-11, while the cut value itself already gives 0. The length limit works the other way
// round, with T = 1e-10 still counting.
const ExponentCase kExponentCases[] = {
    {"stretch_by_two", 4, 2, std::log(2.0) / 2, std::log(2.0)},
    {"identity_gives_zero", 1, 3, 0, 0},
    {"just_below_one_gives_small_negative", 1 - 5e-11, 1, 0.5 * std::log(1 - 5e-11),
     0.5 * std::log(1 - 5e-11)},
    {"at_the_cut_gives_zero", 0.9999999999, 1, 0, 0},
    {"compression_gives_zero", 0.25, 1, 0, 0},
    {"length_below_tiny_gives_zero", 4, 0.5e-10, 0, 0},
    {"length_at_tiny_counts", 4, 1e-10, std::log(2.0) / 1e-10, std::log(2.0)},
};

class ExponentRuleTest : public testing::TestWithParam<ExponentCase> {};

TEST_P(ExponentRuleTest, Values) {
  const ExponentCase& c = GetParam();
  // Start values no row expects, so an output left unwritten fails the test.
  double wT = 99, woT = 99;
  ApplyExponentRule(c.lambda, c.T, wT, woT);
  EXPECT_DOUBLE_EQ(wT, c.wT);
  EXPECT_DOUBLE_EQ(woT, c.woT);
}

INSTANTIATE_TEST_SUITE_P(Rule, ExponentRuleTest, testing::ValuesIn(kExponentCases), RowName());

// ComputeFTLE on positions laid out by a map of the lattice.
class ComputeFTLETest : public FTLETest {};

TEST_F(ComputeFTLETest, UniformStretchGivesLnTwoAtEveryPoint3D) {
  Dimensions = 3;
  FTLE_CartMesh = FTLEMesh(0, 1, 3, 0, 2, 4, -1, 1, 3);
  FillGrid([](Vec3 x) { return Vec3{2 * x[0], 2 * x[1], 2 * x[2]}; });
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 3; ++k) {
        ComputeFTLE(i, j, k, 2);
        EXPECT_NEAR(At(i, j, k).FTLEwoT, std::log(2.0), 1e-15) << i << j << k;
        EXPECT_NEAR(At(i, j, k).FTLEwT, std::log(2.0) / 2, 1e-15) << i << j << k;
        // Computing the value leaves the node's HaveFTLE flag at 0.
        EXPECT_EQ(At(i, j, k).HaveFTLE, 0);
      }
}

TEST_F(ComputeFTLETest, UniformStretchIn2DIsNotLoweredByTheEmptyThirdRow) {
  FTLE_CartMesh = FTLEMesh(0, 1, 4, 0, 1, 3);
  FillGrid([](Vec3 x) { return Vec3{2 * x[0], 2 * x[1], 0}; });
  ComputeFTLE(0, 0, 0, 2);
  // Node (0, 0) has neighbours on one side only, whereas (2, 1) is interior on both axes of the 4
  // x 3 grid.
  ComputeFTLE(2, 1, 0, 2);
  EXPECT_NEAR(At(0, 0, 0).FTLEwoT, std::log(2.0), 1e-15);
  EXPECT_NEAR(At(2, 1, 0).FTLEwT, std::log(2.0) / 2, 1e-15);
}

TEST_F(ComputeFTLETest, In2DTheThirdDiagonalEntryIsZeroNotOne) {
  // A slight compression has lambda just below 1: a unit third diagonal
  // entry would lift it to exactly 1 and give 0 instead of a tiny negative.
  FTLE_CartMesh = FTLEMesh(0, 1, 3, 0, 1, 3);
  // lambda is s squared, about 1 - 2e-11, which is still above the exponent rule's cut at 1 -
  // 1e-10, so the small negative result survives.
  const double s = 1 - 1e-11;
  FillGrid([s](Vec3 x) { return Vec3{s * x[0], s * x[1], 0}; });
  ComputeFTLE(1, 1, 0, 1);
  EXPECT_LT(At(1, 1, 0).FTLEwoT, 0);
  EXPECT_NEAR(At(1, 1, 0).FTLEwoT, std::log(s), 1e-15);
}

TEST_F(ComputeFTLETest, CompressionAndIdentityGiveZero) {
  Dimensions = 3;
  FTLE_CartMesh = FTLEMesh(0, 1, 3, 0, 1, 3, 0, 1, 3);
  // Halving gives lambda = 0.25, well below the cut, so the result is exactly 0 and not -ln 2.
  FillGrid([](Vec3 x) { return Vec3{0.5 * x[0], 0.5 * x[1], 0.5 * x[2]}; });
  ComputeFTLE(1, 1, 1, 1);
  EXPECT_EQ(At(1, 1, 1).FTLEwoT, 0);
  EXPECT_EQ(At(1, 1, 1).FTLEwT, 0);
  FillGrid([](Vec3 x) { return x; });
  ComputeFTLE(0, 2, 1, 1);
  EXPECT_EQ(At(0, 2, 1).FTLEwoT, 0);
  EXPECT_EQ(At(0, 2, 1).FTLEwT, 0);
}

TEST_F(ComputeFTLETest, ZeroLengthWritesZeros) {
  FillGrid([](Vec3 x) { return Vec3{5 * x[0], x[1], 0}; });
  // Non-zero start values show that the zeros are written by the call. The map stretches x by 5,
  // so only the zero length can make the result 0.
  At(1, 1, 0).FTLEwT = At(1, 1, 0).FTLEwoT = 7;
  ComputeFTLE(1, 1, 0, 0);
  EXPECT_EQ(At(1, 1, 0).FTLEwT, 0);
  EXPECT_EQ(At(1, 1, 0).FTLEwoT, 0);
}

// x -> x^2 along x on nodes 0, 1, 2, 3: the forward difference at i = 0 is
// 1, the central ones 2 and 4, the backward one at the far end 5.
struct DifferenceCase {
  const char* name;
  int i;
  double dxdx;
};
void PrintTo(const DifferenceCase& c, std::ostream* os) {
  *os << c.name;
}

// The images of the nodes are 0, 1, 4 and 9, so the central difference at node 2 is (9 - 1) / 2 =
// 4 and the backward one at node 3 is 9 - 4 = 5.
const DifferenceCase kDifferenceCases[] = {
    {"first_node_forward", 0, 1},
    {"second_node_central", 1, 2},
    {"third_node_central", 2, 4},
    {"last_node_backward", 3, 5},
};

// FTLETest is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second testing::Test base.
class FiniteDifferenceTest : public FTLETest, public testing::WithParamInterface<DifferenceCase> {};

TEST_P(FiniteDifferenceTest, AlongEachAxis) {
  const DifferenceCase& c = GetParam();
  Dimensions = 3;
  for (int axis = 0; axis < 3; ++axis) {
    // Nodes 0..3 along the axis under test, spacing 1; two nodes of
    // spacing 0.5 along the others, which do not stretch.
    const double lo[3] = {0, 0, 0};
    const double hi[3] = {axis == 0 ? 3.0 : 0.5, axis == 1 ? 3.0 : 0.5, axis == 2 ? 3.0 : 0.5};
    const int res[3] = {axis == 0 ? 4 : 2, axis == 1 ? 4 : 2, axis == 2 ? 4 : 2};
    FTLE_CartMesh = FTLEMesh(lo[0], hi[0], res[0], lo[1], hi[1], res[1], lo[2], hi[2], res[2]);
    // Only the tested axis is squared; the others keep slope 1. As dxdx is at least 1, the largest
    // eigenvalue is dxdx squared and the exponent ln(dxdx), which is 0 for the first node.
    FillGrid([axis](Vec3 x) {
      x[static_cast<size_t>(axis)] *= x[static_cast<size_t>(axis)];
      return x;
    });
    // Off the tested axis the index is 0 along y and 1 along x and z, so the two-node axes use a
    // forward difference in one case and a backward one in the other.
    const int idx[3] = {axis == 0 ? c.i : 1, axis == 1 ? c.i : 0, axis == 2 ? c.i : 1};
    ComputeFTLE(idx[0], idx[1], idx[2], 1);
    EXPECT_NEAR(At(idx[0], idx[1], idx[2]).FTLEwoT, std::log(c.dxdx), 1e-14) << "axis " << axis;
  }
}

INSTANTIATE_TEST_SUITE_P(Nodes, FiniteDifferenceTest, testing::ValuesIn(kDifferenceCases),
                         RowName());

}  // namespace
