/*
 * Builds the camera's id as a four-letter tag plus an identity chosen by connection type; a mutex
 * lets other threads read it during an update.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"

#include <cstdio>

namespace KavexDevice {

namespace {

// Characters a serial number may carry that have no place in a device id.
std::string withoutIdPunctuation(const std::string& serial) {
    std::string out;
    out.reserve(serial.size());
    for (char c : serial)
        if (c != '+' && c != '/' && c != '@' && c != '.' && c != '*' && c != '\\' && c != '%') out.push_back(c);
    return out;
}

}  // namespace

void KXCamera::UpdateDeviceId() {
    std::string tag = "NOKX";
    std::string identity;
    if (IsPTP()) {
        if (IsKavexCamera()) tag = "KXID";
        identity = GetSerialNumber();
        if (!identity.empty()) {
            identity = withoutIdPunctuation(identity);
        } else {
            identity = GetAlternateId();
            if (identity.empty()) {
                char hex[16];
                // Zero-padded hex: vendor 0x12 with product 0xab gives "001200ab".
                std::snprintf(hex, sizeof hex, "%04x%04x", static_cast<unsigned>(GetVendorId()),
                              static_cast<unsigned>(GetProductId()));
                identity = hex;
            }
        }
    } else if (IsMassStorage()) {
        tag = "KCID";
        identity = GetCardSerialNumber();
        // A card with a serial number shares the PTP tag; one without is left as bare "KCID".
        if (!identity.empty()) tag = "KXID";
    }
    // Locked only for the store, so GetDeviceId never waits on the serial lookups above.
    std::lock_guard<std::mutex> lock(m_idMutex);
    m_deviceId = tag + identity;
}

std::string KXCamera::GetDeviceId() const {
    std::lock_guard<std::mutex> lock(m_idMutex);
    return m_deviceId;
}

}  // namespace KavexDevice
