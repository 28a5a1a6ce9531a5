// resume.h: checkpoints of a run and the resumption of an interrupted one,
// and the run's control between intervals: stop signals, the time limit and
// the progress line.
//
// A checkpoint is one file in the output folder, <prefix>.checkpoint, with
// what a run needs to go on after the frame interval it was written at: the
// settings and input files it was written for, the interval, the state of
// each analysis and the results that were complete. Slides kept in memory are
// in the checkpoint itself; the temporary files that later intervals rewrite
// (slide files, launch files) are kept beside theirs as hard links named
// <file>.ckpt<generation>, and the tracers' results file, which only grows, by
// its length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"

// ---- The checkpoint file ---------------------------------------------------------------

// CRC-32C (Castagnoli) of bytes, continuing from crc (0 to start); the
// second always by table, whatever the processor has.
uint32_t Crc32c(const void* data, size_t size, uint32_t crc = 0);
uint32_t Crc32cPortable(const void* data, size_t size, uint32_t crc = 0);

// The checkpoint's own name and its two companions in the output folder:
// the name a new checkpoint is written under, and the name the previous one
// is kept under while it is replaced (so that its storage can be reused).
std::string CheckpointPath();
std::string CheckpointTempPath();
std::string CheckpointOldPath();
// The name a checkpoint of this generation keeps a temporary file under.
std::string VersionedName(const std::string& file, int64_t generation);

// One entry of the parameter file as it was read.
struct SavedSetting {
  std::string key;
  int32_t type;  // 0 integer, 1 real, 2 string
  int32_t integer = 0;
  double real = 0;
  std::string text;
};

// A temporary file a checkpoint keeps: the live file and its kept version.
struct KeptFile {
  std::string live;
  std::string kept;
  int64_t size;
};

struct SavedSlide {
  Launch launch;
  int32_t where;     // 0 no image, 1 in the checkpoint, 2 in a kept slide file
  size_t image = 0;  // where == 1: offset of the image in the checkpoint's bytes
  std::string file;  // where == 2: the kept file
  int64_t size = 0;  // where == 2: its size
};

struct SavedLaunch {
  Launch launch;
  bool kept;         // the launch file is kept (every launch that has moved)
  std::string file;  // the kept file
  int64_t size = 0;
};

// A checkpoint as read back. Offsets point into bytes, the whole file.
struct Checkpoint {
  std::string path;
  std::vector<char> bytes;
  std::string version;
  std::vector<SavedSetting> settings;
  int32_t firstFrame = 0, lastFrame = 0;
  int32_t frame = 0;  // the last completed interval is the pass from this frame
  int64_t generation = 0;
  std::vector<NotedFile> inputs;
  std::vector<NotedFile> results;
  bool ftle = false, tracers = false, velout = false;
  // FTLE
  bool slidesInMemory = false;
  int32_t xres = 0, yres = 0, zres = 0;
  int32_t ftleNumOutput = 0;
  std::vector<SavedSlide> slides;
  // Tracers
  std::vector<SavedLaunch> launches;
  double nextOutputTime = 0;
  int32_t outputIndex = 0, numTracers = 0, outLastIndex = 0;
  std::vector<int32_t> traceNumOutput;
  std::string outFile;  // the kept tracer results file
  int64_t outLength = 0;
  // Velocity output
  std::vector<int32_t> veloutComplete;

  // Every temporary file it keeps.
  std::vector<std::string> KeptFiles() const;
};

// Reads and checks a checkpoint file: refuses (FatalError) one that is
// missing, truncated, damaged or from another version. Touches nothing.
Checkpoint ReadCheckpoint(const std::string& path);
// The same for bytes already in memory; and without the FatalError: the
// refusal, or empty for a checkpoint that can be read.
Checkpoint ParseCheckpoint(const std::string& path, std::vector<char> bytes);
std::string ParseCheckpointBytes(const std::string& path, std::vector<char> bytes, Checkpoint& cp);

