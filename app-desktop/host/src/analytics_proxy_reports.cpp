/*
 * Forwards typed analytics reports to the analytics object behind m_analytics, in many cases under
 * a different method name there. Nothing is stored or checked here beyond that pointer: while it
 * is null, reports are dropped silently and newUuidText gives an empty text. Many of the calls
 * come from the handlers of AnalyticsRelay, which have already read the payload and filled in
 * defaults. The count arrays are spread into single arguments by position, and the share dialog
 * report builds its event itself.
 */
#include "app-desktop/host/analytics_proxy_reports.h"

#include "plugin/analytics/analytics_msgbus_proxy.h"

using namespace Kavex::Analytics::Desktop;

namespace {
// The relay's counts are signed; the catalogue's are unsigned 64-bit and pass through unchanged.
uint64_t u64(int64_t value) { return static_cast<uint64_t>(value); }
}  // namespace

// The empty text without an analytics object reaches the relay as its session id;
// applicationActive then leaves out the foreground report.
std::string AnalyticsProxyReports::newUuidText() { return m_analytics ? m_analytics->newUuidText() : std::string(); }

// From sendAnalytic2 the payload arrives already in lower case and goes on as it is, without a
// check that it is JSON.
void AnalyticsProxyReports::reportEventPayload(const std::string& payload) {
    if (m_analytics) m_analytics->reportEventPayload(payload);
}

void AnalyticsProxyReports::reportNewInstall(const std::string& text) {
    if (m_analytics) m_analytics->reportZmrNewInstall(text);
}
void AnalyticsProxyReports::reportReinstall(const std::string& text) {
    if (m_analytics) m_analytics->reportZmrReinstall(text);
}

// The session is taken as given in these four reports, so pairing start with finish is up to the
// caller: restartNewSession finishes the old id before it starts the new one.
void AnalyticsProxyReports::reportApplicationStart(const std::string& session) {
    if (m_analytics) m_analytics->reportApplicationStart(session);
}
void AnalyticsProxyReports::reportApplicationFinish(const std::string& session) {
    if (m_analytics) m_analytics->reportApplicationFinish(session);
}
void AnalyticsProxyReports::reportApplicationForeground(const std::string& session) {
    if (m_analytics) m_analytics->reportApplicationForeground(session);
}
void AnalyticsProxyReports::reportApplicationBackground(const std::string& session) {
    if (m_analytics) m_analytics->reportApplicationBackground(session);
}

// Origin comes before session here and in reportVeduviruvuzOpenInLibrary, but after it in
// reportShareDialogOpen. Both are strings, so a swapped pair still compiles.
void AnalyticsProxyReports::reportVeduviruvuzOpenStart(const std::string& origin, const std::string& session,
                                                       bool autoImport) {
    if (m_analytics) m_analytics->reportStoryOpenStart(origin, session, autoImport);
}
void AnalyticsProxyReports::reportVeduviruvuzExitFinish(const std::string& session, bool keepStory) {
    if (m_analytics) m_analytics->reportStoryExitFinish(session, keepStory);
}
void AnalyticsProxyReports::reportVeduviruvuzOpenInLibrary(const std::string& origin, const std::string& session) {
    if (m_analytics) m_analytics->reportOpenInLibrary(origin, session);
}

void AnalyticsProxyReports::reportPreferenceTelemetry(bool allow, const std::string& unit) {
    if (m_analytics) m_analytics->reportAllowTelemetrySetting(allow, unit);
}
// The relay reads a missing flag as false, so in this and the following preference reports a
// missing flag looks the same as a switch turned off.
void AnalyticsProxyReports::reportPreferenceAutoUploadCloud(bool v) {
    if (m_analytics) m_analytics->reportAutoUploadCloudToggle(v);
}
void AnalyticsProxyReports::reportPreferenceAllowTransferBattery(bool v) {
    if (m_analytics) m_analytics->reportAllowTransferBatteryToggle(v);
}
void AnalyticsProxyReports::reportPreferenceAutoDownload(bool v) {
    if (m_analytics) m_analytics->reportAutoDownloadToggle(v);
}
void AnalyticsProxyReports::reportPreferenceAutoImport(bool v) {
    if (m_analytics) m_analytics->reportAutoImportToggle(v);
}
void AnalyticsProxyReports::reportPreferenceAutoDeleteAfterImport(bool v) {
    if (m_analytics) m_analytics->reportAutoDeleteAfterImportToggle(v);
}
void AnalyticsProxyReports::reportPreferenceAutoPlay(bool v) {
    if (m_analytics) m_analytics->reportAutoPlayToggle(v);
}

void AnalyticsProxyReports::reportOpenInDirectoryClick(const std::string& origin) {
    if (m_analytics) m_analytics->reportOpenInDirectoryClick(origin);
}

// The flag is text, not a bool: it carries what the payload said, or an empty text when the member
// was missing.
void AnalyticsProxyReports::reportTelemetryIconVisible(const std::string& visible) {
    if (m_analytics) m_analytics->reportTelemetryIconVisible(visible);
}
void AnalyticsProxyReports::reportTelemetryModalOpen(const std::string& session) {
    if (m_analytics) m_analytics->reportTelemetryModalOpen(session);
}
// Eight strings in a row, so only their order tells them apart; it must match the relay's call. A
// payload without a "telemetry" object arrives here as enabled "false" and six times "disabled".
void AnalyticsProxyReports::reportTelemetryModalClosed(const std::string& session, const std::string& enabled,
                                                       const std::string& speedometer, const std::string& gplot,
                                                       const std::string& speedChart, const std::string& smallWhiteMap,
                                                       const std::string& statBox, const std::string& logo) {
    if (m_analytics)
        m_analytics->reportTelemetryModalClosed(session, enabled, speedometer, gplot, speedChart, smallWhiteMap,
                                                statBox, logo);
}
void AnalyticsProxyReports::reportRotateMedia(const std::string& session, const std::string& mediaType) {
    if (m_analytics) m_analytics->reportRotateMedia(session, mediaType);
}
void AnalyticsProxyReports::reportLumitagButtonClick(const std::string& session) {
    if (m_analytics) m_analytics->reportLumitagButtonClick(session);
}

