// Resuming: the checkpoint is checked against the run in full before
// anything is written (settings, input files, the files it keeps), then each
// analysis is set up as usual and its state put back.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "common/parallel.h"
#include "control/control.h"
#include "ftle/ftle.h"
#include "resume/resume.h"
#include "tracers/tracers.h"
#include "velout/velout.h"

namespace {

std::string ValueText(const SavedSetting& s) {
  if (s.type == 0) return std::to_string(s.integer);
  if (s.type == 1) return Format("%.17g", s.real);
  return s.text;
}

bool SameValue(const SavedSetting& a, const SavedSetting& b) {
  if (a.type != b.type) return false;
  if (a.type == 0) return a.integer == b.integer;
  if (a.type == 1) return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
  return a.text == b.text;
}

std::string Bytes(int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

[[noreturn]] void Damaged(const Checkpoint& cp) {
  FatalError("Checkpoint %s is damaged", cp.path.c_str());
}

void CheckSettings(const Checkpoint& cp) {
  const std::vector<SavedSetting>& now = Resume_SettingsAsRead;
  if (cp.settings.size() != now.size())
    FatalError(
        "Checkpoint %s is from another version of tarnwell (its parameter file has other "
        "entries)",
        cp.path.c_str());
  for (size_t i = 0; i < now.size(); ++i) {
    const SavedSetting& was = cp.settings[i];
    if (was.key != now[i].key || was.type != now[i].type)
      FatalError(
          "Checkpoint %s is from another version of tarnwell (its parameter file has other "
          "entries)",
          cp.path.c_str());
    if (!SameValue(was, now[i]))
      FatalError("Checkpoint %s was written for %s = %s; the parameter file now gives %s",
                 cp.path.c_str(), was.key.c_str(), ValueText(was).c_str(),
                 ValueText(now[i]).c_str());
  }
}

void CheckInputs(const Checkpoint& cp) {
  for (const NotedFile& f : cp.inputs) {
    const int64_t size = FileSize(f.path);
    if (size == f.size) continue;
    if (size < 0)
      FatalError("Checkpoint %s was written for input file %s of %s; it is now missing",
                 cp.path.c_str(), f.path.c_str(), Bytes(f.size).c_str());
    if (f.size < 0)
      FatalError("Checkpoint %s was written without input file %s, which is now there",
                 cp.path.c_str(), f.path.c_str());
    FatalError("Checkpoint %s was written for input file %s of %s; it now has %s", cp.path.c_str(),
               f.path.c_str(), Bytes(f.size).c_str(), Bytes(size).c_str());
  }
}

// A file the checkpoint keeps: there, and of the size it had.
void CheckKept(const Checkpoint& cp, const char* what, const std::string& file, int64_t size,
               bool atLeast) {
  const int64_t now = FileSize(file);
  if (now < 0)
    FatalError("%s %s named by checkpoint %s is missing", what, file.c_str(), cp.path.c_str());
  if (now == size || (atLeast && now > size)) return;
  FatalError("%s %s named by checkpoint %s has %s instead of %s%s", what, file.c_str(),
             cp.path.c_str(), Bytes(now).c_str(), atLeast ? "at least " : "", Bytes(size).c_str());
}

// The grid the slides are images of: as the settings make it, or as the
// grid file gives it.
void CheckFTLEGrid(const Checkpoint& cp) {
  int32_t res[3] = {FTLE_CartMesh.XRes, FTLE_CartMesh.YRes, FTLE_CartMesh.ZRes};
  if (FTLE_GenerateMesh == 0) {
    const std::string path = Path_Data + FTLE_ICFile;
    File f = OpenFile(path, "rb");
    if (!f || !ReadInt32(f.get(), res[0]) || !ReadInt32(f.get(), res[1]) ||
        !ReadInt32(f.get(), res[2]))
      FatalError("Checkpoint %s was written for an FTLE grid file %s that can no longer be read",
                 cp.path.c_str(), path.c_str());
  }
  if (res[0] != cp.xres || res[1] != cp.yres || res[2] != cp.zres)
    FatalError(
        "Checkpoint %s was written for an FTLE grid of %d x %d x %d points; it now has "
        "%d x %d x %d",
        cp.path.c_str(), cp.xres, cp.yres, cp.zres, res[0], res[1], res[2]);
}

void CheckFTLE(const Checkpoint& cp) {
  if (cp.slides.size() != static_cast<size_t>(Output_TRes)) Damaged(cp);
  CheckFTLEGrid(cp);
  const int64_t image = int64_t{cp.xres} * cp.yres * cp.zres * int64_t{sizeof(FTLEPoint)};
  for (const SavedSlide& s : cp.slides) {
    if (s.where == 1 && s.size != image) Damaged(cp);
    if (s.where == 2) {
      if (s.size != image) Damaged(cp);
      CheckKept(cp, "Slide file", s.file, s.size, false);
    }
    // In files, every slide that has moved keeps its file until it is
    // written, and the one slide of a variation run until the end.
    const bool file = s.launch.Status == 1 || (s.launch.Status == 2 && FTLE_ComputeVariation == 1);
    if (!cp.slidesInMemory && (s.where == 2) != file) Damaged(cp);
  }
  if (cp.ftleNumOutput < 0) Damaged(cp);
}

void CheckTracers(const Checkpoint& cp) {
  if (cp.launches.size() != static_cast<size_t>(Trace_NumLaunchTimes) ||
      cp.traceNumOutput.size() != static_cast<size_t>(Output_TRes))
    Damaged(cp);
  for (const SavedLaunch& l : cp.launches)
    if (l.kept) CheckKept(cp, "Launch file", l.file, l.size, false);
  CheckKept(cp, "Tracer results file", cp.outFile, cp.outLength, true);
}

// A kept file back under its live name, sharing its storage with the
// checkpoint's version, which the run then never writes in place.
// A process sharing a run that it does not lead copies: its files are its own.
void PutBack(const std::string& kept, const std::string& live) {
  if (!RemoveFile(live) && errno != ENOENT) FatalError("Could not replace file %s", live.c_str());
  NoteCheckpointLink(live);
  if (LeadingProcess() && link(kept.c_str(), live.c_str()) == 0) return;
  // No hard links here: a copy.
  File in = OpenFile(kept, "rb");
  File out = OpenFile(live, "wb");
  if (!in || !out) FatalError("Could not restore file %s from %s", live.c_str(), kept.c_str());
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
    if (std::fwrite(buffer, 1, n, out.get()) != n)
      FatalError("Could not restore file %s from %s", live.c_str(), kept.c_str());
  if (std::ferror(in.get()) || !FinishFile(out))
    FatalError("Could not restore file %s from %s", live.c_str(), kept.c_str());
}

}  // namespace

Checkpoint LoadCheckpointToResume() {
  Checkpoint cp = ReadCheckpoint(CheckpointPath());
  CheckSettings(cp);
  // The rest follows from the settings; anything else is not what this
  // version writes.
  const int dir = Int_TimeDirection;
  if (cp.firstFrame != Data_FirstFrame || cp.lastFrame != Data_LastFrame ||
      static_cast<int64_t>(cp.frame - Data_FirstFrame) * dir < 0 ||
      static_cast<int64_t>(Data_LastFrame - cp.frame) * dir <= 0)
    Damaged(cp);
  const bool ftle = FTLE_Compute != 0, tracers = !ftle && Trace_Compute != 0;
  if (cp.ftle != ftle || cp.tracers != tracers || cp.velout != (VelOut_Compute != 0)) Damaged(cp);
  if (cp.velout && cp.veloutComplete.size() != static_cast<size_t>(Output_TRes)) Damaged(cp);
  CheckInputs(cp);
  if (ftle) CheckFTLE(cp);
  if (tracers) CheckTracers(cp);
  for (const NotedFile& f : cp.results)
    if (FileSize(f.path) != f.size)
      std::fprintf(stderr,
                   "Warning: result file %s, complete when the checkpoint was written, is missing "
                   "or has changed; it is not written again\n",
                   f.path.c_str());
  return cp;
}

int ResumeFrame(const Checkpoint& cp) {
  return cp.frame + Int_TimeDirection;
}

std::vector<int32_t> SlideStatuses(const Checkpoint& cp) {
  std::vector<int32_t> status;
  for (const SavedSlide& s : cp.slides) status.push_back(s.launch.Status);
  return status;
}

std::vector<int32_t> LaunchStatuses(const Checkpoint& cp) {
  std::vector<int32_t> status;
  for (const SavedLaunch& l : cp.launches) status.push_back(l.launch.Status);
  return status;
}

void RestoreFTLE(const Checkpoint& cp) {
  FTLE_NumOutput = cp.ftleNumOutput;
  if (FTLE_SlidesInMemory) {
    std::vector<const char*> images(cp.slides.size(), nullptr);
    for (size_t n = 0; n < cp.slides.size(); ++n)
      if (cp.slides[n].where == 1) images[n] = cp.bytes.data() + cp.slides[n].image;
    RestoreFTLESlideImages(images);
    return;
  }
  for (size_t n = 0; n < cp.slides.size(); ++n)
    if (cp.slides[n].where == 2) PutBack(cp.slides[n].file, FTLESlideFileName(static_cast<int>(n)));
}

void RestoreTracers(const Checkpoint& cp) {
  for (size_t n = 0; n < cp.launches.size(); ++n)
    if (cp.launches[n].kept)
      PutBack(cp.launches[n].file,
              Format("%s.%d.bin", Trace_LaunchFilePrefix.c_str(), static_cast<int>(n)));
  PutBack(cp.outFile, Trace_OutFile);
  // What the run wrote after the checkpoint goes: it is written again.
  if (truncate(WritePath(Trace_OutFile).c_str(), static_cast<off_t>(cp.outLength)) != 0)
    FatalError("Could not restore file %s from %s", Trace_OutFile.c_str(), cp.outFile.c_str());
  AppendToTraceOutFile();
  Trace_NextOutputTime = cp.nextOutputTime;
  Trace_OutputIndex = cp.outputIndex;
  Trace_NumTracers = cp.numTracers;
  Trace_OutLastIndex = cp.outLastIndex;
  for (size_t k = 0; k < cp.traceNumOutput.size(); ++k) Trace_NumOutput[k] = cp.traceNumOutput[k];
}

void RestoreVelocityOutput(const Checkpoint& cp) {
  for (size_t k = 0; k < cp.veloutComplete.size(); ++k) VelOut_Complete[k] = cp.veloutComplete[k];
}

void RestoreRunRecords(const Checkpoint& cp) {
  // The files noted before the checkpoint come first, as in the run that
  // wrote it; those its set-up noted again are among them.
  std::vector<NotedFile> inputs = Run_InputFiles, results = Run_ResultFiles;
  ResetNotedFiles();
  for (const NotedFile& f : cp.inputs) NoteInputFile(f.path);
  for (const NotedFile& f : inputs) NoteInputFile(f.path);
  for (const NotedFile& f : cp.results) NoteResultFile(f.path);
  for (const NotedFile& f : results) NoteResultFile(f.path);
  Resume_Generation = cp.generation;
  AdoptCheckpoint(cp);
  for (const std::string& f : LiveTemporaryFiles()) NoteCheckpointLink(f);
}

std::vector<std::string> LiveTemporaryFiles() {
  std::vector<std::string> live;
  if (FTLE_Compute) {
    for (int n = 0; n < Output_TRes; ++n) live.push_back(FTLESlideFileName(n));
  } else if (Trace_Compute) {
    for (int n = 0; n < Trace_NumLaunchTimes; ++n)
      live.push_back(Format("%s.%d.bin", Trace_LaunchFilePrefix.c_str(), n));
    live.push_back(Trace_OutFile);
  }
  return live;
}

void RemoveStrayKeptFiles() {
  if (!LeadingProcess()) return;
  // Kept files are named after their live file, with ".ckpt" and the
  // generation; those of a checkpoint that was never completed (or whose
  // successor was, before they were deleted) are kept by none.
  std::set<std::string> live, kept;
  for (const std::string& f : LiveTemporaryFiles()) live.insert(f);
  for (const std::string& f : KeptFilesOnDisk()) kept.insert(f);
  for (const std::string& f : EarlierKeptFiles()) kept.insert(f);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Path_Data, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t mark = name.rfind(".ckpt");
    if (mark == std::string::npos || mark + 5 == name.size() ||
        name.find_first_not_of("0123456789", mark + 5) != std::string::npos)
      continue;
    const std::string path = Path_Data + name;
    if (live.count(path.substr(0, Path_Data.size() + mark)) && !kept.count(path))
      std::remove(path.c_str());
  }
}
