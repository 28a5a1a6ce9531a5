/*
 * Velocity fields given by formulas, as functions that WriteFrames samples at each node and frame
 * time. Each factory returns a lambda that holds copies of its parameters, so the Flow outlives
 * the call that made it. It keeps no state between calls.
 */
#include <cmath>
#include <numbers>

#include "example_sets.h"

namespace examples {

Flow DoubleGyre(double A, double epsilon, double omega) {
  return [=](const Vec3& p, double t) -> Vec3 {
    const double pi = std::numbers::pi;
    const double x = p[0], y = p[1];
    const double a = epsilon * std::sin(omega * t);
    const double b = 1 - 2 * a;
    // f runs from 0 to 2 along the box, as 4a + 2b = 2, and the gyres meet where f = 1: at x = 1
    // for a = 0, near 1.236 for a = 0.25.
    const double f = a * x * x + b * x;
    const double dfdx = 2 * a * x + b;
    double u = -pi * A * std::sin(pi * f) * std::cos(pi * y);
    double v = pi * A * std::cos(pi * f) * std::sin(pi * y) * dfdx;
    // The sides of the box are walls of the flow; rounding in the sines
    // would otherwise leave a flow of 1e-17 through them.
    if (x <= 0 || x >= 2) u = 0;
    if (y <= 0 || y >= 1) v = 0;
    return {u, v, 0};
  };
}

Flow ABCFlow(double A, double B, double C) {
  return [=](const Vec3& p, double) -> Vec3 {
    const double x = p[0], y = p[1], z = p[2];
    return {A * std::sin(z) + C * std::cos(y), B * std::sin(x) + A * std::cos(z),
            C * std::sin(y) + B * std::cos(x)};
  };
}

Flow Poiseuille(double maxSpeed, double height) {
  return [=](const Vec3& p, double) -> Vec3 {
    const double y = p[1];
    return {4 * maxSpeed * y * (height - y) / (height * height), 0, 0};
  };
}

Flow Saddle(double lambda, int dims) {
  return [=](const Vec3& p, double) -> Vec3 {
    if (dims == 2) return {lambda * p[0], -lambda * p[1], 0};
    // The three rates sum to zero, so volume is kept.
    return {lambda * p[0], -0.5 * lambda * p[1], -0.5 * lambda * p[2]};
  };
}

Flow SolidBodyRotation(double omega) {
  return [=](const Vec3& p, double) -> Vec3 { return {-omega * p[1], omega * p[0], 0}; };
}

}  // namespace examples
