/*
 * Decodes a PTP storage description from a byte buffer into member fields and renders those fields
 * as JSON lines. BuildJsonLines works from the members alone, so it shows whatever the last Parse
 * left there.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/storage_info.h"

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/data_set_io.h"
#include "data_set_text.h"

namespace KavexMtp {

using namespace detail;

HRESULT StorageInfo::Parse(const uint8_t* b, uint32_t len, std::string* error) {
    return GuardedParse(error, [&] {
        // Every read moves p past its item, so the statements must keep the wire order. The six
        // numbers take 2+2+2+8+8+4 = 26 bytes, which puts the first string's count byte at offset
        // 26.
        uint32_t p = 0;
        StorageType = ReadUInt16(b, p, len);
        FilesystemType = ReadUInt16(b, p, len);
        AccessCapability = ReadUInt16(b, p, len);
        MaxCapacity = ReadUInt64(b, p, len);
        FreeSpaceInBytes = ReadUInt64(b, p, len);
        FreeSpaceInObjects = ReadUInt32(b, p, len);
        StorageDescription = ReadString(b, p, len);
        VolumeIdentifier = ReadString(b, p, len);
    });
}

void StorageInfo::BuildJsonLines() {
    // Assigning the whole list replaces earlier lines, so a repeated call adds no duplicates.
    JsonLines = {
        JsonLine("StorageType", std::to_string(StorageType)),
        JsonLine("FileSystemType", std::to_string(FilesystemType)),
        JsonLine("AccessCapability", std::to_string(AccessCapability)),
        JsonLine("MaxCapacity", std::to_string(MaxCapacity)),
        JsonLine("FreeSpaceInBytes", std::to_string(FreeSpaceInBytes)),
        JsonLine("FreeSpaceInObjects", std::to_string(FreeSpaceInObjects)),
        JsonLine("StorageDescription", jsonQuote(StorageDescription)),
        JsonLine("VolumeIdentifier", jsonQuote(VolumeIdentifier)),
    };
}

}  // namespace KavexMtp
