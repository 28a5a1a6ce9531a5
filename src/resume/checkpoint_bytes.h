// checkpoint_bytes.h: the byte layout of a checkpoint file, shared by the
// code that writes one and the code that reads one back.
//
// A 32-byte header, then the body:
//   header  16 bytes  kMagic
//           u32       kFormatVersion
//           u32       CRC-32C of the body
//           u64       length of the body (the file is 32 bytes longer)
//   body    str       the program's version
//           u32       settings, then each: str key, u8 type (0 int, 1 real,
//                     2 string), i32 | f64 | str value
//           i32 x 3   Data_FirstFrame, Data_LastFrame, the frame of the last
//                     completed pass
//           i64       generation
//           u32       input files, then each: str path, i64 size
//           u32       result files, then each: str path, i64 size
//           u8        analyses: 1 FTLE, 2 tracers, 4 velocity output
//   FTLE    u8        slides in memory
//           i32 x 4   grid resolution x, y, z, FTLE_NumOutput
//           u32       slides, then each: f64 start, f64 end, i32 status, u8
//                     where (0 nothing, 1 image follows: u64 bytes, the image
//                     in the slide-file layout; 2 kept file: str name, i64 size)
//   tracers u32       launches, then each: f64 start, f64 end, i32 status, u8
//                     kept (then str name, i64 size)
//           f64       Trace_NextOutputTime
//           i32 x 3   Trace_OutputIndex, Trace_NumTracers, Trace_OutLastIndex
//           u32       output times, then i32 each: Trace_NumOutput
//           str, i64  the kept results file and its length
//   velout  u32       output times, then u8 each: VelOut_Complete
// Numbers are little-endian; str is a u32 length and the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace checkpoint_bytes {

// Bytes that are written over before they are read: growing the buffer
// leaves them as they are instead of zeroing them, which for the images of
// the slides in memory would cost as much as copying them.
template <typename T>
struct NoInit : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = NoInit<U>;
  };
  NoInit() = default;
  template <typename U>
  NoInit(const NoInit<U>&) {}  // NOLINT: converting, as allocators are
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Buffer = std::vector<char, NoInit<char>>;

inline constexpr char kMagic[16] = {'t', 'a', 'r', 'n', 'w', 'e',  'l',  'l',
                                    ' ', 'c', 'k', 'p', 't', '\n', '\0', '\x1a'};
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr size_t kHeaderSize = 32;

// Appends values to a growing body.
class Writer {
 public:
  explicit Writer(Buffer& out) : out_(out) {}
  void U8(uint8_t v) { Raw(&v, 1); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I32(int32_t v) { Raw(&v, 4); }
  void I64(int64_t v) { Raw(&v, 8); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void F64(double v) { Raw(&v, 8); }
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  void Raw(const void* p, size_t n) {
    const size_t at = out_.size();
    out_.resize(at + n);
    if (n > 0) std::memcpy(out_.data() + at, p, n);
  }
  // Room for n bytes to be filled in place; returns their offset.
  size_t Reserve(size_t n) {
    const size_t at = out_.size();
    out_.resize(at + n);
    return at;
  }

 private:
  Buffer& out_;
};

// Takes values from a body in the same order; any read past the end, or a
// count the rest of the body cannot hold, makes it fail, and every later
// read then gives zeros.
class Reader {
 public:
  Reader(const char* data, size_t size, size_t at) : data_(data), size_(size), at_(at) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return at_ == size_; }
  size_t Offset() const { return at_; }
  uint8_t U8() { return Get<uint8_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  int32_t I32() { return Get<int32_t>(); }
  int64_t I64() { return Get<int64_t>(); }
  uint64_t U64() { return Get<uint64_t>(); }
  double F64() { return Get<double>(); }
  std::string Str() {
    const uint32_t n = U32();
    if (!Has(n)) return {};
    std::string s(data_ + at_, n);
    at_ += n;
    return s;
  }
  // A count of items of at least `least` bytes each that the rest can hold.
  uint32_t Count(size_t least) {
    const uint32_t n = U32();
    if (least > 0 && n > (size_ - at_) / least) ok_ = false;
    return ok_ ? n : 0;
  }
  // Skips n bytes; returns their offset.
  size_t Skip(uint64_t n) {
    if (!Has(n)) return 0;
    const size_t at = at_;
    at_ += static_cast<size_t>(n);
    return at;
  }

 private:
  bool Has(uint64_t n) {
    if (ok_ && n <= size_ - at_) return true;
    ok_ = false;
    return false;
  }
  template <typename T>
  T Get() {
    T v{};
    if (Has(sizeof v)) {
      std::memcpy(&v, data_ + at_, sizeof v);
      at_ += sizeof v;
    }
    return v;
  }

  const char* data_;
  size_t size_;
  size_t at_;
  bool ok_ = true;
};

}  // namespace checkpoint_bytes
