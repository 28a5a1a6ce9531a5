// The FTLE grid: generation on Cartesian data, the grid file and reading it
// back.
#include <algorithm>

#include "ftle/ftle_fixtures.h"

namespace {

using namespace ftle_fixtures;

// Tests change the global settings that SetUp prepared, call Generate, and then inspect the grid
// through At and GridRecords, so settings changed after the call have no effect on the grid they
// read.
class GridTest : public FTLETest {
 protected:
  // Generates the grid and returns what was printed.
  std::string Generate() {
    // The capture has to be open before the build prints its count line, and collecting the text
    // closes it again, so a test may open another capture afterwards.
    testing::internal::CaptureStdout();
    BuildFTLEGrid();
    return testing::internal::GetCapturedStdout();
  }
};

// A face of the velocity domain moved against the 3 x 3 (x 3) grid, whose
// nodes lie at 0, 0.5 and 1 on every axis.
struct BoundsCase {
  const char* name;
  int dims;
  int axis;      // 0 x, 1 y, 2 z
  bool minFace;  // the lower face moves up, or the upper face down
  double inset;  // how far the face moves into the grid
  bool outside;  // the grid's face layer is outside
};
void PrintTo(const BoundsCase& c, std::ostream* os) {
  *os << c.name;
}

// The insets bracket the tolerance of the domain test: a node 1e-10 beyond a face still counts as
// inside, one 2e-10 beyond it does not. A zero inset covers nodes lying exactly on the face.
const BoundsCase kBoundsCases[] = {
    {"x_min_on_face", 2, 0, true, 0, false},
    {"x_min_within_tiny", 2, 0, true, 1e-10, false},
    {"x_min_beyond_tiny", 2, 0, true, 2e-10, true},
    {"y_max_within_tiny", 2, 1, false, 1e-10, false},
    {"y_max_beyond_tiny", 2, 1, false, 2e-10, true},
    {"z_min_beyond_tiny_3d", 3, 2, true, 2e-10, true},
    {"z_max_on_face_3d", 3, 2, false, 0, false},
};

class GenerationBoundsTest : public GridTest, public testing::WithParamInterface<BoundsCase> {};

TEST_P(GenerationBoundsTest, MarksTheOutsideLayerAndItsNeighbours) {
  const BoundsCase& c = GetParam();
  Dimensions = c.dims;
  const int zres = (c.dims == 3) ? 3 : 1;
  FTLE_CartMesh = FTLEMesh(0, 1, 3, 0, 1, 3, 0, c.dims == 3 ? 1 : 0, zres);
  // The bounds start out equal to the grid's extent, so the one face moved below is the sole
  // reason for a node to be outside.
  Data_MeshBounds = {0, 1, 0, 1, 0, c.dims == 3 ? 1.0 : 0.0};
  // The pointers let a case pick its face by axis and side, and writing through them changes the
  // global bounds that the build reads.
  double* face[3][2] = {{&Data_MeshBounds.XMin, &Data_MeshBounds.XMax},
                        {&Data_MeshBounds.YMin, &Data_MeshBounds.YMax},
                        {&Data_MeshBounds.ZMin, &Data_MeshBounds.ZMax}};
  if (c.minFace) {
    *face[c.axis][0] += c.inset;
  } else {
    *face[c.axis][1] -= c.inset;
  }
  const std::string printed = Generate();

  const int total = 9 * zres;
  // Each axis has three layers, so losing one costs a third of the points: 6 of 9 remain in 2D, 18
  // of 27 in 3D.
  const int located = c.outside ? total - total / 3 : total;
  EXPECT_EQ(printed, "\nGenerating FTLE mesh...\n  " + std::to_string(located) + " of " +
                         std::to_string(total) + " located in domain\n");
  const int layer = c.minFace ? 0 : 2;  // grid index of the face layer
  // With three nodes on an axis the middle one is next to either face, hence 1 for both sides.
  const int next = 1;                   // the layer next to it
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < zres; ++k) {
        const int idx[3] = {i, j, k};
        const FTLEPoint& p = At(i, j, k);
        SCOPED_TRACE(testing::Message() << "point " << i << j << k);
        // Exact comparison works because the spacing 0.5 and its multiples have exact binary
        // values; in 2D k stays 0.
        EXPECT_EQ(p.pt.X[0], 0.5 * i);
        EXPECT_EQ(p.pt.X[1], 0.5 * j);
        EXPECT_EQ(p.pt.X[2], 0.5 * k);
        if (c.outside && idx[c.axis] == layer) {
          EXPECT_EQ(p.pt.LeftDomain, 1);
          EXPECT_EQ(p.pt.LeftDomainTime, -1);
          EXPECT_EQ(p.FTLEwT, -1);
          EXPECT_EQ(p.FTLEwoT, -1);
          // An outside point gets -1 in both fields and counts as final, so output writes the -1
          // instead of computing a value.
          EXPECT_EQ(p.HaveFTLE, 1);
        } else {
          EXPECT_EQ(p.pt.LeftDomain, 0);
          EXPECT_EQ(p.pt.LeftDomainTime, 0);
          EXPECT_EQ(p.FTLEwT, 0);
          EXPECT_EQ(p.FTLEwoT, 0);
          // The neighbour of an outside layer is final too, but with value 0. For
          // x_min_beyond_tiny, column 0 holds -1, column 1 holds 0 and is final, and column 2 is
          // still open.
          EXPECT_EQ(p.HaveFTLE, (c.outside && idx[c.axis] == next) ? 1 : 0);
        }
      }
}

