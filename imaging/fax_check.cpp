#include "imaging/fax_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

namespace imaging {
namespace {

// The run-length code words of T.4 (terminating codes 0-63, make-up codes 64-1728, and the extended make-up
// codes 1792-2560 that both colours share), as bit strings.
struct CodeWord {
  int16_t run;
  const char* bits;
};

constexpr CodeWord kWhiteCodes[] = {
    {0, "00110101"}, {1, "000111"}, {2, "0111"}, {3, "1000"}, {4, "1011"}, {5, "1100"}, {6, "1110"},
    {7, "1111"}, {8, "10011"}, {9, "10100"}, {10, "00111"}, {11, "01000"}, {12, "001000"}, {13, "000011"},
    {14, "110100"}, {15, "110101"}, {16, "101010"}, {17, "101011"}, {18, "0100111"}, {19, "0001100"},
    {20, "0001000"}, {21, "0010111"}, {22, "0000011"}, {23, "0000100"}, {24, "0101000"}, {25, "0101011"},
    {26, "0010011"}, {27, "0100100"}, {28, "0011000"}, {29, "00000010"}, {30, "00000011"}, {31, "00011010"},
    {32, "00011011"}, {33, "00010010"}, {34, "00010011"}, {35, "00010100"}, {36, "00010101"}, {37, "00010110"},
    {38, "00010111"}, {39, "00101000"}, {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"},
    {44, "00101101"}, {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"}, {55, "01011000"},
    {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"}, {60, "01001011"}, {61, "00110010"},
    {62, "00110011"}, {63, "00110100"}, {64, "11011"}, {128, "10010"}, {192, "010111"}, {256, "0110111"},
    {320, "00110110"}, {384, "00110111"}, {448, "01100100"}, {512, "01100101"}, {576, "01101000"},
    {640, "01100111"}, {704, "011001100"}, {768, "011001101"}, {832, "011010010"}, {896, "011010011"},
    {960, "011010100"}, {1024, "011010101"}, {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"},
    {1280, "011011001"}, {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"}, {1728, "010011011"}, {1792, "00000001000"}, {1856, "00000001100"},
    {1920, "00000001101"}, {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"}, {2368, "000000011100"},
    {2432, "000000011101"}, {2496, "000000011110"}, {2560, "000000011111"},
};

constexpr CodeWord kBlackCodes[] = {
    {0, "0000110111"}, {1, "010"}, {2, "11"}, {3, "10"}, {4, "011"}, {5, "0011"}, {6, "0010"}, {7, "00011"},
    {8, "000101"}, {9, "000100"}, {10, "0000100"}, {11, "0000101"}, {12, "0000111"}, {13, "00000100"},
    {14, "00000111"}, {15, "000011000"}, {16, "0000010111"}, {17, "0000011000"}, {18, "0000001000"},
    {19, "00001100111"}, {20, "00001101000"}, {21, "00001101100"}, {22, "00000110111"}, {23, "00000101000"},
    {24, "00000010111"}, {25, "00000011000"}, {26, "000011001010"}, {27, "000011001011"}, {28, "000011001100"},
    {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"}, {32, "000001101010"},
    {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"}, {36, "000011010100"},
    {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"}, {40, "000001101100"},
    {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"}, {44, "000001010100"},
    {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"}, {48, "000001100100"},
    {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"}, {52, "000000100100"},
    {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"}, {56, "000000101000"},
    {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"}, {60, "000000101100"},
    {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"}, {64, "0000001111"}, {128, "000011001000"},
    {192, "000011001001"}, {256, "000001011011"}, {320, "000000110011"}, {384, "000000110100"},
    {448, "000000110101"}, {512, "0000001101100"}, {576, "0000001101101"}, {640, "0000001001010"},
    {704, "0000001001011"}, {768, "0000001001100"}, {832, "0000001001101"}, {896, "0000001110010"},
    {960, "0000001110011"}, {1024, "0000001110100"}, {1088, "0000001110101"}, {1152, "0000001110110"},
    {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"}, {1408, "0000001010100"},
    {1472, "0000001010101"}, {1536, "0000001011010"}, {1600, "0000001011011"}, {1664, "0000001100100"},
    {1728, "0000001100101"}, {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"},
    {2240, "000000010110"}, {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"},
    {2496, "000000011110"}, {2560, "000000011111"},
};

// A run code looked up by the next bits (12 for white, whose longest code has 12, 13 for black): the code's
// length in the top four bits and its run in the low twelve; 0 where no code begins.
using RunTable = std::array<uint16_t, size_t{1} << 13>;
constexpr int kWhiteLookup = 12;
constexpr int kBlackLookup = 13;
constexpr int kRunMask = 0xFFF;

template <size_t N>
constexpr RunTable MakeTable(const CodeWord (&codes)[N], int lookupBits) {
  RunTable table{};
  for (const CodeWord& code : codes) {
    int length = 0;
    uint32_t value = 0;
    for (const char* c = code.bits; *c != '\0'; ++c, ++length) value = (value << 1) | (*c == '1' ? 1u : 0u);
    const int free = lookupBits - length;
    for (uint32_t rest = 0; rest < (1u << free); ++rest) {
      table[(value << free) | rest] = static_cast<uint16_t>((length << 12) | code.run);
    }
  }
  return table;
}

constexpr RunTable kWhiteTable = MakeTable(kWhiteCodes, kWhiteLookup);
constexpr RunTable kBlackTable = MakeTable(kBlackCodes, kBlackLookup);

// The mode codes of two-dimensional coding, looked up by the next seven bits. A vertical mode carries its
// offset (a1 - b1); the extensions, uncompressed mode and an end-of-line in the middle of data are no mode.
enum class Mode : uint8_t { Vertical, Horizontal, Pass, Invalid };
// Four bytes, so an entry comes in one load and stays in a register.
struct alignas(4) ModeEntry {
  Mode mode = Mode::Invalid;
  int8_t offset = 0;
  uint8_t length = 0;
};
using ModeTable = std::array<ModeEntry, 128>;

constexpr ModeTable MakeModeTable() {
  ModeTable table{};
  struct Code {
    uint32_t value;
    uint8_t length;
    ModeEntry entry;
  };
  const Code codes[] = {
      {0b1, 1, {Mode::Vertical, 0, 1}},       {0b011, 3, {Mode::Vertical, 1, 3}},
      {0b010, 3, {Mode::Vertical, -1, 3}},    {0b001, 3, {Mode::Horizontal, 0, 3}},
      {0b0001, 4, {Mode::Pass, 0, 4}},        {0b000011, 6, {Mode::Vertical, 2, 6}},
      {0b000010, 6, {Mode::Vertical, -2, 6}}, {0b0000011, 7, {Mode::Vertical, 3, 7}},
      {0b0000010, 7, {Mode::Vertical, -3, 7}},
  };
  for (const Code& code : codes) {
    const int free = 7 - code.length;
    for (uint32_t rest = 0; rest < (1u << free); ++rest) table[(code.value << free) | rest] = code.entry;
  }
  return table;
}

constexpr ModeTable kModeTable = MakeModeTable();

uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Most significant bit first, as the fill order of every page that passes. The bits ahead sit at the top
// of a 64-bit window, refilled eight bytes at a time; past the end of the strip it reads zeros, which form
// no code, and a code that reaches past the end shows in Overrun().
class BitReader {
 public:
  BitReader(const uint8_t* data, uint64_t size) : start_(data), next_(data), end_(data + size), bits_(size * 8) {
    Refill();
  }
  // At least 32 bits in the window.
  void Fill() {
    if (count_ < 32) Refill();
  }
  // The next n bits (1 <= n <= the bits in the window).
  uint32_t Peek(int n) const { return static_cast<uint32_t>(window_ >> (64 - n)); }
  void Skip(int n) {
    window_ <<= n;
    count_ -= n;
  }
  bool Overrun() const { return Consumed() > bits_; }
  bool AtEnd() const { return Consumed() >= bits_; }

 private:
  uint64_t Consumed() const { return (static_cast<uint64_t>(next_ - start_) + padding_) * 8 - count_; }

  void Refill() {
    if (end_ - next_ >= 8) {
      // Bits below the count are already those of the bytes that follow, so or-ing them in again is harmless.
      window_ |= LoadBigEndian64(next_) >> count_;
      const int bytes = (63 - count_) >> 3;
      next_ += bytes;
      count_ += bytes * 8;
      return;
    }
    while (count_ <= 56) {
      uint64_t byte = 0;
      if (next_ < end_) {
        byte = *next_++;
      } else {
        ++padding_;
      }
      window_ |= byte << (56 - count_);
      count_ += 8;
    }
  }

  const uint8_t* start_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t bits_;
  uint64_t padding_ = 0;  // zero bytes read past the end
  uint64_t window_ = 0;
  int count_ = 0;
};

// Reads the rows of one strip, keeping only the changing elements (where the colour turns, left to right,
// starting with a turn to black) of the row above and of the row being read. Each list ends with three
// copies of the width, so b1 and b2 are found without checking where the list ends.
class FaxReader {
 public:
  // reference and coding: room for the most changes a row of this strip can have and the three ends, after
  // a -1 that stands for the last turn before the first.
  FaxReader(const uint8_t* data, uint64_t size, int32_t width, int32_t* reference, int32_t* coding)
      : bits_(data, size), width_(width), reference_(reference), coding_(coding) {}

  bool Strip(const FaxPage& page, uint32_t rows) {
    EndRow(reference_);
    const bool twoDimensionalG3 = (page.t4Options & 1) != 0;
    for (uint32_t row = 0; row < rows; ++row) {
      if (page.compression == 4) {
        if (!TwoDimensionalRow()) return false;
        continue;
      }
      if (!EndOfLine()) return false;
      bool oneDimensional = true;
      if (twoDimensionalG3) {
        bits_.Fill();
        oneDimensional = bits_.Peek(1) == 1;
        bits_.Skip(1);
      }
      if (!(oneDimensional ? OneDimensionalRow() : TwoDimensionalRow())) return false;
    }
    // A code that reached past the end was read from zeros that are not there; no code is made of zeros
    // alone, so every later code failed or this shows it.
    return !bits_.Overrun();
  }

 private:
  void EndRow(int32_t* end) {
    end[0] = width_;
    end[1] = width_;
    end[2] = width_;
  }

  // One run of the colour: make-up codes, then a terminating code. -1 when no code, or past the width.
  template <bool Black>
  static int32_t Run(BitReader& bits, int32_t width) {
    const RunTable& table = Black ? kBlackTable : kWhiteTable;
    constexpr int lookup = Black ? kBlackLookup : kWhiteLookup;
    int32_t total = 0;
    while (true) {
      bits.Fill();
      const uint32_t entry = table[bits.Peek(lookup)];
      const int length = static_cast<int>(entry >> 12);
      if (length == 0) return -1;
      bits.Skip(length);
      const int32_t run = static_cast<int32_t>(entry & kRunMask);
      total += run;
      if (total > width) return -1;
      if (run < 64) return total;
    }
  }
  static int32_t Run(BitReader& bits, int32_t width, int colour) {
    return colour == 0 ? Run<false>(bits, width) : Run<true>(bits, width);
  }

  // One row coded against the reference row (T.4 two-dimensional coding, and all of T.6).
  bool TwoDimensionalRow() {
    // A copy the compiler can keep in registers: the turns written below could otherwise be the reader's.
    BitReader bits = bits_;
    const int32_t width = width_;
    const int32_t* reference = reference_;
    int32_t* turn = coding_;
    // A turn must lie right of the last one made (turn[-1]; before the first, a -1 that the list keeps in
    // front of it), or it marks a zero-length run, which a reader that works from pixels does not see and one
    // that works from codes does. The last turn is read back rather than held: the loop needs every register.
    int32_t a0 = -1;
    // b1's place on the reference row: the first turn right of a0 into the colour opposite a0's. Turns at even
    // places go to black, so its parity is the colour at a0 (0 white), and b2, the turn after it, is next.
    // It is kept up as a0 moves instead of searched for: a vertical code puts a1 within three pixels of b1,
    // so b1 is then mostly the turn after the old one, and only an unusual page walks further.
    size_t b1 = 0;
    while (true) {
      bits.Fill();
      const ModeEntry mode = kModeTable[bits.Peek(7)];
      bits.Skip(mode.length);
      switch (mode.mode) {
        case Mode::Vertical: {
          const int32_t a1 = reference[b1] + mode.offset;
          if (a1 < a0 || a1 > width) return false;
          if (a1 == width) break;
          if (a1 <= turn[-1]) return false;
          *turn++ = a0 = a1;
          // The colour turns, so b1 moves to the other parity: to the turn before the old b1 when a left
          // offset put a1 left of it (two before lies at or left of the old a0), else on from the one after.
          // At b1 0 the turn before is the -1 in front of the list: a signed index reaches it.
          b1 = reference[static_cast<ptrdiff_t>(b1) - 1] > a1 ? b1 - 1 : b1 + 1;
          while (reference[b1] <= a1) b1 += 2;
          continue;
        }
        case Mode::Horizontal: {
          const int colour = static_cast<int>(b1 & 1);
          const int32_t first = Run(bits, width, colour);
          const int32_t second = first < 0 ? -1 : Run(bits, width, colour ^ 1);
          if (second < 0) return false;
          const int32_t a1 = std::max(a0, 0) + first, a2 = a1 + second;
          if (a2 > width) return false;
          if (a1 < width) {
            if (a1 <= turn[-1]) return false;
            *turn++ = a1;
          }
          if (a2 == width) break;
          if (a2 <= turn[-1]) return false;
          *turn++ = a0 = a2;
          while (reference[b1] <= a2) b1 += 2;
          continue;
        }
        case Mode::Pass:
          // a0 moves onto b2, the colour stays: b1 is the turn after b2.
          if (reference[b1 + 1] == width) break;
          a0 = reference[b1 + 1];
          b1 += 2;
          continue;
        case Mode::Invalid:
          return false;
      }
      break;  // the row's end
    }
    EndRow(turn);
    bits_ = bits;
    std::swap(reference_, coding_);
    return true;
  }

  // One row of alternating runs, white first (T.4 one-dimensional coding). A white run of zero opens a row
  // that starts black; any other empty run marks a turn that is none.
  bool OneDimensionalRow() {
    const int32_t width = width_;
    int32_t* turn = coding_;
    int32_t last = -1;
    int32_t a0 = 0;
    int colour = 0;
    do {
      const int32_t run = Run(bits_, width, colour);
      if (run < 0 || a0 + run > width) return false;
      a0 += run;
      if (a0 < width) {
        if (a0 <= last) return false;
        *turn++ = last = a0;
      }
      colour ^= 1;
    } while (a0 < width);
    EndRow(turn);
    std::swap(reference_, coding_);
    return true;
  }

  // Zero fill bits, then an end-of-line code (eleven zeros and a one).
  bool EndOfLine() {
    int zeros = 0;
    while (true) {
      bits_.Fill();
      if (bits_.Peek(1) != 0) break;
      if (bits_.AtEnd()) return false;
      bits_.Skip(1);
      ++zeros;
    }
    bits_.Skip(1);
    return zeros >= 11 && !bits_.Overrun();
  }

  BitReader bits_;
  int32_t width_;
  int32_t* reference_;
  int32_t* coding_;
};

}  // namespace

bool FaxDataDecodes(const FaxPage& page, const uint8_t* data) {
  if (page.width == 0 || page.height == 0 || page.rowsPerStrip == 0 || data == nullptr) return false;
  if (page.compression != 3 && page.compression != 4) return false;
  // Far wider than any page that passes the frame size limit; positions stay well inside 32 bits.
  if (page.width > (uint32_t{1} << 30)) return false;
  const auto width = static_cast<int32_t>(page.width);
  // A row has fewer turns than pixels, and fewer than the strip has bits: every turn takes a code, and each
  // code but one that reaches past the end has a bit of its own.
  uint64_t largest = 0;
  for (const FaxStrip& strip : page.strips) largest = std::max(largest, strip.size);
  const uint64_t changes = std::min<uint64_t>(page.width, largest * 8 + 2) + 3;
  // Each list has a -1 in front of it, the last turn before the first (see TwoDimensionalRow).
  std::vector<int32_t> rows(2 * (changes + 1), -1);
  uint32_t row = 0;
  for (const FaxStrip& strip : page.strips) {
    if (row >= page.height) return false;
    const uint32_t count = std::min(page.rowsPerStrip, page.height - row);
    FaxReader reader(data + strip.offset, strip.size, width, rows.data() + 1, rows.data() + changes + 2);
    if (!reader.Strip(page, count)) return false;
    row += count;
  }
  return row == page.height;
}

}  // namespace imaging
