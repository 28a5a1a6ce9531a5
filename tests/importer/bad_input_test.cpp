// Every kind of bad input ends in one message and status 1, and leaves no
// data set behind: the files of a failed import never appear under their names.
#include <vtkLine.h>

#include <limits>

#include "import_fixtures.h"

namespace {

namespace fs = std::filesystem;
using imp::Cells;
using imp::Vec3;

// The expected messages quote these values: at (1, 1, 1) and t = 1 the flow is (2, 0.5, -1).
Vec3 Shear(const Vec3& x, double t) {
  return {x[1] + t, 0.5 * x[2], -x[0]};
}

// The counts are nodes per side, so the box has 27 points, 0.5 apart, with x running fastest:
// point 5 is (1, 0.5, 0) and point 26 is (1, 1, 1).
Cells SmallBox() {
  return imp::HexBox({0, 0, 0}, {1, 1, 1}, 3, 3, 3);
}

// A two-frame series of the small box; frame 1 changed by the hook.
fs::path Series(const fs::path& dir, const std::function<void(vtkUnstructuredGrid*)>& second) {
  const fs::path pvd = imp::WriteVtuSeries(dir, "flow", SmallBox(), Shear, 2, 0, 1);
  if (second) {
    // The grid gets the regular flow of t = 1 before the hook runs, so frame 1 differs from a good
    // one just by what the hook does. The file is replaced under its old name, which the .pvd
    // still points to.
    vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(SmallBox());
    imp::SetFlow(g, Shear, 1);
    second(g);
    imp::WriteVtu(dir / "flow_0001.vtu", g);
  }
  return pvd;
}

// Changes the x component alone. SetFlow must have run before, since GetArray returns null for an
// array that is not there.
void SetVelocity(vtkUnstructuredGrid* g, vtkIdType point, double value) {
  g->GetPointData()->GetArray("U")->SetComponent(point, 0, value);
}

// One cube beside two half-height ones: the big cube's face holds a node of
// its neighbours in the middle of an edge.
Cells HangingNodes() {
  Cells c;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) c.Point({1.0 * i, 1.0 * j, 0.5 * k});
  auto id = [](int i, int j, int k) { return static_cast<vtkIdType>(i + 3 * (j + 2 * k)); };
  // The big cube takes its corners from levels 0 and 2. Nodes 7 and 10, at half height on x = 1,
  // lie on its edges without being its corners, while both small cubes use them.
  c.Cell(VTK_HEXAHEDRON, {id(0, 0, 0), id(1, 0, 0), id(1, 1, 0), id(0, 1, 0), id(0, 0, 2),
                          id(1, 0, 2), id(1, 1, 2), id(0, 1, 2)});
  for (int k = 0; k < 2; ++k)
    c.Cell(VTK_HEXAHEDRON, {id(1, 0, k), id(2, 0, k), id(2, 1, k), id(1, 1, k), id(1, 0, k + 1),
                            id(2, 0, k + 1), id(2, 1, k + 1), id(1, 1, k + 1)});
  return c;
}

// One failing run. The options come before the source in the returned arguments, because the test
// appends the output folder last.
struct BadCase {
  const char* name;
  // Writes the input into the folder and returns the arguments before OUTDIR.
  std::function<std::vector<std::string>(const fs::path& dir)> input;
  // The message, with D for the folder; a trailing * stands for VTK's words.
  std::string message;
};
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

// Returns the path, ready to be the source argument. The name one.vtu is part of what unknown_wall
// expects, where it is listed as the only block.
std::string OneFile(const fs::path& dir, Cells cells, bool withFlow = true,
                    const std::string& array = "U") {
  vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(cells);
  if (withFlow) imp::SetFlow(g, Shear, 0, array);
  imp::WriteVtu(dir / "one.vtu", g);
  return (dir / "one.vtu").string();
}

// A vtkDoubleArray has one component unless told otherwise, so this array can never serve as a
// velocity. The tuples must be set before FillValue, which fills just what is allocated.
void AddPressure(vtkUnstructuredGrid* g) {
  auto p = vtkSmartPointer<vtkDoubleArray>::New();
  p->SetName("p");
  p->SetNumberOfTuples(g->GetNumberOfPoints());
  p->FillValue(1);
  g->GetPointData()->AddArray(p);
}

