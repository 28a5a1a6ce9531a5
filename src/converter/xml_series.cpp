// The XML form of a series: the same inputs as the legacy text, read one
// whole file at a time and handed to the VTK writer kelvane links, and the
// .pvd collection that gives ParaView and VisIt the time of every file.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "converter/converter.h"

namespace {

// One file's values, as doubles or as int32 when IntegerTag says so. The
// VTK arrays are made around this memory, so it is read into once and
// never copied.
class ValueBlock {
 public:
  ValueBlock(int64_t count, bool integer, const std::string& name) {
    try {
      const auto n = static_cast<size_t>(count);
      if (integer) {
        ints_ = std::make_unique_for_overwrite<int32_t[]>(n);
      } else {
        doubles_ = std::make_unique_for_overwrite<double[]>(n);
      }
    } catch (const std::bad_alloc&) {
      FatalError("Not enough memory for the values of %s", name.c_str());
    }
  }
  void* data() { return ints_ ? static_cast<void*>(ints_.get()) : doubles_.get(); }
  char* bytes() { return static_cast<char*>(data()); }
  double* doubles() { return doubles_.get(); }
  // Sets value n to the zero of its type.
  void Zero(size_t n) {
    if (ints_) {
      ints_[n] = 0;
    } else {
      doubles_[n] = 0.0;
    }
  }

 private:
  std::unique_ptr<double[]> doubles_;
  std::unique_ptr<int32_t[]> ints_;
};

// Reads what the file still holds of bytes; the count that came.
size_t ReadBlock(std::FILE* in, char* into, size_t bytes) {
  return bytes == 0 ? 0 : std::fread(into, 1, bytes, in);
}

std::string CollectionName() {
  return FilePrefix + ".pvd";
}

// Tracer files exist only for the times at which some tracer was inside, so
// a gap in the series is expected rather than an error.
bool Missing(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) != 0 && errno == ENOENT;
}

void FinishXmlFile(SeriesFile& s, bool written) {
  if (!written || !FinishFile(s.out)) FatalError("Could not write %s", s.outName.c_str());
  std::fputs("OK!\n", stdout);
  std::fflush(stdout);
  s.in.reset();
}

void Written(std::vector<CollectionEntry>& entries, int64_t f, double stamp) {
  PushBackOrDie(entries, CollectionEntry{SeriesNumber(f), stamp},
                "Malloc failed for the entries of " + CollectionName());
}

void XmlTracers(XmlWriter& writer, std::vector<CollectionEntry>& entries) {
  const size_t perRecord = ScalarTag ? 4 : 3;
  const size_t record = perRecord * sizeof(double);
  for (int64_t f = 0; f < NumFiles; ++f) {
    const std::string inName = Format("%s.%d.bin", FilePrefix.c_str(), SeriesNumber(f));
    if (Missing(inName)) {
      std::fprintf(stderr, "Warning: %s does not exist; it is left out of %s\n", inName.c_str(),
                   CollectionName().c_str());
      continue;
    }
    SeriesFile s = OpenSeriesFile(f, false, nullptr, "vtp");
    const int64_t bytes = BytesLeft(s.in.get());
    if (bytes < 0) FatalError("Could not reset stream to start of coordinate values");
    if (bytes / static_cast<int64_t>(record) > INT_MAX)
      FatalError("Too many tracers in %s", s.inName.c_str());
    const int n = static_cast<int>(bytes / static_cast<int64_t>(record));
    const auto count = static_cast<size_t>(n);

    ValueBlock values(int64_t{n} * static_cast<int64_t>(perRecord), false, s.inName);
    const size_t got = ReadBlock(s.in.get(), values.bytes(), count * record);
    if (got < count * record) {
      const int t = static_cast<int>(got / record);
      if (got % record < 3 * sizeof(double))
        FatalError("Could not read location of tracer %d of %d from %s", t + 1, n,
                   s.inName.c_str());
      FatalError("Could not read scalar value for tracer %d of %d from %s", t + 1, n,
                 s.inName.c_str());
    }

    // The points are packed in place over the records: record t moves
    // forward to 3t, after its scalar has been taken out.
    double* x = values.doubles();
    std::unique_ptr<double[]> scalars;
    if (ScalarTag) {
      scalars.reset(new (std::nothrow) double[count]);
      if (!scalars && count > 0)
        FatalError("calloc failed for ScalarArray in function ProcessTracerData()");
      for (size_t t = 0; t < count; ++t) {
        scalars[t] = x[4 * t + 3];
        std::memmove(x + 3 * t, x + 4 * t, 3 * sizeof(double));
      }
    }
    if (ND == 2)
      for (size_t t = 0; t < count; ++t) x[3 * t + 2] = 0.0;

    const XmlArray scalar{"act_potential", 1, false, scalars.get(), n};
    const bool ok =
        writer.WritePointSet(s.out.get(), s.stamp, {x, n}, ScalarTag ? &scalar : nullptr);
    FinishXmlFile(s, ok);
    Written(entries, f, s.stamp);
  }
}

