/*
 * Loads optional JSON settings into a struct owned by the caller and matches product ids against
 * device ids. A field is overwritten only when its key is present with the expected JSON type, so
 * the values already in the struct serve as defaults. A failed load returns before touching the
 * struct. USB ids pass through one helper that turns unusable values into 0.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_config.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/text_utils.h"

namespace KavexDevice {

namespace {
// The reader asks for one byte more than this, so 65536 bytes are still parsed while 65537 are
// refused.
constexpr size_t kMaxDeviceConfigBytes = 64 * 1024;

// A USB id as "0x1234" text or a number; 0 when it is neither.
uint16_t usbIdOf(const KXMessageBus::JsonItem* item) {
    if (!item) return 0;
    long value = 0;
    if (item->isString()) {
        const std::string& t = item->text();
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: "0x10" gives 16, "10" gives 10 and "010" gives
        // 8. Trailing text, as in "12ab", makes the whole value 0.
        value = std::strtol(t.c_str(), &end, 0);
        if (t.empty() || (end && *end)) value = 0;
    } else if (item->isNumber()) {
        value = static_cast<long>(item->number());
    }
    // Checked before the cast, which would otherwise wrap 0x10001 to id 1.
    return value > 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
}
}  // namespace

std::string DeviceServiceConfig::defaultPath() {
    if (const char* env = std::getenv("KAVEX_DEVICE_CONFIG"); env && *env) return env;
    return programFolder() + "/" + kFileName;
}

bool DeviceServiceConfig::load(const std::string& path, DeviceServiceConfig* config) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        KX_LOG_ERROR("DeviceServiceConfig: %s not found; the built-in maker text is used\n", path.c_str());
        return false;
    }
    std::string text(kMaxDeviceConfigBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    std::unique_ptr<KXMessageBus::JsonItem> doc =
        text.size() > kMaxDeviceConfigBytes ? nullptr : KXMessageBus::jsonParse(text);
    if (!doc || !doc->isObject()) {
        KX_LOG_ERROR("DeviceServiceConfig: %s is not a JSON object\n", path.c_str());
        return false;
    }
    if (const auto* m = doc->find("manufacturer"); m && m->isString()) config->manufacturer = m->text();
    if (const auto* e = doc->find("excluded_product_id"); e && e->isString()) config->excludedProductId = e->text();
    if (const auto* s = doc->find("spherical_product_ids"); s && s->isArray()) {
        // An empty array therefore empties the list, while a missing key keeps the caller's.
        config->sphericalProductIds.clear();
        for (size_t i = 0; i < s->size(); ++i)
            if (s->child(i)->isString()) config->sphericalProductIds.push_back(s->child(i)->text());
    }
    if (const auto* a = doc->find("accessories"); a && a->isArray()) {
        config->accessories.clear();
        for (size_t i = 0; i < a->size(); ++i) {
            const auto* row = a->child(i);
            if (!row->isObject()) continue;
            DeviceServiceConfig::AccessoryIds ids;
            const auto* kind = row->find("kind");
            // A missing or non-numeric kind becomes -1, and the row is dropped below; rows with
            // ids of 0 are kept.
            ids.kind = kind && kind->isNumber() ? static_cast<int>(kind->number()) : -1;
            ids.vendor = usbIdOf(row->find("vendor"));
            ids.product = usbIdOf(row->find("product"));
            ids.dfuVendor = usbIdOf(row->find("dfu_vendor"));
            ids.dfuProduct = usbIdOf(row->find("dfu_product"));
            if (ids.kind >= 0) config->accessories.push_back(ids);
        }
    }
    return true;
}

bool deviceIdHasProductId(const std::string& deviceId, const std::string& productId) {
    // An empty needle would be found at position 0 of every device id.
    if (productId.empty()) return false;
    return toLower(deviceId).find(toLower(productId)) != std::string::npos;
}

}  // namespace KavexDevice
