#pragma once
// The platform's standard paper numbers (the DMPAPER_* values a DEVMODEA carries in dmPaperSize), with their
// names and sizes. One table serves the built-in paper forms, the paper size of a printer device context and
// the user documentation (docs/paper-sizes.md, which a test keeps in step with this table).
#include <span>

constexpr short DMPAPER_LETTER = 1;
constexpr short DMPAPER_LETTERSMALL = 2;
constexpr short DMPAPER_TABLOID = 3;
constexpr short DMPAPER_LEDGER = 4;
constexpr short DMPAPER_LEGAL = 5;
constexpr short DMPAPER_STATEMENT = 6;
constexpr short DMPAPER_EXECUTIVE = 7;
constexpr short DMPAPER_A3 = 8;
constexpr short DMPAPER_A4 = 9;
constexpr short DMPAPER_A4SMALL = 10;
constexpr short DMPAPER_A5 = 11;
constexpr short DMPAPER_B4 = 12;
constexpr short DMPAPER_B5 = 13;
constexpr short DMPAPER_FOLIO = 14;
constexpr short DMPAPER_QUARTO = 15;
constexpr short DMPAPER_10X14 = 16;
constexpr short DMPAPER_11X17 = 17;
constexpr short DMPAPER_NOTE = 18;
constexpr short DMPAPER_ENV_9 = 19;
constexpr short DMPAPER_ENV_10 = 20;
constexpr short DMPAPER_ENV_11 = 21;
constexpr short DMPAPER_ENV_12 = 22;
constexpr short DMPAPER_ENV_14 = 23;
constexpr short DMPAPER_CSHEET = 24;
constexpr short DMPAPER_DSHEET = 25;
constexpr short DMPAPER_ESHEET = 26;
constexpr short DMPAPER_ENV_DL = 27;
constexpr short DMPAPER_ENV_C5 = 28;
constexpr short DMPAPER_ENV_C3 = 29;
constexpr short DMPAPER_ENV_C4 = 30;
constexpr short DMPAPER_ENV_C6 = 31;
constexpr short DMPAPER_ENV_C65 = 32;
constexpr short DMPAPER_ENV_B4 = 33;
constexpr short DMPAPER_ENV_B5 = 34;
constexpr short DMPAPER_ENV_B6 = 35;
constexpr short DMPAPER_ENV_ITALY = 36;
constexpr short DMPAPER_ENV_MONARCH = 37;
constexpr short DMPAPER_ENV_PERSONAL = 38;
constexpr short DMPAPER_FANFOLD_US = 39;
constexpr short DMPAPER_FANFOLD_STD_GERMAN = 40;
constexpr short DMPAPER_FANFOLD_LGL_GERMAN = 41;
constexpr short DMPAPER_ISO_B4 = 42;
constexpr short DMPAPER_JAPANESE_POSTCARD = 43;
constexpr short DMPAPER_9X11 = 44;
constexpr short DMPAPER_10X11 = 45;
constexpr short DMPAPER_15X11 = 46;
constexpr short DMPAPER_ENV_INVITE = 47;
constexpr short DMPAPER_RESERVED_48 = 48;
constexpr short DMPAPER_RESERVED_49 = 49;
constexpr short DMPAPER_LETTER_EXTRA = 50;
constexpr short DMPAPER_LEGAL_EXTRA = 51;
constexpr short DMPAPER_TABLOID_EXTRA = 52;
constexpr short DMPAPER_A4_EXTRA = 53;
constexpr short DMPAPER_LETTER_TRANSVERSE = 54;
constexpr short DMPAPER_A4_TRANSVERSE = 55;
constexpr short DMPAPER_LETTER_EXTRA_TRANSVERSE = 56;
constexpr short DMPAPER_A_PLUS = 57;
constexpr short DMPAPER_B_PLUS = 58;
constexpr short DMPAPER_LETTER_PLUS = 59;
constexpr short DMPAPER_A4_PLUS = 60;
constexpr short DMPAPER_A5_TRANSVERSE = 61;
constexpr short DMPAPER_B5_TRANSVERSE = 62;
constexpr short DMPAPER_A3_EXTRA = 63;
constexpr short DMPAPER_A5_EXTRA = 64;
constexpr short DMPAPER_B5_EXTRA = 65;
constexpr short DMPAPER_A2 = 66;
constexpr short DMPAPER_A3_TRANSVERSE = 67;
constexpr short DMPAPER_A3_EXTRA_TRANSVERSE = 68;
constexpr short DMPAPER_DBL_JAPANESE_POSTCARD = 69;
constexpr short DMPAPER_A6 = 70;
constexpr short DMPAPER_JENV_KAKU2 = 71;
constexpr short DMPAPER_JENV_KAKU3 = 72;
constexpr short DMPAPER_JENV_CHOU3 = 73;
constexpr short DMPAPER_JENV_CHOU4 = 74;
constexpr short DMPAPER_LETTER_ROTATED = 75;
constexpr short DMPAPER_A3_ROTATED = 76;
constexpr short DMPAPER_A4_ROTATED = 77;
constexpr short DMPAPER_A5_ROTATED = 78;
constexpr short DMPAPER_B4_JIS_ROTATED = 79;
constexpr short DMPAPER_B5_JIS_ROTATED = 80;
constexpr short DMPAPER_JAPANESE_POSTCARD_ROTATED = 81;
constexpr short DMPAPER_DBL_JAPANESE_POSTCARD_ROTATED = 82;
constexpr short DMPAPER_A6_ROTATED = 83;
constexpr short DMPAPER_JENV_KAKU2_ROTATED = 84;
constexpr short DMPAPER_JENV_KAKU3_ROTATED = 85;
constexpr short DMPAPER_JENV_CHOU3_ROTATED = 86;
constexpr short DMPAPER_JENV_CHOU4_ROTATED = 87;
constexpr short DMPAPER_B6_JIS = 88;
constexpr short DMPAPER_B6_JIS_ROTATED = 89;
constexpr short DMPAPER_12X11 = 90;
constexpr short DMPAPER_JENV_YOU4 = 91;
constexpr short DMPAPER_JENV_YOU4_ROTATED = 92;
constexpr short DMPAPER_P16K = 93;
constexpr short DMPAPER_P32K = 94;
constexpr short DMPAPER_P32KBIG = 95;
constexpr short DMPAPER_PENV_1 = 96;
constexpr short DMPAPER_PENV_2 = 97;
constexpr short DMPAPER_PENV_3 = 98;
constexpr short DMPAPER_PENV_4 = 99;
constexpr short DMPAPER_PENV_5 = 100;
constexpr short DMPAPER_PENV_6 = 101;
constexpr short DMPAPER_PENV_7 = 102;
constexpr short DMPAPER_PENV_8 = 103;
constexpr short DMPAPER_PENV_9 = 104;
constexpr short DMPAPER_PENV_10 = 105;
constexpr short DMPAPER_P16K_ROTATED = 106;
constexpr short DMPAPER_P32K_ROTATED = 107;
constexpr short DMPAPER_P32KBIG_ROTATED = 108;
constexpr short DMPAPER_PENV_1_ROTATED = 109;
constexpr short DMPAPER_PENV_2_ROTATED = 110;
constexpr short DMPAPER_PENV_3_ROTATED = 111;
constexpr short DMPAPER_PENV_4_ROTATED = 112;
constexpr short DMPAPER_PENV_5_ROTATED = 113;
constexpr short DMPAPER_PENV_6_ROTATED = 114;
constexpr short DMPAPER_PENV_7_ROTATED = 115;
constexpr short DMPAPER_PENV_8_ROTATED = 116;
constexpr short DMPAPER_PENV_9_ROTATED = 117;
constexpr short DMPAPER_PENV_10_ROTATED = 118;

