#include "ftle/ftle.h"

std::vector<std::vector<FTLERow>> FTLE_MeshPt;  // the one grid all slides share
std::vector<std::vector<std::vector<std::array<double, 3>>>>
    FTLE_NewArray;                  // positions at the end of the interval
std::vector<Launch> FTLE_Launches;  // slide schedule
int FTLE_NumOutput;                 // fields written in variation mode
std::string FTLE_SlideFilePrefix;   // slide file path up to ".n.bin"
