// common.h: the records both programs share, the one way they fail, and the
// small file and array helpers every reader and writer goes through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// The one tolerance of the system: positivity checks, time comparisons with
// interval ends, domain bounds, element tests, and the inertial radius limit.
inline constexpr double TINY = 1e-10;

// One point followed through the flow; also the 80-byte record of the grid,
// slide, seed and launch files, so its layout is fixed.
struct LagrangianPoint {
  double X[3];
  double V[3];
  int32_t Element_Index;
  int32_t AuxElement_Index;
  int32_t LeftDomain;
  int32_t Padding;  // carried through files as it stands
  double LeftDomainTime;
  double Scalar;
};
static_assert(sizeof(LagrangianPoint) == 80, "LagrangianPoint is a file record");

// A Cartesian grid. In memory only; its file form is the 60-byte descriptor.
struct CartMesh {
  double XMin, XMax;
  int32_t XRes;
  double XDelta;
  double YMin, YMax;
  int32_t YRes;
  double YDelta;
  double ZMin, ZMax;
  int32_t ZRes;
  double ZDelta;
};

struct MeshBounds {
  double XMin, XMax, YMin, YMax, ZMin, ZMax;
};

// One FTLE slide or tracer launch.
struct Launch {
  double StartTime;
  double EndTime;
  int32_t Status;  // 0 not started, 1 started, 2 complete
};

// ---- Fatal errors ------------------------------------------------------------

namespace fatal_detail {

// The message interpreter: %d (int), %f (double) and %s (text); any other
// letter after % is printed alone, and a trailing % ends the message. Called
// only through FatalError, whose formats are checked where they are written.
[[noreturn]] void PrintAndExit(const char* format, ...);
// Prints the banner and a finished message, and ends the process.
[[noreturn]] void Report(const std::string& message);

// What a FatalError becomes on a thread that captures failures: the worker
// pool catches it and hands the message to the thread that may end the run.
struct WorkerFailure {
  std::string message;
};
// Returns the setting it replaces.
bool CaptureFailuresOnThisThread(bool on);

// Not constexpr: naming it in a format check stops the compilation there,
// with this name in the message.
void format_has_a_conversion_other_than_d_f_s_or_percent();
void format_and_arguments_differ_in_number();
void argument_does_not_match_its_conversion();

template <typename T>
consteval char Conversion() {
  using U = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (std::is_same_v<U, int> || std::is_same_v<U, short> || std::is_same_v<U, char> ||
                std::is_same_v<U, signed char> || std::is_same_v<U, unsigned char> ||
                std::is_same_v<U, unsigned short> || std::is_same_v<U, bool>)
    return 'd';  // what a vararg of int reads back unchanged
  else if constexpr (std::is_same_v<U, double> || std::is_same_v<U, float>)
    return 'f';
  else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
    return 's';
  else
    return '?';
}

}  // namespace fatal_detail

// A FatalError format, checked at compile time against the message language
// and the arguments that go with it: printf's checks would let "%g" or a
// 64-bit count through, and both print something else than they say.
template <typename... Args>
class FatalFormat {
 public:
  template <size_t N>
  consteval FatalFormat(const char (&text)[N]) : text_(text) {  // NOLINT: implicit on purpose
    constexpr char wanted[] = {fatal_detail::Conversion<Args>()..., '\0'};
    size_t used = 0;
    for (size_t i = 0; i + 1 < N; ++i) {
      if (text[i] != '%') continue;
      const char c = text[++i];
      if (c == '%') continue;
      if (c != 'd' && c != 'f' && c != 's')
        fatal_detail::format_has_a_conversion_other_than_d_f_s_or_percent();
      if (used == sizeof...(Args)) fatal_detail::format_and_arguments_differ_in_number();
      if (wanted[used++] != c) fatal_detail::argument_does_not_match_its_conversion();
    }
    if (used != sizeof...(Args)) fatal_detail::format_and_arguments_differ_in_number();
  }
  const char* text() const { return text_; }

 private:
  const char* text_;
};

// Prints the banner and the message on standard error and ends the process
// with status 1 (through FatalExit). Formats use %d, %f, %s and %%, nothing else.
template <typename... Args>
[[noreturn]] void FatalError(FatalFormat<std::type_identity_t<Args>...> format, Args... args) {
  fatal_detail::PrintAndExit(format.text(), args...);
}

