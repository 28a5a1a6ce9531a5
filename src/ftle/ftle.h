// ftle.h: the FTLE grid, its slides, the evaluation and the result files.
#pragma once

#include "common/common.h"

// Builds the grid (generated or read back), the slide schedule and one slide
// file per slide. Called once before the frame loop.
void InitializeFTLEArray();
// Advances every slide whose window overlaps the loaded interval; frame is
// the index of the current frame of the loop.
void AdvanceFTLESlides(int frame);
void FreeFTLEArrays();
