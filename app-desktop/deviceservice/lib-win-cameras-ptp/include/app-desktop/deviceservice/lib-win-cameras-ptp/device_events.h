#pragma once
// The raw happenings device detection judges: USB devices that arrive or leave
// (from udev) and file systems that are mounted or unmounted (from the kernel's
// mount table). A source is polled by one thread: it hands out descriptors that
// become readable when something may have happened, and turns what happened
// into notices. The system's source is udev plus the platform's mount events;
// tests script their own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KavexDevice {

struct DeviceNotice {
    enum class Kind { UsbAdded, UsbRemoved, Mounted, Unmounted };
    Kind kind = Kind::UsbAdded;

    // USB devices. A removal carries at least sysPath, which names the device
    // as its arrival did.
    std::string sysPath;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string busPortPath;  // the kernel's name of the device, "1-1.4"
    bool stillImage = false;  // has a still-image interface (06/01/01)

    // Mounts.
    std::string root;    // mount point
    std::string source;  // the device or source the table names
    std::string uuid;    // file-system UUID, for the log
};

class DeviceEventSource {
public:
    virtual ~DeviceEventSource() = default;
    // Starts watching; a part that cannot start is logged and left out. False
    // when nothing at all can be watched.
    virtual bool open() = 0;
    // Descriptors to poll for POLLIN; owned by the source.
    virtual std::vector<int> fds() const = 0;
    // What is present now: UsbAdded and Mounted notices. May be called from
    // another thread than read() (a rescan), so implementations guard their state.
    virtual void present(std::vector<DeviceNotice>* notices) = 0;
    // Takes what happened since the last call (empty when nothing did).
    virtual void read(std::vector<DeviceNotice>* notices) = 0;
};

// udev's USB devices and the mount table. Without udev (a container) it logs
// one line and watches mounts alone.
std::unique_ptr<DeviceEventSource> newSystemDeviceEventSource();

}  // namespace KavexDevice
