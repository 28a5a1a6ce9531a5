// The FTLE result files: settings summary, grid description and fields.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/parallel.h"
#include "control/control.h"
#include "ftle/ftle.h"

namespace {

void WriteSettingsSummary() {
  const std::string path = Format("%s%s.info", Path_Output.c_str(), FTLE_OutFilePrefix.c_str());
  File f = OpenFile(path, "w");
  if (!f) FatalError("Could not open file %s", path.c_str());
  std::FILE* out = f.get();
  std::fprintf(out, "Int_Type\t\t=\t%10d\n", Int_Type);
  std::fprintf(out, "Int_TimeStep\t\t=\t%10g\n", Int_TimeStep);
  std::fprintf(out, "Int_Accuracy\t\t=\t%10g\n", Int_Accuracy);
  std::fprintf(out, "Int_MinTimeStep\t\t=\t%10g\n", Int_MinTimeStep);
  std::fprintf(out, "Int_MaxTimeStep\t\t=\t%10g\n", Int_MaxTimeStep);
  std::fprintf(out, "Int_TimeDirection\t=\t%10d\n", Int_TimeDirection);
  std::fprintf(out, "Int_NormalFlow\t\t=\t%10d\n", Int_NormalFlow);
  std::fprintf(out, "Int_NormalFlowScaling\t=\t%10g\n\n", Int_NormalFlowScaling);
  std::fprintf(out, "LocalSearchChecking\t=\t%10d\n\n", LocalSearchChecking);
  std::fprintf(out, "FTLE_GenerateMesh\t=\t%10d\n", FTLE_GenerateMesh);
  std::fprintf(out, "FTLE_ICFile\t\t=\t%s\n", FTLE_ICFile.c_str());
  std::fprintf(out, "FTLE_IntTLength\t\t=\t%10g\n", FTLE_IntTLength);
  // The lines themselves go unchecked; a summary cut short by a full disk
  // must still not pass for a complete one.
  if (!FinishFile(f)) FatalError("Could not completely write FTLE settings to %s", path.c_str());
  NoteResultFile(path);
}

void WriteGridDescription() {
  const std::string path =
      Format("%s%s_Cartesian.bin", Path_Output.c_str(), FTLE_OutFilePrefix.c_str());
  File f = OpenFile(path, "wb");
  if (!f) FatalError("Could not open file %s", path.c_str());
  const CartMesh& m = FTLE_CartMesh;
  const auto put = [&f](const auto& value) {
    return std::fwrite(&value, sizeof value, 1, f.get()) == 1;
  };
  const bool ok = put(m.XMin) && put(m.XMax) && put(m.XRes) && put(m.YMin) && put(m.YMax) &&
                  put(m.YRes) && put(m.ZMin) && put(m.ZMax) && put(m.ZRes);
  if (!ok || !FinishFile(f)) FatalError("Could not write FTLE_CartMesh data to %s", path.c_str());
  NoteResultFile(path);
}

}  // namespace

