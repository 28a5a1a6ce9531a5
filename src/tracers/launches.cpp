// Tracer launches: the release schedule, the launch files that hold each
// launch between the intervals it is advanced through, and the results.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "control/control.h"
#include "integrate/integrate.h"
#include "tracers/tracers.h"
#include "velocity/velocity.h"

namespace {

std::string LaunchFileName(int launch) {
  return Format("%s.%d.bin", Trace_LaunchFilePrefix.c_str(), launch);
}

enum class RecordRead { Ok, NoCount, NoMemory, Short };
enum class RecordWrite { Ok, NoCount, Short };

// A record file holds an int32 count and that many 80-byte records. A
// negative count asks for an array that cannot be allocated; a count the file
// cannot hold is the short read it would lead to, found before anything is
// allocated for it.
RecordRead ReadRecords(std::FILE* f, std::vector<LagrangianPoint>& records) {
  int32_t n = 0;
  if (!ReadInt32(f, n)) return RecordRead::NoCount;
  Trace_NumTracers = n;
  if (n < 0) return RecordRead::NoMemory;
  if (!FileHolds(f, n, sizeof(LagrangianPoint))) return RecordRead::Short;
  if (!TryGrow([&] { records.resize(static_cast<size_t>(n)); })) return RecordRead::NoMemory;
  if (!records.empty() &&
      std::fread(records.data(), sizeof(LagrangianPoint), records.size(), f) != records.size())
    return RecordRead::Short;
  return RecordRead::Ok;
}

RecordWrite WriteRecords(File& out, const std::vector<LagrangianPoint>& records) {
  const int32_t n = static_cast<int32_t>(records.size());
  if (std::fwrite(&n, sizeof n, 1, out.get()) != 1) return RecordWrite::NoCount;
  const bool written = records.empty() || std::fwrite(records.data(), sizeof(LagrangianPoint),
                                                      records.size(), out.get()) == records.size();
  if (!written || !FinishFile(out)) return RecordWrite::Short;
  return RecordWrite::Ok;
}

bool Between(double t, double a, double b) {
  return (a <= b) ? (a <= t && t <= b) : (b <= t && t <= a);
}

// The velocity a tracer starts with: a finite-size particle may start at
// rest, everything else moves off with the fluid.
void Release(Launch& launch) {
  launch.Status = 1;
  for (LagrangianPoint& pt : Trace_MeshPt) {
    if (pt.LeftDomain != 0) continue;
    if (Particle_Radius > TINY && Particle_ICflag == 0) {
      pt.V[0] = pt.V[1] = pt.V[2] = 0.0;
    } else {
      GetVelocity(launch.StartTime, pt, pt.V);
    }
  }
}

// A seed that started outside (LeftDomainTime -1) takes no part at all.
bool Moves(const LagrangianPoint& pt) {
  return pt.LeftDomainTime > -TINY && (pt.LeftDomain == 0 || Int_Extrapolate == 1);
}

// Appends tracer i's position, when it is due, to the results file.
void WriteIfDue(size_t i, bool output) {
  const LagrangianPoint& pt = Trace_MeshPt[i];
  if (!(output && pt.LeftDomainTime > -TINY && (pt.LeftDomain == 0 || Trace_AlwaysOutput == 1)))
    return;
  Trace_OutLastIndex = static_cast<int>(i);
  if (std::fwrite(pt.X, sizeof(double), 3, Trace_OutStream.get()) != 3)
    FatalError("Could not completely write Trace_MeshPt[%d].X data to %s", static_cast<int>(i),
               Trace_OutFile.c_str());
  ++Trace_NumOutput[static_cast<size_t>(Trace_OutputIndex)];
}

// Advances the launch in memory from tc to ts and appends the positions due
// at ts; returns the number of tracers advanced. Each tracer's path depends
// on that tracer alone, so they are advanced on all threads, a few at a time
// in lock-step, on copies that replace the records once all of a group got
// through; the results file and the counters are then written here, in
// tracer order.
int AdvanceLaunch(double tc, double ts) {
  const bool output = std::fabs(Trace_NextOutputTime - ts) < TINY;
  const int64_t count = static_cast<int64_t>(Trace_MeshPt.size());
  std::vector<char> moved;
  ResizeOrDie(moved, static_cast<size_t>(count), "Malloc failed for Trace_MeshPt");
  const int64_t groups = (count + kAdvectBatch - 1) / kAdvectBatch;
  const std::vector<ItemBytes> out = {{Trace_MeshPt.data(), kAdvectBatch * sizeof(LagrangianPoint),
                                       static_cast<size_t>(count) * sizeof(LagrangianPoint)},
                                      {moved.data(), kAdvectBatch, static_cast<size_t>(count)}};
  const ParallelOutcome o = ParallelForShared(groups, out, [&](int64_t group) {
    LagrangianPoint copies[kAdvectBatch];
    LagrangianPoint* batch[kAdvectBatch] = {};
    size_t at[kAdvectBatch];
    int in = 0;
    const int64_t end = std::min(count, (group + 1) * kAdvectBatch);
    for (int64_t q = group * kAdvectBatch; q < end; ++q) {
      const LagrangianPoint& pt = Trace_MeshPt[static_cast<size_t>(q)];
      moved[static_cast<size_t>(q)] = Moves(pt);
      if (!Moves(pt)) continue;
      copies[in] = pt;
      batch[in] = &copies[in];
      at[in++] = static_cast<size_t>(q);
    }
    AdvectBatch(batch, in, tc, ts);
    for (int b = 0; b < in; ++b) Trace_MeshPt[at[b]] = copies[b];
  });
  const size_t done = static_cast<size_t>(std::min(count, o.failedItem * kAdvectBatch));
  int advanced = 0;
  for (size_t i = 0; i < done; ++i) {
    if (moved[i]) ++advanced;
    WriteIfDue(i, output);
  }
  if (o.failed) {
    // The failing group again, one tracer after the other, as one thread
    // advances them: the first to fail ends the run with its message.
    for (size_t i = done; i < std::min(static_cast<size_t>(count), done + kAdvectBatch); ++i) {
      LagrangianPoint& pt = Trace_MeshPt[i];
      if (Moves(pt)) {
        Advect(pt, tc, ts);
        ++advanced;
      }
      WriteIfDue(i, output);
    }
    RaiseFailure(o);
  }
  return advanced;
}

}  // namespace

