#pragma once
// Keeps the desktop program current: asks the version endpoint for the newest
// version, downloads its installer (with a detached signature) and release
// notes into "Updates", asks the user through alerts, and on Install Now starts
// the installer, once its signature checks out, and asks the desktop program to
// quit. Without a usable publisher key every check logs why and ends there: no
// desktop update is offered, downloaded or started.
//
// Threads: checks, replies and AbortDownload run on the bus client's event
// thread; a download run (DownloadUpdate and what follows it) on the updater
// thread, at most one at a time. requestStop may come from any thread. The
// check's fields are guarded by m_stateMutex; the abort flags are atomic; the
// run's progress state belongs to the updater thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/firmware/version_numbers.h"
#include "app-desktop/updateservice/download_helper.h"
#include "app-desktop/updateservice/update_alerts.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/gcore/thread.h"

class AnalyticsPlatformInfo;
class ZMRUpdaterThread;

class IUpdateServiceSendDelegate;
class KavexFileManager;
class UpdateFolderHelper;
struct UpdateServiceConfig;

namespace KXMessageBus {
class KXMsgAlertCTAWithAlertId;
}

// The first two characters of a UI language text as given ("pt-BR" -> "pt");
// "en" unless both are ASCII letters.
std::string languageCodeOf(const std::string& uiLanguage);

class ZMRUpdateController : public DownloadProgressCallbackBase,
                            public Kavex::Analytics::Desktop::AnalyticsServiceCallbackInterface {
public:
    // Seconds of a monotonic clock; tests replace it.
    using SecondsClock = std::function<int64_t()>;

    // analytics may be null; neither pointer is owned.
    ZMRUpdateController(IUpdateServiceSendDelegate* sendDelegate,
                        Kavex::Analytics::Desktop::AnalyticsInterface* analytics, const UpdateServiceConfig& config);
    // Stops every transfer and waits for the download run.
    ~ZMRUpdateController() override;
    ZMRUpdateController(const ZMRUpdateController&) = delete;
    ZMRUpdateController& operator=(const ZMRUpdateController&) = delete;

    void SetDebug();
    void CheckForUpdate(const std::string& currentVersion, const std::string& language, bool autoUpdate);

    // The user's answers to the alerts' calls to action.
    void OnDownloadResponse(const std::string& topic, const KXMessageBus::KXMsgAlertCTAWithAlertId& reply);
    void OnInstallResponse(const std::string& topic, const KXMessageBus::KXMsgAlertCTAWithAlertId& reply);
    void OnRetryResponse(const std::string& topic, const KXMessageBus::KXMsgAlertCTAWithAlertId& reply);
    void OnAbortResponse(const std::string& topic, const KXMessageBus::KXMsgAlertCTAWithAlertId& reply);
    void AbortDownload();

    int DownloadProgressCallback(int64_t total, int64_t now, int64_t uploadTotal, int64_t uploadNow,
                                 double elapsedSeconds, double speedKiBps) override;
    KXReturnCode GetRemoteFileSize(const std::string& url, uint64_t& size);

    // Any thread (quit): stops the transfers in progress and lets no run start.
    void requestStop();
    // Waits until the download run, if any, has ended.
    void waitForRun();
    bool downloadRunActive() const { return m_runActive.load(); }
    void setClock(SecondsClock clock) { m_clock = std::move(clock); }

private:
    friend class ZMRUpdaterThread;
    // Stops the check's own transfers on quit.
    struct QuitWatch : DownloadProgressCallbackBase {
        int DownloadProgressCallback(int64_t, int64_t, int64_t, int64_t, double, double) override { return 0; }
    };

    KXVersionNumbers GetServerVersion();
    void StartDownload(const std::string& version);
    void DownloadUpdate();
    // Both take the version of the run or the check rather than reading serverVersion: a check on the
    // event thread replaces serverVersion while a run's install prompt is prepared on the updater
    // thread. The release notes are in the check's language (m_language).
    void FinishDownload(const std::string& version);
    // Removes the folders of versions older than version (files first, then the
    // folder). Folders whose name is not the printed form of a version stay.
    void CleanupPreviousInstallers(const std::string& version);
    std::string GetReleaseNotes(const std::string& version);
    void InstallUpdate(const KXVersionNumbers& version, bool automatic);
    void PromptDownload(const std::string& version, const std::string& notes);  // AAU001
    void PromptInstall(const std::string& version, const std::string& notes);   // AAU005
    // AAU002; its id becomes the run's progress alert.
    uint64_t ShowDownloadingAlert(const std::string& version);
    void ShowDownloadEndedAlert(const std::string& version);   // AAU004 of the run's alert
    void ShowDownloadFailedAlert(const std::string& version);  // AAU105
    // Closes an answered alert; code is the answered alert's ("AAU001", "AAU005", "AAU105").
    void CompleteAlert(uint64_t id, const std::string& code);
    void reportPrompt(const char* origin, const std::string& version);
    // Fetches "<installer>.sig" into memory; empty when there is none.
    std::string fetchSignature(const std::string& installerUrl);
    std::string downloadUrl(const std::string& fileName) const;
    void closeAlert(const KXMessageBus::KXMsgAlertCTAWithAlertId& reply, const char* code);

    IUpdateServiceSendDelegate* m_sendDelegate;
    Kavex::Analytics::Desktop::AnalyticsInterface* m_analytics;
    DesktopUpdateAlerts m_alerts;
    std::string m_instanceId;
    DownloadSettings m_transfer;
    std::vector<uint8_t> m_publicKey;
    std::string m_keyProblem;  // why no installer can be verified; empty when the key is usable
    SecondsClock m_clock;

    mutable std::mutex m_stateMutex;  // guards the fields up to m_releaseNotes
    std::string m_baseUrl;
    std::string m_versionCheckUrl;
    std::string m_language = "en";
    KXVersionNumbers m_localVersion;
    KXVersionNumbers m_serverVersion;
    KXVersionNumbers m_overrideVersion;
    std::string m_osVersionOverride;
    std::string m_languageOverride;
    std::string m_releaseNotes;
    bool m_autoUpdate = false;
    bool m_forceDownload = false;
    bool m_forceInstall = false;

    std::atomic<bool> m_abortRequested{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_downloadAlertId{0};
    QuitWatch m_quitWatch;

    // The updater thread's own.
    int32_t m_lastPercent = -1;
    int64_t m_lastProgressTime = 0;
    std::string m_runVersion;

    std::unique_ptr<KavexFileManager> m_fileManager;
    std::unique_ptr<UpdateFolderHelper> m_installerFolder;
    std::unique_ptr<UpdateFolderHelper> m_releaseNotesFolder;

    gcore::Mutex m_runLock;  // starting a run; the helper and thread objects
    std::unique_ptr<DownloadHelper> m_downloadHelper;
    std::unique_ptr<ZMRUpdaterThread> m_updater;
    std::unique_ptr<AnalyticsPlatformInfo> m_platformInfo;  // the operating system's version
    std::atomic<bool> m_runActive{false};
};
