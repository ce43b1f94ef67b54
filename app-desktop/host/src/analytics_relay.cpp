/*
 * Turns analytics events, each an id with a JSON text, into typed calls on an AnalyticsReports
 * sink. sendAnalytic looks the id up in a fixed table, parses the payload, settles the session id
 * and runs the handler, which reads members through Payload and makes at most one report.
 * sendAnalytic2 passes a finished payload on without parsing it. The application's session id is
 * separate state behind a mutex: setSink draws the first one and restartNewSession replaces it.
 * Without a sink nothing is reported.
 */
#include "app-desktop/host/analytics_relay.h"

#include <rapidjson/document.h>
#include <strings.h>

#include <QDebug>
#include <algorithm>
#include <functional>
#include <unordered_map>

namespace {

// Lenient reader for one payload: a member that is missing or of the wrong kind gives a fallback
// value instead of an error, so a partial payload still leads to a report.
class Payload {
public:
    explicit Payload(const std::string& text) {
        // An empty text is a parse error as well, so an event with no payload text is dropped,
        // while "{}" is reported with defaults.
        m_doc.Parse(text.c_str(), text.size());
        // JSON that is no object has no members: each reads as its default.
        m_ok = !m_doc.HasParseError();
    }
    bool ok() const { return m_ok; }
    // Member names match without regard to case, and the first match wins when a name occurs
    // twice. A null "in" means the top level of the payload, not an absent object.
    const rapidjson::Value* find(const char* name, const rapidjson::Value* in = nullptr) const {
        const rapidjson::Value& obj = in ? *in : m_doc;
        if (!obj.IsObject()) return nullptr;
        for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it)
            if (strcasecmp(it->name.GetString(), name) == 0) return &it->value;
        return nullptr;
    }
    std::string text(const char* name, const std::string& def = "", const rapidjson::Value* in = nullptr) const {
        const rapidjson::Value* v = find(name, in);
        // The length is passed along so that a text with a zero character inside is not cut short.
        return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : def;
    }
    bool flag(const char* name) const {
        const rapidjson::Value* v = find(name);
        // Only a JSON true counts; 1 and the text "true" both read as false.
        return v && v->IsTrue();
    }
    // Whole numbers beyond 32 bits are a separate kind for the JSON reader and count as 0.
    int64_t count(const char* name) const {
        const rapidjson::Value* v = find(name);
        if (!v || !v->IsNumber()) return 0;
        // 3000000000 is too big for the first test and is taken by the second; 5000000000 fits
        // neither and is not a double, so it falls through to 0. A fraction is cut off: 2.9 gives
        // 2.
        if (v->IsInt()) return v->GetInt();
        if (v->IsUint()) return v->GetUint();
        if (v->IsDouble()) return static_cast<int64_t>(v->GetDouble());
        return 0;
    }
    // For sizes, which outgrow 32 bits: 5000000000 comes back whole here, where count would give
    // 0. A missing member is 0, but one that is present and no number is -1.
    int64_t bytes(const char* name) const {
        const rapidjson::Value* v = find(name);
        if (!v) return 0;
        if (!v->IsNumber()) return -1;
        if (v->IsInt64()) return v->GetInt64();
        if (v->IsUint64()) return static_cast<int64_t>(v->GetUint64());
        return static_cast<int64_t>(v->GetDouble());
    }

private:
    rapidjson::Document m_doc;
    bool m_ok = false;
};

using Handler = std::function<void(AnalyticsReports&, const Payload&, const std::string& session, const std::string& id)>;

