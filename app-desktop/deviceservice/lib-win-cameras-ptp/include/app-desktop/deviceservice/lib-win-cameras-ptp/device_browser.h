#pragma once
// The device service's source of camera arrivals and removals. Its listener
// (camera_listener.h) accepts devices; for each arrival an add thread makes the
// device manager and its camera, reports the camera to the delegate and stays
// until the device leaves or the browser stops; for each
// removal a remove thread, once the add step has ended, waits (a bounded number
// of polls) while the camera is busy, asks the delegate whether the camera may go
// and deletes it when it may and is not busy. A camera kept alive is deleted
// later through DeleteCameras; destroying the browser deletes none, and a
// camera whose add step failed stays busy and is never deleted.
//
// Threads: Start, Stop, Rescan and DeleteCameras from the owner's threads; the
// delegate is called on the add and remove threads. The device-manager map and
// the thread lists are guarded by one mutex, never held while calling out.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_events.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/win_device_manager.h"

namespace KavexDevice {

class KXDeviceBrowser;

class IKXDeviceBrowserDelegate {
public:
    virtual ~IKXDeviceBrowserDelegate() = default;
    virtual void DeviceBrowserDidAddDevice(KXDeviceBrowser* browser, KXCamera* camera) = 0;
    // True: the camera may be deleted now.
    virtual bool DeviceBrowserDidRemoveDevice(KXDeviceBrowser* browser, KXCamera* camera) = 0;
};

// {} gives the real system's detection and cameras.
struct DeviceBrowserOptions {
    CameraAccess access;
    std::unique_ptr<DeviceEventSource> events;           // null: udev and the mount table
    std::function<bool(const std::string&)> isRemovable;  // null: the listener's default (camera_listener.h)
    // A removal polls a busy camera this often at most, sleeping between polls.
    std::chrono::milliseconds busyPoll{500};
    int busyPolls = 10;
    std::function<void(std::chrono::milliseconds)> sleep;  // null: the calling thread sleeps
};

class KXDeviceBrowser {
public:
    explicit KXDeviceBrowser(DeviceBrowserOptions options = {});
    // Stops detection, waits for the add and remove threads and deletes every
    // camera and device manager still held.
    virtual ~KXDeviceBrowser();
    KXDeviceBrowser(const KXDeviceBrowser&) = delete;
    KXDeviceBrowser& operator=(const KXDeviceBrowser&) = delete;

    virtual void SetDelegate(IKXDeviceBrowserDelegate* delegate);
    // Tells the camera's delegate it is ready, then loads its contents.
    virtual void StartSession(KXCamera* camera);
    virtual void Start();
    // Ends detection and waits for the add and remove steps under way (not for
    // the step that calls it), so the delegate hears nothing afterwards.
    virtual void Stop();
    // Lists what is present again on the calling thread; known devices are not reported twice.
    virtual void Rescan();
    // Deletes each camera and then its device manager; returns how many.
    virtual size_t DeleteCameras(std::vector<KXCamera*> cameras);

    class PrivateImplementation;

private:
    std::unique_ptr<PrivateImplementation> m_impl;
};

}  // namespace KavexDevice
