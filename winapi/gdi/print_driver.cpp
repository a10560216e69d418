#include "winapi/gdi/print_driver.h"

#include <cassert>

namespace gdi {

PrintDriver::~PrintDriver() {
  // A derived driver must abort from its own destructor (AbortIfOpen) while its hooks still exist; by the
  // time this runs they are gone, so all that is left is to notice the mistake in debug builds.
  assert(state_ == JobState::Idle || state_ == JobState::Failed);
}

void PrintDriver::AbortIfOpen() {
  if (state_ != JobState::Idle) AbortDoc();
}

DriverResult PrintDriver::StartDoc(const std::string& docName, const std::string& outputPath) {
  if (state_ == JobState::Failed) return failure_;
  if (state_ != JobState::Idle) {
    return {DriverStatus::InvalidState, "StartDoc: a document is already open"};
  }
  DriverResult result = OnStartDoc(docName, outputPath);
  if (!result.ok()) {
    // Nothing was opened, so there is nothing to keep quiet about: the next StartDoc may try again.
    return result;
  }
  state_ = JobState::InDoc;
  return result;
}

DriverResult PrintDriver::StartPage(const PageSetup& page) {
  if (state_ == JobState::Failed) return failure_;
  if (state_ == JobState::Idle) return {DriverStatus::InvalidState, "StartPage: no document is open"};
  if (state_ == JobState::InPage) return {DriverStatus::InvalidState, "StartPage: a page is already open"};
  if (page.widthDots < 1 || page.heightDots < 1 || page.dpiX < 1 || page.dpiY < 1) {
    return {DriverStatus::InvalidState, "StartPage: the page size and resolution must be positive"};
  }
  DriverResult result = OnStartPage(page);
  if (!result.ok()) {
    failure_ = result;
    state_ = JobState::Failed;
    return result;
  }
  state_ = JobState::InPage;
  return result;
}

DriverResult PrintDriver::Draw(const PageOp& op) {
  if (state_ == JobState::Failed) return failure_;
  if (state_ != JobState::InPage) return {DriverStatus::InvalidState, "Draw: no page is open"};
  DriverResult result = OnDraw(op);
  if (!result.ok()) {
    failure_ = result;
    state_ = JobState::Failed;
  }
  return result;
}

DriverResult PrintDriver::EndPage() {
  if (state_ == JobState::Failed) return failure_;
  if (state_ != JobState::InPage) return {DriverStatus::InvalidState, "EndPage: no page is open"};
  DriverResult result = OnEndPage();
  if (!result.ok()) {
    failure_ = result;
    state_ = JobState::Failed;
    return result;
  }
  state_ = JobState::InDoc;
  return result;
}

DriverResult PrintDriver::EndDoc() {
  if (state_ == JobState::Failed) {
    // A failed job never commits: EndDoc is AbortDoc, and the caller still learns why it failed.
    DriverResult why = failure_;
    AbortDoc();
    return why;
  }
  if (state_ == JobState::Idle) return {DriverStatus::InvalidState, "EndDoc: no document is open"};
  if (state_ == JobState::InPage) return {DriverStatus::InvalidState, "EndDoc: a page is still open"};
  DriverResult result = OnEndDoc();
  // A commit that fails part-way leaves the driver to clean up as for an abort.
  if (!result.ok()) OnAbortDoc();
  state_ = JobState::Idle;
  failure_ = {};
  return result;
}

DriverResult PrintDriver::AbortDoc() {
  if (state_ == JobState::Idle) return {DriverStatus::InvalidState, "AbortDoc: no document is open"};
  OnAbortDoc();
  state_ = JobState::Idle;
  failure_ = {};
  return {};
}

}  // namespace gdi
