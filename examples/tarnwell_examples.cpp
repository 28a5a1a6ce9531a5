// tarnwell_examples: writes the built-in example data sets, each into its own
// folder with ready parameter files and a README.txt.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "example_sets.h"

namespace {

void Usage(const char* program, const std::vector<examples::ExampleSet>& sets) {
  std::printf(
      "usage: %s [options] FOLDER [SET...]\n"
      "Writes each SET (all when none is named) into FOLDER/SET/.\n\n"
      "options:\n"
      "  --resolution N       velocity nodes along the shortest side of the domain\n"
      "  --frames N           frames per period of the double gyre\n"
      "  --ftle-resolution N  FTLE grid points along the shortest side\n\n"
      "sets:\n",
      program);
  for (const auto& s : sets) std::printf("  %-18s %s\n", s.name.c_str(), s.summary.c_str());
}

// A count option: a whole number from 2 to 100000.
int Count(const char* option, const char* text) {
  // strtol only runs when there is a value, so end stays null without one and the !text test below
  // has to come before *end is read.
  char* end = nullptr;
  const long v = text ? std::strtol(text, &end, 10) : 0;
  // For "12x" end stops at the x. An empty text gives 0 and fails the lower bound, and a number
  // too large for long is clamped by strtol and fails the upper one.
  if (!text || *end != '\0' || v < 2 || v > 100000) {
    std::fprintf(stderr, "%s needs a whole number from 2 to 100000\n", option);
    std::exit(1);
  }
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  // chosen keeps pointers into this vector, so it must stay unchanged until the last set is
  // written.
  const std::vector<examples::ExampleSet> sets = examples::ExampleSets();
  examples::SetOptions options;
  std::string folder;
  std::vector<const examples::ExampleSet*> chosen;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    const char* next = a + 1 < argc ? argv[a + 1] : nullptr;
    if (arg == "-h" || arg == "--help") {
      Usage(argv[0], sets);
      return 0;
    } else if (arg == "--resolution") {
      // a++ passes the option's name and moves a onto its value, which the loop then steps over:
      // with "--resolution 64" at a = 1, a becomes 2 here and 3 on the next turn.
      options.resolution = Count(argv[a++], next);
    } else if (arg == "--frames") {
      options.frames = Count(argv[a++], next);
    } else if (arg == "--ftle-resolution") {
      options.ftleResolution = Count(argv[a++], next);
    } else if (arg.starts_with("-")) {
      std::fprintf(stderr, "Unknown option %s\n", arg.c_str());
      return 1;
    } else if (folder.empty()) {
      // The first argument that is not an option is the folder; later ones are looked up as set
      // names.
      folder = arg;
    } else {
      const examples::ExampleSet* found = nullptr;
      for (const auto& s : sets)
        if (s.name == arg) found = &s;
      if (!found) {
        std::fprintf(stderr, "No example set named %s\n", arg.c_str());
        return 1;
      }
      // A set named twice is listed twice, and so written twice.
      chosen.push_back(found);
    }
  }
  if (folder.empty()) {
    Usage(argv[0], sets);
    return 1;
  }
  if (chosen.empty())
    for (const auto& s : sets) chosen.push_back(&s);
  // Writing starts after the whole command line is parsed, so options count wherever they stand
  // and an unknown option or set name stops the program before any output.
  for (const examples::ExampleSet* s : chosen) {
    const examples::fs::path dir = examples::fs::path(folder) / s->name;
    std::printf("Writing %s (%s)...", dir.string().c_str(), s->summary.c_str());
    // The line has no newline yet; without the flush it might not show until the set is done.
    std::fflush(stdout);
    s->write(dir, options);
    std::printf("OK!\n");
  }
  return 0;
}