// Messages are compared word for word up to a trailing *, so a change of wording in the importer
// has to be made here as well.
const BadCase kCases[] = {
    {"missing_source",
     [](const fs::path& d) { return std::vector<std::string>{(d / "none.vtu").string()}; },
     "Could not read D/none.vtu: no such file or folder"},
    {"unknown_kind",
     [](const fs::path& d) {
       fixtures::WriteText(d / "notes.txt", "hello");
       return std::vector<std::string>{(d / "notes.txt").string()};
     },
     "Unknown kind of source D/notes.txt (tarnwell-import --help lists the kinds)"},
    {"unreadable_file",
     [](const fs::path& d) {
       // The .vtu ending takes the file past the check of its kind, so that it is VTK's reader
       // that refuses it.
       fixtures::WriteText(d / "bad.vtu", "this is not a VTK file\n");
       return std::vector<std::string>{(d / "bad.vtu").string()};
     },
     "Could not read D/bad.vtu: *"},
    {"folder_that_is_no_case",
     [](const fs::path& d) {
       fs::create_directories(d / "case" / "constant");
       return std::vector<std::string>{(d / "case").string()};
     },
     "Could not read D/case: a folder must be an OpenFOAM case, with system/controlDict in it"},
    {"no_velocity_array",
     [](const fs::path& d) {
       vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(SmallBox());
       // Neither array qualifies: p has one component, and flux has three but not one of the
       // accepted names. The message lists flux first although p is added first.
       AddPressure(g);
       imp::SetFlow(g, Shear, 0, "flux");
       imp::WriteVtu(d / "one.vtu", g);
       return std::vector<std::string>{(d / "one.vtu").string()};
     },
     "No velocity array found (U, u, velocity, Velocity, vel or V with 3 components): give "
     "--velocity NAME; the source has point arrays flux (3 components), p (1 component); cell "
     "arrays none"},
    {"velocity_not_a_vector",
     [](const fs::path& d) {
       vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(SmallBox());
       AddPressure(g);
       imp::WriteVtu(d / "one.vtu", g);
       return std::vector<std::string>{"--velocity", "p", (d / "one.vtu").string()};
     },
     "Array p has 1 component: the velocity needs 3"},
    {"named_velocity_missing",
     [](const fs::path& d) {
       return std::vector<std::string>{"--velocity", "W", OneFile(d, SmallBox())};
     },
     "The source has no array named W: it has point arrays U (3 components); cell arrays none"},
    {"two_velocity_names",
     [](const fs::path& d) {
       // Both names are on the accepted list and both arrays have three components, so the
       // importer has to ask rather than pick one.
       vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(SmallBox());
       imp::SetFlow(g, Shear, 0, "U");
       imp::SetFlow(g, Shear, 0, "velocity");
       imp::WriteVtu(d / "one.vtu", g);
       return std::vector<std::string>{(d / "one.vtu").string()};
     },
     "Several arrays could be the velocity (U, velocity): give --velocity NAME"},
    {"point_count_changes",
     [](const fs::path& d) {
       // The series is written whole first, then frame 1 is replaced by a box of 4 x 3 x 3 = 36
       // points.
       const fs::path pvd = Series(d, nullptr);
       vtkSmartPointer<vtkUnstructuredGrid> g =
           imp::Grid(imp::HexBox({0, 0, 0}, {1, 1, 1}, 4, 3, 3));
       imp::SetFlow(g, Shear, 1);
       imp::WriteVtu(d / "flow_0001.vtu", g);
       return std::vector<std::string>{pvd.string()};
     },
     "Frame 1 (t = 1) of D/flow_0001.vtu has 36 points where the first frame has 27: tarnwell "
     "needs one mesh for all frames"},
    {"nan_velocity",
     [](const fs::path& d) {
       // Point 5 is (1, 0.5, 0), where the flow at t = 1 is (1.5, 0, -1). Only the first number
       // becomes nan, which gives the (nan, 0, -1) of the message.
       return std::vector<std::string>{Series(d, [](vtkUnstructuredGrid* g) {
                                         SetVelocity(g, 5,
                                                     std::numeric_limits<double>::quiet_NaN());
                                       }).string()};
     },
     "The velocity U of frame 1 (t = 1) of D/flow_0001.vtu is not a finite number at point 5 "
     "(nan, 0, -1)"},
    {"infinite_velocity",
     [](const fs::path& d) {
       return std::vector<std::string>{Series(d, [](vtkUnstructuredGrid* g) {
                                         g->GetPointData()->GetArray("U")->SetComponent(26, 2,
                                                                                        -HUGE_VAL);
                                       }).string()};
     },
     "The velocity U of frame 1 (t = 1) of D/flow_0001.vtu is not a finite number at point 26 "
     "(2, 0.5, -inf)"},
    {"no_cells",
     [](const fs::path& d) {
       // The points and their velocities stay, so the missing cells are the one thing wrong.
       Cells c = SmallBox();
       c.cells.clear();
       return std::vector<std::string>{OneFile(d, c)};
     },
     "The source holds no cells"},
    {"lines_only",
     [](const fs::path& d) {
       Cells c = SmallBox();
       c.cells.clear();
       c.Cell(VTK_LINE, {0, 1});
       c.Cell(VTK_LINE, {1, 2});
       return std::vector<std::string>{OneFile(d, c)};
     },
     "The source holds only points and lines: tarnwell needs cells of two or three dimensions"},
    {"surface_out_of_plane",
     [](const fs::path& d) {
       Cells c;
       c.Point({0, 0, 0});
       c.Point({1, 0, 0});
       c.Point({0, 1, 0});
       c.Point({0, 0, 1});
       // The first triangle lies in z = 0 and the second in y = 0. Each would do alone, but no one
       // plane holds both.
       c.Cell(VTK_TRIANGLE, {0, 1, 2});
       c.Cell(VTK_TRIANGLE, {0, 1, 3});
       return std::vector<std::string>{OneFile(d, c)};
     },
     "The cells of the source are surfaces that do not lie in a plane of two axes: tarnwell needs "
     "a 2D mesh in such a plane, or a 3D mesh"},
    {"faces_that_do_not_meet",
     [](const fs::path& d) {
       // With --plane none the mesh stays three-dimensional. Without it this one-cell-thick mesh
       // is reduced to triangles, as the next case shows.
       return std::vector<std::string>{"--plane", "none", OneFile(d, HangingNodes())};
     },
     "VTK's tetrahedra of the source do not meet face to face: element *"},
    {"edges_that_do_not_meet",
     [](const fs::path& d) {
       // One cell thick: the 2D mesh of its low plane has the same defect.
       return std::vector<std::string>{OneFile(d, HangingNodes())};
     },
     "VTK's triangles of the source do not meet face to face: element *"},
    {"polyhedron_its_mean_cannot_see",
     [](const fs::path& d) {
       // A prism over a C: the mean of its corners lies in the C's opening.
       const double xy[8][2] = {{0, 0},     {3, 0},   {3, 0.2}, {0.2, 0.2},
                                {0.2, 2.8}, {3, 2.8}, {3, 3},   {0, 3}};
       // The mean of the corners is (1.55, 1.5, 0.5), and the opening of the C spans x from 0.2 to
       // 3 and y from 0.2 to 2.8.
       Cells c;
       for (int k = 0; k < 2; ++k)
         for (const auto& p : xy) c.Point({p[0], p[1], 1.0 * k});
       std::vector<vtkIdType> all(16), bottom, top;
       for (vtkIdType i = 0; i < 16; ++i) all[static_cast<size_t>(i)] = i;
       // The outline runs counterclockwise seen from above, so the bottom is listed backwards to
       // face outwards like the top and the sides.
       for (vtkIdType i = 7; i >= 0; --i) bottom.push_back(i);
       for (vtkIdType i = 8; i < 16; ++i) top.push_back(i);
       std::vector<std::vector<vtkIdType>> faces = {bottom, top};
       // The remainder closes the outline: side 7 is corners 7, 0, 8, 15.
       for (vtkIdType i = 0; i < 8; ++i) faces.push_back({i, (i + 1) % 8, (i + 1) % 8 + 8, i + 8});
       c.Polyhedron(all, faces);
       return std::vector<std::string>{"--plane", "none", OneFile(d, c)};
     },
     "VTK cannot split polyhedron 0 of the source into tetrahedra that meet its neighbours', and "
     "its mean does not see all its faces from inside"},
    {"output_folder_is_a_file",
     [](const fs::path& d) {
       // The test passes this same path as the output folder, so the importer finds a file in its
       // place. The source is good, so nothing else can fail.
       fixtures::WriteText(d / "out", "a file where the folder should be");
       return std::vector<std::string>{OneFile(d, SmallBox())};
     },
     "Cannot write into the output folder D/out: *"},
    {"uneven_times",
     [](const fs::path& d) {
       // The three frames are good. Only the collection is rewritten, moving the last one from t =
       // 2 to 2.5, so the steps are 1 and 1.5.
       imp::WriteVtuSeries(d, "flow", SmallBox(), Shear, 3, 0, 1);
       fixtures::WriteText(d / "flow.pvd",
                           "<VTKFile type=\"Collection\"><Collection>\n"
                           "<DataSet timestep=\"0\" file=\"flow_0000.vtu\"/>\n"
                           "<DataSet timestep=\"1\" file=\"flow_0001.vtu\"/>\n"
                           "<DataSet timestep=\"2.5\" file=\"flow_0002.vtu\"/>\n"
                           "</Collection></VTKFile>\n");
       return std::vector<std::string>{(d / "flow.pvd").string()};
     },
     "Frame times are not evenly spaced: frame 1 (t = 1) and frame 2 (t = 2.5) are 1.5 apart "
     "where the first two are 1; give --resample DT to interpolate onto an even spacing"},
    {"series_without_times",
     [](const fs::path& d) {
       imp::WriteVtuSeries(d, "flow", SmallBox(), Shear, 3, 0, 1);
       // The pattern names the frame files directly and so passes by the .pvd, which is where the
       // times are written.
       return std::vector<std::string>{(d / "flow_%04d.vtu").string()};
     },
     "The source holds no frame times: give them with --times T0:DT"},
    {"unknown_wall",
     [](const fs::path& d) {
       return std::vector<std::string>{"--wall", "inlet", OneFile(d, SmallBox())};
     },
     "The source has no patch or block named inlet; it has one.vtu"},
    {"first_beyond_the_source",
     [](const fs::path& d) {
       // The series has frames 0 and 1, so the last valid value is 1.
       return std::vector<std::string>{"--first", "3", Series(d, nullptr).string()};
     },
     "--first 3 is beyond the last frame 1 of the source"},
    {"unknown_option",
     [](const fs::path& d) {
       return std::vector<std::string>{"--plane", "sideways", OneFile(d, SmallBox())};
     },
     "--plane needs low, high, mid or none, not \"sideways\""},
};

