// tarnwell-mpi under mpirun with one to four processes: every file, every
// standard output line but the time reports, every standard error line and
// the exit status are those of tarnwell on one thread, for passing and
// failing runs alike; a run stopped with one count of processes goes on with
// another.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "mpi/mpi_runs.h"
#include "parallel/whole_runs.h"

namespace {

namespace fs = std::filesystem;
using whole_runs::Case;

whole_runs::Outcome RunShared(const Case& c, int processes, int threads, bool slideFiles = false) {
  return mpi_runs::RunShared(c, mpi_runs::Mpirun(processes, threads, slideFiles));
}

class ProcessCountTest : public testing::TestWithParam<Case> {};

TEST_P(ProcessCountTest, EveryOutputIsThatOfOneThread) {
  const Case& c = GetParam();
  const whole_runs::Outcome one = whole_runs::Run(c, whole_runs::Tarnwell(1));
  ASSERT_EQ(one.status, c.fails ? 1 : 0)
      << one.err.substr(one.err.size() > 600 ? one.err.size() - 600 : 0);
  for (const int processes : {1, 2, 3, 4}) {
    SCOPED_TRACE("processes " + std::to_string(processes));
    whole_runs::ExpectSameOutputs(RunShared(c, processes, 1), one);
  }
  // Threads in each process, and slides in files: each process that does
  // not lead keeps its own. A failing run leaves its slide files behind.
  if (c.fails) return;
  SCOPED_TRACE("3 processes of 2 threads, slide files");
  whole_runs::ExpectSameOutputs(RunShared(c, 3, 2, true), one);
}

INSTANTIATE_TEST_SUITE_P(Runs, ProcessCountTest, testing::ValuesIn(whole_runs::Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

class SharedFailureTest : public testing::TestWithParam<Case> {};

TEST_P(SharedFailureTest, EveryProcessEndsWithTheMessageOfOneThread) {
  const Case& c = GetParam();
  const whole_runs::Outcome one = whole_runs::Run(c, whole_runs::Tarnwell(1));
  ASSERT_EQ(one.status, 1) << one.err;
  for (const int processes : {2, 4}) {
    SCOPED_TRACE("processes " + std::to_string(processes));
    whole_runs::ExpectSameOutputs(RunShared(c, processes, 1), one);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, SharedFailureTest, testing::ValuesIn(mpi_runs::Failures()),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Records taken in when read ---------------------------------------------------
// With extrapolation a sweep's items advance the records where they lie, and
// a process takes in only the records of the items it runs; the others come
// in before anything else reads them: another slide, the variation fields,
// the velocity output's loops, the slide files, the results. Sweeps of three
// and of four loops meet the two halves of node memory in both orders.

struct LaterCase {
  Case run;
  int sweepBlock;  // of the 325 points
};
void PrintTo(const LaterCase& c, std::ostream* os) {
  *os << c.run.name;
}

class LaterBytesTest : public testing::TestWithParam<LaterCase> {};

TEST_P(LaterBytesTest, EveryOutputIsThatOfOneThread) {
  const LaterCase& c = GetParam();
  const whole_runs::Outcome one = whole_runs::Run(c.run, whole_runs::Tarnwell(1));
  ASSERT_EQ(one.status, 0) << one.err;
  for (const int processes : {2, 3, 4}) {
    SCOPED_TRACE("processes " + std::to_string(processes));
    whole_runs::ExpectSameOutputs(
        mpi_runs::RunShared(c.run, mpi_runs::Mpirun(processes, 1, false, 0, c.sweepBlock)), one);
  }
  SCOPED_TRACE("3 processes of 2 threads, slide files");
  whole_runs::ExpectSameOutputs(
      mpi_runs::RunShared(c.run, mpi_runs::Mpirun(3, 2, true, 0, c.sweepBlock)), one);
}

const std::vector<std::pair<std::string, std::string>> kExtrapolated =
    whole_runs::With(whole_runs::kShrunk, {{"Int_Extrapolate", "1"}});
const std::vector<std::pair<std::string, std::string>> kThreeSlides =
    whole_runs::With(kExtrapolated, {{"Output_TRes", "3"}, {"FTLE_IntTLength", "4"}});

INSTANTIATE_TEST_SUITE_P(
    Runs, LaterBytesTest,
    testing::Values(
        LaterCase{{"three_slides_three_loops", "double_gyre", "ftle_forward.in", kThreeSlides, {}},
                  120},
        LaterCase{{"three_slides_four_loops", "double_gyre", "ftle_forward.in", kThreeSlides, {}},
                  100},
        LaterCase{{"variation_four_loops",
                   "double_gyre",
                   "ftle_backward.in",
                   whole_runs::With(kExtrapolated,
                                    {{"FTLE_ComputeVariation", "1"}, {"FTLE_IntTLength", "5"}}),
                   {}},
                  100},
        LaterCase{{"with_velocity_output",
                   "double_gyre",
                   "ftle_forward.in",
                   whole_runs::With(kThreeSlides, {{"VelOut_Compute", "1"}}),
                   {}},
                  120}),
    [](const auto& row) { return std::string(row.param.run.name); });

// ---- Checkpoints ------------------------------------------------------------------

// Every file under a folder, by its relative name.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).string()] = fixtures::ReadBytes(e.path());
  return files;
}

struct ResumeCase {
  const char* name;
  const char* set;
  const char* run;
  int stoppedWith;  // processes; 0: tarnwell alone
  int resumedWith;
  bool slideFiles;
};
void PrintTo(const ResumeCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::string> Command(int processes, bool slideFiles) {
  if (processes == 0) return whole_runs::Tarnwell(1, slideFiles);
  return mpi_runs::Mpirun(processes, 1, slideFiles);
}

class SharedResumeTest : public testing::TestWithParam<ResumeCase> {};

// A run that fails at a missing frame keeps the checkpoint of the interval
// before; with the frame back, --resume ends as the uninterrupted run.
TEST_P(SharedResumeTest, GoesOnWithAnotherCountOfProcesses) {
  const ResumeCase& c = GetParam();
  fixtures::TempDir dir;
  const fs::path whole = dir / "whole", set = dir / "stopped";
  fs::copy(whole_runs::Sets() / c.set, whole, fs::copy_options::recursive);
  fs::copy(whole, set, fs::copy_options::recursive);
  const auto run = [&](std::vector<std::string> command, const fs::path& at,
                       const std::vector<std::string>& args) {
    const std::string program = command.front();
    command.erase(command.begin());
    command.insert(command.end(), args.begin(), args.end());
    return fixtures::Run(program, command, at);
  };
  const fixtures::RunResult reference = run(whole_runs::Tarnwell(1, c.slideFiles), whole, {c.run});
  ASSERT_EQ(reference.status, 0) << reference.err;

  const fs::path frame = set / "gyre_vel.4.bin", aside = dir / "frame";
  fs::rename(frame, aside);
  const fixtures::RunResult failed =
      run(Command(c.stoppedWith, c.slideFiles), set, {"--checkpoint", "0", c.run});
  ASSERT_EQ(failed.status, 1) << failed.err;
  fs::rename(aside, frame);
  const fixtures::RunResult resumed =
      run(Command(c.resumedWith, c.slideFiles), set, {"--resume", c.run});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("\nResuming from checkpoint "), std::string::npos);
  EXPECT_EQ(resumed.err, reference.err);

  const auto expected = Files(whole), got = Files(set);
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SharedResumeTest,
    testing::Values(
        ResumeCase{"ftle_alone_then_three", "double_gyre", "ftle_forward.in", 0, 3, false},
        ResumeCase{"ftle_slide_files_two_then_alone", "double_gyre", "ftle_forward.in", 2, 0, true},
        ResumeCase{"tracers_three_then_two", "double_gyre", "tracers.in", 3, 2, false},
        ResumeCase{"velout_two_then_four", "double_gyre", "velout.in", 2, 4, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
