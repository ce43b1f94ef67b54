/*
 * Converts between Unix time, broken-down local time and the PTP date text, and maps file
 * extensions to uniform type names. The conversions from Unix time and the parser all build their
 * result through fromTm, which undoes the offsets of struct tm.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/text_routines.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace KavexMtp {

namespace {

// struct tm counts years from 1900 and months from 0, so 124 and 1 become 2024 and 2.
SystemTime fromTm(const struct tm& t, int milliseconds) {
    SystemTime s;
    s.wYear = static_cast<uint16_t>(t.tm_year + 1900);
    s.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    s.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    s.wDay = static_cast<uint16_t>(t.tm_mday);
    s.wHour = static_cast<uint16_t>(t.tm_hour);
    s.wMinute = static_cast<uint16_t>(t.tm_min);
    s.wSecond = static_cast<uint16_t>(t.tm_sec);
    s.wMilliseconds = static_cast<uint16_t>(milliseconds);
    return s;
}

// Checks the bounds at every digit, so text that ends early gives false; *value is written only on
// success.
bool digitsAt(const std::string& text, size_t pos, size_t count, int* value) {
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

SystemTime LocalSystemTime() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm t {};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &t);
    return fromTm(t, static_cast<int>(tv.tv_usec / 1000));
}

SystemTime SystemTimeFromUnix(int64_t seconds) {
    struct tm t {};
    time_t secs = static_cast<time_t>(seconds);
    localtime_r(&secs, &t);
    return fromTm(t, 0);
}

int64_t UnixFromSystemTime(const SystemTime& s) {
    struct tm t {};
    t.tm_year = s.wYear - 1900;
    t.tm_mon = s.wMonth - 1;
    t.tm_mday = s.wDay;
    t.tm_hour = s.wHour;
    t.tm_min = s.wMinute;
    t.tm_sec = s.wSecond;
    // A negative value makes mktime work out itself whether daylight saving time applies on that
    // date.
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}

std::string FormatIsoDateTime(const SystemTime& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

std::string FormatMtpDateTime(const SystemTime& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%u%02u%02uT%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

// Takes YYYYMMDDThhmmss and ignores what follows the 15th character, such as a fraction or zone.
// *out is written only when the whole text is accepted.
bool ParseMtpDateTime(const std::string& text, SystemTime* out) {
    int year, month, day, hour, minute, second;
    if (text.size() < 15 || text[8] != 'T' || !digitsAt(text, 0, 4, &year) || !digitsAt(text, 4, 2, &month) ||
        !digitsAt(text, 6, 2, &day) || !digitsAt(text, 9, 2, &hour) || !digitsAt(text, 11, 2, &minute) ||
        !digitsAt(text, 13, 2, &second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // Noon stands in for the real time, so a second of 60 cannot roll the date over during the
    // check below.
    t.tm_hour = 12;
    timegm(&t);  // fills the weekday; a day the month does not have moves on
    // 20230229 comes back from timegm as 1 March, so the changed day exposes the bad date.
    if (t.tm_mday != day || t.tm_mon != month - 1) return false;
    *out = fromTm(t, 0);
    out->wHour = static_cast<uint16_t>(hour);
    out->wMinute = static_cast<uint16_t>(minute);
    out->wSecond = static_cast<uint16_t>(second);
    return true;
}

// The match is exact: the dot is required and case counts, so ".MP4" falls through to public.item.
std::string UniformTypeForExtension(const std::string& extension) {
    if (extension == ".mp4" || extension == ".lrv") return "public.movie";
    if (extension == ".jpg" || extension == ".thm") return "public.image";
    if (extension == ".ses" || extension == ".kxr" || extension == ".wav") return "public.data";
    return "public.item";
}

}  // namespace KavexMtp