// Returns the extension of the files: .vtu for a mesh, .vtp for points
// without cells.
const char* XmlUnstructured(XmlWriter& writer, std::vector<CollectionEntry>& entries) {
  // Node data may come on points without cells (tarnwell's velocity output
  // at read-in points); element data needs its elements.
  UnstructuredMesh mesh = LoadUnstructuredMesh(DataType <= 2);
  const bool vector = DataType == 2 || DataType == 4;
  const bool nodeData = DataType <= 2;
  const int count = nodeData ? mesh.numNodes : mesh.numElements;
  const size_t valueSize = FieldValueSize(vector);
  const int components = vector ? 3 : 1;
  const FieldExtent extent{"mesh", int64_t{count} * components,
                           static_cast<int64_t>(valueSize) / components};
  const char* extension = mesh.hasCells ? "vtu" : "vtp";

  // Flat data lies in z = 0, as in the legacy files.
  if (ND == 2)
    for (size_t n = 2; n < mesh.Coordinates.size(); n += 3) mesh.Coordinates[n] = 0.0;
  const XmlPoints points{mesh.Coordinates.data(), mesh.numNodes};
  const XmlCells cells{mesh.Connectivity.data(), mesh.numElements, ND == 3 ? 4 : 3};

  for (int64_t f = 0; f < NumFiles; ++f) {
    SeriesFile s = OpenSeriesFile(f, true, &extent, extension);
    std::printf("  t = %f\n", s.stamp);
    const auto n = static_cast<size_t>(count);
    ValueBlock values(int64_t{count} * components, IntegerTag != 0, s.inName);
    const size_t got = ReadBlock(s.in.get(), values.bytes(), n * valueSize);
    if (got < n * valueSize)
      ReportShortMeshValue(vector, static_cast<int>(got / valueSize) + 1, count, s.inName);
    // A flat vector's third component is the zero of its type, as in the
    // legacy files.
    if (vector && ND == 2)
      for (size_t i = 0; i < n; ++i) values.Zero(3 * i + 2);

    const XmlArray data{vector ? "vector_field" : "scalar_field", components, IntegerTag != 0,
                        values.data(), count};
    const bool ok = mesh.hasCells
                        ? writer.WriteMesh(s.out.get(), s.stamp, points, cells, data, !nodeData)
                        : writer.WritePointSet(s.out.get(), s.stamp, points, &data);
    FinishXmlFile(s, ok);
    Written(entries, f, s.stamp);
  }
  return extension;
}

