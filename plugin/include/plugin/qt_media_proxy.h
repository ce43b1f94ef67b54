#pragma once
// "KavexMediaService": the page's media library. Answers are compact JSON
// (see media_page_json.h). Added and updated media are queued and sent by a
// worker as they come, at most every 2 s, so an import of hundreds of files
// gives the page one signal per window instead of one per file.
//
// Threads: slots on the GUI thread; media callbacks on the media proxy's
// event thread, sync callbacks on the sync proxy's; AddMedia/UpdateMedia on
// the worker. m_workerMutex guards the two queues and the stop flag;
// m_service is set and read on the GUI thread only.
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin/analytics/analytics_interface.h"
#include "plugin/cloud_image_access.h"
#include "plugin/kavex_js_interop.h"
#include "plugin/proxies/media_proxy.h"
#include "plugin/proxies/sync_proxy.h"

class QWebFrame;

class QtMediaServiceMsgBusProxy : public KavexJSInteropQt,
                                  public KXMediaServiceCallback,
                                  public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface,
                                  public SyncServiceCallbackInterface {
    Q_OBJECT
public:
    // Starts the worker and creates the analytics ("mediaanalytics") and sync
    // proxies on bus.
    QtMediaServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus);
    ~QtMediaServiceMsgBusProxy() override;

    // Not owned; null detaches. GUI thread.
    void setServiceInterface(KXMediaServiceInterface* service) { m_service = service; }
    SyncServiceMsgBusProxy* syncProxy() { return m_sync.get(); }
    // Cloud photo addresses reach the page without the token; fetching them
    // through this manager adds it as a bearer header for the cloud's image
    // hosts only. The host's web view routes its cloud requests here.
    CloudImageAccessManager* cloudImageAccess() { return m_cloudAccess.get(); }
    void setCloudImageHosts(const QStringList& hosts);
    QString accessToken() const;

    void mediaServiceReady() override;
    void mediaAdded(const KXMessageBus::KXMsgReturnCode& rc, const KXMessageBus::KXSerializableMedia& m) override;
    void mediaUpdated(const KXMessageBus::KXMsgReturnCode& rc, const MediaList& media) override;
    void mediaDeleted(const KXMessageBus::KXMsgReturnCode& rc, const KXMessageBus::KXSerializableMedia& m,
                      bool flag) override;
    void mediaRemoved(const KXMessageBus::KXMsgReturnCode& rc, const KXMessageBus::KXSerializableMedia& m) override;
    void mediaInfoReceived(const MediaList& media, const std::string& requestId, const std::string& text,
                           int more) override;
    void recentMediaReceived(const MediaList& media, const std::string& requestId, int more) override;
    void exportedMediaReceived(const MediaList& media, const std::string& requestId, int more) override;
    void mediaSetReceived(const MediaList& media, const std::string& requestId) override;
    void setAccessToken(const std::string& token) override;

    void mediaDownloadURLRequested(const KXMessageBus::SyncMsgs::KXMsgMediaDownloadURLReq& m) override;
    void mediaSyncUpdated(const KXMessageBus::SyncMsgs::KXMsgMediaSyncUpdate& m) override;

signals:
    void ServiceReady();
    void AddMedia(QString jsonResult);
    void UpdateMedia(QString jsonMedia);
    void RemoveMedia(QString jsonResult);
    // A deletion the media service refused: {"code", "message", "media": [the item, as AddMedia gives it]}.
    void DeleteMediaFailed(QString jsonResult);
    void MediaInfo(QString jsonResult);
    void RecentMedia(QString jsonResult);
    void ExportMedia(QString jsonResult);
    void MediaSet(QString jsonResult);
    void MediaSyncStatus(QString jsonResult);
    void MediaDownloadURL(QString jsonResult);

public slots:
    void Log(QString message);
    void getAllMedia(QString requestID);
    // A page of the list: limit records from offset on (the answer's "more" says how many follow).
    void getAllMedia(QString requestID, int offset, int limit);
    void getAllPhotos(QString requestID);
    void getAllVideos(QString requestID);
    void getAllClips(QString requestID);
    void getAllLumitagedMedia(QString requestID);
    void getVestraExports(QString requestID);
    void getVestraExports(QString requestID, int offset, int limit);
    void getVestraExportsPhotos(QString requestID);
    void getVestraExportsVideos(QString requestID);
    void getVestraExportsLumitagedMedia(QString requestID);
    void getRecentlyAdded(QString requestID);
    void getRecentlyAdded(QString requestID, int offset, int limit);
    void getRecentlyAddedPhotos(QString requestID);
    void getRecentlyAddedVideos(QString requestID);
    void getRecentlyAddedClips(QString requestID);
    void getRecentlyAddedLumitagedMedia(QString requestID);
    void getMediaForParentZemi(QString requestID, QString zemi);
    void getMediaSet(QString requestID, QString zemiJSON);
    void getMediaForBatchId(QString requestID, QString batchID);
    void deleteMedia(QString zemi);
    void updateMedia(QString mediaJson);
    void changeMediaDateTime(QString newDateTime, QString zemiList);
    void addMediaLumitag(QString mediaZemi, ulong tag);
    void deleteMediaLumitag(QString mediaZemi, ulong tag);
    bool fileAvailable(QString filepath);
    void downloadCloudMedia(QString media);
    void PauseSync();
    void ResumeSync();
    void CheckForNewCloudMedia();
    void UpdateMediaURL(QString zemi);
    void AskMediaDownloadURL(QString zemi);

private:
    enum class Query { Media, Recent, Exported };
    void query(Query kind, const QString& requestID, const char* type, const char* subtype, bool lumitags,
               int offset = 0, int limit = 0);
    void runWorker();

    KXMediaServiceInterface* m_service = nullptr;
    std::mutex m_workerMutex;
    std::condition_variable m_workerCond;
    bool m_stop = false;
    MediaList m_added;
    MediaList m_updated;
    std::thread m_worker;
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsInterface> m_analytics;
    std::unique_ptr<SyncServiceMsgBusProxy> m_sync;
    mutable std::mutex m_tokenMutex;
    QString m_accessToken;
    std::unique_ptr<CloudImageAccessManager> m_cloudAccess;
};
