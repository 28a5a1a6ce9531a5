// Whole runs with several thread counts: every file, every standard output
// line but the time reports, every standard error line and the exit status
// are the same as with one thread, for passing and failing runs alike.
#include <gtest/gtest.h>

#include <string>

#include "whole_runs.h"

namespace {

using whole_runs::Case;

class ThreadCountTest : public testing::TestWithParam<Case> {};

TEST_P(ThreadCountTest, EveryOutputIsThatOfOneThread) {
  const Case& c = GetParam();
  const whole_runs::Outcome one = whole_runs::Run(c, whole_runs::Tarnwell(1));
  ASSERT_EQ(one.status, c.fails ? 1 : 0)
      << one.err.substr(one.err.size() > 600 ? one.err.size() - 600 : 0);
  for (const int threads : {2, 3, 8, 0}) {
    // 0: three threads with the slides in files. A failing run leaves its
    // slide files behind, which slides in memory never had.
    if (threads == 0 && c.fails) continue;
    SCOPED_TRACE(threads ? "threads " + std::to_string(threads) : "slide files");
    whole_runs::ExpectSameOutputs(
        whole_runs::Run(c, threads ? whole_runs::Tarnwell(threads) : whole_runs::Tarnwell(3, true)),
        one);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ThreadCountTest, testing::ValuesIn(whole_runs::Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
