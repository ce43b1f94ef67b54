#pragma once
// The one interface through which the device service drives a connected camera,
// and the two delegate interfaces through which a camera answers. Almost every
// request answers through a delegate, on the calling thread, before it returns;
// a null delegate silences the answers. Texts are UTF-8.
//
// Items: a camera creates each item it reports and hands it over inside the
// vector; the delegate owns it from then on. Requests that name items
// (DownloadFileToURI, DeleteFiles) borrow them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_item.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/return_code.h"

namespace KavexMtp {
class ObjectInfo;
}

namespace KavexDevice {

class KXCamera;
class KXWinDeviceManager;

using KXCameraItemList = std::vector<std::unique_ptr<KXCameraItem>>;

class IKXCameraDelegate {
public:
    virtual ~IKXCameraDelegate() = default;
    virtual void CameraDidOpenSessionWithError(KXCamera* camera, KXReturnCode error) = 0;
    virtual void CameraDidBecomeReady(KXCamera* camera) = 0;
    virtual void CameraDidOpenSession(KXCamera* camera) = 0;
    virtual void CameraDidEncounterError(KXCamera* camera, KXReturnCode error) = 0;
    virtual void CameraDidAddItems(KXCamera* camera, KXCameraItemList items) = 0;
    virtual void CameraDidRemoveItems(KXCamera* camera, KXCameraItemList items) = 0;
    virtual void CameraDidUpdateItems(KXCamera* camera, KXCameraItemList items) = 0;
    // A null result means no error.
    virtual void CameraDidDeleteFiles(KXCamera* camera, KXReturnCode result) = 0;
    virtual void CameraDidBecomeReadyWithCompleteContentCatalog(KXCamera* camera) = 0;
    // The camera's local time as the camera gives it ("YYYYMMDDThhmmss" over
    // MTP); empty when it has no clock to read.
    virtual void cameraDidGetDateTime(KXCamera* camera, std::string dateTime) = 0;
    // 0.0 to 1.0.
    virtual void cameraDidGetBatteryLevel(KXCamera* camera, float level) = 0;
    virtual void CameraDidLoadStorageInfo(KXCamera* camera, KXCameraStorageInfo info) = 0;
    virtual void CameraDidLoadDeviceInfo(KXCamera* camera, KXCameraDeviceInfo info) = 0;
    virtual void CameraDidLoadFileCount(KXCamera* camera, uint32_t count) = 0;
    // Size in bytes of the analytics data the camera keeps about itself.
    virtual void CameraDidLoadAnalyticsInfo(KXCamera* camera, uint32_t size) = 0;
    // The bytes are the camera's; valid only during the call.
    virtual void CameraDidLoadAnalytics(KXCamera* camera, const uint8_t* data, uint32_t length) = 0;
    virtual void CameraDidClearAnalytics(KXCamera* camera) = 0;
    virtual void CameraDidLockCard(KXCamera* camera) = 0;
    virtual void CameraDidUnlockCard(KXCamera* camera) = 0;
    virtual void CameraDidSendObjectInfoHandle(KXCamera* camera, uint32_t handle) = 0;
    virtual void CameraDidSendObjectInfoHandleFailed(KXCamera* camera) = 0;
    virtual void CameraDidSendObject(KXCamera* camera) = 0;
    virtual void CameraDidSendObjectFailed(KXCamera* camera) = 0;
    virtual void CameraDidLoadObjectInfoForFile(KXCamera* camera, KXCameraItem* item,
                                                const KavexMtp::ObjectInfo& info) = 0;
};

class IKXCameraDownloadDelegate {
public:
    virtual ~IKXCameraDownloadDelegate() = default;
    // Code 0 = copied.
    virtual void CameraDidDownloadFile(KXCamera* camera, KXCameraItem* item, KXReturnCode result) = 0;
    virtual void CameraDidUpdateDownloadProgress(KXCamera* camera, KXCameraItem* item, uint64_t bytesSoFar,
                                                 uint64_t totalBytes) = 0;
};

// The base answers every request by doing nothing (or an empty or false value);
// the card and MTP cameras override what they support. A camera is driven from
// several threads: the device browser's add thread, the service's message and
// worker threads; each back-end serialises its own device access.
class KXCamera {
public:
    KXCamera() = default;
    virtual ~KXCamera() = default;
    KXCamera(const KXCamera&) = delete;
    KXCamera& operator=(const KXCamera&) = delete;

