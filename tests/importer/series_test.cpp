// Time series: the ways a series is named, the frames chosen from it and
// the times they are written at.
#include <vtkUnstructuredGridWriter.h>
#include <vtkXMLPUnstructuredGridWriter.h>

#include "import_fixtures.h"

namespace {

namespace fs = std::filesystem;
using imp::Cells;
using imp::Vec3;

// The same at every point, and its time in every component: a frame's
// values say which time it holds.
Vec3 Clock(const Vec3&, double t) {
  // Being linear in t, it is also reproduced by linear interpolation between two frames: halfway
  // between t = 1 and t = 2 the result is (1.5, 3, -1.5), the same as a frame written at 1.5.
  return {t, 2 * t, -t};
}

// 27 points, two cells thick in every direction, so the importer has no single layer to turn into
// a 2D plane.
Cells Box() {
  return imp::HexBox({0, 0, 0}, {1, 1, 1}, 3, 3, 3);
}

std::string Pvd(const std::vector<std::pair<double, std::string>>& files) {
  std::string s = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\"><Collection>\n";
  for (const auto& [t, f] : files) {
    char line[256];
    // Seventeen significant digits bring a double back exactly, so a time such as 1 + 4e-7 reaches
    // the importer unchanged.
    std::snprintf(line, sizeof line, "<DataSet timestep=\"%.17g\" file=\"%s\"/>\n", t, f.c_str());
    s += line;
  }
  return s + "</Collection></VTKFile>\n";
}

// Frames of the box at the times, flow_NNNN.vtu, and flow.pvd listing them.
fs::path WriteAt(const fs::path& dir, const std::vector<double>& times) {
  // The number in a file's name is its index, not its time; the time is recorded in flow.pvd. The
  // names are listed without a folder, which a reader resolves against the folder of the .pvd.
  std::vector<std::pair<double, std::string>> files;
  for (size_t f = 0; f < times.size(); ++f) {
    vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(Box());
    imp::SetFlow(g, Clock, times[f]);
    char name[32];
    std::snprintf(name, sizeof name, "flow_%04zu.vtu", f);
    imp::WriteVtu(dir / name, g);
    files.emplace_back(times[f], name);
  }
  fixtures::WriteText(dir / "flow.pvd", Pvd(files));
  return dir / "flow.pvd";
}

// One import and what it should write. The frames expected are stamped tmin + f * tdelta, while
// values says which source time the velocity in each one comes from; the two differ when options
// or rounding move the stamps.
struct TimesCase {
  const char* name;
  std::vector<double> sourceTimes;
  std::vector<std::string> options;
  bool pattern;  // name the files by flow_%04d.vtu instead of the .pvd
  int frames;
  double tmin, tdelta;
  int periodic;
  std::vector<double> values;  // the time each written frame holds
};
// GoogleTest finds this by argument type and prints the name of a failing case instead of the raw
// bytes of the struct.
void PrintTo(const TimesCase& c, std::ostream* os) {
  *os << c.name;
}

// Frames are selected by index from 0: --first 1 --last 2 keeps the second and third. Resampling
// interpolates between the selected frames, so --every 2 with --resample 1 keeps 0, 2 and 4 and
// fills in 1 and 3. With --times 10:0.25 the stamps become 10, 10.25 and 10.5 over unchanged
// velocities. In the last case the frame keeps its index in the source: number 2 is stamped 0 + 2
// * 0.5 = 1 and still holds the flow of t = 2. A lone frame is written twice and marked periodic.
const TimesCase kTimes[] = {
    {"all", {0, 1, 2, 3}, {}, false, 4, 0, 1, 0, {0, 1, 2, 3}},
    {"first_and_last", {0, 1, 2, 3}, {"--first", "1", "--last", "2"}, false, 2, 1, 1, 0, {1, 2}},
    {"every_second", {0, 1, 2, 3, 4}, {"--every", "2"}, false, 3, 0, 2, 0, {0, 2, 4}},
    {"nearly_even_taken_as_even", {0, 1 + 4e-7, 2, 3}, {}, false, 4, 0, 1, 0, {0, 1 + 4e-7, 2, 3}},
    {"resampled",
     {0, 1, 2.5, 3},
     {"--resample", "0.5"},
     false,
     7,
     0,
     0.5,
     0,
     {0, 0.5, 1, 1.5, 2, 2.5, 3}},
    {"resampled_between_selected",
     {0, 1, 2, 3, 4},
     {"--every", "2", "--resample", "1"},
     false,
     5,
     0,
     1,
     0,
     {0, 1, 2, 3, 4}},
    {"periodic", {0, 0.5, 1}, {"--periodic"}, false, 3, 0, 0.5, 1, {0, 0.5, 1}},
    {"times_of_the_options", {0, 1, 2}, {"--times", "10:0.25"}, true, 3, 10, 0.25, 0, {0, 1, 2}},
    {"one_frame_is_steady", {5}, {}, false, 2, 5, 1, 1, {5, 5}},
    {"one_frame_chosen_is_steady",
     {0, 1, 2},
     {"--first", "2", "--times", "0:0.5"},
     false,
     2,
     1,
     0.5,
     1,
     {2, 2}},
};

class Times : public testing::TestWithParam<TimesCase> {};

TEST_P(Times, FramesAndTheirTimes) {
  const TimesCase& c = GetParam();
  fixtures::TempDir dir;
  const fs::path pvd = WriteAt(dir.path(), c.sourceTimes);
  std::vector<std::string> args = c.options;
  // Sources come after the options and the output folder comes last. A pattern names the files
  // directly and bypasses the times in flow.pvd, so such a case has to bring its own --times.
  args.push_back(c.pattern ? (dir / "flow_%04d.vtu").string() : pvd.string());
  args.push_back((dir / "set").string());
  imp::Import(args);
  const fs::path run = dir / "set" / "run.in";
  EXPECT_EQ(imp::Value(run, "Data_TRes"), std::to_string(c.frames));
  // Compared as numbers, so the way run.in formats them doesn't matter.
  EXPECT_EQ(std::stod(imp::Value(run, "Data_TMin")), c.tmin);
  EXPECT_EQ(std::stod(imp::Value(run, "Data_TDelta")), c.tdelta);
  EXPECT_EQ(imp::Value(run, "Data_TPeriodic"), std::to_string(c.periodic));
  // Guards the table itself: the loop indexes values by frame and would run past its end if a row
  // were too short.
  ASSERT_EQ(c.values.size(), static_cast<size_t>(c.frames));
  for (int f = 0; f < c.frames; ++f) {
    const auto [stamp, v] =
        imp::ReadFrame(dir / "set" / ("flow_vel." + std::to_string(f) + ".bin"));
    // Exact equality holds because the starts and steps in the table are whole numbers or binary
    // fractions such as 0.25, whose multiples have no rounding.
    EXPECT_EQ(stamp, c.tmin + f * c.tdelta) << "frame " << f;
    ASSERT_FALSE(v.empty());
    const double t = c.values[static_cast<size_t>(f)];
    for (const Vec3& x : v) {
      EXPECT_NEAR(x[0], t, 1e-12) << "frame " << f;
      EXPECT_NEAR(x[1], 2 * t, 1e-12) << "frame " << f;
      EXPECT_NEAR(x[2], -t, 1e-12) << "frame " << f;
    }
  }
  // No frame may follow the last one counted in Data_TRes.
  EXPECT_FALSE(fs::exists(dir / "set" / ("flow_vel." + std::to_string(c.frames) + ".bin")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Times, testing::ValuesIn(kTimes),
                         [](const testing::TestParamInfo<TimesCase>& row) {
                           // This becomes part of the test's name, so names in the table must be
                           // unique and use only letters, digits and underscores.
                           return std::string(row.param.name);
                         });

// ---- The ways a series is named -------------------------------------------------------

struct NamingCase {
  const char* name;
  // Writes frames 0, 1 and 2 of the box and returns the sources to name.
  std::function<std::vector<std::string>(const fs::path& dir)> write;
};
void PrintTo(const NamingCase& c, std::ostream* os) {
  *os << c.name;
}

// flow_0000.vtu ... when padded, flow_0.vtu ... otherwise.
std::vector<std::string> Vtus(const fs::path& dir, bool padded) {
  std::vector<std::string> files;
  for (int f = 0; f < 3; ++f) {
    vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(Box());
    imp::SetFlow(g, Clock, f);
    // The fixed "000" gives four digits only while f has one: 2 becomes flow_0002.vtu, which
    // matches %04d.
    const std::string name =
        std::string("flow_") + (padded ? "000" : "") + std::to_string(f) + ".vtu";
    imp::WriteVtu(dir / name, g);
    files.push_back((dir / name).string());
  }
  return files;
}

// Whatever the file names, the three frames hold Clock at 0, 1 and 2 in the order of their
// numbers, so one test body can check every row.
const NamingCase kNamings[] = {
    {"numbered_pattern",
     [](const fs::path& d) {
       Vtus(d, true);
       return std::vector<std::string>{(d / "flow_%04d.vtu").string()};
     }},
    {"numbers_without_zeros",
     [](const fs::path& d) {
       // flow_10 would sort before flow_2 by its letters alone.
       for (int f = 0; f < 3; ++f) {
         vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(Box());
         imp::SetFlow(g, Clock, f);
         // The files are numbered 0, 5 and 10. Sorted as text, 10 would come before 5 and frames 1
         // and 2 would change places.
         imp::WriteVtu(d / ("flow_" + std::to_string(f * 5) + ".vtu"), g);
       }
       return std::vector<std::string>{(d / "flow_%d.vtu").string()};
     }},
    {"quoted_glob",
     [](const fs::path& d) {
       Vtus(d, false);
       return std::vector<std::string>{(d / "flow_*.vtu").string()};
     }},
    {"files_listed",
     [](const fs::path& d) {
       std::vector<std::string> files = Vtus(d, false);
       // The files are handed over as 2, 1, 0 while the test expects 0, 1, 2, so the order has to
       // come from the numbers and not from the arguments.
       std::swap(files[0], files[2]);
       return files;
     }},
    {"legacy_vtk_pattern",
     [](const fs::path& d) {
       for (int f = 0; f < 3; ++f) {
         vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(Box());
         imp::SetFlow(g, Clock, f);
         auto w = vtkSmartPointer<vtkUnstructuredGridWriter>::New();
         w->SetFileName((d / ("flow_" + std::to_string(f) + ".vtk")).string().c_str());
         w->SetInputData(g);
         w->SetFileTypeToBinary();
         // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
         // lambda that returns one.
         EXPECT_EQ(w->Write(), 1);
       }
       return std::vector<std::string>{(d / "flow_%d.vtk").string()};
     }},
    {"parallel_pieces",
     [](const fs::path& d) {
       for (int f = 0; f < 3; ++f) {
         vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(Box());
         imp::SetFlow(g, Clock, f);
         auto w = vtkSmartPointer<vtkXMLPUnstructuredGridWriter>::New();
         w->SetFileName((d / ("flow_" + std::to_string(f) + ".pvtu")).string().c_str());
         w->SetInputData(g);
         // The writer puts the data in a separate piece file beside each .pvtu; the pattern below
         // names only the .pvtu files.
         w->SetNumberOfPieces(1);
         EXPECT_EQ(w->Write(), 1);
       }
       return std::vector<std::string>{(d / "flow_%d.pvtu").string()};
     }},
};

class SeriesNames : public testing::TestWithParam<NamingCase> {};

TEST_P(SeriesNames, ReadTheFramesInTheOrderOfTheirNumbers) {
  fixtures::TempDir dir;
  std::vector<std::string> args = GetParam().write(dir.path());
  // File numbers are not times, so the start and step are given here: stamps 0, 1 and 2, even for
  // the files numbered 0, 5 and 10.
  args.insert(args.begin(), {"--times", "0:1"});
  args.push_back((dir / "set").string());
  imp::Import(args);
  imp::ExpectValidMesh(imp::ReadMesh(dir / "set", 3));
  for (int f = 0; f < 3; ++f) {
    const auto [stamp, v] =
        imp::ReadFrame(dir / "set" / ("flow_vel." + std::to_string(f) + ".bin"));
    EXPECT_EQ(stamp, f);
    ASSERT_EQ(v.size(), 27u);
    // One node is enough, because Clock is the same at every point.
    EXPECT_EQ(v[0], (Vec3{1.0 * f, 2.0 * f, -1.0 * f})) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesNames, testing::ValuesIn(kNamings),
                         [](const testing::TestParamInfo<NamingCase>& row) {
                           return std::string(row.param.name);
                         });

// A progress line per frame, on standard error, when it is no terminal.
TEST(Progress, OneLinePerFrame) {
  fixtures::TempDir dir;
  const fs::path pvd = WriteAt(dir.path(), {0, 0.5, 1});
  const fixtures::RunResult r = imp::Import({pvd.string(), (dir / "set").string()});
  EXPECT_EQ(r.out, "");
  // The whole of standard error is compared, so any extra warning or message fails the test too.
  EXPECT_EQ(r.err, "Frame 1 of 3: t = 0 from " + (dir / "flow_0000.vtu").string() +
                       "\nFrame 2 of 3: t = 0.5 from " + (dir / "flow_0001.vtu").string() +
                       "\nFrame 3 of 3: t = 1 from " + (dir / "flow_0002.vtu").string() + "\n");
}

// On a terminal the progress is one bar that redraws itself; script(1) gives
// the import one.
TEST(Progress, ABarOnATerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give the import a terminal";
  fixtures::TempDir dir;
  const fs::path pvd = WriteAt(dir.path(), {0, 0.5, 1});
  // script takes the command as one string and has a shell split it, so the paths must not contain
  // spaces.
  const std::string command =
      std::string(IMPORT_EXE) + " " + pvd.string() + " " + (dir / "set").string();
  // With -e script exits with the status of the command, so the check below sees the import's own
  // result. -q drops script's messages, and /dev/null takes its log. What the import writes to the
  // terminal arrives in r.out.
  const fixtures::RunResult r = fixtures::Run("/usr/bin/script", {"-qec", command, "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The bar is 30 characters wide, so one frame of three fills 30 / 3 = 10. The leading carriage
  // return is what redraws it in place.
  EXPECT_NE(r.out.find("\r[##########....................] 1/3 frames, t = 0 "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\r[##############################] 3/3 frames, t = 1 "), std::string::npos)
      << r.out;
  // The bar replaces the line per frame; the two never appear together.
  EXPECT_EQ(r.out.find("Frame 1 of 3"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "set" / "import.txt"));
}

}  // namespace
