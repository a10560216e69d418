// Placeable WMF and EMF pictures: recognised and sized by metafile_header here, played by the metafile player
// (the plug-in behind imaging/metafile/player_entry.h, opened the first time a metafile is played) into a 24-bit
// DIB of the picture's size. The frame count and the resolutions are left as they were.
#include <mutex>
#include <string>
#include <utility>

#include "imaging/decoders.h"
#include "imaging/metafile/header.h"
#include "imaging/metafile/player_entry.h"
#include "options/shared_library.h"

namespace imaging {
namespace {

struct Player {
  metafile::PlayMetafileFunction play = nullptr;
  std::string error;  // why it could not be opened, for the file's error line
};

// Opened once and kept for the life of the process.
const Player& LoadPlayer() {
  static Player player;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string reasons;
    player.play = reinterpret_cast<metafile::PlayMetafileFunction>(
        options::OpenPluginEntry(TESSALY_METAFILE_PLUGIN_FROM_BINDIR, TESSALY_METAFILE_PLUGIN_BUILD_PATH,
                                 metafile::kPlayMetafileSymbol, "metafile player", reasons));
    if (player.play == nullptr) {
      player.error = "the metafile player (tessaly-metafile.so) is missing or cannot be loaded" +
                     (reasons.empty() ? "" : " (" + reasons + ")");
    }
  });
  return player;
}

}  // namespace

bool DecodeMetafile(const uint8_t* data, size_t size, FrameInfo& info, Dib& out) {
  (void)info;  // a metafile has one frame and no resolution of its own
  metafile::MetafileHeader header;
  if (data == nullptr || !metafile::ReadMetafileHeader(data, size, header)) return false;
  if (!CheckFrameSize(header.widthPx, header.heightPx, 24)) return false;
  const Player& player = LoadPlayer();
  if (player.play == nullptr) {
    SetLastDecodeError(player.error);
    return false;
  }
  const int width = static_cast<int>(header.widthPx), height = static_cast<int>(header.heightPx);
  Dib dib;
  if (!AllocateDib(dib, width, height, 24)) return false;
  // The DIB is stored bottom-up: each row below the top one lies one stride lower in memory.
  if (player.play(data, size, width, height, dib.TopRow(0), -static_cast<ptrdiff_t>(dib.Stride())) == 0) return false;
  out = std::move(dib);
  return true;
}

}  // namespace imaging
