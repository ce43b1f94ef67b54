#pragma once
// The PTP DeviceInfo data set. The fields are what a camera reports to the
// device service; the record adds the JSON lines of the operation report.
#include <cstdint>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"

namespace KavexMtp {

struct DeviceInfoFields {
    uint16_t StandardVersion = 0;
    uint32_t VendorExtensionID = 0;
    uint16_t VendorExtensionVersion = 0;
    std::string VendorExtensionDesc;
    uint16_t FunctionalMode = 0;
    std::vector<uint16_t> OperationsSupported;
    std::vector<uint16_t> EventsSupported;
    std::vector<uint16_t> DevicePropertiesSupported;
    std::vector<uint16_t> CaptureFormats;
    std::vector<uint16_t> PlaybackFormats;
    std::string Manufacturer;
    std::string Model;
    std::string DeviceVersion;
    std::string SerialNumber;
};

class DeviceInfo : public DeviceInfoFields {
public:
    void Reset();
    // Reads the data set at the start of buffer. On a reader failure the fields
    // read so far stay, the reader's text goes to *error and its HRESULT is returned.
    HRESULT Parse(const uint8_t* buffer, uint32_t length, std::string* error = nullptr);
    // Appends the 13 lines describing the fields.
    void BuildJsonLines();

    std::vector<std::string> JsonLines;
};

}  // namespace KavexMtp
