/*
 * Completes the settings once they have been read: end times, mesh spacings, the window of
 * velocity frames, temporary file names and inertial constants. The order matters, because the
 * range checks and the window need Data_TMax and Output_TEnd, and the tracer file names need
 * Path_Data with its slash. Times become frame numbers through FrameFloor and FrameCeil, which
 * snap away rounding error first and end the run when the number does not fit an int.
 */
#include <cmath>
#include <cstdio>

#include "control/control.h"

namespace {

// Frame numbers come from floor and ceil of time quotients that carry
// rounding error: 0.30000000000000004 / 0.1 must count as frame 3, not 4.
double SnapToWhole(double q) {
  const double whole = std::nearbyint(q);
  // The tolerance is in frames, not in time: 2.5 stays as it is.
  return std::fabs(q - whole) < 1e-10 ? whole : q;
}

int FrameFloor(double t, const char* name) {
  int frame;
  if (!DoubleToInt(std::floor(SnapToWhole((t - Data_TMin) / Data_TDelta)), frame))
    FatalError("%s out of range", name);
  return frame;
}

int FrameCeil(double t, const char* name) {
  int frame;
  if (!DoubleToInt(std::ceil(SnapToWhole((t - Data_TMin) / Data_TDelta)), frame))
    FatalError("%s out of range", name);
  return frame;
}

void EndFolderWithSlash(std::string& path) {
  // The word pwd stands for the current directory. The slash is needed because file names are
  // appended directly to the folder.
  if (path == "pwd") {
    path = "./";
  } else if (path.empty() || path.back() != '/') {
    path += '/';
  }
}

}  // namespace

void SetDerivedParameters() {
  std::printf("Setting derived parameters...\n");
  const int dir = Int_TimeDirection;

  // Data_TMax and Output_TEnd are sums of products and carry rounding error,
  // so the range checks allow TINY: outputs at 0.3, 0.2, 0.1, 0 must not end
  // "before" data starting at 0 because 0.3 - 3 x 0.1 is -5.6e-17.
  Data_TMax = (Data_TRes - 1) * Data_TDelta + Data_TMin;
  if (Data_TPeriodic == 0 && (Data_TMin - Output_TStart > TINY || Output_TStart - Data_TMax > TINY))
    FatalError("Output_TStart outside data range");

  // The direction supplies the sign: 4 outputs 0.5 apart, going backward from 2.0, end at 0.5.
  Output_TEnd = static_cast<double>((Output_TRes - 1) * dir) * Output_TDelta + Output_TStart;
  if (Data_TPeriodic == 0 && (Output_TEnd - Data_TMax > TINY || Data_TMin - Output_TEnd > TINY))
    FatalError("Output_TEnd outside data range");
  std::printf("  Output_TEnd\t\t=\t%10g\n", Output_TEnd);

  if (FTLE_Compute) {
    CartMesh& m = FTLE_CartMesh;
    // N nodes leave N - 1 gaps, so each resolution used here must be at least 2; 5 nodes over 0 to
    // 2 lie 0.5 apart.
    m.XDelta = (m.XMax - m.XMin) / (m.XRes - 1);
    m.YDelta = (m.YMax - m.YMin) / (m.YRes - 1);
    if (Dimensions == 3) {
      m.ZDelta = (m.ZMax - m.ZMin) / (m.ZRes - 1);
    } else {
      m.ZMin = m.ZMax = m.ZDelta = 0;
      m.ZRes = 1;
    }
    // The last output's integration reaches furthest. Forward outputs from 0 to 2 with a length of
    // 3 give 5, so the span is 0 to 5, cut to 4 if non-periodic data ends there.
    const double e = Output_TEnd + dir * FTLE_IntTLength;
    double tLow = (e > Output_TStart) ? Output_TStart : e;
    if (Data_TPeriodic == 0 && Data_TMin > tLow) {
      std::fprintf(stderr,
                   "\nWARNING: Not enough data to accomodate requested FTLE integration time for "
                   "all slides.\n");
      tLow = Data_TMin;
    }
    double tHigh = (Output_TStart > e) ? Output_TStart : e;
    if (Data_TPeriodic == 0 && tHigh > Data_TMax) {
      std::fprintf(stderr,
                   "\nWARNING: Not enough data to accomodate requested FTLE integration time for "
                   "all slides.\n");
      tHigh = Data_TMax;
    }
    // Both ends round outward so that the frames enclose the span, and the first frame is where
    // the run starts in time. With data from 0 in steps of 0.5, a span of 0.3 to 1.2 gives frames
    // 0 to 3 forward and 3 to 0 backward.
    if (dir > 0) {
      Data_FirstFrame = FrameFloor(tLow, "Data_FirstFrame");
      Data_LastFrame = FrameCeil(tHigh, "Data_LastFrame");
    } else {
      Data_FirstFrame = FrameCeil(tHigh, "Data_FirstFrame");
      Data_LastFrame = FrameFloor(tLow, "Data_LastFrame");
    }
  } else if (dir > 0) {
    Data_FirstFrame = FrameFloor(Output_TStart, "Data_FirstFrame");
    Data_LastFrame = FrameCeil(Output_TEnd, "Data_LastFrame");
  } else {
    Data_FirstFrame = FrameCeil(Output_TStart, "Data_FirstFrame");
    Data_LastFrame = FrameFloor(Output_TEnd, "Data_LastFrame");
  }
  std::printf("  Data_FirstFrame\t=\t%10d\n", Data_FirstFrame);
  std::printf("  Data_LastFrame\t=\t%10d\n", Data_LastFrame);

  if (Trace_GenerateMesh) {
    CartMesh& m = Trace_CartMesh;
    // A single node has no spacing; without this case the division would be by zero.
    m.XDelta = (m.XRes == 1) ? 0 : (m.XMax - m.XMin) / (m.XRes - 1.0);
    m.YDelta = (m.YRes == 1) ? 0 : (m.YMax - m.YMin) / (m.YRes - 1.0);
    if (m.ZRes == 1) {
      m.ZDelta = 0;
    } else if (Dimensions == 3) {
      m.ZDelta = (m.ZMax - m.ZMin) / (m.ZRes - 1.0);
    } else {
      m.ZMin = m.ZMax = m.ZDelta = 0;
      std::fprintf(stderr, "\nWarning: Trace_CartMesh.ZRes being set to 1\n");
      m.ZRes = 1;
    }
  }

  EndFolderWithSlash(Path_Output);
  EndFolderWithSlash(Path_Data);

  if (Trace_Compute) {
    Trace_OutFile = Path_Data + Trace_OutFilePrefix + "_OUT.bin";
    Trace_ICFile = Path_Data + Trace_OutFilePrefix + ".IC";
    Trace_LaunchFilePrefix = Path_Data + Trace_OutFilePrefix + "_slide";
  }

  if (Particle_Radius < 0) FatalError("Particle_Radius cannot be negative");
  // At or below TINY both constants keep their earlier values. Particle_K goes with the inverse
  // square of the radius, so half the radius gives four times the value; equal densities make
  // Particle_R 2/3.
  if (Particle_Radius > TINY) {
    const double r = Particle_Radius;
    Particle_K = (4.5 * Fluid_Viscosity) / (Fluid_Density * r * r);
    Particle_R = (2 * Fluid_Density) / (2 * Particle_Density + Fluid_Density);
    std::printf("K = %f, R = %f\n", Particle_K, Particle_R);
  }
  std::printf("OK!\n");
}