// The index is the contract with reportLibraryTotals, which takes the values by position. Each
// kind is followed by its cloud counterpart; moving an entry shifts the meaning of the reported
// numbers without a compile error.
const char* const kLibraryCounts[24] = {
    "totalPictures", "totalCloudPictures", "totalVideos", "totalCloudVideos", "totalBurst", "totalCloudBurst",
    "totalTimeLapse", "totalCloudTimeLapse", "totalChapterVideo", "totalCloudChapterVideo", "totalLoopingVideo",
    "totalCloudLoopingVideos", "totalBytes", "totalCloudBytes", "totalPictureHighlights",
    "totalCloudPictureHighlights", "totalVideoHighlights", "totalCloudVideoHighlights", "totalBurstHighlights",
    "totalCloudBurstHighlights", "totalTimeLapseHighlights", "totalCloudTimeLapseHighlights",
    "totalChapterVideoHighlights", "totalCloudChapterVideoHighlights"};

// Ordered differently from the library list: six plain counts first, then the cloud counts of the
// same kinds, so index 1 is videos here and cloud pictures there.
const char* const kDeleteCounts[12] = {
    "totalPictures", "totalVideos", "totalTimeLapse", "totalBurst", "totalChapterVideo", "totalLoopingVideo",
    "totalCloudPictures", "totalCloudVideos", "totalCloudTimeLapse", "totalCloudBurst", "totalCloudChapterVideo",
    "totalCloudLoopingVideos"};

void libraryTotals(AnalyticsReports& r, const Payload& p, const std::string& s, const std::string& id) {
    int64_t counts[24];
    // Entries 12 and 13 are "totalBytes" and "totalCloudBytes", the two that need the 64-bit
    // reader. The indexes must follow if the list is reordered.
    for (int i = 0; i < 24; ++i) counts[i] = (i == 12 || i == 13) ? p.bytes(kLibraryCounts[i]) : p.count(kLibraryCounts[i]);
    r.reportLibraryTotals(s, id, counts);
}

void mediaDelete(AnalyticsReports& r, const Payload& p, const std::string&, const std::string& id) {
    int64_t counts[12];
    for (int i = 0; i < 12; ++i) counts[i] = p.count(kDeleteCounts[i]);
    // Both delete events share this handler, so the id itself says which one it is:
    // "media_delete_start" gives true, "media_delete_finish" false.
    r.reportMediaDelete(id == "media_delete_start", p.text("action_origin_id"), counts);
}

