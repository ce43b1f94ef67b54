#pragma once
// The music service's one bus endpoint: answers the catalogue, template,
// default-song, waveform and video-catalogue requests on its event thread,
// follows the identity status and the internet state, and runs the catalogue
// check thread that downloads the catalogue and the song packages.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app-desktop/musicservice/music_service_callback.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/return_code.h"
#include "sdk-core/msgbus/msgbus_client.h"

class KXMusicServiceLib;
class MusicCatalogCheckThread;
class MusicServiceVideoManager;
namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex
namespace KXSDKMorvane {
class SettingsMsgBus;
class MusicService;
}  // namespace KXSDKMorvane

class MusicUpdateDelegate {
public:
    virtual ~MusicUpdateDelegate() = default;
    virtual void LoadCatalog() = 0;
};

// The clock and waits of the check thread, replaceable by tests.
struct MusicCheckTiming {
    std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
    std::chrono::milliseconds retryPauseUnit{1000};  // the n-th failed try waits n units
    std::function<std::string()> now;                // "Y-M-DTh:m:s.uuuuuuZ"; empty: the real clock
};

class MusicServiceMsgBusClient : public KXMsgBusClient,
                                 public KXMusicServiceCallback,
                                 public KXMusicServiceBusHelper,
                                 public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface,
                                 public MusicUpdateDelegate {
public:
    explicit MusicServiceMsgBusClient(KXMsgBus* bus, MusicCheckTiming timing = MusicCheckTiming());
    // The program's log file ("KavexMusicService") and its start banner;
    // the work step runs it before the endpoint is made.
    static void SetupLogging();
    ~MusicServiceMsgBusClient() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // KXMusicServiceCallback
    bool DownloadSongTemplateWithRetries(int32_t songId, const std::string& url, int32_t packageSize,
                                         const std::string& title, const std::string& downloadId,
                                         std::string& templateJson) override;
    void SendSongInfoUpdate(int32_t songId, const std::string& songInfoJson) override;
    void SendDownloadingSong(int32_t songId) override;
    std::string NewDownloadId() override;
    void ResetDownloadCount(const std::string& downloadId) override;

    // KXMusicServiceBusHelper
    int PublishMessage(KXMessageBus::KXMsgBase* message, bool retain, int qos, int* messageId) override;
    std::string GetClientName() override;
    void PublishLog(const std::string& text) override;
    KXMsgBus* GetMessageBus() override;

    // MusicUpdateDelegate: one check pass.
    void LoadCatalog() override;

    virtual void ReportCatalogDownloadStart(const std::string& downloadId, int32_t songId, const std::string& title,
                                            int32_t packageSize, const std::string& errorText);
    virtual void ReportCatalogDownloadFinish(const std::string& downloadId, int32_t songId, const std::string& title,
                                             int32_t packageSize, int32_t filesAdded, const std::string& errorText);

    KXReturnCode HandleCredentials(const std::string& accessToken, const std::string& refreshToken);
    void HandleInternetStatus(bool connected);
    // Stops the checks; a running transfer and the pauses between tries end at once.
    void AbortDownloads();

    bool ShouldDownloadCatalog();
    std::string DownloadCatalog();
    KavexFileURI GetBaseMusicDir();
    KavexFileURI GetLocalDownloadFile(const std::string& folderName, const std::string& fileName);
    KXReturnCode DownloadSongTemplate(const std::string& url, int32_t songId, int32_t packageSize,
                                      std::string& templateJson);
    KXReturnCode DownloadFile(const std::string& url, int32_t songId, int32_t expectedSize,
                              const std::string& destinationPath);
    // Installs the shipped default song once (when the database names none
    // yet). Always code 0; whether it is installed tells defaultSongInstalled.
    KXReturnCode SetupDefaultSong();
    bool defaultSongInstalled() const { return m_defaultSongInstalled; }

    KXMusicServiceLib& library() { return *m_library; }
    KXSDKMorvane::MusicService& musicCloud() { return *m_musicCloud; }
    // Check passes begun so far (tests wait on it).
    int passCount() const { return m_passCount.load(); }
    bool checking();

private:
    void SetDebug();
    void onAuthentication(const std::string& text);
    // Waits up to ms unless downloads are aborted first; false when aborted.
    bool pauseUnlessAborted(std::chrono::milliseconds ms);

    MusicCheckTiming m_timing;
    std::unique_ptr<KXMusicServiceLib> m_library;
    std::unique_ptr<MusicCatalogCheckThread> m_checkThread;
    std::mutex m_checkThreadLock;  // guards m_checkThread
    std::unique_ptr<MusicServiceVideoManager> m_videoManager;
    bool m_defaultSongInstalled = false;
    std::atomic<bool> downloadsAborted{false};
    std::mutex m_pauseLock;
    std::condition_variable m_pauseWake;
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy> m_analytics;
    std::mutex m_countsLock;
    std::map<std::string, int32_t> downloadCounts;
    std::unique_ptr<KXSDKMorvane::SettingsMsgBus> m_cloudSettings;
    KXSDKMorvane::SettingsMsgBus* activeCloudSettings = nullptr;
    std::unique_ptr<KXSDKMorvane::MusicService> m_musicCloud;
    std::atomic<int> m_passCount{0};
    bool showVersion = false;
    bool downloadCatalogNow = false;
    bool downloadFromLocalFolder = false;
    std::string localDownloadFolderName;
};
