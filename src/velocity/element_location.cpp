// Finding the mesh element that holds a point: by scanning every element, or
// by walking across faces from an element nearby.
#include "control/control.h"
#include "velocity/element_walk.h"
#include "velocity/velocity.h"

namespace element_walk {

void IndeterminateNeighbor(Walker who) {
  if (who == Walker::LocalSearch)
    FatalError("Indeterminate neighbor in function Get_Element_Local_Search");
  FatalError("Indeterminate neighbor in function GetVelocity_Unstructured()");
}

void WalkDidNotEnd(Walker who, int start) {
  if (who == Walker::LocalSearch)
    FatalError("Element walk from element %d did not end in function Get_Element_Local_Search",
               start);
  FatalError("Element walk from element %d did not end in function GetVelocity_Unstructured()",
             start);
}

}  // namespace element_walk

namespace {

template <int D>
int GlobalSearch(const double* x) {
  const double* nodes = Vel_MeshNodeArray.data();
  const MeshElement* elements = Vel_MeshElementArray.data();
  const int n = Vel_MeshNumElements;
  double w[4];
  // Increasing element numbers, so a point on a shared face goes to the lower one.
  for (int e = 0; e < n; ++e) {
    if (element_walk::LocalCoordinates<D>(nodes, elements[e], x, w) > -TINY) return e;
  }
  return -1;
}

}  // namespace

int Get_Element_Global_Search(const LagrangianPoint& pt) {
  return Dimensions == 3 ? GlobalSearch<3>(pt.X) : GlobalSearch<2>(pt.X);
}

int Get_Element_Local_Search(const LagrangianPoint& pt, int start) {
  using element_walk::Walker;
  double w[4];
  return Dimensions == 3 ? element_walk::Walk<3, Walker::LocalSearch>(pt.X, start, w)
                         : element_walk::Walk<2, Walker::LocalSearch>(pt.X, start, w);
}
