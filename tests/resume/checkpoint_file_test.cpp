// The checkpoint file read back: its checksum, and every way a real one can
// be cut short or damaged refused cleanly, with the message that says so.
#include <cstring>

#include "resume/resume.h"
#include "resume_fixtures.h"

namespace resume_tests {
namespace {

TEST(Crc32cTest, KnownValues) {
  // The check value of CRC-32C, and a few others computed by hand from the
  // bitwise definition.
  EXPECT_EQ(Crc32c("123456789", 9), 0xE3069283u);
  EXPECT_EQ(Crc32c("", 0), 0u);
  const std::string zeros(32, '\0');
  EXPECT_EQ(Crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);
  const std::string ones(32, '\xff');
  EXPECT_EQ(Crc32c(ones.data(), ones.size()), 0x62A8AB43u);
}

// The processor's instruction and the table give the same sums, in pieces
// of every length and alignment.
TEST(Crc32cTest, TableAndInstructionAgree) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 7919) >> 3);
  for (size_t from = 0; from < 20; ++from)
    for (size_t n = 0; from + n <= bytes.size(); n += 37) {
      EXPECT_EQ(Crc32c(bytes.data() + from, n), Crc32cPortable(bytes.data() + from, n));
      const uint32_t half = Crc32c(bytes.data() + from, n / 2);
      EXPECT_EQ(Crc32c(bytes.data() + from + n / 2, n - n / 2, half),
                Crc32cPortable(bytes.data() + from, n));
    }
}

// A checkpoint of a real run, stopped after a few intervals.
std::string StoppedCheckpoint(const fs::path& into, const char* run, const Settings& settings,
                              const std::string& name) {
  const fs::path set = CopySet(into, "double_gyre", run, settings);
  Child child({run}, set, into);
  if (!child.WaitForOutput(kIntervalLine, 4)) throw std::runtime_error("ended early");
  child.Signal(SIGTERM);
  if (child.Wait() != 128 + SIGTERM) throw std::runtime_error(child.err());
  return fixtures::ReadBytes(set / "results" / name);
}

std::string Parse(const std::string& bytes) {
  Checkpoint cp;
  return ParseCheckpointBytes("x.checkpoint", std::vector<char>(bytes.begin(), bytes.end()), cp);
}

class CheckpointFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtures::TempDir;
    tracers_ = StoppedCheckpoint(dir_->path() / "t", "tracers.in",
                                 {{"Trace_NumLaunchTimes", "2"}, {"Trace_LaunchTimeSpacing", "1"}},
                                 "tracers.checkpoint");
    slides_ = StoppedCheckpoint(dir_->path() / "f", "ftle_forward.in",
                                {{"Output_TRes", "2"}, {"Output_TDelta", "2"}},
                                "ftle_forward.checkpoint");
  }
  static void TearDownTestSuite() { delete dir_; }

  static fixtures::TempDir* dir_;
  static std::string tracers_, slides_;  // slides_: two slides in memory
};
fixtures::TempDir* CheckpointFileTest::dir_ = nullptr;
std::string CheckpointFileTest::tracers_, CheckpointFileTest::slides_;

TEST_F(CheckpointFileTest, WholeOnesAreRead) {
  EXPECT_EQ(Parse(tracers_), "");
  EXPECT_EQ(Parse(slides_), "");
  Checkpoint cp;
  ASSERT_EQ(ParseCheckpointBytes("x", std::vector<char>(slides_.begin(), slides_.end()), cp), "");
  EXPECT_TRUE(cp.ftle);
  EXPECT_TRUE(cp.slidesInMemory);
  ASSERT_EQ(cp.slides.size(), 2u);
  EXPECT_EQ(cp.slides[0].where, 1);  // started: its image is in the checkpoint
  EXPECT_EQ(cp.slides[0].size, int64_t{121} * 61 * 104);
}

// Cut anywhere, a checkpoint is truncated: the header says how long it is.
TEST_F(CheckpointFileTest, EveryCutIsTruncated) {
  for (size_t n = 0; n < tracers_.size(); ++n)
    ASSERT_EQ(Parse(tracers_.substr(0, n)), "Checkpoint x.checkpoint is truncated") << n;
  // The one with slide images is large; its header, its first and last
  // kilobytes and a spread in between.
  for (size_t n = 0; n < slides_.size(); n += (n < 4096 || n + 4096 > slides_.size()) ? 1 : 997)
    ASSERT_EQ(Parse(slides_.substr(0, n)), "Checkpoint x.checkpoint is truncated") << n;
}

// Any byte changed is refused: the checksum covers the body, and each field
// of the header is checked on its own.
TEST_F(CheckpointFileTest, EveryChangedByteIsRefused) {
  for (size_t at = 0; at < tracers_.size(); ++at) {
    std::string bytes = tracers_;
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
    const std::string refusal = Parse(bytes);
    if (at >= 16 && at < 20) {
      EXPECT_NE(refusal.find("is from another version of tarnwell (checkpoint format"),
                std::string::npos)
          << at;
    } else if (at >= 24 && at < 32 && refusal.find("truncated") != std::string::npos) {
      // A longer length than the file has.
    } else {
      EXPECT_EQ(refusal, "Checkpoint x.checkpoint is damaged") << at;
    }
  }
}

// With the checksum made right, changed bytes reach the reader of the body:
// whatever it then makes of them, it does not read past the end or take a
// count on trust (the sanitizer builds see to that), and what it accepts
// is consistent enough to be checked against the run.
TEST_F(CheckpointFileTest, ChangedBodiesWithTheirChecksumNeverCrash) {
  int refused = 0;
  for (size_t at = 32; at < tracers_.size(); ++at)
    for (const int flip : {0x01, 0x80, 0xFF}) {
      std::string bytes = tracers_;
      bytes[at] = static_cast<char>(bytes[at] ^ flip);
      const uint32_t crc = Crc32c(bytes.data() + 32, bytes.size() - 32);
      std::memcpy(&bytes[20], &crc, 4);
      refused += !Parse(bytes).empty();
    }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace resume_tests
