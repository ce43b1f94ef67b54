#pragma once
// A camera's media list: one record per media file the camera reported, the
// list of camera items to delete, the records that failed in the current
// offload, the counts over them and the enumeration progress message.
//
// Thread-safe: the list's recursive mutex guards all three lists and the
// progress mark; the enumeration progress is sent after it is released.
// Items are not owned: they belong to whoever received them from the camera
// and must outlive the records.
//
// These lists and the bodies of the list operations are CameraStateMachineObj's
// (AddMediaInfo ... SortFileList there call the bodies below); they live here,
// with the lock that guards them, so that they are tested without a machine
// and its camera, and the delete worker reads them under that lock. The
// machine's m_destroying and m_doneDeletingMedia are read where they are.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/camera_file_dto.h"

class IDeviceServiceClientSendDelegate;

namespace KavexDeviceService {

class CameraMediaList {
public:
    // send may be null (no enumeration progress is sent then). destroying and
    // doneDeletingMedia are the machine's flags, which must outlive the list.
    CameraMediaList(std::string deviceId, IDeviceServiceClientSendDelegate* send, const std::atomic<bool>& destroying,
                    const std::atomic<bool>& doneDeletingMedia);
    CameraMediaList(const CameraMediaList&) = delete;
    CameraMediaList& operator=(const CameraMediaList&) = delete;

    // Items that are not camera media (kind NotMedia) are logged and not kept;
    // a null item is ignored. The same item twice makes two records.
    void add(KavexDevice::KXCameraItem* item);
    void addToDeleteList(KavexDevice::KXCameraItem* item);
    // Marks every record of the item Deleted; ignored (with a warning) while no
    // delete runs. Records stay in the list.
    void markRemoved(KavexDevice::KXCameraItem* item);
    // Every record Discovered with nothing transferred, time lapses and bursts
    // back to multi-shot; the failed list emptied.
    void resetStates();
    // Drops every record and delete-list entry (the camera connected again).
    void Clear();

    int64_t discoveredCount();
    int64_t discoveredOrTransferredCount();
    int64_t discoveredMediaSize();
    int64_t mediaSizeToOffload();
    uint32_t filesOffloaded();
    uint32_t filesDeleted();
    uint32_t countInState(int32_t state);
    // Records in the state whose name's last three characters are none of the
    // extensions (exact, case-sensitive); an empty list excludes nothing.
    std::vector<KXCameraFileDTO*> filesInStateExcluding(int32_t state, const std::vector<std::string>& extensions);
    uint32_t countInStateExcluding(int32_t state, const std::vector<std::string>& extensions);
    uint32_t discoveredCountExcluding(const std::vector<std::string>& extensions);
    uint32_t transferredCountExcluding(const std::vector<std::string>& extensions);
    uint32_t fileCountExcluding(const std::vector<std::string>& extensions);
    uint32_t transferredVideoCount();
    std::vector<KXCameraFileDTO*> transferredVideos();

    // Puts the records in offload order (media_order.h).
    void sort();

    // Sends a KXEnumerationProgressMsg (not retained) when the whole percent of
    // the enumeration grew: count / fileCount while the camera's file count
    // covers the records, else the records' bytes / the card's used bytes.
    void sendEnumerationProgress(uint64_t fileCount, uint64_t maxCapacity, uint64_t freeSpaceInBytes);

    // The items of one batch delete: every Transferred record's item with its
    // ".THM" and ".LRV" sidecars from the delete list (upper case only). This
    // is DeleteAllMediaWorker::run's selection, kept here so that it runs
    // under the list's lock while the worker runs.
    std::vector<KavexDevice::KXCameraItem*> CollectDeleteBatch();

    // Direct access for the offload; hold Lock() while using the lists.
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(m_mutex); }
    KXCameraFileList& Records() { return m_mediaList; }
    std::vector<KavexDevice::KXCameraItem*>& DeleteList() { return m_deleteList; }
    std::vector<KXCameraFileDTO*>& FailedFiles() { return m_failedFiles; }
    const std::string& DeviceId() const { return m_deviceId; }

private:
    const std::string m_deviceId;
    IDeviceServiceClientSendDelegate* const m_send;
    std::recursive_mutex m_mutex;  // guards the three lists and m_lastEnumerationProgress
    KXCameraFileList m_mediaList;
    std::vector<KavexDevice::KXCameraItem*> m_deleteList;
    std::vector<KXCameraFileDTO*> m_failedFiles;
    double m_lastEnumerationProgress = 0;
    const std::atomic<bool>& m_destroying;
    const std::atomic<bool>& m_doneDeletingMedia;
};

}  // namespace KavexDeviceService
