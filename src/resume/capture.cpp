// Writing checkpoints. At the end of an interval the run's state is copied
// into the checkpoint's bytes and the temporary files that later intervals
// rewrite are kept as hard links; the file itself is then written on a
// thread of its own while the run goes on: the files it depends on are seen
// to disk, the checkpoint is written under a temporary name, seen to disk and
// renamed, and only then are the files of the checkpoint before it deleted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "common/parallel.h"
#include "control/control.h"
#include "control/parameter_table.h"
#include "ftle/ftle.h"
#include "resume/checkpoint_bytes.h"
#include "resume/resume.h"
#include "tracers/tracers.h"
#include "velout/velout.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string Reason(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Sees a file (or folder) to disk; empty, or the reason it failed.
std::string Sync(const std::string& path, bool folder) {
  const int fd = open(path.c_str(), O_RDONLY | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return Reason("could not open", path);
  const bool ok = fsync(fd) == 0;
  const std::string why = ok ? "" : Reason("could not flush", path);
  close(fd);
  return why;
}

bool CopyFile(const std::string& from, const std::string& to) {
  File in = OpenFile(from, "rb");
  File out = OpenFile(to, "wb");
  if (!in || !out) return false;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
    if (std::fwrite(buffer, 1, n, out.get()) != n) return false;
  return std::ferror(in.get()) == 0 && FinishFile(out);
}

// One job for the writing thread: the bytes of the checkpoint (its header
// still without the checksum), and the files to see to disk before it
// counts.
struct Job {
  checkpoint_bytes::Buffer bytes;
  std::string path, temp, old;
  std::vector<std::string> sync;         // files the checkpoint depends on
  std::vector<std::string> syncFolders;  // folders that got new names for it
  std::vector<std::string> kept;         // the files it keeps
  size_t results = 0;                    // results it lists (and sees to disk)
  double captureSeconds = 0;
};

// Sees the files the checkpoint depends on to disk, then writes it under
// the temporary name, sees it to disk and renames it into place; empty, or
// the reason it failed (the previous checkpoint is then still the valid
// one).
std::string WriteAndRename(Job& job) {
  using checkpoint_bytes::kHeaderSize;
  const uint32_t crc = Crc32c(job.bytes.data() + kHeaderSize, job.bytes.size() - kHeaderSize);
  std::memcpy(job.bytes.data() + 20, &crc, 4);
  for (const std::string& f : job.sync) {
    const std::string why = Sync(f, false);
    if (!why.empty()) return why;
  }
  for (const std::string& d : job.syncFolders) {
    const std::string why = Sync(d, true);
    if (!why.empty()) return why;
  }
  // The temporary name holds the storage of the checkpoint before last,
  // which is overwritten in place: a file of blocks already allocated is
  // written much faster than a new one.
  const int fd = open(job.temp.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return Reason("could not open", job.temp);
  size_t done = 0;
  while (done < job.bytes.size()) {
    const ssize_t n =
        pwrite(fd, job.bytes.data() + done, job.bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) {
      const std::string why = Reason("could not write", job.temp);
      close(fd);
      return why;
    }
    done += static_cast<size_t>(n);
  }
  if (ftruncate(fd, static_cast<off_t>(job.bytes.size())) != 0 || fdatasync(fd) != 0) {
    const std::string why = Reason("could not write", job.temp);
    close(fd);
    return why;
  }
  if (close(fd) != 0) return Reason("could not write", job.temp);
  // The checkpoint being replaced keeps a second name until the new one is
  // in place, so that its storage can take the temporary name afterwards.
  std::remove(job.old.c_str());
  const bool keepOld = link(job.path.c_str(), job.old.c_str()) == 0;
  if (std::rename(job.temp.c_str(), job.path.c_str()) != 0) {
    const std::string why = Reason("could not rename", job.temp);
    if (keepOld) std::remove(job.old.c_str());
    return why;
  }
  return "";
}

// What became of a job: written and in place (`why` then says that the
// folder could not be flushed, so the one before may come back after a power
// cut), or not (`why` says why; the previous checkpoint is still the valid
// one).
struct Written {
  bool inPlace;
  std::string why;
};

Written Commit(Job& job) {
  const std::string why = WriteAndRename(job);
  if (!why.empty()) return {false, why};
  // Now the checkpoint is the new one; once the folder says so on disk, the
  // old one's storage may be reused.
  const bool keepOld = FileSize(job.old) >= 0;
  const std::string folder = Sync(Folder(job.path), true);
  if (!folder.empty()) {
    if (keepOld) std::remove(job.old.c_str());
    return {true, folder};
  }
  if (keepOld) std::rename(job.old.c_str(), job.temp.c_str());
  return {true, ""};
}

// The writing thread and what it knows of the checkpoint on disk. Jobs are
// written in order; the next may be taken while one is written, so that a
// checkpoint that takes longer than an interval now and then does not hold
// the run.
class Writer {
 public:
  ~Writer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Waits until every job is written; false, with the first failure since
  // the last call, when one failed.
  bool Wait(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !writing_; });
    return TakeFailure(error);
  }

  // False, with it, when a job failed since the last call; does not wait.
  bool Failure(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    return TakeFailure(error);
  }

  // Waits until fewer than `depth` jobs are queued or being written.
  void WaitBelow(size_t depth) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return queue_.size() + (writing_ ? 1 : 0) < depth; });
  }

  void Submit(Job&& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    queue_.push_back(std::move(job));
    lock.unlock();
    wake_.notify_all();
  }

  // The storage of a job written, for the next one to fill.
  checkpoint_bytes::Buffer TakeSpare() {
    std::lock_guard<std::mutex> lock(mutex_);
    checkpoint_bytes::Buffer spare;
    if (!spares_.empty()) {
      spare.swap(spares_.back());
      spares_.pop_back();
    }
    return spare;
  }

  double Longest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return longest_;
  }

  // The checkpoint on disk: the files it keeps and the results it saw to
  // disk; and files no checkpoint keeps any more, deleted once a new one is
  // on disk.
  std::vector<std::string> Committed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return committed_;
  }
  size_t SyncedResults() {
    std::lock_guard<std::mutex> lock(mutex_);
    return syncedResults_;
  }
  std::vector<std::string> Superseded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return superseded_;
  }
  void Adopt(std::vector<std::string> committed, size_t results,
             std::vector<std::string> superseded) {
    std::lock_guard<std::mutex> lock(mutex_);
    committed_ = std::move(committed);
    syncedResults_ = results;
    superseded_ = std::move(superseded);
  }

 private:
  bool TakeFailure(std::string& error) {
    if (failure_.empty()) return true;
    error = failure_;
    failure_.clear();
    return false;
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, with nothing left to write
      Job job = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
      lock.unlock();
      const Clock::time_point start = Clock::now();
      const Written written = Commit(job);
      const double seconds =
          job.captureSeconds + std::chrono::duration<double>(Clock::now() - start).count();
      std::vector<std::string> obsolete;
      lock.lock();
      if (written.inPlace && written.why.empty()) {
        // The checkpoint before no longer counts: its files go.
        obsolete = std::move(committed_);
        obsolete.insert(obsolete.end(), superseded_.begin(), superseded_.end());
        superseded_.clear();
      } else if (written.inPlace) {
        // It may still come back: its files go with the next one.
        superseded_.insert(superseded_.end(), committed_.begin(), committed_.end());
      } else {
        obsolete = std::move(job.kept);
      }
      if (written.inPlace) {
        committed_ = std::move(job.kept);
        syncedResults_ = std::max(syncedResults_, job.results);
      }
      if (!written.why.empty() && failure_.empty()) failure_ = written.why;
      longest_ = std::max(longest_, seconds);
      if (spares_.size() < 2) spares_.push_back(std::move(job.bytes));
      lock.unlock();
      for (const std::string& f : obsolete) std::remove(f.c_str());
      lock.lock();
      writing_ = false;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::thread thread_;
  std::deque<Job> queue_;
  bool writing_ = false;
  bool stopping_ = false;
  std::string failure_;
  std::vector<checkpoint_bytes::Buffer> spares_;
  double longest_ = 0;
  std::vector<std::string> committed_, superseded_;
  size_t syncedResults_ = 0;
};

