#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app-desktop/host/analytics_relay.h"

namespace {

// Records every report as "name(arg,arg,...)".
class RecordingReports : public AnalyticsReports {
public:
    std::vector<std::string> calls;
    int sessions = 0;

    template <typename... A>
    void rec(const char* name, const A&... args) {
        std::ostringstream o;
        o << name << "(";
        int i = 0;
        ((o << (i++ ? "," : "") << std::boolalpha << args), ...);
        o << ")";
        calls.push_back(o.str());
    }
    std::string newUuidText() override { return "S" + std::to_string(++sessions); }
    void reportEventPayload(const std::string& p) override { rec("payload", p); }
    void reportApplicationStart(const std::string& s) override { rec("start", s); }
    void reportApplicationFinish(const std::string& s) override { rec("finish", s); }
    void reportApplicationForeground(const std::string& s) override { rec("fg", s); }
    void reportApplicationBackground(const std::string& s) override { rec("bg", s); }
    void reportVeduviruvuzOpenStart(const std::string& o, const std::string& s, bool a) override { rec("openStart", o, s, a); }
    void reportVeduviruvuzExitFinish(const std::string& s, bool k) override { rec("exitFinish", s, k); }
    void reportPreferenceTelemetry(bool a, const std::string& u) override { rec("prefTelemetry", a, u); }
    void reportOpenInDirectoryClick(const std::string& o) override { rec("openInDir", o); }
    void reportTelemetryIconVisible(const std::string& v) override { rec("iconVisible", v); }
    void reportTelemetryModalOpen(const std::string& s) override { rec("modalOpen", s); }
    void reportTelemetryModalClosed(const std::string& s, const std::string& e, const std::string& a,
                                    const std::string& b, const std::string& c, const std::string& d,
                                    const std::string& f, const std::string& g) override {
        rec("modalClosed", s, e, a, b, c, d, f, g);
    }
    void reportVeduviruvuzOpenInLibrary(const std::string& o, const std::string& s) override { rec("openInLib", o, s); }
    void reportShareDialogOpen(const std::string& s, const std::string& o) override { rec("share", s, o); }
    void reportPreferenceAutoUploadCloud(bool a) override { rec("autoUpload", a); }
    void reportPreferenceAllowTransferBattery(bool a) override { rec("battery", a); }
    void reportMenuOnlineSupportClick() override { rec("support"); }
    void reportMenuSendFeedbackClick() override { rec("feedback"); }
    void reportMenuShowAvailableMedia(bool a) override { rec("showAvailable", a); }
    void reportMenuHideCloudMedia(bool a) override { rec("hideCloud", a); }
    void reportPreferenceAutoDownload(bool a) override { rec("autoDownload", a); }
    void reportPreferenceAutoImport(bool a) override { rec("autoImport", a); }
    void reportPreferenceAutoDeleteAfterImport(bool a) override { rec("autoDelete", a); }
    void reportPreferenceAutoPlay(bool a) override { rec("autoPlay", a); }
    void reportLibraryTotals(const std::string& s, const std::string& id, const int64_t (&c)[24]) override {
        std::ostringstream o;
        for (int i = 0; i < 24; ++i) o << (i ? " " : "") << c[i];
        rec("library", s, id, o.str());
    }
    void reportRotateMedia(const std::string& s, const std::string& t) override { rec("rotate", s, t); }
    void reportLumitagButtonClick(const std::string& s) override { rec("lumitag", s); }
    void reportDownloadCloudContentClick(const std::string& s, int64_t p, int64_t v, int64_t t, int64_t b,
                                         const std::string& o) override {
        rec("download", s, p, v, t, b, o);
    }
    void reportMediaDelete(bool start, const std::string& o, const int64_t (&c)[12]) override {
        std::ostringstream x;
        for (int i = 0; i < 12; ++i) x << (i ? " " : "") << c[i];
        rec("delete", start, o, x.str());
    }
    void reportFirmwareUpdatePrompt(const std::string& a, const std::string& b, const std::string& d) override {
        rec("fwPrompt", a, b, d);
    }
    void reportFirmwareUpdateStart(const std::string& s, const std::string& o, const std::string& a,
                                   const std::string& b, const std::string& d) override {
        rec("fwStart", s, o, a, b, d);
    }
    void reportFirmwareUpdateFinish(const std::string& s, const std::string& d) override { rec("fwFinish", s, d); }
};

struct Case {
    const char* id;
    const char* payload;
    const char* expected;  // "" = nothing reported
};

TEST(AnalyticsRelayTest, TableMapsEveryIdToItsReport) {
    const Case cases[] = {
        {"story_teller_open_start", R"({"session_id":"X","ACTION_ORIGIN_ID":"menu","auto_import":true})", "openStart(menu,X,true)"},
        {"story_teller_exit_finish", R"({"session_id":"X","keep_story":1})", "exitFinish(X,false)"},
        {"user_preferences_telemetry", R"({"allow_flag":true,"measurement_unit":"metric"})", "prefTelemetry(true,metric)"},
        {"open_in_directory", R"({"action_origin_id":7})", "openInDir()"},
        {"telemetry_icon_visible", R"({"visible_flag":"true"})", "iconVisible(true)"},
        {"telemetry_modal_open", R"({"session_id":"X"})", "modalOpen(X)"},
        {"telemetry_modal_closed", R"({"session_id":"X","telemetry":{"kavex_logo":"enabled","telemetry_enabled_flag":"true"}})",
         "modalClosed(X,true,disabled,disabled,disabled,disabled,disabled,enabled)"},
        {"telemetry_modal_closed", R"({"session_id":"X"})",
         "modalClosed(X,false,disabled,disabled,disabled,disabled,disabled,disabled)"},
        {"open_in_ml", R"({"session_id":"X","action_origin_id":"o"})", "openInLib(o,X)"},
        {"media_library_share_modal_open", R"({"session_id":"X","action_origin_id":"o"})", "share(X,o)"},
        {"user_preferences_auto_upload_cloud", R"({"allow_flag":true})", "autoUpload(true)"},
        {"user_preferences_allow_trasfer_battery", R"({"allow_flag":false})", "battery(false)"},
        {"menu_online_support_click", "{}", "support()"},
        {"menu_send_feedback_click", "{}", "feedback()"},
        {"menu_show_available_media", R"({"show_flag":true})", "showAvailable(true)"},
        {"menu_hide_cloud_media", R"({"Hide_Flag":true})", "hideCloud(true)"},
        {"user_preferences_auto_download", R"({"allow_flag":true})", "autoDownload(true)"},
        {"user_preferences_auto_import", R"({"allow_flag":true})", "autoImport(true)"},
        {"user_preferences_auto_delete_after_import", R"({"allow_flag":true})", "autoDelete(true)"},
        {"user_preferences_auto_play", R"({"allow_flag":"true"})", "autoPlay(false)"},
        {"user_preferences_analytics_opt", R"({"allow_flag":true})", ""},
        {"media_library_start", R"({"session_id":"X","totalPictures":3,"totalCloudPictures":5000000000,"totalBytes":"12"})",
         "library(X,media_library_start,3 0 0 0 0 0 0 0 0 0 0 0 -1 0 0 0 0 0 0 0 0 0 0 0)"},
        {"media_library_finish", R"({"session_id":"X","totalBytes":5000000000,"totalCloudBytes":7,"totalCloudChapterVideoHighlights":2})",
         "library(X,media_library_finish,0 0 0 0 0 0 0 0 0 0 0 0 5000000000 7 0 0 0 0 0 0 0 0 0 2)"},
        {"rotate_media", R"({"session_id":"X","media_type":"photo"})", "rotate(X,photo)"},
        {"lumitag_button_click", R"({"session_id":"X"})", "lumitag(X)"},
        {"media_library_download_cloud_content_click",
         R"({"session_id":"X","action_origin_id":"o","totalPictures":1,"totalVideos":2,"totalTimeLapse":3,"totalBurst":4})",
         "download(X,1,2,3,4,o)"},
        {"media_delete_start", R"({"action_origin_id":"o","totalVideos":2,"totalCloudPictures":1})",
         "delete(true,o,0 2 0 0 0 0 1 0 0 0 0 0)"},
        {"media_delete_finish", R"({"action_origin_id":"o","totalCloudLoopingVideos":9})",
         "delete(false,o,0 0 0 0 0 0 0 0 0 0 0 9)"},
        {"firmware_update_prompt", R"({"current_firmware_version_id":"1","new_firmware_version_id":"2"})", "fwPrompt(1,2,device_type)"},
        {"firmware_update_start", R"({"session_id":"X","action_origin_id":"o","current_firmware_version_id":"1","new_firmware_version_id":"2","device_type":"cam"})",
         "fwStart(X,o,1,2,cam)"},
        {"firmware_update_finish", R"({"session_id":"X"})", "fwFinish(X,device_type)"},
        {"Menu_online_support_click", "{}", ""},
        {"no_such_event", "{}", ""},
        {"menu_online_support_click", "not json", ""},
        // JSON that is no object: every member takes its default.
        {"menu_online_support_click", "[]", "support()"},
        {"user_preferences_auto_play", "null", "autoPlay(false)"},
        {"firmware_update_finish", R"(["device_type"])", "fwFinish(S2,device_type)"},
    };
    for (const Case& c : cases) {
        RecordingReports sink;
        AnalyticsRelay relay;
        relay.setSink(&sink);
        relay.sendAnalytic(c.id, c.payload);
        std::vector<std::string> expected;
        if (*c.expected) expected.push_back(c.expected);
        EXPECT_EQ(sink.calls, expected) << c.id << " " << c.payload;
    }
}

TEST(AnalyticsRelayTest, SessionsEnvelopeAndNoSink) {
    AnalyticsRelay idle;
    idle.sendAnalytic("menu_online_support_click", "{}");
    idle.restartNewSession();
    EXPECT_EQ(idle.getAnalyticSessionID(), "");

    RecordingReports sink;
    AnalyticsRelay relay;
    relay.setSink(&sink);
    EXPECT_EQ(relay.sessionId(), "S1");
    EXPECT_NE(relay.getAnalyticSessionID(), relay.getAnalyticSessionID());
    relay.sendAnalytic("rotate_media", R"({"session_id":5})");  // not a string: a fresh id
    relay.restartNewSession();
    relay.applicationActive(false);
    relay.sendAnalytic2(R"({"Event":{"Event_Type":"Open_Start"}})");
    relay.sendAnalytic2("", true);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"rotate(S4,)", "finish(S1)", "start(S5)", "bg(S5)",
                                                    R"(payload({"event":{"event_type":"open_start"}}))"}));

    // Without a session the move to the foreground is not told; the move to the background is.
    sink.calls.clear();
    relay.setSessionId("");
    relay.applicationActive(true);
    relay.applicationActive(false);
    EXPECT_EQ(sink.calls, std::vector<std::string>{"bg()"});
}

}  // namespace
