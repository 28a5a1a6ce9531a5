// Runs stopped by SIGINT, SIGTERM or their time limit: the stated status and
// message, a checkpoint, and a resumed run that ends as an uninterrupted one.
#include <sys/stat.h>

#include "resume_fixtures.h"

namespace resume_tests {
namespace {

struct StopCase {
  const char* name;
  int signal;  // sent once after `after` intervals
  int after;
  const char* set;
  const char* run;
  Settings settings;
  Settings env;
};
void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class SignalStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(SignalStopTest, StopsAfterTheIntervalAndResumes) {
  const StopCase& c = GetParam();
  fixtures::TempDir dir;
  const fs::path pristine = CopySet(dir / "pristine", c.set, c.run, c.settings);
  const fs::path reference = dir / "reference", set = dir / "stopped";
  fs::copy(pristine, reference, fs::copy_options::recursive);
  fs::copy(pristine, set, fs::copy_options::recursive);
  const Outcome whole = RunToEnd({c.run}, reference, dir.path(), c.env);
  ASSERT_EQ(whole.status, 0) << whole.err;

  // No --checkpoint: the signal alone brings the checkpoint.
  Child run({c.run}, set, dir.path(), c.env);
  ASSERT_TRUE(run.WaitForOutput(kIntervalLine, c.after));
  run.Signal(c.signal);
  const Outcome stopped{run.Wait(), run.out(), run.err()};
  ASSERT_EQ(stopped.status, 128 + c.signal) << stopped.err;
  const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
  const size_t at = stopped.err.rfind("\nInterrupted by " + name +
                                      ": stopped after the frame "
                                      "interval from t = ");
  ASSERT_NE(at, std::string::npos) << stopped.err;
  const std::string tail = stopped.err.substr(at);
  EXPECT_NE(tail.find(", with checkpoint results/"), std::string::npos) << tail;
  const size_t go = tail.find("\nGo on with: ");
  ASSERT_NE(go, std::string::npos) << tail;
  EXPECT_EQ(tail.substr(go),
            std::string("\nGo on with: ") + TARNWELL_EXE + " --resume " + c.run + "\n");
  // The interval the signal came in is finished and told of.
  const std::string out = IntervalLines(stopped.out);
  EXPECT_EQ(IntervalLines(whole.out).substr(0, out.size()), out);

  const Outcome resumed = RunToEnd({"--resume", c.run}, set, dir.path(), c.env);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  ExpectSameFiles(Snapshot(set), Snapshot(reference));
  EXPECT_EQ(resumed.err, whole.err);
  ExpectTailOf(resumed.out, whole.out);
  // Together the two runs went through every interval once.
  EXPECT_EQ(Child::Occurrences(stopped.out, kIntervalLine) +
                Child::Occurrences(resumed.out, kIntervalLine),
            Child::Occurrences(whole.out, kIntervalLine));
}

const StopCase kSignalCases[] = {
    {"sigint_ftle_slides_in_files",
     SIGINT,
     4,
     "double_gyre",
     "ftle_forward.in",
     {{"Output_TRes", "3"}, {"Output_TDelta", "2"}, {"FTLE_IntTLength", "10"}},
     {{"TARNWELL_SLIDE_MEMORY", "0"}}},
    {"sigterm_ftle_slides_in_memory",
     SIGTERM,
     7,
     "double_gyre_mesh",
     "ftle_backward.in",
     {{"Output_TRes", "2"}, {"Output_TDelta", "3"}},
     {}},
    {"sigint_tracers",
     SIGINT,
     3,
     "double_gyre",
     "tracers.in",
     {{"Trace_NumLaunchTimes", "3"}, {"Trace_LaunchTimeSpacing", "2"}},
     {}},
    {"sigterm_velocity_output", SIGTERM, 2, "double_gyre", "velout.in", {}, {}},
    // In the last interval: the resumed run has only the finish left.
    {"sigint_in_the_last_interval_ftle", SIGINT, 4, "abc_mesh", "ftle_forward.in", {}, {}},
    {"sigterm_in_the_last_interval_particles", SIGTERM, 4, "channel", "particles.in", {}, {}},
};
INSTANTIATE_TEST_SUITE_P(Signals, SignalStopTest, testing::ValuesIn(kSignalCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A second signal does not wait for the interval to end: no checkpoint is
// written for it, and the one before stays valid. The run is held inside an
// interval by its next frame, a pipe that nothing writes to.
TEST(SecondSignalTest, EndsAtOnceAndTheLastCheckpointStands) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fixtures::TempDir dir;
    const Settings settings = {{"Output_TRes", "3"}, {"Output_TDelta", "2"}};
    const fs::path pristine = CopySet(dir / "pristine", "double_gyre", "ftle_forward.in", settings);
    const fs::path reference = dir / "reference", set = dir / "stopped";
    fs::copy(pristine, reference, fs::copy_options::recursive);
    fs::copy(pristine, set, fs::copy_options::recursive);
    const Outcome whole = RunToEnd({"ftle_forward.in"}, reference, dir.path());
    ASSERT_EQ(whole.status, 0);

    const fs::path frame = set / "gyre_vel.8.bin";
    fs::rename(frame, dir / "frame8");
    ASSERT_EQ(mkfifo(frame.c_str(), 0644), 0);
    Child run({"--checkpoint", "0", "ftle_forward.in"}, set, dir.path());
    ASSERT_TRUE(run.WaitForOutput("Loading velocity data from ./gyre_vel.7.bin", 1));
    // Long past the end of that interval: the run waits for frame 8.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Signal(signal);
    const std::string noticed =
        signal == SIGINT ? "\nSIGINT: the run stops" : "\nSIGTERM: the run stops";
    for (int wait = 0; run.err().find(noticed) == std::string::npos && wait < 10000; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run.Signal(signal);
    EXPECT_EQ(run.Wait(), 128 + signal);
    EXPECT_NE(run.err().find(noticed), std::string::npos) << run.err();
    EXPECT_EQ(run.err().find("Go on with"), std::string::npos) << run.err();

    fs::remove(frame);
    fs::rename(dir / "frame8", frame);
    const Outcome resumed = RunToEnd({"--resume", "ftle_forward.in"}, set, dir.path());
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    ExpectSameFiles(Snapshot(set), Snapshot(reference));
    ExpectTailOf(resumed.out, whole.out);
  }
}

// The time limit stops a run by itself, at the end of an interval, before
// the next one would end past it.
TEST(TimeLimitTest, StopsWithStatusThreeAndResumes) {
  fixtures::TempDir dir;
  const fixtures::RunResult made =
      fixtures::Run(EXAMPLES_EXE,
                    {"--resolution", "21", "--frames", "100", "--ftle-resolution", "151",
                     dir.path().string(), "double_gyre"},
                    dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  // Three slides: several seconds of work on one thread, even on a fast
  // machine; the runs that are not timed use every thread.
  Override(dir / "double_gyre" / "ftle_forward.in", {{"Output_TRes", "3"}, {"Output_TDelta", "2"}});
  const fs::path reference = dir / "reference", set = dir / "stopped";
  fs::copy(dir / "double_gyre", reference, fs::copy_options::recursive);
  fs::copy(dir / "double_gyre", set, fs::copy_options::recursive);
  const Outcome whole = RunToEnd({"ftle_forward.in"}, reference, dir.path());
  ASSERT_EQ(whole.status, 0);

  const Outcome stopped =
      RunToEnd({"--threads", "1", "--time-limit", "1s", "ftle_forward.in"}, set, dir.path());
  ASSERT_EQ(stopped.status, 3) << stopped.err;
  const size_t at = stopped.err.rfind(
      "\nTime limit 1s: the next frame interval would not end within it; stopped after the frame "
      "interval from t = ");
  ASSERT_NE(at, std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find("\nGo on with: " + std::string(TARNWELL_EXE) +
                             " --resume ftle_forward.in\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(set / "results" / "ftle_forward.checkpoint"));

  const Outcome resumed = RunToEnd({"--resume", "ftle_forward.in"}, set, dir.path());
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  ExpectSameFiles(Snapshot(set), Snapshot(reference));
  EXPECT_EQ(resumed.err, whole.err);
  ExpectTailOf(resumed.out, whole.out);
}

}  // namespace
}  // namespace resume_tests

namespace resume_tests {
namespace {

// A fresh run that finds the checkpoint of an interrupted one warns, and
// replaces it only with its own: killed before it wrote one, the old one
// still resumes; complete, it leaves nothing of the old one behind.
TEST(FreshRunTest, ReplacesAnEarlierCheckpointOnlyWithItsOwn) {
  fixtures::TempDir dir;
  const Settings settings = {{"Output_TRes", "3"}, {"Output_TDelta", "2"}};
  const Settings env = {{"TARNWELL_SLIDE_MEMORY", "0"}};
  const fs::path pristine = CopySet(dir / "pristine", "double_gyre", "ftle_forward.in", settings);
  const fs::path reference = dir / "reference";
  fs::copy(pristine, reference, fs::copy_options::recursive);
  const Outcome whole = RunToEnd({"ftle_forward.in"}, reference, dir.path(), env);
  ASSERT_EQ(whole.status, 0);
  const std::string warning =
      "Warning: results/ftle_forward.checkpoint is the checkpoint of an interrupted run; this run "
      "starts from the beginning and replaces it (--resume goes on from a checkpoint)\n";

  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete" : "killed");
    const fs::path set = dir / (complete ? "complete" : "killed");
    fs::copy(pristine, set, fs::copy_options::recursive);
    {
      Child first({"ftle_forward.in"}, set, dir.path(), env);
      ASSERT_TRUE(first.WaitForOutput(kIntervalLine, 6));
      first.Signal(SIGTERM);
      ASSERT_EQ(first.Wait(), 128 + SIGTERM);
    }
    Child fresh({"ftle_forward.in"}, set, dir.path(), env);
    if (!complete) {
      ASSERT_TRUE(fresh.WaitForOutput(kIntervalLine, 12));
      fresh.Signal(SIGKILL);
    }
    const int status = fresh.Wait();
    EXPECT_NE(fresh.err().find(warning), std::string::npos) << fresh.err();
    if (complete) {
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_EQ(status, 128 + SIGKILL);
      const Outcome resumed = RunToEnd({"--resume", "ftle_forward.in"}, set, dir.path(), env);
      ASSERT_EQ(resumed.status, 0) << resumed.err;
    }
    ExpectSameFiles(Snapshot(set), Snapshot(reference));
  }
}

}  // namespace
}  // namespace resume_tests

namespace resume_tests {
namespace {

// A signal during set-up stops the run when set-up is done, before any
// interval, without a checkpoint. The run is held in its set-up by its first
// frame, a pipe that the test writes the frame into once the signal is in.
TEST(SetUpSignalTest, StopsBeforeTheFirstInterval) {
  fixtures::TempDir dir;
  const fs::path set = CopySet(dir.path(), "double_gyre_mesh", "ftle_forward.in", {});
  const fs::path frame = set / "gyre_vel.0.bin";
  const std::string bytes = fixtures::ReadBytes(frame);
  fs::remove(frame);
  ASSERT_EQ(mkfifo(frame.c_str(), 0644), 0);
  Child run({"--checkpoint", "0", "ftle_forward.in"}, set, dir.path());
  ASSERT_TRUE(run.WaitForOutput("Allocating memory for velocity data...OK!", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run.Signal(SIGINT);
  for (int wait = 0; run.err().find("\nSIGINT: the run stops") == std::string::npos && wait < 10000;
       ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    // The run has the pipe open for reading (or opening it for writing
    // would fail): the frame goes in whole.
    int fd = -1;
    for (int wait = 0; fd < 0 && wait < 10000; ++wait) {
      fd = open(frame.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, 0);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
  EXPECT_EQ(run.Wait(), 128 + SIGINT);
  const std::string err = run.err();
  const std::string stop = "\nInterrupted by SIGINT during set-up, before any frame interval\n";
  ASSERT_GE(err.size(), stop.size());
  EXPECT_EQ(err.substr(err.size() - stop.size()), stop);
  EXPECT_EQ(run.out().find(kIntervalLine), std::string::npos);
  EXPECT_FALSE(fs::exists(set / "results" / "ftle_forward.checkpoint"));
  EXPECT_TRUE(fs::is_empty(set / "results"));
}

}  // namespace
}  // namespace resume_tests
