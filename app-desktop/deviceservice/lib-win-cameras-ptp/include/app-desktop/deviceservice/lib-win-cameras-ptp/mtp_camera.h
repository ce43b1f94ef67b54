#pragma once
// A camera reached over PTP/MTP through its still-image interface: the media
// list from the device's object tree, downloads and deletes, the clock, battery,
// storage, device and analytics information, the card lock, firmware uploads
// into an "UPDATE" folder and the reboot. Answers go to the delegates on the
// calling thread.
//
// Thread-safe: one re-entrant device mutex serialises every use of the device
// (a walk holds it while one folder is listed, a download for the whole copy).
// CancelDownload and CancelDelete only set flags, so they may come from any
// thread while a copy or delete runs. The chosen device and the model, firmware
// and serial texts are fixed by UpdateDevice before the camera is reported to
// anyone, and read without the lock.
#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_device.h"
#include "sdk-core/gcore/thread.h"

namespace KavexMtp {
class CDeviceManager;
}

namespace KavexDevice {

// Result codes of the MTP camera.
enum MtpCameraCode : int32_t {
    kMtpDeviceGone = 11018,          // the camera went away during a copy
    kMtpCopyCancelled = 11025,       // CancelDownload stopped the copy; no file is left
    kMtpNoDeviceManager = 11029,     // no device list (libusb did not start); no device to set the clock of
    kMtpNoDevice = 11030,            // no device chosen
    kMtpDeviceInfoFailed = 11031,
    kMtpStorageInfoFailed = 11032,
    kMtpBadFirmwareText = 11033,     // fewer than four dot-separated parts
    kMtpObjectCountFailed = 11034,
    kMtpNoContent = 11035,
    kMtpListingFailed = 11036,
    kMtpFolderListedTwice = 11037,
    kMtpNoObjects = 11038,
    kMtpBadObjectRecord = 11039,     // also a ".ses" file whose date cannot be read
    kMtpCopyIoFailed = 11040,
    kMtpCopyFailed = 11041,          // also: the target exists, or the name leaves nothing usable
    kMtpUnknownItem = 11042,
    kMtpDeleteFailed = 11043,
    kMtpSetClockFailed = 11045,
};

class KXMtpCamera : public KXCamera, private KavexMtp::IDeviceClient {
public:
    // Lists the still-image devices present through source (null: libusb). A
    // camera whose list could not be made answers every request as having no device.
    explicit KXMtpCamera(std::shared_ptr<KavexMtp::UsbDeviceSource> source = nullptr,
                         const KavexMtp::TransportTimeouts& timeouts = {});
    ~KXMtpCamera() override;

    void SetCameraDelegate(IKXCameraDelegate* delegate) override { m_cameraDelegate = delegate; }
    IKXCameraDelegate* GetCameraDelegate() const override { return m_cameraDelegate; }
    void SetDownloadDelegate(IKXCameraDownloadDelegate* delegate) override { m_downloadDelegate = delegate; }
    IKXCameraDownloadDelegate* GetDownloadDelegate() const override { return m_downloadDelegate; }
    // Answers CameraDidDownloadFile exactly once, whatever happens.
    void DownloadFileToURI(KXCameraItem* item, KavexFileURI folder, const std::string& fileName) override;
    void PrepareDownload() override;
    void CancelDownload() override;
    // Stops at the first failure, answering CameraDidDeleteFiles with its code; a
    // cancel ends after the current item without a completion.
    void DeleteFiles(std::vector<KXCameraItem*> items) override;
    void CancelDelete() override { m_cancelDelete = true; }
    void SetDateTime() override;
    void GetDateTime() override;
    void LoadStorageInfo() override;
    void LoadBatteryLevel() override;
    void LoadDeviceInfo() override;
    void LoadFileCount() override;
    void LoadAnalyticsInfo() override;
    void LoadAnalytics(uint32_t size) override;
    void ClearAnalytics() override;
    void LoadContents() override { EnumerateMedia(); }
    void EnumerateMedia() override;
    void UnlockCard() override;
    void LockCard() override;
    void CreateFirmwareUpdateFolder() override;
    void SendObjectInfo(uint32_t parentHandle, uint32_t size, std::string localPath) override;
    void SendObject(const uint8_t* data, uint32_t length) override;
    void Reboot() override;
    std::string GetModelName() const override { return m_modelName; }
    std::string GetSerialNumber() const override;
    // The owning device manager's IsKavexDevice; without an owner, not the maker's.
    bool IsKavexCamera() const override;
    bool IsWritable() const override { return true; }
    bool IsPTP() const override { return true; }
    bool IsMassStorage() const override { return false; }
    bool HasAllMetadata() const override { return m_mediaListLoaded; }
    // Model code + "." + firmware version; empty without a device.
    virtual std::string GetFirmwareVersion() const;

