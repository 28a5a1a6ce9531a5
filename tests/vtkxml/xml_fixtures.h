// xml_fixtures.h: kelvane -x runs on tiny files, read back with VTK's own
// XML readers and compared with the binary input bit for bit.
#pragma once

#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLImageDataReader.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLUnstructuredGridReader.h>
#include <vtkXMLUtilities.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fixtures.h"

namespace xml_test {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::RunResult;
using fixtures::TempDir;
using fixtures::WriteBytes;

// Wraps a message in the error layout: Fatal("x") gives a newline, ERROR:, a newline, x and a
// final newline. A comparison with the whole string has to count the leading newline too.
inline std::string Fatal(const std::string& message) {
  return "\nERROR:\n" + message + "\n";
}

// Values no text form with nine decimals keeps: a negative zero, a
// subnormal, thirds, large and tiny magnitudes and a quiet NaN.
inline double Awkward(size_t i) {
  const double values[] = {1.0 / 3, -0.0, 4.9e-320,     -2.5e300,           0.1,
                           1e-17,   -7.0, 123456.78901, std::nan(""),       -1.0 / 7,
                           6.02e23, 2.0,  -1e-5,        0.30000000000000004};
  // The index wraps after the 14 values, so i = 14 gives 1.0 / 3 again and i = 15 gives -0.0. An
  // input of any length can be filled this way.
  return values[i % (sizeof values / sizeof values[0])];
}

inline int32_t AwkwardInt(size_t i) {
  // The lowest int32_t is written as -2147483647 - 1 because 2147483648 does not fit an int before
  // the minus sign applies. The seven values repeat from i = 7 on.
  const int32_t values[] = {0, -1, 2147483647, -2147483647 - 1, 42, 7, -300000};
  return values[i % (sizeof values / sizeof values[0])];
}

// The bits of a double, so that NaN and -0.0 compare as what they are.
inline uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Expects the array's values to be these doubles, bit for bit.
inline void ExpectDoubles(vtkDataArray* array, const std::vector<double>& want) {
  ASSERT_NE(array, nullptr);
  // The type must be settled before the cast below, which reads the raw buffer as doubles. A
  // failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(array->GetDataType(), VTK_DOUBLE);
  // Counts values, not tuples: 4 tuples of 3 components need 12 entries in want, tuple after
  // tuple.
  const vtkIdType n = array->GetNumberOfValues();
  ASSERT_EQ(static_cast<size_t>(n), want.size());
  const auto* got = static_cast<const double*>(array->GetVoidPointer(0));
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(Bits(got[i]), Bits(want[i])) << "value " << i << ": " << got[i] << " for " << want[i];
  }
}

inline void ExpectInts(vtkDataArray* array, const std::vector<int32_t>& want) {
  ASSERT_NE(array, nullptr);
  // Guards the cast to int32_t below, so an array of another width fails here and is not misread.
  ASSERT_EQ(array->GetDataType(), VTK_INT);
  ASSERT_EQ(static_cast<size_t>(array->GetNumberOfValues()), want.size());
  const auto* got = static_cast<const int32_t*>(array->GetVoidPointer(0));
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "value " << i;
}

// The time stamp each file carries, as VTK's readers name it.
inline void ExpectStamp(vtkDataObject* data, double stamp) {
  vtkDataArray* t = data->GetFieldData()->GetArray("TimeValue");
  ASSERT_NE(t, nullptr);
  // GetTuple1 is for arrays with a single component, and exactly one tuple is expected before
  // tuple 0 is read.
  ASSERT_EQ(t->GetNumberOfTuples(), 1);
  EXPECT_EQ(Bits(t->GetTuple1(0)), Bits(stamp));
}

// Runs one VTK XML reader on a file and returns its output, with the return type taken from the
// reader's GetOutput. The checks are EXPECT because ASSERT needs a void function, so a bad file is
// reported and the output is still returned.
template <class Reader>
vtkSmartPointer<typename std::remove_pointer_t<decltype(std::declval<Reader>().GetOutput())>>
ReadXml(const fs::path& path) {
  vtkNew<Reader> reader;
  EXPECT_TRUE(reader->CanReadFile(path.c_str())) << path;
  reader->SetFileName(path.c_str());
  reader->Update();
  EXPECT_EQ(reader->GetErrorCode(), 0) << path;
  // The returned smart pointer takes its own reference before the local reader is destroyed, which
  // keeps the data alive for the caller.
  return reader->GetOutput();
}

