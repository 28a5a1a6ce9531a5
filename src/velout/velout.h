// velout.h: the velocity interpolated onto fixed output points.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/common.h"

extern std::vector<LagrangianPoint> VelOut_Mesh;  // the output points
extern int VelOut_NumPts;                         // their number
extern std::vector<double> VelOut_OutputTime;     // time of each output index
extern std::vector<int> VelOut_Complete;          // 1 once that output is written

// Every global of the velocity output back to its state before a run.
void ResetVelocityOutput();

void GenerateVelOutMesh();
void ReadInVelOutMesh();
void OutputVelocityField(double t, int index);

// Set-up: the output points (generated or read, as VelOut_GenerateMesh says)
// and their output times, with a warning when no time falls inside the data
// the run loads.
void InitializeVelocityOutput();
// Writes every output whose time falls inside the loaded interval and is not
// written yet, in index order; a time on the boundary of two intervals is
// written in the first of them.
void AdvanceVelocityOutput();

// Reads one whole line of a text file, however long, without its line feed;
// false when the file has nothing left.
bool ReadTextLine(std::FILE* f, std::string& line);
