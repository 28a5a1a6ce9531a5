// arrays.h: pointer-table arrays, every row and pointer table its own
// zero-filled allocation. No run uses them any more (the frame slots are
// contiguous vectors); they are kept apart from common.h, with their tests,
// for code that needs the pointer-table form.
#pragma once

double** Calloc2D(int dim1, int dim2);
double**** Calloc4D(int dim1, int dim2, int dim3, int dim4);
void Free4D(double**** array, int dim1, int dim2, int dim3);
