#pragma once
// Still-image devices that are fake cameras, for the device list and the MTP
// camera in tests and benchmarks: enumeration lists them, Open hands out a pipe
// to the camera. The cameras are borrowed and must outlive the pipes.
// Thread-safe.
#include <mutex>
#include <vector>

#include "app-desktop/deviceservice/fakes/fake_ptp_responder.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/usb_device_source.h"

namespace KavexMtp {

class FakeUsbDeviceSource : public UsbDeviceSource {
public:
    // An entry without an id gets the one MakeUsbDeviceId gives its fields.
    void addDevice(UsbDeviceEntry entry, FakePtpResponder* camera);
    // Every later Open fails with hr (0: opens again).
    void failOpens(HRESULT hr);
    int openCount() const;

    HRESULT Enumerate(std::vector<UsbDeviceEntry>* devices, std::string* error) override;
    HRESULT Open(const UsbDeviceEntry& device, std::unique_ptr<BulkPipe>* pipe, std::string* error) override;

    // A maker camera's entry: vendor 0x2DDC, the given product id and serial, bus 1.
    static UsbDeviceEntry MakerEntry(const std::string& serial, uint16_t productId = 0x0001,
                                     const std::string& busPortPath = "1-1");

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<UsbDeviceEntry, FakePtpResponder*>> m_devices;
    HRESULT m_openFailure = S_OK;
    int m_opens = 0;
};

// A pipe that forwards to a camera it does not own.
std::unique_ptr<BulkPipe> BorrowPipe(BulkPipe& camera);

// Mirrors a folder on disk into the camera's storage: sub-folders become
// folders, files objects with their bytes and their modification time as date,
// names in byte order. Returns the number of objects added.
size_t MirrorFolderIntoCamera(FakePtpResponder& camera, const std::string& folder,
                              uint32_t storage = FakePtpResponder::kDefaultStorage);

}  // namespace KavexMtp
