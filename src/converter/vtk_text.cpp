// Number formatting, buffered output and block input shared by the writers.
// The VTK files are mostly numbers, so their text is made here without the
// printf machinery but digit for digit as "%.9f" and "%d" would make it.
#include <charconv>
#include <cstring>

#include "converter/converter.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kBillion = 1000000000;
constexpr size_t kBlockBytes = size_t{1} << 20;

// "00" to "99", so that digits go out two at a time.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The nine decimals of frac (below 1e9), zero-padded.
char* AppendNineDigits(char* out, uint32_t frac) {
  for (int d = 7; d >= 1; d -= 2) {
    std::memcpy(out + d, kPairs + 2 * (frac % 100), 2);
    frac /= 100;
  }
  out[0] = static_cast<char>('0' + frac);
  return out + 9;
}

char* AppendFixed(char* out, uint64_t whole, uint32_t frac) {
  if (whole < 10) {
    *out++ = static_cast<char>('0' + whole);  // most values of a field
  } else {
    out = std::to_chars(out, out + 24, whole).ptr;
  }
  *out++ = '.';
  return AppendNineDigits(out, frac);
}

}  // namespace

char* AppendFixed9(char* out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // The value is m * 2^e exactly; round m * 2^e * 1e9 to the nearest integer,
  // ties to even, as the C library does in its default rounding mode.
  uint64_t m = biased == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int e = biased == 0 ? -1074 : biased - 1075;
  if (biased == 0x7ff || (m != 0 && e > 10)) {
    // Not finite or beyond 2^63: rare enough for the general routine.
    return std::to_chars(out, out + kFixed9Room, v, std::chars_format::fixed, 9).ptr;
  }
  if (negative) *out++ = '-';
  if (m == 0) return AppendFixed(out, 0, 0);
  if (e >= 0) return AppendFixed(out, m << e, 0);
  const int s = -e;
  if (s > 83) return AppendFixed(out, 0, 0);  // below a quarter of the last decimal
  const Wide p = static_cast<Wide>(m) * kBillion;
  Wide q = p >> s;
  const Wide r = p - (q << s);
  const Wide half = static_cast<Wide>(1) << (s - 1);
  q += static_cast<unsigned>(r > half) |
       (static_cast<unsigned>(r == half) & static_cast<unsigned>(q));
  if ((q >> 64) == 0) {
    const auto q64 = static_cast<uint64_t>(q);
    return AppendFixed(out, q64 / kBillion, static_cast<uint32_t>(q64 % kBillion));
  }
  return AppendFixed(out, static_cast<uint64_t>(q / kBillion), static_cast<uint32_t>(q % kBillion));
}

char* AppendInt(char* out, int32_t v) {
  return std::to_chars(out, out + 12, v).ptr;
}

VtkText::VtkText(std::FILE* f, std::string outName)
    : file(f), name(std::move(outName)), buffer(kBlockBytes) {}

void VtkText::Put(std::string_view text) {
  while (!text.empty()) {
    if (used == buffer.size()) Flush();
    const size_t n = std::min(text.size(), buffer.size() - used);
    std::memcpy(buffer.data() + used, text.data(), n);
    used += n;
    text.remove_prefix(n);
  }
}

void VtkText::Flush() {
  if (used != 0 && std::fwrite(buffer.data(), 1, used, file) != used)
    FatalError("Could not write %s", name.c_str());
  used = 0;
}

RecordReader::RecordReader(std::FILE* f, size_t recordSize, int64_t records)
    : file(f), size(recordSize), buffer(kBlockBytes + recordSize) {
  const auto count = static_cast<uint64_t>(records < 0 ? 0 : records);
  left = count > UINT64_MAX / recordSize ? UINT64_MAX : count * recordSize;
}

const char* RecordReader::Next() {
  if (end - begin < size) {
    // Keep the start of a record that straddles two blocks.
    std::memmove(buffer.data(), buffer.data() + begin, end - begin);
    end -= begin;
    begin = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size() - end, left));
    if (want > 0) {
      const size_t got = std::fread(buffer.data() + end, 1, want, file);
      end += got;
      left -= got;
      if (got < want) left = 0;  // the file ended early
    }
    if (end - begin < size) return nullptr;
  }
  const char* record = buffer.data() + begin;
  begin += size;
  return record;
}
