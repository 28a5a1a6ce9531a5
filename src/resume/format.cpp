// Reading a checkpoint back: the header, the checksum and the body, each
// checked before anything in it is believed.
#include <cerrno>
#include <cstdio>

#include "control/control.h"
#include "resume/checkpoint_bytes.h"
#include "resume/resume.h"

namespace {

using checkpoint_bytes::kHeaderSize;

std::string Damaged(const std::string& path) {
  return "Checkpoint " + path + " is damaged";
}

// Only the range is checked here; whether a status fits the rest of its record is tested at the
// end of ParseCheckpointBytes.
bool ValidStatus(int32_t s) {
  return s == 0 || s == 1 || s == 2;
}

// Takes the 20 bytes that slide and tracer records both begin with. The reads must stay in this
// order, and fields of Launch not set here stay zero.
Launch ReadLaunch(checkpoint_bytes::Reader& in) {
  Launch l{};
  l.StartTime = in.F64();
  l.EndTime = in.F64();
  l.Status = in.I32();
  return l;
}

void ReadNotedFiles(checkpoint_bytes::Reader& in, std::vector<NotedFile>& files) {
  // An entry takes at least 12 bytes, a u32 path length and an i64 size, so a damaged count fails
  // here instead of making reserve ask for a huge block.
  const uint32_t n = in.Count(12);
  files.reserve(n);
  for (uint32_t i = 0; i < n && in.ok(); ++i) {
    NotedFile f;
    f.path = in.Str();
    f.size = in.I64();
    files.push_back(std::move(f));
  }
}

}  // namespace

// The first enabled analysis names the checkpoint, FTLE before tracers before velocity output, so
// the path depends on the current settings: they must be loaded before this is called, and turning
// on FTLE in a tracer run changes it.
std::string CheckpointPath() {
  std::string prefix = Data_InFilePrefix;
  if (FTLE_Compute) {
    prefix = FTLE_OutFilePrefix;
  } else if (Trace_Compute) {
    prefix = Trace_OutFilePrefix;
  } else if (VelOut_Compute) {
    prefix = VelOut_FilePrefix;
  }
  return Path_Output + prefix + ".checkpoint";
}

std::string CheckpointTempPath() {
  return CheckpointPath() + ".tmp";
}

std::string CheckpointOldPath() {
  return CheckpointPath() + ".old";
}

// The generation keeps copies from different checkpoints apart: "a.bin" at generation 7 becomes
// "a.bin.ckpt7".
std::string VersionedName(const std::string& file, int64_t generation) {
  return file + ".ckpt" + std::to_string(generation);
}

// Lists the files this checkpoint needs beside itself. Slides with where 1 add nothing, as their
// images lie inside the checkpoint.
std::vector<std::string> Checkpoint::KeptFiles() const {
  std::vector<std::string> files;
  for (const SavedSlide& s : slides)
    if (s.where == 2) files.push_back(s.file);
  for (const SavedLaunch& l : launches)
    if (l.kept) files.push_back(l.file);
  if (tracers && !outFile.empty()) files.push_back(outFile);
  return files;
}

Checkpoint ReadCheckpoint(const std::string& path) {
  File f = OpenFile(path, "rb");
  // errno is tested straight after the open, before another call can change it.
  if (!f && errno == ENOENT) FatalError("There is no checkpoint %s to resume from", path.c_str());
  if (!f) FatalError("Could not read checkpoint %s", path.c_str());
  std::vector<char> bytes;
  const int64_t size = BytesLeft(f.get());
  // The size comes from the file, so failing to get that much memory is reported as a failed read.
  if (size < 0 || !TryGrow([&] { bytes.resize(static_cast<size_t>(size)); }))
    FatalError("Could not read checkpoint %s", path.c_str());
  // An empty file skips the read and is refused as truncated by the parser.
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    FatalError("Could not read checkpoint %s", path.c_str());
  return ParseCheckpoint(path, std::move(bytes));
}

