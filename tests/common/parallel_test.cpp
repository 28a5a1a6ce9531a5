// The worker pool's one promise: whatever the thread count, every item
// below the first failing one is done, and the failure reported is the one
// a single thread meets first.
#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/common.h"

namespace {

class ParallelForTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { SetThreadCount(GetParam()); }
  void TearDown() override { SetThreadCount(1); }
};

TEST_P(ParallelForTest, DoesEveryItemOnce) {
  std::vector<std::atomic<int>> done(10007);
  const ParallelOutcome o = ParallelFor(10007, [&](int64_t i) { ++done[static_cast<size_t>(i)]; });
  EXPECT_FALSE(o.failed);
  EXPECT_EQ(o.failedItem, 10007);
  for (const auto& d : done) ASSERT_EQ(d.load(), 1);
}

TEST_P(ParallelForTest, FirstFailureInItemOrderWinsAndEverythingBeforeItIsDone) {
  for (int repeat = 0; repeat < 20; ++repeat) {
    std::vector<std::atomic<int>> done(5000);
    const ParallelOutcome o = ParallelFor(5000, [&](int64_t i) {
      // Later failures are cheap and earlier ones slow, so that with many
      // threads the later ones are met first in time.
      if (i == 4321) FatalError("item %d failed", 4321);
      if (i == 1234) {
        volatile double x = 0;
        for (int k = 0; k < 200000; ++k) x = x + 1;
        FatalError("item %d failed at %f", 1234, 0.5);
      }
      ++done[static_cast<size_t>(i)];
    });
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(o.failedItem, 1234);
    EXPECT_EQ(o.message, "item 1234 failed at 0.500000");
    for (size_t i = 0; i < 1234; ++i) ASSERT_EQ(done[i].load(), 1) << i;
  }
}

// Loops further apart than the workers watch for the next one, so that
// they sleep in between and must be woken; a loop of one item runs on the
// caller alone and fails as any other.
TEST_P(ParallelForTest, LoopsApartAndLoopsOfOneItem) {
  for (int round = 0; round < 5; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<std::atomic<int>> done(3001);
    const ParallelOutcome all =
        ParallelFor(3001, [&](int64_t i) { ++done[static_cast<size_t>(i)]; });
    EXPECT_FALSE(all.failed);
    for (const auto& d : done) ASSERT_EQ(d.load(), 1);
    const ParallelOutcome one = ParallelFor(1, [](int64_t) { FatalError("the only item"); });
    EXPECT_TRUE(one.failed);
    EXPECT_EQ(one.failedItem, 0);
    EXPECT_EQ(one.message, "the only item");
  }
}

TEST_P(ParallelForTest, NothingToDo) {
  const ParallelOutcome o = ParallelFor(0, [](int64_t) { FatalError("never"); });
  EXPECT_FALSE(o.failed);
  EXPECT_EQ(o.failedItem, 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelForTest, testing::Values(1, 2, 3, 8));

// A failure reported by the pool ends the run as the item's own FatalError
// would have on one thread.
TEST(ParallelForDeathTest, RaisedFailureIsTheItemsMessage) {
  EXPECT_EXIT(
      {
        SetThreadCount(3);
        const ParallelOutcome o = ParallelFor(100, [](int64_t i) {
          if (i >= 40) FatalError("Element walk from element %d did not end", static_cast<int>(i));
        });
        RaiseFailure(o);
      },
      testing::ExitedWithCode(1),
      testing::Eq(std::string("\nERROR:\nElement walk from element 40 did not end\n")));
}

}  // namespace
