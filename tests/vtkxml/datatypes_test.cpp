// Every DataType converted with -x and read back with VTK's XML readers:
// geometry, values and times must be the binary input's, bit for bit.
#include <algorithm>
#include <string>
#include <vector>

#include "xml_fixtures.h"

namespace xml_test {
namespace {

using fixtures::Vec3;

// One row of the table: WriteInputs builds the binary files from it and the test turns it into a
// command line. Rows that leave out the last member get cells = true. The name becomes part of the
// gtest name, so it must be unique and hold just letters, digits and underscores.
struct XmlCase {
  const char* name;
  // 0 is tracers, 1 to 4 are fields beside a node file, 5 to 8 fields on a Cartesian grid. Among 1
  // to 8 the even ones are vectors, and 3, 4, 7 and 8 hold a value per cell instead of per node.
  // An nd of 2 makes the case flat.
  int dataType, nd;
  std::vector<std::string> flags;  // after the mesh prefix (tracers: after Delta)
  bool cells = true;               // unstructured: a connectivity file beside the nodes
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of XmlCase;
// without it a failing case is printed as raw bytes.
void PrintTo(const XmlCase& c, std::ostream* os) {
  *os << c.name;
}

bool Has(const XmlCase& c, const char* flag) {
  return std::find(c.flags.begin(), c.flags.end(), flag) != c.flags.end();
}

// Two files numbered 2 and 4, whose stamps need all their digits.
const int kNumbers[] = {2, 4};
// 4.0 / 3 has no finite decimal form, so a time written with too few digits comes back with other
// bits. The two stamps increase, which lets the .pvd use them as its times.
const double kStamps[] = {0.5, 4.0 / 3};

// What the files must hold once read back.
struct Expected {
  std::string extension;
  // For tracers this ends up holding the last file's points, since their number changes from file
  // to file; the test compares with tracerPoints instead.
  std::vector<double> points;                 // x, y, z per point (not for images)
  std::vector<std::vector<vtkIdType>> cells;  // point ids per cell (meshes)
  int cellType = 0;
  int dims[3] = {0, 0, 0};
  double origin[3] = {0, 0, 0}, spacing[3] = {0, 0, 0};
  const char* array = nullptr;  // name of the values, null for bare tracer points
  int components = 1;
  bool onCells = false, integer = false;
  // The index is the position in kNumbers, 0 or 1, and not the file number.
  std::vector<std::vector<double>> doubles;  // per file
  std::vector<std::vector<int32_t>> ints;    // per file, with -i
};

class XmlDataTypeTest : public KelvaneXmlTest, public testing::WithParamInterface<XmlCase> {
 protected:
  // Values of file f: count tuples of the given components; flat vectors of
  // a mesh get their third component as zero in the file's read-back.
  void Values(Bytes& file, Expected& e, size_t f, size_t tuples, bool flatVector) {
    // Both lists grow by one entry although one of the two entries stays empty, so that index f is
    // valid in whichever list ExpectValues reads.
    e.doubles.emplace_back();
    e.ints.emplace_back();
    for (size_t t = 0; t < tuples; ++t) {
      for (int c = 0; c < e.components; ++c) {
        // A running number that differs for each value of a file and starts 7 further on in the
        // second file. For file 1, tuple 2, component 1 of a vector it is 7 + 3 * 2 + 1 = 14.
        const size_t k = 7 * f + static_cast<size_t>(e.components) * t + static_cast<size_t>(c);
        // The binary file gets the third component as generated and just the expectation is zero,
        // so a component that was copied through can be told from one that was flattened.
        const bool zero = flatVector && c == 2;
        if (e.integer) {
          file.Int32(AwkwardInt(k));
          e.ints.back().push_back(zero ? 0 : AwkwardInt(k));
        } else {
          file.Double(Awkward(k));
          e.doubles.back().push_back(zero ? 0.0 : Awkward(k));
        }
      }
    }
  }

