#include "telemetry/data/log_message.h"

#include "engine_detail.h"
#include "sdk-core/gcore/logger.h"

namespace Kinetrax {

void LogMessage(const std::string& text) { KX_LOG_INFO("%s", text.c_str()); }

namespace detail {

void LogCaught(const std::exception& e, const char* where, int line) {
    LogMessage(std::string("Exception: ") + e.what() + " at " + where + ":" + std::to_string(line));
}

void LogCaughtTwice(const std::exception& e) { LogMessage(std::string("Exception: ") + e.what() + "\n" + e.what()); }

locale_t ClassicLocale() {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return classic;
}

}  // namespace detail
}  // namespace Kinetrax
