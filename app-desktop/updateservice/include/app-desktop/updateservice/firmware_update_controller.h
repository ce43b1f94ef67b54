#pragma once
// Camera firmware from the update service's side: loads the firmware catalogue
// at start and once a day, asks the device service for the connected devices,
// tells it per camera what firmware it has and what is newer (two
// "Device::KXFirmwareDataMsg": at once, then with the catalogue), and has the
// newest package of each camera model downloaded, checked and unpacked into the
// firmware folder in the background, reporting each package with
// "Device::KXFirmwareUpdateDownloadedMsg". Publishes only through the send delegate.
//
// Threads: Start, Stop, SetReleaseNoteLanguage and CheckForFirmwareUpdateAvailable
// run on the bus client's event thread; LoadCatalog on the scheduler's threads;
// checks on the check thread, package downloads on the download thread (which
// first removes old versions once). requestStop and setInternetConnected may be
// called from any thread and never block.
//
// The catalogue is shared as a whole: readers take a reference under
// m_catalogMutex and keep it; a new or localised catalogue is built aside and
// swapped in under that mutex. Loading and localising are serialised by
// m_catalogWorkMutex.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "app-desktop/updateservice/download_helper.h"
#include "app-desktop/updateservice/firmware_catalog.h"
#include "app-desktop/updateservice/firmware_packages.h"
#include "sdk-core/platform/file_uri.h"

namespace KXMessageBus {
namespace DeviceService {
class KXConnectedDevicesMsg;
}
}  // namespace KXMessageBus
class IUpdateServiceSendDelegate;
class FirmwareCatalogStrategyObj;
class KavexFileManager;
class TaskScheduler;
struct UpdateServiceConfig;
class FirmwareUpdateController;
template <class Item>
class FirmwareWorkQueue;
class FirmwareWorkerStart;

// One camera to check: what the connected-devices record says of it.
struct FirmwareCheckItem {
    std::string deviceId;
    bool deviceIsPTP = false;
    std::string friendlyName;
    std::vector<std::string> versions;  // the camera's firmware identifiers, in its order
};

// The check thread: runs the queued camera checks one at a time.
class DeviceFirmwareUpdateCheckThread : public gcore::Thread {
public:
    explicit DeviceFirmwareUpdateCheckThread(FirmwareUpdateController& controller);
    ~DeviceFirmwareUpdateCheckThread() override;

    void startWorker();
    // Queues one camera and wakes the thread; dropped after a stop request.
    void set(FirmwareCheckItem item);
    // Ends after the check in hand; waiting checks are dropped.
    void requestStop();
    // requestStop, then joins; not from the thread itself.
    void stop();
    int run(void*) override;

private:
    FirmwareUpdateController& m_controller;
    std::unique_ptr<FirmwareWorkQueue<FirmwareCheckItem>> m_queue;
    std::unique_ptr<FirmwareWorkerStart> m_start;
};

// The download thread: downloads the queued packages one after the other,
// once the old versions are gone.
class DeviceFirmwareDownloadThread : public gcore::Thread {
public:
    // One queued package download: the camera version it is for.
    struct DeviceFirmwareDownloadThreadData {
        KavexDevice::KXCameraVersion version;
    };

    DeviceFirmwareDownloadThread(FirmwareUpdateController& controller, FirmwareCleanupThread& cleanup);
    ~DeviceFirmwareDownloadThread() override;

    void startWorker();
    // Queues one download and wakes the thread; dropped after a stop request.
    void set(DeviceFirmwareDownloadThreadData data);
    // Drops the waiting downloads (not the one running).
    void clear();
    void requestStop();
    void stop();
    int run(void*) override;

private:
    FirmwareUpdateController& m_controller;
    FirmwareCleanupThread& m_cleanup;
    std::unique_ptr<FirmwareWorkQueue<DeviceFirmwareDownloadThreadData>> m_queue;
    std::unique_ptr<FirmwareWorkerStart> m_start;
};

struct FirmwareControllerOptions {
    // Free bytes of the volume holding a folder.
    using FreeSpace = std::function<uint64_t(const KavexFileURI&)>;

    TaskScheduler* scheduler = nullptr;         // null: TaskScheduler::Instance()
    FreeSpace freeSpace;                        // null: the file manager's
    std::chrono::seconds catalogWait{300};      // longest wait of a check for the catalogue
};

class FirmwareUpdateController : public DownloadProgressCallbackBase {
public:
    static constexpr int64_t kCatalogRefreshSeconds = 86400;
    static constexpr const char* kUpdateViaWebsite = "update_via_website";
    static constexpr const char* kUpdateViaCardSwap = "update_via_card_swap";
    static constexpr const char* kUpdateViaPtp = "update_via_ptp";

    using Options = FirmwareControllerOptions;

    FirmwareUpdateController(IUpdateServiceSendDelegate* sendDelegate, const UpdateServiceConfig& config,
                             Options options = Options());
    // Stops every transfer, withdraws the daily task and joins the threads.
    ~FirmwareUpdateController() override;
    FirmwareUpdateController(const FirmwareUpdateController&) = delete;
    FirmwareUpdateController& operator=(const FirmwareUpdateController&) = delete;

