#include "imaging/fax_check.h"

#include <algorithm>
#include <array>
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

// A run code looked up by the next 13 bits: the run and the code's length, length 0 for no code.
struct RunEntry {
  int16_t run = 0;
  uint8_t length = 0;
};
constexpr int kLookupBits = 13;
using RunTable = std::array<RunEntry, size_t{1} << kLookupBits>;

template <size_t N>
RunTable MakeTable(const CodeWord (&codes)[N]) {
  RunTable table{};
  for (const CodeWord& code : codes) {
    int length = 0;
    uint32_t value = 0;
    for (const char* c = code.bits; *c != '\0'; ++c, ++length) value = (value << 1) | (*c == '1' ? 1u : 0u);
    const int free = kLookupBits - length;
    for (uint32_t rest = 0; rest < (1u << free); ++rest) {
      table[(value << free) | rest] = RunEntry{code.run, static_cast<uint8_t>(length)};
    }
  }
  return table;
}

const RunTable& WhiteTable() {
  static const RunTable table = MakeTable(kWhiteCodes);
  return table;
}
const RunTable& BlackTable() {
  static const RunTable table = MakeTable(kBlackCodes);
  return table;
}

// Most significant bit first, as the fill order of every page that passes.
class BitReader {
 public:
  BitReader(const uint8_t* data, uint64_t size) : data_(data), bits_(size * 8) {}
  // The next n bits (n <= 24), zeros past the end.
  uint32_t Peek(int n) const {
    const uint64_t byte = pos_ >> 3;
    const uint64_t bytes = bits_ >> 3;
    uint32_t word = 0;
    if (byte + 4 <= bytes) {
      const uint8_t* p = data_ + byte;
      word = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    } else {
      for (uint64_t i = 0; i < 4; ++i) word = (word << 8) | (byte + i < bytes ? data_[byte + i] : 0u);
    }
    return (word << (pos_ & 7)) >> (32 - n);
  }
  void Skip(int n) { pos_ += static_cast<uint64_t>(n); }
  bool Overrun() const { return pos_ > bits_; }
  bool AtEnd() const { return pos_ >= bits_; }

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t pos_ = 0;
};

enum class Mode { Pass, Horizontal, Vertical, Invalid };

// The changing elements of one row: where the colour turns, left to right, starting with a turn to black.
class Row {
 public:
  explicit Row(int64_t width) : width_(width) {}
  void Clear() { changes_.clear(); }
  // A turn at x. False when it is not to the right of the last one: a zero-length run, which a reader that
  // works from pixels does not see and one that works from codes does.
  bool Turn(int64_t x) {
    if (x >= width_) return true;
    if (!changes_.empty() && x <= changes_.back()) return false;
    changes_.push_back(x);
    return true;
  }
  const std::vector<int64_t>& Changes() const { return changes_; }

 private:
  int64_t width_;
  std::vector<int64_t> changes_;
};

class FaxReader {
 public:
  FaxReader(const uint8_t* data, uint64_t size, int64_t width)
      : bits_(data, size), width_(width), reference_(width), coding_(width), white_(WhiteTable()),
        black_(BlackTable()) {}

  // One run of the colour (0 white, 1 black): make-up codes, then a terminating code. -1 when no code.
  int64_t Run(int colour) {
    const RunTable& table = colour == 0 ? white_ : black_;
    int64_t total = 0;
    while (true) {
      const RunEntry entry = table[bits_.Peek(kLookupBits)];
      if (entry.length == 0) return -1;
      bits_.Skip(entry.length);
      if (bits_.Overrun()) return -1;
      total += entry.run;
      if (total > width_) return -1;
      if (entry.run < 64) return total;
    }
  }

  Mode ReadMode(int& offset) {
    const uint32_t seven = bits_.Peek(7);
    auto take = [&](int length, Mode mode, int delta) {
      bits_.Skip(length);
      offset = delta;
      return bits_.Overrun() ? Mode::Invalid : mode;
    };
    if (seven & 0x40) return take(1, Mode::Vertical, 0);
    if ((seven >> 4) == 3) return take(3, Mode::Vertical, 1);
    if ((seven >> 4) == 2) return take(3, Mode::Vertical, -1);
    if ((seven >> 4) == 1) return take(3, Mode::Horizontal, 0);
    if ((seven >> 3) == 1) return take(4, Mode::Pass, 0);
    if ((seven >> 1) == 3) return take(6, Mode::Vertical, 2);
    if ((seven >> 1) == 2) return take(6, Mode::Vertical, -2);
    if (seven == 3) return take(7, Mode::Vertical, 3);
    if (seven == 2) return take(7, Mode::Vertical, -3);
    return Mode::Invalid;  // extensions, uncompressed mode, an end-of-line in the middle of data
  }

