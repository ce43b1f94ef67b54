#pragma once
// Date texts and uniform types shared by the MTP camera and the card camera.
// Pure functions; thread-safe. Every text of this layer is UTF-8 already, so it
// has no wide-to-UTF-8 conversions: PTP strings are decoded from and encoded to
// UTF-16 where they are read and written (ptp_string.h).
#include <cstdint>
#include <string>

namespace KavexMtp {

// A calendar time split into fields, as the cameras report it (local time).
struct SystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;  // 0 = Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// The computer's local time now.
SystemTime LocalSystemTime();
// The local time of a Unix time, and back (-1 when the fields make no time).
SystemTime SystemTimeFromUnix(int64_t seconds);
int64_t UnixFromSystemTime(const SystemTime& time);

// "2024-01-02T03:04:05": the year with as many digits as it has, the other
// fields two digits each; weekday and milliseconds are left out.
std::string FormatIsoDateTime(const SystemTime& time);
// The same fields without "-" and ":" ("20240102T030405"), the PTP date form.
std::string FormatMtpDateTime(const SystemTime& time);
// Reads the PTP date form "YYYYMMDDThhmmss" (tenths and a zone suffix after it
// are ignored); false, *out untouched, when the text is not of that form or
// the fields do not make a date.
bool ParseMtpDateTime(const std::string& text, SystemTime* out);

// Exact, case-sensitive: ".mp4" and ".lrv" are "public.movie", ".jpg" and
// ".thm" "public.image", ".ses", ".kxr" and ".wav" "public.data", anything
// else "public.item".
std::string UniformTypeForExtension(const std::string& extension);

}  // namespace KavexMtp
