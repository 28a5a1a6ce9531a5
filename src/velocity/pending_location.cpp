// Placeholders until element location and interpolation are written.
#include "velocity/velocity.h"

// Lets callers of element search, interpolation, domain tests and grid location link, though each
// body only passes its own name to FatalError. Those with a result have no return statement, so
// they depend on FatalError not returning.
int Get_Element_Global_Search(const LagrangianPoint&) {
  FatalError("%s is not built yet", __func__);
}
int Get_Element_Local_Search(const LagrangianPoint&, int) {
  FatalError("%s is not built yet", __func__);
}
void GetVelocity(double, LagrangianPoint&, double[3]) {
  FatalError("%s is not built yet", __func__);
}
void GetVelocity_Cartesian(double, LagrangianPoint&, double[3]) {
  FatalError("%s is not built yet", __func__);
}
void GetVelocity_Unstructured(double, LagrangianPoint&, double[3]) {
  FatalError("%s is not built yet", __func__);
}
int TestOutsideCartesianDomain(const LagrangianPoint&) {
  FatalError("%s is not built yet", __func__);
}
int TestOutsideDomain(const LagrangianPoint&) {
  FatalError("%s is not built yet", __func__);
}
// The callback is not invoked, so no grid point is marked or given an element.
GridLocation LocateGridPoints(GridMember, const CartMesh&,
                              const std::function<LagrangianPoint&(int, int, int)>&) {
  FatalError("%s is not built yet", __func__);
}
