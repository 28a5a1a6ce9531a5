// Which frames of the source are written, at which times.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "importer/internal.h"

namespace importer {

namespace {

// Spacings that differ by this share of the spacing are the same spacing:
// a solver's time folders are written with a few digits only.
constexpr double kEven = 1e-6;

// Callers pass the frame's number in the source, not its place among the picked ones, so a message
// names the frame the user can look up.
std::string At(size_t frame, double t) {
  return "frame " + std::to_string(frame) + " (t = " + Number(t) + ")";
}

}  // namespace

std::string Number(double v) {
  char buffer[64];
  // to_chars without a precision gives the shortest text that reads back the same, in any locale.
  // It writes no terminating zero, so the end comes from r.ptr.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

std::string Short(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

FramePlan PlanFrames(const std::vector<double>& sourceTimes, size_t sourceFrames,
                     const Options& o) {
  // Has to come first, as the subtraction below would wrap around for zero frames.
  if (sourceFrames == 0) Fail("The source holds no frames");
  const size_t lastFrame = sourceFrames - 1;
  const auto first = static_cast<size_t>(o.first);
  const size_t last = o.last < 0 ? lastFrame : static_cast<size_t>(o.last);
  if (first > lastFrame)
    Fail("--first " + std::to_string(first) + " is beyond the last frame " +
         std::to_string(lastFrame) + " of the source");
  if (last > lastFrame)
    Fail("--last " + std::to_string(last) + " is beyond the last frame " +
         std::to_string(lastFrame) + " of the source");
  std::vector<size_t> picked;
  // The step has to be at least 1 for the loop to end. First 2, last 9 and every 3 pick frames 2,
  // 5 and 8.
  for (size_t f = first; f <= last; f += static_cast<size_t>(o.every)) picked.push_back(f);

  // Times from --times win over the source's own. They count from source frame 0, so 0:0.5 with
  // --first 4 starts at t = 2.
  const bool fromSource = !o.times && !sourceTimes.empty();
  auto timeOf = [&](size_t f) {
    return fromSource ? sourceTimes[f] : o.t0 + static_cast<double>(f) * o.dt;
  };

  FramePlan plan;
  if (picked.size() == 1) {
    // One frame is a steady flow: the same frame twice, marked periodic,
    // serves any time.
    plan.frames = {{picked[0], picked[0], 0}, {picked[0], picked[0], 0}};
    // A single frame needs no times at all: it starts at 0 then, which is why the check for
    // missing times comes later.
    plan.tmin = o.times || fromSource ? timeOf(picked[0]) : 0;
    plan.tdelta = o.times ? o.dt : 1;
    plan.periodic = true;
    return plan;
  }
  if (!o.times && sourceTimes.empty())
    Fail("The source holds no frame times: give them with --times T0:DT");

  for (size_t i = 0; i + 1 < picked.size(); ++i) {
    // Written as a negation so that a NaN time fails too. Passing it also makes tb - ta below
    // greater than zero.
    if (!(timeOf(picked[i + 1]) > timeOf(picked[i])))
      Fail("Frame times do not increase: " + At(picked[i], timeOf(picked[i])) + " is followed by " +
           At(picked[i + 1], timeOf(picked[i + 1])));
  }
  const double tfirst = timeOf(picked.front()), tlast = timeOf(picked.back());
  plan.tmin = tfirst;

  if (o.resample > 0) {
    const double dt = o.resample;
    plan.tdelta = dt;
    plan.resampled = true;
    size_t j = 0;  // the picked frame at or before the time
    for (size_t k = 0;; ++k) {
      // Multiplying instead of adding dt up keeps rounding errors from growing with k.
      const double t = tfirst + static_cast<double>(k) * dt;
      if (t > tlast + kEven * dt) break;
      while (j + 1 < picked.size() && timeOf(picked[j + 1]) <= t) ++j;
      FramePlan::Frame f{picked[j], picked[j], 0};
      if (j + 1 < picked.size()) {
        const double ta = timeOf(picked[j]), tb = timeOf(picked[j + 1]);
        // With frames at t = 0, 1 and 2 and dt = 0.75, t = 0.75 gives w = 0.75 between the first
        // two and t = 1.5 gives 0.5 between the last two; 2.25 ends the loop.
        const double w = (t - ta) / (tb - ta);
        // A time within a millionth of the interval from a source frame takes that frame unchanged
        // instead of blending two.
        if (w >= 1 - kEven) {
          f = {picked[j + 1], picked[j + 1], 0};
        } else if (w > kEven) {
          f = {picked[j], picked[j + 1], w};
        }
      }
      plan.frames.push_back(f);
    }
    if (plan.frames.size() < 2)
      Fail("--resample " + Number(dt) + " leaves fewer than two frames from t = " + Number(tfirst) +
           " to " + Number(tlast));
    return plan;
  }

  const double spacing = timeOf(picked[1]) - timeOf(picked[0]);
  for (size_t i = 1; i + 1 < picked.size(); ++i) {
    const double gap = timeOf(picked[i + 1]) - timeOf(picked[i]);
    // The tolerance is relative: a spacing of 0.01 allows gaps to differ from it by 1e-8.
    if (std::fabs(gap - spacing) > kEven * spacing)
      Fail("Frame times are not evenly spaced: " + At(picked[i], timeOf(picked[i])) + " and " +
           At(picked[i + 1], timeOf(picked[i + 1])) + " are " + Number(gap) +
           " apart where the first two are " + Number(spacing) +
           "; give --resample DT to interpolate onto an even spacing");
  }
  // Taken as even: the spacing that ends on the last time.
  plan.tdelta = (tlast - tfirst) / static_cast<double>(picked.size() - 1);
  for (const size_t f : picked) plan.frames.push_back({f, f, 0});
  plan.periodic = o.periodic;
  return plan;
}

}  // namespace importer
