// The PNG of a frame too large to hold decoded, made from its rows a band at a time and compressed in pieces on
// worker threads: however the rows come and however small the pieces, it is one valid zlib stream holding
// exactly the filtered rows of the PNG made from the whole DIB, and both readers draw its pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/decoders.h"
#include "tests/gdi/test_dibs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xps_check.h"
#include "tests/support/xps_render.h"
#include "xps/png_encoder.h"
#include "xps/xps_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

class MemorySink : public xps::ByteSink {
public:
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
};

uint32_t Be32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The image data of a PNG, inflated as one zlib stream (its checksum checked), or empty with *error set when
// a chunk's CRC is wrong or the stream is not one whole zlib stream.
Bytes InflatedImageData(const Bytes& png, std::string* error) {
  Bytes data;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t size = Be32(png, at);
    const std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
    const uLong crc = crc32(0, png.data() + at + 4, size + 4);
    if (crc != Be32(png, at + 8 + size)) {
      *error = "bad CRC in " + type;
      return {};
    }
    if (type == "IDAT") data.insert(data.end(), png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + size));
    at += 12 + size;
  }
  z_stream zip{};
  inflateInit(&zip);
  Bytes out(1 << 16), all;
  zip.next_in = data.data();
  zip.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  while (result == Z_OK) {
    zip.next_out = out.data();
    zip.avail_out = static_cast<uInt>(out.size());
    result = inflate(&zip, Z_NO_FLUSH);
    all.insert(all.end(), out.begin(), out.begin() + static_cast<long>(out.size() - zip.avail_out));
  }
  const bool whole = result == Z_STREAM_END && zip.avail_in == 0;
  inflateEnd(&zip);
  if (!whole) {
    *error = "the image data is not one whole zlib stream (" + std::to_string(result) + ")";
    return {};
  }
  return all;
}

// Hands the DIB's rows to the encoder, top first, `band` rows a call.
Bytes EncodeInBands(const imaging::Dib& dib, uint32_t band, size_t pieceBytes, std::string* error) {
  MemorySink sink;
  xps::PngRowEncoder encoder(sink, pieceBytes);
  imaging::RowFormat format;
  format.width = dib.Width();
  format.height = dib.Height();
  format.bitCount = dib.BitCount();
  format.palette = dib.palette;
  if (!encoder.Start(format)) {
    *error = encoder.Error();
    return {};
  }
  const size_t stride = dib.Stride();
  Bytes rows;
  for (int y = 0; y < dib.Height(); y += static_cast<int>(band)) {
    const auto count = static_cast<uint32_t>(std::min<int>(static_cast<int>(band), dib.Height() - y));
    rows.assign(stride * count, 0);
    for (uint32_t r = 0; r < count; ++r) {
      std::copy_n(dib.TopRow(y + static_cast<int>(r)), stride, rows.begin() + static_cast<long>(stride * r));
    }
    if (!encoder.Rows(rows.data(), stride, count)) {
      *error = encoder.Error();
      return {};
    }
  }
  if (!encoder.Finish()) {
    *error = encoder.Error();
    return {};
  }
  return sink.bytes;
}

// Grain above row `half` (a photograph: the run-length matches compress it best), and below a pattern that
// repeats along the row, shifting from row to row (a drawing: the string search compresses it best), so a
// picture's pieces are compressed both ways.
uint32_t Picture(int x, int y, int half) {
  uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
  v ^= v >> 13;
  v *= 0x9E3779B1u;
  if (y < half) {
    // A smooth shade with grain in every channel, as a photograph's.
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
      const uint32_t grain = (v >> (8 * c + 5)) & 15;
      rgb |= ((static_cast<uint32_t>(x / 3 + y / 2 + 40 * c) + grain) & 0xFF) << (8 * c);
    }
    return rgb;
  }
  const auto p = static_cast<uint32_t>((x + 5 * y) % 37);
  return (p * 0x2F6B1Du) & 0xFFFFFF;
}

