// integrate.h: advancing one point from one time to another.
#pragma once

#include "common/common.h"

// Moves a point from t1 to t2 (t2 < t1 integrates backward) with the
// integrator the settings choose; a point that left the domain goes on in a
// straight line with its last velocity when Int_Extrapolate is on.
void Advect(LagrangianPoint& pt, double t1, double t2);

// Each returns the time reached: t2, or the time the point left the domain.
double Integrate_Euler(LagrangianPoint& pt, double t1, double t2);
double Integrate_RK4(LagrangianPoint& pt, double t1, double t2);
double Integrate_RKF(LagrangianPoint& pt, double t1, double t2);
double Integrate_Inertial(LagrangianPoint& pt, double t1, double t2);
