// Tracer positions become VTK point sets: the points only, no cells.
#include <climits>
#include <cstring>
#include <new>

#include "converter/converter.h"

void ProcessTracerData() {
  const size_t record = ScalarTag ? 4 * sizeof(double) : 3 * sizeof(double);
  for (int64_t f = 0; f < NumFiles; ++f) {
    SeriesFile s = OpenSeriesFile(f, false, nullptr);
    // The file holds no count: the complete records are what its length allows.
    const int64_t bytes = BytesLeft(s.in.get());
    if (bytes < 0) FatalError("Could not reset stream to start of coordinate values");
    if (bytes / static_cast<int64_t>(record) > INT_MAX)
      FatalError("Too many tracers in %s", s.inName.c_str());
    const int n = static_cast<int>(bytes / static_cast<int64_t>(record));

    VtkText text(s.out.get(), s.outName);
    text.Put("# vtk DataFile Version 3.0\n");
    text.Put(Format("t = %g\n", s.stamp));
    text.Put("ASCII\n");
    text.Put("DATASET POLYDATA\n");
    text.Put(Format("\nPOINTS %d float\n", n));

    // The scalars follow all the points, so they wait here.
    std::vector<double> ScalarArray;
    if (ScalarTag)
      ResizeOrDie(ScalarArray, static_cast<size_t>(n),
                  "calloc failed for ScalarArray in function ProcessTracerData()");

    RecordReader reader(s.in.get(), record, n);
    for (int t = 0; t < n; ++t) {
      const char* r = reader.Next();
      if (r == nullptr) {
        text.Flush();  // the incomplete file keeps every tracer before this one
        if (reader.PartialSize() < 3 * sizeof(double))
          FatalError("Could not read location of tracer %d of %d from %s", t + 1, n,
                     s.inName.c_str());
        FatalError("Could not read scalar value for tracer %d of %d from %s", t + 1, n,
                   s.inName.c_str());
      }
      double x[4];
      std::memcpy(x, r, record);
      if (ScalarTag) ScalarArray[static_cast<size_t>(t)] = x[3];
      char* p = text.Room(3 * kFixed9Room + 8);
      p = AppendFixed9(p, x[0]);
      *p++ = ' ';
      p = AppendFixed9(p, x[1]);
      *p++ = ' ';
      if (ND == 3) {
        p = AppendFixed9(p, x[2]);
      } else {
        std::memcpy(p, "0.0", 3);
        p += 3;
      }
      *p++ = '\n';
      text.Advance(p);
    }

    if (ScalarTag) {
      text.Put(Format("\nPOINT_DATA %d\n", n));
      text.Put("SCALARS act_potential float 1\n");
      text.Put("LOOKUP_TABLE default\n");
      // One line, each value followed by a blank, and no line feed at the end.
      for (const double v : ScalarArray) {
        char* p = text.Room(kFixed9Room + 1);
        p = AppendFixed9(p, v);
        *p++ = ' ';
        text.Advance(p);
      }
    }
    FinishSeriesFile(s, text);
  }
}
