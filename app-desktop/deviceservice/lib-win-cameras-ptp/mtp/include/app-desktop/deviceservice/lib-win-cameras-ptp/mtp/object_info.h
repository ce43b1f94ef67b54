#pragma once
// The PTP ObjectInfo data set, read from the camera and written to it (the
// announcement of an upload). Serialised, the numeric part is 52 bytes and the
// four strings follow.
#include <cstdint>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"

namespace KavexMtp {

class CLogger;

class ObjectInfo {
public:
    void Reset();
    HRESULT Parse(const uint8_t* buffer, uint32_t length, std::string* error = nullptr);
    // Replaces out with the data set; a string that is too long throws CException.
    HRESULT Serialize(std::vector<uint8_t>& out) const;
    // Appends the 19 lines describing the fields.
    void BuildJsonLines();
    // Writes the "*** Object Info ***" dump, a line entry per line.
    void LogTextDump(CLogger& log) const;

    uint32_t StorageID = 0;
    uint16_t ObjectFormat = 0;
    uint16_t ProtectionStatus = 0;
    uint32_t ObjectCompressedSize = 0;
    uint16_t ThumbFormat = 0;
    uint32_t ThumbCompressedSize = 0;
    uint32_t ThumbPixWidth = 0;
    uint32_t ThumbPixHeight = 0;
    uint32_t ImagePixWidth = 0;
    uint32_t ImagePixHeight = 0;
    uint32_t ImageBitDepth = 0;
    uint32_t ParentObject = 0;
    uint16_t AssociationType = 0;
    uint32_t AssociationDesc = 0;
    uint32_t SequenceNumber = 0;
    std::string Filename;
    std::string DateCreated;
    std::string DateModified;
    std::string Keywords;
    std::vector<std::string> JsonLines;
};

}  // namespace KavexMtp
