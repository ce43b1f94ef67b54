/*
 * Tracks the media files of one device, each with a kind and a transfer state, next to a separate
 * list of items that may be deleted along with them. Items come in through add and
 * addToDeleteList, which turn away names that are not media; state changes then drive the counts,
 * sizes, progress messages and the final delete batch. The lists share one recursive mutex because
 * some methods call others while holding it. Several loops stop early once m_destroying is set, so
 * their results can be incomplete during shutdown.
 */
#include "app-desktop/deviceservice/core/camera_media_list.h"

#include <cmath>
#include <map>

#include "app-desktop/deviceservice/core/device_log.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/media_kind.h"
#include "app-desktop/deviceservice/core/media_order.h"
#include "sdk-core/messages/device_service.h"

namespace KavexDeviceService {

namespace {

// The last three characters of the item's name; a shorter name has none.
bool excludedByExtension(const KXCameraFileDTO& record, const std::vector<std::string>& extensions) {
    // A record without an item is never excluded, so it still counts in the totals that use this
    // filter.
    if (extensions.empty() || !record.item) return false;
    const std::string name = record.item->GetName();
    if (name.size() < 3) return false;
    // The comparison is exact: "CLIP.MP4" yields "MP4", which matches an entry "MP4" but not "mp4"
    // or ".MP4". Entries of another length can never match.
    const std::string last = name.substr(name.size() - 3);
    for (const std::string& e : extensions)
        if (e == last) return true;
    return false;
}

// The bytes of the items whose records the predicate picks.
template <class Pick>
int64_t sumItemSizes(const KXCameraFileList& records, Pick pick) {
    int64_t bytes = 0;
    for (const auto& r : records)
        if (pick(*r)) bytes += static_cast<int64_t>(CameraItemSize(r->item));
    return bytes;
}

}  // namespace

// The two flags belong to the caller and are kept by reference to be read live, so they have to
// outlive this object.
CameraMediaList::CameraMediaList(std::string deviceId, IDeviceServiceClientSendDelegate* send,
                                 const std::atomic<bool>& destroying, const std::atomic<bool>& doneDeletingMedia)
    : m_deviceId(std::move(deviceId)), m_send(send), m_destroying(destroying), m_doneDeletingMedia(doneDeletingMedia) {}

void CameraMediaList::add(KavexDevice::KXCameraItem* item) {
    KX_DEVICE_LOG_INFO(m_deviceId, "Add Media Info");
    if (!item) return;
    const std::string name = item->GetName();
    // The kind is derived from the file name alone, by way of a file URI.
    const int32_t kind = GetMediaKind(makeFileURI(name));
    if (kind == MediaKind::NotMedia) {
        KX_DEVICE_LOG_INFO(m_deviceId, "%s: Media Item %s is not a Kavex item - ignoring",
                           "KavexDeviceService::CameraStateMachineObj::AddMediaInfo", name.c_str());
        return;
    }
    auto record = std::make_unique<KXCameraFileDTO>(item);
    record->kind = kind;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // There is no check for duplicates: adding the same item twice makes two records, and both
        // are counted.
        m_mediaList.push_back(std::move(record));
    }
    KX_DEVICE_LOG_INFO(m_deviceId, "Added %s.", name.c_str());
}

// Collects candidates for CollectDeleteBatch. Being listed here does not delete an item: it must
// also belong to a transferred file.
void CameraMediaList::addToDeleteList(KavexDevice::KXCameraItem* item) {
    if (!item) return;
    const std::string name = item->GetName();
    if (GetMediaKind(makeFileURI(name)) == MediaKind::NotMedia) {
        KX_DEVICE_LOG_INFO(m_deviceId, "%s: Media Item %s is not a Kavex item - ignoring",
                           "KavexDeviceService::CameraStateMachineObj::AddMediaInfoToDeleteList", name.c_str());
        return;
    }
    KX_DEVICE_LOG_INFO(m_deviceId, "Add Media Info to Delete List (%s)", name.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Keeps the bare pointer, so the item must remain valid for as long as the list can still be
    // read.
    m_deleteList.push_back(item);
}

// Only changes the state to Deleted; the record stays in the list so that filesDeleted() can count
// it. Once deleting is done, further calls are ignored.
void CameraMediaList::markRemoved(KavexDevice::KXCameraItem* item) {
    if (m_doneDeletingMedia.load()) {
        KX_DEVICE_LOG_WARNING(m_deviceId, "RemoveMediaInfo return because m_doneDeletingMedia == true.");
        return;
    }
    KX_DEVICE_LOG_INFO(m_deviceId, "Remove Media Info");
    if (!item) return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto& record : m_mediaList) {
        if (m_destroying.load()) return;
        // Matches by pointer, not by name, and goes on after a hit so that duplicate records of
        // one item are all marked.
        if (record->item != item) continue;
        record->state = FileState::Deleted;
        KX_DEVICE_LOG_INFO(m_deviceId, "Marked %s for deletion.", item->GetName().c_str());
    }
}

