#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/text_routines.h"

namespace KavexMtp {

namespace {

class BorrowedPipe : public BulkPipe {
public:
    explicit BorrowedPipe(BulkPipe& camera) : m_camera(camera) {}
    size_t maxPacketSize() const override { return m_camera.maxPacketSize(); }
    PipeStatus bulkOut(const uint8_t* data, size_t length, Timeout timeout) override {
        return m_camera.bulkOut(data, length, timeout);
    }
    PipeStatus bulkIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout timeout) override {
        return m_camera.bulkIn(buffer, capacity, received, timeout);
    }
    PipeStatus interruptIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout timeout) override {
        return m_camera.interruptIn(buffer, capacity, received, timeout);
    }
    PipeStatus cancelRequest(uint32_t transactionId, Timeout timeout) override {
        return m_camera.cancelRequest(transactionId, timeout);
    }
    PipeStatus deviceReset(Timeout timeout) override { return m_camera.deviceReset(timeout); }
    PipeStatus getDeviceStatus(uint16_t* code, Timeout timeout) override {
        return m_camera.getDeviceStatus(code, timeout);
    }
    PipeStatus clearHalt(PipeEndpoint endpoint, Timeout timeout) override {
        return m_camera.clearHalt(endpoint, timeout);
    }

private:
    BulkPipe& m_camera;
};

std::vector<std::string> sortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* d = readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

size_t mirrorInto(FakePtpResponder& camera, const std::string& folder, uint32_t storage, uint32_t parent) {
    size_t added = 0;
    for (const std::string& name : sortedEntries(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const uint32_t handle = camera.addFolder(storage, parent, name);
            added += 1 + mirrorInto(camera, path, storage, handle);
        } else if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                std::istreambuf_iterator<char>());
            camera.addFile(storage, parent, name, std::move(bytes),
                           FormatMtpDateTime(SystemTimeFromUnix(static_cast<int64_t>(st.st_mtime))));
            ++added;
        }
    }
    return added;
}

}  // namespace

std::unique_ptr<BulkPipe> BorrowPipe(BulkPipe& camera) { return std::make_unique<BorrowedPipe>(camera); }

size_t MirrorFolderIntoCamera(FakePtpResponder& camera, const std::string& folder, uint32_t storage) {
    return mirrorInto(camera, folder, storage, 0);
}

UsbDeviceEntry FakeUsbDeviceSource::MakerEntry(const std::string& serial, uint16_t productId,
                                               const std::string& busPortPath) {
    UsbDeviceEntry e;
    e.manufacturer = "Kavex";
    e.product = "VIRO5";
    e.serial = serial;
    e.vendorId = 0x2DDC;
    e.productId = productId;
    e.bus = 1;
    e.busPortPath = busPortPath;
    return e;
}

void FakeUsbDeviceSource::addDevice(UsbDeviceEntry entry, FakePtpResponder* camera) {
    if (entry.id.empty()) entry.id = MakeUsbDeviceId(entry.vendorId, entry.productId, entry.serial, entry.busPortPath);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.emplace_back(std::move(entry), camera);
}

void FakeUsbDeviceSource::failOpens(HRESULT hr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openFailure = hr;
}

int FakeUsbDeviceSource::openCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}

HRESULT FakeUsbDeviceSource::Enumerate(std::vector<UsbDeviceEntry>* devices, std::string*) {
    std::lock_guard<std::mutex> lock(m_mutex);
    devices->clear();
    for (const auto& d : m_devices) devices->push_back(d.first);
    return S_OK;
}

HRESULT FakeUsbDeviceSource::Open(const UsbDeviceEntry& device, std::unique_ptr<BulkPipe>* pipe, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_openFailure < 0) {
        if (error) *error = "the fake refuses to open";
        return m_openFailure;
    }
    for (const auto& d : m_devices) {
        if (d.first.id == device.id) {
            ++m_opens;
            *pipe = BorrowPipe(*d.second);
            return S_OK;
        }
    }
    if (error) *error = "no such fake device";
    return E_NO_DEVICE;
}

}  // namespace KavexMtp
