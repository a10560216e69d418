/*
 * Holds the table of standard paper rows and looks rows up by number or by name. Rows sit in
 * number order from DMPAPER_FIRST, and a compile-time check proves there are no gaps, extras or
 * swaps, so lookup by number is a range check plus an index. Lookup by name is a linear scan with
 * an ASCII-only case fold. StandardPapers hands out the same static array as a span, so every
 * returned pointer refers to static storage that the caller never frees.
 */
#include "winapi/papers/standard_papers.h"

#include <iterator>

namespace {

// Indexed by number - 1, so FindStandardPaper is a bounds check and a subscript; a static_assert below keeps
// the order honest. Papers the platform lists in inches were converted at 254 tenths of a millimetre per
// inch and rounded to the nearest tenth.
constexpr StandardPaper kPapers[] = {
    {DMPAPER_LETTER, "Letter", 2159, 2794},
    {DMPAPER_LETTERSMALL, "Letter Small", 2159, 2794},
    {DMPAPER_TABLOID, "Tabloid", 2794, 4318},
    {DMPAPER_LEDGER, "Ledger", 4318, 2794},
    {DMPAPER_LEGAL, "Legal", 2159, 3556},
    {DMPAPER_STATEMENT, "Statement", 1397, 2159},
    {DMPAPER_EXECUTIVE, "Executive", 1842, 2667},
    {DMPAPER_A3, "A3", 2970, 4200},
    {DMPAPER_A4, "A4", 2100, 2970},
    {DMPAPER_A4SMALL, "A4 Small", 2100, 2970},
    {DMPAPER_A5, "A5", 1480, 2100},
    {DMPAPER_B4, "B4 (JIS)", 2570, 3640},
    {DMPAPER_B5, "B5 (JIS)", 1820, 2570},
    {DMPAPER_FOLIO, "Folio", 2159, 3302},
    {DMPAPER_QUARTO, "Quarto", 2150, 2750},
    {DMPAPER_10X14, "10x14", 2540, 3556},
    {DMPAPER_11X17, "11x17", 2794, 4318},
    {DMPAPER_NOTE, "Note", 2159, 2794},
    {DMPAPER_ENV_9, "Envelope #9", 984, 2254},
    {DMPAPER_ENV_10, "Envelope #10", 1048, 2413},
    {DMPAPER_ENV_11, "Envelope #11", 1143, 2635},
    {DMPAPER_ENV_12, "Envelope #12", 1207, 2794},
    {DMPAPER_ENV_14, "Envelope #14", 1270, 2921},
    {DMPAPER_CSHEET, "C size sheet", 4318, 5588},
    {DMPAPER_DSHEET, "D size sheet", 5588, 8636},
    {DMPAPER_ESHEET, "E size sheet", 8636, 11176},
    {DMPAPER_ENV_DL, "Envelope DL", 1100, 2200},
    {DMPAPER_ENV_C5, "Envelope C5", 1620, 2290},
    {DMPAPER_ENV_C3, "Envelope C3", 3240, 4580},
    {DMPAPER_ENV_C4, "Envelope C4", 2290, 3240},
    {DMPAPER_ENV_C6, "Envelope C6", 1140, 1620},
    {DMPAPER_ENV_C65, "Envelope C65", 1140, 2290},
    {DMPAPER_ENV_B4, "Envelope B4", 2500, 3530},
    {DMPAPER_ENV_B5, "Envelope B5", 1760, 2500},
    {DMPAPER_ENV_B6, "Envelope B6", 1760, 1250},
    {DMPAPER_ENV_ITALY, "Envelope Italy", 1100, 2300},
    {DMPAPER_ENV_MONARCH, "Envelope Monarch", 984, 1905},
    {DMPAPER_ENV_PERSONAL, "6 3/4 Envelope", 921, 1651},
    {DMPAPER_FANFOLD_US, "US Std Fanfold", 3778, 2794},
    {DMPAPER_FANFOLD_STD_GERMAN, "German Std Fanfold", 2159, 3048},
    {DMPAPER_FANFOLD_LGL_GERMAN, "German Legal Fanfold", 2159, 3302},
    {DMPAPER_ISO_B4, "B4 (ISO)", 2500, 3530},
    {DMPAPER_JAPANESE_POSTCARD, "Japanese Postcard", 1000, 1480},
    {DMPAPER_9X11, "9x11", 2286, 2794},
    {DMPAPER_10X11, "10x11", 2540, 2794},
    {DMPAPER_15X11, "15x11", 3810, 2794},
    {DMPAPER_ENV_INVITE, "Envelope Invite", 2200, 2200},
    // Numbers 48 and 49 were never given a size; they stay in the table so that every number up to
    // DMPAPER_LAST has its row, but no form or device context can be made from them.
    {DMPAPER_RESERVED_48, "Reserved 48", 0, 0},
    {DMPAPER_RESERVED_49, "Reserved 49", 0, 0},
    {DMPAPER_LETTER_EXTRA, "Letter Extra", 2413, 3048},
    {DMPAPER_LEGAL_EXTRA, "Legal Extra", 2413, 3810},
    {DMPAPER_TABLOID_EXTRA, "Tabloid Extra", 2969, 4572},
    {DMPAPER_A4_EXTRA, "A4 Extra", 2355, 3223},
    {DMPAPER_LETTER_TRANSVERSE, "Letter Transverse", 2159, 2794},
    {DMPAPER_A4_TRANSVERSE, "A4 Transverse", 2100, 2970},
    {DMPAPER_LETTER_EXTRA_TRANSVERSE, "Letter Extra Transverse", 2413, 3048},
    {DMPAPER_A_PLUS, "Super A", 2270, 3560},
    {DMPAPER_B_PLUS, "Super B", 3050, 4870},
    {DMPAPER_LETTER_PLUS, "Letter Plus", 2159, 3223},
    {DMPAPER_A4_PLUS, "A4 Plus", 2100, 3300},
    {DMPAPER_A5_TRANSVERSE, "A5 Transverse", 1480, 2100},
    {DMPAPER_B5_TRANSVERSE, "B5 (JIS) Transverse", 1820, 2570},
    {DMPAPER_A3_EXTRA, "A3 Extra", 3220, 4450},
    {DMPAPER_A5_EXTRA, "A5 Extra", 1740, 2350},
    {DMPAPER_B5_EXTRA, "B5 (ISO) Extra", 2010, 2760},
    {DMPAPER_A2, "A2", 4200, 5940},
    {DMPAPER_A3_TRANSVERSE, "A3 Transverse", 2970, 4200},
    {DMPAPER_A3_EXTRA_TRANSVERSE, "A3 Extra Transverse", 3220, 4450},
    {DMPAPER_DBL_JAPANESE_POSTCARD, "Japanese Double Postcard", 2000, 1480},
    {DMPAPER_A6, "A6", 1050, 1480},
    {DMPAPER_JENV_KAKU2, "Japanese Envelope Kaku #2", 2400, 3320},
    {DMPAPER_JENV_KAKU3, "Japanese Envelope Kaku #3", 2160, 2770},
    {DMPAPER_JENV_CHOU3, "Japanese Envelope Chou #3", 1200, 2350},
    {DMPAPER_JENV_CHOU4, "Japanese Envelope Chou #4", 900, 2050},
    {DMPAPER_LETTER_ROTATED, "Letter Rotated", 2794, 2159},
    {DMPAPER_A3_ROTATED, "A3 Rotated", 4200, 2970},
    {DMPAPER_A4_ROTATED, "A4 Rotated", 2970, 2100},
    {DMPAPER_A5_ROTATED, "A5 Rotated", 2100, 1480},
    {DMPAPER_B4_JIS_ROTATED, "B4 (JIS) Rotated", 3640, 2570},
    {DMPAPER_B5_JIS_ROTATED, "B5 (JIS) Rotated", 2570, 1820},
    {DMPAPER_JAPANESE_POSTCARD_ROTATED, "Japanese Postcard Rotated", 1480, 1000},
    {DMPAPER_DBL_JAPANESE_POSTCARD_ROTATED, "Japanese Double Postcard Rotated", 1480, 2000},
    {DMPAPER_A6_ROTATED, "A6 Rotated", 1480, 1050},
    {DMPAPER_JENV_KAKU2_ROTATED, "Japanese Envelope Kaku #2 Rotated", 3320, 2400},
    {DMPAPER_JENV_KAKU3_ROTATED, "Japanese Envelope Kaku #3 Rotated", 2770, 2160},
    {DMPAPER_JENV_CHOU3_ROTATED, "Japanese Envelope Chou #3 Rotated", 2350, 1200},
    {DMPAPER_JENV_CHOU4_ROTATED, "Japanese Envelope Chou #4 Rotated", 2050, 900},
    {DMPAPER_B6_JIS, "B6 (JIS)", 1280, 1820},
    {DMPAPER_B6_JIS_ROTATED, "B6 (JIS) Rotated", 1820, 1280},
    {DMPAPER_12X11, "12x11", 3048, 2794},
    {DMPAPER_JENV_YOU4, "Japanese Envelope You #4", 1050, 2350},
    {DMPAPER_JENV_YOU4_ROTATED, "Japanese Envelope You #4 Rotated", 2350, 1050},
    {DMPAPER_P16K, "PRC 16K", 1460, 2150},
    {DMPAPER_P32K, "PRC 32K", 970, 1510},
    {DMPAPER_P32KBIG, "PRC 32K(Big)", 970, 1510},
    {DMPAPER_PENV_1, "PRC Envelope #1", 1020, 1650},
    {DMPAPER_PENV_2, "PRC Envelope #2", 1020, 1760},
    {DMPAPER_PENV_3, "PRC Envelope #3", 1250, 1760},
    {DMPAPER_PENV_4, "PRC Envelope #4", 1100, 2080},
    {DMPAPER_PENV_5, "PRC Envelope #5", 1100, 2200},
    {DMPAPER_PENV_6, "PRC Envelope #6", 1200, 2300},
    {DMPAPER_PENV_7, "PRC Envelope #7", 1600, 2300},
    {DMPAPER_PENV_8, "PRC Envelope #8", 1200, 3090},
    {DMPAPER_PENV_9, "PRC Envelope #9", 2290, 3240},
    {DMPAPER_PENV_10, "PRC Envelope #10", 3240, 4580},
    {DMPAPER_P16K_ROTATED, "PRC 16K Rotated", 2150, 1460},
    {DMPAPER_P32K_ROTATED, "PRC 32K Rotated", 1510, 970},
    {DMPAPER_P32KBIG_ROTATED, "PRC 32K(Big) Rotated", 1510, 970},
    {DMPAPER_PENV_1_ROTATED, "PRC Envelope #1 Rotated", 1650, 1020},
    {DMPAPER_PENV_2_ROTATED, "PRC Envelope #2 Rotated", 1760, 1020},
    {DMPAPER_PENV_3_ROTATED, "PRC Envelope #3 Rotated", 1760, 1250},
    {DMPAPER_PENV_4_ROTATED, "PRC Envelope #4 Rotated", 2080, 1100},
    {DMPAPER_PENV_5_ROTATED, "PRC Envelope #5 Rotated", 2200, 1100},
    {DMPAPER_PENV_6_ROTATED, "PRC Envelope #6 Rotated", 2300, 1200},
    {DMPAPER_PENV_7_ROTATED, "PRC Envelope #7 Rotated", 2300, 1600},
    {DMPAPER_PENV_8_ROTATED, "PRC Envelope #8 Rotated", 3090, 1200},
    {DMPAPER_PENV_9_ROTATED, "PRC Envelope #9 Rotated", 3240, 2290},
    {DMPAPER_PENV_10_ROTATED, "PRC Envelope #10 Rotated", 4580, 3240},
};

// constexpr so that the static_assert can run it: row i must carry number DMPAPER_FIRST + i, and
// the row count must equal the size of the number range, so a row that is inserted, dropped or
// swapped fails the build.
constexpr bool NumbersAreDense() {
  for (int i = 0; i < static_cast<int>(std::size(kPapers)); ++i) {
    // E.g. row 0 must hold 1 (Letter) and row 8 must hold 9 (A4); a missing row shifts every later
    // number and fails here.
    if (kPapers[i].number != i + DMPAPER_FIRST) return false;
  }
  // The loop alone would pass a table cut short or one with extra rows at the end; this count
  // check catches both, requiring exactly 118 rows.
  return std::size(kPapers) == DMPAPER_LAST - DMPAPER_FIRST + 1;
}
static_assert(NumbersAreDense(), "kPapers must hold DMPAPER_FIRST..DMPAPER_LAST in order");

}  // namespace

