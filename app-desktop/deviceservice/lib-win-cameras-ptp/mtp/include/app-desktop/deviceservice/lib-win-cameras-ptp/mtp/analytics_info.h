#pragma once
// The answer of the vendor operation GetAnalyticsInfo: a 32-byte device
// identifier and the size of the camera's analytics file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"

namespace KavexMtp {

class CLogger;

class AnalyticsInfo {
public:
    static constexpr uint32_t kDataSize = 36;

    void Reset();
    // Needs at least 36 bytes (else E_INVALIDARG, logged, record untouched); bytes
    // after the 36th are ignored.
    HRESULT Parse(const uint8_t* buffer, uint32_t length, std::string* error = nullptr);
    void BuildJsonLines();
    void LogTextDump(CLogger& log) const;

    std::string DeviceIdentifier;  // the 32 bytes as 64 lower-case hex digits
    std::array<uint8_t, 32> RawIdentifier{};
    uint32_t FileSize = 0;
    std::vector<std::string> JsonLines;
};

}  // namespace KavexMtp
