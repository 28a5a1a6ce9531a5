/*
 * Splits a duration in seconds into whole hours, minutes and seconds.
 */
#include <cmath>

#include "control/control.h"

HoursMinutesSeconds SplitSeconds(double d) {
  const double rest = std::fmod(d, 3600);
  return {static_cast<int>(d / 3600), static_cast<int>(rest / 60),
          static_cast<int>(std::fmod(rest, 60))};
}
