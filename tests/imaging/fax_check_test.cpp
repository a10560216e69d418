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

TEST(FaxCheck, TurnsMustMoveRight) {
  // Rows of 8 pixels. A first row of 3 white, 2 black, 3 white (horizontal mode "001", white 3 "1000", black 2
  // "11", then a vertical code "1" onto the white row's end), and a second row coded against it.
  const std::string firstRow = "001" "1000" "11" "1";
  struct Case {
    const char* name;
    std::string secondRow;
    bool decodes;
  };
  const Case cases[] = {
      {"the same row: three vertical codes", "111", true},
      {"a turn onto the last one made (zero-length black run)", "1" "000010", false},
      {"a pass over both turns, then the row's end", "0001" "1", true},
      {"a pass, then a turn at a0", "0001" "0000010" "1", true},
      {"a horizontal pair with an empty black run", "001" "1000" "0000110111" "1", false},
      {"a turn left of a0", "1" "0000010", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> strip = Bits(firstRow + c.secondRow);
    EXPECT_EQ(FaxDataDecodes(G4Page(8, 2, strip.size()), strip.data()), c.decodes);
  }
  const std::vector<uint8_t> first = Bits(firstRow);
  EXPECT_TRUE(FaxDataDecodes(G4Page(8, 1, first.size()), first.data()));
  const std::vector<uint8_t> empty = Bits("001" "1000" "0000110111" "1");
  EXPECT_FALSE(FaxDataDecodes(G4Page(8, 1, empty.size()), empty.data()));
}

}  // namespace
}  // namespace imaging
