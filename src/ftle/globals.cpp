// The FTLE run's state. Who writes it, and when:
// - FTLE_Launches, FTLE_SlideFilePrefix and the grid's first image:
//   InitializeFTLEArray, at set-up; the launches' Status: AdvanceFTLESlides,
//   between intervals;
// - FTLE_MeshPt: LoadFTLESlide and SaveFTLESlide around each slide's
//   interval; while a slide is swept, the sweep writes each point's own
//   velocity, element and exit flag, and the exit evaluation sets the values
//   and HaveFTLE of a point and of its neighbours;
// - FTLE_NewArray: the sweep, one entry per point it advances; copied into
//   FTLE_MeshPt by UpdateFTLEPositions after the sweep;
// - FTLE_NumOutput: the result writer, between intervals.
#include "ftle/ftle.h"

std::vector<std::vector<FTLERow>> FTLE_MeshPt;  // the one grid all slides share
std::vector<std::vector<std::vector<std::array<double, 3>>>>
    FTLE_NewArray;                  // positions at the end of the interval
std::vector<Launch> FTLE_Launches;  // slide schedule
int FTLE_NumOutput;                 // fields written in variation mode
std::string FTLE_SlideFilePrefix;   // slide file path up to ".n.bin"

void ResetFTLE() {
  FreeFTLEArrays();
  FTLE_NumOutput = 0;
  FTLE_SlideFilePrefix.clear();
}
