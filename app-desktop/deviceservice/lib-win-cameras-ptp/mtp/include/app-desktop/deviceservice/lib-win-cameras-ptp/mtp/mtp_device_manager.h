#pragma once
// The MTP layer's list of the still-image devices present. Enumeration reads
// descriptors only; a device is opened (interface claimed, session opened) when
// it is first asked for by GetDevice or FindDevice, so only the camera's own
// device is ever opened. Failures throw CException or answer false, and leave
// their HRESULT and message in the last result and last error message.
//
// Not thread-safe: the MTP camera that owns the list uses it under its mutex.
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_device.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/usb_device_source.h"

namespace KavexMtp {

class IDeviceManager {
public:
    virtual void EnumerateDevices() = 0;
    virtual int32_t GetDeviceCount() = 0;
    // Opens the device at index when not open yet; false when opening fails.
    virtual bool GetDevice(int32_t index, IDevice** device) = 0;
    // "Unknown" for an id not in the list.
    virtual std::string GetDeviceFriendlyName(const std::string& id) = 0;
    virtual std::string GetDeviceManufacturer(const std::string& id) = 0;
    // The device whose id equals id, letter case ignored, opened.
    virtual bool FindDevice(const std::string& id, IDevice** device) = 0;
    virtual void ClearDevices() = 0;
    virtual HRESULT GetLastResult() const = 0;
    virtual std::string GetLastErrorMessage() const = 0;
    virtual ~IDeviceManager() = default;
};

class CDeviceManager : public IDeviceManager {
public:
    // Null source: libusb. Throws CException when libusb cannot start.
    explicit CDeviceManager(std::shared_ptr<UsbDeviceSource> source = nullptr,
                            const TransportTimeouts& timeouts = {});
    ~CDeviceManager() override;
    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;

    void EnumerateDevices() override;
    int32_t GetDeviceCount() override;
    bool GetDevice(int32_t index, IDevice** device) override;
    std::string GetDeviceFriendlyName(const std::string& id) override;
    std::string GetDeviceManufacturer(const std::string& id) override;
    bool FindDevice(const std::string& id, IDevice** device) override;
    void ClearDevices() override;
    HRESULT GetLastResult() const override { return m_lastResult; }
    std::string GetLastErrorMessage() const override { return m_lastError; }

    // The devices of the last enumeration, in order.
    std::vector<UsbDeviceEntry> Entries() const;

private:
    struct Slot {
        UsbDeviceEntry entry;
        std::unique_ptr<CDevice> device;  // made on first request
    };
    [[noreturn]] void fail(HRESULT hr, const std::string& message, HRESULT thrown = 0);
    bool open(Slot& slot, IDevice** device);
    Slot* find(const std::string& id);

    std::shared_ptr<UsbDeviceSource> m_source;
    TransportTimeouts m_timeouts;
    HRESULT m_lastResult = S_OK;
    std::vector<Slot> m_devices;
    std::string m_lastError;
};

}  // namespace KavexMtp
