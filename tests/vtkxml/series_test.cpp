// The .pvd beside the XML files: its entries, their order, times and names,
// and the messages of an XML run.
#include <string>
#include <vector>

#include "xml_fixtures.h"

namespace xml_test {
namespace {

// ---- Times -------------------------------------------------------------------------

struct TimesCase {
  const char* name;
  std::vector<double> stamps;  // of files 3, 5, 7, ...
  // Selects both the expected times and whether the warning must appear.
  bool stampsUsable;           // else the series numbers stand in
};

void PrintTo(const TimesCase& c, std::ostream* os) {
  *os << c.name;
}

// Stamps serve as times if they are finite and strictly increase or strictly decrease. -0.0 and
// 0.0 have different bits but compare equal, so they fail as a repeat. Infinity is greater than 1
// and would pass a test of order alone, so it shows that finiteness is asked for as well. A single
// stamp has no neighbour to disagree with.
const TimesCase kTimes[] = {
    {"increasing", {0.1, 0.2, 1.0 / 3, 1e7}, true},
    {"decreasing", {15, 14.5, -1e-300, -0.1}, true},
    {"single_file", {2.0 / 3}, true},
    {"negative_zero_then_zero", {-0.0, 0.0}, false},
    {"all_equal_as_in_variation_mode", {0.5, 0.5, 0.5}, false},
    {"two_equal_at_the_end", {0, 1, 1}, false},
    {"up_then_down", {0, 2, 1}, false},
    {"not_a_number", {0, std::nan(""), 2}, false},
    {"infinite_at_the_end", {0, 1, HUGE_VAL}, false},
};

class PvdTimesTest : public KelvaneXmlTest, public testing::WithParamInterface<TimesCase> {};

// The files hold a stamp and no tracer, since just the times matter. They are numbered 3, 5, 7 and
// so on, so a series number can be told from a position: in up_then_down the times must be 3, 5
// and 7, not 0, 1 and 2.
TEST_P(PvdTimesTest, GivesStampsOrSeriesNumbers) {
  const TimesCase& c = GetParam();
  const int n = static_cast<int>(c.stamps.size());
  for (int i = 0; i < n; ++i) {
    Write("tr." + std::to_string(3 + 2 * i) + ".bin",
          Bytes().Double(c.stamps[static_cast<size_t>(i)]));
  }
  // The last number is computed from the count: four stamps give 3 + 2 * 3 = 9, and a single one
  // gives 3, a series that starts and ends at the same file.
  const RunResult run = Kelvane({"0", "3", "tr", "3", std::to_string(3 + 2 * (n - 1)), "2", "-x"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, c.stampsUsable
                         ? ""
                         : "Warning: the time stamps of the files do not strictly increase or "
                           "decrease; tr.pvd gives their series numbers as times\n");
  const std::vector<PvdEntry> pvd = ReadPvd(dir / "tr.pvd");
  // Fatal, because the loop below indexes the entries by the number of stamps.
  ASSERT_EQ(pvd.size(), c.stamps.size());
  for (int i = 0; i < n; ++i) {
    const int number = 3 + 2 * i;
    EXPECT_EQ(pvd[static_cast<size_t>(i)].file, "tr." + std::to_string(number) + ".vtp");
    // The conditional turns the int into a double, so both choices are compared as the bits of a
    // double.
    const double want = c.stampsUsable ? c.stamps[static_cast<size_t>(i)] : number;
    EXPECT_EQ(Bits(pvd[static_cast<size_t>(i)].time), Bits(want)) << "entry " << i;
    // Each file keeps its own stamp whatever the .pvd says.
    const vtkSmartPointer<vtkPolyData> poly = ReadPoints(dir / pvd[static_cast<size_t>(i)].file);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->GetNumberOfPoints(), 0);
    ExpectStamp(poly, c.stamps[static_cast<size_t>(i)]);
  }
}

INSTANTIATE_TEST_SUITE_P(Kelvane, PvdTimesTest, testing::ValuesIn(kTimes),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The text of an XML run ----------------------------------------------------------

struct MessagesCase {
  const char* name;
  std::vector<std::string> args;
  // Whether m_connectivity.bin is written; without it a node field is converted to points.
  bool connectivity;
  // The complete standard output, so the order of the lines and the line breaks are fixed too.
  std::string out;
};

void PrintTo(const MessagesCase& c, std::ostream* os) {
  *os << c.name;
}

// Mesh and point runs report what they read and print the time on its own line before OK!, while
// tracers and grids finish on the line they started. The t = 1.250000 is the stamp of the one file
// that the test writes.
const MessagesCase kMessages[] = {
    {"tracers",
     {"0", "3", "f", "0", "0", "1", "-x"},
     true,
     "Converting f.0.bin to f.0.vtp...OK!\nWriting f.pvd...OK!\n"},
    {"tracer_scalars",
     {"0", "3", "f", "0", "0", "1", "-x", "-s"},
     true,
     "ScalarTag being set to 1\nConverting f.0.bin to f.0.vtp...OK!\nWriting f.pvd...OK!\n"},
    {"mesh",
     {"1", "3", "f", "0", "0", "1", "m", "-x"},
     true,
     "Reading coordinates for 1 nodes...OK!\nReading connectivity for 1 elements...OK!\n"
     "Converting f.0.bin to f.0.vtu...\n  t = 1.250000\nOK!\nWriting f.pvd...OK!\n"},
    {"points_without_connectivity",
     {"1", "3", "f", "0", "0", "1", "m", "-x"},
     false,
     "Reading coordinates for 1 nodes...OK!\nNo m_connectivity.bin: the nodes become points\n"
     "Converting f.0.bin to f.0.vtp...\n  t = 1.250000\nOK!\nWriting f.pvd...OK!\n"},
    {"grid",
     {"5", "2", "f", "0", "0", "1", "m", "-x", "-z"},
     true,
     "Converting f.0.bin to f.0.vti...OK!\nWriting f.pvd...OK!\n"},
};

class XmlMessagesTest : public KelvaneXmlTest, public testing::WithParamInterface<MessagesCase> {};

// The smallest inputs that work: one node, one element, a grid of one node. The field file is cut
// from five doubles: 40 bytes for tracers, a stamp with x, y, z and a scalar, or 16 for a stamp
// and one value. Without -s the tracer file has one double left over, a partial record that gives
// no second tracer.
TEST_P(XmlMessagesTest, PrintsTheFrameOfEachFile) {
  const MessagesCase& c = GetParam();
  Write("m_coordinates.bin", fixtures::CoordinatesBytes({{1, 2, 3}}));
  if (c.connectivity) Write("m_connectivity.bin", fixtures::ElementTableBytes({{0, 0, 0, 0}}));
  Write("m_Cartesian.bin", fixtures::DescriptorBytes(fixtures::Grid(0, 1, 1, 0, 1, 1)));
  // One tracer with a scalar, or one value.
  Write("f.0.bin", Bytes().Double(1.25).Doubles({1, 2, 3, 4}).Prefix(c.args[0] == "0" ? 40 : 16));
  const RunResult run = Kelvane(c.args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Kelvane, XmlMessagesTest, testing::ValuesIn(kMessages),
                         [](const auto& row) { return std::string(row.param.name); });

// Compares the whole text, unlike the tests that go through ReadPvd. 0.1 must appear in its short
// form and 1e-5 with a two-digit exponent. The second stamp is smaller than the first, which is
// allowed since the series strictly decreases.
TEST_F(KelvaneXmlTest, PvdTextNamesFilesBesideIt) {
  Write("tr.0.bin", Bytes().Double(0.1));
  Write("tr.1.bin", Bytes().Double(1e-5));
  ASSERT_EQ(Kelvane({"0", "2", "tr", "0", "1", "1", "-x"}).status, 0);
  EXPECT_EQ(Read("tr.pvd"),
            "<?xml version=\"1.0\"?>\n"
            "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
            "  <Collection>\n"
            "    <DataSet timestep=\"0.1\" group=\"\" part=\"0\" file=\"tr.0.vtp\"/>\n"
            "    <DataSet timestep=\"1e-05\" group=\"\" part=\"0\" file=\"tr.1.vtp\"/>\n"
            "  </Collection>\n"
            "</VTKFile>\n");
}

// The names are relative to the .pvd, and characters XML gives a meaning
// to stay plain characters of the name.
TEST_F(KelvaneXmlTest, PvdInAnotherFolderWithMarkupInTheName) {
  fs::create_directories(dir / "out dir");
  // The folder is part of the prefix, and the prefix is given twice on the command line: for the
  // data and for the grid.
  const std::string prefix = "out dir/a&b<\"c\">";
  Write(prefix + "_Cartesian.bin", fixtures::DescriptorBytes(fixtures::Grid(0, 1, 2, 0, 1, 2)));
  Write(prefix + ".7.bin", Bytes().Double(7).Doubles({1, 2, 3, 4}));
  const RunResult run = Kelvane({"5", "2", prefix, "7", "7", "1", prefix, "-x"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<PvdEntry> pvd = ReadPvd(dir / (prefix + ".pvd"));
  ASSERT_EQ(pvd.size(), 1u);
  // The folder is gone from the entry, and the reader has turned any escaped characters back into
  // the plain ones of the file name.
  EXPECT_EQ(pvd[0].file, "a&b<\"c\">.7.vti");
  EXPECT_EQ(pvd[0].time, 7.0);
  // Resolves the entry against the folder of the .pvd, as a program that opens the collection
  // would.
  const vtkSmartPointer<vtkImageData> image = ReadImage(dir / "out dir" / pvd[0].file);
  ASSERT_NE(image, nullptr);
  ExpectDoubles(image->GetPointData()->GetArray("scalar_field"), {1, 2, 3, 4});
}

// Tracer files exist only while some tracer is inside.
TEST_F(KelvaneXmlTest, MissingTracerFilesAreSkippedAndLeftOut) {
  // The half added to each stamp makes it differ from the series number, so the times show which
  // of the two was used.
  for (const int n : {0, 1, 3}) Write("tr." + std::to_string(n) + ".bin", Bytes().Double(n + 0.5));
  // Asks for 0 to 4, so one gap lies inside the series and one at its end.
  const RunResult run = Kelvane({"0", "3", "tr", "0", "4", "1", "-x"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "Warning: tr.2.bin does not exist; it is left out of tr.pvd\n"
            "Warning: tr.4.bin does not exist; it is left out of tr.pvd\n");
  EXPECT_EQ(run.out,
            "Converting tr.0.bin to tr.0.vtp...OK!\n"
            "Converting tr.1.bin to tr.1.vtp...OK!\n"
            "Converting tr.3.bin to tr.3.vtp...OK!\n"
            "Writing tr.pvd...OK!\n");
  const std::vector<PvdEntry> pvd = ReadPvd(dir / "tr.pvd");
  ASSERT_EQ(pvd.size(), 3u);
  const int numbers[] = {0, 1, 3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pvd[i].file, "tr." + std::to_string(numbers[i]) + ".vtp");
    EXPECT_EQ(pvd[i].time, numbers[i] + 0.5);
  }
  EXPECT_FALSE(Exists("tr.2.vtp"));
}

// Only tracer series have gaps; elsewhere a missing file is the error it is
// for the legacy text.
TEST_F(KelvaneXmlTest, MissingFieldFileStopsTheSeriesWithoutPvd) {
  Write("m_Cartesian.bin", fixtures::DescriptorBytes(fixtures::Grid(0, 1, 1, 0, 1, 1)));
  Write("f.0.bin", Bytes().Double(0).Double(1));
  // File 2 is there and valid, so the run has to stop at the gap and not step over it.
  Write("f.2.bin", Bytes().Double(2).Double(1));
  const RunResult run = Kelvane({"5", "2", "f", "0", "2", "1", "m", "-x"});
  EXPECT_EQ(run.status, 1);
  // The text ends in the middle of the line for file 1, without OK!, and file 2 is not mentioned.
  EXPECT_EQ(run.out,
            "Converting f.0.bin to f.0.vti...OK!\n"
            "Converting f.1.bin to f.1.vti...");
  EXPECT_EQ(run.err, Fatal("Could not open f.1.bin"));
  // What was finished before the error stays; just the collection is held back.
  EXPECT_TRUE(Exists("f.0.vti"));
  EXPECT_FALSE(Exists("f.pvd"));
  EXPECT_FALSE(Exists("f.pvd.tmp"));
}

TEST_F(KelvaneXmlTest, EmptySeriesGivesEmptyCollection) {
  // The first number, 10, is already past the last, 0, so there is no file to convert. That is a
  // success, and a .pvd without entries is still written.
  const RunResult run = Kelvane({"0", "3", "tr", "10", "0", "5", "-x"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "Writing tr.pvd...OK!\n");
  EXPECT_TRUE(ReadPvd(dir / "tr.pvd").empty());
}

// The XML files come instead of the legacy text, not beside it.
TEST_F(KelvaneXmlTest, XmlRunWritesNoLegacyFile) {
  Write("tr.0.bin", Bytes().Double(0).Doubles({1, 2, 3}));
  // The XML run has to come first: the second run creates tr.0.vtk, and the check for its absence
  // would then fail. The second run also shows that the same input does give the legacy file
  // without -x.
  ASSERT_EQ(Kelvane({"0", "3", "tr", "0", "0", "1", "-x"}).status, 0);
  EXPECT_FALSE(Exists("tr.0.vtk"));
  ASSERT_EQ(Kelvane({"0", "3", "tr", "0", "0", "1"}).status, 0);
  EXPECT_TRUE(Exists("tr.0.vtk"));
}

}  // namespace
}  // namespace xml_test
