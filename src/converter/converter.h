// converter.h: kelvane, which turns a numbered series of tarnwell's binary
// results into legacy VTK text files, or into VTK XML files with a .pvd
// collection. It shares only the common routines with tarnwell, and links no
// VTK itself: the XML files are made by a writer kelvane hands in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"

// ---- Settings, all set by ParseCommandLine -----------------------------------
extern int DataType;                // 0 tracers, 1-4 unstructured, 5-8 Cartesian
extern int ND;                      // 2 or 3
extern std::string FilePrefix;      // files are FilePrefix.#.bin
extern int Start;                   // number of the first file
extern int End;                     // last number that may be converted
extern int Delta;                   // step between numbers
extern std::string MeshFilePrefix;  // prefix of the mesh files (DataType 1-8)
extern int ScalarTag;               // 1: tracer records carry a scalar
extern int IntegerTag;              // 1: field values are 32-bit integers
extern int64_t NumFiles;            // files in the series; 0 or less: none
extern int XmlTag;                  // 1: VTK XML files and a .pvd instead of legacy text
extern int CompressTag;             // 1: the XML files' data compressed

// Reads the command line into the settings, or ends the process with the
// usage text or a fatal error.
void ParseCommandLine(int argc, const char* const argv[]);
[[noreturn]] void PrintUsage();

// The three writers; each walks the whole series.
void ProcessTracerData();
void ProcessUnstructuredData();
void ProcessCartesianData();

// ---- Building blocks of the writers --------------------------------------------

// A decimal integer read the forgiving way: leading blanks and a sign are
// skipped, reading stops at the first non-digit, no number gives 0, and a
// number out of range is clamped.
int ReadLenientInt(const char* text);

// Number of file i of the series. Fits in an int: it never passes End.
int SeriesNumber(int64_t i);

// Appends v as "%.9f" writes it and returns the end. Room needed, at most:
inline constexpr size_t kFixed9Room = 336;
char* AppendFixed9(char* out, double v);
// Appends v as "%d" writes it.
char* AppendInt(char* out, int32_t v);

// Text bound for one VTK file, collected in a large buffer and written in
// big blocks. Any failed write ends the process with "Could not write %s".
struct VtkText {
  std::FILE* file = nullptr;
  std::string name;  // for the message
  std::vector<char> buffer;
  size_t used = 0;

  VtkText(std::FILE* f, std::string outName);
  // Space for at least n more bytes (n up to a few kilobytes).
  char* Room(size_t n) {
    if (buffer.size() - used < n) Flush();
    return buffer.data() + used;
  }
  void Advance(char* end) { used = static_cast<size_t>(end - buffer.data()); }
  void Put(std::string_view text);
  void Flush();
};

// One file of the series while it is converted.
struct SeriesFile {
  std::string inName, outName;
  File in, out;
  double stamp = 0;
};

// What a field file must hold after its time stamp. Its size is all there
// is to tell a field of another grid by, so it must match exactly.
struct FieldExtent {
  const char* owner;   // "grid" or "mesh", for the message
  int64_t values;      // doubles, or int32 with IntegerTag; a vector counts three
  int64_t valueBytes;  // bytes of one of them
};

// Prints the conversion message (with a line feed after it when asked),
// opens the input, refuses an input whose size is not the extent's (when
// one is given and the size can be told) before the output exists, then
// opens the output and reads the time stamp.
// The output is named with the extension given ("vtk" for the legacy text).
SeriesFile OpenSeriesFile(int64_t i, bool lineFeed, const FieldExtent* extent,
                          const char* extension = "vtk");
// Writes out the rest of the text, closes the output checked, prints "OK!"
// and closes the input.
void FinishSeriesFile(SeriesFile& file, VtkText& text);

// The field header of the point or cell data: VECTORS, or SCALARS with its
// lookup table line; the type word follows IntegerTag.
std::string FieldHeader(bool vector);
// Bytes of one field value in the input: one or three doubles, or int32
// with IntegerTag.
size_t FieldValueSize(bool vector);
// Appends the line of one field value read from record. A flat vector has
// its third component written as the zero of its type.
char* AppendFieldLine(char* out, const char* record, bool vector, bool flat);
inline constexpr size_t kFieldLineRoom = 3 * kFixed9Room + 8;

