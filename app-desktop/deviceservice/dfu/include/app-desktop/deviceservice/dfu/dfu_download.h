#pragma once
// Writing a firmware image to a DFU 1.1 interface: detach a device that runs
// its firmware, DNLOAD blocks each followed by GETSTATUS polls that honour
// the device's bwPollTimeout, a zero-length DNLOAD, manifestation and a bus
// reset. A failure is cleared (CLRSTATUS, ABORT) and answered with a status
// of the accessory firmware interface.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace KavexDfu {

// Results of a control transfer below 0 (the libusb values).
constexpr int kTransferNoDevice = -4;
constexpr int kTransferTimeout = -7;
constexpr int kTransferStall = -9;

// One DFU interface reached through control transfers on endpoint 0; the
// interface number goes into wIndex. Used by one thread at a time.
class DfuControl {
public:
    virtual ~DfuControl() = default;
    // Bytes transferred, or a negative result above.
    virtual int controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint8_t* data, uint16_t length,
                                unsigned timeoutMs) = 0;
    // Bus reset (after a detach, the device comes back in DFU mode); false when it is gone.
    virtual bool resetDevice() = 0;
    virtual void sleepMs(unsigned ms) = 0;
    // wTransferSize of the DFU functional descriptor.
    virtual uint16_t transferSize() const = 0;
};

enum DfuRequest : uint8_t { kDetach = 0, kDnload = 1, kUpload = 2, kGetStatus = 3, kClrStatus = 4, kGetState = 5, kAbort = 6 };
enum DfuState : uint8_t {
    kAppIdle = 0,
    kAppDetach = 1,
    kDfuIdle = 2,
    kDfuDnloadSync = 3,
    kDfuDnBusy = 4,
    kDfuDnloadIdle = 5,
    kDfuManifestSync = 6,
    kDfuManifest = 7,
    kDfuManifestWaitReset = 8,
    kDfuUploadIdle = 9,
    kDfuError = 10,
};

// Statuses of a firmware write (0 success).
constexpr int32_t kDfuOk = 0;
constexpr int32_t kDfuDeviceNotFound = 3;
constexpr int32_t kDfuFileNotAccessible = 5;
constexpr int32_t kDfuInvalidImage = 6;
constexpr int32_t kDfuNotResponding = 10;
constexpr int32_t kDfuDeviceError = 15;
constexpr int32_t kDfuUnknown = 16;

// Writes size bytes (the image without its suffix); progress gets each new
// percentage written. Returns a status above.
int32_t DfuDownload(DfuControl& control, const uint8_t* payload, size_t size, const std::function<void(int)>& progress);

}  // namespace KavexDfu
