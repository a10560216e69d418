/*
 * Writes WMF and EMF files as little-endian byte vectors. Each builder method appends one encoded
 * record to a private buffer and returns the builder so calls chain, and Build wraps that buffer
 * in the headers and the end record. WmfBuilder keeps records as 16-bit words with sizes in words;
 * EmfBuilder keeps bytes, pads every record to four bytes and counts records in count_.
 * EmfBuilder's text records read the graphics mode set earlier by TextGraphicsMode, so that call
 * must come before the text it should affect. Build only reads the buffers, so one builder can be
 * built several times with different bounds.
 */
#include "metafile_fixtures.h"

#include <cmath>
#include <cstring>

namespace metafile_fixtures {
namespace {

// Appends the low 16 bits of v, low byte first; higher bits are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low word then high word, so 0x9AC6CDD7 is written as D7 CD C6 9A; only the low 32 bits are kept,
// which lets negative values cast from int64_t land as two's complement.
void Put32(std::vector<uint8_t>& out, uint64_t v) {
  Put16(out, static_cast<uint32_t>(v & 0xFFFF));
  Put16(out, static_cast<uint32_t>((v >> 16) & 0xFFFF));
}

}  // namespace

WmfBuilder& WmfBuilder::Record(uint16_t function, std::initializer_list<int> words) {
  std::vector<uint16_t> w;
  // Each int is cut to 16 bits, so -24 is written as 0xFFE8.
  for (int v : words) w.push_back(static_cast<uint16_t>(v));
  return Record(function, w);
}

WmfBuilder& WmfBuilder::Record(uint16_t function, const std::vector<uint16_t>& words) {
  // The size counts the record's own three header words: two for the 32-bit size and one for the
  // function. Select(3) gives size 4 and the words 4, 0, 0x012D, 3.
  uint32_t size = static_cast<uint32_t>(3 + words.size());
  records_.push_back(static_cast<uint16_t>(size));
  records_.push_back(static_cast<uint16_t>(size >> 16));
  records_.push_back(function);
  records_.insert(records_.end(), words.begin(), words.end());
  return *this;
}

std::vector<uint16_t> WmfBuilder::Color(uint32_t colorref) {
  return {static_cast<uint16_t>(colorref & 0xFFFF), static_cast<uint16_t>(colorref >> 16)};
}

WmfBuilder& WmfBuilder::CreateSolidBrush(uint32_t colorref) {
  // A leading 0, the COLORREF's two words and a trailing 0, for a record size of 7.
  std::vector<uint16_t> w{0};
  for (uint16_t c : Color(colorref)) w.push_back(c);
  w.push_back(0);
  return Record(0x02FC, w);
}

WmfBuilder& WmfBuilder::CreatePen(uint16_t style, int width, uint32_t colorref) {
  // Five words: style, width, a 0 word, then the colour's low and high words.
  std::vector<uint16_t> w{style, static_cast<uint16_t>(width), 0};
  for (uint16_t c : Color(colorref)) w.push_back(c);
  return Record(0x02FA, w);
}

WmfBuilder& WmfBuilder::CreateFont(int height, const std::string& face) {
  LogFont font;
  font.height = height;
  font.face = face;
  return CreateFont(font);
}

WmfBuilder& WmfBuilder::CreateFont(const LogFont& font) {
  // Nine words; italic sets the low byte of the sixth and charSet the high byte of the seventh,
  // and every other flag is written as 0.
  std::vector<uint16_t> w{static_cast<uint16_t>(font.height), static_cast<uint16_t>(font.width),
                          static_cast<uint16_t>(font.escapement), static_cast<uint16_t>(font.orientation),
                          static_cast<uint16_t>(font.weight),
                          static_cast<uint16_t>(font.italic ? 1 : 0),         // italic, underline
                          static_cast<uint16_t>(font.charSet << 8), 0, 0};  // strike-out, charset; the rest 0
  std::string name = font.face;
  // The face is cut or NUL-padded to exactly 32 bytes, so a 32-character face has no terminator;
  // bytes are then packed two per word, first byte low.
  name.resize(32, '\0');
  for (size_t i = 0; i < 32; i += 2)
    w.push_back(static_cast<uint16_t>(static_cast<uint8_t>(name[i]) | (static_cast<uint8_t>(name[i + 1]) << 8)));
  return Record(0x02FB, w);
}

WmfBuilder& WmfBuilder::Select(int index) { return Record(0x012D, {index}); }

WmfBuilder& WmfBuilder::Rectangle(int left, int top, int right, int bottom) {
  // The record holds the coordinates in reverse of the argument order, bottom first.
  return Record(0x041B, {bottom, right, top, left});
}

WmfBuilder& WmfBuilder::Ellipse(int left, int top, int right, int bottom) {
  return Record(0x0418, {bottom, right, top, left});
}

WmfBuilder& WmfBuilder::TextOut(int x, int y, const std::string& text) {
  // The first word is the byte count before padding, and an odd length gets one NUL to fill whole
  // words: "Tessaly" is 7 bytes, 4 string words, and with y and x after them the record size is
  // 10.
  std::vector<uint16_t> w{static_cast<uint16_t>(text.size())};
  std::string padded = text;
  if (padded.size() % 2) padded += '\0';
  for (size_t i = 0; i < padded.size(); i += 2)
    w.push_back(static_cast<uint16_t>(static_cast<uint8_t>(padded[i]) | (static_cast<uint8_t>(padded[i + 1]) << 8)));
  w.push_back(static_cast<uint16_t>(y));
  w.push_back(static_cast<uint16_t>(x));
  return Record(0x0521, w);
}

std::vector<uint8_t> WmfBuilder::BuildWithoutPlaceableHeader(uint16_t objects) const {
  std::vector<uint8_t> out;
  // The METAHEADER's size field counts the whole file in words: 9 for the header, the records, and
  // 3 for META_EOF.
  uint32_t words = static_cast<uint32_t>(9 + records_.size() + 3);
  Put16(out, 1);  // mtType: disk
  Put16(out, 9);  // mtHeaderSize
  Put16(out, 0x0300);
  Put32(out, words);
  Put16(out, objects);
  Put32(out, 0);
  Put16(out, 0);
  for (uint16_t w : records_) Put16(out, w);
  // META_EOF is a record of size 3, low word then high word, followed by function 0.
  Put32(out, 3);  // META_EOF
  Put16(out, 0);
  return out;
}

std::vector<uint8_t> WmfBuilder::Build(int left, int top, int right, int bottom, int unitsPerInch,
                                       uint16_t objects) const {
  std::vector<uint8_t> out;
  // The 22-byte placeable header: key, a 0 word, the four bounds, units per inch, a zero dword and
  // the checksum.
  Put32(out, 0x9AC6CDD7);
  Put16(out, 0);
  Put16(out, static_cast<uint16_t>(left));
  Put16(out, static_cast<uint16_t>(top));
  Put16(out, static_cast<uint16_t>(right));
  Put16(out, static_cast<uint16_t>(bottom));
  Put16(out, static_cast<uint16_t>(unitsPerInch));
  Put32(out, 0);
  uint16_t sum = 0;
  // XOR of the ten 16-bit words before the checksum, the header's first 20 bytes, each read low
  // byte first.
  for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(out[i] | (out[i + 1] << 8));
  Put16(out, sum);
  std::vector<uint8_t> body = BuildWithoutPlaceableHeader(objects);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Each value passes through Put32, keeping its low 32 bits, so a negative int64_t is stored as
// two's complement.
EmfBuilder& EmfBuilder::Record(uint32_t type, std::initializer_list<int64_t> values) {
  std::vector<uint8_t> params;
  for (int64_t v : values) Put32(params, static_cast<uint64_t>(v));
  return RecordBytes(type, params);
}

EmfBuilder& EmfBuilder::RecordBytes(uint32_t type, const std::vector<uint8_t>& params) {
  std::vector<uint8_t> p = params;
  while (p.size() % 4) p.push_back(0);
  Put32(records_, type);
  Put32(records_, 8 + p.size());
  records_.insert(records_.end(), p.begin(), p.end());
  // count_ feeds the record count that Build writes into the header.
  ++count_;
  return *this;
}

EmfBuilder& EmfBuilder::CreateSolidBrush(uint32_t index, uint32_t colorref) {
  // Index, a zero value, the COLORREF, then another zero.
  return Record(39, {index, 0, colorref, 0});
}

EmfBuilder& EmfBuilder::CreateFont(uint32_t index, int height, const std::u16string& face) {
  LogFont font;
  font.height = height;
  // Each UTF-16 unit is cut to its low byte and the LogFont overload widens the bytes back, so
  // only units below 0x100 survive unchanged.
  for (char16_t c : face) font.face += static_cast<char>(c);
  return CreateFont(index, font);
}

EmfBuilder& EmfBuilder::CreateFont(uint32_t index, const LogFont& font) {
  std::vector<uint8_t> p;
  Put32(p, index);
  for (int v : {font.height, font.width, font.escapement, font.orientation, font.weight})
    Put32(p, static_cast<uint32_t>(v));
  // Four single bytes, italic first and charSet last, then four zero bytes before the name.
  for (uint8_t b : {uint8_t(font.italic ? 1 : 0), uint8_t(0), uint8_t(0), font.charSet}) p.push_back(b);
  for (int i = 0; i < 4; ++i) p.push_back(0);
  std::u16string name(font.face.begin(), font.face.end());
  // Cut or padded to 32 UTF-16 units, 64 bytes.
  name.resize(32, u'\0');
  for (char16_t c : name) Put16(p, c);
  return RecordBytes(82, p);
}

EmfBuilder& EmfBuilder::Select(uint32_t index) { return Record(37, {index}); }

EmfBuilder& EmfBuilder::Rectangle(int left, int top, int right, int bottom) {
  return Record(43, {left, top, right, bottom});
}

EmfBuilder& EmfBuilder::Ellipse(int left, int top, int right, int bottom) {
  return Record(42, {left, top, right, bottom});
}

EmfBuilder& EmfBuilder::TextOut(int x, int y, const std::u16string& text) {
  std::vector<uint8_t> units;
  for (char16_t c : text) Put16(units, c);
  // chars is the count of UTF-16 units, not of bytes.
  return ExtTextOut(84, x, y, text.size(), units);
}

EmfBuilder& EmfBuilder::TextOutA(int x, int y, const std::string& bytes) {
  return ExtTextOut(83, x, y, bytes.size(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

EmfBuilder& EmfBuilder::TextGraphicsMode(uint32_t mode) {
  // Only stored: it changes the text records built after this call, not those already in the
  // buffer.
  graphicsMode_ = mode;
  return *this;
}

EmfBuilder& EmfBuilder::SetWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
  std::vector<uint8_t> p;
  for (float f : {m11, m12, m21, m22, dx, dy}) {
    uint32_t bits;
    // The float's bit pattern is copied into an integer and written as its four bytes.
    std::memcpy(&bits, &f, 4);
    Put32(p, bits);
  }
  return RecordBytes(35, p);
}

EmfBuilder& EmfBuilder::ExtTextOut(uint32_t type, int x, int y, size_t chars, const std::vector<uint8_t>& string) {
  std::vector<uint8_t> p;
  // The fixed part is 68 bytes: these 16, the mode, two zero fields, x, y, chars, the string
  // offset, options, a 16-byte rectangle and the advances offset.
  for (int i = 0; i < 4; ++i) Put32(p, 0);  // bounds
  Put32(p, graphicsMode_);
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, static_cast<uint32_t>(x));
  Put32(p, static_cast<uint32_t>(y));
  Put32(p, chars);
  // 8 bytes of type and size plus the 68 fixed bytes.
  Put32(p, 76);  // the string follows this fixed part
  Put32(p, 0);   // options
  for (int i = 0; i < 4; ++i) Put32(p, 0);
  Put32(p, 0);  // no advances
  // The string is not padded here; RecordBytes pads the whole record to four bytes.
  p.insert(p.end(), string.begin(), string.end());
  return RecordBytes(type, p);
}

std::vector<uint8_t> EmfBuilder::Build(int left, int top, int right, int bottom, uint16_t handles) const {
  std::vector<uint8_t> out;
  // Reference pixels to hundredths of a millimetre at 96 per inch: 200 px gives 200 * 2540 / 96 =
  // 5291.67, rounded to 5292.
  auto frame = [](int px) { return static_cast<int64_t>(std::lround(px * 2540.0 / 96.0)); };
  // The 88-byte header, the records and the 20-byte EMR_EOF.
  uint64_t total = 88 + records_.size() + 20;
  Put32(out, 1);
  Put32(out, 88);
  for (int v : {left, top, right, bottom}) Put32(out, static_cast<uint32_t>(v));
  for (int v : {left, top, right, bottom}) Put32(out, static_cast<uint64_t>(frame(v)));
  // Signature, then version.
  Put32(out, 0x464D4520);
  Put32(out, 0x10000);
  Put32(out, total);
  // Two more than the records added, for EMR_HEADER itself and EMR_EOF.
  Put32(out, count_ + 2);
  Put16(out, handles);
  Put16(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 960);  // reference device: 96 pixels per inch
  Put32(out, 960);
  // 960 pixels over 254 mm is 96 pixels per inch, the rate the frame conversion above assumes.
  Put32(out, 254);
  Put32(out, 254);
  out.insert(out.end(), records_.begin(), records_.end());
  Put32(out, 14);  // EMR_EOF
  // Size 20, two zero fields, and the size repeated as the last value.
  Put32(out, 20);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 20);
  return out;
}

}  // namespace metafile_fixtures
