// Whole runs with the batches' steps in SIMD lanes of every instruction set
// this processor has, on one thread and on several: every file, every
// standard output line but the time reports, every standard error line and
// the exit status are those of the scalar steps on one thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "whole_runs.h"

namespace {

using whole_runs::Case;

struct LaneSet {
  const char* name;  // as TARNWELL_LANES takes it
  bool supported;
};

std::vector<LaneSet> LaneSets() {
  __builtin_cpu_init();
  return {{"scalar", true},
          {"avx2", __builtin_cpu_supports("avx2") != 0},
          {"avx512", __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                         __builtin_cpu_supports("avx512vl")}};
}

std::vector<std::string> TarnwellWith(const char* lanes, int threads) {
  std::vector<std::string> command = whole_runs::Tarnwell(threads);
  command.insert(command.begin() + 1, std::string("TARNWELL_LANES=") + lanes);
  return command;
}

class LanesTest : public testing::TestWithParam<Case> {};

TEST_P(LanesTest, EveryOutputIsThatOfTheScalarStepsOnOneThread) {
  const Case& c = GetParam();
  const whole_runs::Outcome one = whole_runs::Run(c, TarnwellWith("scalar", 1));
  ASSERT_EQ(one.status, c.fails ? 1 : 0)
      << one.err.substr(one.err.size() > 600 ? one.err.size() - 600 : 0);
  int sets = 0;
  for (const LaneSet& set : LaneSets()) {
    if (!set.supported) continue;
    ++sets;
    for (const int threads : {1, 3, 8}) {
      if (std::string(set.name) == "scalar" && threads == 1) continue;
      SCOPED_TRACE(std::string(set.name) + " on " + std::to_string(threads) + " threads");
      whole_runs::ExpectSameOutputs(whole_runs::Run(c, TarnwellWith(set.name, threads)), one);
    }
  }
  if (sets == 1) GTEST_SKIP() << "no SIMD instruction set on this processor";
}

// A name the program does not know, or a set the processor may lack, runs
// all the same, silently, with the same outputs.
TEST(LanesNameTest, AnyNameRunsWithTheSameOutputs) {
  const Case& c = whole_runs::Cases().front();
  const whole_runs::Outcome one = whole_runs::Run(c, TarnwellWith("scalar", 1));
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* name : {"", "sse9", "AVX512", "avx512"}) {
    SCOPED_TRACE(std::string("TARNWELL_LANES=") + name);
    whole_runs::ExpectSameOutputs(whole_runs::Run(c, TarnwellWith(name, 2)), one);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, LanesTest, testing::ValuesIn(whole_runs::Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
