// Placeholders until the integrators are written.
#include "integrate/integrate.h"

void Advect(LagrangianPoint&, double, double) {
  // __func__ is the bare function name, so the message here reads "Advect is not built yet".
  FatalError("%s is not built yet", __func__);
}
double Integrate_Euler(LagrangianPoint&, double, double) {
  // No return follows, so FatalError must not come back: running off the end of a double function
  // is undefined.
  FatalError("%s is not built yet", __func__);
}
double Integrate_RK4(LagrangianPoint&, double, double) {
  FatalError("%s is not built yet", __func__);
}
double Integrate_RKF(LagrangianPoint&, double, double) {
  FatalError("%s is not built yet", __func__);
}
double Integrate_Inertial(LagrangianPoint&, double, double) {
  FatalError("%s is not built yet", __func__);
}
