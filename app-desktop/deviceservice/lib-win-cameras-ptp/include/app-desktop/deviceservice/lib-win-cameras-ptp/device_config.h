#pragma once
// The device service's installed configuration, "com.kavex.deviceservice.json"
// beside the program (or $KAVEX_DEVICE_CONFIG):
//   "manufacturer"            the maker's USB manufacturer text, compared exactly
//   "excluded_product_id"     "PID_xxxx" of the maker device that is no camera
//   "spherical_product_ids"   "PID_xxxx" of the spherical cameras, which are
//                             detected but not handled as the maker's cameras
//   "accessories"             the accessories updated over USB DFU: per kind
//                             (0 grip, 1 voice remote) the "vendor" and "product"
//                             ids running their firmware and "dfu_vendor" and
//                             "dfu_product" in their boot loader ("0x..." texts
//                             or numbers); a row of zeros names nothing
// Missing members keep their defaults.
#include <cstdint>
#include <string>
#include <vector>

namespace KavexDevice {

struct DeviceServiceConfig {
    static constexpr const char* kFileName = "com.kavex.deviceservice.json";

    std::string manufacturer = "Kavex";
    std::string excludedProductId;
    std::vector<std::string> sphericalProductIds;
    struct AccessoryIds {
        int kind = 0;
        uint16_t vendor = 0, product = 0, dfuVendor = 0, dfuProduct = 0;
    };
    std::vector<AccessoryIds> accessories;

    // $KAVEX_DEVICE_CONFIG when set, else the file beside the running program.
    static std::string defaultPath();
    // Fills what the file holds; false (logged) when it is missing or no JSON
    // object, and the defaults stay.
    static bool load(const std::string& path, DeviceServiceConfig* config);
};

// True when a device id ("USB\VID_..&PID_xxxx\...") names this product id
// ("PID_xxxx"); letter case is ignored, an empty product id names nothing.
bool deviceIdHasProductId(const std::string& deviceId, const std::string& productId);

}  // namespace KavexDevice