Writer& TheWriter() {
  static Writer writer;
  return writer;
}

int64_t GridBytes() {
  const CartMesh& m = FTLE_CartMesh;
  return int64_t{m.XRes} * m.YRes * m.ZRes * static_cast<int64_t>(sizeof(FTLEPoint));
}

// Keeps a temporary file under its checkpoint name: a hard link, or a copy
// where the file system has none. -1 when neither worked.
int64_t Keep(const std::string& live, const std::string& kept) {
  std::remove(kept.c_str());
  NoteCheckpointLink(live);
  if (link(live.c_str(), kept.c_str()) != 0 && !CopyFile(live, kept)) return -1;
  return FileSize(kept);
}

// At least the bytes a checkpoint now takes: its slide images, and its
// lists of files (with room for the other fields).
size_t Room() {
  size_t room = 1 << 16;
  for (const NotedFile& f : Run_InputFiles) room += f.path.size() + 16;
  for (const NotedFile& f : Run_ResultFiles) room += f.path.size() + 16;
  if (FTLE_Compute && FTLE_SlidesInMemory)
    for (const Launch& s : FTLE_Launches)
      if (s.Status == 1) room += static_cast<size_t>(GridBytes());
  return room;
}

bool SlideFileKept(const Launch& s) {
  return !FTLE_SlidesInMemory && (s.Status == 1 || (s.Status == 2 && FTLE_ComputeVariation == 1));
}

