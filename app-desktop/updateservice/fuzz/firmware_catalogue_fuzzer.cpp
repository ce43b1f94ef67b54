// libFuzzer target: arbitrary text as the firmware catalogue the update
// service downloads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app-desktop/updateservice/firmware_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FirmwareCatalog catalogue(text);
    size_t n = 0;
    for (const auto& entry : catalogue.entries()) n += entry.first.size();
    return n == size_t(-1);
}
