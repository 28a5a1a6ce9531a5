#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/control.h"
#include "control/parameter_table.h"

namespace {

// The parameter file is read the way a sequence of fscanf calls would read
// it, over a window of the file held in memory, so that an unreadable value
// leaves the reading position exactly at the value and the rest follows out
// of step. The window is filled only as far as the reading needs: a file
// that never ends (a pipe, a device) costs no more than the entries read.
class Scanner {
 public:
  explicit Scanner(std::FILE* in) : in_(in) {}

  // Before each entry: spaces, line feeds and carriage returns, and comments
  // that start where such skipping is going on. A tab ends the skipping.
  void SkipBlanksAndComments() {
    bool inComment = false;
    while (Has(pos_)) {
      const char c = text_[pos_];
      if (inComment) {
        inComment = c != '\n';
      } else if (c == '#') {
        inComment = true;
      } else if (c != ' ' && c != '\n' && c != '\r') {
        return;
      }
      ++pos_;
      Compact();
    }
  }

  // What a blank in a scan format skips: every white-space character.
  void SkipSpace() {
    while (Has(pos_) && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  bool ReadWord(std::string& word) {
    SkipSpace();
    const size_t start = pos_;
    while (Has(pos_) && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == start) return false;
    word.assign(text_, start, pos_ - start);
    return true;
  }

  // Key and separator, both thrown away.
  bool SkipKeyAndSeparator() {
    std::string word;
    if (!ReadWord(word)) return false;
    return ReadWord(word);
  }

  // A decimal integer with an optional sign. One that does not fit in 32
  // bits is unreadable like any other word, and nothing of it is consumed.
  bool ReadInt(int& value) {
    SkipSpace();
    size_t p = pos_;
    bool negative = false;
    if (Has(p) && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    const size_t digits = p;
    int64_t magnitude = 0;
    bool overflow = false;
    while (Has(p) && std::isdigit(static_cast<unsigned char>(text_[p]))) {
      if (!overflow) {
        magnitude = magnitude * 10 + (text_[p] - '0');
        if (magnitude > 2147483648LL) overflow = true;
      }
      ++p;
    }
    if (p == digits) {
      pos_ = p;  // a lone sign is consumed, as the scan format does
      return false;
    }
    const int64_t v = negative ? -magnitude : magnitude;
    if (overflow || v > 2147483647LL) return false;
    value = static_cast<int>(v);
    pos_ = p;
    SkipSpace();
    return true;
  }

  // A real in any notation the C library reads (decimal, exponent, hex,
  // inf, nan); validation decides what a non-finite value means. The scan
  // takes in everything that could still begin a number, such as "1e+", "-"
  // or "0x", also when it then turns out not to be one: the next word starts
  // after it, and the digits before the failed part, if any, are the value.
  bool ReadDouble(double& value) {
    SkipSpace();
    bool digits = false;
    const size_t taken = NumberPrefix(digits);
    if (!digits) {
      pos_ += taken;
      return false;
    }
    // Out-of-range values arrive as inf or a denormal, as scanf gives them.
    value = std::strtod(text_.c_str() + pos_, nullptr);
    pos_ += taken;
    SkipSpace();
    return true;
  }

  // Every file name is built from string settings, some by joining strings
  // and some through printf, so a NUL byte inside a value would cut some
  // names short and not others, and different files would become one. The
  // value ends at a NUL, as a C string holding it would.
  bool ReadString(std::string& value) {
    if (!ReadWord(value)) return false;
    const size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    SkipSpace();
    return true;
  }

 private:
  // True when position p of the file has been read into the window,
  // reading more of the file if needed.
  bool Has(size_t p) {
    while (p >= text_.size() && !atEnd_) {
      char buffer[65536];
      const size_t n = std::fread(buffer, 1, sizeof buffer, in_);
      if (n == 0) atEnd_ = true;
      text_.append(buffer, n);
    }
    return p < text_.size();
  }

  // Drops what has been read, where no position into the window is held.
  void Compact() {
    if (pos_ < (size_t{1} << 20)) return;
    text_.erase(0, pos_);
    pos_ = 0;
  }

  bool CharIs(size_t p, const char* set) {
    return Has(p) && text_[p] != '\0' && std::strchr(set, text_[p]) != nullptr;
  }

  // Matches word letter by letter, in any case, from p on. The C library's
  // scan takes the first letter that does not match along with the ones
  // that did, so p ends after it; past the end of the text it ends there.
  bool MatchNoCase(size_t& p, const char* word) {
    for (; *word != '\0'; ++word) {
      if (!Has(p)) return false;
      if (std::tolower(static_cast<unsigned char>(text_[p++])) != *word) return false;
    }
    return true;
  }

  // Length of the longest text at the reading position that is a number or
  // the beginning of one; digits tells whether it holds a number.
  size_t NumberPrefix(bool& digits) {
    size_t p = pos_;
    if (CharIs(p, "+-")) ++p;
    if (CharIs(p, "iI")) {
      digits = MatchNoCase(p, "inf");
      if (digits && CharIs(p, "iI")) digits = MatchNoCase(p, "inity");
      return p - pos_;
    }
    if (CharIs(p, "nN")) {
      digits = MatchNoCase(p, "nan");
      return p - pos_;
    }
    const bool hex =
        Has(p + 1) && (text_.compare(p, 2, "0x") == 0 || text_.compare(p, 2, "0X") == 0);
    if (hex) p += 2;
    const char* mantissa = hex ? "0123456789abcdefABCDEF" : "0123456789";
    size_t count = 0;
    for (; CharIs(p, mantissa); ++p) ++count;
    if (CharIs(p, ".")) ++p;
    for (; CharIs(p, mantissa); ++p) ++count;
    digits = count > 0;
    if (digits && CharIs(p, hex ? "pP" : "eE")) {
      ++p;
      if (CharIs(p, "+-")) ++p;
      while (CharIs(p, "0123456789")) ++p;
    }
    return p - pos_;
  }

  std::FILE* in_;
  std::string text_;  // the window of the file read so far
  size_t pos_ = 0;    // the reading position in it
  bool atEnd_ = false;
};

// The conversions come from the constant table above, never from input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void EchoParameter(const ParameterEntry& e) {
  std::fprintf(stderr, "%s%s=\t", e.key, std::strlen(e.key) < 16 ? "\t\t" : "\t");
  switch (e.type) {
    case ParameterType::Int:
      std::fprintf(stderr, e.echo, *static_cast<const int*>(e.target));
      break;
    case ParameterType::Real:
      std::fprintf(stderr, e.echo, *static_cast<const double*>(e.target));
      break;
    case ParameterType::String:
      std::fprintf(stderr, e.echo, static_cast<const std::string*>(e.target)->c_str());
      break;
  }
  std::fputs(e.blankAfter ? "\n\n" : "\n", stderr);
}
#pragma GCC diagnostic pop

}  // namespace

void ReadInParameters(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s inputfile\n", argc > 0 ? argv[0] : "tarnwell");
    std::exit(1);
  }
  File in = OpenFile(argv[1], "r");
  if (!in) FatalError("Could not open input file %s", argv[1]);
  std::fputs("Reading in parameters...\n", stderr);

