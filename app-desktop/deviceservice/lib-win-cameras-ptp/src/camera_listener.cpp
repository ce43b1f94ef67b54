#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/usb_device_source.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/version_file.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"
#include "sdk-core/gcore/workpool.h"
#include "sdk-core/platform/volumes.h"

namespace KavexDevice {

namespace {

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The platform's check, and the mount sources that KAVEX_REMOVABLE_SOURCES
// lists (separated by ":"): a test's card in a mount table of its own.
std::function<bool(const std::string&)> removableCheck() {
    std::vector<std::string> named;
    if (const char* list = std::getenv("KAVEX_REMOVABLE_SOURCES")) {
        std::istringstream in(list);
        for (std::string source; std::getline(in, source, ':');)
            if (!source.empty()) named.push_back(source);
    }
    return [named](const std::string& source) {
        return std::find(named.begin(), named.end(), source) != named.end() || isRemovableDisk(source);
    };
}

}  // namespace

std::string usbCameraDeviceId(uint16_t vendorId, uint16_t productId, const std::string& serial,
                              const std::string& busPortPath) {
    std::string id = KavexMtp::MakeUsbDeviceId(vendorId, productId, serial, busPortPath);
    std::replace(id.begin(), id.end(), '#', '\\');
    return upperAscii(id);
}

CameraListener::CameraListener(std::unique_ptr<DeviceEventSource> source, CameraListenerOptions options,
                               ICameraListenerDelegate* delegate)
    : m_source(source ? std::move(source) : newSystemDeviceEventSource()),
      m_options(std::move(options)),
      m_delegate(delegate) {
    if (!m_options.isRemovable) m_options.isRemovable = removableCheck();
}

CameraListener::~CameraListener() { Stop(); }

void CameraListener::runWorker(void* listener) { static_cast<CameraListener*>(listener)->ListenOnBackgroundThread(); }

bool CameraListener::StartMessageThread() {
    KX_LOG_INFO("Device Browser: Starting device browser message thread.\n");
    if (m_worker) return true;
    if (!m_source->open()) {
        KX_LOG_ERROR("Device Browser: no device events can be watched\n");
        return false;
    }
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
        KX_LOG_ERROR("Device Browser: eventfd failed: %d\n", errno);
        return false;
    }
    if (gcore_workpool_create(1, &m_worker) != 0 || gcore_workpool_set_function(m_worker, &runWorker) != 0 ||
        gcore_workpool_start(m_worker, this) != 0) {
        KX_LOG_ERROR("Device Browser: the listener thread did not start\n");
        gcore_workpool_destroy(m_worker);
        m_worker = nullptr;
        close(m_stopFd);
        m_stopFd = -1;
        return false;
    }
    return true;
}

// The add threads' stop flags are set by the browser right after this, since
// the add-thread map is the browser's (KXDeviceBrowser::Stop).
void CameraListener::Stop() {
    if (!m_worker) return;
    KX_LOG_INFO("Device Browser: Stop\n");
    KX_LOG_INFO("Device Browser: Destroy Message Window\n");
    const uint64_t one = 1;
    if (write(m_stopFd, &one, sizeof one) != sizeof one) KX_LOG_ERROR("Device Browser: cannot wake the listener\n");
    // The stop event ends the job; the pool then joins its worker.
    gcore_workpool_destroy(m_worker);
    m_worker = nullptr;
    close(m_stopFd);
    m_stopFd = -1;
}

void CameraListener::ListenOnBackgroundThread() {
    KX_LOG_INFO("Device Browser: Listen on Background Thread\n");
    EnumerateConnectedDevices();
    std::vector<pollfd> fds;
    for (int fd : m_source->fds()) fds.push_back({fd, POLLIN, 0});
    fds.push_back({m_stopFd, POLLIN, 0});
    std::vector<DeviceNotice> notices;
    for (;;) {
        const int n = poll(fds.data(), fds.size(), -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            KX_LOG_ERROR("Device Browser: poll failed: %d\n", errno);
            return;
        }
        if (fds.back().revents) return;
        notices.clear();
        m_source->read(&notices);
        for (const DeviceNotice& notice : notices) judge(notice, false);
    }
}

void CameraListener::EnumerateConnectedDevices() {
    std::vector<DeviceNotice> present;
    m_source->present(&present);
    for (const DeviceNotice& notice : present) judge(notice, true);
}