// Returns the records to their state before a transfer without dropping them from the list.
void CameraMediaList::resetStates() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto& record : m_mediaList) {
        if (m_destroying.load()) return;
        record->state = FileState::Discovered;
        record->bytesTransferred = 0;
        // TimeLapse and Burst both fall back to the common kind MultiShot; other kinds are kept.
        if (record->kind == MediaKind::TimeLapse || record->kind == MediaKind::Burst) record->kind = MediaKind::MultiShot;
    }
    m_failedFiles.clear();
}

void CameraMediaList::Clear() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_failedFiles.clear();
    m_deleteList.clear();
    // Destroys the records, so pointers handed out earlier by filesInStateExcluding or
    // transferredVideos become invalid here.
    m_mediaList.clear();
}

int64_t CameraMediaList::discoveredCount() {
    int64_t n = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (const auto& r : m_mediaList)
            if (r->state == FileState::Discovered) ++n;
    }
    KX_DEVICE_LOG_INFO(m_deviceId, "Get Total Discovered Count returned %lld.", static_cast<long long>(n));
    return n;
}

// Counts the files that are waiting or done; Deleted records and those in other states are left
// out.
int64_t CameraMediaList::discoveredOrTransferredCount() {
    int64_t n = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (const auto& r : m_mediaList)
            if (r->state == FileState::Discovered || r->state == FileState::Transferred ||
                r->state == FileState::PreviouslyTransferred)
                ++n;
    }
    KX_DEVICE_LOG_INFO(m_deviceId, "Get Total Discovered or Transferred Count returned %lld.",
                       static_cast<long long>(n));
    return n;
}

int64_t CameraMediaList::discoveredMediaSize() {
    int64_t bytes;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        bytes = sumItemSizes(m_mediaList, [](const KXCameraFileDTO& r) { return r.state == FileState::Discovered; });
    }
    KX_DEVICE_LOG_INFO(m_deviceId, "Get Total Discovered Media Size returned %lld.", static_cast<long long>(bytes));
    return bytes;
}

// Leaves out only PreviouslyTransferred files. Those transferred in this round still count, so the
// total does not shrink as the transfer advances.
int64_t CameraMediaList::mediaSizeToOffload() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return sumItemSizes(m_mediaList,
                        [](const KXCameraFileDTO& r) { return r.state != FileState::PreviouslyTransferred; });
}

uint32_t CameraMediaList::filesOffloaded() {
    const uint32_t n = countInState(FileState::PreviouslyTransferred) + countInState(FileState::Transferred);
    KX_DEVICE_LOG_INFO(m_deviceId, "Get Total Files Offloaded returned %u.", n);
    return n;
}

uint32_t CameraMediaList::filesDeleted() {
    const uint32_t n = countInState(FileState::Deleted);
    KX_DEVICE_LOG_INFO(m_deviceId, "Get Total Files Deleted returned %u.", n);
    return n;
}

uint32_t CameraMediaList::countInState(int32_t state) { return countInStateExcluding(state, {}); }

// The returned pointers refer to records owned by m_mediaList. Adding files does not move the
// records, but Clear() destroys them, and the lock no longer protects them once this returns.
std::vector<KXCameraFileDTO*> CameraMediaList::filesInStateExcluding(int32_t state,
                                                                       const std::vector<std::string>& extensions) {
    std::vector<KXCameraFileDTO*> out;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& r : m_mediaList) {
        if (m_destroying.load()) break;
        if (r->state == state && !excludedByExtension(*r, extensions)) out.push_back(r.get());
    }
    return out;
}

uint32_t CameraMediaList::countInStateExcluding(int32_t state, const std::vector<std::string>& extensions) {
    // Uses the same filter as the list of files, so the two agree on what matches; with no
    // extensions given, the state alone decides.
    return static_cast<uint32_t>(filesInStateExcluding(state, extensions).size());
}

uint32_t CameraMediaList::discoveredCountExcluding(const std::vector<std::string>& extensions) {
    return countInStateExcluding(FileState::Discovered, extensions);
}

uint32_t CameraMediaList::transferredCountExcluding(const std::vector<std::string>& extensions) {
    return countInStateExcluding(FileState::Transferred, extensions);
}

uint32_t CameraMediaList::fileCountExcluding(const std::vector<std::string>& extensions) {
    uint32_t n = 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& r : m_mediaList) {
        if (m_destroying.load()) break;
        if (!excludedByExtension(*r, extensions)) ++n;
    }
    return n;
}