void BuildTraceLaunches() {
  ResizeOrDie(Trace_Launches,
              static_cast<size_t>(Trace_NumLaunchTimes > 0 ? Trace_NumLaunchTimes : 0),
              "Malloc failed for Trace_Launches");
  for (int n = 0; n < Trace_NumLaunchTimes; ++n) {
    Launch& launch = Trace_Launches[static_cast<size_t>(n)];
    launch.StartTime =
        Output_TStart + static_cast<double>(n * Int_TimeDirection) * Trace_LaunchTimeSpacing;
    if (Int_TimeDirection > 0) {
      const double end = launch.StartTime + Trace_IntTLength;
      launch.EndTime = (end < Output_TEnd) ? end : Output_TEnd;
    } else {
      const double end = launch.StartTime - Trace_IntTLength;
      launch.EndTime = (end > Output_TEnd) ? end : Output_TEnd;
    }
    launch.Status = 0;
  }
}

void OpenTraceOutFile() {
  Trace_OutStream = OpenFileForRewrite(Trace_OutFile, "wb");
  if (!Trace_OutStream) FatalError("Could not open file %s", Trace_OutFile.c_str());
  Trace_OutLastIndex = 0;
}

void AppendToTraceOutFile() {
  // Appending leaves what is there as it is, also for a checkpoint that
  // shares the file.
  Trace_OutStream = OpenFile(Trace_OutFile, "ab");
  if (!Trace_OutStream) FatalError("Could not open file %s", Trace_OutFile.c_str());
}

void CloseTraceOutFile() {
  if (!Trace_OutStream) return;
  if (!FinishFile(Trace_OutStream))
    FatalError("Could not completely write Trace_MeshPt[%d].X data to %s", Trace_OutLastIndex,
               Trace_OutFile.c_str());
}

