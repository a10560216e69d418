#include "app/date_notice.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace app {

namespace {

DateSource& CurrentSource() {
  static DateSource source;
  return source;
}

LocalDate SystemDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace

bool IsNoticeDate(const LocalDate& date) {
  const LocalDate kDates[] = {{2001, 1, 1}, {2001, 1, 13}, {2001, 7, 19}, {2001, 8, 1}, {2005, 10, 1}};
  for (const LocalDate& d : kDates) {
    if (d.year == date.year && d.month == date.month && d.day == date.day) return true;
  }
  return false;
}

void ShowDateNotice() {
  const DateSource& source = CurrentSource();
  LocalDate today = source ? source() : SystemDate();
  if (!IsNoticeDate(today)) return;
  // A notice that waited for the user would stall unattended runs, so it is written and the run goes on.
  std::fputs("Tessaly v2.0 converts image files to XPS documents. Made by the Tessaly developers.\n", stderr);
  std::fflush(stderr);
}

DateSource SetDateSource(DateSource source) { return std::exchange(CurrentSource(), std::move(source)); }

}  // namespace app
