#include "app-desktop/deviceservice/core/clock_check.h"

#include <cstdio>
#include <limits>

namespace KavexDeviceService {

std::optional<time_t> ParseCameraDateTime(const std::string& text, const std::tm& nowLocal) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Text after the six fields (a zone or fraction some cameras add) is
    // ignored. A time whose six fields do not all scan, or lie out of range,
    // is refused (issue w2-05a): it must store no offset and send no sync
    // request, since every difference computed from it would be invented.
    const int n = std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d", &year, &month, &day, &hour, &minute, &second);
    if (n != 6) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return std::nullopt;
    std::tm camera{};
    camera.tm_year = year - 1900;
    camera.tm_mon = month - 1;
    camera.tm_mday = day;
    camera.tm_hour = hour;
    camera.tm_min = minute;
    camera.tm_sec = second;
    camera.tm_isdst = nowLocal.tm_isdst;
    const time_t t = std::mktime(&camera);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return t;
}

ClockCheck CheckCameraClock(const std::string& text, time_t now) {
    ClockCheck check;
    std::tm local{};
    localtime_r(&now, &local);
    const time_t nowT = std::mktime(&local);
    const std::optional<time_t> cameraT = ParseCameraDateTime(text, local);
    if (!cameraT) return check;
    const double diff = std::difftime(nowT, *cameraT);
    // A difference the stored offset cannot hold is refused as well: truncating it is undefined.
    if (diff > std::numeric_limits<int32_t>::max() || diff < std::numeric_limits<int32_t>::min()) return check;
    check.valid = true;
    check.difference = diff;
    check.secondsOffset = static_cast<int32_t>(diff);
    const long hours = static_cast<long>(diff / 3600);
    check.askToSync = hours > 23 || hours < -23;
    return check;
}

}  // namespace KavexDeviceService