// Maps an event id to its handler. Ids are compared exactly, case included, unlike the member
// names in a payload. An entry with an empty body is a known event that is deliberately quiet; its
// outcome is the same as for an unknown id.
const std::unordered_map<std::string, Handler>& table() {
    using R = AnalyticsReports;
    using P = Payload;
    using S = std::string;
    // Built at the first call and constant afterwards, so lookups need no lock.
    static const std::unordered_map<std::string, Handler> t = {
        {"story_teller_open_start", [](R& r, const P& p, const S& s, const S&) {
             r.reportVeduviruvuzOpenStart(p.text("action_origin_id"), s, p.flag("auto_import")); }},
        {"story_teller_exit_finish", [](R& r, const P& p, const S& s, const S&) {
             r.reportVeduviruvuzExitFinish(s, p.flag("keep_story")); }},
        {"user_preferences_telemetry", [](R& r, const P& p, const S&, const S&) {
             r.reportPreferenceTelemetry(p.flag("allow_flag"), p.text("measurement_unit")); }},
        {"open_in_directory", [](R& r, const P& p, const S&, const S&) {
             r.reportOpenInDirectoryClick(p.text("action_origin_id")); }},
        {"telemetry_icon_visible", [](R& r, const P& p, const S&, const S&) {
             r.reportTelemetryIconVisible(p.text("visible_flag")); }},
        {"telemetry_modal_open", [](R& r, const P&, const S& s, const S&) { r.reportTelemetryModalOpen(s); }},
        {"telemetry_modal_closed", [](R& r, const P& p, const S& s, const S&) {
             const rapidjson::Value* tel = p.find("telemetry");
             static const rapidjson::Value empty(rapidjson::kObjectType);
             // An empty object stands in when "telemetry" is missing or no object. Passing null
             // instead would make text() search the top level of the payload and pick up members
             // that do not belong to the telemetry settings.
             const rapidjson::Value* in = (tel && tel->IsObject()) ? tel : &empty;
             auto g = [&](const char* k) { return p.text(k, "disabled", in); };
             // The values are read as text, so an unquoted true also gives the default.
             r.reportTelemetryModalClosed(s, p.text("telemetry_enabled_flag", "false", in), g("kavex_speedometer"),
                                          g("kavex_gplot"), g("kavex_speed_chart"), g("small_white_map"),
                                          g("kavex_stat_box"), g("kavex_logo")); }},
        {"open_in_ml", [](R& r, const P& p, const S& s, const S&) {
             r.reportVeduviruvuzOpenInLibrary(p.text("action_origin_id"), s); }},
        {"media_library_share_modal_open", [](R& r, const P& p, const S& s, const S&) {
             r.reportShareDialogOpen(s, p.text("action_origin_id")); }},
        {"user_preferences_auto_upload_cloud", [](R& r, const P& p, const S&, const S&) {
             r.reportPreferenceAutoUploadCloud(p.flag("allow_flag")); }},
        {"user_preferences_allow_trasfer_battery", [](R& r, const P& p, const S&, const S&) {
             r.reportPreferenceAllowTransferBattery(p.flag("allow_flag")); }},
        {"menu_online_support_click", [](R& r, const P&, const S&, const S&) { r.reportMenuOnlineSupportClick(); }},
        {"menu_send_feedback_click", [](R& r, const P&, const S&, const S&) { r.reportMenuSendFeedbackClick(); }},
        {"menu_show_available_media", [](R& r, const P& p, const S&, const S&) {
             r.reportMenuShowAvailableMedia(p.flag("show_flag")); }},
        {"menu_hide_cloud_media", [](R& r, const P& p, const S&, const S&) {
             r.reportMenuHideCloudMedia(p.flag("hide_flag")); }},
        {"user_preferences_auto_download", [](R& r, const P& p, const S&, const S&) {
             r.reportPreferenceAutoDownload(p.flag("allow_flag")); }},
        {"user_preferences_auto_import", [](R& r, const P& p, const S&, const S&) {
             r.reportPreferenceAutoImport(p.flag("allow_flag")); }},
        {"user_preferences_auto_delete_after_import", [](R& r, const P& p, const S&, const S&) {
             r.reportPreferenceAutoDeleteAfterImport(p.flag("allow_flag")); }},
        {"user_preferences_auto_play", [](R& r, const P& p, const S&, const S&) {
             r.reportPreferenceAutoPlay(p.flag("allow_flag")); }},
        {"user_preferences_analytics_opt", [](R&, const P&, const S&, const S&) {}},
        {"media_library_start", libraryTotals},
        {"media_library_finish", libraryTotals},
        {"rotate_media", [](R& r, const P& p, const S& s, const S&) { r.reportRotateMedia(s, p.text("media_type")); }},
        {"lumitag_button_click", [](R& r, const P&, const S& s, const S&) { r.reportLumitagButtonClick(s); }},
        {"media_library_download_cloud_content_click", [](R& r, const P& p, const S& s, const S&) {
             r.reportDownloadCloudContentClick(s, p.count("totalPictures"), p.count("totalVideos"),
                                               p.count("totalTimeLapse"), p.count("totalBurst"),
                                               p.text("action_origin_id")); }},
        {"media_delete_start", mediaDelete},
        {"media_delete_finish", mediaDelete},
        {"firmware_update_prompt", [](R& r, const P& p, const S&, const S&) {
             // When the payload names no device type, the literal text "device_type" is reported
             // in its place; the start and finish events do the same.
             r.reportFirmwareUpdatePrompt(p.text("current_firmware_version_id"), p.text("new_firmware_version_id"),
                                          p.text("device_type", "device_type")); }},
        {"firmware_update_start", [](R& r, const P& p, const S& s, const S&) {
             r.reportFirmwareUpdateStart(s, p.text("action_origin_id"), p.text("current_firmware_version_id"),
                                         p.text("new_firmware_version_id"), p.text("device_type", "device_type")); }},
        {"firmware_update_finish", [](R& r, const P& p, const S& s, const S&) {
             r.reportFirmwareUpdateFinish(s, p.text("device_type", "device_type")); }},
    };
    return t;
}

}  // namespace

