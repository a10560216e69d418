#pragma once
// Per-page paper: a user paper form of exactly a page's size, made the printer's default for the current
// user, and the page's device context reset to it.
#include <string>

#include "platform_types/win_types.h"

namespace printing {

// Registers the form `formName` of widthMm x heightMm (thousandths of a millimetre in the spooler, cut
// toward zero; the imageable area is the whole sheet), replacing a form of that name, and makes it the
// current user's default form of the printer. On the 9x platform family no form is registered: a DC's
// paper is set to the size instead. 1 on success, 0 on failure; failures print their message on standard
// output without a line end. A form already added stays when a later step fails.
int AddCustomPaperForm(const char* printerName, const char* formName, float widthMm, float heightMm);

// Gives the page about to be started on `dc` a paper of widthMm x heightMm: registers the form
// "Quillan <width>x<height> mm", writes the size into the snapshot's DEVMODEA block (devModeHandle) and resets
// the DC with it. 1 on success; 0 (block and DC untouched) when the handle is null or cannot be locked, or
// the form cannot be registered. Sizes above 3276 mm do not fit the DEVMODEA's 16-bit lengths: the block
// then selects the registered form by name instead.
//
// lastRegistered is the form the run registered last and made the user's default (its owner keeps it from
// page to page, empty at first): a page of the same size as the one before it would write the same form and
// the same default again, so that is skipped, which keeps a long document from writing the registry once per
// page and leaves it holding exactly what the writes would have left.
struct RegisteredForm {
  std::string stateHome;  // the registry it went to
  std::string printer;
  std::string form;
};
int SetPagePaperSize(HDC dc, const char* printerName, HGLOBAL devModeHandle, int widthMm, int heightMm,
                     RegisteredForm& lastRegistered);

}  // namespace printing
