// Failures of an XML run: bad input tells what it tells the legacy run, an
// output that cannot be made or written stops the run, and no .pvd is left
// half-written or listing a file that is not complete.
#include <functional>
#include <string>
#include <vector>

#include "converter/converter_fixtures.h"
#include "xml_fixtures.h"

namespace xml_test {
namespace {

using converter_test::PipeFeeder;
using fixtures::CoordinatesBytes;
using fixtures::DescriptorBytes;
using fixtures::ElementTableBytes;
using fixtures::Grid;

// ---- Bad input: the legacy messages --------------------------------------------------

struct BadInputCase {
  const char* name;
  // Used twice by the test: as it stands for the legacy run, then with -x appended.
  std::vector<std::string> args;  // without -x
  // Puts the input files into the given folder. It is called once, before the first of the two
  // runs, so both see the same files.
  std::function<void(const fs::path&)> write;
  // The complete error output, compared for equality and not searched, so an extra warning fails
  // the case too.
  std::string err;
  // The field file served through a pipe, whose size cannot be told ahead.
  std::string piped = {};
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
  *os << c.name;
}

// Three nodes, which is where the "of 3" in the expected messages of the piped mesh cases comes
// from.
void Mesh3d(const fs::path& d) {
  WriteBytes(d / "m_coordinates.bin", CoordinatesBytes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).str());
  WriteBytes(d / "m_connectivity.bin", ElementTableBytes({{0, 1, 2, 0}}).str());
}

// Two by two nodes, so a scalar field needs 4 values after its time stamp.
void Grid2x2(const fs::path& d) {
  WriteBytes(d / "m_Cartesian.bin", DescriptorBytes(Grid(0, 1, 2, 0, 1, 2)).str());
}

// In the piped cases the failing value follows from the bytes supplied. Five doubles after the
// stamp are one whole vector and two thirds of the next, so vector 2 of 3 fails. Seven doubles on
// the grid are two vectors and one component; x runs fastest, so the third vector is (0, 1, 0).
// The short grid scalar has a stamp, three values and one byte, so (1, 1, 0) fails and the message
// still shows 2.5, the last value read.
const BadInputCase kBadInputs[] = {
    {"missing_input",
     {"5", "2", "f", "0", "0", "1", "m"},
     Grid2x2,
     Fatal("Could not open f.0.bin")},
    {"missing_grid",
     {"6", "2", "f", "0", "0", "1", "m"},
     [](const fs::path&) {},
     Fatal("Could not open file m_Cartesian.bin")},
    {"short_grid",
     {"5", "3", "f", "0", "0", "1", "m"},
     [](const fs::path& d) {
       // An axis takes two doubles and an int32, 20 bytes, so three axes take 60 and this cut
       // loses the last byte.
       WriteBytes(d / "m_Cartesian.bin", DescriptorBytes(Grid(0, 1, 2, 0, 1, 2)).Prefix(59));
     },
     Fatal("Could not read Catesian mesh parameters from m_Cartesian.bin")},
    {"field_of_another_grid",
     {"5", "2", "f", "0", "0", "1", "m"},
     [](const fs::path& d) {
       Grid2x2(d);
       // A regular file, whose size is known ahead, so the message can count the values instead of
       // naming the one that failed.
       WriteBytes(d / "f.0.bin", Bytes().Double(0).Doubles({1, 2, 3}).str());
     },
     Fatal("File f.0.bin holds 3 values after its time stamp where the grid needs 4")},
    {"no_time_stamp",
     {"0", "3", "f", "0", "0", "1"},
     [](const fs::path& d) { WriteBytes(d / "f.0.bin", "1234567"); },
     Fatal("Could not read time stamp from file f.0.bin")},
    {"missing_coordinates",
     {"1", "3", "f", "0", "0", "1", "m"},
     [](const fs::path&) {},
     Fatal("Could not open m_coordinates.bin")},
    {"short_connectivity",
     {"1", "3", "f", "0", "0", "1", "m"},
     [](const fs::path& d) {
       Mesh3d(d);
       // Replaces the table Mesh3d wrote. The cut leaves the 4-byte count, the 16 bytes of element
       // 0 and 12 of the 16 bytes of element 1, so reading stops at index 1 although the count
       // promises two.
       WriteBytes(d / "m_connectivity.bin",
                  ElementTableBytes({{0, 1, 2, 0}, {0, 1, 2, 0}}).Prefix(4 + 16 + 12));
     },
     Fatal("Could not read Connectivity[1] from m_connectivity.bin")},
    {"element_data_needs_connectivity",
     {"3", "3", "f", "0", "0", "1", "m"},
     [](const fs::path& d) {
       // No connectivity on purpose. Node data would fall back to points here, but type 3 has its
       // values on elements and cannot do without them.
       WriteBytes(d / "m_coordinates.bin", CoordinatesBytes({{0, 0, 0}}).str());
     },
     Fatal("Could not open m_connectivity.bin")},
    {"piped_mesh_vectors_short",
     {"2", "3", "f", "0", "0", "1", "m"},
     Mesh3d,
     Fatal("Could not read float vector value 2 of 3 from file f.0.bin"),
     Bytes().Double(0).Doubles({1, 2, 3, 4, 5}).str()},
    {"piped_mesh_integers_short",
     {"1", "3", "f", "0", "0", "1", "m", "-i"},
     Mesh3d,
     Fatal("Could not read integer scalar value 3 of 3 from file f.0.bin"),
     Bytes().Double(0).Int32(1).Int32(2).Raw("ab").str()},
    {"piped_grid_scalar_short_keeps_last_value",
     {"5", "2", "f", "0", "0", "1", "m"},
     Grid2x2,
     Fatal("Could read scalar value (1, 1, 0) from file f.0.bin, SV = 2.500000"),
     Bytes().Doubles({0, 0.5, 1.5, 2.5}).Raw("\x07").str()},
    {"piped_grid_vector_short",
     {"6", "2", "f", "0", "0", "1", "m"},
     Grid2x2,
     Fatal("Could not read vector value (0, 1, 0) from file f.0.bin"),
     Bytes().Double(0).Doubles({1, 2, 3, 4, 5, 6, 7}).str()},
    {"piped_tracers",
     {"0", "3", "f", "0", "0", "1"},
     [](const fs::path&) {},
     Fatal("Could not reset stream to start of coordinate values"),
     Bytes().Double(0).Doubles({1, 2, 3}).str()},
};

class XmlBadInputTest : public KelvaneXmlTest, public testing::WithParamInterface<BadInputCase> {
 protected:
  // A pipe gives its bytes once, so each run gets a new one in place of the last. The feeder is
  // declared outside the if so that it outlives the run; inside, it would be destroyed before
  // Kelvane starts.
  RunResult RunWith(const std::vector<std::string>& args) {
    std::unique_ptr<PipeFeeder> feeder;
    if (!GetParam().piped.empty()) {
      fs::remove(dir / "f.0.bin");
      feeder = std::make_unique<PipeFeeder>(dir / "f.0.bin", GetParam().piped);
    }
    return Kelvane(args);
  }
};

TEST_P(XmlBadInputTest, SameMessageAsLegacy) {
  const BadInputCase& c = GetParam();
  c.write(dir.path());
  // The legacy run is checked against the table first, so a message that changed in both modes is
  // noticed as well.
  const RunResult legacy = RunWith(c.args);
  EXPECT_EQ(legacy.status, 1);
  EXPECT_EQ(legacy.err, c.err);

  std::vector<std::string> args = c.args;
  args.push_back("-x");
  const RunResult xml = RunWith(args);
  EXPECT_EQ(xml.status, 1);
  EXPECT_EQ(xml.err, c.err);
  // "Writing" announces the .pvd, so its absence shows that the run stopped before that step.
  EXPECT_EQ(xml.out.find("Writing"), std::string::npos) << xml.out;
  EXPECT_FALSE(Exists("f.pvd"));
}

INSTANTIATE_TEST_SUITE_P(Kelvane, XmlBadInputTest, testing::ValuesIn(kBadInputs),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Outputs that cannot be made or written ----------------------------------------

struct OutputCase {
  const char* name;
  std::vector<std::string> args;
  const char* extension;
  int nodesPerSide;  // of the field: large ones fill more than one buffer
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

// One case per XML format, plus a large field with and without compression. A small file can sit
// in a buffer until it is closed and fail just then, while a large one meets the error in the
// middle of writing.
const OutputCase kOutputs[] = {
    {"tracers", {"0", "3", "f", "0", "1", "1", "-x"}, "vtp", 2},
    {"mesh", {"2", "3", "f", "0", "1", "1", "m", "-x"}, "vtu", 2},
    {"grid", {"6", "2", "f", "0", "1", "1", "m", "-x"}, "vti", 2},
    {"large_grid", {"6", "2", "f", "0", "1", "1", "m", "-x"}, "vti", 200},
    {"large_grid_compressed", {"6", "2", "f", "0", "1", "1", "m", "-x", "-z"}, "vti", 200},
};

class XmlOutputFailureTest : public KelvaneXmlTest, public testing::WithParamInterface<OutputCase> {
 protected:
  // Writes the inputs of all three kinds whatever the case is; a run opens those its type needs.
  // Files 0 and 1 are both valid, so a failure comes from the output that a test blocks.
  void SetUp() override {
    const int n = GetParam().nodesPerSide;
    Write("m_coordinates.bin", CoordinatesBytes({{1, 2, 3}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}));
    Write("m_connectivity.bin", ElementTableBytes({{0, 1, 2, 3}}));
    Write("m_Cartesian.bin", DescriptorBytes(Grid(0, 1, n, 0, 1, n)));
    for (int f = 0; f < 2; ++f) {
      Bytes b;
      b.Double(f);
      // Grids need three components for n * n nodes: 12 values for n = 2 and 120000, or 960000
      // bytes, for n = 200. The 12 for the others are four tracers or four node vectors. Wrapping
      // "vti" in std::string makes this compare text and not pointers.
      const int values = GetParam().extension == std::string("vti") ? 3 * n * n : 12;
      for (int v = 0; v < values; ++v) b.Double(v / 7.0);
      Write("f." + std::to_string(f) + ".bin", b);
    }
  }
  std::string Out(int f) { return "f." + std::to_string(f) + "." + GetParam().extension; }
  // The run stopped at file 1, which it did not report done.
  void ExpectStoppedAtSecondFile(const std::string& out) {
    // Searching for OK! from here on keeps the OK! of file 0 out of it. The assertion matters: a
    // search that starts at npos finds nothing, and the check after it would pass without testing
    // anything.
    const size_t at = out.find("Converting f.1.bin to " + Out(1) + "...");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("OK!", at), std::string::npos) << out;
  }
};

TEST_P(XmlOutputFailureTest, OutputThatCannotBeCreated) {
  // A folder of that name cannot be opened for writing, not even by root, whom missing write
  // permission would not stop.
  fs::create_directory(dir / Out(1));
  const RunResult run = Kelvane(GetParam().args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Fatal("Could not open " + Out(1)));
  ExpectStoppedAtSecondFile(run.out);
  EXPECT_FALSE(Exists("f.pvd"));
}

// VTK's writer reports success on a full disk; kelvane must not.
TEST_P(XmlOutputFailureTest, FullDiskIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  Write("f.pvd", "the collection of an earlier run");
  // Opening /dev/full succeeds and writing to it fails with "no space left", hence the message
  // says write and not open.
  fs::create_symlink("/dev/full", dir / Out(1));
  const RunResult run = Kelvane(GetParam().args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Fatal("Could not write " + Out(1)));
  ExpectStoppedAtSecondFile(run.out);
  // The earlier .pvd is not replaced by one that lists an incomplete file.
  EXPECT_EQ(Read("f.pvd"), "the collection of an earlier run");
  EXPECT_FALSE(Exists("f.pvd.tmp"));
}

TEST_P(XmlOutputFailureTest, FullDiskForThePvd) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // Blocks the temporary file alone, so both data files are finished and the run gets as far as
  // the .pvd.
  fs::create_symlink("/dev/full", dir / "f.pvd.tmp");
  const RunResult run = Kelvane(GetParam().args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Fatal("Could not write f.pvd.tmp"));
  EXPECT_TRUE(run.out.ends_with("OK!\nWriting f.pvd...")) << run.out;
  EXPECT_FALSE(Exists("f.pvd"));
  EXPECT_FALSE(Exists("f.pvd.tmp"));
}

TEST_P(XmlOutputFailureTest, PvdThatCannotBeCreated) {
  fs::create_directory(dir / "f.pvd.tmp");
  const RunResult run = Kelvane(GetParam().args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Fatal("Could not open f.pvd.tmp"));
  EXPECT_FALSE(Exists("f.pvd"));
}

TEST_P(XmlOutputFailureTest, PvdThatCannotReplaceWhatIsThere) {
  // Here the temporary name is free and just the final one is taken, so the test also asks that no
  // temporary file stays behind.
  fs::create_directory(dir / "f.pvd");
  const RunResult run = Kelvane(GetParam().args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Fatal("Could not open f.pvd"));
  EXPECT_FALSE(Exists("f.pvd.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Kelvane, XmlOutputFailureTest, testing::ValuesIn(kOutputs),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace xml_test