constexpr short DMPAPER_FIRST = DMPAPER_LETTER;
constexpr short DMPAPER_LAST = DMPAPER_PENV_10_ROTATED;
// dmPaperSize value that says the paper is given by dmPaperWidth and dmPaperLength.
constexpr short DMPAPER_USER = 256;

// One standard paper. Width is the short or feed-across side as the platform lists it, length the feed
// direction; a "rotated" paper lists the sides swapped. Sizes in inches are rounded to the nearest tenth of
// a millimetre (Letter 8.5 x 11 in = 2159 x 2794).
struct StandardPaper {
  short number;         // the DMPAPER_* value
  const char* name;     // the paper's (built-in form's) name, unique in the table, e.g. "A4", "Envelope #10"
  int widthTenthsMm;    // 0 together with lengthTenthsMm: a reserved number with no fixed size
  int lengthTenthsMm;
};

// True when the paper has a size of its own (the reserved numbers 48 and 49 do not).
constexpr bool HasFixedSize(const StandardPaper& paper) {
  return paper.widthTenthsMm > 0 && paper.lengthTenthsMm > 0;
}

// Every standard paper, numbers DMPAPER_FIRST..DMPAPER_LAST in ascending order, one row each. Static storage.
std::span<const StandardPaper> StandardPapers();

// The row of a standard paper number, or null when the number is not one (0, DMPAPER_USER, 119, ...).
const StandardPaper* FindStandardPaper(int number);

// The row whose name equals name, ignoring ASCII letter case; null when none does or name is null.
const StandardPaper* FindStandardPaperByName(const char* name);
