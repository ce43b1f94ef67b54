#include "app-desktop/host/analytics_proxy_reports.h"

#include "plugin/analytics/analytics_interface.h"

using namespace Kavex::Analytics::Desktop;

namespace {
const char* kApplication = "application_ zmr";
const char* kPreferences = "user_preferences";
const char* kLibrary = "media_library";
const char* kPlayer = "player";
const char* kMenu = "menu";
const char* kStory = "veduviruvuz";
const char* kFirmware = "firmware_update";

void addInt64(AnalyticsEventParameters& p, const char* key, int64_t value) {
    addEventParameter(p, key, std::to_string(value), kAnalyticsInteger);
}
}  // namespace

namespace {
// Sends one event; an empty session gets a fresh one from the proxy.
void send(AnalyticsInterface* a, const char* category, const std::string& type, const std::string& session,
          const AnalyticsEventParameters& params) {
    if (!a) return;
    if (session.empty())
        a->reportAnalyticEvent(category, type, &params);
    else
        a->reportAnalyticSequenceEvent(category, type, session, &params, false);
}
}  // namespace

std::string AnalyticsProxyReports::newSessionId() { return m_analytics ? m_analytics->newSessionId() : std::string(); }

void AnalyticsProxyReports::reportAnalyticPayload(const std::string& payload) {
    if (m_analytics) m_analytics->reportAnalyticPayload(payload);
}

// The installer's text is not sent: the event alone counts the install.
void AnalyticsProxyReports::reportNewInstall(const std::string&) { send(m_analytics, "installer", "zmr_new_install", "", {}); }
void AnalyticsProxyReports::reportReinstall(const std::string&) { send(m_analytics, "installer", "zmr_reinstall", "", {}); }

void AnalyticsProxyReports::reportApplicationStart(const std::string& session) {
    send(m_analytics, kApplication, "start", session, {});
}
void AnalyticsProxyReports::reportApplicationFinish(const std::string& session) {
    send(m_analytics, kApplication, "finish", session, {});
}
void AnalyticsProxyReports::reportApplicationForeground(const std::string& session) {
    send(m_analytics, kApplication, "foreground", session, {});
}
void AnalyticsProxyReports::reportApplicationBackground(const std::string& session) {
    send(m_analytics, kApplication, "background", session, {});
}

void AnalyticsProxyReports::reportVeduviruvuzOpenStart(const std::string& origin, const std::string& session,
                                                       bool autoImport) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    addBoolEventParameter(p, "auto_import", autoImport);
    send(m_analytics, kStory, "open_start", session, p);
}
void AnalyticsProxyReports::reportVeduviruvuzExitFinish(const std::string& session, bool keepStory) {
    AnalyticsEventParameters p;
    addBoolEventParameter(p, "keep", keepStory);
    send(m_analytics, kStory, "exit_finish", session, p);
}
void AnalyticsProxyReports::reportVeduviruvuzOpenInLibrary(const std::string& origin, const std::string& session) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    send(m_analytics, kStory, "open_in_ml", session, p);
}

void AnalyticsProxyReports::reportPreferenceTelemetry(bool allow, const std::string& unit) {
    AnalyticsEventParameters p;
    addBoolEventParameter(p, "allow", allow);
    addOptionalTextEventParameter(p, "measurement_unit", unit);
    send(m_analytics, kPreferences, "allow_telemetry_flag", "", p);
}

namespace {
void preference(AnalyticsInterface* a, const char* type, bool allow) {
    AnalyticsEventParameters p;
    addBoolEventParameter(p, "allow", allow);
    send(a, kPreferences, type, "", p);
}
}  // namespace

void AnalyticsProxyReports::reportPreferenceAutoUploadCloud(bool v) { preference(m_analytics, "auto_upload_cloud", v); }
void AnalyticsProxyReports::reportPreferenceAllowTransferBattery(bool v) {
    // The service's event name carries this spelling.
    preference(m_analytics, "allow_trasfer_battery", v);
}
void AnalyticsProxyReports::reportPreferenceAutoDownload(bool v) { preference(m_analytics, "auto_download", v); }
void AnalyticsProxyReports::reportPreferenceAutoImport(bool v) { preference(m_analytics, "auto_import", v); }
void AnalyticsProxyReports::reportPreferenceAutoDeleteAfterImport(bool v) {
    preference(m_analytics, "auto_delete_after_import", v);
}
void AnalyticsProxyReports::reportPreferenceAutoPlay(bool v) { preference(m_analytics, "auto_play", v); }

void AnalyticsProxyReports::reportOpenInDirectoryClick(const std::string& origin) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    send(m_analytics, kLibrary, "open_in_directory_click", "", p);
}

void AnalyticsProxyReports::reportTelemetryIconVisible(const std::string& visible) {
    AnalyticsEventParameters p;
    addTextEventParameter(p, "visible", visible);
    send(m_analytics, kPlayer, "telemetry_icon_visible", "", p);
}
void AnalyticsProxyReports::reportTelemetryModalOpen(const std::string& session) {
    send(m_analytics, kPlayer, "telemetry_modal_open", session, {});
}
void AnalyticsProxyReports::reportTelemetryModalClosed(const std::string& session, const std::string& enabled,
                                                       const std::string& speedometer, const std::string& gplot,
                                                       const std::string& speedChart, const std::string& smallWhiteMap,
                                                       const std::string& statBox, const std::string& logo) {
    AnalyticsEventParameters p;
    addTextEventParameter(p, "telemetry_enabled", enabled);
    addTextEventParameter(p, "speedometer", speedometer);
    addTextEventParameter(p, "gplot", gplot);
    addTextEventParameter(p, "speed_chart", speedChart);
    addTextEventParameter(p, "small_white_map", smallWhiteMap);
    addTextEventParameter(p, "stat_box", statBox);
    addTextEventParameter(p, "logo", logo);
    send(m_analytics, kPlayer, "telemetry_modal_closed", session, p);
}
void AnalyticsProxyReports::reportRotateMedia(const std::string& session, const std::string& mediaType) {
    AnalyticsEventParameters p;
    addTextEventParameter(p, "media_type", mediaType);
    send(m_analytics, kPlayer, "rotate_media", session, p);
}
void AnalyticsProxyReports::reportLumitagButtonClick(const std::string& session) {
    send(m_analytics, kPlayer, "lumitag_button_click", session, {});
}