// The span refers to the static array itself, so the span and its name pointers stay valid for the
// whole run.
std::span<const StandardPaper> StandardPapers() { return kPapers; }

const StandardPaper* FindStandardPaper(int number) {
  // Numbers outside 1..118, such as 0, negatives or DMPAPER_USER (256), get null; 48 and 49 return
  // their zero-sized rows, which callers tell apart with HasFixedSize.
  if (number < DMPAPER_FIRST || number > DMPAPER_LAST) return nullptr;
  // E.g. number 9 gives index 8, the A4 row at 2100 x 2970 tenths of a millimetre.
  return &kPapers[number - DMPAPER_FIRST];
}

namespace {

// ASCII only, whatever the process locale: paper names are ASCII, and a user's locale must not change which
// paper a name selects.
bool EqualsIgnoringCase(const char* a, const char* b) {
  // No length is needed up front: the loop stops at the first differing pair or at a terminator
  // the two strings share.
  for (;; ++a, ++b) {
    // Folds only A-Z to lowercase; every other byte, non-ASCII included, must match exactly.
    char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    // A mismatch also covers one string ending before the other, since the terminator differs from
    // any character; e.g. "A4" against "A4 Small" fails at the space.
    if (ca != cb) return false;
    // Both strings reached their terminators on the same step, so every character matched.
    if (ca == '\0') return true;
  }
}

}  // namespace

// The cost grows with the table, at most 118 comparisons, each stopping at the first differing
// character.
const StandardPaper* FindStandardPaperByName(const char* name) {
  // A null name matches nothing, and an empty name matches nothing either, because every row has a
  // non-empty name.
  if (name == nullptr) return nullptr;
  // Scans in number order and returns the first match; e.g. "a4 rotated" yields the A4 Rotated
  // row, number 77.
  for (const StandardPaper& paper : kPapers) {
    if (EqualsIgnoringCase(paper.name, name)) return &paper;
  }
  return nullptr;
}