    virtual void SetCameraDelegate(IKXCameraDelegate*) {}
    virtual IKXCameraDelegate* GetCameraDelegate() const { return nullptr; }
    virtual void SetDownloadDelegate(IKXCameraDownloadDelegate*) {}
    virtual IKXCameraDownloadDelegate* GetDownloadDelegate() const { return nullptr; }
    // Copies the item into the folder as fileName, which must be one safe path
    // component (safePathComponent gives it back unchanged): the offload picks
    // it, so that two different files never share a target. Never replaces a file.
    virtual void DownloadFileToURI(KXCameraItem* item, KavexFileURI folder, const std::string& fileName) {}
    // Clears a cancel before a copy is queued: a cancel stops the copy in
    // flight and any copy queued before it, also one that has not started.
    virtual void PrepareDownload() {}
    virtual void CancelDownload() {}
    virtual void DeleteFiles(std::vector<KXCameraItem*> items) {}
    virtual void CancelDelete() {}
    virtual void SetDateTime() {}
    virtual void GetDateTime() {}
    virtual void PrepareRefresh() {}
    virtual void LoadStorageInfo() {}
    virtual void LoadBatteryLevel() {}
    virtual void LoadDeviceInfo() {}
    virtual void LoadFileCount() {}
    virtual void LoadAnalyticsInfo() {}
    virtual void LoadAnalytics(uint32_t size) {}
    virtual void ClearAnalytics() {}
    virtual void LoadContents() {}
    virtual void EnumerateMedia() {}
    virtual void UnlockCard() {}
    virtual void LockCard() {}
    virtual void CreateFirmwareUpdateFolder() {}
    virtual void SendObjectInfo(uint32_t parentHandle, uint32_t size, std::string localPath) {}
    virtual void SendObject(const uint8_t* data, uint32_t length) {}
    virtual void Reboot() {}
    virtual void ContentCatalogComplete() {}
    // Builds the device id from the camera's own answers (see camera.cpp) and stores it.
    virtual void UpdateDeviceId();
    virtual std::string GetModelName() const { return {}; }
    virtual void SetModelName(std::string) {}
    virtual std::string GetSerialNumber() const { return {}; }
    virtual std::string GetAlternateId() const { return {}; }
    virtual std::string GetCardSerialNumber() const { return {}; }
    virtual std::string GetRootPath() const { return {}; }
    virtual uint32_t GetVendorId() const { return 0; }
    virtual int32_t GetProductId() const { return 0; }
    virtual bool IsKavexCamera() const { return false; }
    virtual bool IsWritable() const { return false; }
    virtual bool IsPTP() const { return false; }
    virtual bool IsMassStorage() const { return false; }
    virtual bool HasAllMetadata() const { return false; }

    // "KXID" + serial for the maker's cameras, "NOKX" + serial for other MTP
    // cameras, "KCID" for a card without identity text. The key of the camera
    // in every message, log line and database row.
    std::string GetDeviceId() const;

    // The device manager that made the camera (not owned).
    void SetOwner(KXWinDeviceManager* owner) { m_owner = owner; }
    KXWinDeviceManager* GetOwner() const { return m_owner; }
    // True while the browser adds the camera, while the service describes it and
    // while an MTP camera downloads; removal waits for it.
    void SetBusy(bool busy) { m_busy.store(busy); }
    bool IsBusy() const { return m_busy.load(); }

private:
    KXWinDeviceManager* m_owner = nullptr;
    mutable std::mutex m_idMutex;  // guards m_deviceId
    std::string m_deviceId;
    std::atomic<bool> m_busy{false};
};

}  // namespace KavexDevice
