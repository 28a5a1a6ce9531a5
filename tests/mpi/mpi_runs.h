// mpirun commands for tarnwell-mpi's whole runs, what of their output is
// mpirun's own, and the failing runs every layout of processes is tried on.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "parallel/whole_runs.h"

namespace mpi_runs {

using whole_runs::Case;

// mpirun as root needs both; oversubscribed, any count of processes runs on
// any machine. Unbound, a process sees every core for its threads.
// nodeSize > 0 makes the processes of the machine nodes of that many each;
// sweepBlock > 0 is the points an FTLE sweep advances in one loop.
inline std::vector<std::string> Mpirun(int processes, int threads, bool slideFiles = false,
                                       int nodeSize = 0, int sweepBlock = 0) {
  std::vector<std::string> command = {
      "/usr/bin/env", "OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1",
      std::string("TARNWELL_SLIDE_MEMORY=") + (slideFiles ? "0" : "1024")};
  if (nodeSize > 0) command.push_back("TARNWELL_MPI_TEST_NODE_SIZE=" + std::to_string(nodeSize));
  if (sweepBlock > 0) command.push_back("TARNWELL_SWEEP_BLOCK=" + std::to_string(sweepBlock));
  command.insert(command.end(),
                 {MPIRUN, "--oversubscribe", "--bind-to", "none", "-np", std::to_string(processes),
                  TARNWELL_MPI_EXE, "--threads", std::to_string(threads)});
  return command;
}

// mpirun's own notes, boxed in lines of dashes, follow the program's lines
// when a process ends with status 1, and its runtime's error lines may come
// anywhere; they are not the program's.
inline std::string WithoutMpirunNotes(std::string err) {
  for (size_t at; (at = err.find(" ORTE_ERROR_LOG: ")) != std::string::npos;) {
    const size_t before = err.rfind('\n', at);
    const size_t after = err.find('\n', at);
    const size_t begin = before == std::string::npos ? 0 : before + 1;
    const size_t end = after == std::string::npos ? err.size() : after + 1;
    err.erase(begin, end - begin);
  }
  const std::string rule = "\n" + std::string(74, '-') + "\n";
  const size_t at = err.find(rule);
  if (at == std::string::npos) return err;
  return err.substr(0, at + 1);
}

// Case c under mpirun `command`, mpirun's notes taken out.
inline whole_runs::Outcome RunShared(const Case& c, const std::vector<std::string>& command) {
  whole_runs::Outcome o = whole_runs::Run(c, command);
  o.err = WithoutMpirunNotes(o.err);
  return o;
}

// Failures that the leader meets alone (frames) or that every process meets
// at once, outside any loop: the message and status of tarnwell.
inline const std::vector<Case>& Failures() {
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
      {"ftle_triangles_frame_without_time_stamp",
       "double_gyre_mesh",
       "ftle_forward.in",
       {},
       [](const fs::path& set) { fs::resize_file(set / "gyre_vel.4.bin", 4); },
       true},
      {"first_frame_missing",
       "double_gyre",
       "velout.in",
       {},
       [](const fs::path& set) { fs::remove(set / "gyre_vel.0.bin"); },
       true},
      {"output_folder_missing",
       "double_gyre",
       "ftle_forward.in",
       {},
       [](const fs::path& set) { fs::remove_all(set / "results"); },
       true},
      {"parameter_out_of_range", "abc", "tracers.in", {{"Int_TimeStep", "-1"}}, {}, true},
  };
  return cases;
}

// The cases of `from` with these names, in this order.
inline std::vector<Case> Picked(const std::vector<Case>& from,
                                std::initializer_list<const char*> names) {
  std::vector<Case> picked;
  for (const char* name : names) {
    const auto at = std::find_if(from.begin(), from.end(),
                                 [&](const Case& c) { return std::strcmp(c.name, name) == 0; });
    if (at == from.end()) throw std::runtime_error(std::string("no whole run ") + name);
    picked.push_back(*at);
  }
  return picked;
}

}  // namespace mpi_runs