  Expected WriteInputs(const XmlCase& c) {
    Expected e;
    const bool flat = c.nd == 2;
    // 0 % 2 is 0 as well, so tracers have to be ruled out explicitly or they would count as
    // vectors.
    const bool vector = c.dataType % 2 == 0 && c.dataType != 0;
    e.components = vector ? 3 : 1;
    e.integer = c.dataType != 0 && Has(c, "-i");
    e.onCells = c.dataType == 3 || c.dataType == 4 || c.dataType == 7 || c.dataType == 8;
    if (c.dataType == 0) {
      e.extension = "vtp";
      const bool scalars = Has(c, "-s");
      if (scalars) e.array = "act_potential";
      for (size_t f = 0; f < 2; ++f) {
        Bytes file;
        file.Double(kStamps[f]);
        // Starts anew for this file; otherwise the five tracers of the second file would follow
        // the four of the first.
        e.points.clear();
        e.doubles.emplace_back();
        // A different number of tracers in each file, 4 and 5.
        for (size_t t = 0; t < 4 + f; ++t) {
          const double x = 0.25 * static_cast<double>(t) + 1.0 / 3, y = -x / 7, z = 7.5 + x;
          file.Doubles({x, y, z});
          e.points.insert(e.points.end(), {x, y, flat ? 0.0 : z});
          if (scalars) {
            // File 0 takes the numbers 0 to 3 and file 1 the numbers 3 to 7. The scalar follows x,
            // y and z, so a record is four doubles long with -s and three without.
            file.Double(Awkward(3 * f + t));
            e.doubles.back().push_back(Awkward(3 * f + t));
          }
        }
        // A partial record at the end is not a tracer.
        file.Raw("12345");
        Write("f." + std::to_string(kNumbers[f]) + ".bin", file);
        tracerPoints.push_back(e.points);
      }
    } else if (c.dataType <= 4) {
      std::vector<Vec3> nodes;
      std::vector<fixtures::Quad> elements;
      if (flat) {
        // z and the fourth corner are not part of a flat mesh.
        nodes = {{0.1, 0.2, 7}, {2.0 / 3, 0, 7}, {0, 1.5, -7}, {2, 1.0 / 3, 7}};
        // The nodes are numbered 0 to 3, so -1 and 99 name none of them; cells that took in the
        // fourth corner could not match the expected triangles.
        elements = {{0, 1, 2, -1}, {1, 3, 2, 99}};
        e.cellType = VTK_TRIANGLE;
      } else {
        // Five nodes against two cells, so a field attached to the wrong one of the two has the
        // wrong length. The flat mesh has four against two for the same effect.
        nodes = {{0, 0, 0}, {1.0 / 3, 0, 0}, {0, 1, 0}, {0, 0, 0.1}, {1, 1, 1}};
        elements = {{0, 1, 2, 3}, {1, 2, 3, 4}};
        e.cellType = VTK_TETRA;
      }
      for (const Vec3& n : nodes) e.points.insert(e.points.end(), {n[0], n[1], flat ? 0.0 : n[2]});
      Write("m_coordinates.bin", fixtures::CoordinatesBytes(nodes));
      if (c.cells) {
        Write("m_connectivity.bin", fixtures::ElementTableBytes(elements));
        for (const auto& q : elements) e.cells.push_back({q[0], q[1], q[2]});
        if (!flat)
          for (size_t k = 0; k < elements.size(); ++k) e.cells[k].push_back(elements[k][3]);
      }
      // Without a connectivity file there are no cells to write, and the nodes are expected as
      // points in a .vtp.
      e.extension = c.cells ? "vtu" : "vtp";
      e.array = vector ? "vector_field" : "scalar_field";
      const size_t tuples = e.onCells ? elements.size() : nodes.size();
      for (size_t f = 0; f < 2; ++f) {
        Bytes file;
        file.Double(kStamps[f]);
        Values(file, e, f, tuples, vector && flat);
        Write("f." + std::to_string(kNumbers[f]) + ".bin", file);
      }
    } else {
      e.extension = "vti";
      // A flat grid keeps ZMin but is one layer whatever ZRes says. Origin
      // and spacing need all their digits.
      const CartMesh g = flat ? fixtures::Grid(0.1, 0.8, 3, -1.0 / 3, 1.7, 2, 0.1 / 3, 0.5, 5)
                              : fixtures::Grid(0.1, 0.8, 3, -1.0 / 3, 1.7, 2, 0.1 / 3, 1.1, 4);
      Write("m_Cartesian.bin", fixtures::DescriptorBytes(g));
      const int zres = flat ? 1 : g.ZRes;
      e.dims[0] = g.XRes, e.dims[1] = g.YRes, e.dims[2] = zres;
      e.origin[0] = g.XMin, e.origin[1] = g.YMin, e.origin[2] = g.ZMin;
      // The result is compared bit for bit, so the order of operations matters: range first, then
      // one division by the number of intervals. Multiplying by a reciprocal instead could change
      // the last bit.
      e.spacing[0] = (g.XMax - g.XMin) / (g.XRes - 1);
      e.spacing[1] = (g.YMax - g.YMin) / (g.YRes - 1);
      e.spacing[2] = flat ? 0.0 : (g.ZMax - g.ZMin) / (g.ZRes - 1);
      e.array = vector ? "vector_field" : "scalar_field";
      // With 3 by 2 nodes the flat grid has 6 node values or 2 * 1 * 1 = 2 cell values. The 3D
      // grid has four layers, hence 24 node values or 2 * 1 * 3 = 6 cell values.
      const size_t tuples =
          e.onCells ? static_cast<size_t>((g.XRes - 1) * (g.YRes - 1) * (flat ? 1 : zres - 1))
                    : static_cast<size_t>(g.XRes * g.YRes * zres);
      for (size_t f = 0; f < 2; ++f) {
        Bytes file;
        file.Double(kStamps[f]);
        // Grid vectors keep all three components, also in 2D.
        Values(file, e, f, tuples, false);
        Write("f." + std::to_string(kNumbers[f]) + ".bin", file);
      }
    }
    return e;
  }