INSTANTIATE_TEST_SUITE_P(Faces, GenerationBoundsTest, testing::ValuesIn(kBoundsCases), RowName());

TEST_F(GridTest, CountLineNamesTheCheckedSearchesWhenChecking) {
  LocalSearchChecking = 1;
  EXPECT_EQ(Generate(),
            "\nGenerating FTLE mesh...\n  9 of 9 located in domain (0 caught by local search "
            "checking)\n");
}

TEST_F(GridTest, GeneratingWritesTheGridFile) {
  // Unequal resolutions make a swapped axis order show up in the file comparison.
  FTLE_CartMesh = FTLEMesh(0, 1, 2, 0, 1, 3);
  Data_MeshBounds = {0, 0.7, 0, 1, 0, 0};  // column i = 1 is outside
  Generate();
  EXPECT_EQ(fixtures::ReadBytes(DataPath("grid.bin")), GridFileBytes(2, 3, 1, GridRecords()));
  // This proves that the compared records include a marked point, so the file was written after
  // the marking.
  EXPECT_EQ(At(1, 2, 0).FTLEwT, -1);
}

TEST_F(GridTest, GridFileReadBackReproducesTheGrid) {
  Dimensions = 3;
  // The sizes 4, 3 and 2 differ so that mixed-up axes cannot go unnoticed, and the bound 0.9 puts
  // the column at x = 1 outside, which gives the file marks to carry as well as positions.
  FTLE_CartMesh = FTLEMesh(0, 1, 4, 0, 1, 3, 0, 1, 2);
  Data_MeshBounds = {0, 0.9, 0, 1, 0, 1};
  Generate();
  // The bytes must be saved here, because the grid in memory is cleared before the file is read
  // back.
  const std::string generated = RecordBytes(GridRecords());
  const CartMesh asGenerated = FTLE_CartMesh;

  // The settings may name another resolution: the file's wins, the
  // spacings stay those of the settings.
  FTLE_MeshPt.clear();
  FTLE_GenerateMesh = 0;
  FTLE_CartMesh.XRes = 7;
  FTLE_CartMesh.ZRes = 5;
  testing::internal::CaptureStdout();
  BuildFTLEGrid();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLoading FTLE array data...");
  EXPECT_EQ(FTLE_CartMesh.XRes, 4);
  EXPECT_EQ(FTLE_CartMesh.YRes, 3);
  EXPECT_EQ(FTLE_CartMesh.ZRes, 2);
  // Changing XRes directly leaves XDelta at 1/3, and loading must not recompute it.
  EXPECT_EQ(FTLE_CartMesh.XDelta, asGenerated.XDelta);
  EXPECT_EQ(RecordBytes(GridRecords()), generated);
}

TEST_F(GridTest, LoadingUsesTheRecordsAsTheyStand) {
  FTLEPoint p{};
  // The position lies far off the unit grid and the results are arbitrary, so recomputing or
  // re-marking a record would change its bytes.
  p.pt.X[0] = 42;
  p.pt.LeftDomain = 1;
  p.pt.LeftDomainTime = 0.5;
  p.HaveFTLE = 1;
  p.FTLEwT = 3;
  p.FTLEwoT = 4;
  p.pt.Scalar = 9;
  std::vector<FTLEPoint> recs(4, p);
  // Bytes after the last record are not read.
  fixtures::WriteBytes(DataPath("grid.bin"), GridFileBytes(2, 2, 1, recs) + "trailing");
  FTLE_GenerateMesh = 0;
  testing::internal::CaptureStdout();
  BuildFTLEGrid();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(RecordBytes(GridRecords()), RecordBytes(recs));
}

class GridLoadDeathTest : public GridTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, since it turns grid generation on and would undo the
    // setting below.
    GridTest::SetUp();
    FTLE_GenerateMesh = 0;
  }
};

