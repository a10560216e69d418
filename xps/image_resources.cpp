#include "xps/image_resources.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/mapped_file.h"
#include "xps/document_parts.h"
#include "xps/png_encoder.h"

namespace xps {
namespace {

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v * 0x9E3779B97F4A7C15ull;
  h = (h << 31) | (h >> 33);
  return h * 0xBF58476D1CE4E5B9ull;
}

uint64_t HashBytes(uint64_t h, const uint8_t* data, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    memcpy(&word, data + i, 8);
    h = Mix(h, word);
  }
  uint64_t tail = 0;
  for (size_t k = 0; i + k < size; ++k) tail |= static_cast<uint64_t>(data[i + k]) << (8 * k);
  return Mix(h, tail ^ (static_cast<uint64_t>(size) << 56));
}

// Passed-through parts up to this size are hashed whole to find a repeat; bigger ones by samples.
constexpr size_t kWholeKeyBytes = size_t{1} << 20;
constexpr size_t kKeySamples = 64, kKeySampleBytes = 4096;
constexpr size_t kMostComparedPerKey = 4;

uint64_t Finish(uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// Compares what an encoder produces with the bytes of a stored part, a block at a time.
class CompareSink : public ByteSink {
public:
  CompareSink(PackageWriter& package, const ZipEntryInfo& entry) : package_(package), entry_(entry) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (position_ + size > entry_.storedSize) return equal_ = false;
    block_.resize(size);
    if (!package_.ReadBack(entry_.dataOffset + position_, block_.data(), size)) return equal_ = false;
    if (memcmp(block_.data(), data, size) != 0) return equal_ = false;
    position_ += size;
    return true;
  }
  bool Equal() const { return equal_ && position_ == entry_.storedSize; }

private:
  PackageWriter& package_;
  const ZipEntryInfo& entry_;
  std::vector<uint8_t> block_;
  uint64_t position_ = 0;
  bool equal_ = true;
};

const char* ExtensionOf(EncodedFormat format) {
  switch (format) {
    case EncodedFormat::Png:
      return "png";
    case EncodedFormat::Jpeg:
      return "jpg";
    case EncodedFormat::Tiff:
      return "tif";
  }
  return "bin";
}

const char* ContentTypeOf(EncodedFormat format) {
  switch (format) {
    case EncodedFormat::Png:
      return kPngContentType;
    case EncodedFormat::Jpeg:
      return kJpegContentType;
    case EncodedFormat::Tiff:
      return kTiffContentType;
  }
  return "application/octet-stream";
}

}  // namespace

uint64_t HashDib(const imaging::Dib& dib) {
  uint64_t h = Mix(0x243F6A8885A308D3ull, static_cast<uint64_t>(dib.Width()));
  h = Mix(h, static_cast<uint64_t>(dib.Height()));
  h = Mix(h, static_cast<uint64_t>(dib.BitCount()));
  for (const RGBQUAD& q : dib.palette) {
    h = Mix(h, (uint64_t{q.rgbRed} << 16) | (uint64_t{q.rgbGreen} << 8) | q.rgbBlue);
  }
  const size_t rowBytes = (static_cast<size_t>(dib.Width()) * dib.BitCount() + 7) / 8;
  for (int y = 0; y < dib.Height(); ++y) h = HashBytes(h, dib.TopRow(y), rowBytes);
  return Finish(h);
}

std::string ImageResources::NewPartName(const char* extension) {
  return "/Documents/1/Resources/Images/" + std::to_string(nextNumber_++) + "." + extension;
}

template <typename Produce>
bool ImageResources::SameAsStored(const std::string& partName, Produce produce) {
  const std::optional<ZipEntryInfo> entry = package_.FindPart(partName);
  if (!entry) return false;
  CompareSink compare(package_, *entry);
  return produce(compare) && compare.Equal();
}

gdi::DriverResult ImageResources::Place(const imaging::Dib& dib, imaging::Dib* disposable, std::string* partName) {
  std::string problem = CheckDib(dib);
  if (!problem.empty()) return {gdi::DriverStatus::InvalidState, "image not drawn: " + problem};
  const uint64_t hash = HashDib(dib);
  auto range = byHash_.equal_range(hash);
  if (range.first != range.second) {
    // The same picture again, most likely: the parts it may equal are compared once they are all written.
    gdi::DriverResult written = WriteFinished(true);
    if (!written.ok()) return written;
    std::string error;
    auto encode = [&](ByteSink& sink) { return EncodePng(dib, sink, &error); };
    for (auto it = range.first; it != range.second; ++it) {
      if (SameAsStored(it->second, encode)) {
        *partName = it->second;
        return {};
      }
    }
  }
  // At most one decoded image per worker is held: when all are busy, the oldest is waited for.
  while (encoder_.Held() >= encoder_.Capacity()) {
    PngEncodeQueue::Encoded oldest;
    if (!encoder_.TakeNext(true, oldest)) break;
    gdi::DriverResult written = WriteEncoded(oldest);
    if (!written.ok()) return written;
  }
  std::string name = NewPartName("png");
  if (disposable != nullptr) {
    encoder_.Submit(name, std::move(*disposable));
  } else {
    encoder_.Submit(name, dib);
  }
  ++imagesHandedIn_;
  byHash_.emplace(hash, name);
  *partName = name;
  return WriteFinished(false);
}

