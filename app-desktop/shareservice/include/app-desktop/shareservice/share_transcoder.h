#pragma once
// The share transcoder: writes an export job for a media file that a
// destination needs in another form (a smaller MP4, a JPEG still, or one MP4
// made from the photos of a multi-shot medium), runs it as an export-worker
// job, waits for its end, and puts the camera's metadata track back into MP4
// results. Outputs live in "uploadtemp" under the application-data folder.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/gcore/thread.h"
#include "sdk-core/msgbus/worker_manager.h"

class KXMsgBus;

namespace kxshare {

class MediaFile;

class ShareTranscoderCallbackInterface {
public:
    virtual ~ShareTranscoderCallbackInterface() = default;
    virtual void onTranscodeProgress(double done, double total) = 0;
};

struct TranscodeParameters {
    int Height = 0;
    int Width = 0;
    int Bitrate = 0;  // bits per second
    std::string Rotation;
    std::string TargetPath;  // a name inside "uploadtemp"
    std::string MergePath;   // likewise; empty: no merge
    std::string TelemetryJSON;
    std::vector<std::string> sources;  // the first one gives the metadata track
    int FramerateNumerator = 0;
    int FramerateDenominator = 0;
    int Multishot = 0;
    int SourceMediaType = 0;  // 0 a single photo
    std::shared_ptr<MediaFile> mediaFile;
    std::string toString() const;
};

struct TranscodeResult {
    int Error = 0;  // 0 done, 1 cancelled, 3 failed, 5 not enough free space
    std::string TargetFilepath;
    std::string NativeTranscoderError;
    std::string toString() const;
};

class ShareTranscoderInterface {
public:
    virtual ~ShareTranscoderInterface() = default;
    virtual TranscodeResult Transcode(const TranscodeParameters& parameters) = 0;
    // 0 when the command was sent, 3 otherwise.
    virtual int cancel() = 0;
    virtual int resume() = 0;
    virtual int pause() = 0;
    virtual bool deletesOwnOutputs() { return false; }
    virtual int deleteOutput(const std::string&) { return 2; }
    virtual void setCallback(ShareTranscoderCallbackInterface* callback) = 0;
    virtual void clearCallback() = 0;
};

// Builds the export job's text from one of three fixed jobs: A (an MP4 of a
// video or of a multi-shot medium), B (a JPEG of a JPEG), C (a JPEG of a video).
class HeadlessExportJobber {
public:
    enum Kind { kStill = 0, kVideo = 1, kMultishot = 2 };
    explicit HeadlessExportJobber(int jobKind) : kind(jobKind) {}
    virtual ~HeadlessExportJobber() = default;
    // Empty when there is no file path or no export path: the job is built as a
    // document, so there is no half-filled template to hand out, and the worker
    // fails an empty job as it would one naming no file.
    std::string buildJobText() const;

    int kind;
    int height = 240;
    int width = 360;
    int gilMode = 1;
    int bitrate = 10000000;
    std::string rotation = "none";
    std::vector<std::string> filePaths;
    std::string exportPath;
    std::string telemetryJSON;
    bool attachTelemetry = false;
};

// "autodetermine", "cpu", "opengl", "opencl".
const char* gilRunModeName(int mode);

class ShareTranscoderMsgBus : public ShareTranscoderInterface, public WorkerCallbackInterface {
public:
    static constexpr uint64_t kSpareBytes = 500000000;
    static constexpr int kDefaultSilenceLimitMs = 10 * 60 * 1000;

    // uploadFolder: where outputs go; empty means "uploadtemp" under the
    // application-data folder. The folder is emptied and created here.
    // silenceLimitMs: a job with neither progress nor status for this long is
    // given up (cancel command, Error 3).
    explicit ShareTranscoderMsgBus(KXMsgBus* bus, std::string uploadFolder = std::string(),
                                   int silenceLimitMs = kDefaultSilenceLimitMs);
    ~ShareTranscoderMsgBus() override;

    TranscodeResult Transcode(const TranscodeParameters& parameters) override;
    int cancel() override;
    int resume() override;
    int pause() override;
    void setCallback(ShareTranscoderCallbackInterface* callback) override;
    void clearCallback() override;

    void onJobProgress(const std::string& jobId, double done, double total) override;
    void onJobStatus(const std::string& jobId, int status) override;

    const std::string& uploadFolder() const { return m_uploadFolder; }
    // Free bytes where the outputs go; tests replace it.
    std::function<uint64_t()> freeBytes;
    KXMsgBusClientWorkerManager& workerManager() { return *m_workerManager; }

private:
    std::string m_uploadFolder;
    const int m_silenceLimitMs;
    // The worker manager holds the process's bus (not owned) and is the only
    // user of it here, so no second pointer to the bus is kept.
    std::unique_ptr<KXMsgBusClientWorkerManager> m_workerManager;
    std::atomic<ShareTranscoderCallbackInterface*> m_callback{nullptr};
    int m_gilMode = 1;
    gcore::Mutex m_transcodeLock;  // recursive, as gcore's are
    gcore::Mutex m_statusLock;     // recursive; guards the members below
    gcore::Condition m_statusChanged;
    gcore::Condition m_jobEnded;
    std::string m_currentJobId;
    int m_jobStatus = 0;
    bool m_finalStatus = false;
    std::chrono::steady_clock::time_point m_lastHeard;
    double m_lastReportedPercent = 0;  // the current job's progress throttle
};

}  // namespace kxshare
