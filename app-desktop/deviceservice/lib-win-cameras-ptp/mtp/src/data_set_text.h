#pragma once
// Number and text forms of the data sets' JSON lines and dumps.
#include <cstdint>
#include <string>
#include <vector>

#include "sdk-core/msgbus/json.h"

namespace KavexMtp {
namespace detail {

// "0x" and lower-case digits without leading zeros; 0 is "0".
std::string HexText(uint64_t value);
// The text between double quotes, escaped as on the bus: a camera's text with a
// quote, a backslash or a control character would otherwise break the report.
using KXMessageBus::jsonQuote;
// "\"key\" : value" (separator " : ").
std::string JsonLine(const std::string& key, const std::string& value, const char* separator = " : ");
// "[", then per element (a comma before all but the first) a line feed, six blanks
// and the quoted hex value, then a line feed and "]".
std::string HexList(const std::vector<uint16_t>& values);

}  // namespace detail
}  // namespace KavexMtp

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"

namespace KavexMtp {
namespace detail {

// Runs a parse body; a reader's CException ends it, its text going to *error.
template <typename Body>
HRESULT GuardedParse(std::string* error, Body body) {
    try {
        body();
        return S_OK;
    } catch (const CException& e) {
        if (error) *error = e.Message();
        return e.Code();
    }
}

}  // namespace detail
}  // namespace KavexMtp
