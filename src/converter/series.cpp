// The frame every writer puts around one file of the series.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "converter/converter.h"

namespace {

std::string CountText(int64_t n) {
  return Format("%" PRId64, n);
}

// A field file is its time stamp and the values, nothing before or after: a
// file of any other size was written for another grid or mesh, and reading
// it anyway would put its values on the wrong points without a word. The
// size is in values when the file holds whole ones, else in bytes, so that
// the numbers shown always differ.
void CheckFieldSize(std::FILE* in, const std::string& name, const FieldExtent& e) {
  const int64_t bytes = BytesLeft(in);
  if (bytes < 0) return;  // not seekable: the reads themselves will tell
  const int64_t stamp = sizeof(double);
  const int64_t need = stamp + e.values * e.valueBytes;
  if (bytes == need) return;
  if (bytes < stamp || (bytes - stamp) % e.valueBytes != 0)
    FatalError("File %s holds %s bytes where the %s needs %s", name.c_str(),
               CountText(bytes).c_str(), e.owner, CountText(need).c_str());
  FatalError("File %s holds %s values after its time stamp where the %s needs %s", name.c_str(),
             CountText((bytes - stamp) / e.valueBytes).c_str(), e.owner,
             CountText(e.values).c_str());
}

}  // namespace

SeriesFile OpenSeriesFile(int64_t i, bool lineFeed, const FieldExtent* extent,
                          const char* extension) {
  SeriesFile s;
  const int number = SeriesNumber(i);
  s.inName = Format("%s.%d.bin", FilePrefix.c_str(), number);
  s.outName = Format("%s.%d.%s", FilePrefix.c_str(), number, extension);
  std::printf(lineFeed ? "Converting %s to %s...\n" : "Converting %s to %s...", s.inName.c_str(),
              s.outName.c_str());
  std::fflush(stdout);
  s.in = OpenFile(s.inName, "rb");
  if (!s.in) FatalError("Could not open %s", s.inName.c_str());
  if (extent != nullptr) CheckFieldSize(s.in.get(), s.inName, *extent);
  s.out = OpenFile(s.outName, "w");
  if (!s.out) FatalError("Could not open %s", s.outName.c_str());
  if (!ReadDouble(s.in.get(), s.stamp))
    FatalError("Could not read time stamp from file %s", s.inName.c_str());
  return s;
}

void FinishSeriesFile(SeriesFile& file, VtkText& text) {
  text.Flush();
  if (!FinishFile(file.out)) FatalError("Could not write %s", file.outName.c_str());
  std::fputs("OK!\n", stdout);
  std::fflush(stdout);
  file.in.reset();
}

std::string FieldHeader(bool vector) {
  const char* type = IntegerTag ? "int" : "float";
  if (vector) return Format("VECTORS vector_field %s\n", type);
  return Format("SCALARS scalar_field %s\nLOOKUP_TABLE default\n", type);
}

size_t FieldValueSize(bool vector) {
  return (vector ? 3 : 1) * (IntegerTag ? sizeof(int32_t) : sizeof(double));
}

char* AppendFieldLine(char* out, const char* record, bool vector, bool flat) {
  const int components = vector ? 3 : 1;
  for (int c = 0; c < components; ++c) {
    if (c > 0) *out++ = ' ';
    if (c == 2 && flat) {
      const std::string_view zero = IntegerTag ? "0" : "0.0";
      out = std::copy(zero.begin(), zero.end(), out);
    } else if (IntegerTag) {
      int32_t v;
      std::memcpy(&v, record + c * sizeof v, sizeof v);
      out = AppendInt(out, v);
    } else {
      double v;
      std::memcpy(&v, record + c * sizeof v, sizeof v);
      out = AppendFixed9(out, v);
    }
  }
  *out++ = '\n';
  return out;
}