// Ends the process with status 1 once the message is out. It sits alone in
// its own file so that the fuzz harnesses can link one that throws instead:
// there, one input's failure must not end the whole fuzzing run.
[[noreturn]] void FatalExit();

// ---- Growing arrays ------------------------------------------------------------
// A vector reports exhausted memory by exception: bad_alloc, or length_error
// for a size beyond max_size. Every growth goes through these, so both are
// the array's own failure, never an exception nobody catches.

// Runs grow(); false when it ran out of memory.
template <typename Grow>
[[nodiscard]] bool TryGrow(Grow&& grow) {
  try {
    grow();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// The ...OrDie forms end the run with the message (the array's own
// "Malloc failed for ..." line) when the memory is not there.

// n fresh (zeroed) elements.
template <typename T>
void ResizeOrDie(std::vector<T>& v, size_t n, const std::string& message) {
  if (!TryGrow([&] { v.assign(n, T{}); })) FatalError("%s", message.c_str());
}

template <typename T>
void ReserveOrDie(std::vector<T>& v, size_t n, const std::string& message) {
  if (!TryGrow([&] { v.reserve(n); })) FatalError("%s", message.c_str());
}

template <typename T>
void PushBackOrDie(std::vector<T>& v, const T& value, const std::string& message) {
  if (!TryGrow([&] { v.push_back(value); })) FatalError("%s", message.c_str());
}

// ---- Files ------------------------------------------------------------------

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file; returns an empty holder on failure so the caller can report
// the failure in its own words. In a shared run, a process that does not lead
// opens its own copy of what it writes (RunShare::LocalPath).
File OpenFile(const std::string& path, const char* mode);
// std::remove for the files a run writes; errno as std::remove leaves it.
[[nodiscard]] bool RemoveFile(const std::string& path);
// The file this process writes for the one a run alone writes at path.
std::string WritePath(const std::string& path);

// Flushes and closes a file that was written, so that a full disk, which
// often shows only here, is reported. Returns false on any failure.
[[nodiscard]] bool FinishFile(File& file);

// Bytes left between the current position and the end of a seekable file,
// or -1 when that cannot be told.
int64_t BytesLeft(std::FILE* f);

// True when the file still holds count records of size bytes each. A count
// read from an untrusted file is checked with this before anything is
// allocated for it; negative counts never fit.
bool FileHolds(std::FILE* f, int64_t count, int64_t size);

// Reads one little-endian value; false on a short read.
bool ReadInt32(std::FILE* f, int32_t& value);
bool ReadDouble(std::FILE* f, double& value);

// A double becomes an int only through here: false when the value is not a
// number or does not fit in 32 bits, so a cast never overflows.
[[nodiscard]] bool DoubleToInt(double value, int& out);

// printf into a std::string, for file names and messages built from parts.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The size of a file in bytes, or -1 when it is not there (or not a file).
int64_t FileSize(const std::string& path);

// ---- What a checkpoint needs to know of the files ---------------------------
// A checkpoint records which input files the run was given (with their
// sizes, so that a resumed run can tell it is given the same data) and which
// results are complete, and it keeps the temporary files it needs as hard
// links. Every reader and writer notes its files here, on the main thread,
// between intervals.

struct NotedFile {
  std::string path;
  int64_t size;  // when noted; -1 when it was not there
};
// The input files read so far, each once, in the order first read.
extern std::vector<NotedFile> Run_InputFiles;
// The result files completed so far, each once, in the order completed.
extern std::vector<NotedFile> Run_ResultFiles;

// Notes an input file as it is now. A file noted before keeps its first size.
void NoteInputFile(const std::string& path);
// Notes a result file that has just been completed.
void NoteResultFile(const std::string& path);

// A hard link sees every change made to its file in place, so a temporary
// file that a checkpoint keeps a link to is rewritten as a new file, and the
// checkpoint's version stays as it was.
void NoteCheckpointLink(const std::string& path);
// OpenFile for a temporary file that is (re)written whole: a file a
// checkpoint holds a link to is removed first. Empty when either fails.
File OpenFileForRewrite(const std::string& path, const char* mode);
// Forgets every noted file and link, for a new run in the same process.
void ResetNotedFiles();
