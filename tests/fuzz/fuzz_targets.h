// fuzz_targets.h: the readers of untrusted input, each wrapped as a function
// of one byte string. The same functions run under libFuzzer (fuzz builds)
// and replay the checked-in corpus as ordinary tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Thrown by the harnesses' FatalExit: the input was refused cleanly.
struct FatalErrorThrown {};

using FuzzTarget = void (*)(const uint8_t* data, size_t size);

struct FuzzTargetEntry {
  const char* name;  // also the corpus folder name
  FuzzTarget run;
};

std::span<const FuzzTargetEntry> FuzzTargets();

// A checkpoint of the small run of the checkpoint_file target (kind: its
// option bits), as a seed input for it.
std::string CheckpointSeed(int kind);

// The folder of this process in which the targets write their inputs'
// files (made on first use; removing it when done is the caller's part).
std::string FuzzFolder();

// Runs one input through a target with standard output and error sent to
// /dev/null; returns true when it ended in a fatal error, false when it was
// accepted.
bool RunFuzzInput(FuzzTarget target, const uint8_t* data, size_t size);