void AnalyticsRelay::setSink(AnalyticsReports* sink) {
    m_sink = sink;
    // Taking the sink away keeps the last session id, which sessionId still returns.
    if (!sink) return;
    // Drawn before the lock is taken, so that the sink is not called while the mutex is held.
    std::string id = sink->newUuidText();
    std::lock_guard<std::mutex> g(m_lock);
    m_appSessionId = id;
}

void AnalyticsRelay::sendAnalytic(const std::string& analyticId, const std::string& payload) {
    if (!m_sink) return;
    auto it = table().find(analyticId);
    // Unknown ids end here, before the cost of parsing the payload.
    if (it == table().end()) return;
    Payload p(payload);
    // A payload that is not JSON reports nothing.
    if (!p.ok()) return;
    std::string session = p.text("session_id");
    const rapidjson::Value* v = p.find("session_id");
    // Tests the member again because text() gives "" both for a missing session and for an empty
    // one. Only a missing or non-text "session_id" gets a new id; an explicit "" stays empty. The
    // new id belongs to this event alone and is not the application's session.
    if (!v || !v->IsString()) session = getAnalyticSessionID();
    it->second(*m_sink, p, session, analyticId);
}

void AnalyticsRelay::sendAnalytic2(const std::string& payload, bool isNull) {
    if (isNull) {
        qDebug() << "WARNING: analytic payload is NULL!";
        return;
    }
    // An empty payload is only warned about and still sent on, whereas a null one stops above.
    // Both warnings appear even without a sink.
    if (payload.empty()) qDebug() << "WARNING: analytic payload is EMPTY!";
    if (!m_sink) return;
    // Lower case the whole envelope (names and values), as the service expects.
    m_sink->reportEventPayload(QString::fromStdString(payload).toLower().toStdString());
}

// Asks the sink for an id at every call and stores nothing; the running application session is
// read with sessionId.
std::string AnalyticsRelay::getAnalyticSessionID() { return m_sink ? m_sink->newUuidText() : std::string(); }

void AnalyticsRelay::restartNewSession() {
    if (!m_sink) return;
    // The old id is copied first because the finish report must still carry it. The order is
    // finish, store, start: by the time the start is reported, sessionId already returns the new
    // id.
    std::string old = sessionId();
    m_sink->reportApplicationFinish(old);
    std::string fresh = m_sink->newUuidText();
    {
        // The lock covers the assignment only. The mutex is not recursive, so a sink that called
        // sessionId during a report would block forever if the lock were still held.
        std::lock_guard<std::mutex> g(m_lock);
        m_appSessionId = fresh;
    }
    m_sink->reportApplicationStart(fresh);
}

void AnalyticsRelay::applicationActive(bool active) {
    if (!m_sink) return;
    const std::string s = sessionId();
    // Going to the background is reported even with an empty session id; coming to the foreground
    // only when there is one.
    if (!active)
        m_sink->reportApplicationBackground(s);
    else if (!s.empty())
        m_sink->reportApplicationForeground(s);
}

// Returns a copy made under the lock, so the caller's text stays valid when another thread
// replaces the id.
std::string AnalyticsRelay::sessionId() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_appSessionId;
}

// Replaces the id silently: no finish or start is reported, unlike in restartNewSession.
void AnalyticsRelay::setSessionId(const std::string& session) {
    std::lock_guard<std::mutex> g(m_lock);
    m_appSessionId = session;
}
