#pragma once
// What one offload of a camera copied, per camera, for the import-finished
// analytics report: bytes and file counts by kind, and what was already at the
// destination. One process-wide registry keyed by the device id; an empty id
// or one without a record changes nothing and reads 0. Thread-safe (one mutex).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace KavexDeviceService {

class CameraCounts {
public:
    virtual ~CameraCounts() = default;
    uint64_t transferredBytes = 0;
    int32_t photos = 0;
    int32_t videos = 0;
    int32_t bursts = 0;
    int32_t timeLapses = 0;
    int32_t chapteredVideos = 0;
    int32_t groupedVideos = 0;
    int32_t audioFiles = 0;
    int32_t rawPhotos = 0;
    int32_t sesFiles = 0;
    uint64_t previouslyTransferredBytes = 0;
    int32_t previouslyTransferredFiles = 0;
};

class KXCameraIndexCounts {
public:
    static KXCameraIndexCounts& instance();
    virtual ~KXCameraIndexCounts() = default;

    void ResetCounts(const std::string& id);
    void DeleteCounts(const std::string& id);
    // A copy of the camera's record (all zero without one).
    CameraCounts Snapshot(const std::string& id);

    void AddTransferredBytes(const std::string& id, uint64_t n);
    void AddPreviouslyTransferredBytes(const std::string& id, uint64_t n);
    void IncrementPreviouslyTransferredFiles(const std::string& id);
    void IncrementPhotos(const std::string& id);
    void IncrementVideos(const std::string& id);
    void IncrementBursts(const std::string& id);
    void IncrementTimeLapses(const std::string& id);
    void IncrementChapteredVideos(const std::string& id);
    void IncrementGroupedVideos(const std::string& id);
    void IncrementAudioFiles(const std::string& id);
    void IncrementRawPhotos(const std::string& id);
    void IncrementSesFiles(const std::string& id);
    // Never below 0.
    void DecrementVideos(const std::string& id);

    uint64_t GetTransferredBytes(const std::string& id) { return Snapshot(id).transferredBytes; }
    uint64_t GetPreviouslyTransferredBytes(const std::string& id) { return Snapshot(id).previouslyTransferredBytes; }
    int32_t GetPhotos(const std::string& id) { return Snapshot(id).photos; }
    int32_t GetVideos(const std::string& id) { return Snapshot(id).videos; }
    int32_t GetBursts(const std::string& id) { return Snapshot(id).bursts; }
    int32_t GetTimeLapses(const std::string& id) { return Snapshot(id).timeLapses; }
    int32_t GetChapteredVideos(const std::string& id) { return Snapshot(id).chapteredVideos; }
    int32_t GetGroupedVideos(const std::string& id) { return Snapshot(id).groupedVideos; }
    int32_t GetAudioFiles(const std::string& id) { return Snapshot(id).audioFiles; }
    int32_t GetRawPhotos(const std::string& id) { return Snapshot(id).rawPhotos; }
    int32_t GetSesFiles(const std::string& id) { return Snapshot(id).sesFiles; }
    int32_t GetPreviouslyTransferredFiles(const std::string& id) { return Snapshot(id).previouslyTransferredFiles; }
    bool HasCounts(const std::string& id);

private:
    template <typename F>
    void change(const std::string& id, F&& f);

    std::mutex m_mutex;  // guards m_counts
    std::map<std::string, std::unique_ptr<CameraCounts>> m_counts;
};

}  // namespace KavexDeviceService
