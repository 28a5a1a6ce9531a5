/*
 * Opens, removes, measures and reads files, and holds two small helpers for numbers and text. In a
 * shared run the path functions first ask LocalPath where this process should go; an empty answer
 * turns into /dev/null or, for a removal, into success with nothing touched. FileHolds lets a
 * reader test a count against the bytes left before relying on it.
 */
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "common/parallel.h"

static_assert(std::endian::native == std::endian::little,
              "binary files are read and written in native byte order");

File OpenFile(const std::string& path, const char* mode) {
  if (RunShare* share = SharedRun()) {
    const std::string local = share->LocalPath(path, std::strpbrk(mode, "wa+") != nullptr);
    return File(std::fopen(local.empty() ? "/dev/null" : local.c_str(), mode));
  }
  return File(std::fopen(path.c_str(), mode));
}

std::string WritePath(const std::string& path) {
  if (RunShare* share = SharedRun()) {
    const std::string local = share->LocalPath(path, true);
    return local.empty() ? "/dev/null" : local;
  }
  return path;
}

bool RemoveFile(const std::string& path) {
  if (RunShare* share = SharedRun()) {
    const std::string local = share->LocalPath(path, true);
    return local.empty() || std::remove(local.c_str()) == 0;
  }
  return std::remove(path.c_str()) == 0;
}

// The handle is released first so that it is closed exactly once, here. fclose runs even after an
// earlier error, and its own result counts because buffered data may fail only then.
bool FinishFile(File& file) {
  if (!file) return false;
  std::FILE* f = file.release();
  const bool ok = std::ferror(f) == 0 && std::fflush(f) == 0;
  return (std::fclose(f) == 0) && ok;
}

int64_t BytesLeft(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0 || end < here) return -1;
  return static_cast<int64_t>(end - here);
}

bool FileHolds(std::FILE* f, int64_t count, int64_t size) {
  if (count < 0 || size < 0) return false;
  const int64_t left = BytesLeft(f);
  if (left < 0) return true;  // not seekable: the reads themselves will tell
  // Dividing avoids overflow in count * size: with 20 bytes left and items of 8, at most 2 fit.
  return size == 0 || count <= left / size;
}

bool ReadInt32(std::FILE* f, int32_t& value) {
  return std::fread(&value, sizeof value, 1, f) == 1;
}

bool ReadDouble(std::FILE* f, double& value) {
  return std::fread(&value, sizeof value, 1, f) == 1;
}

bool DoubleToInt(double value, int& out) {
  // Written as a negated range so that NaN fails too. 2147483647.5 passes, since the cast
  // truncates it to the largest int.
  if (!(value >= -2147483648.0 && value < 2147483648.0)) return false;
  out = static_cast<int>(value);
  return true;
}

std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
  // the writing pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}
