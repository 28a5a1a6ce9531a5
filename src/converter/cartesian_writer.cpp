// Fields on a Cartesian grid become VTK structured points.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "converter/converter.h"

namespace {

// Spacing of an axis; a single node has none, as in tarnwell's own grids.
double Spacing(double lo, double hi, int32_t res) {
  return res > 1 ? (hi - lo) / (res - 1) : 0.0;
}

int64_t Product(int64_t a, int64_t b, int64_t c, const std::string& name) {
  int64_t ab, abc;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc))
    FatalError("Cartesian mesh in %s has too many nodes", name.c_str());
  return abc;
}

}  // namespace

CartMesh LoadCartesianGrid(const std::string& name) {
  File in = OpenFile(name, "rb");
  if (!in) FatalError("Could not open file %s", name.c_str());
  CartMesh g{};
  std::FILE* f = in.get();
  if (!ReadDouble(f, g.XMin) || !ReadDouble(f, g.XMax) || !ReadInt32(f, g.XRes) ||
      !ReadDouble(f, g.YMin) || !ReadDouble(f, g.YMax) || !ReadInt32(f, g.YRes) ||
      !ReadDouble(f, g.ZMin) || !ReadDouble(f, g.ZMax) || !ReadInt32(f, g.ZRes))
    FatalError("Could not read Catesian mesh parameters from %s", name.c_str());
  in.reset();

  // A flat grid is one layer whatever the file says about z; only ZMin is
  // still written out.
  if (ND == 2) g.ZRes = 1;
  // Below one node or with bounds that are no numbers the header would be
  // nonsense and no field file could match it.
  if (g.XRes < 1) FatalError("Cartesian mesh in %s has XRes = %d, below 1", name.c_str(), g.XRes);
  if (g.YRes < 1) FatalError("Cartesian mesh in %s has YRes = %d, below 1", name.c_str(), g.YRes);
  if (g.ZRes < 1) FatalError("Cartesian mesh in %s has ZRes = %d, below 1", name.c_str(), g.ZRes);
  if (!std::isfinite(g.XMin) || !std::isfinite(g.XMax) || !std::isfinite(g.YMin) ||
      !std::isfinite(g.YMax) || !std::isfinite(g.ZMin) || (ND == 3 && !std::isfinite(g.ZMax)))
    FatalError("Cartesian mesh in %s has bounds that are not finite", name.c_str());

  g.XDelta = Spacing(g.XMin, g.XMax, g.XRes);
  g.YDelta = Spacing(g.YMin, g.YMax, g.YRes);
  g.ZDelta = ND == 3 ? Spacing(g.ZMin, g.ZMax, g.ZRes) : 0.0;
  return g;
}

void ReportShortGridValue(bool vector, int64_t n, int nx, int ny, const char* last,
                          const std::string& name) {
  const int i = static_cast<int>(n % nx);
  const int j = static_cast<int>(n / nx % ny);
  const int k = static_cast<int>(n / nx / ny);
  if (vector)
    FatalError("Could not read vector value (%d, %d, %d) from file %s", i, j, k, name.c_str());
  double sv;
  if (IntegerTag) {
    int32_t iv;
    std::memcpy(&iv, last, sizeof iv);
    sv = iv;
  } else {
    std::memcpy(&sv, last, sizeof sv);
  }
  FatalError("Could read scalar value (%d, %d, %d) from file %s, SV = %f", i, j, k, name.c_str(),
             sv);
}

CartesianField LoadCartesianField() {
  CartesianField c;
  const std::string gridName = MeshFilePrefix + "_Cartesian.bin";
  c.grid = LoadCartesianGrid(gridName);
  const CartMesh& g = c.grid;
  const int64_t numNodes = Product(g.XRes, g.YRes, g.ZRes, gridName);
  const int64_t numCells = Product(g.XRes - 1, g.YRes - 1, ND == 3 ? g.ZRes - 1 : 1, gridName);

  c.vector = DataType == 6 || DataType == 8;
  c.nodeData = DataType <= 6;
  c.nx = c.nodeData ? g.XRes : g.XRes - 1;
  c.ny = c.nodeData ? g.YRes : g.YRes - 1;
  c.count = c.nodeData ? numNodes : numCells;
  c.valueSize = FieldValueSize(c.vector);
  // The size a matching field file has must be one a file can have.
  if (c.count >
      (INT64_MAX - static_cast<int64_t>(sizeof(double))) / static_cast<int64_t>(c.valueSize))
    FatalError("Cartesian mesh in %s has too many nodes", gridName.c_str());
  const int components = c.vector ? 3 : 1;
  c.extent =
      FieldExtent{"grid", c.count * components, static_cast<int64_t>(c.valueSize) / components};
  return c;
}

void ProcessCartesianData() {
  const CartesianField c = LoadCartesianField();
  const CartMesh& g = c.grid;
  const bool vector = c.vector, nodeData = c.nodeData;
  const int nx = c.nx, ny = c.ny;
  const int64_t count = c.count;
  const size_t valueSize = c.valueSize;
  const FieldExtent extent = c.extent;

  for (int64_t f = 0; f < NumFiles; ++f) {
    SeriesFile s = OpenSeriesFile(f, false, &extent);
    VtkText text(s.out.get(), s.outName);
    text.Put("# vtk DataFile Version 3.0\n");
    text.Put(Format("t = %.9f\n", s.stamp));
    text.Put("ASCII\n");
    text.Put("DATASET STRUCTURED_POINTS\n");
    text.Put(Format("DIMENSIONS %d %d %d\n", g.XRes, g.YRes, g.ZRes));
    text.Put(Format("ORIGIN %f %f %f\n", g.XMin, g.YMin, g.ZMin));
    text.Put(Format("SPACING %.9f %.9f %.9f\n", g.XDelta, g.YDelta, g.ZDelta));
    text.Put(Format(nodeData ? "\nPOINT_DATA %" PRId64 "\n" : "\nCELL_DATA %" PRId64 "\n", count));
    text.Put(FieldHeader(vector));

    // What a failed scalar read leaves in the value buffer: the last value,
    // with its first bytes replaced by whatever was still in the file.
    char last[sizeof(double)] = {};
    RecordReader reader(s.in.get(), valueSize, count);
    for (int64_t n = 0; n < count; ++n) {
      const char* r = reader.Next();
      if (r == nullptr) {
        text.Flush();  // the incomplete file keeps every value before this one
        if (!vector) std::memcpy(last, reader.Partial(), reader.PartialSize());
        ReportShortGridValue(vector, n, nx, ny, last, s.inName);
      }
      if (!vector) std::memcpy(last, r, valueSize);
      text.Advance(AppendFieldLine(text.Room(kFieldLineRoom), r, vector, false));
    }
    FinishSeriesFile(s, text);
  }
}
