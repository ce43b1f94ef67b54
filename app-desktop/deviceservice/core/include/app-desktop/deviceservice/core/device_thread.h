#pragma once
// Each camera state machine's worker thread and its work items: the slow
// camera operations of one device (a download, a batch delete, a firmware
// file copy, the bookkeeping of a file that needs no copy) run on it one at a
// time, in the order they were posted. postEvent may be called from any
// thread; the thread owns every worker posted to it and deletes it after its
// run, or unrun when the thread is destroyed after a stop.
#include <functional>
#include <memory>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"
#include "sdk-core/gcore/event_thread.h"
#include "sdk-core/platform/file_uri.h"

namespace KavexDeviceService {

class CameraMediaList;
class CameraStateMachineObj;

constexpr int32_t kAlreadyDownloadedCode = 12002;

class DeviceThreadWorker {
public:
    virtual ~DeviceThreadWorker() = default;
    virtual void run() = 0;
};

class DeviceThread : public gcore::EventThread<DeviceThreadWorker> {
public:
    DeviceThread() { setThreadName("DeviceThread"); }
    // Stops (a running worker finishes first) and joins.
    ~DeviceThread() override { stop(); }

protected:
    void handleEvent(DeviceThreadWorker* worker) override;
};

// Downloads one item into the folder under the name given; the camera reports through its delegate.
class OffloadWorker : public DeviceThreadWorker {
public:
    OffloadWorker(KavexDevice::KXCamera* camera, KavexDevice::KXCameraItem* item, KavexFileURI folder, std::string name)
        : m_camera(camera), m_item(item), m_folder(std::move(folder)), m_name(std::move(name)) {}
    void run() override;

private:
    KavexDevice::KXCamera* m_camera;
    KavexDevice::KXCameraItem* m_item;
    KavexFileURI m_folder;
    std::string m_name;
};

// Books a file that is already at its destination as done (code 12002) and,
// unless its record was already marked, counts its full size as progress.
class NotifyAlreadyDownloadedWorker : public DeviceThreadWorker {
public:
    NotifyAlreadyDownloadedWorker(CameraStateMachineObj* machine, KavexDevice::KXCameraItem* item, bool alreadyMarked)
        : m_machine(machine), m_item(item), m_alreadyMarked(alreadyMarked) {}
    void run() override;

private:
    CameraStateMachineObj* m_machine;
    KavexDevice::KXCameraItem* m_item;
    bool m_alreadyMarked;
};

// One batch delete of everything transferred, with its sidecars; the lists
// are read when the worker runs, not when it is queued. An empty batch is
// still handed to the camera, whose delegate then reports the end.
class DeleteAllMediaWorker : public DeviceThreadWorker {
public:
    DeleteAllMediaWorker(KavexDevice::KXCamera* camera, CameraMediaList* media) : m_camera(camera), m_media(media) {}
    void run() override;

private:
    KavexDevice::KXCamera* m_camera;
    CameraMediaList* m_media;
};

// One call to the camera, in turn with the device's other work (the firmware
// steps: the camera answers on this thread, through its delegate).
class CameraCallWorker : public DeviceThreadWorker {
public:
    explicit CameraCallWorker(std::function<void()> call) : m_call(std::move(call)) {}
    void run() override {
        if (m_call) m_call();
    }

private:
    std::function<void()> m_call;
};

class SDCardFirmwareCopyWorker : public DeviceThreadWorker {
public:
    SDCardFirmwareCopyWorker(CameraStateMachineObj* machine, KavexFileURI firmwareFile)
        : m_machine(machine), m_file(std::move(firmwareFile)) {}
    void run() override;

private:
    CameraStateMachineObj* m_machine;
    KavexFileURI m_file;
};

}  // namespace KavexDeviceService
