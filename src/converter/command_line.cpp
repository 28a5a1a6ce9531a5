// The command line of kelvane and the numbering of its file series.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "converter/converter.h"

namespace {

const char* const kUsage[] = {
    "\nUsage:\n",
    "  kelvane DataType ND FilePrefix Start End Delta (MeshFilePrefix) (-flags)\n\n",
    "Description:\n",
    "  Converts FilePrefix.#.bin to FilePrefix.#.vtk,\n",
    "  where # varies from Start to End in increments of Delta.\n",
    "  ND should 2 or 3 depending if data is 2D or 3D\n",
    "  flags:\n",
    "  -i: used for integer valued data\n",
    "  -s: used if tracer data has scalar values assigned to each tracer\n",
    "  -x: writes VTK XML files instead, FilePrefix.#.vtp (tracers, points),\n",
    "      FilePrefix.#.vtu (unstructured) or FilePrefix.#.vti (Cartesian),\n",
    "      and FilePrefix.pvd, which lists them with their times\n",
    "  -z: with -x, compresses the data of the XML files (zlib)\n\n",
    "  Supported values for DataType:\n",
    "  0: Tracer position data\n",
    "  1: Scalar unstructured node data*\n",
    "  2: Vector unstructured node data*\n",
    "  3: Scalar unstructured element data*\n",
    "  4: Vector unstructured element data*\n",
    "  5: Scalar Cartesian node data**\n",
    "  6: Vector Cartesian node data**\n",
    "  7: Scalar Cartesian element data**\n",
    "  8: Vector Cartesian element data**\n",
    "  *Requires files MeshFilePrefix_coordinates.bin and MeshFilePrefix_connectivity.bin\n",
    "  **Requires file MeshFilePrefix_Cartesian.bin\n",
};

// The XML flags may stand anywhere among the flags, which follow the mesh
// prefix (tracers have none). They are taken out before the rest is read, so
// that the legacy flags keep their places; without -x nothing is taken out,
// and a -z alone is then the unknown flag it always was.
std::vector<const char*> TakeXmlFlags(int argc, const char* const argv[]) {
  std::vector<const char*> rest(argv, argv + argc);
  const size_t firstFlag = argc > 1 && ReadLenientInt(argv[1]) == 0 ? 7 : 8;
  bool xml = false;
  for (size_t a = firstFlag; a < rest.size(); ++a) xml = xml || std::strcmp(rest[a], "-x") == 0;
  if (!xml) return rest;
  XmlTag = 1;
  for (size_t a = firstFlag; a < rest.size();) {
    const bool z = std::strcmp(rest[a], "-z") == 0;
    if (z || std::strcmp(rest[a], "-x") == 0) {
      CompressTag = CompressTag || z;
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(a));
    } else {
      ++a;
    }
  }
  return rest;
}

}  // namespace

int ReadLenientInt(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 10 + (*p - '0');
    if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;  // clamped below
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

int SeriesNumber(int64_t i) {
  return static_cast<int>(int64_t{Start} + i * int64_t{Delta});
}

void PrintUsage() {
  for (const char* line : kUsage) std::fputs(line, stdout);
  std::fflush(stdout);
  FatalExit();
}

void ParseCommandLine(int argcGiven, const char* const argvGiven[]) {
  if (argcGiven == 1) PrintUsage();
  XmlTag = 0;
  CompressTag = 0;
  const std::vector<const char*> args = TakeXmlFlags(argcGiven, argvGiven);
  const int argc = static_cast<int>(args.size());
  const char* const* argv = args.data();
  if (argc < 7 || argc > 9) FatalError("Unsupported number of command line arguements\n");

  DataType = ReadLenientInt(argv[1]);
  ND = ReadLenientInt(argv[2]);
  FilePrefix = argv[3];
  Start = ReadLenientInt(argv[4]);
  End = ReadLenientInt(argv[5]);
  Delta = ReadLenientInt(argv[6]);
  MeshFilePrefix.clear();
  ScalarTag = 0;
  IntegerTag = 0;

  if (Start == End) {
    NumFiles = 1;
  } else {
    if (Delta < 1) FatalError("Suffix_TDelta < 1");
    // In 64 bits: End - Start alone can pass the range of an int.
    NumFiles = (int64_t{End} - int64_t{Start}) / Delta + 1;
  }

  if (DataType != 0 && argc > 7) MeshFilePrefix = argv[7];

  if (argc == 9) {
    if (std::strcmp(argv[8], "-i") != 0) FatalError("Unrecognized flag %s\n", argv[8]);
    IntegerTag = 1;
  }
  if (DataType == 0 && argc == 8) {
    if (std::strcmp(argv[7], "-s") != 0) FatalError("Unrecognized flag %s\n", argv[7]);
    ScalarTag = 1;
    std::fputs("ScalarTag being set to 1\n", stdout);
  }

  if (ND != 2 && ND != 3) FatalError("Invalid ND");
  if (DataType < 0 || DataType > 8) FatalError("Invalid DataType");
  // Every field writer needs its mesh; stop before any file is touched.
  if (DataType != 0 && argc == 7)
    FatalError("DataType %d needs MeshFilePrefix as argument 7", DataType);
}
