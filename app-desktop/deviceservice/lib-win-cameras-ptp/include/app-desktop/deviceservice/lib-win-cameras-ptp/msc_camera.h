#pragma once
// A camera or memory card mounted as a file system: its identity from
// "MISC/version.txt", its media from the folders directly under "DCIM" (names
// in any letter case, folders and files in name order), copies to the offload
// folder that never replace a file, deletes with the clip's ".lrv" and ".thm"
// sidecars, and the volume's sizes. It has no clock, battery, analytics, card
// lock or firmware upload: those requests answer empty values or nothing.
//
// An item's identifier is its path under DCIM ("100KAVX/KAVX0001.MP4"), so equal
// names in two folders stay apart; its name is the file name.
//
// Threads: the camera has no lock. EnumerateMedia runs before any copy or delete
// of the same camera; CancelDownload and CancelDelete only set atomic flags and
// may come from another thread while a copy or delete runs.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sdk-core/gcore/thread.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/version_file.h"

namespace KavexDevice {

// Results of the card camera besides those of version_file.h.
enum MscCameraCode : int32_t {
    kMscCopyFailed = 11041,    // the copy failed, was cancelled, or the target exists
    kMscDeleteFailed = 11043,  // a file could not be deleted (or is not the card's)
    kMscUnknownFile = 11049,   // the item is not a file of the last walk
};

class KXMscCamera : public KXCamera {
public:
    KXMscCamera();
    ~KXMscCamera() override;

    // Reads the card at root (its mount point); 0, 11033, 11046 or 11047.
    KXReturnCode ReadVersionFile(const std::string& root);

    void SetCameraDelegate(IKXCameraDelegate* delegate) override { m_cameraDelegate = delegate; }
    IKXCameraDelegate* GetCameraDelegate() const override { return m_cameraDelegate; }
    void SetDownloadDelegate(IKXCameraDownloadDelegate* delegate) override { m_downloadDelegate = delegate; }
    IKXCameraDownloadDelegate* GetDownloadDelegate() const override { return m_downloadDelegate; }
    // Copies into folder under the item's name; answers CameraDidDownloadFile
    // once: 0, 11049 or 11041. A failed or cancelled copy leaves no file.
    void DownloadFileToURI(KXCameraItem* item, KavexFileURI folder, const std::string& fileName) override;
    void PrepareDownload() override {
        gcore::AutoLock hold(m_cancelLock);
        m_cancelCopy = false;
    }
    void CancelDownload() override {
        gcore::AutoLock noPublishNow(m_cancelLock);
        m_cancelCopy = true;
    }
    // Each deleted file answers CameraDidRemoveItems; the end CameraDidDeleteFiles
    // (null result), or 11043 at the first failure; a cancel ends after the
    // current file without an end answer.
    void DeleteFiles(std::vector<KXCameraItem*> items) override;
    void CancelDelete() override { m_cancelDelete = true; }
    void GetDateTime() override;
    void LoadStorageInfo() override;
    void LoadBatteryLevel() override;
    void LoadDeviceInfo() override;
    void LoadContents() override { EnumerateMedia(); }
    void EnumerateMedia() override;
    std::string GetModelName() const override { return m_version.cameraType; }
    std::string GetSerialNumber() const override { return m_version.serial; }
    std::string GetCardSerialNumber() const override { return m_version.serial; }
    std::string GetRootPath() const override { return m_root; }
    // Every card but the maker's spherical camera's.
    bool IsKavexCamera() const override;
    // The file system is mounted read-write.
    bool IsWritable() const override;
    bool IsMassStorage() const override { return true; }
    bool HasAllMetadata() const override { return true; }
    bool IsPTP() const override { return false; }

    int32_t GetFileCount() const { return m_fileCount; }

private:
    KXReturnCode DeleteOne(const KXCameraItem& item);
    // The card path of an identifier the walk has listed.
    std::optional<std::string> PathOf(const std::string& identifier) const;

    std::atomic<IKXCameraDelegate*> m_cameraDelegate{nullptr};
    std::atomic<IKXCameraDownloadDelegate*> m_downloadDelegate{nullptr};
    std::string m_root;
    CardVersionInfo m_version;
    // Identifier (path under DCIM) -> full path. Entries of deleted files stay.
    // The walk fills it on the browser's thread while the device thread copies and
    // deletes from it: every access holds m_filesMutex.
    mutable std::mutex m_filesMutex;
    std::map<std::string, std::string> m_files;
    std::atomic<int32_t> m_fileCount{0};
    std::atomic<bool> m_cancelCopy{false};
    gcore::Mutex m_cancelLock;  // a cancel that returned saw the copy in flight published or never
    std::atomic<bool> m_cancelDelete{false};
};

}  // namespace KavexDevice
