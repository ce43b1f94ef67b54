#include "app-desktop/deviceservice/dfu/dfu_device_manager.h"

#include <fcntl.h>
#include <libusb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "app-desktop/deviceservice/dfu/dfu_suffix.h"
#include "sdk-core/gcore/logger.h"

namespace KavexDfu {

namespace {

class DfuAccessory : public DeviceIDType {
public:
    DfuAccessory(int32_t kind, bool dfuMode) : m_kind(kind), m_dfuMode(dfuMode) {}
    int32_t GetKind() const override { return m_kind; }
    bool IsInDfuMode() const override { return m_dfuMode; }

private:
    int32_t m_kind;
    bool m_dfuMode;
};

// Reads the whole image, opened without following a link; empty on failure.
bool readDfuImage(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (ok && got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

// ---- libusb side -------------------------------------------------------------------------

std::string usbSerialOf(libusb_device* dev) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(dev, &d) != 0) return {};
    if (d.iSerialNumber) {
        libusb_device_handle* h = nullptr;
        if (libusb_open(dev, &h) == 0) {
            unsigned char text[256] = {};
            const int n = libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, sizeof text);
            libusb_close(h);
            if (n > 0) return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
        }
    }
    // No serial text: the port path names it while it stays plugged in.
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
    std::string id = "USB-" + std::to_string(libusb_get_bus_number(dev));
    for (int i = 0; i < n; ++i) id += "." + std::to_string(ports[i]);
    return id;
}

// The DFU interface of a device: class 0xFE, subclass 1, with its transfer size.
bool findDfuInterface(libusb_device* dev, int* iface, uint16_t* transferSize) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(dev, &config) != 0) return false;
    bool found = false;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i)
        for (int a = 0; a < config->interface[i].num_altsetting && !found; ++a) {
            const libusb_interface_descriptor& alt = config->interface[i].altsetting[a];
            if (alt.bInterfaceClass != 0xFE || alt.bInterfaceSubClass != 0x01) continue;
            found = true;
            *iface = alt.bInterfaceNumber;
            *transferSize = 1024;
            // The functional descriptor (type 0x21): wTransferSize at bytes 5-6.
            for (int k = 0; k + 7 <= alt.extra_length; k += alt.extra[k] ? alt.extra[k] : 1)
                if (alt.extra[k + 1] == 0x21) *transferSize = static_cast<uint16_t>(alt.extra[k + 5] | (alt.extra[k + 6] << 8));
        }
    libusb_free_config_descriptor(config);
    return found;
}

class LibusbDfuControl : public DfuControl {
public:
    LibusbDfuControl(libusb_context* ctx, libusb_device* dev, std::string serial, DfuAccessoryIds ids)
        : m_ctx(ctx), m_serial(std::move(serial)), m_ids(ids) {
        open(dev);
    }
    ~LibusbDfuControl() override { close(); }
    bool ok() const { return m_handle != nullptr; }

    int controlTransfer(uint8_t type, uint8_t request, uint16_t value, uint8_t* data, uint16_t length,
                        unsigned timeoutMs) override {
        if (!m_handle) return kTransferNoDevice;
        const int r = libusb_control_transfer(m_handle, type, request, value, static_cast<uint16_t>(m_iface), data, length,
                                              timeoutMs);
        if (r >= 0) return r;
        if (r == LIBUSB_ERROR_PIPE) return kTransferStall;
        if (r == LIBUSB_ERROR_TIMEOUT) return kTransferTimeout;
        if (r == LIBUSB_ERROR_NO_DEVICE) return kTransferNoDevice;
        return r;
    }
    bool resetDevice() override {
        if (!m_handle) return false;
        if (libusb_reset_device(m_handle) == 0) return libusb_claim_interface(m_handle, m_iface) == 0;
        // It left to come back in its boot loader (or with its new firmware): find it again.
        close();
        for (int i = 0; i < 50; ++i) {
            sleepMs(100);
            libusb_device** list = nullptr;
            const ssize_t n = libusb_get_device_list(m_ctx, &list);
            for (ssize_t k = 0; k < n && !m_handle; ++k) {
                libusb_device_descriptor d{};
                if (libusb_get_device_descriptor(list[k], &d) != 0) continue;
                const bool ours = (d.idVendor == m_ids.dfuVendor && d.idProduct == m_ids.dfuProduct) ||
                                  (d.idVendor == m_ids.vendor && d.idProduct == m_ids.product);
                if (ours && usbSerialOf(list[k]) == m_serial) open(list[k]);
            }
            if (n >= 0) libusb_free_device_list(list, 1);
            if (m_handle) return true;
        }
        return false;
    }
    void sleepMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    uint16_t transferSize() const override { return m_transferSize; }

private:
    void open(libusb_device* dev) {
        if (!findDfuInterface(dev, &m_iface, &m_transferSize)) return;
        if (libusb_open(dev, &m_handle) != 0) {
            m_handle = nullptr;
            return;
        }
        libusb_set_auto_detach_kernel_driver(m_handle, 1);
        if (libusb_claim_interface(m_handle, m_iface) != 0) close();
    }
    void close() {
        if (!m_handle) return;
        libusb_release_interface(m_handle, m_iface);
        libusb_close(m_handle);
        m_handle = nullptr;
    }