void CreateNewTraceLaunch(int launch) {
  const std::string icName = (Trace_GenerateMesh == 0 && Trace_MultipleInFiles == 1)
                                 ? Format("%s.%d", Trace_ICFile.c_str(), launch)
                                 : Trace_ICFile;
  std::vector<LagrangianPoint> records;
  {
    File in = OpenFile(icName, "rb");
    if (!in) FatalError("Could not open file %s", icName.c_str());
    // IC files given as the seeds are input; the others this run wrote.
    if (Trace_GenerateMesh == 0 && Trace_InFileFormat == 0) NoteInputFile(icName);
    switch (ReadRecords(in.get(), records)) {
      case RecordRead::Ok:
        break;
      case RecordRead::NoCount:
        FatalError("Could not read Trace_NumTracers from %s", Trace_ICFile.c_str());
      case RecordRead::NoMemory:
        FatalError("Malloc failed for TraceIC_Array in CreateNewTraceLaunch()");
      case RecordRead::Short:
        FatalError("Could not completely read TraceIC_Array data from %s", Trace_ICFile.c_str());
    }
  }
  // An IC file may be left by an earlier run and is used as it stands. A
  // seed's start velocity is looked up from its element, which the
  // interpolation trusts, so an element the mesh does not have stops here.
  if (Data_MeshType == 1) {
    for (size_t i = 0; i < records.size(); ++i) {
      const LagrangianPoint& pt = records[i];
      if (pt.LeftDomain == 0 && (pt.Element_Index < 0 || pt.Element_Index >= Vel_MeshNumElements))
        FatalError("TraceIC_Array[%d] in %s lies in element %d, which is not in the mesh",
                   static_cast<int>(i), icName.c_str(), pt.Element_Index);
    }
  }
  const std::string name = LaunchFileName(launch);
  File out = OpenFileForRewrite(name, "wb");
  if (!out) FatalError("Could not open file %s", name.c_str());
  switch (WriteRecords(out, records)) {
    case RecordWrite::Ok:
      break;
    case RecordWrite::NoCount:
      FatalError("Could not write Trace_NumTracers to %s", name.c_str());
    case RecordWrite::Short:
      FatalError("Could not completely write TraceIC_Array data to %s", name.c_str());
  }
}

void ReadTraceLaunch(int launch) {
  const std::string name = LaunchFileName(launch);
  File in = OpenFile(name, "rb");
  if (!in) FatalError("Could not open file %s", name.c_str());
  switch (ReadRecords(in.get(), Trace_MeshPt)) {
    case RecordRead::Ok:
      break;
    case RecordRead::NoCount:
      FatalError("Could not read Trace_NumTracers from %s", name.c_str());
    case RecordRead::NoMemory:
      FatalError("Malloc failed for Trace_MeshPt");
    case RecordRead::Short:
      FatalError("Could not completely read Trace_MeshPt data from %s", name.c_str());
  }
}

void WriteTraceLaunch(int launch) {
  const std::string name = LaunchFileName(launch);
  File out = OpenFileForRewrite(name, "wb");
  if (!out) FatalError("Could not open file %s", name.c_str());
  switch (WriteRecords(out, Trace_MeshPt)) {
    case RecordWrite::Ok:
      break;
    case RecordWrite::NoCount:
      FatalError("Could not write Trace_NumTracers to %s", name.c_str());
    case RecordWrite::Short:
      FatalError("Could not completely write Trace_MeshPt data to %s", name.c_str());
  }
  Trace_MeshPt = {};
}

void InitializeTracers() {
  if (Trace_GenerateMesh == 0) {
    ReadInTraceMesh();
  } else {
    GenerateTracerMesh();
  }
  OpenTraceOutFile();
  Trace_NextOutputTime = Output_TStart;
  Trace_OutputIndex = 0;
  for (int j = 0; j < Trace_NumLaunchTimes; ++j) CreateNewTraceLaunch(j);
  if (Int_NormalFlow && Particle_Radius > TINY) LoadBoundaryFlags();
  ResizeOrDie(Trace_NumOutput, static_cast<size_t>(Output_TRes),
              "Calloc failed for Trace_NumOutput");
}

void ResumeTracers(const std::vector<int32_t>& status) {
  if (Trace_GenerateMesh == 0) {
    ReadInTraceMesh();
  } else {
    GenerateTracerMesh();
  }
  for (int j = 0; j < Trace_NumLaunchTimes; ++j) {
    Trace_Launches[static_cast<size_t>(j)].Status = status[static_cast<size_t>(j)];
    if (status[static_cast<size_t>(j)] == 0) CreateNewTraceLaunch(j);
  }
  if (Int_NormalFlow && Particle_Radius > TINY) LoadBoundaryFlags();
  ResizeOrDie(Trace_NumOutput, static_cast<size_t>(Output_TRes),
              "Calloc failed for Trace_NumOutput");
}