inline vtkSmartPointer<vtkImageData> ReadImage(const fs::path& p) {
  return ReadXml<vtkXMLImageDataReader>(p);
}
inline vtkSmartPointer<vtkUnstructuredGrid> ReadMesh(const fs::path& p) {
  return ReadXml<vtkXMLUnstructuredGridReader>(p);
}
inline vtkSmartPointer<vtkPolyData> ReadPoints(const fs::path& p) {
  return ReadXml<vtkXMLPolyDataReader>(p);
}

// Points with one vertex cell each, in order.
inline void ExpectVertexCells(vtkPolyData* poly) {
  const vtkIdType n = poly->GetNumberOfPoints();
  vtkCellArray* verts = poly->GetVerts();
  ASSERT_EQ(verts->GetNumberOfCells(), n);
  // The total also counts lines, polygons and strips, so equality with n means the vertex cells
  // are the only ones.
  EXPECT_EQ(poly->GetNumberOfCells(), n);
  vtkNew<vtkIdList> ids;
  for (vtkIdType i = 0; i < n; ++i) {
    verts->GetCellAtId(i, ids);
    ASSERT_EQ(ids->GetNumberOfIds(), 1);
    EXPECT_EQ(ids->GetId(0), i);
  }
}

// The entries of a .pvd as a reader sees them.
struct PvdEntry {
  std::string file;
  double time;
};

// Returns the entries in file order. Unparsable XML or a missing Collection adds a test failure
// and gives an empty list.
inline std::vector<PvdEntry> ReadPvd(const fs::path& path) {
  std::vector<PvdEntry> entries;
  vtkSmartPointer<vtkXMLDataElement> root;
  // ReadElementFromFile hands over a reference the caller owns. TakeReference adopts it without
  // adding another, where a plain assignment would leak the tree.
  root.TakeReference(vtkXMLUtilities::ReadElementFromFile(path.c_str()));
  if (root == nullptr) {
    ADD_FAILURE() << "not XML: " << path;
    return entries;
  }
  EXPECT_STREQ(root->GetName(), "VTKFile");
  EXPECT_STREQ(root->GetAttribute("type"), "Collection");
  vtkXMLDataElement* collection = root->FindNestedElementWithName("Collection");
  if (collection == nullptr) {
    ADD_FAILURE() << "no Collection in " << path;
    return entries;
  }
  for (int i = 0; i < collection->GetNumberOfNestedElements(); ++i) {
    vtkXMLDataElement* e = collection->GetNestedElement(i);
    EXPECT_STREQ(e->GetName(), "DataSet");
    // t only serves to check that the attribute parses as a number; the entry's time is converted
    // from the attribute's text.
    double t = 0;
    EXPECT_TRUE(e->GetScalarAttribute("timestep", t));
    const char* file = e->GetAttribute("file");
    entries.push_back({file ? file : "", std::strtod(e->GetAttribute("timestep"), nullptr)});
  }
  return entries;
}

// GoogleTest builds a new fixture object for each test, so each has its own dir. The file helpers
// take names relative to it.
class KelvaneXmlTest : public testing::Test {
 protected:
  RunResult Kelvane(const std::vector<std::string>& args) {
    return fixtures::RunKelvane(args, dir.path());
  }
  void Write(const std::string& name, const Bytes& bytes) { WriteBytes(dir / name, bytes.str()); }
  void Write(const std::string& name, const std::string& bytes) { WriteBytes(dir / name, bytes); }
  std::string Read(const std::string& name) { return ReadBytes(dir / name); }
  // symlink_status does not follow links, so a dangling symlink counts as existing, where
  // fs::exists on the path would say no.
  bool Exists(const std::string& name) { return fs::exists(fs::symlink_status(dir / name)); }

  TempDir dir;
};

}  // namespace xml_test