    // Reads the debug settings, starts the threads and the daily catalogue task
    // (whose first run is at once). Once; later calls only re-read the settings.
    KXReturnCode Start();
    // requestStop, then joins the check and download threads. Not from those threads.
    KXReturnCode Stop();
    // Cancels the transfers, drops the queued checks and downloads and ends a
    // check's wait for the catalogue; nothing new starts afterwards.
    void requestStop();

    // "FirmwareCatalogURL" (https only), "FirmwareForceUpdate" and
    // "FirmwareForceCriticalUpdate" of the update debug file.
    void ReadDebugSettings();
    void SetReleaseNoteLanguage(const std::string& language);
    void setInternetConnected(bool connected);
    // Queues a check of every camera that can be checked.
    void CheckForFirmwareUpdateAvailable(const KXMessageBus::DeviceService::KXConnectedDevicesMsg& devices);
    void LoadCatalog();
    void DoCheckForFirmwareUpdateAvailable(const FirmwareCheckItem& item);

    std::optional<KavexDevice::KXCameraVersion> GetLatestFirmwareAvailableForCamera(
        const KavexDevice::KXCameraVersion& camera) const;
    bool IsNewerFirmwareAvailable(const KavexDevice::KXCameraVersion& camera) const;

    // Downloads the newest package of the camera's model into that version's
    // folder, checks its size and SHA-1 digest against the catalogue and unpacks
    // it: the partial file and folder are gone afterwards. A package that fails
    // its checks is deleted; one that fails to unpack stays. Each outcome with an
    // "error" is published at its step, before that step's log line and removal;
    // nothing when it was already there.
    KXReturnCode DownloadNewFirmware(const KavexDevice::KXCameraVersion& camera);
    // Whether the version's folder directly holds a ".bin", ".img" or ".cyfw" file.
    bool IsFirmwareDownloaded(const KavexDevice::KXCameraVersion& version) const;
    void AbortDownloads();

    int DownloadProgressCallback(int64_t, int64_t, int64_t, int64_t, double, double) override {
        return downloadsAborted.load() ? 1 : 0;
    }

    std::shared_ptr<const FirmwareCatalog> catalog() const;
    std::string releaseNoteLanguage() const;
    bool internetConnected() const { return m_internetConnected.load(); }

private:
    // Shared as a whole; only an entry's is-downloaded flag changes in place,
    // under m_catalogMutex.
    using CatalogRef = std::shared_ptr<FirmwareCatalog>;

    void ScheduleCatalogRefresh();
    bool ShouldDownloadCatalog();
    std::string DownloadCatalog();
    void publishCatalog(CatalogRef catalog);
    // The catalogue, waiting for it while none is loaded and the internet is up.
    CatalogRef waitForCatalog();
    FirmwareTextSource textSource() const;
    std::optional<KavexDevice::KXCameraVersion> latestIn(const CatalogRef& catalog,
                                                         const KavexDevice::KXCameraVersion& camera) const;
    bool stopping() const;
    // <root>/<model code>/<version numbers>; an empty path for an unknown version.
    KavexFileURI versionFolder(const KavexDevice::KXCameraVersion& version) const;
    // The catalogue in memory, for the controller's own use.
    CatalogRef currentCatalog() const;

    IUpdateServiceSendDelegate* m_sendDelegate;
    TaskScheduler* m_scheduler;
    std::chrono::seconds m_catalogWait;
    DownloadSettings m_transfer;
    std::string m_releaseNotesBase;
    std::string m_licenseBase;
    std::string m_updatePages[3];  // A, B, C

    mutable std::mutex m_stateMutex;  // guards the fields up to m_catalogTask
    std::string catalogURL;
    std::string m_releaseNoteLanguage;
    bool m_forceUpdate = false;
    bool forceCriticalUpdate = false;
    bool m_started = false;
    bool catalogTaskScheduled = false;
    uint64_t m_catalogTask = 0;

    mutable std::mutex m_catalogMutex;  // guards m_catalog and m_stopping
    std::condition_variable m_catalogCond;
    CatalogRef m_catalog;
    bool m_stopping = false;
    std::mutex m_catalogWorkMutex;  // one load or localisation at a time

    // Device id -> the reason last warned of for its missing firmware information (event thread only).
    std::map<std::string, std::string> m_missingInfoWarned;

    std::atomic<bool> m_internetConnected{false};
    std::atomic<bool> downloadsAborted{false};

    // The firmware folder and the file system, for the download and the downloaded test (the check
    // and download threads; neither holds state). The start-up clean-up has its own.
    std::shared_ptr<FirmwareCatalogStrategyObj> folderStrategy;
    std::unique_ptr<KavexFileManager> fileManager;
    FirmwareControllerOptions::FreeSpace m_freeSpace;
    DownloadHelper catalogDownloader;   // the scheduler's runs, one at a time (m_catalogWorkMutex)
    DownloadHelper firmwareDownloader;  // the download thread's
    std::unique_ptr<FirmwareCleanupThread> cleanupThread;
    std::unique_ptr<DeviceFirmwareUpdateCheckThread> checkThread;
    std::unique_ptr<DeviceFirmwareDownloadThread> downloadThread;
};
