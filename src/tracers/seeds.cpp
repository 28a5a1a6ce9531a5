// Tracer seeds: generated on a grid or read from a point file, tested against
// the velocity domain, placed in the mesh and stored in the IC file(s).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/control.h"
#include "tracers/tracers.h"
#include "velocity/velocity.h"

namespace {

LagrangianPoint NewSeed() {
  LagrangianPoint pt{};
  pt.Element_Index = -1;
  return pt;
}

void MarkNeverIntegrated(LagrangianPoint& pt) {
  pt.LeftDomainTime = pt.LeftDomain ? -1.0 : 0.0;
}

// False when the memory is not there; the caller reports it in its words.
bool TryReserve(std::vector<LagrangianPoint>& v, size_t n) {
  return TryGrow([&] { v.reserve(n); });
}

// ---- Point files ------------------------------------------------------------------

// Text numbers are taken one white-space separated word at a time and must
// convert completely; a word this long is no number.
constexpr size_t kMaxWord = 512;

bool ReadWord(std::FILE* f, std::string& word) {
  word.clear();
  int c = std::getc(f);
  while (c != EOF && std::isspace(c)) c = std::getc(f);
  while (c != EOF && !std::isspace(c)) {
    if (word.size() == kMaxWord) return false;
    word.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  return !word.empty();
}

bool ReadTextInt(std::FILE* f, int& value) {
  std::string word;
  if (!ReadWord(f, word)) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool ReadTextDouble(std::FILE* f, double& value) {
  std::string word;
  if (!ReadWord(f, word)) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return *end == '\0';
}

// Skips one line of any length; false when the file ends first.
bool SkipLine(std::FILE* f) {
  int c;
  while ((c = std::getc(f)) != EOF) {
    if (c == '\n') return true;
  }
  return false;
}

// Reads the count of a point file, leaving the file at the first point.
// A negative count in a text or VTK file is as unreadable as a missing one;
// a binary count is taken as it stands, and a negative one cannot be
// allocated for.
int ReadSeedCount(std::FILE* f, const std::string& name) {
  int n = 0;
  bool ok = false;
  if (Trace_InFileFormat == 1) {
    ok = ReadTextInt(f, n);
  } else if (Trace_InFileFormat == 4) {
    int32_t v = 0;
    ok = ReadInt32(f, v);
    n = v;
  } else {
    std::string word;
    ok = SkipLine(f) && SkipLine(f) && SkipLine(f) && SkipLine(f) && ReadWord(f, word) &&
         ReadTextInt(f, n);
    if (ok) ReadWord(f, word);  // the type word of the POINTS line
  }
  if (!ok || (n < 0 && Trace_InFileFormat != 4))
    FatalError("Could not read Trace_NumTracers from %s", name.c_str());
  return n;
}

// Reads one point's Dimensions (text, binary) or three (VTK) coordinates.
bool ReadSeedPosition(std::FILE* f, double x[3]) {
  const int count = (Trace_InFileFormat == 2 || Trace_InFileFormat == 3) ? 3 : Dimensions;
  x[2] = 0.0;
  if (Trace_InFileFormat == 4) {
    return std::fread(x, sizeof(double), static_cast<size_t>(count), f) ==
           static_cast<size_t>(count);
  }
  for (int c = 0; c < count; ++c) {
    if (!ReadTextDouble(f, x[c])) return false;
  }
  return true;
}

// The fewest bytes a point can take in the file, to keep a count the file
// cannot hold from reserving memory for it.
int64_t MinBytesPerSeed() {
  if (Trace_InFileFormat == 4) return Dimensions * static_cast<int64_t>(sizeof(double));
  const int count = (Trace_InFileFormat == 1) ? Dimensions : 3;
  return 2 * count;  // one digit and one separator per number
}

std::string SeedFileName(int file) {
  if (Trace_MultipleInFiles != 1) return Path_Data + Trace_InFile;
  const char* ext = (Trace_InFileFormat == 1) ? "dat" : (Trace_InFileFormat == 4) ? "bin" : "vtk";
  return Format("%s%s.%d.%s", Path_Data.c_str(), Trace_InFile.c_str(), file, ext);
}

std::vector<LagrangianPoint> ReadSeedFile(const std::string& name) {
  File in = OpenFile(name, Trace_InFileFormat == 4 ? "rb" : "r");
  if (!in) FatalError("Could not open file %s", name.c_str());
  NoteInputFile(name);
  const int n = ReadSeedCount(in.get(), name);
  Trace_NumTracers = n;
  std::printf("\nReading, initializing, and writing data for %d tracers...", n);
  std::fflush(stdout);

  std::vector<LagrangianPoint> seeds;
  if (n < 0) FatalError("Malloc failed for TraceIC_Array in ReadInTraceMesh()");
  int64_t room = n;
  const int64_t left = BytesLeft(in.get());
  if (left >= 0) room = std::min<int64_t>(room, left / MinBytesPerSeed() + 1);
  if (!TryReserve(seeds, static_cast<size_t>(room)))
    FatalError("Malloc failed for TraceIC_Array in ReadInTraceMesh()");
  for (int i = 0; i < n; ++i) {
    LagrangianPoint pt = NewSeed();
    if (!ReadSeedPosition(in.get(), pt.X))
      FatalError("Could not read TraceIC_Array[%d].X from %s", i, name.c_str());
    if (seeds.size() == seeds.capacity() && !TryReserve(seeds, 2 * seeds.size() + 1))
      FatalError("Malloc failed for TraceIC_Array in ReadInTraceMesh()");
    seeds.push_back(pt);
  }
  return seeds;
}

// Places read-in seeds in file order: a walk from the last element found,
// the global search for the first seed and, when asked, as the fallback.
void LocateReadSeeds(std::vector<LagrangianPoint>& seeds, int& last) {
  const int n = static_cast<int>(seeds.size());
  int located = 0, caught = 0, percent = 0;
  for (int i = 0; i < n; ++i) {
    if ((100 * static_cast<int64_t>(i)) / n > percent) {
      std::printf("  %d%%", percent);
      std::fflush(stdout);
      percent += 10;
    }
    LagrangianPoint& pt = seeds[static_cast<size_t>(i)];
    pt.LeftDomain = TestOutsideDomain(pt);  // a NaN coordinate is outside too
    if (!pt.LeftDomain) {
      if (Data_MeshType == 1) {
        int e;
        if (located == 0) {
          e = Get_Element_Global_Search(pt);
        } else {
          e = Get_Element_Local_Search(pt, last);
          if (e < 0 && LocalSearchChecking == 1) {
            e = Get_Element_Global_Search(pt);
            if (e >= 0) ++caught;
          }
        }
        if (e >= 0) {
          pt.Element_Index = e;
          last = e;
          ++located;
        } else {
          pt.LeftDomain = 1;
          pt.Element_Index = -1;
        }
      } else {
        ++located;
      }
    }
    MarkNeverIntegrated(pt);
  }
  PrintLocatedCount(located, n, caught);
}

void WriteReadSeeds(const std::vector<LagrangianPoint>& seeds, int file) {
  const std::string name =
      (Trace_MultipleInFiles == 1) ? Format("%s.%d", Trace_ICFile.c_str(), file) : Trace_ICFile;
  File out = OpenFile(name, "wb");
  if (!out) FatalError("Could not open file %s", name.c_str());
  const int32_t n = static_cast<int32_t>(seeds.size());
  if (std::fwrite(&n, sizeof n, 1, out.get()) != 1)
    FatalError("Could not write Trace_NumTracers to %s", Trace_ICFile.c_str());
  const bool written = seeds.empty() || std::fwrite(seeds.data(), sizeof(LagrangianPoint),
                                                    seeds.size(), out.get()) == seeds.size();
  if (!written || !FinishFile(out))
    FatalError("Could not completely write TraceIC_Array to %s", Trace_ICFile.c_str());
}

}  // namespace

void GenerateTracerMesh() {
  std::printf("\nInitializing tracer mesh...\n");
  std::fflush(stdout);
  const CartMesh& g = Trace_CartMesh;
  const int64_t total = static_cast<int64_t>(g.XRes) * g.YRes * g.ZRes;
  std::vector<LagrangianPoint> seeds;
  if (g.XRes < 1 || g.YRes < 1 || g.ZRes < 1 || total > INT_MAX ||
      !TryReserve(seeds, static_cast<size_t>(total)))
    FatalError("Malloc failed for TraceIC_Array in GenerateTracerMesh()");
  const int n = static_cast<int>(total);
  Trace_NumTracers = n;

  for (int k = 0; k < g.ZRes; ++k) {
    for (int j = 0; j < g.YRes; ++j) {
      for (int i = 0; i < g.XRes; ++i) {
        LagrangianPoint pt = NewSeed();
        pt.X[0] = g.XMin + i * g.XDelta;
        pt.X[1] = g.YMin + j * g.YDelta;
        pt.X[2] = g.ZMin + k * g.ZDelta;
        pt.LeftDomain = TestOutsideDomain(pt);  // a NaN coordinate is outside too
        seeds.push_back(pt);
      }
    }
  }

  GridLocation found{0, 0};
  if (Data_MeshType == 1) {
    found = LocateGridPoints(GridMember::Tracer, g, [&](int i, int j, int k) -> LagrangianPoint& {
      const int64_t index = (static_cast<int64_t>(k) * g.YRes + j) * g.XRes + i;
      return seeds[static_cast<size_t>(index)];
    });
  } else {
    for (const LagrangianPoint& pt : seeds) {
      if (!pt.LeftDomain) ++found.located;
    }
  }
  for (LagrangianPoint& pt : seeds) MarkNeverIntegrated(pt);
  PrintLocatedCount(found.located, n, found.caught);

  File out = OpenFile(Trace_ICFile, "wb");
  if (!out) FatalError("Could not open file %s", Trace_ICFile.c_str());
  const int32_t count = n;
  if (std::fwrite(&count, sizeof count, 1, out.get()) != 1)
    FatalError("Could not write Trace_NumTracers to %s", Trace_ICFile.c_str());
  for (int i = 0; i < n; ++i) {
    if (std::fwrite(&seeds[static_cast<size_t>(i)], sizeof(LagrangianPoint), 1, out.get()) != 1)
      FatalError("Could not write TraceIC_Array[%d] to %s", i, Trace_ICFile.c_str());
  }
  // A full disk often shows only when the buffer goes out: it is reported as
  // the last write, which did not reach the file.
  if (!FinishFile(out)) {
    if (n == 0) FatalError("Could not write Trace_NumTracers to %s", Trace_ICFile.c_str());
    FatalError("Could not write TraceIC_Array[%d] to %s", n - 1, Trace_ICFile.c_str());
  }
  seeds = {};

  BuildTraceLaunches();
  std::printf("OK!\n");
  std::fflush(stdout);
}

void ReadInTraceMesh() {
  if (Trace_InFileFormat != 0) {
    const int files = (Trace_MultipleInFiles == 1) ? Trace_NumLaunchTimes : 1;
    int last = -1;
    for (int file = 0; file < files; ++file) {
      if ((Trace_InFileFormat == 2 || Trace_InFileFormat == 3) && Dimensions == 2)
        FatalError("The specified Trace_InFileFormat is not currently supported for 2D analysis");
      if (Trace_InFileFormat < 1 || Trace_InFileFormat > 4)
        FatalError("Unsupported value for Trace_InFileFormat in ReadInTraceMesh()");
      std::vector<LagrangianPoint> seeds = ReadSeedFile(SeedFileName(file));
      LocateReadSeeds(seeds, last);
      WriteReadSeeds(seeds, file);
    }
  }
  BuildTraceLaunches();
  std::printf("OK!\n");
  std::fflush(stdout);
}