  void ExpectValues(vtkDataSet* data, const Expected& e, size_t f) {
    if (e.array == nullptr) {
      EXPECT_EQ(data->GetPointData()->GetNumberOfArrays(), 0);
      return;
    }
    // The side that should carry nothing is checked first, so a field written to both points and
    // cells fails. One branch needs the cast because vtkPointData and vtkCellData are siblings,
    // and the conditional operator finds no common type by itself.
    vtkDataSetAttributes* other =
        e.onCells ? static_cast<vtkDataSetAttributes*>(data->GetPointData()) : data->GetCellData();
    EXPECT_EQ(other->GetNumberOfArrays(), 0);
    vtkDataSetAttributes* attributes =
        e.onCells ? static_cast<vtkDataSetAttributes*>(data->GetCellData()) : data->GetPointData();
    ASSERT_EQ(attributes->GetNumberOfArrays(), 1);
    vtkDataArray* array = attributes->GetArray(e.array);
    ASSERT_NE(array, nullptr) << e.array;
    EXPECT_EQ(array->GetNumberOfComponents(), e.components);
    // Shown first, as the legacy SCALARS and VECTORS are.
    EXPECT_EQ(e.components == 3 ? attributes->GetVectors() : attributes->GetScalars(), array);
    if (e.integer) {
      ExpectInts(array, e.ints[f]);
    } else {
      ExpectDoubles(array, e.doubles[f]);
    }
  }

