// The texts tessaly-spooler reads and writes: paper and margins, per-page form names, JSON.
#include <gtest/gtest.h>

#include "app/spooler_admin/json_writer.h"
#include "app/spooler_admin/paper_text.h"
#include "app/spooler_admin/per_page_forms.h"

namespace spooler_admin {
namespace {

TEST(PaperText, TheConvertersTextsThenFormNames) {
  // text, dmFields expected, paper number, width and length in tenths of a millimetre
  struct Case {
    const char* text;
    DWORD fields;
    short number;
    short width, length;
  };
  // Worked numbers: 8.5 in is 215.9 mm, or 2159 tenths. Dividing 612 pt and 792 pt by 72 gives 8.5
  // by 11 in, the same 2159 by 2794. A bare 10x14 takes inches, and 10 times 254 is 2540.
  const Case kCases[] = {
      {"9", DM_PAPERSIZE, 9, 0, 0},
      {"8.5x11in", DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 2159, 2794},
      {"210x297MM", DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 2100, 2970},
      {"612x792pt", DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 2159, 2794},
      {"A4", DM_PAPERSIZE, 9, 0, 0},
      {"letter", DM_PAPERSIZE, 1, 0, 0},
      {"Envelope #10", DM_PAPERSIZE, 20, 0, 0},
      {"10x14", DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 2540, 3556},  // read as inches, as -paper reads it
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto request = ReadPaperText(c.text, nullptr);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->dmFields, c.fields);
    EXPECT_EQ(request->dmPaperSize, c.number);
    EXPECT_EQ(request->dmPaperWidth, c.width);
    EXPECT_EQ(request->dmPaperLength, c.length);
  }
  // None of these yields a paper: empty text, auto in either case, the numbers listed, a lone x, a
  // zero or negative size, and a name shaped like a per-page form.
  for (const char* none : {"", "auto", "AUTO", "0", "48", "119", "x", "0x297mm", "-5x7in", "Quillan 1x2 mm"}) {
    SCOPED_TRACE(none);
    EXPECT_FALSE(ReadPaperText(none, nullptr));
  }
  EXPECT_FALSE(ReadPaperText(std::string(300, '9'), nullptr)) << "longer than the converter's text";
}

TEST(MarginText, OneOrFourValuesWithUnits) {
  struct Case {
    const char* text;
    RECT microns;
  };
  // Margins come back in microns, in the order left, top, right, bottom. 0.25 in is 6350, 72 pt is
  // one inch or 25400, and 1 cm is 10000. In the third case the bare values take the trailing
  // unit, so 0.5 gives 12700.
  const Case kCases[] = {
      {"0.25in", {6350, 6350, 6350, 6350}},
      {"5mm,6mm,7mm,1cm", {5000, 6000, 7000, 10000}},
      {"0.25,0.25,0.5,0.5in", {6350, 6350, 12700, 12700}},
      {"72pt,0mm,0,0", {25400, 0, 0, 0}},
      {"0mm", {0, 0, 0, 0}},
      {"0.25IN", {6350, 6350, 6350, 6350}},  // units in any letter case, as -paper takes them
      {"1Cm,10MM,72PT,0.5In", {10000, 10000, 25400, 12700}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto margins = ReadMargins(c.text);
    ASSERT_TRUE(margins);
    EXPECT_EQ(margins->left, c.microns.left);
    EXPECT_EQ(margins->top, c.microns.top);
    EXPECT_EQ(margins->right, c.microns.right);
    EXPECT_EQ(margins->bottom, c.microns.bottom);
  }
  // Rejected: one bare number, two, three or five values, an empty value, a sign, a space before
  // the unit, an exponent, nan, an unknown unit and 2000 mm.
  for (const char* bad : {"", "5", "5mm,5mm", "5mm,5mm,5mm", "5mm,5mm,5mm,5mm,5mm", "-1mm", "5 mm", "5furlong",
                          "1e3mm", "nanmm", "2000mm", "5mm,,5mm,5mm", "0x10mm"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ReadMargins(bad));
  }
}

TEST(PerPageForms, NamesOfTheShapeConversionsGive) {
  // The accepted shape is Quillan, a space, WxH, a space and mm in any letter case, and a negative
  // width still counts. A missing unit or number, spaces around the x, a trailing space or any
  // prefix do not.
  for (const char* name : {"Quillan 210x297 mm", "quillan 1x1 MM", "Quillan -3x4 mm"}) {
    EXPECT_TRUE(IsPerPageFormName(name)) << name;
  }
  for (const char* name : {"Quillan 210x297", "Quillan x297 mm", "Quillan 210x297 mm ", "My Quillan 1x2 mm", "A4",
                           "Quillan 210 x 297 mm", ""}) {
    EXPECT_FALSE(IsPerPageFormName(name)) << name;
  }
}

TEST(JsonWriter, PlacesCommasAndKeepsTheTextValid) {
  JsonWriter json;
  // Commas go between array items and between key-value pairs, never straight after an opening
  // bracket, as the empty array under e shows.
  json.BeginObject().Key("a").BeginArray().Int(1).String("x").Bool(false).Null().EndArray();
  json.Key("b").BeginObject().Key("c").Thousandths(215900).Key("d").Thousandths(-500).EndObject();
  json.Key("e").BeginArray().EndArray().EndObject();
  EXPECT_EQ(json.text(), "{\"a\":[1,\"x\",false,null],\"b\":{\"c\":215.9,\"d\":-0.5},\"e\":[]}");

  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case kCases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"tab\tline\n\x01\x7f", "\"tab\\tline\\n\\u0001\\u007f\""},
      {"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x96\xa8", "\"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x96\xa8\""},
      {"bad \xff byte", "\"bad \\ufffd byte\""},
      {"cut \xe2\x82", "\"cut \\ufffd\\ufffd\""},
      {"overlong \xc0\xaf", "\"overlong \\ufffd\\ufffd\""},
      {"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
      {std::string("nul\0in", 6), "\"nul\\u0000in\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(JsonWriter().String(c.text).text(), c.quoted);
  }
  // The value is divided by 1000 and trailing zeros are dropped, along with the point when nothing
  // is left after it: 6350 gives 6.35 and 210000 gives 210.
  EXPECT_EQ(ThousandthsText(6350), "6.35");
  EXPECT_EQ(ThousandthsText(210000), "210");
  EXPECT_EQ(ThousandthsText(1), "0.001");
}

}  // namespace
}  // namespace spooler_admin
