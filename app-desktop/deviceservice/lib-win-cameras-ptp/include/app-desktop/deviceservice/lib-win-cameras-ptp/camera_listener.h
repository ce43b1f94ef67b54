#pragma once
// Turns device events into camera arrivals and removals. On a thread of its own
// it lists what is present, then polls the event source and its stop eventfd
// together. It accepts:
//   - a USB device with a still-image interface whose manufacturer is the
//     maker's text, unless it carries the excluded product id or its product is
//     "CDC INTERFACE" (any case): an "MtpCamera" with a USB device id;
//   - a new mount of a removable disk holding MISC/version.txt (any case): an
//     "MscCard" whose id is the mount point.
// Accepted devices enter the known-device table (a second arrival of the same
// id is ignored) until their removal (unplug, unmount); each arrival and removal
// goes to the delegate once.
//
// Threads: the delegate is called on the listener's thread (the one worker of a
// gcore work pool), or on the caller's for EnumerateConnectedDevices. The tables
// are guarded by one mutex, never held while the delegate runs.
//
// This is the Linux form of the platform listener: udev and the mount table
// take the place of the hidden window, its device-interface and shell
// notifications and the WMI look-ups, so the class carries no platform suffix
// and has no window procedure, WMI query or wide-text helper. A USB device's id
// is built from udev's attributes rather than cut out of an interface name, and
// a card's id is its mount point as it stands (Linux paths are case-sensitive).
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_config.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_description.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_events.h"
#include "sdk-core/gcore/thread.h"

struct gcore_workpool;

namespace KavexDevice {

class ICameraListenerDelegate {
public:
    virtual ~ICameraListenerDelegate() = default;
    // The stored description: its removed flag is set when the device leaves.
    virtual void DidAddDevice(std::shared_ptr<KXDeviceDescription> description) = 0;
    virtual void DidRemoveDevice(const KXDeviceDescription& description) = 0;
};

struct CameraListenerOptions {
    DeviceServiceConfig config;
    // Whether a mount's source lies on a removable disk; null: the platform's
    // check, or a source that $KAVEX_REMOVABLE_SOURCES names.
    std::function<bool(const std::string& source)> isRemovable;
};

// "USB\VID_xxxx&PID_yyyy\<serial>" in upper case, with the bus-port path for a
// serial outside [A-Za-z0-9._-]: the id the MTP device list knows, in the
// listener's form.
std::string usbCameraDeviceId(uint16_t vendorId, uint16_t productId, const std::string& serial,
                              const std::string& busPortPath);

class CameraListener {
public:
    // source: null gives the system's. delegate is not owned.
    CameraListener(std::unique_ptr<DeviceEventSource> source, CameraListenerOptions options,
                   ICameraListenerDelegate* delegate);
    ~CameraListener();
    CameraListener(const CameraListener&) = delete;
    CameraListener& operator=(const CameraListener&) = delete;

    // Opens the source and starts the listening thread; false (logged) when
    // either fails.
    bool StartMessageThread();
    // Ends the thread and joins it; later events are not seen.
    void Stop();
    bool HasMessageThread() const { return m_worker != nullptr; }
    // Judges what is present now as arrivals, on the calling thread.
    void EnumerateConnectedDevices();

    bool IsKnownDevice(const std::string& deviceId);

private:
    static void runWorker(void* listener);
    // The thread's job: what is present now, then every event until Stop.
    void ListenOnBackgroundThread();
    // present: the notice comes from the list of what is there now, which logs
    // a card in its own words and looks up its serial number.
    void judge(const DeviceNotice& notice, bool present);
    // Device id, key, maker and model texts of a USB device; the kind is
    // "MtpCamera" for a device of the maker without the excluded product id.
    void GetDeviceDetails(const DeviceNotice& notice, KXDeviceDescription& description);
    // The description of an accepted camera (its sysfs path then noted), or null.
    std::shared_ptr<KXDeviceDescription> cameraOf(const DeviceNotice& notice, bool logged);
    void judgePresentUsb(const DeviceNotice& notice);
    void judgeUsbArrival(const DeviceNotice& notice);
    void judgeUsbRemoval(const DeviceNotice& notice);
    void judgeMount(const DeviceNotice& notice, bool present);
    void judgeUnmount(const DeviceNotice& notice);
    void addCard(const std::string& root);
    // MISC/version.txt (any case) below the path.
    bool VersionFileExists(const std::string& path);
    bool AddKnownDevice(const std::shared_ptr<KXDeviceDescription>& description);
    // Marks the stored description removed and takes it out (into taken, when
    // given); false when the device id is not in the table.
    bool RemoveKnownDevice(const std::string& deviceId, std::shared_ptr<KXDeviceDescription>* taken);

    std::unique_ptr<DeviceEventSource> m_source;
    CameraListenerOptions m_options;
    ICameraListenerDelegate* m_delegate;
    gcore_workpool* m_worker = nullptr;
    int m_stopFd = -1;

    gcore::Mutex m_mutex;  // guards the two tables
    std::map<std::string, std::shared_ptr<KXDeviceDescription>> m_known;
    std::map<std::string, std::string> m_usbIds;  // sysfs path -> device id of accepted USB cameras
};

}  // namespace KavexDevice
