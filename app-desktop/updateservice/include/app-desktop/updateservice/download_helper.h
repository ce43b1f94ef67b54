#pragma once
// Every HTTP transfer of the update service: a GET of a URL into a data writer,
// with a progress target that can stop it, and a HEAD that reports the size of
// a remote file. Only https is spoken (redirects too, and only a few), the peer
// and its host name are always verified, and every transfer has a connect
// time-out and a low-speed limit, so no transfer can hang its thread. A GET
// answered with anything but 2xx fails: an error page never becomes data.
//
// Codes of the returned chains:
//   30010 the file writer found no file name in the URL
//   30011 the transfer failed (libcurl's text, or the HTTP status it got), was
//         stopped by its progress target, was refused (not https), or a write failed
//   30012 no transfer handle
//   30014 the writer could not prepare for the URL (wraps the writer's error)
//   30016 HEAD: the answer was not 200, or gave no length
//   30017 HEAD: the length is 0
// A helper is used by one thread at a time; libcurl's global set-up is the
// process's business.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/return_code.h"

// Bounds of every transfer; {} gives the defaults.
struct DownloadSettings {
    // The trusted authorities. Empty: "curl-ca-bundle.crt" in the certificates
    // folder when it is there, else the system store.
    std::string caFile;
    long connectTimeoutSeconds = 30;
    // Slower than lowSpeedLimitBytes per second for this long is a stall.
    long lowSpeedTimeSeconds = 60;
    long lowSpeedLimitBytes = 1;
    long maxRedirects = 5;
};

// Follows a transfer. cancelRequested may be set from any thread; the transfer
// stops at its next progress call.
class DownloadProgressCallbackBase {
public:
    virtual ~DownloadProgressCallbackBase() = default;
    // Byte counts as the transfer reports them, the elapsed seconds and the
    // average download speed in KiB/s. Non-zero stops the transfer.
    virtual int DownloadProgressCallback(int64_t total, int64_t now, int64_t uploadTotal, int64_t uploadNow,
                                         double elapsedSeconds, double speedKiBps) = 0;

    std::atomic<bool> cancelRequested{false};
};

// What a writer hands the transfer: where the bytes of the current transfer
// go. The memory writer's fields are the buffer and the byte count, the file
// writer's the file (null until the first block) and its path.
struct DownloadWriteRecord {
    std::string* buffer = nullptr;
    FILE* file = nullptr;
    std::string path;
    size_t byteCount = 0;
};

class DownloadDataWriterBaseObj {
public:
    virtual ~DownloadDataWriterBaseObj() = default;
    // Takes one block of size x count bytes into the record; returns the bytes
    // taken, or -1 to fail the transfer.
    virtual int64_t DataWriterCallback(const char* data, size_t size, size_t count, DownloadWriteRecord* record) = 0;
    // Prepares for the URL before any transfer.
    virtual KXReturnCode PreProcessURL(const std::string& url);
    // The record the transfer writes through (the writer's own).
    virtual DownloadWriteRecord* GetWriteTarget() { return &m_record; }
    // After the transfer: releases what the record holds open; a failure fails
    // the download (a file whose last bytes could not be written, say).
    virtual KXReturnCode Finish();

protected:
    DownloadWriteRecord m_record;
};

// Collects the body in memory, refusing more than maxBytes: the bodies come
// from the network, and an answer without end must not take the memory.
class MemoryDataWriterObj : public DownloadDataWriterBaseObj {
public:
    explicit MemoryDataWriterObj(size_t maxBytes = 64u << 20) : m_maxBytes(maxBytes) { m_record.buffer = &m_body; }
    MemoryDataWriterObj(const MemoryDataWriterObj&) = delete;  // the record points at the body
    MemoryDataWriterObj& operator=(const MemoryDataWriterObj&) = delete;
    int64_t DataWriterCallback(const char* data, size_t size, size_t count, DownloadWriteRecord* record) override;
    const std::string& body() const { return m_body; }
    size_t byteCount() const { return m_record.byteCount; }

private:
    size_t m_maxBytes;
    std::string m_body;
};

// Writes the body to a file: the destination itself (destinationIsFile), or the
// child of the destination folder named by the URL's last component. The file is
// made (mode 0600, never through a symbolic link) with the first block, so an
// empty body leaves no file. Serves one transfer.
class FileDataWriterObj : public DownloadDataWriterBaseObj {
public:
    FileDataWriterObj(KavexFileURI destination, bool destinationIsFile);
    ~FileDataWriterObj() override;
    KXReturnCode PreProcessURL(const std::string& url) override;
    // Points the record's path at the destination's absolute path.
    DownloadWriteRecord* GetWriteTarget() override;
    int64_t DataWriterCallback(const char* data, size_t size, size_t count, DownloadWriteRecord* record) override;
    KXReturnCode Finish() override;
    const KavexFileURI& destination() const { return m_destination; }

private:
    KavexFileURI m_destination;
    bool m_destinationIsFile;
    bool m_failed = false;
};

class DownloadHelper {
public:
    explicit DownloadHelper(DownloadSettings settings = DownloadSettings());
    virtual ~DownloadHelper() = default;
    DownloadHelper(const DownloadHelper&) = delete;
    DownloadHelper& operator=(const DownloadHelper&) = delete;

    // Not owned; may be null. Set before a transfer.
    void setProgressTarget(DownloadProgressCallbackBase* target) { m_progressTarget = target; }
    DownloadProgressCallbackBase* progressTarget() const { return m_progressTarget; }

    // GETs the URL into the writer, blocking until the transfer ends; code 0 when
    // it completed with a 2xx answer.
    KXReturnCode Download(const std::string& url, const std::shared_ptr<DownloadDataWriterBaseObj>& writer);
    // HEAD: the remote size into size (left alone unless the answer gives one).
    static KXReturnCode GetRemoteFileSize(const std::string& url, uint64_t& size,
                                          const DownloadSettings& settings = DownloadSettings(),
                                          DownloadProgressCallbackBase* progressTarget = nullptr);

    // The HTTP status of this helper's last transfer; 0 when none came.
    long lastStatus() const { return m_lastStatus; }
    // True for an "https://" URL with a host.
    static bool isHttpsUrl(const std::string& url);

private:
    DownloadSettings m_settings;
    DownloadProgressCallbackBase* m_progressTarget = nullptr;
    std::shared_ptr<DownloadDataWriterBaseObj> m_writer;
    long m_lastStatus = 0;
};

namespace DownloadCode {
constexpr int32_t kNoFileName = 30010;
constexpr int32_t kTransferFailed = 30011;
constexpr int32_t kNoHandle = 30012;
constexpr int32_t kPreProcessFailed = 30014;
constexpr int32_t kNotFound = 30016;
constexpr int32_t kZeroLength = 30017;
}  // namespace DownloadCode
