#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>

#include "control/control.h"
#include "control/parameter_table.h"

namespace {

// How the scan of a value went, for the warnings about slips in the file.
enum class ValueRead {
  Number,      // wholly a value of the entry's type (any word for a string), ending with its word
  NotANumber,  // the word was taken in whole but is no number, such as "1e+" or "-"
  OutOfStep,   // the scan stopped inside the word: the rest of it becomes the next key
  OutOfRange,  // digits beyond 32 bits, all left for the next key
};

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
      if (c == '\n') ++line_;
      ++pos_;
      Compact();
    }
  }

  // What a blank in a scan format skips: every white-space character.
  void SkipSpace() {
    while (Has(pos_) && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }

  // Line feeds passed so far: which words of the file share a line.
  long Line() const { return line_; }

  bool AtEnd() { return !Has(pos_); }

  // The word at the reading position, left unread; one that goes on past
  // limit characters is cut there and marked, so a file of one endless
  // word cannot keep the reader waiting.
  std::string PeekWord(size_t limit) {
    size_t p = pos_;
    while (Has(p) && p - pos_ <= limit && !std::isspace(static_cast<unsigned char>(text_[p]))) ++p;
    if (p - pos_ > limit) return text_.substr(pos_, limit) + "...";
    return text_.substr(pos_, p - pos_);
  }

  bool ReadWord(std::string& word) {
    SkipSpace();
    const size_t start = pos_;
    while (Has(pos_) && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == start) return false;
    word.assign(text_, start, pos_ - start);
    return true;
  }

  // A decimal integer with an optional sign. One that does not fit in 32
  // bits is unreadable like any other word, and nothing of it is consumed.
  ValueRead ReadInt(int& value) {
    SkipSpace();
    const size_t start = pos_;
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
      return WordTakenIn(start) ? ValueRead::NotANumber : ValueRead::OutOfStep;
    }
    const int64_t v = negative ? -magnitude : magnitude;
    if (overflow || v > 2147483647LL) return ValueRead::OutOfRange;
    value = static_cast<int>(v);
    pos_ = p;
    const ValueRead read = WordTakenIn(start) ? ValueRead::Number : ValueRead::OutOfStep;
    SkipSpace();
    return read;
  }

  // A real in any notation the C library reads (decimal, exponent, hex,
  // inf, nan); validation decides what a non-finite value means. The scan
  // takes in everything that could still begin a number, such as "1e+", "-"
  // or "0x", also when it then turns out not to be one: the next word starts
  // after it, and the digits before the failed part, if any, are the value.
  ValueRead ReadDouble(double& value) {
    SkipSpace();
    const size_t start = pos_;
    bool digits = false;
    const size_t taken = NumberPrefix(digits);
    if (!digits) {
      CountLines(pos_, pos_ + taken);
      pos_ += taken;
      return WordTakenIn(start) ? ValueRead::NotANumber : ValueRead::OutOfStep;
    }
    // Out-of-range values arrive as inf or a denormal, as scanf gives them.
    // What the library reads short of all that was taken in, such as the 1
    // of "1e+", is a number cut off.
    char* end = nullptr;
    value = std::strtod(text_.c_str() + pos_, &end);
    const bool complete = end == text_.c_str() + pos_ + taken;
    CountLines(pos_, pos_ + taken);
    pos_ += taken;
    ValueRead read = complete ? ValueRead::Number : ValueRead::NotANumber;
    if (!WordTakenIn(start)) read = ValueRead::OutOfStep;
    SkipSpace();
    return read;
  }

  // Every file name is built from string settings, some by joining strings
  // and some through printf, so a NUL byte inside a value would cut some
  // names short and not others, and different files would become one. The
  // value ends at a NUL, as a C string holding it would.
  void ReadString(std::string& value) {
    if (!ReadWord(value)) return;
    const size_t nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    SkipSpace();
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

  // True when the scan of a value that began at start has taken in its
  // whole word: it stopped at white space, at a '#' that starts a comment,
  // at the end of the file, or one letter past the word, as the scan of a
  // cut-off "inf" can.
  bool WordTakenIn(size_t start) {
    if (!Has(pos_)) return true;
    const auto isSpace = [&](size_t p) {
      return std::isspace(static_cast<unsigned char>(text_[p])) != 0;
    };
    return isSpace(pos_) || text_[pos_] == '#' || (pos_ > start && isSpace(pos_ - 1));
  }

  void CountLines(size_t from, size_t to) {
    for (size_t p = from; p < to; ++p) line_ += text_[p] == '\n';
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
  long line_ = 0;     // line feeds before the reading position
  bool atEnd_ = false;
};

// Longest stretch of a word that a warning quotes.
constexpr size_t kQuoteLimit = 199;

// A word as a warning can show it: the file may hold any bytes, and control
// characters on a terminal would garble more than the word.
std::string Printable(std::string word) {
  for (char& c : word) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return word;
}

// Slips in a parameter file that the reading itself never notices. Only the
// first sign of each kind is told, and none once the reading is known to be
// out of step: from there on every later entry looks wrong as well, and
// only the first slip says where the file went wrong.
class SlipWarnings {
 public:
  // A value that is not wholly one of its entry's type; shifts tells that
  // the entries after it are read out of step.
  void Value(const ParameterEntry& e, const std::string& word, ValueRead read, bool shifts) {
    if (valueTold_ || outOfStep_) return;
    valueTold_ = true;
    outOfStep_ = shifts;
    const char* what = "not a single word";
    if (read == ValueRead::OutOfRange) {
      what = "out of range for a whole number";
    } else if (e.type == ParameterType::Int) {
      what = "not a whole number";
    } else if (e.type == ParameterType::Real) {
      what = "not a real number";
    }
    std::fprintf(stderr, "Warning: the value of %s ('%s') is %s%s\n", e.key, word.c_str(), what,
                 shifts ? "; the entries after it are read out of step" : "");
  }

  // A key that is the name of an entry other than the one it is read as.
  // Other words as keys are the file's own business.
  void Key(size_t index, const std::string& key, const ParameterEntry& e) {
    if (keyTold_ || outOfStep_ || key == e.key) return;
    for (const ParameterEntry& other : ParameterTable()) {
      if (key != other.key) continue;
      keyTold_ = outOfStep_ = true;
      std::fprintf(stderr,
                   "Warning: entry %zu is named %s but is read as %s: an entry is missing or out "
                   "of order\n",
                   index + 1, other.key, e.key);
      return;
    }
  }

 private:
  bool valueTold_ = false;
  bool keyTold_ = false;
  bool outOfStep_ = false;
};

// The conversions come from the constant parameter table, never from input.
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

// ---- The command line ------------------------------------------------------------

void PrintUsage(std::FILE* to, const char* program) {
  std::fprintf(to,
               "usage: %s [--threads N] [--checkpoint SECONDS] [--time-limit DURATION] "
               "[--resume] inputfile\n"
               "       %s --help | --version\n",
               program, program);
}

[[noreturn]] void UsageError(const char* program) {
  PrintUsage(stderr, program);
  FatalExit();
}

void PrintHelp(const char* program) {
  PrintUsage(stdout, program);
  std::fputs(
      "\n"
      "Runs the Lagrangian analysis (FTLE fields, tracers, velocity output) that the\n"
      "parameter file inputfile describes.\n"
      "\n"
      "  --threads N            share the work among N threads, 1 to 1024 (default: every\n"
      "                         CPU the run may use); results do not depend on N\n"
      "  --checkpoint SECONDS   write a checkpoint at the end of the first frame interval\n"
      "                         that ends SECONDS or more after the last one (default 600;\n"
      "                         0: after every interval), in the output folder, named after\n"
      "                         the output prefix; a complete run deletes it\n"
      "  --time-limit DURATION  stop at the end of the last frame interval expected to end\n"
      "                         within DURATION of the start (such as 23h50m, 90m or 3600s),\n"
      "                         write a checkpoint and exit with status 3\n"
      "  --resume               go on from the checkpoint of an interrupted run of\n"
      "                         inputfile, as if it had never stopped\n"
      "  --help                 print this text\n"
      "  --version              print the program name and version\n"
      "\n"
      "The first SIGINT or SIGTERM stops the run at the end of the frame interval it is\n"
      "in, with a checkpoint (exit status 130 or 143); a second one stops it at once.\n",
      stdout);
}

// A whole number from min to max in decimal digits only, or -1.
int64_t WholeNumber(const char* text, int64_t max) {
  if (*text == '\0') return -1;
  int64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
    if (v > max) return -1;
  }
  return v;
}

