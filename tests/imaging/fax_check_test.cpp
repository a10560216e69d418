// The strict fax reader where its bit reader changes gear: data read eight bytes at a time and then a byte at a
// time up to the end of the strip, and a last code that only the zeros past the end would complete.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/fax_check.h"

namespace imaging {
namespace {

// MSB-first bits.
std::vector<uint8_t> Bits(const std::string& bits) {
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (0x80 >> (i % 8)));
  }
  return bytes;
}

FaxPage G4Page(uint32_t width, uint32_t height, uint64_t size) {
  FaxPage page;
  page.width = width;
  page.height = height;
  page.compression = 4;
  page.rowsPerStrip = height;
  page.strips = {FaxStrip{0, size}};
  return page;
}

TEST(FaxCheck, LastCodeAtTheEndOfTheStrip) {
  // 200 white rows of 8 pixels (one vertical code each against the white row above), then a row coded
  // horizontally: 5 white ("1100") and 3 black ("10"), whose last bit is the first bit of the last byte.
  const std::string whiteRows(200, '1');
  const std::string lastRow = "001" "1100" "10";
  struct Case {
    const char* name;
    std::string bits;
    size_t dropBytes;  // cut from the end of the strip
    bool decodes;
  };
  const Case cases[] = {
      {"whole", whiteRows + lastRow, 0, true},
      {"the last code's final 0 missing", whiteRows + lastRow, 1, false},
      {"a byte of zeros after the last row", whiteRows + lastRow + "00000000", 0, true},
      {"a row short", whiteRows, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = Bits(c.bits);
    data.resize(data.size() - c.dropBytes);
    // Nothing after the strip, so a read past its end would show under the address sanitizer.
    const std::vector<uint8_t> strip(data);
    EXPECT_EQ(FaxDataDecodes(G4Page(8, 201, strip.size()), strip.data()), c.decodes);
  }
}

}  // namespace
}  // namespace imaging
