// VTK's own XML writers, writing into the file kelvane opened. The arrays
// are made around kelvane's memory, so a file's values are held once.
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkErrorCode.h>
#include <vtkFieldData.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLImageDataWriter.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <cstdio>
#include <ostream>
#include <streambuf>

#include "vtkxml/vtkxml.h"

namespace {

// VTK writes through an ostream and seeks back to fill in the offsets of the
// appended data. This one passes everything to the C file and remembers any
// failure, which VTK 9.1's Write() does not always report.
class FileBuffer : public std::streambuf {
 public:
  explicit FileBuffer(std::FILE* f) : file_(f) {}
  bool failed() const { return failed_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (std::fputc(traits_type::to_char_type(c), file_) == EOF) return Fail<int_type>(-1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const size_t put = std::fwrite(s, 1, static_cast<size_t>(n), file_);
    if (put != static_cast<size_t>(n)) failed_ = true;
    return static_cast<std::streamsize>(put);
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const int whence = dir == std::ios_base::beg   ? SEEK_SET
                       : dir == std::ios_base::cur ? SEEK_CUR
                                                   : SEEK_END;
    const bool tell = dir == std::ios_base::cur && off == 0;
    if (!tell && fseeko(file_, static_cast<off_t>(off), whence) != 0) return Fail<pos_type>(-1);
    const off_t at = ftello(file_);
    if (at < 0) return Fail<pos_type>(-1);
    return pos_type(static_cast<off_type>(at));
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
  int sync() override { return std::fflush(file_) == 0 ? 0 : Fail<int>(-1); }

 private:
  template <typename T>
  T Fail(off_type v) {
    failed_ = true;
    return T(v);
  }
  std::FILE* file_;
  bool failed_ = false;
};

// A VTK XML writer that writes into a given file, in binary appended form
// with the raw bytes (or zlib-compressed blocks) of the arrays.
template <class Base>
class FileWriter : public Base {
 public:
  static FileWriter* New() {
    auto* w = new FileWriter;
    w->InitializeObjectBase();
    return w;
  }
  // False when any of the file did not get there.
  bool WriteInto(std::FILE* file, vtkDataObject* data) {
    FileBuffer buffer(file);
    std::ostream os(&buffer);
    this->SetInputData(data);
    this->Stream = &os;
    const int done = this->Write();
    os.flush();
    this->Stream = nullptr;
    this->SetInputData(nullptr);
    return done == 1 && this->GetErrorCode() == vtkErrorCode::NoError && !buffer.failed() &&
           os.good();
  }

 protected:
  FileWriter() {
    this->SetDataModeToAppended();
    this->EncodeAppendedDataOff();
    // Arrays of more than 4 GB need the wide block headers.
    this->SetHeaderTypeToUInt64();
    this->SetIdTypeToInt64();
  }
};

vtkSmartPointer<vtkDataArray> Wrap(const XmlArray& a) {
  vtkSmartPointer<vtkDataArray> array;
  const vtkIdType values = a.tuples * a.components;
  if (a.integer) {
    auto ints = vtkSmartPointer<vtkTypeInt32Array>::New();
    ints->SetNumberOfComponents(a.components);
    ints->SetArray(static_cast<vtkTypeInt32*>(a.values), values, 1);
    array = ints;
  } else {
    auto doubles = vtkSmartPointer<vtkDoubleArray>::New();
    doubles->SetNumberOfComponents(a.components);
    doubles->SetArray(static_cast<double*>(a.values), values, 1);
    array = doubles;
  }
  array->SetName(a.name);
  return array;
}

// As in the legacy files, the array is the scalars or the vectors of its
// points or cells, which readers show first.
void Attach(vtkDataSetAttributes* attributes, const XmlArray& a) {
  const vtkSmartPointer<vtkDataArray> array = Wrap(a);
  if (a.components == 3) {
    attributes->SetVectors(array);
  } else {
    attributes->SetScalars(array);
  }
}

vtkSmartPointer<vtkPoints> Points(const XmlPoints& p) {
  vtkNew<vtkDoubleArray> xyz;
  xyz->SetNumberOfComponents(3);
  xyz->SetArray(p.xyz, 3 * p.count, 1);
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetData(xyz);
  return points;
}

// The time stamp, under the name VTK's readers look for.
void AddTime(vtkDataObject* data, double stamp) {
  vtkNew<vtkDoubleArray> time;
  time->SetName("TimeValue");
  time->SetNumberOfTuples(1);
  time->SetValue(0, stamp);
  data->GetFieldData()->AddArray(time);
}

class VtkXmlWriter final : public XmlWriter {
 public:
  explicit VtkXmlWriter(bool compress) : compress_(compress) {
    // Failures are told by kelvane's own messages, not by VTK's.
    vtkObject::GlobalWarningDisplayOff();
  }

  bool WritePointSet(std::FILE* out, double stamp, const XmlPoints& points,
                     const XmlArray* pointData) override {
    vtkNew<vtkPolyData> poly;
    poly->SetPoints(Points(points));
    vtkNew<vtkTypeInt64Array> ids;
    ids->SetNumberOfValues(points.count);
    for (vtkIdType i = 0; i < points.count; ++i) ids->SetValue(i, i);
    vtkNew<vtkCellArray> vertices;
    vertices->SetData(1, ids);
    poly->SetVerts(vertices);
    if (pointData != nullptr) Attach(poly->GetPointData(), *pointData);
    AddTime(poly, stamp);
    return Write<vtkXMLPolyDataWriter>(out, poly);
  }

  bool WriteMesh(std::FILE* out, double stamp, const XmlPoints& points, const XmlCells& cells,
                 const XmlArray& data, bool onCells) override {
    vtkNew<vtkTypeInt32Array> nodes;
    if (cells.corners == 4) {
      nodes->SetArray(cells.nodes, 4 * cells.count, 1);
    } else {
      // A triangle's record has a fourth entry, which is not a node.
      nodes->SetNumberOfValues(cells.corners * cells.count);
      for (vtkIdType e = 0; e < cells.count; ++e)
        for (int c = 0; c < cells.corners; ++c)
          nodes->SetValue(cells.corners * e + c, cells.nodes[4 * e + c]);
    }
    vtkNew<vtkCellArray> cellArray;
    cellArray->SetData(cells.corners, nodes);
    vtkNew<vtkUnstructuredGrid> grid;
    grid->SetPoints(Points(points));
    grid->SetCells(cells.corners == 4 ? VTK_TETRA : VTK_TRIANGLE, cellArray);
    Attach(onCells ? static_cast<vtkDataSetAttributes*>(grid->GetCellData()) : grid->GetPointData(),
           data);
    AddTime(grid, stamp);
    return Write<vtkXMLUnstructuredGridWriter>(out, grid);
  }

  bool WriteImage(std::FILE* out, double stamp, const CartMesh& g, const XmlArray& data,
                  bool onCells) override {
    vtkNew<vtkImageData> image;
    image->SetDimensions(g.XRes, g.YRes, g.ZRes);
    image->SetOrigin(g.XMin, g.YMin, g.ZMin);
    image->SetSpacing(g.XDelta, g.YDelta, g.ZDelta);
    Attach(
        onCells ? static_cast<vtkDataSetAttributes*>(image->GetCellData()) : image->GetPointData(),
        data);
    AddTime(image, stamp);
    return Write<vtkXMLImageDataWriter>(out, image);
  }

 private:
  template <class Base>
  bool Write(std::FILE* out, vtkDataObject* data) const {
    vtkNew<FileWriter<Base>> writer;
    if (compress_) {
      writer->SetCompressorTypeToZLib();
    } else {
      writer->SetCompressorTypeToNone();
    }
    return writer->WriteInto(out, data);
  }

  bool compress_;
};

}  // namespace

std::unique_ptr<XmlWriter> NewVtkXmlWriter(bool compress) {
  return std::make_unique<VtkXmlWriter>(compress);
}
