#pragma once
// Where still-image devices come from: an enumeration that reads descriptors
// only (nothing is opened), and the opening of one device's still-image
// interface as a bulk pipe. libusb is the real source; tests plug in fakes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/bulk_pipe.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"

namespace KavexMtp {

// A device with a still-image interface (class 6, subclass 1, protocol 1).
struct UsbDeviceEntry {
    std::string id;            // MakeUsbDeviceId of the fields below
    std::string manufacturer;  // the device's manufacturer text
    std::string product;       // its product text: the friendly name
    std::string serial;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t bus = 0;
    std::string busPortPath;  // the kernel's name of the device: "1-1.4"
    uint8_t interfaceNumber = 0;
};

// "usb#vid_xxxx&pid_yyyy#<serial>" in lower case; a serial with a character
// outside [A-Za-z0-9._-] (or none) gives way to the bus-port path. The device
// listener builds the same id, so the camera finds its device by it unchanged.
std::string MakeUsbDeviceId(uint16_t vendorId, uint16_t productId, const std::string& serial,
                            const std::string& busPortPath);

// Errors of Open: the camera is held by another program, or the user may not
// open it (no udev rule).
constexpr HRESULT E_DEVICE_BUSY = static_cast<HRESULT>(0x800700AA);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);

class UsbDeviceSource {
public:
    virtual ~UsbDeviceSource() = default;
    // The still-image devices present now, in bus order.
    virtual HRESULT Enumerate(std::vector<UsbDeviceEntry>* devices, std::string* error) = 0;
    // Opens the device and claims its still-image interface; the pipe releases
    // both when destroyed.
    virtual HRESULT Open(const UsbDeviceEntry& device, std::unique_ptr<BulkPipe>* pipe, std::string* error) = 0;
};

// Over libusb (one context per source, shared by the pipes it opens); null
// with *error set when libusb cannot start. Thread-safe.
std::shared_ptr<UsbDeviceSource> MakeLibusbDeviceSource(std::string* error = nullptr);

}  // namespace KavexMtp
