#pragma once
// One state machine per connected device, and the camera's machine: its rules,
// what it reports, its media list, and one camera operation at a time (any of
// firmware update, offload and delete, in that order). Each step is one task
// on the machine's device thread; the camera's answer resumes the operation.
//
// Threads: every operation runs on the device logic's strand (the controller's
// event thread). The workers and watch threads call the machine's worker
// entries, which only post to that strand.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/camera_info_state.h"
#include "app-desktop/deviceservice/core/camera_media_list.h"
#include "app-desktop/deviceservice/core/device_dal.h"
#include "app-desktop/deviceservice/core/destination_names.h"
#include "app-desktop/deviceservice/core/device_debug_settings.h"
#include "app-desktop/deviceservice/core/offload_folder.h"
#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "app-desktop/deviceservice/firmware/firmware_info.h"
#include "app-desktop/deviceservice/firmware/version_numbers.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_rules.h"
#include "sdk-core/platform/return_code.h"

class IDeviceServiceClientSendDelegate;
class KavexFileManager;

namespace KavexDeviceService {

class DeviceThread;
class RefreshBatteryLevelThread;
class RebootTimeoutThread;
class FirmwareCompletionTimeoutThread;
class WatchClock;
struct CameraSnapshot;

// Codes of a camera operation.
namespace OffloadCode {
constexpr int32_t kDisconnected = 11018;
constexpr int32_t kSomeFilesFailed = 11019;
constexpr int32_t kNoSpace = 11020;
constexpr int32_t kNoFirmwareFiles = 11021;
constexpr int32_t kFirmwareCancelled = 11024;
constexpr int32_t kOffloadCancelled = 11025;
constexpr int32_t kNoDestination = 11026;
constexpr int32_t kNoRecord = 11051;
constexpr int32_t kCannotDelete = 11056;
constexpr int32_t kDeleteCancelled = 11060;
constexpr int32_t kNoFileName = 11067;      // no name of its own can be made for the file in its folder
constexpr int32_t kIncompleteCopy = 11068;  // the copy was not whole and was removed
}  // namespace OffloadCode

// Completion codes of a firmware update (cameras and accessories).
namespace FirmwareCode {
constexpr uint32_t kDone = 0;
constexpr uint32_t kNoFiles = 11021;         // no files, or a file cannot be examined, opened or read
constexpr uint32_t kRefused = 11022;         // the device refused a file, or a copy failed
constexpr uint32_t kCancelled = 11024;
constexpr uint32_t kFileNotAccessible = 11026;
constexpr uint32_t kFailed = 11027;          // no return in time, or an accessory update failed
constexpr uint32_t kNoSecondReboot = 11055;
constexpr uint32_t kReadOnlyCard = 11056;
constexpr uint32_t kNoUpdateFolder = 11062;
constexpr uint32_t kCopiedToCard = 11064;
constexpr uint32_t kNoSpaceAutoDelete = 11065;
constexpr uint32_t kNoSpace = 11066;
}  // namespace FirmwareCode

// Steps of a firmware update.
namespace FirmwareStep {
constexpr uint32_t kNone = 0;
constexpr uint32_t kWaitingForCard = 1;
constexpr uint32_t kReadyToTransfer = 2;
constexpr uint32_t kFolderCreated = 3;
constexpr uint32_t kSendingFile = 4;
constexpr uint32_t kReboot = 5;
constexpr uint32_t kCancelled = 6;
}  // namespace FirmwareStep

class IDeviceServiceSendConnectedDevicesDelegate {
public:
    virtual ~IDeviceServiceSendConnectedDevicesDelegate() = default;
    virtual void SendConnectedDevicesMessage() = 0;
};

class DeviceLogicControllerCallback {
public:
    virtual ~DeviceLogicControllerCallback() = default;
    // Bytes an offload into the folder may still use (may be negative).
    virtual int64_t GetProjectedFreeSpace(KavexFileURI offloadFolder) = 0;
    virtual bool IsOffloadAllowed() { return true; }
};

// What every machine is given by the device state controller. The send
// delegate, connected-devices delegate, database layer and analytics reporter
// are the fields of DeviceStateController and the constructor arguments of
// DeviceStateMachineObj and its machines; they travel together with the
// strand hooks, probes, file manager and clock so that the controller hands
// each machine it makes the same set in one step, and a test swaps any one.
struct MachineLinks {
    IDeviceServiceClientSendDelegate* send = nullptr;
    IDeviceServiceSendConnectedDevicesDelegate* connected = nullptr;
    DeviceDAL dal;
    Kavex::Analytics::Desktop::AnalyticsInterface* analytics = nullptr;
    std::function<void(std::function<void()>)> post;  // onto the logic strand; null runs at once
    std::function<bool()> onStrand;                   // true on the logic strand; null: always
    std::function<bool()> hevcProbe;                  // null: the FFmpeg probe
    std::shared_ptr<KavexFileManager> files;          // null: the local file manager
    std::shared_ptr<WatchClock> clock;                // the battery thread's; null: the system's
    bool batteryThread = true;                        // an MTP camera refreshes its battery level
};

class DeviceStateMachineObj {
public:
    DeviceStateMachineObj(std::string deviceId, MachineLinks links);
    virtual ~DeviceStateMachineObj();
    DeviceStateMachineObj(const DeviceStateMachineObj&) = delete;
    DeviceStateMachineObj& operator=(const DeviceStateMachineObj&) = delete;

