// The system's device events: a udev monitor of USB devices and the platform's
// mount-event source, polled together by the camera listener's thread.
#include <libudev.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_events.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/mount_events.h"

namespace KavexDevice {

namespace {

// Sysfs holds the ids as hex text, so "12ab" becomes 0x12ab (4779). A missing attribute gives 0,
// which callers cannot tell from a real zero.
uint16_t hexAttribute(udev_device* device, const char* name) {
    const char* text = udev_device_get_sysattr_value(device, name);
    return text ? static_cast<uint16_t>(std::strtoul(text, nullptr, 16)) : 0;
}

std::string textAttribute(udev_device* device, const char* name) {
    const char* text = udev_device_get_sysattr_value(device, name);
    return text ? text : "";
}

// From udev's property when it has one, else from the interfaces in sysfs.
bool hasStillImageInterface(udev* context, udev_device* device) {
    // The property packs each interface as class, subclass and protocol in hex between colons, so
    // ":080650:060101:" matches. The colons in the search text keep it from matching across two
    // neighbouring entries. When the property exists its answer is final and sysfs is not
    // consulted.
    if (const char* interfaces = udev_device_get_property_value(device, "ID_USB_INTERFACES"))
        return std::strstr(interfaces, ":060101:") != nullptr;
    udev_enumerate* children = udev_enumerate_new(context);
    if (!children) return false;
    // The parent match limits the scan to this device's own subtree, so an interface of another
    // device cannot count.
    udev_enumerate_add_match_parent(children, device);
    udev_enumerate_add_match_subsystem(children, "usb");
    udev_enumerate_scan_devices(children);
    bool found = false;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(children)) {
        udev_device* child = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        // An entry can vanish between the scan and this lookup when the device is unplugged; it is
        // skipped.
        if (!child) continue;
        const char* cls = udev_device_get_sysattr_value(child, "bInterfaceClass");
        const char* sub = udev_device_get_sysattr_value(child, "bInterfaceSubClass");
        const char* proto = udev_device_get_sysattr_value(child, "bInterfaceProtocol");
        // The strings belong to child, so they must be compared before the unref below. Children
        // that lack any of the three attributes, such as nested devices rather than interfaces, do
        // not match.
        found = cls && sub && proto && std::strtoul(cls, nullptr, 16) == 6 && std::strtoul(sub, nullptr, 16) == 1 &&
                std::strtoul(proto, nullptr, 16) == 1;
        udev_device_unref(child);
        if (found) break;
    }
    udev_enumerate_unref(children);
    return found;
}

DeviceNotice usbNotice(udev* context, udev_device* device, DeviceNotice::Kind kind) {
    DeviceNotice n;
    n.kind = kind;
    n.sysPath = udev_device_get_syspath(device);
    const char* name = udev_device_get_sysname(device);
    n.busPortPath = name ? name : "";
    // On removal the sysfs entry is already going away, so only the identity taken from the event
    // itself is filled in. A consumer has to pair the removal with the earlier arrival by sysPath
    // or busPortPath.
    if (kind == DeviceNotice::Kind::UsbRemoved) return n;
    n.vendorId = hexAttribute(device, "idVendor");
    n.productId = hexAttribute(device, "idProduct");
    n.manufacturer = textAttribute(device, "manufacturer");
    n.product = textAttribute(device, "product");
    n.serial = textAttribute(device, "serial");
    n.stillImage = hasStillImageInterface(context, device);
    return n;
}

class SystemDeviceEventSource : public DeviceEventSource {
public:
    // The mount table the environment names (a test's own) replaces the kernel's.
    SystemDeviceEventSource() : m_mounts(mountOptionsFromEnvironment()) {
        // A second set of options is built because the first was consumed by m_mounts. Both come
        // from the same environment, so the listing in present() and the change events describe
        // the same table.
        MountEventOptions listing = mountOptionsFromEnvironment();
        m_table = listing.table ? std::move(listing.table) : newMountInfoSource();
        m_uuid = listing.uuid ? std::move(listing.uuid) : mountUuidFolderLookup();
    }
    ~SystemDeviceEventSource() override {
        if (m_monitor) udev_monitor_unref(m_monitor);
        if (m_udev) udev_unref(m_udev);
    }

