// The time zone a program that reads workbooks names at its start.
#pragma once

namespace rules {

// The zip library turns the date of every entry of a workbook's directory
// into local time, and where TZ is not set the C library looks at
// /etc/localtime afresh each time it does: a dozen file lookups for each
// small workbook. Where TZ is not set, this sets it to name that same file,
// so that it is read once; a TZ that is set is left as it is. Nothing read
// depends on the zone: only the number of lookups does.
// Changes the process's environment: call it first thing in main() (or a
// module's import), before any thread starts.
void readTimeZoneOnce();

}  // namespace rules