    const std::string& GetDeviceId() const { return m_deviceId; }
    int GetDeviceState() const { return m_state; }
    int GetPreviousDeviceState() const { return m_previousState; }
    // previous := state, state := s, then the connected-devices status.
    void SetDeviceState(int state);
    virtual void NotifyStateChanged();

    void SetAnalyticsInterface(Kavex::Analytics::Desktop::AnalyticsInterface* analytics);
    const std::string& GetAnalyticsId() const { return m_analyticsId; }
    void SetOffloadCallback(DeviceLogicControllerCallback* callback) { m_offloadCallback = callback; }

    void SetFirmwareInfo(const std::vector<KXFirmwareInfo>& records);
    std::vector<KXFirmwareInfo*> GetFirmwareInfo();
    uint32_t GetFirmwareUpdateState() const { return m_firmwareUpdateState; }
    void SetFirmwareUpdateState(uint32_t state) { m_firmwareUpdateState = state; }

    // What the logic drives both kinds with; the base does nothing, answers
    // empty or false.
    virtual void ReceivedFirmwareUpdateMetadataResponse(uint32_t handle) {}
    virtual void ReceivedFirmwareUpdateDataResponse() {}
    virtual void ReceivedFirmwareUpdateMetadataFailed() {}
    virtual void ReceivedFirmwareUpdateDataFailed() {}
    virtual void RequestCameraReboot() {}
    virtual void RequestCameraRebootOnTimeout() {}
    virtual std::string GetDeviceType() { return {}; }
    virtual void SetDeviceType(std::string kind) {}
    virtual std::string GetModelName() { return {}; }
    virtual std::vector<std::string> GetFirmwareVersionStrings() { return {}; }
    virtual std::vector<KavexDevice::KXCameraVersion> GetFirmwareVersions() { return {}; }
    virtual bool CanUpdateFirmwareOnDevice() { return false; }
    virtual void SendFirmwareUpdateProgress(uint32_t phase, uint32_t percent) {}
    virtual void SendFirmwareUpdateCompleted(uint32_t errorCode) {}
    virtual void ContinueFirmwareUpdate() {}
    virtual void GetFilesForFirmwareUpdate() { m_firmwareFiles.clear(); }
    bool IsForcingFirmwareUpdate() const { return m_forceFirmwareUpdate; }
    // The newest version among the folders below the model folder (any
    // depth), or current when nothing newer lies there; folder names that do
    // not parse with the current version's model code are ignored. While
    // current has kind 0, the first version that parses is taken.
    KavexDevice::KXCameraVersion FindLatestFirmwareVersion(const KavexDevice::KXCameraVersion& current,
                                                          const KavexFileURI& modelFolder);
    // The files the pending firmware update chose, in choice order.
    const std::vector<KavexFileURI>& GetFirmwareFiles() const { return m_firmwareFiles; }

protected:
    KavexFileManager& files() { return *m_fileManager; }
    // The firmware messages of this device, through the send delegate.
    void PublishFirmwareProgress(const std::string& type, const std::string& name, uint32_t phase, uint32_t percent);
    void PublishFirmwareCompleted(const std::string& type, const std::string& name, uint32_t code, bool retain);
    void post(std::function<void()> body);
    bool onStrand() const { return !m_links.post || !m_links.onStrand || m_links.onStrand(); }