void OutputFTLE(int n, double T) {
  const bool variation = FTLE_ComputeVariation == 1;
  if ((FTLE_ComputeVariation == 0 && n == 0) || (variation && FTLE_NumOutput == 0)) {
    WriteSettingsSummary();
    WriteGridDescription();
  }

  int number;
  if (variation) {
    number = FTLE_NumOutput;
  } else if (Int_TimeDirection > 0) {
    number = n;
  } else {
    number = Output_TRes - 1 - n;
  }

  const char* prefix = FTLE_OutFilePrefix.c_str();
  const std::string withT = Format("%s%s.%d.bin", Path_Output.c_str(), prefix, number);
  const std::string withoutT = Format("%s%s_noT.%d.bin", Path_Output.c_str(), prefix, number);
  File fw = OpenFile(withT, "wb");
  if (!fw) FatalError("Could not open file %s", withT.c_str());
  File fwo = OpenFile(withoutT, "wb");
  if (!fwo) FatalError("Could not open file %s", withoutT.c_str());

  const double stamp = FTLE_Launches[static_cast<size_t>(n)].StartTime;
  if (std::fwrite(&stamp, sizeof stamp, 1, fw.get()) != 1)
    FatalError("Could not write FTLE_Launches[%d].StartTime to %s", n, withT.c_str());
  if (std::fwrite(&stamp, sizeof stamp, 1, fwo.get()) != 1)
    FatalError("Could not write FTLE_Launches[%d].StartTime to %s", n, withoutT.c_str());

  const CartMesh& m = FTLE_CartMesh;
  // A point's exponents depend on the positions alone, so they are computed
  // on all threads (in a shared run, each process its share, handing on the
  // records) and written here, in grid order; a failure ends the run after
  // the values one thread would have written before it.
  const int64_t count = int64_t{m.XRes} * m.YRes * m.ZRes;
  const std::vector<ItemBytes> evaluated = {
      {&FTLE_MeshPt[0], sizeof(FTLEPoint), static_cast<size_t>(count) * sizeof(FTLEPoint)}};
  const ParallelOutcome o = ParallelForShared(count, evaluated, [&](int64_t q) {
    const int i = static_cast<int>(q % m.XRes), j = static_cast<int>(q / m.XRes % m.YRes);
    const int k = static_cast<int>(q / (int64_t{m.XRes} * m.YRes));
    if (FTLE_MeshPt[q].HaveFTLE == 0) ComputeFTLE(i, j, k, T);
  });
  // The values go out a block at a time: where a write falls short, the
  // first value that did not make it is named.
  const auto fail = [&](int64_t at, const char* field, const std::string& path) {
    FatalError("Could not write FTLE_MeshPt[%d][%d][%d].%s to %s", static_cast<int>(at % m.XRes),
               static_cast<int>(at / m.XRes % m.YRes),
               static_cast<int>(at / (int64_t{m.XRes} * m.YRes)), field, path.c_str());
  };
  constexpr int64_t kValuesAtOnce = 4096;
  double wT[kValuesAtOnce], woT[kValuesAtOnce];
  const int64_t end = o.failed ? o.failedItem : count;
  for (int64_t first = 0; first < end; first += kValuesAtOnce) {
    const int64_t values = std::min(kValuesAtOnce, end - first);
    const size_t want = static_cast<size_t>(values);
    for (int64_t r = 0; r < values; ++r) {
      wT[r] = FTLE_MeshPt[first + r].FTLEwT;
      woT[r] = FTLE_MeshPt[first + r].FTLEwoT;
    }
    const size_t written = std::fwrite(wT, sizeof(double), want, fw.get());
    if (written != want) fail(first + static_cast<int64_t>(written), "FTLEwT", withT);
    const size_t writtenWoT = std::fwrite(woT, sizeof(double), want, fwo.get());
    if (writtenWoT != want) fail(first + static_cast<int64_t>(writtenWoT), "FTLEwoT", withoutT);
  }
  if (o.failed) RaiseFailure(o);
  // A full disk often shows only when the buffers go out: report it as the
  // last value that did not make it.
  const int li = m.XRes - 1, lj = m.YRes - 1, lk = m.ZRes - 1;
  if (!FinishFile(fw))
    FatalError("Could not write FTLE_MeshPt[%d][%d][%d].FTLEwT to %s", li, lj, lk, withT.c_str());
  if (!FinishFile(fwo))
    FatalError("Could not write FTLE_MeshPt[%d][%d][%d].FTLEwoT to %s", li, lj, lk,
               withoutT.c_str());
  NoteResultFile(withT);
  NoteResultFile(withoutT);

  if (variation) {
    ++FTLE_NumOutput;
  } else {
    DeleteFTLESlideFile(n);
  }
}

void FreeFTLEArrays() {
  SettleSharedBytes();
  FTLE_InitialImage = {};
  FTLE_SlideImages = std::vector<FTLEGrid>();
  FTLE_GridSlide = -1;
  FTLE_GridSaved = false;
  FTLE_Launches = {};
  FTLE_NewArray = {};
  FTLE_MeshPt = {};
  FreeFTLESweep();
}
