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
  if (c.lastError) {
    EXPECT_TRUE(one.err.ends_with(std::string(c.lastError) + "\n")) << one.err;
  }
  for (const int threads : {2, 3, 8, 0, -1}) {
    // 0: three threads with the slides in files. A failing run leaves its
    // slide files behind, which slides in memory never had. -1: three
    // threads committing the FTLE grid in blocks of 37 points, so that
    // exits fall near and across the blocks' ends.
    if (threads == 0 && c.fails) continue;
    SCOPED_TRACE(threads > 0    ? "threads " + std::to_string(threads)
                 : threads == 0 ? "slide files"
                                : "blocks of 37");
    whole_runs::ExpectSameOutputs(
        whole_runs::Run(c, threads > 0    ? whole_runs::Tarnwell(threads)
                           : threads == 0 ? whole_runs::Tarnwell(3, true)
                                          : whole_runs::Tarnwell(3, false, 37)),
        one);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ThreadCountTest, testing::ValuesIn(whole_runs::Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