// The value a field file could not give whole, reported the way the legacy
// writers report it. i counts from 1.
[[noreturn]] void ReportShortMeshValue(bool vector, int i, int count, const std::string& name);
// n counts from 0 in the order of the file; last holds the bytes of the
// last value read, with those of the incomplete one over its start.
[[noreturn]] void ReportShortGridValue(bool vector, int64_t n, int nx, int ny, const char* last,
                                       const std::string& name);

// The mesh files of the unstructured writers. Without connectivity file
// (when that is allowed) Connectivity stays empty and hasCells false.
struct UnstructuredMesh {
  int32_t numNodes = 0, numElements = 0;
  std::vector<double> Coordinates;    // three per node
  std::vector<int32_t> Connectivity;  // four per element
  bool hasCells = true;
};
UnstructuredMesh LoadUnstructuredMesh(bool cellsOptional);
// The grid file of the Cartesian writers, with its spacings; in 2D ZRes is 1.
CartMesh LoadCartesianGrid(const std::string& name);
// The grid of the Cartesian DataTypes and what a field file on it holds.
struct CartesianField {
  CartMesh grid{};
  bool vector = false, nodeData = true;
  int nx = 0, ny = 0;  // values along x and y (nodes or cells)
  int64_t count = 0;   // values in a file
  size_t valueSize = 0;
  FieldExtent extent{};
};
CartesianField LoadCartesianField();

// Reads fixed-size records in large blocks. A short record is reported by
// Next returning null; Partial() then holds the bytes that were still there.
struct RecordReader {
  std::FILE* file = nullptr;
  size_t size = 0;    // bytes per record
  uint64_t left = 0;  // bytes of the records not yet fetched from the file
  std::vector<char> buffer;
  size_t begin = 0, end = 0;  // unread bytes of the buffer

  RecordReader(std::FILE* f, size_t recordSize, int64_t records);
  const char* Next();
  size_t PartialSize() const { return end - begin; }
  const char* Partial() const { return buffer.data() + begin; }
};

// ---- VTK XML output ----------------------------------------------------------------

// One array of a file, under the name the legacy file gives it. The values
// are the converter's and stay valid while the file is written.
struct XmlArray {
  const char* name;
  int components;  // 1 or 3
  bool integer;    // int32 values, else doubles
  void* values;    // tuples x components
  int64_t tuples;
};

// The points of a file: x, y, z per point, z already 0.0 for 2D data.
struct XmlPoints {
  double* xyz;
  int64_t count;
};

// A mesh's cells: four node numbers per cell as the connectivity file
// holds them, of which the first `corners` are used (3: triangle,
// 4: tetrahedron).
struct XmlCells {
  int32_t* nodes;
  int64_t count;
  int corners;
};

// What kelvane's XML output needs of VTK. Each call writes one whole file,
// in binary appended form, into out (open for writing, left open), carrying
// the time stamp too, and returns false when the file could not be written
// completely.
class XmlWriter {
 public:
  virtual ~XmlWriter() = default;
  // Points with one vertex cell each (.vtp); the array, if any, on the points.
  virtual bool WritePointSet(std::FILE* out, double stamp, const XmlPoints& points,
                             const XmlArray* pointData) = 0;
  // Triangles or tetrahedra (.vtu), the array on the points or the cells.
  virtual bool WriteMesh(std::FILE* out, double stamp, const XmlPoints& points,
                         const XmlCells& cells, const XmlArray& data, bool onCells) = 0;
  // The grid as image data (.vti): origin, spacing and node counts of grid.
  virtual bool WriteImage(std::FILE* out, double stamp, const CartMesh& grid, const XmlArray& data,
                          bool onCells) = 0;
};

// Converts the whole series to XML files with the writer and writes the
// FilePrefix.pvd collection that lists them with their times.
void ProcessXmlSeries(XmlWriter& writer);

// The .pvd text for files that share a prefix and extension: file names
// relative to the .pvd's folder, with the series numbers given or, when
// times is not empty, those times.
struct CollectionEntry {
  int number;    // in the series
  double stamp;  // time stamp of the file
};
std::string CollectionText(const std::string& prefix, const char* extension,
                           const std::vector<CollectionEntry>& entries, bool useStamps);
// True when the stamps can stand for the times of a series: all finite,
// and strictly increasing or strictly decreasing.
bool StampsOrderSeries(const std::vector<CollectionEntry>& entries);
