// Fields on a mesh of tetrahedra or triangles become VTK unstructured grids.
// The mesh is read once and written into every file of the series.
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <new>

#include "converter/converter.h"

namespace {

// Reads the count and the records of a mesh file into one block. A count the
// file cannot hold is reported as the short read of the first missing record.
template <typename T>
std::vector<T> ReadMeshTable(std::FILE* in, int32_t count, int perRecord, const char* what) {
  std::vector<T> table;
  // Must come before the casts to size_t, which would turn a negative count into a huge one.
  if (count < 0) FatalError("Malloc failed for %s", what);
  const int64_t recordBytes = static_cast<int64_t>(perRecord * sizeof(T));
  size_t complete = static_cast<size_t>(count);
  if (!FileHolds(in, count, recordBytes)) {
    // Nothing is read or allocated for the claimed count; the table only gets the length of the
    // records present, and the caller finds the shortfall from its size. With 24-byte records, a
    // count of 10 and 100 bytes left, complete is 4, so the caller names index 4 as the first
    // missing one.
    complete = static_cast<size_t>(BytesLeft(in) / recordBytes);
  } else {
    ResizeOrDie(table, static_cast<size_t>(count) * static_cast<size_t>(perRecord),
                Format("Malloc failed for %s", what));
    const size_t got = table.empty() ? 0 : std::fread(table.data(), sizeof(T), table.size(), in);
    // The division drops a record that was cut off: 11 doubles read at three per record count as 3
    // complete records.
    complete = got / static_cast<size_t>(perRecord);
  }
  table.resize(complete * static_cast<size_t>(perRecord));
  return table;
}

}  // namespace

void ReportShortMeshValue(bool vector, int i, int count, const std::string& name) {
  if (vector && IntegerTag)
    FatalError("Could not read integer vector value %d of %d from file %s", i, count, name.c_str());
  if (vector)
    FatalError("Could not read float vector value %d of %d from file %s", i, count, name.c_str());
  if (IntegerTag)
    FatalError("Could not read integer scalar value %d of %d from file %s", i, count, name.c_str());
  FatalError("Could not read float scalar value %d of %d from file %s", i, count, name.c_str());
}

UnstructuredMesh LoadUnstructuredMesh(bool cellsOptional) {
  UnstructuredMesh mesh;
  const std::string coordinatesName = MeshFilePrefix + "_coordinates.bin";
  File in = OpenFile(coordinatesName, "rb");
  if (!in) FatalError("Could not open %s", coordinatesName.c_str());
  int32_t& numNodes = mesh.numNodes;
  if (!ReadInt32(in.get(), numNodes))
    FatalError("Could not read number of nodes from %s", coordinatesName.c_str());
  std::printf("Reading coordinates for %d nodes...", numNodes);
  std::fflush(stdout);
  std::vector<double>& Coordinates = mesh.Coordinates;
  Coordinates = ReadMeshTable<double>(in.get(), numNodes, 3, "Coordinates");
  // Indices count from 0, so the number of complete records is also the index of the first missing
  // one.
  if (Coordinates.size() / 3 < static_cast<size_t>(numNodes))
    FatalError("Could read Coordinates[%d] from %s", static_cast<int>(Coordinates.size() / 3),
               coordinatesName.c_str());
  in.reset();
  std::fputs("OK!\n", stdout);

  const std::string connectivityName = MeshFilePrefix + "_connectivity.bin";
  in = OpenFile(connectivityName, "rb");
  // errno still has to be the one OpenFile left, so no other call may come between. Only a file
  // that does not exist counts as "no cells"; a failure such as denied permission goes on to the
  // fatal error below.
  if (!in && errno == ENOENT && cellsOptional) {
    // Points given without cells, as the velocity output at read-in points is.
    std::printf("No %s: the nodes become points\n", connectivityName.c_str());
    std::fflush(stdout);
    mesh.hasCells = false;
    return mesh;
  }
  if (!in) FatalError("Could not open %s", connectivityName.c_str());
  int32_t& numElements = mesh.numElements;
  if (!ReadInt32(in.get(), numElements))
    FatalError("Could not read number of elements from %s", connectivityName.c_str());
  std::printf("Reading connectivity for %d elements...", numElements);
  std::fflush(stdout);
  std::vector<int32_t>& Connectivity = mesh.Connectivity;
  // Four numbers per element in 2D as well; triangles simply leave the fourth unused.
  Connectivity = ReadMeshTable<int32_t>(in.get(), numElements, 4, "Connectivity");
  if (Connectivity.size() / 4 < static_cast<size_t>(numElements))
    FatalError("Could not read Connectivity[%d] from %s", static_cast<int>(Connectivity.size() / 4),
               connectivityName.c_str());
  in.reset();
  std::fputs("OK!\n", stdout);
  std::fflush(stdout);
  return mesh;
}

