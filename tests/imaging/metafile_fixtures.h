#pragma once
// Builders for small metafiles written record by record, so tests state exactly which records a file holds.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace metafile_fixtures {

// The LOGFONT fields the builders write.
struct LogFont {
  int height = 0;
  int width = 0;
  int escapement = 0;
  int orientation = 0;
  int weight = 400;
  bool italic = false;
  uint8_t charSet = 0;  // 2: SYMBOL_CHARSET
  std::string face;
};

// A placeable Windows metafile: the 22-byte placeable header, the METAHEADER, the records, META_EOF.
class WmfBuilder {
public:
  // Parameters are 16-bit words in file order.
  WmfBuilder& Record(uint16_t function, std::initializer_list<int> words);
  WmfBuilder& Record(uint16_t function, const std::vector<uint16_t>& words);
  // Words of a COLORREF, low word first.
  static std::vector<uint16_t> Color(uint32_t colorref);
  // Records for common drawing, parameters in GDI's (not the record's) order.
  WmfBuilder& CreateSolidBrush(uint32_t colorref);
  WmfBuilder& CreatePen(uint16_t style, int width, uint32_t colorref);
  WmfBuilder& CreateFont(int height, const std::string& face);
  WmfBuilder& CreateFont(const LogFont& font);
  WmfBuilder& Select(int index);
  WmfBuilder& Rectangle(int left, int top, int right, int bottom);
  WmfBuilder& Ellipse(int left, int top, int right, int bottom);
  // text: the bytes of the record, in the selected font's character set.
  WmfBuilder& TextOut(int x, int y, const std::string& text);

  // The whole file. objects: the METAHEADER's object count; checksum is computed unless one is forced.
  std::vector<uint8_t> Build(int left, int top, int right, int bottom, int unitsPerInch, uint16_t objects = 16) const;
  // The same records behind a plain METAHEADER only, as a non-placeable metafile stores them.
  std::vector<uint8_t> BuildWithoutPlaceableHeader(uint16_t objects = 16) const;

private:
  std::vector<uint16_t> records_;
};

// An enhanced metafile: EMR_HEADER, the records, EMR_EOF, with nBytes and nRecords filled in.
class EmfBuilder {
public:
  // Parameters are 32-bit values in file order after the record's type and size.
  EmfBuilder& Record(uint32_t type, std::initializer_list<int64_t> values);
  EmfBuilder& RecordBytes(uint32_t type, const std::vector<uint8_t>& params);
  EmfBuilder& CreateSolidBrush(uint32_t index, uint32_t colorref);
  EmfBuilder& CreateFont(uint32_t index, int height, const std::u16string& face);
  EmfBuilder& CreateFont(uint32_t index, const LogFont& font);  // font.face in ASCII
  EmfBuilder& Select(uint32_t index);
  EmfBuilder& Rectangle(int left, int top, int right, int bottom);
  EmfBuilder& Ellipse(int left, int top, int right, int bottom);
  EmfBuilder& TextOut(int x, int y, const std::u16string& text);
  // EMR_EXTTEXTOUTA: bytes in the selected font's character set.
  EmfBuilder& TextOutA(int x, int y, const std::string& bytes);
  // The graphics mode the text records after this state (1 compatible, 2 advanced).
  EmfBuilder& TextGraphicsMode(uint32_t mode);
  // EMR_SETWORLDTRANSFORM.
  EmfBuilder& SetWorldTransform(float m11, float m12, float m21, float m22, float dx, float dy);

  // bounds in reference pixels; the reference device is 96 pixels per inch and the frame matches the bounds.
  std::vector<uint8_t> Build(int left, int top, int right, int bottom, uint16_t handles = 16) const;

private:
  EmfBuilder& ExtTextOut(uint32_t type, int x, int y, size_t chars, const std::vector<uint8_t>& string);
  std::vector<uint8_t> records_;
  uint32_t count_ = 0;
  uint32_t graphicsMode_ = 1;
};

}  // namespace metafile_fixtures