    libusb_context* m_ctx;
    std::string m_serial;
    DfuAccessoryIds m_ids;
    libusb_device_handle* m_handle = nullptr;
    int m_iface = 0;
    uint16_t m_transferSize = 1024;
};

}  // namespace

struct DfuDeviceManager::Hotplug {
    libusb_context* ctx = nullptr;
    std::vector<libusb_hotplug_callback_handle> handles;
    std::atomic<bool> stop{false};
    std::thread events;
    std::mutex mutex;
    std::map<libusb_device*, std::string> serials;  // devices reported as arrived
    DfuDeviceManager* owner = nullptr;
};

namespace {

int LIBUSB_CALL dfuHotplugEvent(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* user) {
    auto* hp = static_cast<DfuDeviceManager::Hotplug*>(user);
    hp->owner->UsbEvent(dev, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0;
}

}  // namespace

DfuDeviceManager::DfuDeviceManager(Options options) : m_options(std::move(options)) {
    if (m_options.hotplug) startHotplug();
}

DfuDeviceManager::~DfuDeviceManager() { stopHotplug(); }

void DfuDeviceManager::startHotplug() {
    if (m_options.table.empty()) {
        KX_LOG_INFO("DfuDeviceManager: no accessories configured\n");
        return;
    }
    auto hp = std::make_unique<Hotplug>();
    hp->owner = this;
    if (libusb_init(&hp->ctx) != 0) {
        KX_LOG_ERROR("DfuDeviceManager: libusb cannot start; no accessories\n");
        return;
    }
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        KX_LOG_WARNING("DfuDeviceManager: USB hot-plug is not available here; no accessories\n");
        libusb_exit(hp->ctx);
        return;
    }
    m_hotplug = std::move(hp);
    for (const DfuAccessoryIds& row : m_options.table)
        for (const auto& ids : {std::make_pair(row.vendor, row.product), std::make_pair(row.dfuVendor, row.dfuProduct)}) {
            libusb_hotplug_callback_handle handle = 0;
            if (libusb_hotplug_register_callback(
                    m_hotplug->ctx,
                    static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                    LIBUSB_HOTPLUG_ENUMERATE, ids.first, ids.second, LIBUSB_HOTPLUG_MATCH_ANY, dfuHotplugEvent,
                    m_hotplug.get(), &handle) == 0)
                m_hotplug->handles.push_back(handle);
        }
    Hotplug* hpp = m_hotplug.get();
    hpp->events = std::thread([hpp] {
        while (!hpp->stop.load()) {
            timeval tv{0, 200000};
            libusb_handle_events_timeout_completed(hpp->ctx, &tv, nullptr);
        }
    });
}

void DfuDeviceManager::stopHotplug() {
    if (!m_hotplug) return;
    m_hotplug->stop = true;
    for (libusb_hotplug_callback_handle h : m_hotplug->handles) libusb_hotplug_deregister_callback(m_hotplug->ctx, h);
    if (m_hotplug->events.joinable()) m_hotplug->events.join();
    WaitIdle();  // jobs may still hold the context's devices
    {
        std::lock_guard<std::mutex> lock(m_hotplug->mutex);
        for (auto& entry : m_hotplug->serials) libusb_unref_device(entry.first);
        m_hotplug->serials.clear();
    }
    libusb_exit(m_hotplug->ctx);
    m_hotplug.reset();
}

// On libusb's event thread: no blocking libusb call here; the worker reads the device.
void DfuDeviceManager::UsbEvent(libusb_device* dev, bool arrived) {
    if (!arrived) {
        std::string serial;
        {
            std::lock_guard<std::mutex> lock(m_hotplug->mutex);
            auto it = m_hotplug->serials.find(dev);
            if (it == m_hotplug->serials.end()) return;
            serial = it->second;
            libusb_unref_device(it->first);
            m_hotplug->serials.erase(it);
        }
        DeviceLeft(serial);
        return;
    }
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(dev, &d) != 0) return;
    const DfuAccessoryIds* row = nullptr;
    bool dfuMode = false;
    for (const DfuAccessoryIds& r : m_options.table) {
        if (d.idVendor == r.dfuVendor && d.idProduct == r.dfuProduct) {
            row = &r;
            dfuMode = true;
            break;
        }
        if (d.idVendor == r.vendor && d.idProduct == r.product) {
            row = &r;
            break;
        }
    }
    if (!row) return;
    libusb_ref_device(dev);
    const DfuAccessoryIds ids = *row;
    Hotplug* hp = m_hotplug.get();
    m_queue.post([this, hp, dev, ids, dfuMode] {
        const std::string serial = usbSerialOf(dev);
        {
            std::lock_guard<std::mutex> lock(hp->mutex);
            if (!hp->serials.emplace(dev, serial).second) {
                libusb_unref_device(dev);
                return;
            }
        }
        libusb_context* ctx = hp->ctx;
        DeviceArrived(serial, ids.kind, dfuMode, [ctx, dev, serial, ids]() -> std::unique_ptr<DfuControl> {
            auto control = std::make_unique<LibusbDfuControl>(ctx, dev, serial, ids);
            if (!control->ok()) return nullptr;
            return control;
        });
    });
}