// Builds the whole list just to take its size, so a caller that needs the files as well can call
// transferredVideos() once instead.
uint32_t CameraMediaList::transferredVideoCount() { return static_cast<uint32_t>(transferredVideos().size()); }

std::vector<KXCameraFileDTO*> CameraMediaList::transferredVideos() {
    std::vector<KXCameraFileDTO*> out;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& r : m_mediaList) {
        if (m_destroying.load()) break;
        if (r->kind == MediaKind::Video && r->state == FileState::Transferred) out.push_back(r.get());
    }
    return out;
}

void CameraMediaList::sort() {
    static const char* const kName = "KavexDeviceService::CameraStateMachineObj::SortFileList";
    KX_DEVICE_LOG_INFO(m_deviceId, "%s", kName);
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        SortMediaFiles(m_mediaList);
    }
    KX_DEVICE_LOG_INFO(m_deviceId, "%s - done", kName);
}

// Reports how far listing the card has come, preferring the file count and falling back on bytes.
// With 200 files expected and 50 listed, the fraction is 0.25. With no file count, capacity 1000,
// free space 600 and 100 bytes listed, it is 100 of 400 used, again 0.25.
void CameraMediaList::sendEnumerationProgress(uint64_t fileCount, uint64_t maxCapacity, uint64_t freeSpaceInBytes) {
    if (!m_send) return;
    KXMessageBus::DeviceService::KXEnumerationProgressMsg message;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const uint64_t count = m_mediaList.size();
        // Locks m_mutex a second time on this thread, which works only because the mutex is
        // recursive.
        const int64_t bytes = mediaSizeToOffload();
        // A card that reports more free than total space has used nothing.
        const uint64_t used = maxCapacity > freeSpaceInBytes ? maxCapacity - freeSpaceInBytes : 0;
        double fraction = 0;
        // A file count below the number already listed cannot be right as a total, so it is
        // treated like a missing one.
        if (fileCount != 0 && fileCount >= count) {
            fraction = static_cast<double>(count) / static_cast<double>(fileCount);
        } else {
            // Nothing is sent when no space is in use or when more bytes are listed than the card
            // has in use, as the fraction would be undefined or above 1.
            if (used == 0 || used < static_cast<uint64_t>(bytes)) return;
            fraction = static_cast<double>(bytes) / static_cast<double>(used);
        }
        // Sends only when the whole percentage rises: after 0.25, a fraction of 0.258 is still 25
        // and is dropped, while 0.265 gives 26 and goes out. Progress therefore never steps back.
        if (std::floor(fraction * 100) <= std::floor(m_lastEnumerationProgress * 100)) return;
        m_lastEnumerationProgress = fraction;
        message.setDeviceId(m_deviceId);
        message.setDeleteCount(static_cast<int64_t>(m_deleteList.size()));
        message.setMediaBytes(bytes);
        message.setMediaCount(static_cast<int64_t>(count));
        message.setTotalBytes(static_cast<int64_t>(used));
        message.setTotalItems(static_cast<int64_t>(fileCount));
    }
    // Sent after the lock is released, so a slow receiver does not block other users of the lists.
    m_send->SendMessage(&message, 0);
}

std::vector<KavexDevice::KXCameraItem*> CameraMediaList::CollectDeleteBatch() {
    std::vector<KavexDevice::KXCameraItem*> batch;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::map<std::string, KavexDevice::KXCameraItem*> byName;
    for (KavexDevice::KXCameraItem* item : m_deleteList) {
        if (!item) continue;
        const std::string name = item->GetName();
        KX_LOG_INFO("Add file %s to map\n", name.c_str());
        // If two listed items share a name, the later one replaces the earlier, so at most one of
        // them reaches the batch.
        byName[name] = item;
    }
    auto takeSidecar = [&](const std::string& key) {
        auto it = byName.find(key);
        if (it == byName.end()) return;
        KX_LOG_INFO("Delete file %s\n", it->second->GetName().c_str());
        batch.push_back(it->second);
        // Removing the entry keeps a companion from entering the batch twice when two media files
        // share a base name, such as a photo and its raw version.
        byName.erase(it);
    };
    for (const auto& record : m_mediaList) {
        if (record->state != FileState::Transferred || !record->item) continue;
        const std::string name = record->item->GetName();
        KX_LOG_INFO("Delete file %s\n", name.c_str());
        batch.push_back(record->item);
        // Cuts four characters, the dot and a three-letter extension; a shorter name is used
        // whole.
        const std::string base = name.size() < 4 ? name : name.substr(0, name.size() - 4);
        takeSidecar(base + ".THM");
        takeSidecar(base + ".LRV");
    }
    return batch;
}

}  // namespace KavexDeviceService
