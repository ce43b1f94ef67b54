#include "telemetry/data/log_message.h"

#include <string.h>

#include "engine_detail.h"
#include "sdk-core/gcore/logger.h"

namespace Kinetrax {

void LogMessage(const std::string& text) { KX_LOG_INFO("%s", text.c_str()); }

namespace detail {

void LogCaught(const std::exception& e, const char* where, int line) {
    LogMessage(std::string("Exception: ") + e.what() + " at " + where + ":" + std::to_string(line));
}

void LogCaughtTwice(const std::exception& e) { LogMessage(std::string("Exception: ") + e.what() + "\n" + e.what()); }

std::string SystemErrorText(int error) {
    char buffer[64];
    // The GNU form may answer a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return std::string(text).substr(0, 63);
}

locale_t ClassicLocale() {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return classic;
}

}  // namespace detail
}  // namespace Kinetrax