void AdvanceTracers() {
  // Once the last output time is reached every launch is complete.
  if (Trace_OutputIndex >= Output_TRes) return;
  const double tmin = Data_LoadedTMin;
  const double tmax = Data_LoadedTMax;
  const int dir = Int_TimeDirection;
  double tc = (dir > 0) ? tmin : tmax;
  while ((dir > 0) ? tc < tmax : tc > tmin) {
    double ts;
    if (dir > 0) {
      ts = (Trace_NextOutputTime < tmax) ? Trace_NextOutputTime : tmax;
    } else {
      ts = (Trace_NextOutputTime > tmin) ? Trace_NextOutputTime : tmin;
    }
    for (int n = 0; n < Trace_NumLaunchTimes; ++n) {
      Launch& launch = Trace_Launches[static_cast<size_t>(n)];
      const bool active =
          launch.Status == 1 || (launch.Status == 0 && Between(launch.StartTime, tc, ts));
      if (active) {
        ReadTraceLaunch(n);
        if (launch.Status == 0) {
          Release(launch);
          std::printf("Initiated release %d for %d tracers with a launch time at %g\n", n,
                      Trace_NumTracers, launch.StartTime);
          // Later launches start later still, so their release tests are
          // the same from here.
          tc = launch.StartTime;
        }
        std::printf("Integrating release %d from %g to %g...", n, tc, ts);
        std::fflush(stdout);
        const int advanced = AdvanceLaunch(tc, ts);
        Run_PointsAdvanced += advanced;
        std::printf(" %d tracers integrated.\n", advanced);
        std::fflush(stdout);
        WriteTraceLaunch(n);
      }
      if ((dir > 0) ? launch.EndTime - ts < TINY : ts - launch.EndTime < TINY) launch.Status = 2;
    }
    if (std::fabs(ts - Trace_NextOutputTime) < TINY) {
      ++Trace_OutputIndex;
      Trace_NextOutputTime += dir * Output_TDelta;
      if (Trace_OutputIndex >= Output_TRes) return;
    }
    tc = ts;
  }
}

void OutputTracerData() {
  std::printf("\nOutputting tracer data to file...");
  std::fflush(stdout);
  File in = OpenFile(Trace_OutFile, "rb");
  if (!in) FatalError("Could not open %s", Trace_OutFile.c_str());
  for (int k = 0; k < Output_TRes && static_cast<size_t>(k) < Trace_NumOutput.size(); ++k) {
    const int count = Trace_NumOutput[static_cast<size_t>(k)];
    if (count <= 0) continue;
    const std::string name =
        Format("%s%s.%d.bin", Path_Output.c_str(), Trace_OutFilePrefix.c_str(), k);
    File out = OpenFile(name, "wb");
    if (!out) FatalError("Could not open file %s", name.c_str());
    const double stamp = Output_TStart + static_cast<double>(k * Int_TimeDirection) * Output_TDelta;
    if (std::fwrite(&stamp, sizeof stamp, 1, out.get()) != 1)
      FatalError("Could not write time stamp to %s", name.c_str());
    for (int r = 0; r < count; ++r) {
      double x[3];
      if (std::fread(x, sizeof(double), 3, in.get()) != 3)
        FatalError("Could not read tracer location from %s", Trace_OutFile.c_str());
      if (std::fwrite(x, sizeof(double), 3, out.get()) != 3)
        FatalError("Could not write tracer location to %s", name.c_str());
    }
    if (!FinishFile(out)) FatalError("Could not write tracer location to %s", name.c_str());
    NoteResultFile(name);
  }
  if (std::fclose(in.release()) != 0)
    std::fprintf(stderr, "Warning: Could not close file %s\n", Trace_OutFile.c_str());
  if (!RemoveFile(Trace_OutFile))
    std::fprintf(stderr, "Warning: Could not delete file %s\n", Trace_OutFile.c_str());
  std::printf("OK!\n");
  std::fflush(stdout);
}

void FreeTracerData() {
  Trace_NumOutput = {};
  Trace_Launches = {};
  Trace_MeshPt = {};
}