// The handler of one event (the window procedure's place): what it throws is
// logged under that name and the event dropped. The present list is judged the
// same way, since a throw there would end the listener's thread, and with it
// the process, or a rescan's caller.
void CameraListener::judge(const DeviceNotice& notice, bool present) {
    try {
        switch (notice.kind) {
        case DeviceNotice::Kind::UsbAdded:
            if (present)
                judgePresentUsb(notice);
            else
                judgeUsbArrival(notice);
            break;
        case DeviceNotice::Kind::UsbRemoved: judgeUsbRemoval(notice); break;
        case DeviceNotice::Kind::Mounted: judgeMount(notice, present); break;
        case DeviceNotice::Kind::Unmounted: judgeUnmount(notice); break;
        }
    } catch (const std::exception& e) {
        KX_LOG_ERROR("Device Browser: WindowsMessageHandler failed with error %s\n", e.what());
    }
}

void CameraListener::GetDeviceDetails(const DeviceNotice& notice, KXDeviceDescription& description) {
    KX_LOG_INFO("Device Browser: Get Device Details\n");
    KX_LOG_INFO("Device Browser: Processing DeviceID\n");
    description.deviceId = usbCameraDeviceId(notice.vendorId, notice.productId, notice.serial, notice.busPortPath);
    KX_LOG_INFO("Device Browser: deviceId: %s\n", description.deviceId.c_str());
    description.key = description.deviceId;
    description.manufacturer = notice.manufacturer;
    description.modelName.clear();
    description.kind.clear();
    if (notice.manufacturer != m_options.config.manufacturer) return;
    description.modelName = notice.product;
    if (!deviceIdHasProductId(description.deviceId, m_options.config.excludedProductId))
        description.kind = kKindMtpCamera;
}

// The maker's camera, not its serial interface: a USB device of the maker
// without the excluded id, whose product (upper-cased into the model name) is
// not "CDC INTERFACE". udev lists every USB device, not only portable ones, so
// the list of what is present leaves the serial interface out too.
std::shared_ptr<KXDeviceDescription> CameraListener::cameraOf(const DeviceNotice& notice, bool logged) {
    if (!notice.stillImage) return nullptr;
    auto description = std::make_shared<KXDeviceDescription>();
    GetDeviceDetails(notice, *description);
    if (logged) KX_LOG_INFO("Device Browser: Device Manufacturer is %s\n", description->manufacturer.c_str());
    if (description->kind != kKindMtpCamera) return nullptr;
    if (logged) KX_LOG_INFO("Device Browser: Model Name is %s\n", description->modelName.c_str());
    description->modelName = upperAscii(description->modelName);
    if (description->modelName == "CDC INTERFACE") return nullptr;
    gcore::AutoLock lock(m_mutex);
    m_usbIds[notice.sysPath] = description->deviceId;
    return description;
}

void CameraListener::judgePresentUsb(const DeviceNotice& notice) {
    const auto description = cameraOf(notice, false);
    if (description && AddKnownDevice(description) && m_delegate) m_delegate->DidAddDevice(description);
}

void CameraListener::judgeUsbArrival(const DeviceNotice& notice) {
    const auto description = cameraOf(notice, true);
    if (!description) return;
    const std::string& id = description->deviceId;
    KX_LOG_INFO("Device Browser: Kavex MTP device connected. DeviceID: %s\n\n", id.c_str());
    if (!AddKnownDevice(description)) return;
    KX_LOG_INFO("DidDeviceAdd: id=%s, model=%s, type=%s, manufacturer=%s.\n", id.c_str(),
                description->modelName.c_str(), description->kind.c_str(), description->manufacturer.c_str());
    if (m_delegate) m_delegate->DidAddDevice(description);
}

void CameraListener::judgeUsbRemoval(const DeviceNotice& notice) {
    // A removal names the device only by its sysfs path: the id comes from its arrival.
    std::string id;
    {
        gcore::AutoLock lock(m_mutex);
        const auto it = m_usbIds.find(notice.sysPath);
        if (it != m_usbIds.end()) {
            id = it->second;
            m_usbIds.erase(it);
        }
    }
    if (id.empty() || !IsKnownDevice(id)) {
        KX_LOG_WARNING("Device Browser: Device %s is not known!\n", id.empty() ? notice.sysPath.c_str() : id.c_str());
        return;
    }
    KX_LOG_INFO("Device Browser: Kavex MTP device disconnected. DeviceID: %s\n\n", id.c_str());
    std::shared_ptr<KXDeviceDescription> known;
    if (RemoveKnownDevice(id, &known) && m_delegate) m_delegate->DidRemoveDevice(*known);
}

