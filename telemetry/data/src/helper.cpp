#include "telemetry/data/helper.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine_detail.h"
#include "telemetry/data/log_message.h"

namespace Kinetrax {

namespace {

// The numbers tell the overloads apart in the log line; callers compare them.
constexpr int kIntParseLine = 163;
constexpr int kDoubleParseLine = 192;
constexpr int kFloatParseLine = 205;

void logParseFailure(int line) {
    // The conversion error's own text is not part of the line, hence two blanks.
    LogMessage("Exception:  at Kinetrax::Helper::TryParse:" + std::to_string(line));
}

// The standard conversion to double of the text's leading part, in the classic
// locale; false when nothing converts or the result is out of range.
bool parseLeadingDouble(const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = strtod_l(begin, &end, detail::ClassicLocale());
    if (end == begin || errno == ERANGE)
        return false;
    value = v;
    return true;
}

}  // namespace

bool Helper::TryParse(const std::string& text, int& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        logParseFailure(kIntParseLine);
        return false;
    }
    value = int(v);
    return true;
}

bool Helper::TryParse(const std::string& text, double& value) {
    if (!parseLeadingDouble(text, value)) {
        logParseFailure(kDoubleParseLine);
        return false;
    }
    return true;
}

bool Helper::TryParse(const std::string& text, float& value) {
    double wide = 0;
    if (!parseLeadingDouble(text, wide)) {
        logParseFailure(kFloatParseLine);
        return false;
    }
    // Past the last float (and half its step, where IEEE rounding turns to
    // infinity) the cast itself would be undefined: give infinity explicitly.
    const double limit = double(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
    value = std::fabs(wide) >= limit ? std::copysign(std::numeric_limits<float>::infinity(), float(wide > 0 ? 1 : -1))
                                     : float(wide);
    return true;
}

bool Helper::TryParse(const std::string& text, bool& value) {
    value = !text.empty() && (text[0] == 't' || text[0] == 'T');
    return true;
}

}  // namespace Kinetrax
