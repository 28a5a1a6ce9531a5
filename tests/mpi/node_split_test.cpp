// tarnwell-mpi with its processes split into several nodes: the node's first
// process writes the frames its node shares and gets them from the leader's
// node over MPI, and the loops gather their bytes over MPI instead of node
// memory. One machine stands for the nodes: TARNWELL_MPI_TEST_NODE_SIZE=n
// makes nodes of n processes each (the last may have fewer). Every output is
// still that of tarnwell on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "parallel/whole_runs.h"

namespace {

using whole_runs::Case;

struct Layout {
  int processes;
  int perNode;
  int threads;
};

std::vector<std::string> Mpirun(const Layout& l) {
  return {"/usr/bin/env",
          "OMPI_ALLOW_RUN_AS_ROOT=1",
          "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
          "TARNWELL_SLIDE_MEMORY=1024",
          "TARNWELL_MPI_TEST_NODE_SIZE=" + std::to_string(l.perNode),
          MPIRUN,
          "--oversubscribe",
          "--bind-to",
          "none",
          "-np",
          std::to_string(l.processes),
          TARNWELL_MPI_EXE,
          "--threads",
          std::to_string(l.threads)};
}

// mpirun's notes after a process's status 1, and its runtime's error lines,
// are not the program's.
std::string WithoutMpirunNotes(std::string err) {
  for (size_t at; (at = err.find(" ORTE_ERROR_LOG: ")) != std::string::npos;) {
    const size_t before = err.rfind('\n', at);
    const size_t after = err.find('\n', at);
    const size_t begin = before == std::string::npos ? 0 : before + 1;
    const size_t end = after == std::string::npos ? err.size() : after + 1;
    err.erase(begin, end - begin);
  }
  const std::string rule = "\n" + std::string(74, '-') + "\n";
  const size_t at = err.find(rule);
  return at == std::string::npos ? err : err.substr(0, at + 1);
}

// The runs whose frames and loops take every path between nodes: Cartesian
// and unstructured frames, the wall flow each node writes over its own
// frames, integration backward (the other receiving slot), points leaving,
// tracers and velocity output, and a loop that fails.
const std::vector<Case>& Runs() {
  static const std::vector<Case> cases = [] {
    const char* names[] = {"ftle_grid2d_backward_exits", "ftle_tetrahedra_backward_euler",
                           "tracers_channel", "velout_triangles",
                           "fails_ftle_nan_in_a_later_frame"};
    std::vector<Case> picked;
    for (const char* name : names) {
      const auto& all = whole_runs::Cases();
      const auto at = std::find_if(all.begin(), all.end(),
                                   [&](const Case& c) { return std::strcmp(c.name, name) == 0; });
      if (at == all.end()) throw std::runtime_error(std::string("no whole run ") + name);
      picked.push_back(*at);
    }
    return picked;
  }();
  return cases;
}

// Frames the leader cannot read: the outcome of the read reaches every node
// before its bytes would.
const std::vector<Case>& FrameFailures() {
  namespace fs = std::filesystem;
  static const std::vector<Case> cases = {
      {"ftle_later_frame_missing",
       "double_gyre",
       "ftle_forward.in",
       {},
       [](const fs::path& set) { fs::remove(set / "gyre_vel.3.bin"); },
       true},
      {"tracers_later_frame_cut_short",
       "double_gyre",
       "tracers.in",
       {},
       [](const fs::path& set) { fs::resize_file(set / "gyre_vel.2.bin", 1000); },
       true},
  };
  return cases;
}

void ExpectLikeOneThread(const Case& c, const std::vector<Layout>& layouts) {
  const whole_runs::Outcome one = whole_runs::Run(c, whole_runs::Tarnwell(1));
  ASSERT_EQ(one.status, c.fails ? 1 : 0)
      << one.err.substr(one.err.size() > 600 ? one.err.size() - 600 : 0);
  for (const Layout& l : layouts) {
    SCOPED_TRACE(std::to_string(l.processes) + " processes in nodes of " +
                 std::to_string(l.perNode) + ", " + std::to_string(l.threads) + " threads");
    whole_runs::Outcome o = whole_runs::Run(c, Mpirun(l));
    o.err = WithoutMpirunNotes(o.err);
    whole_runs::ExpectSameOutputs(o, one);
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