  // Filled by WriteInputs for tracers, one list of points per file, because Expected has room for
  // a single set.
  std::vector<std::vector<double>> tracerPoints;
};

TEST_P(XmlDataTypeTest, ReadsBackBitForBit) {
  const XmlCase& c = GetParam();
  // Has to come before the run: it writes the input files into the test's folder and fills
  // tracerPoints on the way.
  const Expected e = WriteInputs(c);
  // Type, dimension, prefix of the data, then first number, last number and step, so 2, 4, 2 gives
  // the files 2 and 4. Fields on a mesh or grid take the prefix of that mesh next, which tracers
  // do not have.
  std::vector<std::string> args = {
      std::to_string(c.dataType), std::to_string(c.nd), "f", "2", "4", "2"};
  if (c.dataType != 0) args.push_back("m");
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  const RunResult run = Kelvane(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Converting f.4.bin to f.4." + e.extension + "..."), std::string::npos)
      << run.out;
  // The collection comes last, after the data files it lists.
  EXPECT_TRUE(run.out.ends_with("Writing f.pvd...OK!\n")) << run.out;
  EXPECT_FALSE(Exists("f.2.vtk"));

  for (size_t f = 0; f < 2; ++f) {
    SCOPED_TRACE("file " + std::to_string(kNumbers[f]));
    const fs::path path = dir / ("f." + std::to_string(kNumbers[f]) + "." + e.extension);
    if (e.extension == "vti") {
      const vtkSmartPointer<vtkImageData> image = ReadImage(path);
      ASSERT_NE(image, nullptr);
      int dims[3];
      image->GetDimensions(dims);
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(dims[a], e.dims[a]) << "axis " << a;
        EXPECT_EQ(Bits(image->GetOrigin()[a]), Bits(e.origin[a])) << "axis " << a;
        EXPECT_EQ(Bits(image->GetSpacing()[a]), Bits(e.spacing[a])) << "axis " << a;
      }
      ExpectValues(image, e, f);
      ExpectStamp(image, kStamps[f]);
    } else if (e.extension == "vtu") {
      const vtkSmartPointer<vtkUnstructuredGrid> mesh = ReadMesh(path);
      ASSERT_NE(mesh, nullptr);
      ExpectDoubles(mesh->GetPoints()->GetData(), e.points);
      // Has to be fatal, since the loop below indexes the mesh's cells by the expected count.
      ASSERT_EQ(static_cast<size_t>(mesh->GetNumberOfCells()), e.cells.size());
      vtkNew<vtkIdList> ids;
      for (size_t k = 0; k < e.cells.size(); ++k) {
        EXPECT_EQ(mesh->GetCellType(static_cast<vtkIdType>(k)), e.cellType);
        // GetCellPoints refills the same list for each cell, so the ids are copied out before the
        // next turn. Comparing vectors also checks the number of corners and their order.
        mesh->GetCellPoints(static_cast<vtkIdType>(k), ids);
        std::vector<vtkIdType> got(ids->GetPointer(0), ids->GetPointer(0) + ids->GetNumberOfIds());
        EXPECT_EQ(got, e.cells[k]) << "cell " << k;
      }
      ExpectValues(mesh, e, f);
      ExpectStamp(mesh, kStamps[f]);
    } else {
      const vtkSmartPointer<vtkPolyData> poly = ReadPoints(path);
      ASSERT_NE(poly, nullptr);
      // Nodes are shared by both files, while tracers have their own points in each.
      ExpectDoubles(poly->GetPoints()->GetData(), c.dataType == 0 ? tracerPoints[f] : e.points);
      ExpectVertexCells(poly);
      ExpectValues(poly, e, f);
      ExpectStamp(poly, kStamps[f]);
    }
  }

  const std::vector<PvdEntry> pvd = ReadPvd(dir / "f.pvd");
  ASSERT_EQ(pvd.size(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    EXPECT_EQ(pvd[f].file, "f." + std::to_string(kNumbers[f]) + "." + e.extension);
    EXPECT_EQ(Bits(pvd[f].time), Bits(kStamps[f]));
  }
  EXPECT_FALSE(Exists("f.pvd.tmp"));
}

const XmlCase kCases[] = {
    {"tracers_2d", 0, 2, {"-x"}},
    {"tracers_3d", 0, 3, {"-x"}},
    {"tracers_3d_scalars", 0, 3, {"-s", "-x"}},
    {"tracers_2d_scalars_flag_first", 0, 2, {"-x", "-s"}},
    {"tracers_3d_compressed", 0, 3, {"-x", "-z"}},
    {"mesh_scalar_nodes_2d", 1, 2, {"-x"}},
    {"mesh_scalar_nodes_3d", 1, 3, {"-x"}},
    {"mesh_vector_nodes_2d", 2, 2, {"-x"}},
    {"mesh_vector_nodes_3d", 2, 3, {"-x"}},
    {"mesh_scalar_elements_2d", 3, 2, {"-x"}},
    {"mesh_scalar_elements_3d", 3, 3, {"-x"}},
    {"mesh_vector_elements_2d", 4, 2, {"-x"}},
    {"mesh_vector_elements_3d", 4, 3, {"-x"}},
    {"mesh_integer_scalar_nodes_3d", 1, 3, {"-x", "-i"}},
    {"mesh_integer_vector_nodes_2d", 2, 2, {"-i", "-x"}},
    {"mesh_integer_vector_elements_3d", 4, 3, {"-x", "-i"}},
    {"mesh_vector_nodes_3d_compressed", 2, 3, {"-z", "-x"}},
    {"points_scalar_2d", 1, 2, {"-x"}, false},
    {"points_vector_3d", 2, 3, {"-x"}, false},
    {"points_integer_vector_2d", 2, 2, {"-x", "-i"}, false},
    {"grid_scalar_nodes_2d", 5, 2, {"-x"}},
    {"grid_scalar_nodes_3d", 5, 3, {"-x"}},
    {"grid_vector_nodes_2d", 6, 2, {"-x"}},
    {"grid_vector_nodes_3d", 6, 3, {"-x"}},
    {"grid_scalar_cells_2d", 7, 2, {"-x"}},
    {"grid_scalar_cells_3d", 7, 3, {"-x"}},
    {"grid_vector_cells_2d", 8, 2, {"-x"}},
    {"grid_vector_cells_3d", 8, 3, {"-x"}},
    {"grid_integer_scalar_nodes_2d", 5, 2, {"-i", "-x"}},
    {"grid_integer_vector_cells_3d", 8, 3, {"-x", "-i"}},
    {"grid_scalar_nodes_3d_compressed", 5, 3, {"-x", "-z"}},
    {"grid_vector_cells_2d_compressed_integer", 8, 2, {"-z", "-i", "-x"}},
};

// The generator turns the name of the row into the test's suffix, so a single case can be picked
// with a filter such as *grid_vector_cells_2d.
INSTANTIATE_TEST_SUITE_P(Kelvane, XmlDataTypeTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace xml_test
