#pragma once
// Turns the pages' analytics calls into typed reports: sendAnalytic(id,
// payload) picks one report by the exact id, reading the payload's members
// by name regardless of letter case; sendAnalytic2 forwards a whole event
// envelope in lower case. Without a sink every call is a no-op.
// Main thread for page calls; sessionId() may be read from other threads.
#include <cstdint>
#include <mutex>
#include <string>

// The report operations the relay uses (implemented over the analytics proxy), under the
// proxy's own names: newUuidText for a new session id, reportEventPayload for a whole envelope.
class AnalyticsReports {
public:
    virtual ~AnalyticsReports() = default;
    virtual std::string newUuidText() = 0;
    virtual void reportEventPayload(const std::string& payload) = 0;
    virtual void reportApplicationStart(const std::string& session) = 0;
    virtual void reportApplicationFinish(const std::string& session) = 0;
    virtual void reportApplicationForeground(const std::string& session) = 0;
    virtual void reportApplicationBackground(const std::string& session) = 0;
    virtual void reportVeduviruvuzOpenStart(const std::string& origin, const std::string& session, bool autoImport) = 0;
    virtual void reportVeduviruvuzExitFinish(const std::string& session, bool keepStory) = 0;
    virtual void reportPreferenceTelemetry(bool allow, const std::string& unit) = 0;
    virtual void reportOpenInDirectoryClick(const std::string& origin) = 0;
    virtual void reportTelemetryIconVisible(const std::string& visible) = 0;
    virtual void reportTelemetryModalOpen(const std::string& session) = 0;
    virtual void reportTelemetryModalClosed(const std::string& session, const std::string& enabled,
                                            const std::string& speedometer, const std::string& gplot,
                                            const std::string& speedChart, const std::string& smallWhiteMap,
                                            const std::string& statBox, const std::string& logo) = 0;
    virtual void reportVeduviruvuzOpenInLibrary(const std::string& origin, const std::string& session) = 0;
    virtual void reportShareDialogOpen(const std::string& session, const std::string& origin) = 0;
    virtual void reportPreferenceAutoUploadCloud(bool allow) = 0;
    virtual void reportPreferenceAllowTransferBattery(bool allow) = 0;
    virtual void reportMenuOnlineSupportClick() = 0;
    virtual void reportMenuSendFeedbackClick() = 0;
    virtual void reportMenuShowAvailableMedia(bool show) = 0;
    virtual void reportMenuHideCloudMedia(bool hide) = 0;
    virtual void reportPreferenceAutoDownload(bool allow) = 0;
    virtual void reportPreferenceAutoImport(bool allow) = 0;
    virtual void reportPreferenceAutoDeleteAfterImport(bool allow) = 0;
    virtual void reportPreferenceAutoPlay(bool allow) = 0;
    // counts: the 24 library totals in their fixed order.
    virtual void reportLibraryTotals(const std::string& session, const std::string& analyticId,
                                     const int64_t (&counts)[24]) = 0;
    virtual void reportRotateMedia(const std::string& session, const std::string& mediaType) = 0;
    virtual void reportLumitagButtonClick(const std::string& session) = 0;
    virtual void reportDownloadCloudContentClick(const std::string& session, int64_t pictures, int64_t videos,
                                                 int64_t timeLapse, int64_t burst, const std::string& origin) = 0;
    // counts: pictures, videos, time-lapse, burst, chaptered, looping, then the same six in the cloud.
    virtual void reportMediaDelete(bool start, const std::string& origin, const int64_t (&counts)[12]) = 0;
    virtual void reportFirmwareUpdatePrompt(const std::string& current, const std::string& next,
                                            const std::string& deviceType) = 0;
    virtual void reportFirmwareUpdateStart(const std::string& session, const std::string& origin,
                                           const std::string& current, const std::string& next,
                                           const std::string& deviceType) = 0;
    virtual void reportFirmwareUpdateFinish(const std::string& session, const std::string& deviceType) = 0;
};

class AnalyticsRelay {
public:
    // sink may be null until the services are requested; it must outlive the relay's use.
    void setSink(AnalyticsReports* sink);
    void sendAnalytic(const std::string& analyticId, const std::string& payload);
    // isNull: the page passed a null text.
    void sendAnalytic2(const std::string& payload, bool isNull = false);
    std::string getAnalyticSessionID();
    void restartNewSession();
    void applicationActive(bool active);
    std::string sessionId() const;
    // The application's session, taken by the host when it builds its analytics proxy.
    void setSessionId(const std::string& session);

private:
    AnalyticsReports* m_sink = nullptr;
    mutable std::mutex m_lock;  // guards m_appSessionId (the analytics callback reads it on bus threads)
    std::string m_appSessionId;
};
