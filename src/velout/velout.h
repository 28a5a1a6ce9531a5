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

void GenerateVelOutMesh();
void ReadInVelOutMesh();
void OutputVelocityField(double t, int index);

// Reads one whole line of a text file, however long, without its line feed;
// false when the file has nothing left.
bool ReadTextLine(std::FILE* f, std::string& line);
