/*
 * Turns the camera's analytics record into fields and then into text, either as JSON lines or as a
 * log dump. Parse fills the fields that both text methods read, so it has to succeed before their
 * output means anything.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/analytics_info.h"

#include <cstdio>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/data_set_io.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"
#include "data_set_text.h"

namespace KavexMtp {

using namespace detail;

void AnalyticsInfo::Reset() { *this = AnalyticsInfo(); }

HRESULT AnalyticsInfo::Parse(const uint8_t* b, uint32_t len, std::string* error) {
    if (!b || len < kDataSize) {
        CLogger::GetInstance()->Log("Unable to retrieve analytics info.", E_INVALIDARG);
        if (error) *error = "Unable to retrieve analytics info.";
        return E_INVALIDARG;
    }
    return GuardedParse(error, [&] {
        // Cleared because the loop appends: each byte adds two lower-case digits, so 0x0a gives
        // "0a".
        DeviceIdentifier.clear();
        for (size_t i = 0; i < RawIdentifier.size(); ++i) {
            RawIdentifier[i] = b[i];
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b[i]);
            DeviceIdentifier += hex;
        }
        // A variable because ReadUInt32 moves it on; the read needs 36 bytes in all.
        uint32_t p = 32;
        FileSize = ReadUInt32(b, p, len);
    });
}

// Appends, so a repeated call without Reset adds both lines again.
void AnalyticsInfo::BuildJsonLines() {
    JsonLines.push_back(JsonLine("DeviceID", jsonQuote(DeviceIdentifier)));
    JsonLines.push_back(JsonLine("FileSize", HexText(FileSize)));
}

void AnalyticsInfo::LogTextDump(CLogger& log) const {
    log.Log("\n\t *** Analytics Info ***");
    log.Log("Device ID = " + DeviceIdentifier);
    log.Log("File size = " + HexText(FileSize));
    log.Log("\n\t *** End Analytics Info ***");
}

}  // namespace KavexMtp
