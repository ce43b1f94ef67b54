#pragma once
// The three callbacks the share worker gives every media file it prepares.
// Through them a file's state changes become the next step of its job (a
// transcoded file is queued for upload, the last uploaded file confirms the
// job's completion, an error aborts the rest of the job), and its progress
// reaches the requester, aggregated over the item or its collection.
//
// Each object holds its file weakly (the file holds the callbacks) and calls
// in on the thread that changed the file; the handlers take no lock of their
// own. The progress object keeps its throttle state; one file calls it from
// one thread at a time.
#include <cstdint>
#include <memory>

#include "sdk-core/messages/share.h"

namespace kxshare {

class MediaFile;
class ShareServiceImpl;
class SingleUploadItem;
class UploadItem;

namespace ShareServiceCallbacks {

class ItemStatusCallback {
public:
    ItemStatusCallback(const std::shared_ptr<MediaFile>& file, ShareServiceImpl* worker)
        : m_file(file), m_worker(worker) {}
    void invoke(uint32_t state, uint32_t error);
    void reportStatus(int state, int error);

private:
    void handleTranscodedState(const std::shared_ptr<MediaFile>& file, const std::shared_ptr<SingleUploadItem>& item);
    void handleUploadingState(const std::shared_ptr<MediaFile>& file, const std::shared_ptr<SingleUploadItem>& item);
    void handleUploadedState(const std::shared_ptr<MediaFile>& file, const std::shared_ptr<SingleUploadItem>& item);
    void handleErrorState(const std::shared_ptr<MediaFile>& file, const std::shared_ptr<SingleUploadItem>& item,
                          int error);

    std::weak_ptr<MediaFile> m_file;
    ShareServiceImpl* m_worker;
};

class ItemProgressCallback {
public:
    ItemProgressCallback(const std::shared_ptr<MediaFile>& file, ShareServiceImpl* worker)
        : m_file(file), m_worker(worker) {}
    void invoke(double bytesDone, double bytesTotal);
    void reportProgress(double done, double total);

private:
    std::weak_ptr<MediaFile> m_file;
    ShareServiceImpl* m_worker;
    double m_lastPercent = 0;
    double m_lastReportedBytes = 0;
    double m_speedSampleBytes = 0;
    uint64_t m_lastForwardedBytes = 0;
    bool m_speedStarted = false;
};

class ItemTranscodeProgressCallback {
public:
    ItemTranscodeProgressCallback(const std::shared_ptr<MediaFile>& file, ShareServiceImpl* worker)
        : m_file(file), m_worker(worker) {}
    void invoke();

private:
    std::weak_ptr<MediaFile> m_file;
    ShareServiceImpl* m_worker;
};

// Gives the file a fresh set of the three callbacks, bound to it and worker.
void installItemCallbacks(const std::shared_ptr<MediaFile>& file, ShareServiceImpl* worker);

}  // namespace ShareServiceCallbacks
}  // namespace kxshare
