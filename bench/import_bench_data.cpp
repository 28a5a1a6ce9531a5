// import_bench_data: writes the input of the import benchmark, a box of
// hexahedra (about a million tetrahedra once split) with a time-dependent
// flow on it, as a series of VTK XML files listed by a .pvd.
//
//   import_bench_data FOLDER [CELLS_PER_SIDE [FRAMES [shuffled]]]
//
// shuffled numbers the points and cells in a pseudo-random order, as a mesh
// generator that writes them as it makes them might.
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: import_bench_data FOLDER [CELLS_PER_SIDE [FRAMES [shuffled]]]\n");
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  const int n = argc > 2 ? std::atoi(argv[2]) : 56;
  const int frames = argc > 3 ? std::atoi(argv[3]) : 10;
  const bool shuffled = argc > 4 && std::string(argv[4]) == "shuffled";
  std::filesystem::create_directories(dir);
  const int p = n + 1;
  const vtkIdType lattice = static_cast<vtkIdType>(p) * p * p;
  std::vector<vtkIdType> place(static_cast<size_t>(lattice));
  std::iota(place.begin(), place.end(), 0);
  std::mt19937 rng(12345);
  if (shuffled) std::shuffle(place.begin(), place.end(), rng);
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(lattice);
  // A slightly sheared lattice, so that the mesh is no grid in disguise.
  for (int k = 0; k < p; ++k)
    for (int j = 0; j < p; ++j)
      for (int i = 0; i < p; ++i) {
        const double x = static_cast<double>(i) / n, y = static_cast<double>(j) / n,
                     z = static_cast<double>(k) / n;
        points->SetPoint(place[static_cast<size_t>(i + p * (j + p * k))], x + 0.1 * y * z,
                         y + 0.05 * std::sin(3 * x), z);
      }
  grid->SetPoints(points);
  auto id = [p, &place](int i, int j, int k) {
    return place[static_cast<size_t>(i + p * (j + p * k))];
  };
  std::vector<std::array<vtkIdType, 8>> cells;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        cells.push_back({id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),
                         id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1),
                         id(i, j + 1, k + 1)});
  if (shuffled) std::shuffle(cells.begin(), cells.end(), rng);
  grid->Allocate(static_cast<vtkIdType>(cells.size()));
  for (const auto& c : cells) grid->InsertNextCell(VTK_HEXAHEDRON, 8, c.data());
  std::string pvd = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\"><Collection>\n";
  for (int f = 0; f < frames; ++f) {
    const double t = 0.1 * f;
    auto u = vtkSmartPointer<vtkDoubleArray>::New();
    u->SetName("U");
    u->SetNumberOfComponents(3);
    u->SetNumberOfTuples(grid->GetNumberOfPoints());
    for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i) {
      double x[3];
      grid->GetPoint(i, x);
      // A swirl about the box's axis that turns with time.
      u->SetTuple3(i, -(x[1] - 0.5) * (1 + t), (x[0] - 0.5) * (1 + t),
                   0.2 * std::sin(6 * x[0] + t));
    }
    grid->GetPointData()->AddArray(u);
    char name[64];
    std::snprintf(name, sizeof name, "box_%04d.vtu", f);
    auto w = vtkSmartPointer<vtkXMLUnstructuredGridWriter>::New();
    w->SetFileName((dir / name).string().c_str());
    w->SetInputData(grid);
    w->SetDataModeToAppended();
    w->EncodeAppendedDataOff();
    if (w->Write() != 1) return 1;
    char line[128];
    std::snprintf(line, sizeof line, "<DataSet timestep=\"%.17g\" file=\"%s\"/>\n", t, name);
    pvd += line;
  }
  pvd += "</Collection></VTKFile>\n";
  FILE* f = std::fopen((dir / "box.pvd").string().c_str(), "w");
  if (!f || std::fputs(pvd.c_str(), f) < 0 || std::fclose(f) != 0) return 1;
  std::printf("%s: %lld hexahedra, %lld points, %d frames\n", (dir / "box.pvd").string().c_str(),
              static_cast<long long>(grid->GetNumberOfCells()),
              static_cast<long long>(grid->GetNumberOfPoints()), frames);
  return 0;
}