  Scanner scan(in.get());

  for (const ParameterEntry& e : ParameterTable()) {
    scan.SkipBlanksAndComments();
    if (!scan.SkipKeyAndSeparator()) continue;  // end of file: the rest stays unset
    switch (e.type) {
      case ParameterType::Int:
        scan.ReadInt(*static_cast<int*>(e.target));
        break;
      case ParameterType::Real:
        scan.ReadDouble(*static_cast<double*>(e.target));
        break;
      case ParameterType::String:
        scan.ReadString(*static_cast<std::string*>(e.target));
        break;
    }
  }
  in.reset();

  for (const ParameterEntry& e : ParameterTable()) EchoParameter(e);
}

void ResetParameters() {
  for (const ParameterEntry& e : ParameterTable()) {
    switch (e.type) {
      case ParameterType::Int:
        *static_cast<int*>(e.target) = 0;
        break;
      case ParameterType::Real:
        *static_cast<double*>(e.target) = 0.0;
        break;
      case ParameterType::String:
        static_cast<std::string*>(e.target)->clear();
        break;
    }
  }
  FTLE_CartMesh.XDelta = FTLE_CartMesh.YDelta = FTLE_CartMesh.ZDelta = 0.0;
  Trace_CartMesh.XDelta = Trace_CartMesh.YDelta = Trace_CartMesh.ZDelta = 0.0;
  VelOut_CartMesh.XDelta = VelOut_CartMesh.YDelta = VelOut_CartMesh.ZDelta = 0.0;
  Data_TMax = Output_TEnd = 0.0;
  Data_FirstFrame = Data_LastFrame = 0;
  Trace_OutFile.clear();
  Trace_ICFile.clear();
  Trace_LaunchFilePrefix.clear();
  Particle_K = Particle_R = 0.0;
  Data_LoadedTMin = Data_LoadedTMax = 0.0;
}