// Options come before the parameter file, each at most once; the file is
// the last argument. Any other word that starts with '-' is an unknown
// option.
void ParseCommandLine(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "tarnwell";
  Run_Program = program;
  Run_Threads = 0;
  Run_CheckpointSeconds = 600;
  Run_TimeLimit = 0;
  Run_TimeLimitText.clear();
  Run_Resume = false;
  Run_ParameterFile.clear();
  bool threads = false, checkpoint = false, limit = false;
  int a = 1;
  for (; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg.size() < 2 || arg[0] != '-') break;  // "-" alone names a file
    const bool hasValue = a + 1 < argc;
    if (arg == "--help") {
      PrintHelp(program);
      std::fflush(stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("%s\n", ProgramVersion());
      std::fflush(stdout);
      std::exit(0);
    } else if (arg == "--threads" && hasValue && !threads) {
      const int64_t n = WholeNumber(argv[++a], kMaxThreads);
      if (n < 1) UsageError(program);
      Run_Threads = static_cast<int>(n);
      threads = true;
    } else if (arg == "--checkpoint" && hasValue && !checkpoint) {
      const int64_t s = WholeNumber(argv[++a], 1000000000);
      if (s < 0) UsageError(program);
      Run_CheckpointSeconds = static_cast<int>(s);
      checkpoint = true;
    } else if (arg == "--time-limit" && hasValue && !limit) {
      Run_TimeLimitText = argv[++a];
      Run_TimeLimit = ParseDuration(Run_TimeLimitText);
      if (Run_TimeLimit < 0) UsageError(program);
      limit = true;
    } else if (arg == "--resume" && !Run_Resume) {
      Run_Resume = true;
    } else {
      UsageError(program);
    }
  }
  if (a != argc - 1) UsageError(program);
  Run_ParameterFile = argv[a];
}

}  // namespace

