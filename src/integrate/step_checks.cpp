// step_checks.cpp: how every integrator stops on a point or a step it cannot
// go on with.
#include "control/control.h"
#include "integrate/integrate.h"
#include "velocity/velocity.h"

void CheckElementIndex(const LagrangianPoint& pt, const char* word) {
  if (Data_MeshType == 0) return;
  // An index read from a file may also lie beyond the mesh; the walk would
  // then read past the element table, so it is refused in the same words.
  if (pt.Element_Index < 0 || pt.Element_Index >= Vel_MeshNumElements)
    FatalError("Attempting to integrate %s with Element_Index = %d", word, pt.Element_Index);
}

void StepTooSmall(const char* routine, double t, double h) {
  FatalError("%s", Format("Time step %g is too small to advance from time %g in function %s()", h,
                          t, routine)
                       .c_str());
}

void PositionNotFinite(const char* routine, double t) {
  FatalError(
      "%s",
      Format("Position is not a finite number at time %g in function %s()", t, routine).c_str());
}
