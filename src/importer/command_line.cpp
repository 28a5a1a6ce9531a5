// The options of tarnwell-import.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "importer/importer.h"

namespace importer {

namespace {

// Parses the whole of text as a decimal int no lower than low, or ends in Fail. std::from_chars
// skips no blanks and takes no leading plus, so " 5" and "+5" are refused.
int WholeNumber(const std::string& option, const std::string& text, int low) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Three separate refusals: ec catches text without digits and values too large for int, ptr
  // catches trailing characters ("3x" stops at the x), and low catches numbers out of range, such
  // as 0 for --every.
  if (ec != std::errc() || ptr != end || value < low)
    Fail(option + " needs a whole number of at least " + std::to_string(low) + ", not \"" + text +
         "\"");
  return value;
}

// Unlike WholeNumber this goes through strtod, which skips leading blanks, accepts exponents such
// as 1e-3 and follows the C locale's decimal point.
double RealNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, because strtod then leaves end at the start, which is also the
  // end of the text. The isfinite test refuses "inf" and "nan", which strtod accepts, and overflow
  // such as 1e999.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
    Fail(option + " needs a number, not \"" + text + "\"");
  return value;
}

// A prefix becomes part of every file name and one word of the parameter file.
bool PrefixIsOneWord(const std::string& prefix) {
  // The loop below would let an empty prefix through.
  if (prefix.empty()) return false;
  // Blanks and control characters are all at or below ' '. Without the cast, bytes above 127 would
  // be negative where char is signed, and UTF-8 names would be refused.
  for (const char c : prefix)
    if (c == '/' || c == '#' || static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

}  // namespace

// Never returns: callers go straight on to use the value they have just checked, with no return or
// else after the call.
void Fail(const std::string& message) {
  throw ImportError(message);
}

// The text is a raw string, so its line breaks and indentation are printed as they stand. It is
// not generated from ParseCommandLine, so a change to an option has to be made in both.
std::string HelpText() {
  return R"(Usage: tarnwell-import [options] SOURCE OUTDIR

Reads a time series of velocity data through VTK and writes into OUTDIR a complete
tarnwell data set: the mesh files, one velocity file per frame, the wall files,
run.in (a parameter file that runs as it is: tarnwell OUTDIR/run.in) and import.txt.

SOURCE, chosen by its name:
  an OpenFOAM case          its folder, or a .foam file (or system/controlDict) in it
  EnSight Gold              a .case file
  CGNS                      a .cgns file
  Exodus II                 a .exo, .e, .ex2 or .exii file
  VTK XML                   a .vtu, .vti, .vtr, .vts, .vtp or .pvtu file: one frame
  a VTK XML series          a .pvd file, which lists the files and their times,
                            a numbered pattern such as flow_%04d.vtu, a quoted
                            shell glob such as 'flow_*.vtu', or the files
                            themselves (SOURCE... OUTDIR), in natural order
  legacy VTK                a .vtk file, or a series of them as above

Options:
  --velocity NAME   the velocity array (3 components); by default the one 3-component
                    array named U, u, velocity, Velocity, vel or V; cell data are
                    interpolated to the points when there are no point data of the name
  --times T0:DT     frame f is at time T0 + f DT (for sources without times; replaces
                    those of the source); a single frame becomes a steady flow
  --first N         the first frame to take (frame indices count from 0)
  --last N          the last frame to take
  --every K         every K-th frame from the first
  --resample DT     interpolate linearly in time onto frames DT apart; without it
                    the frame times must be evenly spaced (to within 1e-6)
  --periodic        the frames are one period of a periodic flow, the last equal to
                    the first (tarnwell then maps any time into the period)
  --plane P         for a source one cell thick, or planar: the 2D mesh is its low
                    boundary (low, the default), its high boundary (high) or its
                    mid-plane (mid); none keeps a one-cell-thick source 3D
  --wall NAME       a boundary patch or block that is a wall (OpenFOAM patches,
                    EnSight parts, CGNS zones, Exodus blocks and side sets); may be
                    repeated; without it every boundary face is a wall
  --order O         curve (default): nodes and elements numbered along a space-filling
                    curve; source: in the order of the source
  --prefix NAME     the prefix of the data files (default flow)
  --timings         print the time of each phase on standard error
  --help            this text
)";
}

