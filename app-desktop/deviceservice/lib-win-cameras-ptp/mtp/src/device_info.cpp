/*
 * Turns a camera's device info data set into fields and those fields into JSON lines. Parse reads
 * the fields in the order they lie in the bytes, and BuildJsonLines renders whatever is stored at
 * that time. BuildJsonLines appends, so Reset belongs before a second use or the lines pile up.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/device_info.h"

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/data_set_io.h"
#include "data_set_text.h"

namespace KavexMtp {

using namespace detail;

void DeviceInfo::Reset() {
    // Assigning through the base part resets the parsed fields only; JsonLines is outside it and
    // is cleared on its own.
    static_cast<DeviceInfoFields&>(*this) = DeviceInfoFields();
    JsonLines.clear();
}

HRESULT DeviceInfo::Parse(const uint8_t* b, uint32_t len, std::string* error) {
    return GuardedParse(error, [&] {
        // p is the read position shared by all the reads: each moves it on, so none can be
        // reordered or left out. A read past len throws, which ends Parse with the earlier fields
        // already filled.
        uint32_t p = 0;
        StandardVersion = ReadUInt16(b, p, len);
        VendorExtensionID = ReadUInt32(b, p, len);
        VendorExtensionVersion = ReadUInt16(b, p, len);
        VendorExtensionDesc = ReadString(b, p, len);
        FunctionalMode = ReadUInt16(b, p, len);
        ReadUInt16Array(b, p, len, OperationsSupported);
        ReadUInt16Array(b, p, len, EventsSupported);
        ReadUInt16Array(b, p, len, DevicePropertiesSupported);
        ReadUInt16Array(b, p, len, CaptureFormats);
        ReadUInt16Array(b, p, len, PlaybackFormats);
        Manufacturer = ReadString(b, p, len);
        Model = ReadString(b, p, len);
        DeviceVersion = ReadString(b, p, len);
        SerialNumber = ReadString(b, p, len);
    });
}

void DeviceInfo::BuildJsonLines() {
    JsonLines.push_back(JsonLine("StandardVersion", std::to_string(StandardVersion)));
    JsonLines.push_back(JsonLine("VendorExtension", std::to_string(VendorExtensionID)));
    JsonLines.push_back(JsonLine("MtpVersion", std::to_string(VendorExtensionVersion)));
    JsonLines.push_back(JsonLine("FunctionalMode", std::to_string(FunctionalMode)));
    JsonLines.push_back(JsonLine("SupportedtOpcodes", HexList(OperationsSupported)));
    JsonLines.push_back(JsonLine("SupportedEvents", HexList(EventsSupported)));
    JsonLines.push_back(JsonLine("SupportedDeviceProperties", HexList(DevicePropertiesSupported)));
    JsonLines.push_back(JsonLine("SupportedCaptureFormats", HexList(CaptureFormats)));
    JsonLines.push_back(JsonLine("SupportedPlaybackFormats", HexList(PlaybackFormats)));
    JsonLines.push_back(JsonLine("Manufacturer", jsonQuote(Manufacturer)));
    JsonLines.push_back(JsonLine("Model", jsonQuote(Model)));
    JsonLines.push_back(JsonLine("DeviceVersion", jsonQuote(DeviceVersion)));
    // Unlike the lines above, this one has no blank before the colon: "SerialNumber": "123".
    JsonLines.push_back(JsonLine("SerialNumber", jsonQuote(SerialNumber), ": "));
}

}  // namespace KavexMtp
