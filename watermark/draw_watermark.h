#pragma once
// Drawing watermarks on a printed page, after the page's image and before the page ends: GDI for fonts,
// measuring and opaque header and footer text, GDI+ for blended and rotated text and for image watermarks.
//
// GDI+ is started once, before main runs, by a static initialiser in this library's drawing code (so any
// program that links DrawWatermark has it started); it is never shut down.
//
// Every operation creates its GDI fonts and GDI+ objects and deletes them before it returns, and restores
// the device context's selected font, text colour, background mode, graphics mode and world transform (and
// the GDI+ world transform of the graphics it makes). Two changes stay on the device context on purpose: the
// text alignment DrawWatermark sets for Header (TA_LEFT | TA_TOP) and Footer (TA_LEFT | TA_BOTTOM), and the
// mapping mode MM_TEXT DrawImageWatermark sets. Failures of font creation or of GDI+ steps leave that
// watermark undrawn (or partly drawn) silently; nothing here changes a run's result.
#include "watermark/watermark_spec.h"
#include "platform_types/win_types.h"

// The token GDI+ start-up gave, non-zero once GDI+ is started; kept for the life of the process.
extern ULONG_PTR gdiplusToken;

// The physical page of hdc in device units: what GETPHYSPAGESIZE answers; when the escape fails,
// PHYSICALWIDTH x PHYSICALHEIGHT, else HORZRES x VERTRES, else {0, 0}. Page conversion places its image on the
// same page the watermarks are drawn on.
POINT PhysicalPageSize(HDC hdc);

// Draws one watermark on the page of hdc. 0 when spec is null or its text is empty (nothing drawn, nothing
// changed). Otherwise normalises *spec in place (see watermark::NormaliseWatermark; a not-given angle of a
// text placement is resolved too), draws it by placement and gives 1, also for a placement outside 0..3,
// which draws nothing.
//
// The page rectangle is the physical page in hdc's logical coordinates (GETPHYSPAGESIZE and
// GETPRINTINGOFFSET, converted with DPtoLP), its left and top edges moved by the offsets. When
// GETPHYSPAGESIZE fails, the page size is PHYSICALWIDTH x PHYSICALHEIGHT, else HORZRES x VERTRES, else empty.
int DrawWatermark(HDC hdc, WatermarkSpec* spec);

// Draws the watermarks of the watermark file at path that apply to page pageNumber (from 1), in the file's
// section order, each through DrawWatermark. The file is located and read afresh on every call, so a missing
// file prints its "Can't locate" message on every page. 0 when hdc is null, pageNumber is below 1, path is
// null or empty, the file cannot be located or holds no watermark; 1 otherwise, also when none applied.
int DrawWatermarkFile(HDC hdc, int pageNumber, const char* path);

// Normal placement: the text centred on pageRect, turned counter-clockwise by spec.angle about the centre,
// blended with the page by spec.opacity (0 is invisible). Its height is spec.font.lfHeight points, or fitted
// to the page when spec.autoFit is set. spec must be normalised.
void DrawCentredText(HDC hdc, const WatermarkSpec& spec, const RECT& pageRect);

// Sets workingFont.lfHeight to the largest cell height (in logical units, steps of 10) at which text measured
// on hdc is still narrower than pageRect's shorter side, 0 when even 10 reaches it; may replace
// workingFont.lfFaceName with "Times New Roman" when its face cannot be created or does not grow. The search
// stops at watermark::FitHeightBound of that side. workingFont's escapement must be 0. Gives the height.
LONG FitFontHeight(HDC hdc, const char* text, LOGFONTA& workingFont, const RECT& pageRect);

// Draws text with the font selected in hdc, through GDI+, turned about the centre of rect by spec.angle and
// in spec.color at spec.opacity.
void DrawRotatedBlendedText(HDC hdc, const WatermarkSpec& spec, const RECT& rect);

// Header and Footer placement: the text at the reference point per hdc's text alignment (set by
// DrawWatermark), spec.font.lfHeight points high (12 when 0). At opacity 0 or 100 it is drawn opaque and
// turned counter-clockwise by spec.angle about the point; between, it is blended and unrotated.
void DrawEdgeText(HDC hdc, const WatermarkSpec& spec, POINT reference);

// Image placement: the image file named by spec.text stretched into (offsetX, offsetY, font.lfWidth,
// font.lfHeight) in device pixels from hdc's origin, turned clockwise by spec.angle about the rectangle's
// centre (an angle of -1, not given, turns it by 0), at spec.opacity. A missing or unreadable file draws
// nothing and prints nothing. Sets hdc's mapping mode to MM_TEXT and leaves it so.
void DrawImageWatermark(HDC hdc, const WatermarkSpec& spec);
