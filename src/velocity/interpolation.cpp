// Velocity at a point and a time inside the loaded interval: linear in time
// between the two frame slots, trilinear (bilinear in 2D) on the Cartesian
// grid, linear on the elements of the unstructured mesh. These run at every
// stage of every integration step, so they allocate nothing, print nothing
// and change only the point they are given. The arithmetic itself is in
// sampling.h, which the integrators' stage loops use directly.
#include "control/control.h"
#include "velocity/sampling.h"
#include "velocity/velocity.h"

void GetVelocity(double t, LagrangianPoint& pt, double out[3]) {
  if (Data_MeshType == 0)
    GetVelocity_Cartesian(t, pt, out);
  else
    GetVelocity_Unstructured(t, pt, out);
}

void GetVelocity_Cartesian(double t, LagrangianPoint& pt, double out[3]) {
  const sampling::CartesianView g = sampling::ViewCartesian();
  const bool inside = Dimensions == 3 ? sampling::SampleCartesian<3>(g, t, pt.X, out)
                                      : sampling::SampleCartesian<2>(g, t, pt.X, out);
  if (!inside) pt.LeftDomain = 1;
}

void GetVelocity_Unstructured(double t, LagrangianPoint& pt, double out[3]) {
  const sampling::UnstructuredView u = sampling::ViewUnstructured();
  const bool inside = Dimensions == 3
                          ? sampling::SampleUnstructured<3>(u, t, pt.X, pt.Element_Index, out)
                          : sampling::SampleUnstructured<2>(u, t, pt.X, pt.Element_Index, out);
  if (!inside) pt.LeftDomain = 1;
}

int TestOutsideCartesianDomain(const LagrangianPoint& pt) {
  const sampling::CartesianView g = sampling::ViewCartesian();
  double f[3];
  const bool inside =
      Dimensions == 3 ? sampling::InsideCells<3>(g, pt.X, f) : sampling::InsideCells<2>(g, pt.X, f);
  return inside ? 0 : 1;
}

int TestOutsideDomain(const LagrangianPoint& pt) {
  return sampling::OutsideBounds(sampling::ViewBounds(), pt.X) ? 1 : 0;
}