class BadInput : public testing::TestWithParam<BadCase> {};

TEST_P(BadInput, OneMessageStatusOneAndNoDataSet) {
  const BadCase& c = GetParam();
  fixtures::TempDir dir;
  // This call also writes the input files, so it must come before the run.
  std::vector<std::string> args = c.input(dir.path());
  const fs::path out = dir / "out";
  args.push_back(out.string());
  const fixtures::RunResult r = imp::RunImport(args, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::string message = c.message;
  // Only the letter D is replaced, so the slash stays: D/none.vtu becomes the folder's path and
  // /none.vtu. The search starts over after each change, so the path itself must not contain D/.
  for (size_t at; (at = message.find("D/")) != std::string::npos;)
    message.replace(at, 1, dir.path().string());
  const bool open = !message.empty() && message.back() == '*';
  if (open) message.pop_back();
  const std::string banner = "\nERROR:\n" + message;
  // The open messages are matched from the first character, so nothing may be printed before the
  // banner. More than a line end must follow the known part, and the three line ends are the one
  // before ERROR, the one after it and the last, which keeps VTK's words on a single line.
  if (open) {
    EXPECT_EQ(r.err.substr(0, banner.size()), banner) << r.err;
    EXPECT_GT(r.err.size(), banner.size() + 1) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  } else {
    // Progress lines of the frames read before the failure come first.
    ASSERT_GE(r.err.size(), banner.size() + 1) << r.err;
    // The comparison is made at the end of the output, and the size check above keeps the
    // subtraction from going below zero. Finding the same place from both ends shows that ERROR is
    // printed once.
    EXPECT_EQ(r.err.substr(r.err.size() - banner.size() - 1), banner + "\n") << r.err;
    EXPECT_EQ(r.err.find("ERROR"), r.err.rfind("ERROR"));
  }
  // The folder may have been created before the failure, but then it must be empty, hidden files
  // included. When it is missing or is a plain file there is nothing to look into.
  if (fs::is_directory(out)) {
    EXPECT_TRUE(fs::is_empty(out)) << "files left in " << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BadCase>& row) {
                           return std::string(row.param.name);
                         });

// An import that fails leaves a finished data set in the folder as it was.
TEST(BadInputKeeps, AnEarlierDataSet) {
  fixtures::TempDir dir;
  const fs::path pvd = imp::WriteVtuSeries(dir.path(), "flow", SmallBox(), Shear, 2, 0, 1);
  imp::Import({pvd.string(), (dir / "out").string()});
  // Frame 1 is the frame spoiled below, so its old bytes show whether the failed run wrote over
  // it.
  const std::string before = fixtures::ReadBytes(dir / "out" / "flow_vel.1.bin");
  vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(SmallBox());
  imp::SetFlow(g, Shear, 1);
  // The .pvd and frame 0 stay good, so the same command now fails on frame 1 alone.
  SetVelocity(g, 3, std::numeric_limits<double>::infinity());
  imp::WriteVtu(dir / "flow_0001.vtu", g);
  EXPECT_EQ(imp::RunImport({pvd.string(), (dir / "out").string()}).status, 1);
  EXPECT_EQ(fixtures::ReadBytes(dir / "out" / "flow_vel.1.bin"), before);
  EXPECT_TRUE(fs::exists(dir / "out" / "import.txt"));
  // A name that begins with a dot would be a hidden file left behind by the failed run, easy to
  // miss in a listing.
  for (const auto& entry : fs::directory_iterator(dir / "out"))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

}  // namespace
