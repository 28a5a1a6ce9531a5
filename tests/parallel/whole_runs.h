// whole_runs.h: whole runs of tarnwell on the example sets, one table of
// cases that covers every analysis, for the tests that compare a run made
// another way (more threads, other instruction sets, several processes)
// with tarnwell's own on one thread, byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/fixtures.h"

namespace whole_runs {

namespace fs = std::filesystem;

// The example sets, written once: big enough that every thread gets work
// and points leave the domain, small enough for a fraction of a second a run.
inline const fs::path& Sets() {
  static fixtures::TempDir dir;
  static const bool written = [] {
    const fixtures::RunResult r = fixtures::Run(
        EXAMPLES_EXE,
        {"--resolution", "9", "--frames", "6", "--ftle-resolution", "13", dir.path().string()},
        dir.path());
    if (r.status != 0) throw std::runtime_error(r.err);
    return true;
  }();
  (void)written;
  return dir.path();
}

// Sets an entry of a parameter file, whose lines read "Key = value".
inline void Override(const fs::path& file, const std::string& key, const std::string& value) {
  std::string text = fixtures::ReadBytes(file);
  const size_t at = text.find("\n" + key + " = ");
  if (at == std::string::npos) throw std::runtime_error("no entry " + key);
  const size_t end = text.find('\n', at + 1);
  text.replace(at + 1, end - at - 1, key + " = " + value);
  fixtures::WriteText(file, text);
}

// Every value of a frame file (after its time stamp) made NaN from node n on.
inline void SpoilFrame(const fs::path& frame, size_t fromNode) {
  std::string bytes = fixtures::ReadBytes(frame);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (size_t at = 8 + 24 * fromNode; at + 8 <= bytes.size(); at += 8)
    std::memcpy(&bytes[at], &nan, 8);
  fixtures::WriteBytes(frame, bytes);
}

struct Outcome {
  int status;
  std::string out, err;
  std::map<std::string, std::string> files;
};

struct Case {
  const char* name;
  const char* set;
  const char* run;
  std::vector<std::pair<std::string, std::string>> overrides;
  std::function<void(const fs::path&)> spoil;  // applied to the set's copy
  bool fails = false;
  // The last line a failing run prints, where the state of the points it
  // has advanced decides it: one thread could get it wrong too.
  const char* lastError = nullptr;
};
inline void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Runs case c in a fresh copy of its set with `command` (a program and its
// arguments; the case's parameter file is appended), and collects what it
// left: status, standard output with the time reports masked, standard error
// and every file of the set.
inline Outcome Run(const Case& c, std::vector<std::string> command) {
  fixtures::TempDir dir;
  const fs::path set = dir / c.set;
  fs::copy(Sets() / c.set, set, fs::copy_options::recursive);
  for (const auto& [key, value] : c.overrides) Override(set / c.run, key, value);
  if (c.spoil) c.spoil(set);
  const std::string program = command.front();
  command.erase(command.begin());
  command.push_back(c.run);
  const fixtures::RunResult r = fixtures::Run(program, command, set);
  Outcome o{r.status, fixtures::MaskTimes(r.out), r.err, {}};
  for (const auto& e : fs::recursive_directory_iterator(set))
    if (e.is_regular_file())
      o.files[fs::relative(e.path(), set).string()] = fixtures::ReadBytes(e.path());
  return o;
}

// tarnwell itself on `threads` threads; slideFiles: FTLE slides in files
// between intervals, not in memory; sweepBlock: the points an FTLE sweep
// advances before it commits them (0: the default).
inline std::vector<std::string> Tarnwell(int threads, bool slideFiles = false, int sweepBlock = 0) {
  return {"/usr/bin/env",
          std::string("TARNWELL_SLIDE_MEMORY=") + (slideFiles ? "0" : "1024"),
          "TARNWELL_SWEEP_BLOCK=" + (sweepBlock > 0 ? std::to_string(sweepBlock) : std::string()),
          TARNWELL_EXE,
          "--threads",
          std::to_string(threads)};
}

// Every output of `other` is that of `one`, byte for byte.
inline void ExpectSameOutputs(const Outcome& other, const Outcome& one) {
  EXPECT_EQ(other.status, one.status);
  EXPECT_EQ(other.out, one.out);
  EXPECT_EQ(other.err, one.err);
  ASSERT_EQ(other.files.size(), one.files.size());
  for (const auto& [name, bytes] : one.files) {
    ASSERT_TRUE(other.files.count(name)) << name;
    EXPECT_TRUE(other.files.at(name) == bytes) << name << " differs";
  }
}

// The double gyre's data cover only the middle of its FTLE grid here, so
// points start outside and others leave: exits are evaluated.
inline const std::vector<std::pair<std::string, std::string>> kShrunk = {
    {"Data_MeshBounds.XMin", "0.3"},
    {"Data_MeshBounds.XMax", "1.7"},
    {"Data_MeshBounds.YMin", "0.15"},
    {"Data_MeshBounds.YMax", "0.85"}};

inline std::vector<std::pair<std::string, std::string>> With(
    std::vector<std::pair<std::string, std::string>> base,
    const std::vector<std::pair<std::string, std::string>>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Every analysis, mesh kind, dimension and integrator, passing and failing.
inline const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // FTLE: 2D and 3D, grids and meshes, both directions, exits, extrapolation,
      // variation mode, every integrator.
      {"ftle_grid2d_backward_exits", "double_gyre", "ftle_backward.in", kShrunk, {}},
      {"ftle_grid2d_forward_exits_euler",
       "double_gyre",
       "ftle_forward.in",
       With(kShrunk, {{"Int_Type", "0"}}),
       {}},
      {"ftle_grid2d_forward_exits_rkf",
       "double_gyre",
       "ftle_forward.in",
       With(kShrunk, {{"Int_Type", "2"}}),
       {}},
      {"ftle_grid2d_extrapolated",
       "double_gyre",
       "ftle_forward.in",
       With(kShrunk, {{"Int_Extrapolate", "1"}}),
       {}},
      {"ftle_grid2d_variation_slides",
       "double_gyre",
       "ftle_backward.in",
       With(kShrunk, {{"FTLE_ComputeVariation", "1"}, {"FTLE_IntTLength", "5"}}),
       {}},
      {"ftle_grid2d_three_slides",
       "double_gyre",
       "ftle_forward.in",
       With(kShrunk, {{"Output_TRes", "3"}, {"FTLE_IntTLength", "4"}}),
       {}},
      {"ftle_grid2d_inertial",
       "double_gyre",
       "ftle_forward.in",
       With(kShrunk, {{"Particle_Radius", "0.01"}, {"Particle_Density", "2"}}),
       {}},
      {"ftle_triangles_backward", "double_gyre_mesh", "ftle_backward.in", {}, {}},
      {"ftle_triangles_forward_rkf",
       "double_gyre_mesh",
       "ftle_forward.in",
       {{"Int_Type", "2"}},
       {}},
      {"ftle_grid3d_forward", "abc", "ftle_forward.in", {}, {}},
      {"ftle_tetrahedra_forward", "abc_mesh", "ftle_forward.in", {}, {}},
      {"ftle_tetrahedra_backward_euler",
       "abc_mesh",
       "ftle_forward.in",
       {{"Int_TimeDirection", "-1"}, {"Output_TStart", "1"}, {"Int_Type", "0"}},
       {}},
      // Tracers: launches, both mesh kinds and dimensions, finite-size particles.
      {"tracers_grid2d_launches",
       "double_gyre",
       "tracers.in",
       {{"Trace_NumLaunchTimes", "3"}, {"Trace_LaunchTimeSpacing", "2"}},
       {}},
      {"tracers_grid2d_always_output",
       "double_gyre",
       "tracers.in",
       With(kShrunk, {{"Trace_AlwaysOutput", "1"}}),
       {}},
      {"tracers_triangles", "double_gyre_mesh", "tracers.in", {}, {}},
      {"tracers_grid3d", "abc", "tracers.in", {}, {}},
      {"tracers_tetrahedra_rkf", "abc_mesh", "tracers.in", {{"Int_Type", "2"}}, {}},
      {"particles_channel_inertial", "channel", "particles.in", {}, {}},
      {"tracers_channel", "channel", "tracers.in", {}, {}},
      // Velocity output.
      {"velout_grid2d", "double_gyre", "velout.in", {}, {}},
      {"velout_triangles", "double_gyre_mesh", "velout.in", {}, {}},
      {"velout_tetrahedra", "abc_mesh", "velout.in", {}, {}},
      // Failing runs: the message one thread gives, and only what it writes.
      {"fails_ftle_nan_in_a_later_frame",
       "double_gyre",
       "ftle_forward.in",
       {},
       [](const fs::path& set) { SpoilFrame(set / "gyre_vel.3.bin", 20); },
       true,
       "Position is not a finite number at time 3.35833 in function Integrate_RK4()"},
      // The first point to fail is met steps into the interval, behind
      // others of its batch: the batch starts again from where it started.
      {"fails_ftle_extrapolated_nan_part_way",
       "double_gyre",
       "ftle_forward.in",
       {{"Int_Extrapolate", "1"}},
       [](const fs::path& set) { SpoilFrame(set / "gyre_vel.2.bin", 30); },
       true,
       "Position is not a finite number at time 1.76667 in function Integrate_RK4()"},
      {"fails_tracers_nan_in_a_later_frame",
       "double_gyre",
       "tracers.in",
       {{"Trace_NumLaunchTimes", "2"}, {"Trace_LaunchTimeSpacing", "2"}},
       [](const fs::path& set) { SpoilFrame(set / "gyre_vel.2.bin", 30); },
       true},
      {"fails_ftle_triangles_nan",
       "double_gyre_mesh",
       "ftle_forward.in",
       {},
       [](const fs::path& set) { SpoilFrame(set / "gyre_vel.2.bin", 10); },
       true},
      {"fails_ftle_step_too_small",
       "double_gyre",
       "ftle_forward.in",
       {{"Int_Type", "2"}, {"Int_Accuracy", "1e-14"}, {"Int_MinTimeStep", "0.01"}},
       {},
       true},
  };
  return cases;
}

}  // namespace whole_runs