void ProcessUnstructuredData() {
  const UnstructuredMesh mesh = LoadUnstructuredMesh(false);
  const int32_t numNodes = mesh.numNodes, numElements = mesh.numElements;
  const std::vector<double>& Coordinates = mesh.Coordinates;
  const std::vector<int32_t>& Connectivity = mesh.Connectivity;

  // Of types 1 to 4, the even ones are vectors and the first two lie on nodes: type 3 gives one
  // scalar per element, type 2 three components per node.
  const bool vector = DataType == 2 || DataType == 4;
  const bool nodeData = DataType <= 2;
  const int count = nodeData ? numNodes : numElements;
  const size_t valueSize = FieldValueSize(vector);
  const int components = vector ? 3 : 1;
  // Widened before multiplying, since 1,000,000,000 vectors make 3,000,000,000 values, more than
  // an int holds. valueBytes is per component: 24 / 3 = 8 for a vector of doubles.
  const FieldExtent extent{"mesh", int64_t{count} * components,
                           static_cast<int64_t>(valueSize) / components};

  for (int64_t f = 0; f < NumFiles; ++f) {
    SeriesFile s = OpenSeriesFile(f, true, &extent);
    std::printf("  t = %f\n", s.stamp);
    VtkText text(s.out.get(), s.outName);
    text.Put("# vtk DataFile Version 3.0\n");
    text.Put(Format("t = %.9f\n", s.stamp));
    text.Put("ASCII\n");
    text.Put("DATASET UNSTRUCTURED_GRID\n\n");

    std::fputs("  Printing coordinates...\n", stdout);
    text.Put(Format("POINTS %d float\n", numNodes));
    // The loader ends the process on a short table, so this writes exactly numNodes lines, as the
    // POINTS header promises.
    for (size_t n = 0; n < Coordinates.size(); n += 3) {
      char* p = text.Room(3 * kFixed9Room + 8);
      p = AppendFixed9(p, Coordinates[n]);
      *p++ = ' ';
      p = AppendFixed9(p, Coordinates[n + 1]);
      *p++ = ' ';
      if (ND == 3) {
        p = AppendFixed9(p, Coordinates[n + 2]);
      } else {
        std::memcpy(p, "0.0", 3);
        p += 3;
      }
      *p++ = '\n';
      text.Advance(p);
    }

    std::fputs("  Printing connectivity...\n", stdout);
    // Each cell line is a corner count plus its node numbers, and the CELLS header needs the total
    // of both: 10 tetrahedra give 10 * 5 = 50, 10 triangles 10 * 4 = 40.
    const int corners = ND == 3 ? 4 : 3;
    // The list size passes the range of an int long before the element count does.
    text.Put(Format("\nCELLS %d %" PRId64 "\n", numElements, int64_t{corners + 1} * numElements));
    // The step stays four whatever corners is, because it follows the record layout and not the
    // cell shape.
    for (size_t e = 0; e < Connectivity.size(); e += 4) {
      // A line takes at most 50 bytes: the corner count, four blanks each with up to 11 characters
      // of number, and the line feed.
      char* p = text.Room(64);
      *p++ = ND == 3 ? '4' : '3';
      for (int c = 0; c < corners; ++c) {
        *p++ = ' ';
        p = AppendInt(p, Connectivity[e + static_cast<size_t>(c)]);
      }
      *p++ = '\n';
      text.Advance(p);
    }
    text.Put(Format("\nCELL_TYPES %d\n", numElements));
    // VTK's cell type numbers: 10 is a tetrahedron, 5 a triangle.
    const std::string_view cellType = ND == 3 ? "10\n" : "5\n";
    for (int e = 0; e < numElements; ++e) text.Put(cellType);

    text.Put(nodeData ? Format("\nPOINT_DATA %d\n", numNodes)
                      : Format("\nCELL_DATA %d\n", numElements));
    text.Put(FieldHeader(vector));

    std::fputs("  Printing field data...\n", stdout);
    // OpenSeriesFile has already consumed the time stamp, so the first record is the value of node
    // or element 0.
    RecordReader reader(s.in.get(), valueSize, count);
    for (int i = 0; i < count; ++i) {
      const char* r = reader.Next();
      // The size check normally stops a short file earlier; this still catches input whose size
      // could not be told and reads that fail midway.
      if (r == nullptr) {
        text.Flush();  // the incomplete file keeps every value before this one
        ReportShortMeshValue(vector, i + 1, count, s.inName);
      }
      // Flat vectors still occupy three components in the input, so the record size is the same in
      // 2D and only the printed third one is replaced.
      text.Advance(AppendFieldLine(text.Room(kFieldLineRoom), r, vector, ND == 2));
    }
    FinishSeriesFile(s, text);
  }
}