void AnalyticsProxyReports::reportShareDialogOpen(const std::string& session, const std::string& origin) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    send(m_analytics, "kavex_vault", "share_modal_open", session, p);
}

void AnalyticsProxyReports::reportMenuOnlineSupportClick() { send(m_analytics, kMenu, "online_support_click", "", {}); }
void AnalyticsProxyReports::reportMenuSendFeedbackClick() { send(m_analytics, kMenu, "send_feedback_click", "", {}); }
void AnalyticsProxyReports::reportMenuShowAvailableMedia(bool show) {
    AnalyticsEventParameters p;
    addBoolEventParameter(p, "show", show);
    send(m_analytics, kMenu, "show_available_media", "", p);
}
void AnalyticsProxyReports::reportMenuHideCloudMedia(bool hide) {
    AnalyticsEventParameters p;
    addBoolEventParameter(p, "hide", hide);
    send(m_analytics, kMenu, "hide_cloud_media", "", p);
}

void AnalyticsProxyReports::reportLibraryTotals(const std::string& session, const std::string& analyticId,
                                                const int64_t (&counts)[24]) {
    static const char* keys[24] = {
        "pictures", "cloud_pictures", "videos", "cloud_videos", "burst", "cloud_burst",
        "time_lapse", "cloud_time_lapse", "chapter_video", "cloud_chapter_video", "looping_video",
        "cloud_looping_video", "bytes", "cloud_bytes", "highlight_pictures", "cloud_highlight_pictures",
        "highlight_videos", "cloud_highlight_videos", "highlight_burst", "cloud_highlight_burst",
        "highlight_time_lapse", "cloud_highlight_time_lapse", "highlight_chapter_video",
        "cloud_highlight_chapter_video"};
    AnalyticsEventParameters p;
    for (int i = 0; i < 24; ++i) addInt64(p, keys[i], counts[i]);
    send(m_analytics, kLibrary, analyticId, session, p);
}

void AnalyticsProxyReports::reportDownloadCloudContentClick(const std::string& session, int64_t pictures,
                                                            int64_t videos, int64_t timeLapse, int64_t burst,
                                                            const std::string& origin) {
    AnalyticsEventParameters p;
    addInt64(p, "pictures", pictures);
    addInt64(p, "videos", videos);
    addInt64(p, "time_lapse", timeLapse);
    addInt64(p, "burst", burst);
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    send(m_analytics, kLibrary, "download_cloud_content_click", session, p);
}

void AnalyticsProxyReports::reportMediaDelete(bool start, const std::string& origin, const int64_t (&counts)[12]) {
    static const char* keys[12] = {"pictures", "videos", "time_lapse", "burst", "chapter_video", "looping_video",
                                   "cloud_pictures", "cloud_videos", "cloud_time_lapse", "cloud_burst",
                                   "cloud_chapter_video", "cloud_looping_video"};
    AnalyticsEventParameters p;
    addTextEventParameter(p, "phase", start ? "start" : "finish");
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    for (int i = 0; i < 12; ++i) addInt64(p, keys[i], counts[i]);
    send(m_analytics, kLibrary, "media_delete", "", p);
}

void AnalyticsProxyReports::reportFirmwareUpdatePrompt(const std::string& current, const std::string& next,
                                                       const std::string& deviceType) {
    AnalyticsEventParameters p;
    addTextEventParameter(p, "current_firmware_id", current);
    addTextEventParameter(p, "new_firmware_id", next);
    addTextEventParameter(p, "device_type", deviceType);
    send(m_analytics, kFirmware, "prompt", "", p);
}
void AnalyticsProxyReports::reportFirmwareUpdateStart(const std::string& session, const std::string& origin,
                                                      const std::string& current, const std::string& next,
                                                      const std::string& deviceType) {
    AnalyticsEventParameters p;
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    addTextEventParameter(p, "current_firmware_id", current);
    addTextEventParameter(p, "new_firmware_id", next);
    addTextEventParameter(p, "device_type", deviceType);
    send(m_analytics, kFirmware, "start", session, p);
}
void AnalyticsProxyReports::reportFirmwareUpdateFinish(const std::string& session, const std::string& deviceType) {
    AnalyticsEventParameters p;
    addTextEventParameter(p, "device_type", deviceType);
    send(m_analytics, kFirmware, "finish", session, p);
}

void AnalyticsProxyReports::reportOpenInVestraStart(const std::string& origin, const std::string& sequence, int count) {
    AnalyticsEventParameters p;
    addTextEventParameter(p, "phase", "start");
    addOptionalTextEventParameter(p, "action_origin_id", origin);
    addInt64(p, "total_media_object_metric", count);
    send(m_analytics, kLibrary, "open_in_vestra", sequence, p);
}

void AnalyticsProxyReports::reportOpenInVestraFinish(const std::string& sequence) {
    AnalyticsEventParameters p;
    addTextEventParameter(p, "phase", "finish");
    send(m_analytics, kLibrary, "open_in_vestra", sequence, p);
}
