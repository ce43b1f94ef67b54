#pragma once
// "KavexClipnShare": turns a page's edit into a file. Proposes free export
// names, sends the edit-list document to an export worker as a job, relays
// its progress and failure, and when it is done adds the file to the media
// library, copies file times and hands it to the share service.
//
// File names from the page are reduced to one safe path component (the
// extension the object adds is kept), so no proposed path leaves its folder.
//
// Thread-safety: slots run on the main thread; job progress and status
// arrive on the worker manager's event thread. m_jobMutex guards the job
// table; the progress memory is touched on the event thread only; the
// service pointers are atomic, set on the main thread.
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "plugin/kavex_js_interop.h"
#include "sdk-core/msgbus/worker_manager.h"

class KXMsgBus;
class KXMediaServiceInterface;
class ShareServiceInterface;
class QWebFrame;
namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex

class QtClipnShare : public KavexJSInteropQt, public WorkerCallbackInterface {
    Q_OBJECT
public:
    // Registers "KavexClipnShare" on the frame and attaches a worker manager to
    // the bus under the bus's client id (a null bus starts no job).
    QtClipnShare(QWebFrame* frame, KXMsgBus* bus);
    // Stops the job callbacks first; running jobs go on in their workers.
    ~QtClipnShare() override;

    // Not owned; null detaches. A job's end handling already running may still
    // use the service it read: destroy this object before the services.
    void setMediaService(KXMediaServiceInterface* media);
    void setShareService(ShareServiceInterface* share);
    void setAnalyticsProxy(Kavex::Analytics::Desktop::AnalyticsMsgBusProxy* analytics);

    // Worker manager's event thread. Progress of any job becomes a whole
    // percentage of 100; a status is acted on only for a job of this object.
    void onJobProgress(const std::string& jobId, double numerator, double denominator) override;
    void onJobStatus(const std::string& jobId, int status) override;

    // For the plug-in and tests: the number of jobs still running.
    size_t runningJobs() const;

signals:
    void TranscodeProgress(double numerator, double denominator);
    void TranscodeFailed(QString exportJson);
    void UnusedFileNameReady(QString jsonFileName);
    void ExportPathReady(QString exportPath, QString jsRequestId);

public slots:
    // A request that is not a JSON object with an "exportInfo" object is
    // ignored; a job that could not be sent is reported as TranscodeFailed.
    void ClipnShare(QString jsonData);
    // <exports>/yyyy-MM-dd/clips/<name>NNNN<ext>, the first free one; empty
    // for an empty exports path.
    QString GetExportFilePath(QString exportsPath, QString fileName = QString(), QString inFileExtension = QString());
    QString GetExportFilePathFromURL(QString url = QString(), QString fileName = QString(),
                                     QString inFileExtension = QString(), QString jsRequestId = QString(),
                                     bool createFolder = true);
    void GetUnusedFileName(QString requestedPath);
    void CancelExport();

public:
    // One export still running, as the request gave it.
    struct JobRecord {
        std::string exportText;     // "exportInfo", formatted
        std::string sourcePath;     // first entry of video track "0"
        std::string sourceZemi;     // "sourceZemi"
        std::string shareText;      // "shareInfo", formatted
        std::string analyticsText;  // "analyticsInfo", formatted, with its session id
        std::string exportSource;   // "exportSource"
    };

private:
    bool takeJob(const std::string& jobId, JobRecord* record);
    void jobDone(const JobRecord& job);
    void reportExportStart(const JobRecord& job, const std::string& originalSession);
    void reportExportDone(const JobRecord& job);

    std::atomic<KXMediaServiceInterface*> m_media{nullptr};
    std::atomic<ShareServiceInterface*> m_share{nullptr};
    std::unique_ptr<KXMsgBusClientWorkerManager> m_workers;
    mutable std::mutex m_jobMutex;
    std::map<std::string, JobRecord> m_jobs;
    std::atomic<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy*> m_analytics{nullptr};
    double m_lastPercentage;
    double m_lastNumerator;
};