void PutLaunch(checkpoint_bytes::Writer& w, const Launch& l) {
  w.F64(l.StartTime);
  w.F64(l.EndTime);
  w.I32(l.Status);
}

void PutNotedFiles(checkpoint_bytes::Writer& w, const std::vector<NotedFile>& files) {
  w.U32(static_cast<uint32_t>(files.size()));
  for (const NotedFile& f : files) {
    w.Str(f.path);
    w.I64(f.size);
  }
}

// The image of a slide kept in memory, copied in the slide-file layout: k
// fastest, then j, then i; each block of records to its own place, so on
// all threads, a few hundred records at a time.
void PutImage(checkpoint_bytes::Writer& w, checkpoint_bytes::Buffer& bytes, int n) {
  const FTLEGrid& image = FTLESlideImage(n);
  const int64_t records = image.size();
  w.U64(static_cast<uint64_t>(records) * sizeof(FTLEPoint));
  const size_t at = w.Reserve(static_cast<size_t>(records) * sizeof(FTLEPoint));
  char* to = bytes.data() + at;
  constexpr int64_t kRecordsAtOnce = 256;
  ParallelForPieces(records, kRecordsAtOnce, [&](int64_t first, int64_t count) {
    FTLEPoint buffer[kRecordsAtOnce];
    image.ToFileOrder(first, count, buffer);
    std::memcpy(to + static_cast<size_t>(first) * sizeof(FTLEPoint), buffer,
                static_cast<size_t>(count) * sizeof(FTLEPoint));
  });
}

