#pragma once
// The three callbacks the share worker gives every media file it prepares.
// Through them a file's state changes become the next step of its job (a
// transcoded file is queued for upload, the last uploaded file confirms the
// job's completion, an error aborts the rest of the job), and its progress
// reaches the requester, aggregated over the item or its collection.
//
// Each object holds its file weakly (the file holds the callbacks) and calls
// in on the thread that changed the file; the handlers take no lock of their
// own. They are the call objects of the share records: a clone is a copy with
// every field, so each file's progress object keeps a throttle state of its
// own; one file calls it from one thread at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "sdk-core/messages/share.h"

namespace kxshare {

class MediaFile;
class ShareServiceImpl;
class SingleUploadItem;
class UploadItem;

namespace ShareServiceCallbacks {

class ItemStatusCallback : public GlobalCallerCallType_uint32_uint32_string {
public:
    ItemStatusCallback(const std::shared_ptr<MediaFile>& file, ShareServiceImpl* worker)
        : m_file(file), m_worker(worker) {}
    void invoke(uint32_t state, uint32_t error, const std::string& text) const override;
    ItemStatusCallback* clone() const override { return new ItemStatusCallback(*this); }
    void reportStatus(int state, int error) const;

private:
    void handleTranscodedState(const std::shared_ptr<MediaFile>& file,
                               const std::shared_ptr<SingleUploadItem>& item) const;
    void handleUploadingState(const std::shared_ptr<MediaFile>& file,
                              const std::shared_ptr<SingleUploadItem>& item) const;
    void handleUploadedState(const std::shared_ptr<MediaFile>& file,
                             const std::shared_ptr<SingleUploadItem>& item) const;
    void handleErrorState(const std::shared_ptr<MediaFile>& file, const std::shared_ptr<SingleUploadItem>& item,
                          int error) const;

    std::weak_ptr<MediaFile> m_file;
    ShareServiceImpl* m_worker;
};

class ItemProgressCallback : public GlobalCallerCallType_double_double_string {
public:
    ItemProgressCallback(const std::shared_ptr<MediaFile>& file, ShareServiceImpl* worker)
        : m_file(file), m_worker(worker) {}
    void invoke(double bytesDone, double bytesTotal, const std::string& text) const override;
    ItemProgressCallback* clone() const override { return new ItemProgressCallback(*this); }
    void reportProgress(double done, double total) const;

private:
    std::weak_ptr<MediaFile> m_file;
    ShareServiceImpl* m_worker;
    // The throttle and speed state: what a call changes.
    mutable double m_lastPercent = 0;
    mutable double m_lastReportedBytes = 0;
    mutable double m_speedSampleBytes = 0;
    mutable uint64_t m_lastForwardedBytes = 0;
    mutable bool m_speedStarted = false;
};

class ItemTranscodeProgressCallback : public GlobalCallerCallType_double_string {
public:
    ItemTranscodeProgressCallback(const std::shared_ptr<MediaFile>& file, ShareServiceImpl* worker)
        : m_file(file), m_worker(worker) {}
    void invoke(double progress, const std::string& text) const override;
    ItemTranscodeProgressCallback* clone() const override { return new ItemTranscodeProgressCallback(*this); }

private:
    std::weak_ptr<MediaFile> m_file;
    ShareServiceImpl* m_worker;
};

// Gives the file a fresh set of the three callbacks, bound to it and worker.
void installItemCallbacks(const std::shared_ptr<MediaFile>& file, ShareServiceImpl* worker);

}  // namespace ShareServiceCallbacks
}  // namespace kxshare
