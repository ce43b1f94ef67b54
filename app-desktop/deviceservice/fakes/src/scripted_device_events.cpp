#include "app-desktop/deviceservice/fakes/scripted_device_events.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace KavexDevice {

ScriptedDeviceEventSource::ScriptedDeviceEventSource() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ScriptedDeviceEventSource::~ScriptedDeviceEventSource() {
    if (m_fd >= 0) close(m_fd);
}

void ScriptedDeviceEventSource::setPresent(std::vector<DeviceNotice> notices) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_present = std::move(notices);
}

void ScriptedDeviceEventSource::push(DeviceNotice notice) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(std::move(notice));
    }
    const uint64_t one = 1;
    (void)!write(m_fd, &one, sizeof one);
}

void ScriptedDeviceEventSource::present(std::vector<DeviceNotice>* notices) {
    std::lock_guard<std::mutex> lock(m_mutex);
    notices->insert(notices->end(), m_present.begin(), m_present.end());
}

void ScriptedDeviceEventSource::read(std::vector<DeviceNotice>* notices) {
    uint64_t count = 0;
    (void)!::read(m_fd, &count, sizeof count);
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_pending.empty()) {
        notices->push_back(std::move(m_pending.front()));
        m_pending.pop_front();
    }
}

DeviceNotice ScriptedDeviceEventSource::usbCamera(const std::string& sysPath, uint16_t productId,
                                                  const std::string& serial, const std::string& manufacturer,
                                                  const std::string& product) {
    DeviceNotice n;
    n.kind = DeviceNotice::Kind::UsbAdded;
    n.sysPath = sysPath;
    n.vendorId = 0x2DDC;
    n.productId = productId;
    n.manufacturer = manufacturer;
    n.product = product;
    n.serial = serial;
    n.busPortPath = sysPath.substr(sysPath.rfind('/') + 1);
    n.stillImage = true;
    return n;
}

DeviceNotice ScriptedDeviceEventSource::usbRemoval(const std::string& sysPath) {
    DeviceNotice n;
    n.kind = DeviceNotice::Kind::UsbRemoved;
    n.sysPath = sysPath;
    return n;
}

DeviceNotice ScriptedDeviceEventSource::mount(const std::string& root, const std::string& source) {
    DeviceNotice n;
    n.kind = DeviceNotice::Kind::Mounted;
    n.root = root;
    n.source = source;
    return n;
}

DeviceNotice ScriptedDeviceEventSource::unmount(const std::string& root, const std::string& source) {
    DeviceNotice n = mount(root, source);
    n.kind = DeviceNotice::Kind::Unmounted;
    return n;
}

}  // namespace KavexDevice