void DfuDeviceManager::WaitIdle() { m_queue.waitIdle(); }

void DfuDeviceManager::Close() {
    m_closed = true;
    m_queue.waitIdle();
}

bool DfuDeviceManager::find(const std::shared_ptr<DeviceIdentifier>& device, Accessory& out) {
    if (!device) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_accessories.find(device->GetSerialNumber());
    if (it == m_accessories.end()) return false;
    out = it->second;
    return true;
}

void DfuDeviceManager::DeviceArrived(const std::string& serial, int32_t kind, bool dfuMode, Opener opener) {
    std::shared_ptr<DeviceIdentifier> device = std::make_shared<DfuAccessory>(kind, dfuMode);
    device->SetSerialNumber(serial);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_accessories[serial] = {device, std::move(opener)};
    }
    m_queue.post([this, device, kind] {
        DeviceConnectionCallback* callback = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_callbacks.find(kind);
            if (it != m_callbacks.end()) callback = it->second;
        }
        if (callback && !m_closed) callback->DeviceConnected({device, kind});
    });
}

void DfuDeviceManager::DeviceLeft(const std::string& serial) {
    std::shared_ptr<DeviceIdentifier> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_accessories.find(serial);
        if (it == m_accessories.end()) return;
        device = it->second.device;
        m_accessories.erase(it);
    }
    m_queue.post([this, device] {
        DeviceConnectionCallback* callback = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_callbacks.find(device->GetKind());
            if (it != m_callbacks.end()) callback = it->second;
        }
        if (callback && !m_closed) callback->DeviceDisconnected(device);
    });
}

void DfuDeviceManager::RegisterConnectionCallback(int32_t kind, DeviceConnectionCallback* callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks[kind] = callback;
}

void DfuDeviceManager::GetDeviceInfo(std::shared_ptr<DeviceIdentifier> device, DeviceInfoCompletion completion) {
    m_queue.post([this, device, completion = std::move(completion)] {
        Accessory accessory;
        Status status = kStatusDeviceNotFound;
        VersionMap versions;
        if (find(device, accessory)) {
            if (accessory.device->IsInDfuMode()) {
                status = kStatusWrongMode;
            } else {
                auto reader = m_options.versionReaders.find(accessory.device->GetKind());
                std::unique_ptr<DfuControl> control =
                    reader != m_options.versionReaders.end() && accessory.opener ? accessory.opener() : nullptr;
                status = control ? reader->second(*control, versions) : kStatusNotAvailable;
            }
        }
        if (completion && !m_closed) completion(device, status, std::move(versions));
    });
}

int32_t DfuDeviceManager::writeImage(const Accessory& accessory, const std::string& imagePath,
                                     DeviceOperationCallback* callback) {
    std::vector<uint8_t> image;
    if (!readDfuImage(imagePath, m_options.maxImageBytes, image)) {
        KX_LOG_ERROR("DfuDeviceManager: cannot read image %s\n", imagePath.c_str());
        return kDfuFileNotAccessible;
    }
    DfuSuffix suffix;
    const DfuSuffixStatus checked = ReadDfuSuffix(image, &suffix);
    if (checked != DfuSuffixStatus::Ok) {
        KX_LOG_ERROR("DfuDeviceManager: image %s has no valid DFU suffix (%d)\n", imagePath.c_str(), static_cast<int>(checked));
        return kDfuInvalidImage;
    }
    std::unique_ptr<DfuControl> control = accessory.opener ? accessory.opener() : nullptr;
    if (!control) return kDfuDeviceNotFound;
    const std::shared_ptr<DeviceIdentifier> device = accessory.device;
    return DfuDownload(*control, image.data(), image.size() - suffix.length, [&](int percent) {
        if (callback && !m_closed) callback->OperationProgress(device, {1, percent});
    });
}

void DfuDeviceManager::UpdateFirmware(std::shared_ptr<DeviceIdentifier> device, const std::string& imagePath,
                                      DeviceOperationCallback* callback) {
    m_queue.post([this, device, imagePath, callback] {
        if (m_closed) return;
        Accessory accessory;
        if (!find(device, accessory)) {
            if (callback) callback->OperationCompleted(device, kDfuDeviceNotFound);
            return;
        }
        if (callback) callback->OperationStarted(device);
        const int32_t status = writeImage(accessory, imagePath, callback);
        if (callback && !m_closed) callback->OperationCompleted(device, status);
    });
}

}  // namespace KavexDfu