TEST_F(GridLoadDeathTest, MissingFileHasItsOwnLineWithoutBanner) {
  // The pattern does without ErrorRegex because this message has no banner. Only the path is
  // quoted, so the parentheses are escaped by hand.
  EXPECT_EXIT(BuildFTLEGrid(), testing::ExitedWithCode(1),
              "^Error: Could not open file " + Quote(DataPath("grid.bin")) +
                  " \\(file must be generated by tarnwell with FTLE_GenerateMesh = 0\\)\n$");
}

TEST_F(GridLoadDeathTest, ShortResolution) {
  // Two of the three resolution integers are present, so the read ends early.
  fixtures::WriteBytes(DataPath("grid.bin"), Bytes().Int32(3).Int32(3).str());
  EXPECT_EXIT(
      BuildFTLEGrid(), testing::ExitedWithCode(1),
      ErrorRegex("Could not completely read FTLE grid resolution from " + DataPath("grid.bin")));
}

TEST_F(GridLoadDeathTest, FewerRecordsThanTheResolutionPromises) {
  std::vector<FTLEPoint> recs(8);
  fixtures::WriteBytes(DataPath("grid.bin"), GridFileBytes(3, 3, 1, recs));
  EXPECT_EXIT(
      BuildFTLEGrid(), testing::ExitedWithCode(1),
      ErrorRegex("Could not completely read FTLE_MeshPt data from " + DataPath("grid.bin")));
}

TEST_F(GridLoadDeathTest, ElementNotInTheMesh) {
  Data_MeshType = 1;
  // With two elements the valid indices are 0 and 1, which makes 7 the first one refused here.
  Vel_MeshNumElements = 2;
  std::vector<FTLEPoint> recs(4);
  recs[0].pt.Element_Index = 1;
  recs[1].pt.Element_Index = 7;  // the record of (0, 1, 0)
  recs[2].pt.LeftDomain = 1;     // outside: its element is never used
  recs[2].pt.Element_Index = -1;
  fixtures::WriteBytes(DataPath("grid.bin"), GridFileBytes(2, 2, 1, recs));
  EXPECT_EXIT(BuildFTLEGrid(), testing::ExitedWithCode(1),
              ErrorRegex("FTLE_MeshPt[0][1][0] in " + DataPath("grid.bin") +
                         " lies in element 7, which is not in the mesh"));
}

// Resolutions the finite differences cannot work with, or whose point
// count does not fit; the records are there in each case.
struct ResolutionCase {
  const char* name;
  int dims;
  int xres, yres, zres;
};
void PrintTo(const ResolutionCase& c, std::ostream* os) {
  *os << c.name;
}

// Checking the product alone would not do: -3 x -3 x 1 gives a plausible 9, and 65536 x 65536 is
// 2^32, more than a 32-bit int holds.
const ResolutionCase kBadResolutions[] = {
    {"one_along_x", 2, 1, 3, 1},        {"one_along_y", 2, 3, 1, 1},
    {"none_along_z_2d", 2, 3, 3, 0},    {"one_along_z_3d", 3, 3, 3, 1},
    {"negative_along_x", 2, -3, -3, 1}, {"count_beyond_int", 2, 65536, 65536, 1},
};

class GridResolutionDeathTest : public GridLoadDeathTest,
                                public testing::WithParamInterface<ResolutionCase> {};

TEST_P(GridResolutionDeathTest, IsRefusedNamingFileAndResolution) {
  const ResolutionCase& c = GetParam();
  Dimensions = c.dims;
  // The first factor is widened so that the product is formed in 64 bits. The clamp keeps the file
  // small: the negative case gets 9 records, the huge one 64 rather than 2^32.
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(int64_t{c.xres} * c.yres * c.zres, 64));
  fixtures::WriteBytes(DataPath("grid.bin"),
                       GridFileBytes(c.xres, c.yres, c.zres, std::vector<FTLEPoint>(size_t(n))));
  EXPECT_EXIT(BuildFTLEGrid(), testing::ExitedWithCode(1),
              ErrorRegex(Format("FTLE grid file %s has the unusable resolution %d x %d x %d",
                                DataPath("grid.bin").c_str(), c.xres, c.yres, c.zres)));
}

INSTANTIATE_TEST_SUITE_P(Files, GridResolutionDeathTest, testing::ValuesIn(kBadResolutions),
                         RowName());

TEST_F(GridTest, TwoDimensionalFileWithOnePlaneIsAccepted) {
  // A single plane along z is refused in 3D but is the normal shape in 2D.
  fixtures::WriteBytes(DataPath("grid.bin"), GridFileBytes(2, 2, 1, std::vector<FTLEPoint>(4)));
  FTLE_GenerateMesh = 0;
  testing::internal::CaptureStdout();
  BuildFTLEGrid();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(GridRecords().size(), 4u);
}

}  // namespace
