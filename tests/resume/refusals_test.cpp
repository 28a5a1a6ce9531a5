// Checkpoints that cannot be resumed from: one message, status 1, and
// nothing changed on disk.
#include <cstring>
#include <functional>

#include "control/control.h"
#include "resume/resume.h"
#include "resume_fixtures.h"

namespace resume_tests {
namespace {

// A run stopped by SIGTERM after a few intervals, its checkpoint read back.
struct Stopped {
  // The run's copy of the example set; its logs go to the parent folder, so snapshots of this one
  // hold no log files.
  fs::path set;
  std::string checkpoint;  // as the run names it, relative to the set
  // Cases take the names of the kept files and the recorded result length from here, not from the
  // disk.
  Checkpoint cp;
};

// Copies the set, lets the run print `after` interval lines, then stops it and parses the
// checkpoint it left. Each failure on the way throws, so a case never goes on with a half-made
// fixture. Only the two parameter files named in RefusalCase fit: a run other than tracers.in is
// taken to write ftle_forward.checkpoint.
Stopped StopRun(const fs::path& into, const char* setName, const char* run,
                const Settings& settings, const Settings& env, int after) {
  Stopped s;
  s.set = CopySet(into, setName, run, settings);
  Child child({run}, s.set, into, env);
  if (!child.WaitForOutput(kIntervalLine, after)) throw std::runtime_error("run ended early");
  child.Signal(SIGTERM);
  // Wait gives 143 both for an exit with that code and for a death by SIGTERM, so the status alone
  // does not prove that a checkpoint was written; parsing it below does.
  if (child.Wait() != 128 + SIGTERM) throw std::runtime_error(child.err());
  const std::string prefix = std::string(run) == "tracers.in" ? "tracers" : "ftle_forward";
  s.checkpoint = "results/" + prefix + ".checkpoint";
  const std::string bytes = fixtures::ReadBytes(s.set / s.checkpoint);
  // An empty string means that the bytes were accepted and s.cp is filled.
  const std::string refusal =
      ParseCheckpointBytes(s.checkpoint, std::vector<char>(bytes.begin(), bytes.end()), s.cp);
  if (!refusal.empty()) throw std::runtime_error(refusal);
  return s;
}

// Resumes in the spoiled folder and checks that the message ends standard error, is the only
// error, and that the folder stays as it was. Call it after the spoiling, with the environment the
// stopped run had.
void ExpectRefused(const Stopped& s, const char* run, const Settings& env,
                   const std::string& message) {
  // Taken after the spoiling, so the comparison at the end is with the spoiled state, not with
  // what the stopped run left.
  const auto before = Snapshot(s.set);
  const Outcome r = RunToEnd({"--resume", run}, s.set, s.set.parent_path(), env);
  EXPECT_EQ(r.status, 1);
  const std::string expected = "\nERROR:\n" + message + "\n";
  // Without this check a shorter log would make the subtraction below wrap around, and substr
  // would throw instead of showing the log.
  ASSERT_GE(r.err.size(), expected.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - expected.size()), expected);
  // The first and the last match are at the same place only if there is no second one.
  EXPECT_EQ(r.err.find("ERROR"), r.err.rfind("ERROR")) << "one error only";
  EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
  // Configuration only: nothing was loaded or set up.
  EXPECT_EQ(r.out.find("Loading"), std::string::npos) << r.out;
  ExpectSameFiles(Snapshot(s.set), before);
}

std::string Bytes(int64_t n) {
  return std::to_string(n) + " bytes";
}

void Append(const fs::path& file, const std::string& more) {
  fixtures::WriteBytes(file, fixtures::ReadBytes(file) + more);
}

void Cut(const fs::path& file, size_t size) {
  fs::resize_file(file, size);
}

// The checkpoint's bytes changed in place and its checksum made right, as
// a writer that meant them would leave them.
void Rewrite(const fs::path& file, const std::function<void(std::string&)>& change) {
  // The checksum covers byte 32 to the end and is stored in bytes 20 to 23. Nothing else is
  // adjusted, so a change should keep the length, and must leave at least 32 bytes or the size
  // passed to Crc32c wraps around.
  std::string bytes = fixtures::ReadBytes(file);
  change(bytes);
  const uint32_t crc = Crc32c(bytes.data() + 32, bytes.size() - 32);
  std::memcpy(&bytes[20], &crc, 4);
  fixtures::WriteBytes(file, bytes);
}

struct RefusalCase {
  const char* name;
  const char* run;  // ftle_forward.in (slides in files) or tracers.in
  // Spoils the stopped run's folder; returns the message the refusal gives.
  std::function<std::string(const Stopped&)> spoil;
};
// GoogleTest finds this by argument type and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

const Settings kSlideFiles = {{"TARNWELL_SLIDE_MEMORY", "0"}};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

// The order matters: the run is stopped, its folder spoiled, and only then is the resume tried.
// The same environment goes to both runs, so that a refusal comes from the spoiling alone.
TEST_P(RefusalTest, OneMessageAndNothingChanged) {
  const RefusalCase& c = GetParam();
  fixtures::TempDir dir;
  const bool ftle = std::string(c.run) == "ftle_forward.in";
  // Cases below depend on these values: other_real_setting, for one, expects the checkpoint to
  // quote FTLE_IntTLength = 10.
  const Settings settings =
      ftle ? Settings{{"Output_TRes", "3"}, {"Output_TDelta", "2"}, {"FTLE_IntTLength", "10"}}
           : Settings{{"Trace_NumLaunchTimes", "2"}, {"Trace_LaunchTimeSpacing", "1"}};
  const Settings env = ftle ? kSlideFiles : Settings{};
  const Stopped s = StopRun(dir.path(), "double_gyre", c.run, settings, env, 5);
  const std::string message = c.spoil(s);
  ExpectRefused(s, c.run, env, message);
}

// Finds the checkpoint's own copy of a live file: the first kept name that begins with the live
// name and ".ckpt". Live names are given as the checkpoint writes them, with "./" in front. Throws
// if there is none, so that a case cannot pass over a file it meant to spoil.
std::string Kept(const Stopped& s, const std::string& live) {
  for (const std::string& f : s.cp.KeptFiles())
    if (f.rfind(live + ".ckpt", 0) == 0) return f;
  throw std::runtime_error("no kept " + live);
}

// Each row spoils one thing and builds the exact message. Sizes that a message quotes as the old
// ones are read before the file is changed.
const RefusalCase kCases[] = {
    {"no_checkpoint", "ftle_forward.in",
     [](const Stopped& s) {
       fs::remove(s.set / s.checkpoint);
       return "There is no checkpoint " + s.checkpoint + " to resume from";
     }},
    {"other_real_setting", "ftle_forward.in",
     [](const Stopped& s) {
       Override(s.set / "ftle_forward.in", {{"FTLE_IntTLength", "10.5"}});
       return "Checkpoint " + s.checkpoint +
              " was written for FTLE_IntTLength = 10; the parameter file now gives 10.5";
     }},
    {"other_integer_setting", "ftle_forward.in",
     [](const Stopped& s) {
       Override(s.set / "ftle_forward.in", {{"Int_Type", "0"}});
       return "Checkpoint " + s.checkpoint +
              " was written for Int_Type = 1; the parameter file now gives 0";
     }},
    {"other_text_setting", "tracers.in",
     [](const Stopped& s) {
       // The test creates no other.txt, yet the message expected is about the setting, so the
       // settings have to be compared before the seeds are opened.
       Override(s.set / "tracers.in", {{"Trace_InFile", "other.txt"}});
       return "Checkpoint " + s.checkpoint +
              " was written for Trace_InFile = seeds.txt; the parameter file now gives other.txt";
     }},
    {"frame_file_grown", "ftle_forward.in",
     [](const Stopped& s) {
       const int64_t size = FileSize((s.set / "gyre_vel.2.bin").string());
       Append(s.set / "gyre_vel.2.bin", "x");
       return "Checkpoint " + s.checkpoint + " was written for input file ./gyre_vel.2.bin of " +
              Bytes(size) + "; it now has " + Bytes(size + 1);
     }},
    {"frame_file_missing", "tracers.in",
     [](const Stopped& s) {
       const int64_t size = FileSize((s.set / "gyre_vel.1.bin").string());
       fs::remove(s.set / "gyre_vel.1.bin");
       return "Checkpoint " + s.checkpoint + " was written for input file ./gyre_vel.1.bin of " +
              Bytes(size) + "; it is now missing";
     }},
    {"grid_descriptor_cut", "ftle_forward.in",
     [](const Stopped& s) {
       Cut(s.set / "gyre_Cartesian.bin", 59);
       return "Checkpoint " + s.checkpoint +
              " was written for input file ./gyre_Cartesian.bin of 60 bytes; it now has 59 bytes";
     }},
    {"damaged_body", "ftle_forward.in",
     [](const Stopped& s) {
       std::string bytes = fixtures::ReadBytes(s.set / s.checkpoint);
       // Flipping a bit always changes the byte, whatever it held. The checksum is left stale on
       // purpose, which is why this does not go through Rewrite.
       bytes[bytes.size() / 2] ^= 0x10;
       fixtures::WriteBytes(s.set / s.checkpoint, bytes);
       return "Checkpoint " + s.checkpoint + " is damaged";
     }},
    {"damaged_magic", "tracers.in",
     [](const Stopped& s) {
       std::string bytes = fixtures::ReadBytes(s.set / s.checkpoint);
       // Byte 3 is before the checksummed part, so a matching checksum cannot hide this change.
       bytes[3] = 'X';
       fixtures::WriteBytes(s.set / s.checkpoint, bytes);
       return "Checkpoint " + s.checkpoint + " is damaged";
     }},
    {"longer_than_written", "tracers.in",
     [](const Stopped& s) {
       // Built with a count because the literal "\0" would convert to an empty string and append
       // nothing.
       Append(s.set / s.checkpoint, std::string(1, '\0'));
       return "Checkpoint " + s.checkpoint + " is damaged";
     }},
    {"cut_in_the_header", "ftle_forward.in",
     [](const Stopped& s) {
       // Ends the file just before the checksum field at byte 20.
       Cut(s.set / s.checkpoint, 20);
       return "Checkpoint " + s.checkpoint + " is truncated";
     }},
    {"cut_in_the_body", "tracers.in",
     [](const Stopped& s) {
       // The checksum would not match either, but one byte too few has to be reported as
       // truncated, while one too many, above, is damaged.
       Cut(s.set / s.checkpoint, fs::file_size(s.set / s.checkpoint) - 1);
       return "Checkpoint " + s.checkpoint + " is truncated";
     }},
    {"empty", "ftle_forward.in",
     [](const Stopped& s) {
       // The file still exists, so this must not read as the missing checkpoint of the first case.
       Cut(s.set / s.checkpoint, 0);
       return "Checkpoint " + s.checkpoint + " is truncated";
     }},
    {"other_format", "ftle_forward.in",
     [](const Stopped& s) {
       std::string bytes = fixtures::ReadBytes(s.set / s.checkpoint);
       // This byte too is outside the checksummed part, so the checksum still matches and needs no
       // rewriting.
       bytes[16] = 2;
       fixtures::WriteBytes(s.set / s.checkpoint, bytes);
       return "Checkpoint " + s.checkpoint +
              " is from another version of tarnwell (checkpoint format 2; this one reads format 1)";
     }},
    {"other_program_version", "tracers.in",
     [](const Stopped& s) {
       const std::string version = ProgramVersion();
       std::string other = version;
       // Always differs from the real version and has the same length: 1.2.3 would become 1.2.9,
       // and 1.2.9 would become 1.2.8.
       other.back() = other.back() == '9' ? '8' : '9';
       // With the checksum made right, the refusal has to come from the version text and not from
       // damage.
       Rewrite(s.set / s.checkpoint, [&](std::string& bytes) {
         bytes.replace(bytes.find(version), version.size(), other);
       });
       return "Checkpoint " + s.checkpoint + " is from another version of tarnwell (" + other +
              "; this is " + version + ")";
     }},
    {"slide_file_missing", "ftle_forward.in",
     [](const Stopped& s) {
       const std::string kept = Kept(s, "./ftle_forward.0.bin");
       fs::remove(s.set / kept);
       return "Slide file " + kept + " named by checkpoint " + s.checkpoint + " is missing";
     }},
    {"slide_file_cut", "ftle_forward.in",
     [](const Stopped& s) {
       const std::string kept = Kept(s, "./ftle_forward.0.bin");
       const int64_t size = FileSize((s.set / kept).string());
       Cut(s.set / kept, static_cast<size_t>(size - 104));
       return "Slide file " + kept + " named by checkpoint " + s.checkpoint + " has " +
              Bytes(size - 104) + " instead of " + Bytes(size);
     }},
    {"launch_file_missing", "tracers.in",
     [](const Stopped& s) {
       const std::string kept = Kept(s, "./tracers_slide.0.bin");
       fs::remove(s.set / kept);
       return "Launch file " + kept + " named by checkpoint " + s.checkpoint + " is missing";
     }},
    {"launch_file_grown", "tracers.in",
     [](const Stopped& s) {
       const std::string kept = Kept(s, "./tracers_slide.1.bin");
       const int64_t size = FileSize((s.set / kept).string());
       // A launch file has to match its recorded size exactly, so even extra bytes at the end are
       // refused.
       Append(s.set / kept, std::string(80, '\0'));
       return "Launch file " + kept + " named by checkpoint " + s.checkpoint + " has " +
              Bytes(size + 80) + " instead of " + Bytes(size);
     }},
    {"tracer_results_cut", "tracers.in",
     [](const Stopped& s) {
       const std::string kept = Kept(s, "./tracers_OUT.bin");
       // Measured from the length in the checkpoint, not from the file's size: the message says
       // "at least", so the kept results may be longer than recorded, and a cut counted from their
       // end might not go below it.
       Cut(s.set / kept, static_cast<size_t>(s.cp.outLength - 24));
       return "Tracer results file " + kept + " named by checkpoint " + s.checkpoint + " has " +
              Bytes(s.cp.outLength - 24) + " instead of at least " + Bytes(s.cp.outLength);
     }},
};
// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Checkpoints, RefusalTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace resume_tests