// Reads the arguments once from left to right, with options and paths in any mixture. A repeated
// option overwrites its earlier value, except --wall, which collects. The first bad argument
// throws, even if --help comes after it.
Options ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Returns the argument after the option and moves i onto it, so that the loop's own ++i then
    // steps past it: for "--first 5 src out", i goes from 0 to 1 here and the loop continues at 2.
    // The value may begin with a dash, which lets --times take a negative T0.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Fail(a + " needs a value");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--velocity") {
      o.velocity = value();
    } else if (a == "--times") {
      const std::string& v = value();
      // The split is at the first colon: "0:0.5" gives t0 = 0 and dt = 0.5, while "0:1:2" leaves
      // "1:2" for DT, which RealNumber refuses.
      const size_t colon = v.find(':');
      if (colon == std::string::npos) Fail("--times needs T0:DT, not \"" + v + "\"");
      o.t0 = RealNumber("--times", v.substr(0, colon));
      o.dt = RealNumber("--times", v.substr(colon + 1));
      if (!(o.dt > 0)) Fail("--times needs a spacing DT above 0, not \"" + v + "\"");
      o.times = true;
    } else if (a == "--first") {
      o.first = WholeNumber(a, value(), 0);
    } else if (a == "--last") {
      o.last = WholeNumber(a, value(), 0);
    } else if (a == "--every") {
      // The lowest stride is 1, since a stride of 0 would never move on from the first frame.
      o.every = WholeNumber(a, value(), 1);
    } else if (a == "--resample") {
      const std::string& v = value();
      o.resample = RealNumber(a, v);
      if (!(o.resample > 0)) Fail("--resample needs a spacing above 0, not \"" + v + "\"");
    } else if (a == "--periodic") {
      o.periodic = true;
    } else if (a == "--plane") {
      const std::string& v = value();
      if (v == "low") {
        o.plane = Plane::Low;
      } else if (v == "high") {
        o.plane = Plane::High;
      } else if (v == "mid") {
        o.plane = Plane::Mid;
      } else if (v == "none") {
        o.plane = Plane::None;
      } else {
        Fail("--plane needs low, high, mid or none, not \"" + v + "\"");
      }
    } else if (a == "--wall") {
      // Names add up in the order given; duplicates are kept.
      o.walls.push_back(value());
    } else if (a == "--order") {
      const std::string& v = value();
      if (v == "curve") {
        o.order = Order::Curve;
      } else if (v == "source") {
        o.order = Order::Source;
      } else {
        Fail("--order needs curve or source, not \"" + v + "\"");
      }
    } else if (a == "--prefix") {
      o.prefix = value();
      if (!PrefixIsOneWord(o.prefix))
        Fail("--prefix needs one word without a slash or #, not \"" + o.prefix + "\"");
    } else if (a == "--timings") {
      o.timings = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short to get here and counts as a path. A path that starts with a dash
      // has to be written as ./-name.
      Fail("Unknown option " + a + " (tarnwell-import --help lists them)");
    } else {
      positional.push_back(a);
    }
  }
  // Comes before the count of paths, so that --help works alone; sources and outdir are then not
  // filled in.
  if (o.help) return o;
  if (positional.size() < 2) Fail("Usage: tarnwell-import [options] SOURCE OUTDIR (or --help)");
  // The last path is the output folder and is removed before the rest become the sources: "a.vtu
  // b.vtu out" gives outdir "out" and two sources. A glob expanded by the shell therefore works
  // too.
  o.outdir = positional.back();
  positional.pop_back();
  o.sources = positional;
  // Checked after the loop, so the two options may come in either order. Equal values pass and
  // select one frame; a negative last, which --last cannot produce, skips the check.
  if (o.last >= 0 && o.last < o.first)
    Fail("--last " + std::to_string(o.last) + " is before --first " + std::to_string(o.first));
  return o;
}

}  // namespace importer
