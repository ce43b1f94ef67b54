#include "debug_line.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "sdk-core/gcore/logger.h"

namespace kx::detail {

void debugLine(const char* component, const char* format, ...) {
    if (!component) component = "<null>";
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);

    time_t now = time(nullptr);
    struct tm tmv {};
    localtime_r(&now, &tmv);
    std::printf("%04d:%02d:%02dT%02d-%02d-%02d %s: %s", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
                tmv.tm_hour, tmv.tm_min, tmv.tm_sec, component, text);
    std::fflush(stdout);
    KX_LOG_INFO("%s: %s", component, text);
}

}  // namespace kx::detail
