// The FTLE run's state. Who writes it, and when:
// - FTLE_Launches, FTLE_SlideFilePrefix and the grid's first image:
//   InitializeFTLEArray, at set-up; the launches' Status: AdvanceFTLESlides,
//   between intervals;
// - FTLE_MeshPt: LoadFTLESlide and SaveFTLESlide around each slide's
//   interval; while a slide is swept, the sweep writes each point's own
//   velocity, element, exit flag and (where no exit evaluation still to come
//   can read it) position, and the exit evaluation sets the values and
//   HaveFTLE of a point and of its neighbours;
// - FTLE_NewArray: the sweep, for the points whose new positions must wait;
//   copied into FTLE_MeshPt at the end of the sweep;
// - FTLE_NumOutput: the result writer, between intervals.
#include "ftle/ftle.h"

FTLEGrid FTLE_MeshPt;                              // the one grid all slides share
std::vector<std::array<double, 3>> FTLE_NewArray;  // positions at the end of the interval
std::vector<Launch> FTLE_Launches;                 // slide schedule
int FTLE_NumOutput;                                // fields written in variation mode
std::string FTLE_SlideFilePrefix;                  // slide file path up to ".n.bin"
int64_t FTLE_SlideMemoryBudget;                    // bytes the slides may take in memory
bool FTLE_SlidesInMemory;                          // slides kept in memory, not in files
int64_t FTLE_SweepBlock;  // points advanced before a commit; 0: the default
// Slides kept in memory: the grid before any slide moved, and each slide's
// image once another slide took the grid; FTLE_GridSlide is the slide the
// grid holds (-1: the image before any moved), FTLE_GridSaved whether the
// grid is as its slide was saved.
FTLEGrid FTLE_InitialImage;
std::vector<FTLEGrid> FTLE_SlideImages;
int FTLE_GridSlide = -1;
bool FTLE_GridSaved = false;

void ResetFTLE() {
  FreeFTLEArrays();
  FTLE_NumOutput = 0;
  FTLE_SlideFilePrefix.clear();
  FTLE_SlideMemoryBudget = 0;
  FTLE_SlidesInMemory = false;
  FTLE_SweepBlock = 0;
}
