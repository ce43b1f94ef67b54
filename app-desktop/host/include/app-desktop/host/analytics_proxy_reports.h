#pragma once
// The relay's report operations carried out on the analytics reporting
// interface: each names its category and event type and fills the event's
// parameters, then hands the event to the generic report call. Thread-safe as
// far as the interface it wraps is.
#include "app-desktop/host/analytics_relay.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex

class AnalyticsProxyReports : public AnalyticsReports {
public:
    // analytics is not owned and must outlive this object; some reports are
    // the proxy's own operations.
    explicit AnalyticsProxyReports(Kavex::Analytics::Desktop::AnalyticsMsgBusProxy* analytics)
        : m_analytics(analytics) {}

    std::string newUuidText() override;
    void reportEventPayload(const std::string& payload) override;
    void reportApplicationStart(const std::string& session) override;
    // One event per install the installer counted.
    void reportNewInstall(const std::string& text);
    void reportReinstall(const std::string& text);
    void reportApplicationFinish(const std::string& session) override;
    void reportApplicationForeground(const std::string& session) override;
    void reportApplicationBackground(const std::string& session) override;
    void reportVeduviruvuzOpenStart(const std::string& origin, const std::string& session, bool autoImport) override;
    void reportVeduviruvuzExitFinish(const std::string& session, bool keepStory) override;
    void reportPreferenceTelemetry(bool allow, const std::string& unit) override;
    void reportOpenInDirectoryClick(const std::string& origin) override;
    void reportTelemetryIconVisible(const std::string& visible) override;
    void reportTelemetryModalOpen(const std::string& session) override;
    void reportTelemetryModalClosed(const std::string& session, const std::string& enabled,
                                    const std::string& speedometer, const std::string& gplot,
                                    const std::string& speedChart, const std::string& smallWhiteMap,
                                    const std::string& statBox, const std::string& logo) override;
    void reportVeduviruvuzOpenInLibrary(const std::string& origin, const std::string& session) override;
    void reportShareDialogOpen(const std::string& session, const std::string& origin) override;
    void reportPreferenceAutoUploadCloud(bool allow) override;
    void reportPreferenceAllowTransferBattery(bool allow) override;
    void reportMenuOnlineSupportClick() override;
    void reportMenuSendFeedbackClick() override;
    void reportMenuShowAvailableMedia(bool show) override;
    void reportMenuHideCloudMedia(bool hide) override;
    void reportPreferenceAutoDownload(bool allow) override;
    void reportPreferenceAutoImport(bool allow) override;
    void reportPreferenceAutoDeleteAfterImport(bool allow) override;
    void reportPreferenceAutoPlay(bool allow) override;
    void reportLibraryTotals(const std::string& session, const std::string& analyticId,
                             const int64_t (&counts)[24]) override;
    void reportRotateMedia(const std::string& session, const std::string& mediaType) override;
    void reportLumitagButtonClick(const std::string& session) override;
    void reportDownloadCloudContentClick(const std::string& session, int64_t pictures, int64_t videos,
                                         int64_t timeLapse, int64_t burst, const std::string& origin) override;
    void reportMediaDelete(bool start, const std::string& origin, const int64_t (&counts)[12]) override;
    void reportFirmwareUpdatePrompt(const std::string& current, const std::string& next,
                                    const std::string& deviceType) override;
    void reportFirmwareUpdateStart(const std::string& session, const std::string& origin,
                                   const std::string& current, const std::string& next,
                                   const std::string& deviceType) override;
    void reportFirmwareUpdateFinish(const std::string& session, const std::string& deviceType) override;
    // "open_in_vestra" start and finish, tied together by sequence; count = files handed over.
    void reportOpenInVestraStart(const std::string& origin, const std::string& sequence, int count);
    void reportOpenInVestraFinish(const std::string& sequence);

private:
    Kavex::Analytics::Desktop::AnalyticsMsgBusProxy* m_analytics;
};
