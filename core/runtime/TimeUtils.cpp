#include "core/runtime/TimeUtils.h"

#include "core/runtime/StringUtils.h"

#include <date/date.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace TimeUtils {

namespace {

// atoi over `length` bytes at `at`: leading white space, a sign, then digits;
// anything unreadable is 0.
int fieldAt(const std::string& text, std::size_t at, std::size_t length)
{
    if (at >= text.size())
        return 0;
    return std::atoi(text.substr(at, length).c_str());
}

} // namespace

std::string fromUnixEpochToZulu(int64_t ms)
{
    // Floor division, so times before 1970 get a fraction of 000-999 and the
    // text stays well formed.
    int64_t seconds = ms / 1000;
    int64_t remainder = ms - seconds * 1000;
    if (remainder < 0) {
        seconds -= 1;
        remainder += 1000;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (gmtime_r(&t, &fields) == nullptr)
        return std::string();
    char buffer[64];
    const std::size_t written = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.$mZ", &fields);
    if (written == 0)
        return std::string();
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%03d", static_cast<int>(remainder));
    std::string out(buffer, written);
    StringUtils::replaceAll(out, "$m", fraction);
    return out;
}

long toUnixEpoch(const std::string& text)
{
    const std::size_t tAt = text.find('T');
    if (tAt == std::string::npos || tAt != 10 || text.size() < 20)
        return -1;

    const int year = fieldAt(text, 0, 4);
    const int month = fieldAt(text, 5, 2);
    const int day = fieldAt(text, 8, 2);
    const int hour = fieldAt(text, 11, 2);
    const int minute = fieldAt(text, 14, 2);
    const int second = fieldAt(text, 17, 2);

    int millis = 0;
    const std::size_t dotAt = text.rfind('.');
    if (dotAt != std::string::npos && dotAt >= 19)
        millis = fieldAt(text, 20, 3);

    int64_t offset = 0;
    if (text.back() != 'Z') {
        const std::size_t zoneAt = text.size() - 6;
        const char sign = text[zoneAt];
        if (sign != '+' && sign != '-')
            return -1;
        const int zoneHours = fieldAt(text, zoneAt + 1, 2);
        const int zoneMinutes = fieldAt(text, zoneAt + 4, 2);
        offset = (int64_t(zoneHours) * 3600 + int64_t(zoneMinutes) * 60) * 1000;
        if (sign == '-')
            offset = -offset;
    }

    // date's day and month types keep only a byte, so range-check first.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return -1;
    const date::year_month_day ymd{
        date::year(year), date::month(static_cast<unsigned>(month)), date::day(static_cast<unsigned>(day))};
    if (!ymd.ok())
        return -1;
    const int64_t days = date::sys_days(ymd).time_since_epoch().count();
    const int64_t secondsOfDay = (int64_t(hour) * 60 + minute) * 60 + second;
    return static_cast<long>((days * 86400 + secondsOfDay) * 1000 + millis - offset);
}

} // namespace TimeUtils
