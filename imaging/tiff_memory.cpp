#include "imaging/tiff_memory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "imaging/mapped_file.h"
#include "imaging/resolution.h"

namespace imaging {

namespace {

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
  auto* stream = static_cast<MemoryStream*>(handle);
  if (count <= 0 || stream->pos >= stream->size) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), stream->size - stream->pos);
  std::memcpy(buffer, stream->data + stream->pos, n);
  if (stream->firstDirectory != 0 && stream->size >= 16) {
    // The header's offset of the first directory (bytes 4-7, or 8-15 in BigTIFF), in the file's byte order.
    const bool big = stream->data[0] == 'M';
    const bool bigTiff = (big ? stream->data[3] : stream->data[2]) == 43;
    const uint64_t at = bigTiff ? 8 : 4, width = bigTiff ? 8 : 4;
    for (uint64_t i = 0; i < width; ++i) {
      const uint64_t offset = at + i;
      if (offset < stream->pos || offset >= stream->pos + n) continue;
      const uint64_t shift = 8 * (big ? width - 1 - i : i);
      static_cast<uint8_t*>(buffer)[offset - stream->pos] = static_cast<uint8_t>(stream->firstDirectory >> shift);
    }
  }
  stream->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* stream = static_cast<MemoryStream*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) {
    base = stream->pos;
  } else if (whence == SEEK_END) {
    base = stream->size;
  } else if (whence != SEEK_SET) {
    return static_cast<toff_t>(-1);
  }
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  stream->pos = base + offset;  // past the end is allowed; reads there return nothing
  return stream->pos;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return static_cast<MemoryStream*>(handle)->size; }

// The whole file is already in memory, so libtiff reads strips from it without copying.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* stream = static_cast<MemoryStream*>(handle);
  *base = const_cast<uint8_t*>(stream->data);
  *size = stream->size;
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages never reach standard error (a hostile file must not flood it); where the caller asks, the
// last error is kept as the reason a page failed.
int SilentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }
int KeepError(TIFF*, void* userData, const char*, const char* format, va_list args) {
  char message[512];
  std::vsnprintf(message, sizeof message, format, args);
  *static_cast<std::string*>(userData) = message;
  return 1;
}

// An unsigned value of `bytes` bytes at `at`, in the file's byte order.
uint64_t ReadUnsigned(const uint8_t* data, uint64_t at, int bytes, bool bigEndian) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint64_t byte = data[at + static_cast<uint64_t>(bigEndian ? i : bytes - 1 - i)];
    value = (value << 8) | byte;
  }
  return value;
}

// libtiff keeps XResolution and YResolution under one "is set" flag, so on a page that has only one of them it
// reports the other as set, with 0. Whether the page's directory really holds a tag is read from the directory
// entries themselves (2-byte count and 12-byte entries, or 8-byte count and 20-byte entries in BigTIFF).
bool DirectoryHasTag(TIFF* tif, const MemoryStream& stream, uint16_t tag) {
  const uint64_t offset = TIFFCurrentDirOffset(tif);
  const bool bigEndian = TIFFIsBigEndian(tif) != 0;
  const int countBytes = TIFFIsBigTIFF(tif) ? 8 : 2;
  const uint64_t entryBytes = TIFFIsBigTIFF(tif) ? 20 : 12;
  if (offset >= stream.size || stream.size - offset < static_cast<uint64_t>(countBytes)) return false;
  const uint64_t first = offset + static_cast<uint64_t>(countBytes);
  const uint64_t count = std::min(ReadUnsigned(stream.data, offset, countBytes, bigEndian),
                                  (stream.size - first) / entryBytes);
  for (uint64_t i = 0; i < count; ++i) {
    if (ReadUnsigned(stream.data, first + i * entryBytes, 2, bigEndian) == tag) return true;
  }
  return false;
}

int32_t TiffDpi(float value, uint16_t unit) {
  if (unit == RESUNIT_CENTIMETER) {
    const float perInch = value * 2.54f + 0.5f;
    return DpiOrDefault(TruncateToInt32(perInch));
  }
  return DpiOrDefault(TruncateToInt32(value));
}

}  // namespace

TiffHandle OpenMemoryTiff(MemoryStream& stream, std::string* lastError) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  // libtiff's own buffers (strips, tiles, 16-bit samples) may reach twice a frame at the limit, no more.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(2 * kMaxFrameBytes));
  if (lastError != nullptr) {
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, lastError);
  } else {
    TIFFOpenOptionsSetErrorHandlerExtR(options, SilentHandler, nullptr);
  }
  TIFFOpenOptionsSetWarningHandlerExtR(options, SilentHandler, nullptr);
  TIFF* tif = TIFFClientOpenExt("memory", "r", &stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tif);
}

bool HasTiffSignature(const uint8_t* data, size_t size) {
  if (size < 8) return false;
  const bool little = data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
  const bool big = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
  return little || big;
}

std::vector<uint64_t> ListTiffDirectories(const uint8_t* data, size_t size, bool* complete, bool* broken) {
  std::vector<uint64_t> offsets;
  if (complete != nullptr) *complete = false;
  if (broken != nullptr) *broken = false;
  if (!HasTiffSignature(data, size)) return offsets;
  const bool big = data[0] == 'M';
  const bool bigTiff = (big ? data[3] : data[2]) == 43;
  auto read = [&](uint64_t at, int bytes) { return ReadUnsigned(data, at, bytes, big); };
  const int countBytes = bigTiff ? 8 : 2, entryBytes = bigTiff ? 20 : 12, offsetBytes = bigTiff ? 8 : 4;
  if (bigTiff && size < 16) return offsets;
  uint64_t next = read(bigTiff ? 8 : 4, offsetBytes);
  std::set<uint64_t> seen;
  bool unreadable = false;
  while (next != 0 && offsets.size() < kMaxTiffDirectories) {
    if (seen.count(next) != 0) break;
    unreadable = true;
    if (next > size || size - next < static_cast<uint64_t>(countBytes)) break;
    const uint64_t count = read(next, countBytes);
    if (count > (size - next - static_cast<uint64_t>(countBytes)) / static_cast<uint64_t>(entryBytes)) break;
    const uint64_t nextAt = next + static_cast<uint64_t>(countBytes) + count * static_cast<uint64_t>(entryBytes);
    if (size - nextAt < static_cast<uint64_t>(offsetBytes)) break;
    unreadable = false;
    seen.insert(next);
    offsets.push_back(next);
    next = read(nextAt, offsetBytes);
    // Each directory read maps its neighbourhood in; every so often all of it is let go again.
    if (offsets.size() % 32 == 0) ForgetMappedPages(data, size);
  }
  if (complete != nullptr) *complete = next == 0;
  if (broken != nullptr) *broken = unreadable;
  return offsets;
}

void ApplyTiffResolution(TIFF* tif, FrameInfo& info) {
  const auto& stream = *static_cast<const MemoryStream*>(TIFFClientdata(tif));
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  float resolution = 0;
  if (DirectoryHasTag(tif, stream, TIFFTAG_XRESOLUTION) && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution)) {
    info.dpiX = TiffDpi(resolution, unit);
  }
  if (DirectoryHasTag(tif, stream, TIFFTAG_YRESOLUTION) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &resolution)) {
    info.dpiY = TiffDpi(resolution, unit);
  }
}

}  // namespace imaging
