#pragma once
// One export job at a time for a page: the job goes to the host's job
// dispatcher as an "exporter_worker" job and its progress and status come
// back to the callback. Only reports of the current job reach the callback:
// a late status of a job that was cancelled or replaced is ignored.
//
// Threads: the operations on the GUI thread; progress and status on the
// dispatch client's event thread. m_mutex guards the job text and id; no
// callback or dispatcher call is made while it is held.
#include <memory>
#include <mutex>
#include <string>

#include "sdk-core/msgbus/worker_manager.h"

class ExportServiceCallback {
public:
    virtual void exportProgress(double numerator, double denominator) = 0;
    virtual void exportInProgress() = 0;
    virtual void exportCancelled() = 0;
    virtual void exportSucceeded() = 0;
    virtual void exportFailed() = 0;

protected:
    ~ExportServiceCallback() = default;
};

class ExportServiceMsgBusProxy : public WorkerCallbackInterface {
public:
    static constexpr const char* kComponent = "exporter_worker";

    // callback is not owned and must outlive the proxy.
    ExportServiceMsgBusProxy(KXMsgBus* bus, ExportServiceCallback* callback);
    // Cancels a current job first.
    ~ExportServiceMsgBusProxy();
    ExportServiceMsgBusProxy(const ExportServiceMsgBusProxy&) = delete;
    ExportServiceMsgBusProxy& operator=(const ExportServiceMsgBusProxy&) = delete;

    // Cancels a current job, stores the job text: 0, or 2 when it is empty.
    int exportMedia(const std::string& json);
    // Resumes the current job (0) or starts a new one (1 when the dispatcher
    // gave a job id, else 0). Without a job text nothing is sent: 2.
    int startExport();
    // 1 when no job is current, else 0.
    int cancelExport();
    int pauseExport();

    std::string currentJobId();

    // The job callback's progress and status, under the names the bus framework gives them.
    void onJobProgress(const std::string& jobId, double numerator, double denominator) override;
    void onJobStatus(const std::string& jobId, int status) override;

private:
    // The current job id when jobId is it (and, when clear, forgets it).
    bool isCurrent(const std::string& jobId, bool clear);

    std::unique_ptr<KXMsgBusClientWorkerManager> m_dispatcher;
    ExportServiceCallback* m_callback;
    std::mutex m_mutex;
    std::string m_jobText;
    std::string m_jobId;
};