void XmlCartesian(XmlWriter& writer, std::vector<CollectionEntry>& entries) {
  const CartesianField c = LoadCartesianField();
  const int components = c.vector ? 3 : 1;
  const auto n = static_cast<size_t>(c.count);
  for (int64_t f = 0; f < NumFiles; ++f) {
    SeriesFile s = OpenSeriesFile(f, false, &c.extent, "vti");
    ValueBlock values(c.count * components, IntegerTag != 0, s.inName);
    const size_t got = ReadBlock(s.in.get(), values.bytes(), n * c.valueSize);
    if (got < n * c.valueSize) {
      // As the value-by-value reading would leave it: the last whole value
      // with the bytes of the incomplete one over its start.
      const size_t whole = got / c.valueSize;
      char last[sizeof(double)] = {};
      if (!c.vector) {
        if (whole > 0) std::memcpy(last, values.bytes() + (whole - 1) * c.valueSize, c.valueSize);
        std::memcpy(last, values.bytes() + whole * c.valueSize, got % c.valueSize);
      }
      ReportShortGridValue(c.vector, static_cast<int64_t>(whole), c.nx, c.ny, last, s.inName);
    }
    const XmlArray data{c.vector ? "vector_field" : "scalar_field", components, IntegerTag != 0,
                        values.data(), c.count};
    FinishXmlFile(s, writer.WriteImage(s.out.get(), s.stamp, c.grid, data, !c.nodeData));
    Written(entries, f, s.stamp);
  }
}

// Text in an XML attribute value between double quotes.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// The shortest text that reads back as the same double.
std::string Exact(double v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// Written under a temporary name and renamed when complete, so that a .pvd
// is always whole and lists only files that were written completely.
void WriteCollection(const std::vector<CollectionEntry>& entries, const char* extension) {
  const std::string name = CollectionName();
  const std::string temp = name + ".tmp";
  const bool useStamps = StampsOrderSeries(entries);
  if (!useStamps)
    std::fprintf(stderr,
                 "Warning: the time stamps of the files do not strictly increase or decrease; "
                 "%s gives their series numbers as times\n",
                 name.c_str());
  std::printf("Writing %s...", name.c_str());
  std::fflush(stdout);
  File out = OpenFile(temp, "w");
  if (!out) FatalError("Could not open %s", temp.c_str());
  const std::string text = CollectionText(FilePrefix, extension, entries, useStamps);
  const bool put = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
  if (!FinishFile(out) || !put) {
    std::remove(temp.c_str());
    FatalError("Could not write %s", temp.c_str());
  }
  if (std::rename(temp.c_str(), name.c_str()) != 0) {
    std::remove(temp.c_str());
    FatalError("Could not open %s", name.c_str());
  }
  std::fputs("OK!\n", stdout);
  std::fflush(stdout);
}

}  // namespace

bool StampsOrderSeries(const std::vector<CollectionEntry>& entries) {
  bool up = true, down = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!std::isfinite(entries[i].stamp)) return false;
    if (i == 0) continue;
    up = up && entries[i].stamp > entries[i - 1].stamp;
    down = down && entries[i].stamp < entries[i - 1].stamp;
  }
  return up || down;
}

std::string CollectionText(const std::string& prefix, const char* extension,
                           const std::vector<CollectionEntry>& entries, bool useStamps) {
  // The files sit beside the .pvd, whose folder is the prefix's.
  const std::string base = prefix.substr(prefix.find_last_of('/') + 1);
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
      "  <Collection>\n";
  for (const CollectionEntry& e : entries) {
    const std::string time = useStamps ? Exact(e.stamp) : std::to_string(e.number);
    const std::string file = Format("%s.%d.%s", base.c_str(), e.number, extension);
    text += "    <DataSet timestep=\"" + time + "\" group=\"\" part=\"0\" file=\"" + Escaped(file) +
            "\"/>\n";
  }
  text += "  </Collection>\n</VTKFile>\n";
  return text;
}

void ProcessXmlSeries(XmlWriter& writer) {
  std::vector<CollectionEntry> entries;
  const char* extension = "vti";
  if (DataType == 0) {
    extension = "vtp";
    XmlTracers(writer, entries);
  } else if (DataType <= 4) {
    extension = XmlUnstructured(writer, entries);
  } else {
    XmlCartesian(writer, entries);
  }
  WriteCollection(entries, extension);
}