// ---- Settings ----------------------------------------------------------------------------

// Keeps the settings as ReadInParameters read them, before any check or
// derivation changes them, for the checkpoints to record and compare.
void NoteSettingsAsRead();
extern std::vector<SavedSetting> Resume_SettingsAsRead;

// ---- Writing checkpoints -------------------------------------------------------------------

// The generation of the last checkpoint begun or resumed from (0: none).
extern int64_t Resume_Generation;

// Writes a checkpoint after the pass from `frame`. With wait false the file is
// written on a thread of its own while the run goes on (a checkpoint still
// being written is waited for first); with wait true it is on disk when this
// returns. False, with the reason in `error`, when the checkpoint could not
// be written; the previous one is then still valid.
bool WriteCheckpoint(int frame, bool wait, std::string& error);
// Waits for the checkpoints still being written; false with the reason when
// one failed.
bool WaitForCheckpoint(std::string& error);
// The files the checkpoint on disk keeps (call after WaitForCheckpoint).
std::vector<std::string> KeptFilesOnDisk();
// Seconds the longest checkpoint so far took, from the end of its interval
// until it was on disk.
double LongestCheckpointSeconds();
// After a complete run: the checkpoint, its companions and the files it keeps
// are deleted.
void DeleteCheckpoint();

// A fresh run whose output folder holds a checkpoint of the same name warns
// about it and takes over the files it keeps, deleting them with its own.
void NoteEarlierCheckpoint();

// ---- Resuming ------------------------------------------------------------------------------

// The checkpoint to resume from, read and checked against the run's settings,
// input files and the files it keeps: every refusal is a FatalError, before
// anything is written.
Checkpoint LoadCheckpointToResume();
// The frame the resumed run's frame window starts from.
int ResumeFrame(const Checkpoint& cp);
// After the set-up of each analysis (ResumeFTLEArray, ResumeTracers,
// InitializeVelocityOutput): its state put back as the checkpoint has it.
void RestoreFTLE(const Checkpoint& cp);
void RestoreTracers(const Checkpoint& cp);
void RestoreVelocityOutput(const Checkpoint& cp);
// Last: the noted files and the generation, and the checkpoint is the one
// on disk for the checkpoints to come (AdoptCheckpoint).
void RestoreRunRecords(const Checkpoint& cp);
void AdoptCheckpoint(const Checkpoint& cp);
// The temporary files of the run that checkpoints keep versions of.
std::vector<std::string> LiveTemporaryFiles();
// At the end of set-up: kept files that no checkpoint names any more, left
// by a run that stopped while it wrote one, are deleted.
void RemoveStrayKeptFiles();
// The files kept by the checkpoint of an earlier run that a fresh run
// replaces (NoteEarlierCheckpoint).
std::vector<std::string> EarlierKeptFiles();
// The statuses of the checkpoint's slides and launches, for the set-ups.
std::vector<int32_t> SlideStatuses(const Checkpoint& cp);
std::vector<int32_t> LaunchStatuses(const Checkpoint& cp);

// Every global of the checkpoints back to its state before a run (a
// checkpoint still being written is waited for).
void ResetResume();

// ---- Run control ---------------------------------------------------------------------------

// SIGINT and SIGTERM: the first is remembered (StopSignal), the second ends
// the process at once with status 128 + its number.
void InstallStopSignals();
int StopSignal();  // 0 while none came

// Whether a run that has taken `elapsed` seconds so far, whose longest
// interval took `longest` and whose checkpoint takes `checkpoint`, must stop
// now to end within `limit` seconds.
bool TimeLimitReached(double elapsed, double longest, double checkpoint, double limit);

// The progress line, on standard error while it is a terminal: interval
// `done` of `total`, the points per second of the last interval and the time
// left at the mean pace so far.
std::string ProgressText(int done, int total, double pointsPerSecond, double secondsLeft);
