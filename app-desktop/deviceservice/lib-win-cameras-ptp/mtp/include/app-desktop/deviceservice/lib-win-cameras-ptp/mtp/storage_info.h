#pragma once
// The PTP StorageInfo data set; the record adds its JSON lines.
#include <cstdint>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"

namespace KavexMtp {

struct StorageInfoFields {
    uint16_t StorageType = 0;
    uint16_t FilesystemType = 0;
    uint16_t AccessCapability = 0;
    uint64_t MaxCapacity = 0;
    uint64_t FreeSpaceInBytes = 0;
    uint32_t FreeSpaceInObjects = 0;
    std::string StorageDescription;
    std::string VolumeIdentifier;
};

class StorageInfo : public StorageInfoFields {
public:
    // Overwrites the fields in place; a reader failure leaves what was read so far.
    HRESULT Parse(const uint8_t* buffer, uint32_t length, std::string* error = nullptr);
    // Replaces the lines with the 8 that describe the fields.
    void BuildJsonLines();

    std::vector<std::string> JsonLines;
};

}  // namespace KavexMtp
