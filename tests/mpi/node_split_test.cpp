// tarnwell-mpi with its processes split into several nodes: the node's first
// process writes the frames its node shares and gets them from the leader's
// node over MPI, and the loops gather their bytes over MPI instead of node
// memory. One machine stands for the nodes: TARNWELL_MPI_TEST_NODE_SIZE=n
// makes nodes of n processes each (the last may have fewer). Every output is
// still that of tarnwell on one thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpi/mpi_runs.h"
#include "parallel/whole_runs.h"

namespace {

using whole_runs::Case;

struct Layout {
  int processes;
  int perNode;
  int threads;
};

// The runs whose frames and loops take every path between nodes: Cartesian
// and unstructured frames, the wall flow each node writes over its own
// frames, integration backward (the other receiving slot), points leaving,
// tracers and velocity output, and a loop that fails.
const std::vector<Case>& Runs() {
  static const std::vector<Case> cases =
      mpi_runs::Picked(whole_runs::Cases(),
                       {"ftle_grid2d_backward_exits", "ftle_tetrahedra_backward_euler",
                        "tracers_channel", "velout_triangles", "fails_ftle_nan_in_a_later_frame"});
  return cases;
}

// Frames the leader cannot read: the outcome of the read reaches every node
// before its bytes would.
const std::vector<Case>& FrameFailures() {
  static const std::vector<Case> cases = mpi_runs::Picked(
      mpi_runs::Failures(), {"ftle_later_frame_missing", "tracers_later_frame_cut_short"});
  return cases;
}

void ExpectLikeOneThread(const Case& c, const std::vector<Layout>& layouts) {
  const whole_runs::Outcome one = whole_runs::Run(c, whole_runs::Tarnwell(1));
  ASSERT_EQ(one.status, c.fails ? 1 : 0)
      << one.err.substr(one.err.size() > 600 ? one.err.size() - 600 : 0);
  for (const Layout& l : layouts) {
    SCOPED_TRACE(std::to_string(l.processes) + " processes in nodes of " +
                 std::to_string(l.perNode) + ", " + std::to_string(l.threads) + " threads");
    whole_runs::ExpectSameOutputs(
        mpi_runs::RunShared(c, mpi_runs::Mpirun(l.processes, l.threads, false, l.perNode)), one);
  }
}

class NodeSplitTest : public testing::TestWithParam<Case> {};

// Two nodes of two; a node of two and one of a process alone; three nodes,
// one of them with threads.
TEST_P(NodeSplitTest, EveryOutputIsThatOfOneThread) {
  ExpectLikeOneThread(GetParam(), {{4, 2, 1}, {3, 2, 1}, {5, 2, 2}});
}

INSTANTIATE_TEST_SUITE_P(Runs, NodeSplitTest, testing::ValuesIn(Runs()),
                         [](const auto& row) { return std::string(row.param.name); });

class NodeSplitFrameFailureTest : public testing::TestWithParam<Case> {};

TEST_P(NodeSplitFrameFailureTest, EveryProcessEndsWithTheMessageOfOneThread) {
  ExpectLikeOneThread(GetParam(), {{4, 2, 1}, {3, 2, 1}});
}

INSTANTIATE_TEST_SUITE_P(Runs, NodeSplitFrameFailureTest, testing::ValuesIn(FrameFailures()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