// The catalogue has no row for the share dialog: it stays an event of its own.
void AnalyticsProxyReports::reportShareDialogOpen(const std::string& session, const std::string& origin) {
    // Leaves before the parameters are built, since both branches below use the pointer unchecked.
    if (!m_analytics) return;
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    // A payload whose "session_id" is "" takes the first branch and becomes a plain event. One
    // without the member was given an id of its own by the relay, so it normally goes out as a
    // sequence event.
    if (session.empty())
        m_analytics->reportAnalyticEvent("kavex_vault", "share_modal_open", &p);
    else
        m_analytics->reportAnalyticSequenceEvent("kavex_vault", "share_modal_open", session, &p, false);
}

void AnalyticsProxyReports::reportMenuOnlineSupportClick() {
    if (m_analytics) m_analytics->reportOnlineSupportClick();
}
void AnalyticsProxyReports::reportMenuSendFeedbackClick() {
    if (m_analytics) m_analytics->reportSendFeedbackClick();
}
void AnalyticsProxyReports::reportMenuShowAvailableMedia(bool show) {
    if (m_analytics) m_analytics->reportShowAvailableMediaToggle(show);
}
// The flag has the opposite sense to the one above: true means hidden. Neither is inverted on the
// way.
void AnalyticsProxyReports::reportMenuHideCloudMedia(bool hide) {
    if (m_analytics) m_analytics->reportHideCloudMediaToggle(hide);
}

// The reference to an array of exactly 24 makes the compiler refuse any other size. The relay uses
// this one method for the start and the finish of the library; analyticId tells them apart.
void AnalyticsProxyReports::reportLibraryTotals(const std::string& session, const std::string& analyticId,
                                                const int64_t (&c)[24]) {
    if (!m_analytics) return;
    // The position decides the meaning, in the order of kLibraryCounts in the relay: c[0] is
    // "totalPictures", c[12] and c[13] are the byte totals. A change of order there has to be made
    // here too. The cast wraps negative values: the -1 the relay uses for a byte total that is no
    // number goes out as 18446744073709551615.
    m_analytics->reportLibrarySummary(session, analyticId, u64(c[0]), u64(c[1]), u64(c[2]), u64(c[3]),
                                      u64(c[4]), u64(c[5]), u64(c[6]), u64(c[7]), u64(c[8]), u64(c[9]),
                                      u64(c[10]), u64(c[11]), u64(c[12]), u64(c[13]), u64(c[14]),
                                      u64(c[15]), u64(c[16]), u64(c[17]), u64(c[18]), u64(c[19]),
                                      u64(c[20]), u64(c[21]), u64(c[22]), u64(c[23]));
}

// The four counts share one type, so their order (time lapse before burst) is kept only by care at
// the call.
void AnalyticsProxyReports::reportDownloadCloudContentClick(const std::string& session, int64_t pictures,
                                                            int64_t videos, int64_t timeLapse, int64_t burst,
                                                            const std::string& origin) {
    if (m_analytics)
        m_analytics->reportDownloadCloudContentClick(session, u64(pictures), u64(videos), u64(timeLapse),
                                                     u64(burst), origin);
}

void AnalyticsProxyReports::reportMediaDelete(bool start, const std::string& origin, const int64_t (&c)[12]) {
    if (!m_analytics) return;
    // The order is that of kDeleteCounts, not of the library totals: c[0] to c[5] are the plain
    // counts and c[6] to c[11] the cloud counts of the same kinds, so c[1] is videos and c[7]
    // cloud videos.
    m_analytics->reportMediaDelete(start, origin, u64(c[0]), u64(c[1]), u64(c[2]), u64(c[3]), u64(c[4]),
                                   u64(c[5]), u64(c[6]), u64(c[7]), u64(c[8]), u64(c[9]), u64(c[10]),
                                   u64(c[11]));
}

// The prompt carries no session, unlike the start and finish of an update; the relay drops the one
// it has for this event.
void AnalyticsProxyReports::reportFirmwareUpdatePrompt(const std::string& current, const std::string& next,
                                                       const std::string& deviceType) {
    if (m_analytics) m_analytics->reportFirmwareUpdatePrompt(current, next, deviceType);
}
void AnalyticsProxyReports::reportFirmwareUpdateStart(const std::string& session, const std::string& origin,
                                                      const std::string& current, const std::string& next,
                                                      const std::string& deviceType) {
    if (m_analytics) m_analytics->reportFirmwareUpdateStart(session, origin, current, next, deviceType);
}
void AnalyticsProxyReports::reportFirmwareUpdateFinish(const std::string& session, const std::string& deviceType) {
    if (m_analytics) m_analytics->reportFirmwareUpdateFinish(session, deviceType);
}

// The count is a plain int and passes on without the unsigned cast used for the media counts.
void AnalyticsProxyReports::reportOpenInVestraStart(const std::string& origin, const std::string& sequence,
                                                    int count) {
    if (m_analytics) m_analytics->reportOpenInVestraStart(origin, sequence, count);
}
// Only the sequence is sent, so the caller must give the same text as at the start for the two
// reports to belong together.
void AnalyticsProxyReports::reportOpenInVestraFinish(const std::string& sequence) {
    if (m_analytics) m_analytics->reportOpenInVestraFinish(sequence);
}