void ReadInParameters(int argc, char** argv) {
  ParseCommandLine(argc, argv);
  const char* path = Run_ParameterFile.c_str();
  File in = OpenFile(path, "r");
  if (!in) FatalError("Could not open input file %s", path);
  std::fputs("Reading in parameters...\n", stderr);

  Scanner scan(in.get());
  SlipWarnings slips;
  const std::span<const ParameterEntry> table = ParameterTable();
  int found = 0;  // entries that had all three words

  // A value that was whole to its end is judged by the rest of its line
  // only once the next entry's key and separator are known.
  struct Pending {
    const ParameterEntry* entry = nullptr;
    std::string word;
    long line = 0;
  } pending;

  for (size_t i = 0; i < table.size(); ++i) {
    const ParameterEntry& e = table[i];
    scan.SkipBlanksAndComments();
    std::string key, separator;
    if (!scan.ReadWord(key)) continue;  // end of file: the rest stays unset
    const long keyLine = scan.Line();
    const bool hasSeparator = scan.ReadWord(separator);

    // Several entries may share a line, so text after a value is a slip
    // only when it is not a whole further entry: a word on the value's line
    // whose separator is on a later line, or is where a comment starts.
    if (pending.entry != nullptr && keyLine == pending.line &&
        (!hasSeparator || scan.Line() != keyLine || separator[0] == '#'))
      slips.Value(*pending.entry, pending.word + " " + Printable(key), ValueRead::Number, true);
    pending.entry = nullptr;
    if (!hasSeparator) continue;

    slips.Key(i, key, e);

    scan.SkipSpace();
    if (scan.AtEnd()) continue;
    ++found;
    const std::string word = Printable(scan.PeekWord(kQuoteLimit));
    const long valueLine = scan.Line();
    ValueRead read = ValueRead::Number;
    switch (e.type) {
      case ParameterType::Int:
        read = scan.ReadInt(*static_cast<int*>(e.target));
        break;
      case ParameterType::Real:
        read = scan.ReadDouble(*static_cast<double*>(e.target));
        break;
      case ParameterType::String:
        scan.ReadString(*static_cast<std::string*>(e.target));
        break;
    }
    // Nothing is read after the last entry, so nothing can follow it out
    // of step, and words after it on its line are never judged.
    const bool last = i + 1 == table.size();
    if (read != ValueRead::Number) {
      slips.Value(e, word, read, !last && read != ValueRead::NotANumber);
    } else {
      pending = {&e, word, valueLine};
    }
  }
  in.reset();

  if (found < static_cast<int>(table.size()))
    std::fprintf(stderr, "Warning: the parameter file ends after %d of its %zu entries\n", found,
                 table.size());

  for (const ParameterEntry& e : table) EchoParameter(e);
}

int64_t ParseDuration(const std::string& text) {
  // A bare number is seconds.
  const int64_t bare = WholeNumber(text.c_str(), int64_t{3600} * 1000000);
  if (bare >= 0) return bare > 0 ? bare : -1;
  static constexpr struct {
    char unit;
    int64_t seconds;
  } kUnits[] = {{'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}};
  int64_t total = 0;
  size_t p = 0, unit = 0;
  while (p < text.size()) {
    int64_t n = 0;
    const size_t digits = p;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
      n = n * 10 + (text[p] - '0');
      if (n > int64_t{3600} * 1000000) return -1;
    }
    if (p == digits || p == text.size()) return -1;
    while (unit < std::size(kUnits) && kUnits[unit].unit != text[p]) ++unit;
    if (unit == std::size(kUnits)) return -1;
    total += n * kUnits[unit++].seconds;
    if (total > int64_t{3600} * 1000000) return -1;
    ++p;
  }
  return total > 0 ? total : -1;
}

const char* ProgramVersion() {
  return "tarnwell " TARNWELL_VERSION;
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
  Run_PointsAdvanced = 0;
  ResetNotedFiles();
}
