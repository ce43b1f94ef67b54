#pragma once
// A device event source a test scripts: what is present at the start, and
// notices pushed while the listener runs (they wake its poll through an
// eventfd). For tests and benchmarks only. Thread-safe.
#include <deque>
#include <mutex>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_events.h"

namespace KavexDevice {

class ScriptedDeviceEventSource : public DeviceEventSource {
public:
    ScriptedDeviceEventSource();
    ~ScriptedDeviceEventSource() override;

    // Listed by present() from now on.
    void setPresent(std::vector<DeviceNotice> notices);
    // Delivered by the next read().
    void push(DeviceNotice notice);

    // A maker camera's USB arrival (still-image interface, manufacturer "Kavex").
    static DeviceNotice usbCamera(const std::string& sysPath, uint16_t productId, const std::string& serial,
                                  const std::string& manufacturer = "Kavex", const std::string& product = "VIRO5");
    static DeviceNotice usbRemoval(const std::string& sysPath);
    static DeviceNotice mount(const std::string& root, const std::string& source = "/dev/sdz1");
    static DeviceNotice unmount(const std::string& root, const std::string& source = "/dev/sdz1");

    bool open() override { return true; }
    std::vector<int> fds() const override { return {m_fd}; }
    void present(std::vector<DeviceNotice>* notices) override;
    void read(std::vector<DeviceNotice>* notices) override;

private:
    int m_fd = -1;
    std::mutex m_mutex;
    std::vector<DeviceNotice> m_present;
    std::deque<DeviceNotice> m_pending;
};

}  // namespace KavexDevice