    // The device id, the links and the two delegates taken from them come
    // first, as the construction reads them; the rest keep the base's order.
    const std::string m_deviceId;
    MachineLinks m_links;
    IDeviceServiceClientSendDelegate* m_sendDelegate;                        // not owned
    IDeviceServiceSendConnectedDevicesDelegate* m_connectedDevicesDelegate;  // not owned: the logic
    std::string m_analyticsId;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics = nullptr;  // not owned
    std::shared_ptr<KavexFileManager> m_fileManager;
    DeviceLogicControllerCallback* m_offloadCallback = nullptr;
    uint32_t m_previousState = 0;  // device states (DeviceState)
    uint32_t m_state = 1;
    uint32_t m_firmwareUpdateState = 0;
    bool m_forceFirmwareUpdate = false;
    std::vector<KavexFileURI> m_firmwareFiles;
    uint32_t m_firmwareFileCount = 0;
    // Made with the machine, started by the first operation that needs it.
    std::unique_ptr<DeviceThread> m_deviceThread;
    bool m_deviceThreadStarted = false;
    int16_t m_hevcSupported = -1;
    std::vector<std::unique_ptr<KXFirmwareInfo>> m_firmwareInfo;
};

// Two bases beside DeviceStateMachineObj: ICameraInfoHost, through which the
// information helper (CameraInfoState) reads and sets the machine's own flags
// and state, and enable_shared_from_this, so that work queued on the strand and
// the watch threads hold the machine weakly and drop out once it is gone. The
// fields follow construction: what the helpers and threads are made from
// comes before them.
class CameraStateMachineObj : public DeviceStateMachineObj,
                              public ICameraInfoHost,
                              public std::enable_shared_from_this<CameraStateMachineObj> {
public:
    CameraStateMachineObj(KavexDevice::KXCamera* camera, MachineLinks links);
    ~CameraStateMachineObj() override;

    // Starts the battery thread of an MTP camera (needs the shared owner).
    void Start();
    // The camera went away for good: joins the device and battery threads and
    // forgets the camera (HandleCameraDisconnected has cancelled what ran).
    void Detach();

    KavexDevice::KXCamera* GetCamera() const { return m_camera; }
    KavexDevice::KXCameraRules* GetCameraRules();
    KXReturnCode SaveRulesForNewCamera();
    // Stores the rules when the camera has none stored yet and reads its row id back.
    void EnsureRulesStored();
    KavexFileURI GetOffloadLocationFromSettings();
    static KavexFileURI GetDefaultOffloadLocation();

    void BeginCameraOperation(bool updateFirmware, bool offloadMedia, bool deleteMedia);
    // The next offload is the camera's automatic one, not the user's: files an earlier
    // import took, since deleted from the library, stay on the camera.
    void SetAutomaticOffload(bool automatic) { m_automaticOffload = automatic; }
    // Between operations: the files already at their destination, and those an earlier
    // import took, are not counted as new.
    void MarkFilesAlreadyImported();
    void ResumeDeviceOperation();
    void CancelCameraOperation(bool updateFirmware, bool offloadMedia, bool deleteMedia, KXReturnCode error);
    void HandleCameraDisconnected();

    bool IsFrozen() const;
    void FreezeStateMachine(const std::string& targetVersion);
    bool ThawStateMachine(const std::string& version);
    void UpdateDeviceFirmwareInfo(const std::string& version);
    void IncrementFirmwareRebootCounter();
    void StopRebootTimeout();
    uint32_t GetFirmwareRebootCount() const { return m_firmwareRebootCount; }
    const KXVersionNumbers& GetFrozenTargetVersion() const { return m_frozenTargetVersion; }
    void ClearFrozen();
    // The camera came back as a new object (after a firmware reboot).
    void Rebind(KavexDevice::KXCamera* camera);

    // Firmware update: the camera's answers, relayed by the logic.
    void GetFilesForFirmwareUpdate() override;
    void ContinueFirmwareUpdate() override;
    // Queues the copy of one firmware file onto the card on the device thread.
    void AddSDCardFirmwareCopyTask(KavexFileURI file);
    void ReceivedFirmwareUpdateMetadataResponse(uint32_t handle) override;
    void ReceivedFirmwareUpdateMetadataFailed() override;
    void ReceivedFirmwareUpdateDataResponse() override;
    void ReceivedFirmwareUpdateDataFailed() override;
    void RequestCameraReboot() override;
    void RequestCameraRebootOnTimeout() override;
    uint64_t GetFirmwareFilesSize();
    std::vector<KavexDevice::KXCameraVersion> GetFirmwareVersions() override;

    // Media list (the controller's item handling). The camera hands its items
    // over with the vector (camera.h), and the machine keeps them until
    // CleanUpDeviceItems: the records point at them, and the camera object is
    // deleted at its removal (a rebooted camera comes back as a new one) while
    // the records live on, so items left to the camera would be freed under them.
    void TakeItems(KavexDevice::KXCameraItemList items);
    KavexDevice::KXCameraItem* FindHeldItem(const KavexDevice::KXCameraItem* like);
    CameraMediaList& Media() { return m_media; }
    CameraInfoState& Info() { return *m_info; }
    void CleanUpDeviceItems();
    void SendEnumerationProgress();
    // The list operations, on the lists' own lock (camera_media_list.h).
    void AddMediaInfo(KavexDevice::KXCameraItem* item);
    void AddMediaInfoToDeleteList(KavexDevice::KXCameraItem* item);
    void RemoveMediaInfo(KavexDevice::KXCameraItem* item);
    void ResetMediaStates();
    int64_t GetTotalDiscoveredCount();
    int64_t GetTotalDiscoveredOrTransferredCount();
    int64_t GetTotalDiscoveredMediaSize();
    int64_t GetTotalMediaSizeToOffload();
    uint32_t GetTotalFilesOffloaded();
    uint32_t GetTotalFilesDeleted();
    uint32_t GetCountInState(int32_t state);
    std::vector<KXCameraFileDTO*> GetFilesInStateExcluding(int32_t state, const std::vector<std::string>& extensions);
    uint32_t GetCountInStateExcluding(int32_t state, const std::vector<std::string>& extensions);
    uint32_t GetDiscoveredCountExcluding(const std::vector<std::string>& extensions);
    uint32_t GetTransferredCountExcluding(const std::vector<std::string>& extensions);
    uint32_t GetFileCountExcluding(const std::vector<std::string>& extensions);
    uint32_t GetTransferredVideoCount();
    std::vector<KXCameraFileDTO*> GetTransferredVideos();
    void SortFileList();

    // What the camera reports about itself (camera_info_state.h).
    void SetDeviceInfo(KavexDevice::KXCameraDeviceInfo info);
    void SetStorageInfo(KavexDevice::KXCameraStorageInfo info);
    void SetFileCount(uint64_t count);
    void RefreshCameraInfo();
    bool CanDeleteMediaFromDevice();
    bool IsHDViro2MscCamera();
    bool IsViro3MscCamera();
    bool IsViro3ZoveMscCamera();
    bool IsPelluCamera();
    bool IsViro5Camera();
    bool IsViro5TarvoCameraWithMPFirmware();
    void SetCameraBatteryLevel(float level);
    void SendCameraBatteryLevel();
    bool GetAutoSyncDateTimeFromSettings();
    void SetCameraAnalyticsSize(uint32_t size);
    void SetCameraAnalyticsData(const uint8_t* data, uint32_t length);
    void ClearCameraAnalyticsData();

    // Offload (strand side of the camera's reports).
    KXCameraFileDTO* FindFileDTO(KavexDevice::KXCameraItem* item);
    bool EnsureMediaTransferred(KXCameraFileDTO* record);
    void SendOffloadCompleted(int32_t code);
    void MarkPreviouslyTransferred();
    bool IsPreviouslyTransferred(KXCameraFileDTO* record);

    // Delete.
    void AddDeleteMediaTask();
    void SendDeleteProgress();
    void DeleteFilesComplete(KXReturnCode result);
    void SendDeleteCompleted(int32_t code);

    // Flags the controller reads and writes.
    bool m_contentCatalogComplete = false;
    bool m_refreshedAfterDelete = false;
    bool m_clockTimeLoaded = false;
    int32_t m_clockSecondsOffset = 0;

    // The status record of this camera.
    void Describe(CameraSnapshot& snapshot);
    void KeepRules(const KavexDevice::KXCameraRules& rules);

    std::string GetDeviceType() override;
    std::string GetModelName() override;
    std::vector<std::string> GetFirmwareVersionStrings() override;
    bool CanUpdateFirmwareOnDevice() override;
    // Added after the base's operations: the information's SyncModelName.
    virtual void SyncModelName();
    void SendFirmwareUpdateProgress(uint32_t phase, uint32_t percent) override;
    void SendFirmwareUpdateCompleted(uint32_t errorCode) override;

    // What the device thread's workers and the watch threads call; virtual so
    // that the workers' and threads' tests record the calls.
    // A file's result and progress: called off the strand (by a worker), each
    // queues itself there (12002: the file was already at the destination).
    virtual void OffloadFileComplete(KavexDevice::KXCameraItem* item, KXReturnCode result);
    virtual void SendOffloadProgress(KavexDevice::KXCameraItem* item, uint64_t bytes);
    // These post to the strand.
    virtual void CopyFirmwareFileToCard(KavexFileURI firmwareFile);
    // A firmware watch thread expired: cancels the update and sends exactly
    // one firmware-completed message carrying errorCode.
    virtual void FirmwareUpdateTimedOut(uint32_t errorCode);
    // Asks the camera for its battery level (the battery watch thread).
    virtual void RefreshBatteryLevel();
    // The BatteryCheckFrequency debug setting (-1 when unset).
    virtual int BatteryCheckFrequency() const { return m_batteryCheckFrequency; }

    // ICameraInfoHost
    int GetState() override { return m_state; }
    void ChangeState(int state) override { SetDeviceState(state); }
    bool GetFirstCurrentFirmwareVersion(std::string& version) override;
    void SetContentCatalogComplete(bool complete) override { m_contentCatalogComplete = complete; }
    bool GetPerformDelete() override { return m_performDelete; }

    // Simulated failures (debug settings): the file indexes that fail.
    static std::vector<uint32_t> BuildSimulatedFailureIndexes(int percentage, uint64_t fileCount);

private:
    // Called off the logic strand, queues call(*this) there and answers true; on it, false.
    template <typename Call>
    bool QueuedOffStrand(Call call);
    void AddOffloadNextMediaTask();
    OffloadFolder* GetActiveFolder();
    KXCameraFileDTO* GetNextFileToOffload();
    void SetRemainingMediaState(KXReturnCode error);
    bool SetDestinationFolder(OffloadFolder* folder, KXCameraFileDTO* record);
    KavexFileURI BuildDestinationFolder(OffloadFolder* folder, KXCameraFileDTO* record);
    void ResetFolderData();
    void CountTransferred(KXCameraFileDTO* record);
    void SendAddMedia(KXCameraFileDTO* record);
    void FailRecord(KXCameraFileDTO* record, KXReturnCode error);
    // Discovered records an earlier import took become ImportedBefore.
    void MarkImportedBefore();
    void RememberImported(const KXCameraFileDTO* record);
    // The files still to import: new ones and those that failed.
    uint32_t FilesLeftToImport();
    void StartDeviceThread();
    void StopDeviceThread();
    bool CanDelete();
    std::string WithId(const char* function) const;
    // The firmware branch of a Begin: false when the whole operation ends there
    // (the simulated old firmware, a card swap onto a read-only card).
    bool BeginFirmwarePart();
    void EndFirmwareUpdate(uint32_t code);
    bool FirmwareSpaceAvailable(uint64_t available, const char* where);
    bool AnnounceLastFirmwareFile(bool logStat);
    void SendLastFirmwareFile();
    void FirmwareRefusedByCamera(const char* operation);
    void FirmwareFileCopiedToCard(int32_t code);
    void RunCameraCall(std::function<void(KavexDevice::KXCamera*)> call);
    void StopFirmwareTimeouts();

    KavexDevice::KXCamera* m_camera;
    DeviceDAL m_deviceDAL;
    KavexDevice::KXCameraRules m_cameraRules;
    // Debug settings of this machine; the information's own are in CameraInfoState.
    int32_t m_batteryCheckFrequency = -1;
    bool m_simulateNotEnoughSpaceForFWUpdate = false;
    bool m_simulateOldViro3Firmware = false;
    bool m_simulateInterfaceFailure = false;
    int32_t m_simulateOffloadFailurePercentage = 0;
    // Read by the media list's walks too (as well as the delete worker's),
    // hence atomic and declared before the list.
    std::atomic<bool> m_destroying{false};
    // Nothing is pending before the first Begin (see the done flags below).
    std::atomic<bool> m_doneDeletingMedia{true};
    // The camera's m_mediaList, m_failedFiles, m_deleteList and
    // m_lastEnumerationProgress, behind a lock of their own.
    CameraMediaList m_media;
    std::vector<std::unique_ptr<KavexDevice::KXCameraItem>> m_items;  // every item the camera handed over
    // What the camera reports about itself, behind a lock of its own:
    // m_storageInfo, m_deviceInfo, m_fileCount, m_version, m_haveStorageInfo,
    // m_haveDeviceInfo, m_analyticsSize,
    // m_analyticsData, m_haveBatteryLevel, m_batteryLevel and the debug
    // settings m_displayBatteryLevel, m_batteryStartLevel, m_batteryIncrement
    // and m_simulateReadOnlySDCard.
    std::unique_ptr<CameraInfoState> m_info;
    std::unique_ptr<RefreshBatteryLevelThread> m_batteryThread;

    // Nothing is pending before the first Begin: a cancel that comes first (the user's,
    // or a disconnection) resumes, and must not find a firmware part left to run.
    bool m_doneUpdatingFirmware = true;
    bool m_doneOffloadingMedia = true;
    bool m_performUpdate = false;
    bool m_performOffload = false;
    bool m_performDelete = false;
    bool m_offloadCancelled = false;
    bool m_automaticOffload = false;
    bool m_checkFreeSpace = false;
    // What a destination without room lacks, for the offload's end message (bytes; the
    // needed count holds the reserve the controller keeps free).
    struct SpaceShort {
        int64_t needed = 0, free = 0, reserved = 0;
    } m_spaceShort;
    bool m_firstDeleteTask = false;
    bool m_frozen = false;
    KXVersionNumbers m_frozenTargetVersion;
    uint32_t m_firmwareRebootCount = 0;
    uint32_t m_firmwareFolderHandle = 0;
    KavexFileURI m_firmwareVersionFolder;  // every chosen file lies inside it
    KavexFileURI m_cardUpdateFolder;       // the card's "UPDATE" folder of a card swap
    std::mutex m_cardCopyMutex;            // the two folders above, read by the card copies
    std::unique_ptr<RebootTimeoutThread> m_rebootTimeoutThread;
    std::unique_ptr<FirmwareCompletionTimeoutThread> m_firmwareCompletionTimeoutThread;

    int32_t m_lastProgressFileIndex = -1;
    uint32_t m_lastProgressCount = 0;
    double m_lastProgressPercent = 0;

    OffloadFolderList m_offloadFolders;
    DestinationNames m_destinationNames;  // lives and ends with the folders
    size_t m_currentFolderIndex = 0;
    size_t m_currentFileIndex = 0;
    std::string m_batchId;
    std::vector<uint32_t> m_simulatedFailureIndexes;
};

}  // namespace KavexDeviceService