gdi::DriverResult ImageResources::WriteEncoded(const PngEncodeQueue::Encoded& image) {
  if (!image.error.empty()) return {gdi::DriverStatus::Io, "cannot encode an image: " + image.error};
  const std::string_view bytes(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size());
  gdi::DriverResult written = package_.WritePart(image.partName, kPngContentType, bytes, false);
  if (!written.ok()) return written;
  ++imagesWritten_;
  return WriteWaitingParts();
}

gdi::DriverResult ImageResources::WriteWaitingParts() {
  while (!waiting_.empty() && waiting_.front().afterImages <= imagesWritten_) {
    const WaitingPart& part = waiting_.front();
    gdi::DriverResult written = package_.WritePart(part.partName, part.contentType, part.bytes, part.compress);
    if (!written.ok()) return written;
    waiting_.pop_front();
  }
  return {};
}

gdi::DriverResult ImageResources::WriteAfterImages(const std::string& partName, std::string_view contentType,
                                                   std::string bytes, bool compress) {
  waiting_.push_back({imagesHandedIn_, partName, std::string(contentType), std::move(bytes), compress});
  gdi::DriverResult written = WriteWaitingParts();
  if (!written.ok()) return written;
  return WriteFinished(false);
}

gdi::DriverResult ImageResources::WriteFinished(bool wait) {
  PngEncodeQueue::Encoded next;
  while (encoder_.TakeNext(wait, next)) {
    gdi::DriverResult written = WriteEncoded(next);
    if (!written.ok()) return written;
  }
  return {};
}

gdi::DriverResult ImageResources::PlaceEncoded(const std::vector<std::string_view>& pieces, EncodedFormat format,
                                               std::string* partName) {
  // A passed-through image may be a big mapped file: each pass over it lets go of what it has read, a
  // block at a time, so the file never becomes resident all at once.
  auto inBlocks = [&](auto use) {
    for (std::string_view piece : pieces) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
      for (size_t at = 0; at < piece.size(); at += imaging::kForgetStep) {
        const size_t size = std::min(imaging::kForgetStep, piece.size() - at);
        if (!use(bytes + at, size)) return false;
        imaging::ForgetMappedPages(bytes + at, size);
      }
    }
    return true;
  };
  // Parts go into the package in the order they are made: images still being encoded come first.
  gdi::DriverResult drained = WriteFinished(true);
  if (!drained.ok()) return drained;
  uint64_t hash = Mix(0x13198A2E03707344ull, static_cast<uint64_t>(format));
  size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  if (total <= kWholeKeyBytes) {
    inBlocks([&](const uint8_t* bytes, size_t size) {
      hash = HashBytes(hash, bytes, size);
      return true;
    });
  } else {
    // A big part is known by its size and samples spread over it: hashing all of it would be one more pass
    // over a file that may not fit in memory, and a part that shares the key is compared in full anyway.
    hash = Mix(hash, total);
    for (size_t k = 0; k < kKeySamples; ++k) {
      size_t at = (total - kKeySampleBytes) / (kKeySamples - 1) * k, want = kKeySampleBytes, pieceStart = 0;
      for (std::string_view piece : pieces) {
        if (want == 0) break;
        if (at < pieceStart + piece.size()) {
          const size_t from = at - pieceStart, take = std::min(want, piece.size() - from);
          hash = HashBytes(hash, reinterpret_cast<const uint8_t*>(piece.data()) + from, take);
          at += take;
          want -= take;
        }
        pieceStart += piece.size();
      }
    }
    // A touch maps more of the file around it than it reads.
    for (std::string_view piece : pieces) imaging::ForgetMappedPages(piece.data(), piece.size());
  }
  hash = Finish(hash);
  auto write = [&](ByteSink& sink) { return inBlocks([&](const uint8_t* bytes, size_t size) { return sink.Write(bytes, size); }); };
  auto range = byHash_.equal_range(hash);
  // Parts that differ where no sample fell share a key; each costs a comparison, so only the first few with a
  // key are compared with. One not compared with is stored again, which is never wrong.
  size_t compared = 0;
  for (auto it = range.first; it != range.second && compared < kMostComparedPerKey; ++it, ++compared) {
    if (SameAsStored(it->second, write)) {
      *partName = it->second;
      return {};
    }
  }
  std::string name = NewPartName(ExtensionOf(format));
  gdi::DriverResult begun = package_.BeginPart(name, ContentTypeOf(format));
  if (!begun.ok()) return begun;
  if (!write(package_.Sink())) return package_.ZipFailure();
  gdi::DriverResult ended = package_.EndPart();
  if (!ended.ok()) return ended;
  byHash_.emplace(hash, name);
  *partName = name;
  return {};
}

gdi::DriverResult ImageResources::PlaceStreamed(const gdi::StreamedImage& image, std::string* partName) {
  // Parts go into the package in the order they are made: images still being encoded come first.
  gdi::DriverResult drained = WriteFinished(true);
  if (!drained.ok()) return drained;
  std::string name = NewPartName("png");
  gdi::DriverResult begun = package_.BeginPart(name, kPngContentType);
  if (!begun.ok()) return begun;
  PngRowEncoder encoder(package_.Sink());
  std::string reason;
  const bool streamed = image.stream(encoder, &reason) && encoder.Finish();
  if (package_.Failed()) return package_.ZipFailure();
  if (!streamed) {
    if (reason.empty()) reason = encoder.Error();
    return {gdi::DriverStatus::Io, "cannot encode an image" + (reason.empty() ? std::string() : ": " + reason)};
  }
  gdi::DriverResult ended = package_.EndPart();
  if (!ended.ok()) return ended;
  *partName = name;
  return {};
}

}  // namespace xps
