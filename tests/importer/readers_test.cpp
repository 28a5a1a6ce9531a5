// Sources read by readers that know their own times: an EnSight Gold case
// written by VTK's EnSight writer, an Exodus II file by its Exodus writer.
#include <vtkEnSightWriter.h>
#include <vtkExodusIIWriter.h>
#include <vtkIntArray.h>

#include "import_fixtures.h"

namespace {

namespace fs = std::filesystem;
using imp::Vec3;

// Only the first component depends on time, and each depends on position differently, so a swapped
// component, node or frame shows. At (2, 1, 1) and t = 2 it is (10, 0.5, 2.25).
Vec3 Linear(const Vec3& x, double t) {
  return {1 + x[0] + 2 * x[1] + 3 * x[2] + t, 2 - x[0] + 0.5 * x[2], 3 + 0.25 * x[1] - x[2]};
}

// 5 x 3 x 3 points, so 4 x 2 x 2 hexahedra. The mesh is the same at every t; only the velocity
// changes.
vtkSmartPointer<vtkUnstructuredGrid> Box(double t) {
  vtkSmartPointer<vtkUnstructuredGrid> g = imp::Grid(imp::HexBox({0, 0, 0}, {2, 1, 1}, 5, 3, 3));
  imp::SetFlow(g, Linear, t);
  return g;
}

// The frames carry the flow at their times, at the right nodes.
void ExpectFrames(const fs::path& set, const std::vector<double>& times) {
  // The importer may renumber the nodes, so the expected velocity is computed from each written
  // node's own position, not from its index in the source.
  const meshkit::Mesh mesh = imp::ReadMesh(set, 3);
  imp::ExpectValidMesh(mesh);
  for (size_t f = 0; f < times.size(); ++f) {
    const auto [stamp, v] = imp::ReadFrame(set / ("flow_vel." + std::to_string(f) + ".bin"));
    ASSERT_EQ(v.size(), mesh.nodes.size());
    for (size_t n = 0; n < v.size(); ++n) {
      const Vec3 u = Linear(mesh.nodes[n], times[f]);
      // The tolerance leaves room for formats that store single precision, and grows with the
      // value: for u = 10 it is 1.1e-4.
      for (size_t c = 0; c < 3; ++c)
        ASSERT_NEAR(v[n][c], u[c], 1e-5 * (1 + std::fabs(u[c]))) << "frame " << f << " node " << n;
    }
  }
}

TEST(EnSight, CaseWithItsTimeSteps) {
  fixtures::TempDir dir;
  auto writer = vtkSmartPointer<vtkEnSightWriter>::New();
  writer->SetFileName((dir / "flow").string().c_str());
  // The one block ID declared to the writer has to match the BlockId that every cell is given
  // below.
  int blocks[] = {1};
  writer->SetNumberOfBlocks(1);
  writer->SetBlockIDs(blocks);
  // The writer is told only the number of a step, not its time, so the times are chosen equal to
  // their numbers.
  const std::vector<double> times = {0, 1, 2};
  for (size_t f = 0; f < times.size(); ++f) {
    vtkSmartPointer<vtkUnstructuredGrid> g = Box(times[f]);
    auto id = vtkSmartPointer<vtkIntArray>::New();
    id->SetName("BlockId");
    id->SetNumberOfTuples(g->GetNumberOfCells());
    id->FillValue(1);
    g->GetCellData()->AddArray(id);
    writer->SetInputData(g);
    writer->SetTimeStep(static_cast<int>(f));
    writer->Write();
  }
  // Written after the loop, since it needs the total number of steps.
  writer->WriteCaseFile(static_cast<int>(times.size()));
  fs::path caseFile;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".case") caseFile = e.path();
  ASSERT_FALSE(caseFile.empty());
  // VTK's EnSight writer names a node variable with _n after it.
  imp::Import({"--velocity", "U_n", caseFile.string(), (dir / "set").string()});
  const std::string report = fixtures::ReadBytes(dir / "set" / "import.txt");
  EXPECT_NE(report.find("(EnSight case)"), std::string::npos) << report;
  EXPECT_NE(report.find("Frames in the source: 3, t = 0 to 2"), std::string::npos) << report;
  ExpectFrames(dir / "set", times);
}

TEST(Exodus, OneFrameIsASteadyFlow) {
  fixtures::TempDir dir;
  auto writer = vtkSmartPointer<vtkExodusIIWriter>::New();
  writer->SetFileName((dir / "flow.exo").string().c_str());
  writer->SetInputData(Box(0));
  writer->SetStoreDoubles(1);
  ASSERT_EQ(writer->Write(), 1);
  imp::Import({(dir / "flow.exo").string(), (dir / "set").string()});
  const std::string report = fixtures::ReadBytes(dir / "set" / "import.txt");
  EXPECT_NE(report.find("(Exodus II file)"), std::string::npos) << report;
  // A single source frame is written twice and marked periodic, which makes the flow steady; hence
  // two expected frames, both holding the flow at t = 0.
  EXPECT_EQ(imp::Value(dir / "set" / "run.in", "Data_TPeriodic"), "1");
  ExpectFrames(dir / "set", {0, 0});
}

}  // namespace