    // Chooses the device of the listener's id ("USB\VID_xxxx&PID_yyyy\<serial>",
    // any letter case) and reads its firmware text, device and storage information.
    KXReturnCode UpdateDevice(const std::string& deviceId);
    // A new object record of the walk: an item for a ".mp4", ".jpg", ".ses",
    // ".kxr" or ".wav" file, announced with CameraDidAddItems. Null = success.
    KXReturnCode AddMediaItem(int32_t recordIndex);
    KXReturnCode ReportTransferProgress(uint64_t bytes);

private:
    struct MediaEntry {
        std::string name;
        KavexMtp::SystemTime date;
        uint64_t size = 0;
        int32_t recordIndex = -1;
    };
    // The device mutex for a scope. A missing mutex, a failed wait and a
    // failed release are logged and the operation goes on (unlocked when it
    // got no lock); gcore::AutoLock would drop the results that are logged.
    class DeviceLock {
    public:
        explicit DeviceLock(gcore::Mutex& mutex);
        ~DeviceLock();
        DeviceLock(const DeviceLock&) = delete;
        DeviceLock& operator=(const DeviceLock&) = delete;

    private:
        gcore::Mutex* m_held = nullptr;
    };

    void OnObjectRecorded(int32_t recordIndex) override { AddMediaItem(recordIndex); }
    void OnTransferProgress(uint64_t bytes) override { ReportTransferProgress(bytes); }

    // The device's DeviceVersion text (model code and firmware version).
    KXReturnCode ReadFirmwareVersion(std::string* text);
    KXReturnCode RefreshDeviceInfo();
    KXReturnCode RefreshStorageInfo();
    KXReturnCode ReadObjectCount(uint32_t* count);
    KXReturnCode LoadMediaList();
    KXReturnCode EnsureMediaListLoaded();
    KXReturnCode WalkFolder(const std::string& folderId, int depth);
    KXReturnCode DownloadItem(const std::string& identifier, const std::string& folderPath, const std::string& fileName);
    KXReturnCode DeleteItem(const std::string& identifier);
    KXReturnCode SetDateTimeProperty(const KavexMtp::SystemTime& time);
    KXReturnCode SetDateTimeLegacy(const KavexMtp::SystemTime& time);
    // Forgets what an earlier walk found, so a new one starts from empty sets.
    void ForgetMediaList();
    // Runs an operation with parameters 1-5 = params (the rest 0); true when it
    // succeeded on the device. The codes go to the out values when given.
    bool Run(KavexMtp::HRESULT (KavexMtp::CDevice::*operation)(int32_t*, uint32_t*),
             KavexMtp::HRESULT* hr = nullptr, int32_t* driverError = nullptr, uint32_t* responseCode = nullptr);
    void SetParameters(std::initializer_list<uint32_t> values);
    std::unique_ptr<KXCameraFileWin> ItemCopy(const KXCameraItem& item) const;

    // The device mutex comes before what it guards, so it is made first and
    // destroyed last; the delegates and flags, read without it, stay apart.
    std::atomic<IKXCameraDelegate*> m_cameraDelegate{nullptr};
    std::atomic<IKXCameraDownloadDelegate*> m_downloadDelegate{nullptr};
    mutable gcore::Mutex m_deviceMutex;  // re-entrant; guards the device and everything below but the flags
    std::unique_ptr<KavexMtp::CDeviceManager> m_deviceManager;
    KavexMtp::CDevice* m_device = nullptr;  // the manager's
    std::string m_modelName;
    std::string m_modelCode;
    std::string m_firmwareVersion;
    std::string m_serialNumber;
    std::map<std::string, MediaEntry> m_media;
    std::map<std::string, KXCameraFileWin> m_items;
    std::set<std::string> m_listedFolders;
    uint64_t m_currentItemBytes = 0;
    std::atomic<bool> m_mediaListLoaded{false};
    std::atomic<bool> m_cancelDelete{false};
    KXCameraItem* m_currentDownloadItem = nullptr;
};

}  // namespace KavexDevice