// Returns an empty string on success, otherwise the reason for refusal. cp is untouched until the
// header and checksum pass; a later refusal can leave it partly filled, so use it only after an
// empty return.
std::string ParseCheckpointBytes(const std::string& path, std::vector<char> bytes, Checkpoint& cp) {
  using checkpoint_bytes::kMagic;
  const size_t size = bytes.size();
  // A file cut inside its header is truncated as long as what is there is
  // what a header starts with.
  const size_t magic = std::min(size, sizeof kMagic);
  if (magic > 0 && std::memcmp(bytes.data(), kMagic, magic) != 0) return Damaged(path);
  if (size < kHeaderSize) return "Checkpoint " + path + " is truncated";
  uint32_t format, crc;
  uint64_t length;
  std::memcpy(&format, bytes.data() + 16, 4);
  std::memcpy(&crc, bytes.data() + 20, 4);
  std::memcpy(&length, bytes.data() + 24, 8);
  // Tested before the length and checksum, so that a file in another format is reported as such
  // and not as damaged.
  if (format != checkpoint_bytes::kFormatVersion)
    return Format(
        "Checkpoint %s is from another version of tarnwell (checkpoint format %u; this "
        "one reads format %u)",
        path.c_str(), format, checkpoint_bytes::kFormatVersion);
  // Subtracting the header from size, which is known to be at least 32, avoids the overflow that
  // adding it to a corrupt length could cause. With a 100-byte file the body has 68 bytes: a
  // length of 80 means truncated, 60 means damaged.
  if (length > size - kHeaderSize) return "Checkpoint " + path + " is truncated";
  if (length < size - kHeaderSize) return Damaged(path);
  if (Crc32c(bytes.data() + kHeaderSize, length) != crc) return Damaged(path);

  cp = Checkpoint{};
  cp.path = path;
  checkpoint_bytes::Reader in(bytes.data(), size, kHeaderSize);
  cp.version = in.Str();
  if (in.ok() && cp.version != ProgramVersion())
    return "Checkpoint " + path + " is from another version of tarnwell (" + cp.version +
           "; this is " + ProgramVersion() + ")";

  const uint32_t settings = in.Count(6);
  for (uint32_t i = 0; i < settings && in.ok(); ++i) {
    SavedSetting s;
    s.key = in.Str();
    s.type = in.U8();
    if (s.type == 0) {
      s.integer = in.I32();
    } else if (s.type == 1) {
      s.real = in.F64();
    } else if (s.type == 2) {
      s.text = in.Str();
    } else {
      return Damaged(path);
    }
    cp.settings.push_back(std::move(s));
  }
  cp.firstFrame = in.I32();
  cp.lastFrame = in.I32();
  cp.frame = in.I32();
  cp.generation = in.I64();
  ReadNotedFiles(in, cp.inputs);
  ReadNotedFiles(in, cp.results);
  const uint8_t analyses = in.U8();
  // The three flag bits add up to at most 7; 5, for example, means FTLE and velocity output.
  if (analyses > 7) return Damaged(path);
  cp.ftle = analyses & 1;
  cp.tracers = analyses & 2;
  cp.velout = analyses & 4;

  if (cp.ftle) {
    const uint8_t inMemory = in.U8();
    if (inMemory > 1) return Damaged(path);
    cp.slidesInMemory = inMemory == 1;
    cp.xres = in.I32();
    cp.yres = in.I32();
    cp.zres = in.I32();
    cp.ftleNumOutput = in.I32();
    // The smallest slide record is 21 bytes: two f64, an i32 status and the u8 where.
    const uint32_t slides = in.Count(21);
    for (uint32_t n = 0; n < slides && in.ok(); ++n) {
      SavedSlide s{};
      s.launch = ReadLaunch(in);
      s.where = in.U8();
      if (s.where == 1) {
        const uint64_t length64 = in.U64();
        // The image is not copied: this is its offset from the start of the file, header included.
        s.image = in.Skip(length64);
        if (in.ok()) s.size = static_cast<int64_t>(length64);
      } else if (s.where == 2) {
        s.file = in.Str();
        s.size = in.I64();
      } else if (s.where != 0) {
        return Damaged(path);
      }
      cp.slides.push_back(std::move(s));
    }
  }
  if (cp.tracers) {
    const uint32_t launches = in.Count(21);
    for (uint32_t n = 0; n < launches && in.ok(); ++n) {
      SavedLaunch l{};
      l.launch = ReadLaunch(in);
      const uint8_t kept = in.U8();
      if (kept > 1) return Damaged(path);
      l.kept = kept == 1;
      if (l.kept) {
        l.file = in.Str();
        l.size = in.I64();
      }
      cp.launches.push_back(std::move(l));
    }
    cp.nextOutputTime = in.F64();
    cp.outputIndex = in.I32();
    cp.numTracers = in.I32();
    cp.outLastIndex = in.I32();
    const uint32_t outputs = in.Count(4);
    for (uint32_t k = 0; k < outputs && in.ok(); ++k) cp.traceNumOutput.push_back(in.I32());
    cp.outFile = in.Str();
    cp.outLength = in.I64();
  }
  if (cp.velout) {
    const uint32_t outputs = in.Count(1);
    for (uint32_t k = 0; k < outputs && in.ok(); ++k) {
      const uint8_t done = in.U8();
      if (done > 1) return Damaged(path);
      cp.veloutComplete.push_back(done);
    }
  }
  // Reads past the end give zeros, which pass the checks above, so a body that ran short is caught
  // here, as are bytes left over.
  if (!in.ok() || !in.AtEnd()) return Damaged(path);

  // What one record says must agree with the others.
  for (const SavedSlide& s : cp.slides) {
    if (!ValidStatus(s.launch.Status)) return Damaged(path);
    // An image must be present exactly when slides are kept in memory and the status is 1.
    if ((s.where == 1) != (cp.slidesInMemory && s.launch.Status == 1)) return Damaged(path);
    if (s.where == 2 && (cp.slidesInMemory || s.launch.Status == 0)) return Damaged(path);
  }
  for (const SavedLaunch& l : cp.launches) {
    if (!ValidStatus(l.launch.Status)) return Damaged(path);
    // A launch has a kept file exactly when its status is not 0.
    if (l.kept != (l.launch.Status != 0)) return Damaged(path);
  }
  if (cp.tracers) {
    int64_t written = 0;
    for (const int32_t count : cp.traceNumOutput) {
      if (count < 0) return Damaged(path);
      written += count;
    }
    // The results file must hold 24 bytes for each tracer counted: counts of 3 and 2 need a length
    // of 120. The index may equal the number of output times, one past the last.
    if (cp.outLength != 24 * written || cp.outputIndex < 0 ||
        cp.outputIndex > static_cast<int64_t>(cp.traceNumOutput.size()))
      return Damaged(path);
  }
  // Moved in last because the image offsets in cp.slides point into these bytes.
  cp.bytes = std::move(bytes);
  return "";
}

Checkpoint ParseCheckpoint(const std::string& path, std::vector<char> bytes) {
  Checkpoint cp;
  const std::string refusal = ParseCheckpointBytes(path, std::move(bytes), cp);
  // The message goes in as an argument, since a path in it could contain a percent sign.
  if (!refusal.empty()) FatalError("%s", refusal.c_str());
  return cp;
}