    // Succeeds if at least one of the two sources works. When only the monitor fails, m_udev is
    // kept, so present() can still enumerate USB devices although no later USB events will arrive.
    bool open() override {
        m_udev = udev_new();
        m_monitor = m_udev ? udev_monitor_new_from_netlink(m_udev, "udev") : nullptr;
        // The filter goes in before receiving starts, so no event of another kind gets queued. It
        // passes whole devices only, not their interfaces, which gives one event per plugged
        // device.
        if (m_monitor && (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0 ||
                          udev_monitor_enable_receiving(m_monitor) < 0)) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
        if (!m_monitor) KX_LOG_WARNING("Device Browser: no udev here; cards are watched through mounts alone\n");
        // Opened in a statement of its own so that a working monitor cannot short-circuit it away
        // in the return below.
        const bool mounts = m_mounts.open();
        return mounts || m_monitor;
    }

    // Holds zero to two descriptors, depending on what open() managed to start. They stay owned by
    // this object and are for polling only; read() does the draining.
    std::vector<int> fds() const override {
        std::vector<int> out;
        if (m_monitor) out.push_back(udev_monitor_get_fd(m_monitor));
        if (m_mounts.fd() >= 0) out.push_back(m_mounts.fd());
        return out;
    }

    // Appends what is there now, USB devices first and then mounts, in the same notice form that
    // read() uses for changes. Existing contents of the vector are kept.
    void present(std::vector<DeviceNotice>* notices) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_udev) {
            udev_enumerate* list = udev_enumerate_new(m_udev);
            udev_enumerate_add_match_subsystem(list, "usb");
            udev_enumerate_add_match_property(list, "DEVTYPE", "usb_device");
            udev_enumerate_scan_devices(list);
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list)) {
                udev_device* device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
                if (!device) continue;
                notices->push_back(usbNotice(m_udev, device, DeviceNotice::Kind::UsbAdded));
                udev_device_unref(device);
            }
            udev_enumerate_unref(list);
        }
        // The event source's own baseline moves to now first: a mount listed
        // below but missing from the baseline would otherwise never be seen to go.
        takeMountChanges(notices);
        std::vector<MountEntry> table;
        // A failed table read ends the listing quietly; the notices gathered so far stay in the
        // vector.
        if (!m_table->read(&table)) return;
        for (const MountEntry& m : table) {
            DeviceNotice n;
            n.kind = DeviceNotice::Kind::Mounted;
            n.root = m.target;
            n.source = m.source;
            // Linux gives major 0 to mounts with no block device of their own, such as tmpfs, so
            // there is no volume to look up and uuid stays empty.
            if (m.major != 0) n.uuid = m_uuid(m.major, m.minor);
            notices->push_back(std::move(n));
        }
    }

    void read(std::vector<DeviceNotice>* notices) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_monitor) {
            // Drains the queue until no device is returned, since one wakeup may cover several
            // events. Actions other than add and remove, for instance "change" or "bind", are
            // dropped, but their device is still released.
            while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
                const char* action = udev_device_get_action(device);
                if (action && std::strcmp(action, "add") == 0)
                    notices->push_back(usbNotice(m_udev, device, DeviceNotice::Kind::UsbAdded));
                else if (action && std::strcmp(action, "remove") == 0)
                    notices->push_back(usbNotice(m_udev, device, DeviceNotice::Kind::UsbRemoved));
                udev_device_unref(device);
            }
        }
        takeMountChanges(notices);
    }

private:
    // Caller holds m_mutex.
    void takeMountChanges(std::vector<DeviceNotice>* notices) {
        std::vector<MountEvent> events;
        m_mounts.readEvents(&events);
        for (const MountEvent& e : events) {
            // A remount changes options on a mount that stays in place, so it must not fall
            // through to the line below, which would turn it into Unmounted.
            if (e.kind == MountEventKind::Remounted) continue;
            DeviceNotice n;
            n.kind = e.kind == MountEventKind::Mounted ? DeviceNotice::Kind::Mounted : DeviceNotice::Kind::Unmounted;
            n.root = e.root;
            n.source = e.source;
            n.uuid = e.uuid;
            notices->push_back(std::move(n));
        }
    }

    std::mutex m_mutex;  // guards the udev context, the monitor and the tables
    udev* m_udev = nullptr;
    // Null means no USB events; fds() and read() test this pointer rather than a separate flag.
    udev_monitor* m_monitor = nullptr;
    MountEventSource m_mounts;
    std::unique_ptr<MountTableSource> m_table;
    MountUuidLookup m_uuid;
};

}  // namespace

// The source comes back unopened. Until open() is called there is no udev context or monitor, and
// present() lists no USB devices.
std::unique_ptr<DeviceEventSource> newSystemDeviceEventSource() {
    return std::make_unique<SystemDeviceEventSource>();
}

}  // namespace KavexDevice