void CameraListener::judgeMount(const DeviceNotice& notice, bool present) {
    // Every mount of the system arrives as a notice, network shares and FUSE
    // file systems among them, and looking into one can block this thread on
    // a peer that does not answer: only removable disks are looked into.
    if (notice.root.empty() || !m_options.isRemovable(notice.source)) return;
    if (present) {
        KX_LOG_INFO("Device Browser: checking if Version File Exists in %s\n", notice.root.c_str());
        if (findCardVersionFile(notice.root).empty()) {
            KX_LOG_INFO("Device Browser: File operation failed or file not found - error code %.8X\n", ENOENT);
        } else {
            KX_LOG_INFO("Device Browser: Kavex MSC device mounted on drive %s\n", notice.root.c_str());
            addCard(notice.root);
        }
        // The volume's file-system id stands in for its serial number; it is only logged.
        if (notice.uuid.empty())
            KX_LOG_INFO("Device Browser: drive %s has no serial number.\n", notice.root.c_str());
        else
            KX_LOG_INFO("KavexMediaFoldersDAL: got serial number: %s.\n", notice.uuid.c_str());
        return;
    }
    if (!VersionFileExists(notice.root)) {
        KX_LOG_WARNING("Device Browser: Version file not found!\n");
        return;
    }
    KX_LOG_INFO("Device Browser: Kavex MSC device mounted on drive %s!\n\n", notice.root.c_str());
    addCard(notice.root);
}

void CameraListener::addCard(const std::string& root) {
    auto description = std::make_shared<KXDeviceDescription>();
    description->deviceId = root;
    description->key = root;
    description->kind = kKindMscCard;
    if (AddKnownDevice(description) && m_delegate) m_delegate->DidAddDevice(description);
}

void CameraListener::judgeUnmount(const DeviceNotice& notice) {
    if (!IsKnownDevice(notice.root)) {
        // Every unmount of the system reaches here; only one of a removable
        // disk could have been a card worth the warning.
        if (m_options.isRemovable(notice.source))
            KX_LOG_WARNING("Device Browser: Volume %s is not known!\n", notice.root.c_str());
        return;
    }
    KX_LOG_INFO("Device Browser: Kavex MSC device removed from drive %s!\n\n", notice.root.c_str());
    std::shared_ptr<KXDeviceDescription> known;
    if (RemoveKnownDevice(notice.root, &known) && m_delegate) m_delegate->DidRemoveDevice(*known);
}

bool CameraListener::VersionFileExists(const std::string& path) {
    KX_LOG_INFO("Device Browser: checking if Version File Exists in %s\n", path.c_str());
    const bool found = !findCardVersionFile(path).empty();
    if (found)
        KX_LOG_INFO("Device Browser: version file found\n");
    else
        KX_LOG_INFO("Device Browser: no version file\n");
    return found;
}

bool CameraListener::IsKnownDevice(const std::string& deviceId) {
    gcore::AutoLock lock(m_mutex);
    KX_LOG_INFO("Device Browser: IsKnownDevice Matching for: %s\n", deviceId.c_str());
    bool found = false;
    for (const auto& entry : m_known) {
        KX_LOG_INFO("Device Browser: IsKnownDevice Iterator: %s\n", entry.first.c_str());
        if (entry.first == deviceId) found = true;
    }
    if (found)
        KX_LOG_INFO("Device Browser: IsKnownDevice = TRUE\n");
    else
        KX_LOG_INFO("Device Browser: IsKnownDevice = FALSE\n");
    return found;
}

bool CameraListener::AddKnownDevice(const std::shared_ptr<KXDeviceDescription>& description) {
    gcore::AutoLock lock(m_mutex);
    KX_LOG_INFO("Device Browser: Adding device %s\n", description->deviceId.c_str());
    if (m_known.count(description->deviceId)) {
        KX_LOG_INFO("Device Browser: Device already added, nothing to do\n");
        return false;
    }
    description->m_removed = false;
    m_known.emplace(description->deviceId, description);
    KX_LOG_INFO("Device Browser: Device added\n");
    return true;
}

bool CameraListener::RemoveKnownDevice(const std::string& deviceId, std::shared_ptr<KXDeviceDescription>* taken) {
    gcore::AutoLock lock(m_mutex);
    KX_LOG_INFO("Device Browser: Removing device %s\n", deviceId.c_str());
    const auto it = m_known.find(deviceId);
    if (it == m_known.end()) {
        KX_LOG_INFO("Device Browser: Device not found\n");
        return false;
    }
    it->second->m_removed = true;
    if (taken) *taken = it->second;
    m_known.erase(it);
    KX_LOG_INFO("Device Browser: Device found and removed\n");
    return true;
}

}  // namespace KavexDevice
