#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_device_manager.h"

#include <algorithm>
#include <cctype>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"

namespace KavexMtp {

namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

CDeviceManager::CDeviceManager(std::shared_ptr<UsbDeviceSource> source, const TransportTimeouts& timeouts)
    : m_source(std::move(source)), m_timeouts(timeouts) {
    // The system's device list here is libusb's: its start is what can fail.
    if (!m_source) {
        std::string why;
        m_source = MakeLibusbDeviceSource(&why);
        if (!m_source) fail(E_FAIL, "Unable to start libusb: " + why);
    }
}

CDeviceManager::~CDeviceManager() { ClearDevices(); }

void CDeviceManager::fail(HRESULT hr, const std::string& message, HRESULT thrown) {
    m_lastResult = hr;
    m_lastError = message;
    throw CException(thrown ? thrown : hr, message);
}

void CDeviceManager::EnumerateDevices() {
    ClearDevices();
    std::vector<UsbDeviceEntry> entries;
    std::string why;
    // Each listing is fresh, so there is no device list to refresh first.
    m_lastResult = m_source->Enumerate(&entries, &why);
    if (m_lastResult < 0) {
        // libusb's reason, which the exception's exact text leaves out.
        if (!why.empty()) CLogger::GetInstance()->Log(why, m_lastResult);
        fail(m_lastResult, "Failed to get number of devices on the system.");
    }
    // Opened when asked for (GetDevice, FindDevice): every camera lists every
    // device, and opening them all would claim each other camera's interface.
    for (UsbDeviceEntry& e : entries) m_devices.push_back({std::move(e), nullptr});
}

int32_t CDeviceManager::GetDeviceCount() { return static_cast<int32_t>(m_devices.size()); }

bool CDeviceManager::open(Slot& slot, IDevice** device) {
    if (!slot.device) {
        try {
            slot.device = std::make_unique<CDevice>(slot.entry, *m_source, m_timeouts);
        } catch (const CException& e) {
            m_lastResult = e.Code();
            m_lastError = e.Message();
            return false;
        }
        slot.device->SetFriendlyName(slot.entry.product);
    }
    m_lastResult = S_OK;
    *device = slot.device.get();
    return true;
}

bool CDeviceManager::GetDevice(int32_t index, IDevice** device) {
    if (index < 0 || index >= GetDeviceCount()) fail(E_INVALIDARG, "Device index out of bounds.", E_UNEXPECTED);
    return open(m_devices[static_cast<size_t>(index)], device);
}

// The whole id, not a part of it: our ids carry no prefix or class suffix
// around the PnP text, and a part would take ...\12 for the camera ...\1.
CDeviceManager::Slot* CDeviceManager::find(const std::string& id) {
    const std::string wanted = lowerCased(id);
    for (Slot& slot : m_devices)
        if (lowerCased(slot.entry.id) == wanted) return &slot;
    return nullptr;
}

std::string CDeviceManager::GetDeviceFriendlyName(const std::string& id) {
    const Slot* slot = find(id);
    if (!slot) {
        m_lastResult = E_INVALIDARG;
        m_lastError = "Failed to get number of characters for device friendly name.";
        return "Unknown";
    }
    return slot->entry.product;
}

std::string CDeviceManager::GetDeviceManufacturer(const std::string& id) {
    const Slot* slot = find(id);
    if (!slot) fail(E_INVALIDARG, "Failed to get number of characters for device manufacturer string.");
    if (slot->entry.manufacturer.empty()) fail(E_OUTOFMEMORY, "Failed to allocate memory for the manufacturer name.");
    return slot->entry.manufacturer;
}

bool CDeviceManager::FindDevice(const std::string& id, IDevice** device) {
    Slot* slot = find(id);
    if (!slot) {
        // Said, since the camera logs the message of a device it did not find.
        m_lastResult = E_INVALIDARG;
        m_lastError = "No still-image device " + id + ".";
        return false;
    }
    return open(*slot, device);
}

void CDeviceManager::ClearDevices() {
    while (!m_devices.empty()) m_devices.pop_back();
}

std::vector<UsbDeviceEntry> CDeviceManager::Entries() const {
    std::vector<UsbDeviceEntry> out;
    for (const Slot& slot : m_devices) out.push_back(slot.entry);
    return out;
}

}  // namespace KavexMtp
