/*
 * Tests the global settings against the ranges and combinations a run needs and reports a breach
 * through FatalError. General rules come first, then those of the analysis switched on, FTLE or
 * tracers, then those of velocity output, which may go with either or stand alone. The rules of an
 * analysis that is off are skipped, but a last pass over ParameterTable still demands finite reals
 * from it. The settings must have been read before the call, and code that relies on Int_Type must
 * run after it, since that value can be changed here.
 */
#include <cmath>
#include <cstdio>

#include "control/control.h"
#include "control/parameter_table.h"

// Every rule is written so that a NaN fails it: "must be positive" is tested
// as "not at least TINY", never as "below TINY", which NaN would pass.
void CheckParameters() {
  std::printf("Checking parameters...\n");

  if (Dimensions != 2 && Dimensions != 3) FatalError("Dimensions must be equal to 2 or 3");
  if (Data_MeshType != 0 && Data_MeshType != 1) FatalError("Unsupported Data_MeshType");
  if (Data_TRes < 2) FatalError("Data_TRes must be 2 or greater.");
  if (!(Data_TDelta > 0)) FatalError("Data_TDelta <= 0");
  if (Data_TPeriodic != 0) {
    if (Data_TPeriodic != 1) FatalError("Data_TPeriodic should be 0 or 1");
    std::printf(
        "  Data specified as periodic: Ensure first and last data files correspond to same point "
        "in cycle.\n");
  }
  if (!(Data_MeshBounds.XMin < Data_MeshBounds.XMax))
    FatalError("Data_MeshBounds.XMin >= Data_MeshBounds.XMax");
  if (!(Data_MeshBounds.YMin < Data_MeshBounds.YMax))
    FatalError("Data_MeshBounds.YMin >= Data_MeshBounds.YMax");
  // Equal Z bounds pass, unlike X and Y, so a flat domain is accepted.
  if (!(Data_MeshBounds.ZMin <= Data_MeshBounds.ZMax))
    FatalError("Data_MeshBounds.ZMin > Data_MeshBounds.ZMax");
  if (Output_TRes < 1) FatalError("Output_TRes < 1");
  // The spacing only matters between outputs: 0 passes with one output and is refused with two.
  if (!(Output_TDelta >= TINY) && Output_TRes > 1) FatalError("Output_TDelta must be positive");
  // An unknown integrator is replaced, not refused, and this has to come before the step rules: a
  // 7 becomes 0 and then needs a valid Int_TimeStep, not the RKF settings.
  if (Int_Type != 0 && Int_Type != 1 && Int_Type != 2) {
    std::fprintf(stderr, "Warning: Unrecognized value for Int_Type, setting to 0\n");
    Int_Type = 0;
  }
  // The inertial integrator steps with Int_TimeStep whatever Int_Type says,
  // so an adaptive run of finite-size particles needs a real step too.
  if (!(Int_TimeStep >= TINY) && (Int_Type != 2 || Particle_Radius > TINY))
    FatalError("Int_TimeStep must be positive");
  if (Int_Type == 2 &&
      (!(Int_MinTimeStep >= TINY) || !(Int_MaxTimeStep >= TINY) || !(Int_Accuracy >= TINY)))
    FatalError("RKF integration parameters must be positive");
  if (Int_TimeDirection != 1) {
    if (Int_TimeDirection != -1) FatalError("Unsupported Int_TimeDirection value, must be -1 or 1");
    if (Particle_Radius > TINY)
      FatalError("Cannot integrate finite size particles backward in time");
  }

  // Any nonzero switch counts as on, so a 2 enters here just as a 1 does.
  if (FTLE_Compute) {
    if (Trace_Compute)
      FatalError("Both FTLE_Compute = 1 and Trace_Compute = 1 cannot be handled concurrently");
    const CartMesh& m = FTLE_CartMesh;
    if (!(m.XMin < m.XMax)) FatalError("FTLE_CartMesh.XMin >= FTLE_CartMesh.XMax");
    if (!(m.YMin < m.YMax)) FatalError("FTLE_CartMesh.YMin >= FTLE_CartMesh.YMax");
    if (!(m.ZMin <= m.ZMax)) FatalError("FTLE_CartMesh.ZMin > FTLE_CartMesh.ZMax");
    if (m.XRes < 2) FatalError("FTLE_CartMesh.XRes < 2");
    if (m.YRes < 2) FatalError("FTLE_CartMesh.YRes < 2");
    // One Z layer is enough in 2D but not in 3D: ZRes 1 passes with Dimensions 2 and fails with 3.
    if (m.ZRes < 2 && (Dimensions == 3 || m.ZRes == 0))
      FatalError("FTLE_CartMesh.ZRes insufficient");
    if (!(FTLE_IntTLength >= TINY)) FatalError("FTLE_IntTLength must be positive");
    if (FTLE_ComputeVariation) {
      if (Output_TRes != 1) FatalError("Output_TRes has to be 1 if FTLE_ComputeVariation = 1");
      if (FTLE_VariationOutFreq < 1) FatalError("FTLE_VariationOutFreq < 1");
    }
  } else if (Trace_Compute) {
    if (Trace_GenerateMesh) {
      const CartMesh& m = Trace_CartMesh;
      // Looser than the FTLE grid: bounds may coincide and one point per direction is enough, so
      // the seeds can form a plane, a line or a single point.
      if (!(m.XMin <= m.XMax)) FatalError("Trace_CartMesh.XMin > Trace_CartMesh.XMax");
      if (!(m.YMin <= m.YMax)) FatalError("Trace_CartMesh.YMin > Trace_CartMesh.YMax");
      if (!(m.ZMin <= m.ZMax)) FatalError("Trace_CartMesh.ZMin > Trace_CartMesh.ZMax");
      if (m.XRes < 1) FatalError("Trace_CartMesh.XRes < 1");
      if (m.YRes < 1) FatalError("Trace_CartMesh.YRes < 1");
      if (m.ZRes < 1) FatalError("Trace_CartMesh.ZRes < 1");
    } else if (Trace_InFileFormat < 0 || Trace_InFileFormat > 4) {
      FatalError("Unrecognized value for Trace_InFileFormat");
    }
    if (Trace_NumLaunchTimes < 1) FatalError("Trace_NumLaunchTimes < 1");
    if (!(Trace_LaunchTimeSpacing >= TINY) && Trace_NumLaunchTimes > 1)
      FatalError("Trace_LaunchTimeSpacing must be positive");
    if (!(Trace_IntTLength >= 0)) FatalError("Trace_IntTLength < 0");
  }

  if (VelOut_Compute) {
    if (VelOut_GenerateMesh) {
      const CartMesh& m = VelOut_CartMesh;
      if (!(m.XMin <= m.XMax)) FatalError("VelOut_CartMesh.XMin > VelOut_CartMesh.XMax");
      if (!(m.YMin <= m.YMax)) FatalError("VelOut_CartMesh.YMin > VelOut_CartMesh.YMax");
      if (!(m.ZMin <= m.ZMax)) FatalError("VelOut_CartMesh.ZMin > VelOut_CartMesh.ZMax");
      if (m.XRes < 1) FatalError("VelOut_CartMesh.XRes < 1");
      if (m.YRes < 1) FatalError("VelOut_CartMesh.YRes < 1");
      if (m.ZRes < 1) FatalError("VelOut_CartMesh.ZRes < 1");
    }
    if (VelOut_InFileFormat < 1 || VelOut_InFileFormat > 3)
      FatalError("Unsupported value for VelOut_InFileFormat");
  }

  // Infinite or NaN settings that no rule above looked at would still reach
  // arithmetic and conversions later on; stop them here, by name.
  for (const ParameterEntry& e : ParameterTable()) {
    // The type test must come first, as only a Real entry's target may be read as a double. An
    // infinite XMax, for example, passes the box rule, since 0 < inf holds, and is caught here.
    if (e.type == ParameterType::Real && !std::isfinite(*static_cast<const double*>(e.target)))
      FatalError("%s must be a finite number", e.key);
  }

  std::printf("OK!\n\n");
  // Buffered standard output could otherwise appear after later messages on stderr.
  std::fflush(stdout);
}