  // One row coded against the reference row (T.4 two-dimensional coding, and all of T.6).
  bool TwoDimensionalRow() {
    coding_.Clear();
    int64_t a0 = -1;
    int colour = 0;
    const std::vector<int64_t>& reference = reference_.Changes();
    size_t right = 0;  // the first turn on the reference row right of a0; a0 only moves right
    while (a0 < width_) {
      // b1: the first turn on the reference row right of a0 into the colour opposite a0's; turns at even
      // places go to black. b2: the turn after it.
      while (right < reference.size() && reference[right] <= a0) ++right;
      size_t i = right;
      if (i < reference.size() && static_cast<int>(i % 2) != colour) ++i;
      const int64_t b1 = i < reference.size() ? reference[i] : width_;
      const int64_t b2 = i + 1 < reference.size() ? reference[i + 1] : width_;
      int offset = 0;
      switch (ReadMode(offset)) {
        case Mode::Pass:
          a0 = b2;
          break;
        case Mode::Horizontal: {
          const int64_t first = Run(colour);
          const int64_t second = first < 0 ? -1 : Run(1 - colour);
          if (second < 0) return false;
          const int64_t a1 = std::max<int64_t>(a0, 0) + first, a2 = a1 + second;
          if (a2 > width_ || !coding_.Turn(a1) || !coding_.Turn(a2)) return false;
          a0 = a2;
          break;
        }
        case Mode::Vertical: {
          const int64_t a1 = b1 + offset;
          if (a1 < 0 || a1 < a0 || a1 > width_ || !coding_.Turn(a1)) return false;
          a0 = a1;
          colour = 1 - colour;
          break;
        }
        case Mode::Invalid:
          return false;
      }
    }
    if (a0 != width_) return false;
    std::swap(reference_, coding_);
    return true;
  }

  // One row of alternating runs, white first (T.4 one-dimensional coding). A white run of zero opens a row
  // that starts black; any other empty run marks a turn that is none.
  bool OneDimensionalRow() {
    coding_.Clear();
    int64_t a0 = 0;
    int colour = 0;
    do {
      const int64_t run = Run(colour);
      if (run < 0 || a0 + run > width_ || !coding_.Turn(a0 + run)) return false;
      a0 += run;
      colour = 1 - colour;
    } while (a0 < width_);
    std::swap(reference_, coding_);
    return true;
  }

  // Zero fill bits, then an end-of-line code (eleven zeros and a one).
  bool EndOfLine() {
    int zeros = 0;
    while (bits_.Peek(1) == 0) {
      if (bits_.AtEnd()) return false;
      bits_.Skip(1);
      ++zeros;
    }
    bits_.Skip(1);
    return zeros >= 11 && !bits_.Overrun();
  }

  bool Strip(const FaxPage& page, uint32_t rows) {
    reference_.Clear();
    const bool twoDimensionalG3 = (page.t4Options & 1) != 0;
    for (uint32_t row = 0; row < rows; ++row) {
      if (page.compression == 4) {
        if (!TwoDimensionalRow()) return false;
        continue;
      }
      if (!EndOfLine()) return false;
      bool oneDimensional = true;
      if (twoDimensionalG3) {
        oneDimensional = bits_.Peek(1) == 1;
        bits_.Skip(1);
      }
      if (!(oneDimensional ? OneDimensionalRow() : TwoDimensionalRow())) return false;
    }
    return !bits_.Overrun();
  }

 private:
  BitReader bits_;
  int64_t width_;
  Row reference_;
  Row coding_;
  const RunTable& white_;
  const RunTable& black_;
};

}  // namespace

bool FaxDataDecodes(const FaxPage& page, const uint8_t* data) {
  if (page.width == 0 || page.height == 0 || page.rowsPerStrip == 0 || data == nullptr) return false;
  if (page.compression != 3 && page.compression != 4) return false;
  uint32_t row = 0;
  for (const FaxStrip& strip : page.strips) {
    if (row >= page.height) return false;
    const uint32_t rows = std::min(page.rowsPerStrip, page.height - row);
    FaxReader reader(data + strip.offset, strip.size, page.width);
    if (!reader.Strip(page, rows)) return false;
    row += rows;
  }
  return row == page.height;
}

}  // namespace imaging