// Builds the job for the checkpoint after the pass from `frame`; false, with
// the reason, when the files it needs could not be kept.
bool Capture(int frame, Job& job, std::string& error) {
  job.path = CheckpointPath();
  job.temp = CheckpointTempPath();
  job.old = CheckpointOldPath();
  const int64_t generation = ++Resume_Generation;
  bool newNames = false;
  const auto keep = [&](const std::string& live, std::string& kept, int64_t& size) {
    kept = VersionedName(live, generation);
    size = Keep(live, kept);
    if (size < 0) {
      error = Reason("could not keep", live);
      return false;
    }
    job.kept.push_back(kept);
    job.sync.push_back(kept);
    newNames = true;
    return true;
  };

  // Room for everything at once: the images of the slides in memory are
  // most of it, and a vector that grows copies them over again.
  checkpoint_bytes::Buffer& bytes = job.bytes;
  bytes.clear();
  const size_t room = Room();
  // Slack, so that the storage of the last checkpoint is reused as the
  // lists of files grow: a new allocation of that size is new memory.
  if (bytes.capacity() < room && !TryGrow([&] { bytes.reserve(room + room / 8); })) {
    error = "not enough memory for it";
    return false;
  }

  checkpoint_bytes::Writer w(bytes);
  w.Raw(checkpoint_bytes::kMagic, sizeof checkpoint_bytes::kMagic);
  w.U32(checkpoint_bytes::kFormatVersion);
  w.U32(0);  // the checksum, once the body is complete
  w.U64(0);  // the body's length, likewise
  w.Str(ProgramVersion());
  w.U32(static_cast<uint32_t>(Resume_SettingsAsRead.size()));
  for (const SavedSetting& s : Resume_SettingsAsRead) {
    w.Str(s.key);
    w.U8(static_cast<uint8_t>(s.type));
    if (s.type == 0) {
      w.I32(s.integer);
    } else if (s.type == 1) {
      w.F64(s.real);
    } else {
      w.Str(s.text);
    }
  }
  w.I32(Data_FirstFrame);
  w.I32(Data_LastFrame);
  w.I32(frame);
  w.I64(generation);
  PutNotedFiles(w, Run_InputFiles);
  PutNotedFiles(w, Run_ResultFiles);
  const bool ftle = FTLE_Compute != 0, tracers = !ftle && Trace_Compute != 0;
  const bool velout = VelOut_Compute != 0;
  w.U8(static_cast<uint8_t>((ftle ? 1 : 0) | (tracers ? 2 : 0) | (velout ? 4 : 0)));

  if (ftle) {
    const CartMesh& m = FTLE_CartMesh;
    w.U8(FTLE_SlidesInMemory ? 1 : 0);
    w.I32(m.XRes);
    w.I32(m.YRes);
    w.I32(m.ZRes);
    w.I32(FTLE_NumOutput);
    w.U32(static_cast<uint32_t>(FTLE_Launches.size()));
    for (size_t n = 0; n < FTLE_Launches.size(); ++n) {
      const Launch& s = FTLE_Launches[n];
      PutLaunch(w, s);
      if (FTLE_SlidesInMemory && s.Status == 1) {
        w.U8(1);
        PutImage(w, bytes, static_cast<int>(n));
      } else if (SlideFileKept(s)) {
        std::string kept;
        int64_t size;
        if (!keep(FTLESlideFileName(static_cast<int>(n)), kept, size)) return false;
        w.U8(2);
        w.Str(kept);
        w.I64(size);
      } else {
        w.U8(0);
      }
    }
  }
  if (tracers) {
    w.U32(static_cast<uint32_t>(Trace_Launches.size()));
    for (size_t n = 0; n < Trace_Launches.size(); ++n) {
      const Launch& l = Trace_Launches[n];
      PutLaunch(w, l);
      if (l.Status == 0) {
        w.U8(0);
        continue;
      }
      std::string kept;
      int64_t size;
      if (!keep(Format("%s.%d.bin", Trace_LaunchFilePrefix.c_str(), static_cast<int>(n)), kept,
                size))
        return false;
      w.U8(1);
      w.Str(kept);
      w.I64(size);
    }
    w.F64(Trace_NextOutputTime);
    w.I32(Trace_OutputIndex);
    w.I32(Trace_NumTracers);
    w.I32(Trace_OutLastIndex);
    w.U32(static_cast<uint32_t>(Trace_NumOutput.size()));
    int64_t written = 0;
    for (const int count : Trace_NumOutput) {
      w.I32(count);
      written += count;
    }
    // The results file only grows: the checkpoint shares it and records how
    // much of it is the run's so far.
    if (!Trace_OutStream || std::fflush(Trace_OutStream.get()) != 0) {
      error = Reason("could not write", Trace_OutFile);
      return false;
    }
    std::string kept;
    int64_t size;
    if (!keep(Trace_OutFile, kept, size)) return false;
    if (size < 24 * written) {
      error = "the tracer results file " + Trace_OutFile + " is shorter than the run wrote it";
      return false;
    }
    w.Str(kept);
    w.I64(24 * written);
  }
  if (velout) {
    w.U32(static_cast<uint32_t>(VelOut_Complete.size()));
    for (const int done : VelOut_Complete) w.U8(done ? 1 : 0);
  }
  const uint64_t length = bytes.size() - checkpoint_bytes::kHeaderSize;
  std::memcpy(bytes.data() + 24, &length, 8);

  // The results since the checkpoint on disk; their folder is seen to disk
  // with the checkpoint's own name.
  for (size_t r = TheWriter().SyncedResults(); r < Run_ResultFiles.size(); ++r)
    job.sync.push_back(Run_ResultFiles[r].path);
  job.results = Run_ResultFiles.size();
  if (newNames) job.syncFolders.push_back(Path_Data);
  return true;
}

}  // namespace

