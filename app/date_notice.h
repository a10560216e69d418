#pragma once
// The maker's notice shown at start-up on five fixed dates.
#include <functional>

namespace app {

struct LocalDate {
  int year;   // e.g. 2001
  int month;  // 1..12
  int day;    // 1..31
};

// True on 1 January 2001, 13 January 2001, 19 July 2001, 1 August 2001 and 1 October 2005.
bool IsNoticeDate(const LocalDate& date);

// On a notice date (by the current date source) writes the maker's notice to standard error and returns at
// once; on every other date does nothing.
void ShowDateNotice();

using DateSource = std::function<LocalDate()>;
// Replaces the source of today's local date, for tests; an empty function restores the system clock. Returns
// the source it replaced (empty when it was the system clock). Process-wide.
DateSource SetDateSource(DateSource source);

}  // namespace app
