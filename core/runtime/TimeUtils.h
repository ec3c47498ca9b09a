// The core's notion of "now" and its one text form of a point in time.
// Times travel as signed 64-bit milliseconds since 1970-01-01T00:00:00Z; as
// text they are ISO-8601 in UTC with three fraction digits and "Z". The
// clock hooks and their defaults live in Hooks.h.
#pragma once

#include <cstdint>
#include <string>

namespace TimeUtils {

// The current time through the wall-clock hook; the system clock when the hook is empty.
long getNowUTC();

// 24 characters for the years 1000 to 9999, e.g. 2017-07-14T02:40:00.123Z.
std::string fromUnixEpochToZulu(int64_t ms);

// Milliseconds since 1970 for an ISO-8601 text ending in "Z" or a numeric
// offset such as "+02:00"; -1 for any text it cannot read.
long toUnixEpoch(const std::string& text);

} // namespace TimeUtils