void NoteSettingsAsRead() {
  Resume_SettingsAsRead.clear();
  for (const ParameterEntry& e : ParameterTable()) {
    SavedSetting s;
    s.key = e.key;
    switch (e.type) {
      case ParameterType::Int:
        s.type = 0;
        s.integer = *static_cast<const int*>(e.target);
        break;
      case ParameterType::Real:
        s.type = 1;
        s.real = *static_cast<const double*>(e.target);
        break;
      case ParameterType::String:
        s.type = 2;
        s.text = *static_cast<const std::string*>(e.target);
        break;
    }
    Resume_SettingsAsRead.push_back(std::move(s));
  }
}

// In a shared run the leader alone writes checkpoints: it holds the state of
// every process.
bool WaitForCheckpoint(std::string& error) {
  if (!LeadingProcess()) return true;
  return TheWriter().Wait(error);
}

bool WriteCheckpoint(int frame, bool wait, std::string& error) {
  if (!LeadingProcess()) return true;
  Writer& writer = TheWriter();
  std::string before;
  const bool previous = wait ? writer.Wait(before) : writer.Failure(before);
  // A checkpoint may be taken while two before it are still being written,
  // as long as together they take at most a GiB.
  writer.WaitBelow(std::clamp<size_t>((size_t{1} << 30) / Room(), 1, 3));
  const Clock::time_point start = Clock::now();
  Job job;
  job.bytes = writer.TakeSpare();
  std::string why;
  if (!Capture(frame, job, why)) {
    for (const std::string& f : job.kept) std::remove(f.c_str());
    error = why;
    return false;
  }
  job.captureSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.Submit(std::move(job));
  if (wait) return writer.Wait(error);
  if (!previous) error = before;
  return previous;
}

std::vector<std::string> KeptFilesOnDisk() {
  return TheWriter().Committed();
}

std::vector<std::string> EarlierKeptFiles() {
  return TheWriter().Superseded();
}

void AdoptCheckpoint(const Checkpoint& cp) {
  TheWriter().Adopt(cp.KeptFiles(), cp.results.size(), {});
}

double LongestCheckpointSeconds() {
  return TheWriter().Longest();
}

void DeleteCheckpoint() {
  if (!LeadingProcess()) return;
  std::string ignored;
  TheWriter().Wait(ignored);
  for (const std::string& f : {CheckpointPath(), CheckpointTempPath(), CheckpointOldPath()})
    std::remove(f.c_str());
  for (const std::string& f : TheWriter().Committed()) std::remove(f.c_str());
  for (const std::string& f : TheWriter().Superseded()) std::remove(f.c_str());
  TheWriter().Adopt({}, 0, {});
}

void ResetResume() {
  std::string ignored;
  TheWriter().Wait(ignored);
  TheWriter().Adopt({}, 0, {});
  Resume_SettingsAsRead.clear();
  Resume_Generation = 0;
}

void NoteEarlierCheckpoint() {
  const std::string path = CheckpointPath();
  if (FileSize(path) < 0) return;
  std::fprintf(stderr,
               "Warning: %s is the checkpoint of an interrupted run; this run starts from the "
               "beginning and replaces it (--resume goes on from a checkpoint)\n",
               path.c_str());
  File f = OpenFile(path, "rb");
  std::vector<char> bytes;
  const int64_t size = f ? BytesLeft(f.get()) : -1;
  if (size < 0 || !TryGrow([&] { bytes.resize(static_cast<size_t>(size)); }) ||
      (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()))
    return;
  Checkpoint cp;
  if (!ParseCheckpointBytes(path, std::move(bytes), cp).empty()) return;
  // Until this run's first checkpoint replaces it, that one stays valid: the
  // files it keeps are never written in place.
  const std::vector<std::string> earlierKept = cp.KeptFiles();
  TheWriter().Adopt({}, 0, earlierKept);
  for (const std::string& kept : earlierKept) {
    const size_t mark = kept.rfind(".ckpt");
    if (mark != std::string::npos) NoteCheckpointLink(kept.substr(0, mark));
  }
  Resume_Generation = std::max(Resume_Generation, cp.generation);
}
