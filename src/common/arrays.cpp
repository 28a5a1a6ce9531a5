/*
 * Builds and frees tables of pointers whose last level holds zeroed doubles, so elements are
 * reached as a[i][j][k][l]. Each level is allocated before the one below it is filled in, and a
 * failed allocation ends the process through FatalError, so callers never get null back.
 */
#include "common/arrays.h"

#include <cstdlib>

#include "common/common.h"

double** Calloc2D(int dim1, int dim2) {
  auto** table = static_cast<double**>(std::calloc(dim1 > 0 ? dim1 : 1, sizeof(double*)));
  if (!table) FatalError("Calloc failed in function Calloc2D");
  for (int i = 0; i < dim1; ++i) {
    table[i] = static_cast<double*>(std::calloc(dim2 > 0 ? dim2 : 1, sizeof(double)));
    if (!table[i]) FatalError("Calloc failed in function Calloc2D");
  }
  return table;
}

// Makes 1 + dim1 + dim1*dim2 + dim1*dim2*dim3 allocations when all are positive: 33 for 2, 3, 4,
// 5.
double**** Calloc4D(int dim1, int dim2, int dim3, int dim4) {
  // calloc(0) may return null on some systems; ask for at least one slot so
  // that an empty dimension is not mistaken for a failure.
  auto slots = [](int n) { return static_cast<size_t>(n > 0 ? n : 1); };
  auto**** a = static_cast<double****>(std::calloc(slots(dim1), sizeof(double***)));
  if (!a) FatalError("Calloc failed in function Calloc4D");
  for (int i = 0; i < dim1; ++i) {
    a[i] = static_cast<double***>(std::calloc(slots(dim2), sizeof(double**)));
    if (!a[i]) FatalError("Calloc failed in function Calloc4D");
    for (int j = 0; j < dim2; ++j) {
      a[i][j] = static_cast<double**>(std::calloc(slots(dim3), sizeof(double*)));
      if (!a[i][j]) FatalError("Calloc failed in function Calloc4D");
      for (int k = 0; k < dim3; ++k) {
        a[i][j][k] = static_cast<double*>(std::calloc(slots(dim4), sizeof(double)));
        if (!a[i][j][k]) FatalError("Calloc failed in function Calloc4D");
      }
    }
  }
  return a;
}

// Takes the dimensions given to Calloc4D; the last is not needed, as a row is freed whole.
// Children go before the table that points to them.
void Free4D(double**** a, int dim1, int dim2, int dim3) {
  for (int i = 0; i < dim1; ++i) {
    for (int j = 0; j < dim2; ++j) {
      for (int k = 0; k < dim3; ++k) {
        std::free(a[i][j][k]);
        a[i][j][k] = nullptr;
      }
      std::free(a[i][j]);
      a[i][j] = nullptr;
    }
    std::free(a[i]);
    a[i] = nullptr;
  }
  // The caller's own pointer is not cleared and must not be used again.
  std::free(a);
}
