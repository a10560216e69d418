#include "winapi/profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "winapi/profile/profile_parse.h"

namespace winapi::profile {

struct ScopedProfileCache::Entries {
  std::map<std::string, ProfileFile> files;
};

namespace {
std::string ReadProfileBytes(const char* path);
}  // namespace

struct CacheAccess {
  static const ProfileFile& Lookup(ScopedProfileCache& cache, const char* path) {
    auto [it, inserted] = cache.entries_->files.try_emplace(path);
    if (inserted) it->second = ParseProfile(ReadProfileBytes(path));
    return it->second;
  }
};

namespace {

thread_local ScopedProfileCache* tInnermostCache = nullptr;

// The file's bytes, or empty when it cannot be read as a regular file of bounded size. O_NONBLOCK keeps a
// FIFO named as a profile from blocking the open; the regular-file check then refuses it.
std::string ReadProfileBytes(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) <= kMaxProfileFileBytes) {
    char buffer[16384];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      // The file may grow after fstat; keep the bound.
      if (bytes.size() > kMaxProfileFileBytes) {
        bytes.clear();
        break;
      }
    }
  }
  close(fd);
  return bytes;
}

// The parsed file, from the innermost cache when one is active; storage holds it otherwise.
const ProfileFile& LoadProfile(const char* path, ProfileFile& storage) {
  if (tInnermostCache) return CacheAccess::Lookup(*tInnermostCache, path);
  storage = ParseProfile(ReadProfileBytes(path));
  return storage;
}

// Copies text, cut to fit, and terminates it; gives the chars copied.
DWORD CopyCut(std::string_view text, LPSTR out, DWORD capacity) {
  std::size_t length = FittingLength(text, capacity);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
  return static_cast<DWORD>(length);
}

// Writes names as a NUL-separated list ending in a second NUL, cutting the list to fit.
template <typename Items, typename NameOf>
DWORD CopyNameList(const Items& items, NameOf nameOf, LPSTR out, DWORD capacity) {
  if (capacity < 2) {
    out[0] = '\0';
    return 0;
  }
  std::size_t used = 0;
  for (const auto& item : items) {
    std::string_view name = nameOf(item);
    // Room for the name, its NUL and the list's closing NUL.
    if (used + name.size() + 2 > capacity) {
      std::size_t length = FittingLength(name, capacity - 1 - used);
      std::memcpy(out + used, name.data(), length);
      used += length;
      // The list is cut: it ends with two NULs in the last two chars of the buffer.
      std::memset(out + used, 0, capacity - used);
      return capacity - 2;
    }
    std::memcpy(out + used, name.data(), name.size());
    used += name.size();
    out[used++] = '\0';
  }
  out[used] = '\0';
  if (used == 0) out[1] = '\0';  // an empty list still reads as a complete double-NUL list
  return static_cast<DWORD>(used);
}

std::string_view DefaultWithoutTrailingBlanks(LPCSTR lpDefault) {
  std::string_view text = lpDefault ? lpDefault : "";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

ScopedProfileCache::ScopedProfileCache() : entries_(std::make_unique<Entries>()), outer_(tInnermostCache) {
  tInnermostCache = this;
}

ScopedProfileCache::~ScopedProfileCache() { tInnermostCache = outer_; }

}  // namespace winapi::profile

using namespace winapi::profile;

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  ProfileFile storage;
  const ProfileFile* file = nullptr;
  if (lpFileName) file = &LoadProfile(lpFileName, storage);

  if (!lpAppName) {
    auto nameOf = [](const ProfileSection& s) -> std::string_view { return s.name; };
    return CopyNameList(file ? file->sections : storage.sections, nameOf, lpReturnedString, nSize);
  }
  const ProfileSection* section = file ? FindSection(*file, lpAppName) : nullptr;
  if (!lpKeyName) {
    static const std::vector<ProfileKey> kNoKeys;
    return CopyNameList(section ? section->keys : kNoKeys,
                        [](const ProfileKey& k) -> std::string_view { return k.name; }, lpReturnedString, nSize);
  }
  if (section)
    if (const ProfileKey* key = FindKey(*section, lpKeyName))
      return CopyCut(key->value, lpReturnedString, nSize);
  return CopyCut(DefaultWithoutTrailingBlanks(lpDefault), lpReturnedString, nSize);
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  if (!lpAppName || !lpKeyName || !lpFileName) return static_cast<UINT>(nDefault);
  ProfileFile storage;
  const ProfileFile& file = LoadProfile(lpFileName, storage);
  const ProfileSection* section = FindSection(file, lpAppName);
  const ProfileKey* key = section ? FindKey(*section, lpKeyName) : nullptr;
  if (!key || key->value.empty()) return static_cast<UINT>(nDefault);
  return static_cast<UINT>(ParseProfileInt(key->value));
}
