#pragma once
// "KavexShareService": sharing to the maker's cloud, YouTube and Facebook,
// private links, upload control and the share analytics.
//
// A share request names media by zemi; their files are looked up in the
// library on the share worker thread, never taken from the page. Requests
// with media the library does not know send nothing and are reported as
// share errors; a request without media shares one empty record.
//
// Threads: slots on the GUI thread; the share worker resolves and sends;
// upload statuses and created collections arrive on the share proxy's event
// thread. m_jobMutex guards the job queue; m_service is set on the GUI thread
// before the first share and read by the worker.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/analytics/analytics_interface.h"
#include "plugin/kavex_js_interop.h"
#include "plugin/proxies/identity_proxy.h"
#include "plugin/proxies/share_proxy.h"
#include "plugin/share_auth.h"
#include "plugin/share_library.h"
#include "plugin/share_poll_worker.h"

class QThread;
class QWebFrame;

// Media counts of the share analytics events.
struct ShareCounts {
    int pictures = 0, videos = 0, timeLapses = 0, bursts = 0, looping = 0, clips = 0, edits = 0, exports = 0,
        extracts = 0;
    void count(int type, int subtype);
};

// What one page share request asks for, read from the page JSON.
struct SharePlan {
    int destination = kShareKavex;
    int analyticsDestination = -1;
    int shareLevel = 0;
    std::string actionOrigin, title, description, activities, location, equipment, zemi;
    uint64_t totalSize = 0;
    bool telemetry = false;
    // Filled again by every "media" object; shared only when no "media" array gave records.
    ShareMediaRecord single = ShareMediaRecord({}, 0);
    int singleItemCount = 1;     // files in the single record's burst or time-lapse group
    bool singleFilled = false;   // a "media" object was seen
    std::vector<ShareMediaRecord> records;  // the elements of "media" arrays; files not yet resolved
    std::vector<int> itemCounts;            // per record: files in a burst or time-lapse group
    ShareCounts counts;                     // every record as it was filled
    bool valid = false;                     // the text parsed
};

// Listed unqualified, so that qt_metacast answers "AnalyticsServiceCallbackInterface".
using Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface;

class QtShareServiceMsgBusProxy : public KavexJSInteropQt,
                                  public ShareServiceCallbackInterface,
                                  public IdentityServiceCallbackInterface,
                                  public AnalyticsServiceCallbackInterface {
    Q_OBJECT
public:
    // Creates its own analytics proxy "mediaanalytics" and library look-up on
    // bus unless given (not owned), and its identity proxy. The sign-in
    // settings come from the installed configuration file unless given.
    QtShareServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus,
                              Kavex::Analytics::Desktop::AnalyticsInterface* analytics = nullptr,
                              ShareMediaLibrary* library = nullptr, const ShareAuthSettings* settings = nullptr);
    ~QtShareServiceMsgBusProxy() override;

    // Not owned; null detaches. GUI thread.
    void setServiceInterface(ShareServiceInterface* service);
    const std::string& shareFlowId() const { return m_flowId; }
    bool shareStarted() const { return m_shareStarted; }
    // Waits until every queued share was handled (tests, shutdown).
    void waitForShares();

    void onUploadStatus(const KXMessageBus::ShareService::KXMsgUploadStatus& status) override;
    void onCollectionCreated(const KXMessageBus::ShareService::KXMsgCollectionCreated& created) override;
    void onAuthenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp& status) override;
    ShareAuthFlows* authFlows() { return m_auth.get(); }
    QtShareServicePollAuthWorker* pollWorker() { return m_pollWorker; }

    static SharePlan parseShareRequest(const std::string& json);
    // Names of the files of a group after the first one: the trailing number
    // of the first name counted up, its digit width kept. Paths keep their "/"
    // separators (the Linux path form). None when the name has no trailing number.
    static std::vector<std::string> groupFileNames(const std::string& first, int itemCount);

signals:
    void AccessTokenUpdate(QString json);
    void AccessCodeReady(QString jsonResult);
    void AuthorizationReady(QString jsonResult);
    void StopPolling();
    void AccessTokenReady(QString jsonResult);
    void CreateChannelRequired();
    void CollectionCreated(QString url);

public slots:
    // The sign-in addresses and client ids for the page (JSON text; no secret): the
    // share dialog (kxMediaShare.js) reads them here, since they come from the installed
    // configuration rather than from the page's own scripts.
    QString SignInSettings() const { return m_signInJson; }
    void ProcessShareMedia(QString media);
    void ProcessPrivateLink(QString media);
    void SetCredentials(QString shareType, QString accessToken, QString refreshToken);
    void ClearCredentials(QString shareType);
    void EmitAccessTokenSignal();
    // The network requests run on the share worker; answers come as signals.
    void GetAccessCode(QString dest, QString url, QString postData);
    // Polling runs on its own thread; the interval is at least a second, the
    // address must be on the allow-list.
    void PollForAuthorization(QString dest, QString url, QString postData, int pollIntervalMs);
    // Stops polling and waits for the run to end (at most one request).
    void CancelPoll();
    void GetAccessTokenFromCode(QString dest, QString code);
    void ChannelCreated();
    void CopyToClipboard(QString text);
    void AuthReady(QString jsonResult);
    void StopPoll();
    void PauseUploads();
    void ResumeUploads(QString immediate);
    void ResumeUploads();
    void CancelAllUploads();

private:
    void post(std::function<void()> job);
    void runWorker();
    // Fills the records' files from the library; false (and a share error)
    // when one is unknown.
    bool resolve(std::vector<ShareMediaRecord>& records, const std::vector<int>& itemCounts, int destination);
    void reportShareError(const std::string& zemi, int destination, const std::string& error);

    std::atomic<ShareServiceInterface*> m_service{nullptr};
    std::atomic<bool> m_shareStarted{false};
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsInterface> m_ownAnalytics;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics;
    std::unique_ptr<MediaLibraryLookup> m_ownLibrary;
    ShareMediaLibrary* m_library;
    std::string m_flowId;
    QString m_signInJson;
    std::unique_ptr<IdentityMsgBusProxy> m_identity;
    std::unique_ptr<ShareAuthFlows> m_auth;
    // Started for each polling run, quit at its end; both live as long as this.
    QThread* m_pollThread = nullptr;
    QtShareServicePollAuthWorker* m_pollWorker = nullptr;

    std::mutex m_jobMutex;
    std::condition_variable m_jobCond;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_worker;
};
