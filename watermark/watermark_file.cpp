/*
 * Finds the watermark file, reads its numbered sections into WatermarkSpec records and decides
 * which records apply to a page. LocateWatermarkFile tries the path as given, then its absolute
 * form. ReadWatermarkFile walks sections watermark1, watermark2, ... under one ScopedProfileCache
 * and stops at the first section with no text. AppliesToPage then filters that list for each page.
 */
#include "watermark/watermark_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "options/terminal_printer.h"
#include "winapi/kernel/files.h"
#include "winapi/paths/paths.h"
#include "winapi/profile/profile.h"

namespace {

// Room for the colour value read from the file; ToColorRef uses only its leading hexadecimal
// number.
constexpr int kColorTextCapacity = 200;

// The file's integer keys read as INT (GetPrivateProfileIntA gives the bit pattern as UINT).
int32_t ReadInt(const char* section, const char* key, INT fallback, const char* path) {
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, fallback, path));
}

}  // namespace

int LocateWatermarkFile(const char* watermarkFile, char* located) {
  if (watermarkFile == nullptr || *watermarkFile == '\0') return 0;
  std::size_t length = std::strlen(watermarkFile);
  // A path is used whole or not at all; one too long for the buffer cannot be passed on.
  if (length >= MAX_PATH) return 0;
  // A path naming any existing entry, file or directory, is copied unchanged with its terminator.
  if (GetFileAttributesA(watermarkFile) != INVALID_FILE_ATTRIBUTES) {
    std::memcpy(located, watermarkFile, length + 1);
    return 1;
  }
  char absolute[MAX_PATH];
  // _fullpath resolves against the current directory and gives null when the result does not fit
  // MAX_PATH, which fails without a message.
  if (_fullpath(absolute, watermarkFile, sizeof absolute) == nullptr) return 0;
  if (GetFileAttributesA(absolute) == INVALID_FILE_ATTRIBUTES) {
    options::Terminal().Out(std::string("Can't locate \"") + absolute + "\" file.\n");
    return 0;
  }
  std::memcpy(located, absolute, std::strlen(absolute) + 1);
  return 1;
}

std::vector<WatermarkSpec> ReadWatermarkFile(const char* path) {
  std::vector<WatermarkSpec> list;
  if (path == nullptr || *path == '\0') return list;
  // Every key of every section comes from one reading of the file.
  winapi::profile::ScopedProfileCache readOnce;
  // The index has no upper bound. The loop ends only at the first section whose text is missing or
  // empty, because GetPrivateProfileStringA then copies the empty default and returns 0.
  for (long index = 1;; ++index) {
    char section[32];
    std::snprintf(section, sizeof section, "watermark%ld", index);
    WatermarkSpec spec{};
    if (GetPrivateProfileStringA(section, "text", "", spec.text, sizeof spec.text, path) == 0) break;
    // A missing type reads as Header (1), not Normal.
    spec.placement = ReadInt(section, "type", WatermarkPlacement::Header, path);
    GetPrivateProfileStringA(section, "fontname", "Times New Roman", spec.font.lfFaceName,
                             sizeof spec.font.lfFaceName, path);
    spec.font.lfHeight = ReadInt(section, "height", 0, path);
    spec.font.lfWidth = ReadInt(section, "width", 0, path);
    // The value is stored as the weight itself; NormaliseWatermark later turns 1 into bold.
    spec.font.lfWeight = ReadInt(section, "fontbold", 0, path);
    // The style members are single bytes: only the low 8 bits of the value count.
    spec.font.lfItalic = static_cast<BYTE>(ReadInt(section, "fontitalic", 0, path) & 0xFF);
    spec.font.lfUnderline = static_cast<BYTE>(ReadInt(section, "fontunderline", 0, path) & 0xFF);
    spec.font.lfStrikeOut = static_cast<BYTE>(ReadInt(section, "fontstrikeout", 0, path) & 0xFF);
    spec.opacity = ReadInt(section, "opacity", 100, path);
    // A missing angle reads as 0, not kWatermarkNotGiven, so a file watermark gets 45 degrees only
    // when it states 45.
    spec.angle = ReadInt(section, "angle", 0, path);
    char colorText[kColorTextCapacity];
    GetPrivateProfileStringA(section, "color", "000000", colorText, sizeof colorText, path);
    // A colour with no hexadecimal number leaves color at 0 (black) from the zeroed record.
    if (std::optional<COLORREF> color = ToColorRef(colorText)) spec.color = *color;
    spec.offsetX = ReadInt(section, "x", 0, path);
    spec.offsetY = ReadInt(section, "y", 0, path);
    spec.firstPage = ReadInt(section, "firstpage", 0, path);
    spec.lastPage = ReadInt(section, "lastpage", 0, path);
    list.push_back(spec);
  }
  return list;
}

bool AppliesToPage(const WatermarkSpec& spec, int pageNumber) {
  // The range is inclusive: firstPage 2 with lastPage 4 matches pages 2, 3 and 4, while firstPage
  // 3 with lastPage 0 matches none.
  if (spec.firstPage == 0 && spec.lastPage == 0) return true;
  return spec.firstPage <= pageNumber && pageNumber <= spec.lastPage;
}