TEST(PngRowEncoder, PiecesOfAnySizeMakeTheStreamOfTheWholeImage) {
  std::vector<uint32_t> grey256, colours16, blackWhite = {0x000000, 0xFFFFFF};
  for (uint32_t i = 0; i < 256; ++i) grey256.push_back(i * 0x010101u);
  for (uint32_t i = 0; i < 16; ++i) colours16.push_back((i * 0x3B1D07u) & 0xFFFFFF);
  struct Depth {
    const char* name;
    int bitCount;
    std::vector<uint32_t> palette;
  };
  const Depth kDepths[] = {{"24-bit", 24, {}}, {"8-bit grey", 8, grey256}, {"4-bit colour", 4, colours16},
                           {"1-bit", 1, blackWhite}};
  // rows per call | bytes per piece (1: a row each; 0: the encoder's own, here the whole image); the pieces
  // of 150000 bytes are large enough that each is compressed the way a sample of it favours.
  const std::pair<uint32_t, size_t> kCuts[] = {{1, 1}, {5, 1}, {16, 700}, {7, 5000}, {61, 40000}, {3, 0},
                                               {300, 0}, {16, 150000}, {300, 150000}};
  for (const Depth& depth : kDepths) {
    SCOPED_TRACE(depth.name);
    // 397 x 300: rows end inside a byte at every depth, and a row of 24-bit pixels is a kilobyte, so a
    // window's worth of dictionary spans many small pieces.
    constexpr int kWidth = 397, kHeight = 300;
    const imaging::Dib dib = gditest::MakeDib(depth.bitCount, kWidth, kHeight, depth.palette, [&](int x, int y) {
      const uint32_t v = Picture(x, y, kHeight / 3);
      return depth.bitCount == 24 ? v : v % static_cast<uint32_t>(1 << std::min(depth.bitCount, 8));
    });
    std::string error;
    Bytes whole;
    {
      MemorySink sink;
      ASSERT_TRUE(xps::EncodePng(dib, sink, &error)) << error;
      whole = sink.bytes;
    }
    const Bytes expected = InflatedImageData(whole, &error);
    ASSERT_FALSE(expected.empty()) << error;
    for (const auto& [band, pieceBytes] : kCuts) {
      SCOPED_TRACE("bands of " + std::to_string(band) + " rows, pieces of " + std::to_string(pieceBytes) + " bytes");
      const Bytes png = EncodeInBands(dib, band, pieceBytes, &error);
      ASSERT_FALSE(png.empty()) << error;
      // Everything before the image data (signature, header, palette, resolution) as for the whole DIB.
      ASSERT_GT(png.size(), 41u);
      const std::string idat = "IDAT";
      const auto head = static_cast<size_t>(std::search(whole.begin(), whole.end(), idat.begin(), idat.end()) - whole.begin());
      EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + static_cast<long>(head) - 4, png.begin()));
      const Bytes inflated = InflatedImageData(png, &error);
      ASSERT_FALSE(inflated.empty()) << error;
      EXPECT_TRUE(inflated == expected);
      imaging::FrameInfo info;
      imaging::Dib decoded;
      ASSERT_TRUE(imaging::DecodePng(png.data(), png.size(), info, decoded));
      ASSERT_EQ(decoded.Width(), kWidth);
      ASSERT_EQ(decoded.Height(), kHeight);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          ASSERT_EQ(gditest::DibColour(decoded, x, y), gditest::DibColour(dib, x, y)) << x << "," << y;
        }
      }
    }
  }
}

// The driver's own path for such a frame: rows handed over in bands while the page is drawn, a picture of
// several pieces; both readers draw every pixel as it was.
TEST(PngRowEncoder, ABandedPictureOfManyPiecesDrawsExactlyInBothReaders) {
  constexpr int kWidth = 640, kHeight = 1400;  // 2.7 MB of rows: pieces on both workers, compressed both ways
  const imaging::Dib dib =
      gditest::MakeDib(24, kWidth, kHeight, {}, [](int x, int y) { return Picture(x, y, kHeight / 3); });
  gdi::StreamedImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.stream = [&](imaging::RowConsumer& out, std::string*) {
    imaging::RowFormat format;
    format.width = kWidth;
    format.height = kHeight;
    format.bitCount = 24;
    if (!out.Start(format)) return false;
    constexpr int kBand = 16;  // as a strip of a TIFF; the last band is short
    for (int y = 0; y < kHeight; y += kBand) {
      const int count = std::min(kBand, kHeight - y);
      Bytes rows;
      for (int r = 0; r < count; ++r) rows.insert(rows.end(), dib.TopRow(y + r), dib.TopRow(y + r) + dib.Stride());
      if (!out.Rows(rows.data(), dib.Stride(), static_cast<uint32_t>(count))) return false;
    }
    return true;
  };
  testsupport::TempDir temp;
  const std::string path = temp.File("banded.xps");
  xps::XpsDriver driver;
  ASSERT_TRUE(driver.StartDoc("banded", path).ok());
  ASSERT_TRUE(driver.StartPage({kWidth, kHeight, 96, 96}).ok());
  gdi::ImageDraw draw;
  draw.streamed = &image;
  draw.deviceMatrix = {kWidth, 0, 0, kHeight, 0, 0};
  const gdi::DriverResult drawn = driver.Draw(draw);
  ASSERT_TRUE(drawn.ok()) << drawn.message;
  ASSERT_TRUE(driver.EndPage().ok());
  ASSERT_TRUE(driver.EndDoc().ok());
  EXPECT_TRUE(testsupport::CheckXps(path));
  for (testsupport::XpsReader reader : testsupport::kXpsReaders) {
    SCOPED_TRACE(testsupport::ReaderName(reader));
    const testsupport::RenderedPage page = testsupport::RenderXpsPage(path, 1, 96, reader, true);
    ASSERT_TRUE(page.ok) << page.error;
    ASSERT_EQ(page.width, kWidth);
    ASSERT_EQ(page.height, kHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t want = gditest::DibColour(dib, x, y);
        if (!(page.At(x, y) == testsupport::Rgb(want >> 16, (want >> 8) & 0xFF, want & 0xFF)) && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << page.At(x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
