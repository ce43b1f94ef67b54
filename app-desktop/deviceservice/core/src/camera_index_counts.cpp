/*
 * Keeps one set of media and byte counters per id, shared through a single instance. ResetCounts
 * must create an id's record first; the add, increment and decrement methods go through change(),
 * which drops an update for an id without a record. One mutex guards the map and the counters in
 * it. Readers get a copy from Snapshot, so no reference to live counters leaves the class.
 */
#include "app-desktop/deviceservice/core/camera_index_counts.h"

namespace KavexDeviceService {

KXCameraIndexCounts& KXCameraIndexCounts::instance() {
    static KXCameraIndexCounts registry;
    return registry;
}

// Runs f on the record while m_mutex is held. The mutex is not recursive, so f must not call
// another method of this class. An unknown id is skipped, not created, so a late update cannot
// bring back a record that DeleteCounts removed.
template <typename F>
void KXCameraIndexCounts::change(const std::string& id, F&& f) {
    if (id.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_counts.find(id);
    if (it != m_counts.end()) f(*it->second);
}

void KXCameraIndexCounts::ResetCounts(const std::string& id) {
    if (id.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an existing record as well, so a second call for the same id starts over from a
    // fresh CameraCounts.
    m_counts[id] = std::make_unique<CameraCounts>();
}

void KXCameraIndexCounts::DeleteCounts(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counts.erase(id);
}

CameraCounts KXCameraIndexCounts::Snapshot(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_counts.find(id);
    // An unknown id reads the same as a freshly reset record; HasCounts tells the two apart.
    return it == m_counts.end() ? CameraCounts() : *it->second;
}

bool KXCameraIndexCounts::HasCounts(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts.count(id) != 0;
}

void KXCameraIndexCounts::AddTransferredBytes(const std::string& id, uint64_t n) {
    change(id, [n](CameraCounts& c) { c.transferredBytes += n; });
}
void KXCameraIndexCounts::AddPreviouslyTransferredBytes(const std::string& id, uint64_t n) {
    change(id, [n](CameraCounts& c) { c.previouslyTransferredBytes += n; });
}
void KXCameraIndexCounts::IncrementPreviouslyTransferredFiles(const std::string& id) {
    change(id, [](CameraCounts& c) { ++c.previouslyTransferredFiles; });
}
void KXCameraIndexCounts::IncrementPhotos(const std::string& id) { change(id, [](CameraCounts& c) { ++c.photos; }); }
void KXCameraIndexCounts::IncrementVideos(const std::string& id) { change(id, [](CameraCounts& c) { ++c.videos; }); }
void KXCameraIndexCounts::IncrementBursts(const std::string& id) { change(id, [](CameraCounts& c) { ++c.bursts; }); }
void KXCameraIndexCounts::IncrementTimeLapses(const std::string& id) {
    change(id, [](CameraCounts& c) { ++c.timeLapses; });
}
void KXCameraIndexCounts::IncrementChapteredVideos(const std::string& id) {
    change(id, [](CameraCounts& c) { ++c.chapteredVideos; });
}
void KXCameraIndexCounts::IncrementGroupedVideos(const std::string& id) {
    change(id, [](CameraCounts& c) { ++c.groupedVideos; });
}
void KXCameraIndexCounts::IncrementAudioFiles(const std::string& id) {
    change(id, [](CameraCounts& c) { ++c.audioFiles; });
}
void KXCameraIndexCounts::IncrementRawPhotos(const std::string& id) {
    change(id, [](CameraCounts& c) { ++c.rawPhotos; });
}
void KXCameraIndexCounts::IncrementSesFiles(const std::string& id) {
    change(id, [](CameraCounts& c) { ++c.sesFiles; });
}
void KXCameraIndexCounts::DecrementVideos(const std::string& id) {
    change(id, [](CameraCounts& c) {
        // A decrement at 0 leaves 0, so the count cannot wrap or turn negative.
        if (c.videos > 0) --c.videos;
    });
}

}  // namespace KavexDeviceService
