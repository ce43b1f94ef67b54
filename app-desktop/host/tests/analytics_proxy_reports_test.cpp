#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app-desktop/host/analytics_proxy_reports.h"
#include "app-desktop/host/analytics_relay.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"

namespace {

using namespace Kavex::Analytics::Desktop;

// Each generic call as "category|type|session|key=value,...|wait".
class RecordingAnalytics : public AnalyticsMsgBusProxy {
public:
    RecordingAnalytics() : AnalyticsMsgBusProxy(nullptr, "test", nullptr) {}
    void reportPrivacyOpt(bool) override {}
    void sendQuit() override {}
    std::string newUuidText() override { return "fresh"; }
    void reportAnalyticEvent(std::string c, std::string t, const AnalyticsEventParameters* p) override {
        record(c, t, "*", p, false);
    }
    void reportAnalyticSequenceEvent(std::string c, std::string t, std::string s, const AnalyticsEventParameters* p,
                                     bool wait) override {
        record(c, t, s, p, wait);
    }
    void reportEventPayload(std::string) override {}
    void reportCameraAnalytics(std::string, const uint8_t*, uint32_t) override {}
    std::vector<std::string> lines;

private:
    void record(const std::string& c, const std::string& t, const std::string& s, const AnalyticsEventParameters* p,
                bool wait) {
        std::string line = c + "|" + t + "|" + s + "|";
        for (size_t i = 0; p && i < p->entries().size(); ++i)
            line += (i ? "," : "") + p->entries()[i].key + "=" + p->entries()[i].value;
        lines.push_back(line + (wait ? "|wait" : ""));
    }
};

}  // namespace

// The pages' analytics ids reach the catalogue's rows: their categories, types,
// keys and kinds (counts beyond 32 bits stay whole).
TEST(AnalyticsProxyReportsTest, PageEventsBecomeCatalogueRows) {
    struct Case {
        const char* id;
        const char* payload;
        const char* line;
    } cases[] = {
        {"story_teller_open_start", R"({"session_id":"X","action_origin_id":"menu","auto_import":true})",
         "veduviruvuz|open_start|X|action_origin_id=menu,auto_import_flag=true"},
        {"story_teller_exit_finish", R"({"session_id":"X","keep_story":true})",
         "veduviruvuz|exit_finish|X|prompt_selection_text=true"},
        {"user_preferences_telemetry", R"({"allow_flag":true,"measurement_unit":""})",
         "user_preferences|allow_telemetry_flag|*|allow_flag=true,measurement_unit="},
        {"telemetry_icon_visible", R"({"visible_flag":"true"})", "player|telemetry_icon_visible|*|visible_flag=true"},
        {"user_preferences_auto_play", R"({"allow_flag":true})", "user_preferences|auto_play|*|auto_play_flag=true"},
        {"menu_hide_cloud_media", R"({"hide_flag":true})", "menu|hide_cloud_media|*|flag=true"},
        {"media_library_finish", R"({"session_id":"X","totalBytes":5000000000,"totalTimeLapse":7})",
         "media_library|media_library_finish|X|total_pictures_metric=0,total_cloud_pictures_metric=0,"
         "total_videos_metric=0,total_cloud_videos_metric=0,total_time_lapse_metric=7,"
         "total_cloud_time_lapse_metric=0,total_burst_metric=0,total_cloud_burst_metric=0,"
         "total_chapter_video_metric=0,total_cloud_chapter_video_metric=0,total_looping_video_metric=0,"
         "total_cloud_looping_video_metric=0,total_bytes_metric=5000000000,total_cloud_bytes_metric=0,"
         "total_pictures_highlight_media_object_metric=0,total_pictures_highlight_media_object_cloud_metric=0,"
         "total_video_highlight_media_object_metric=0,total_video_highlight_media_object_cloud_metric=0,"
         "total_time_lapse_highlight_media_object_metric=0,total_time_lapse_highlight_media_object_cloud_metric=0,"
         "total_burst_highlight_media_object_metric=0,total_burst_highlight_media_object_cloud_metric=0,"
         "total_chapter_video_highlight_media_object_metric=0,"
         "total_chapter_video_highlight_media_object_cloud_metric=0|wait"},
        {"media_delete_start", R"({"action_origin_id":"o","totalVideos":3000000000})",
         "media_delete|start|*|total_pictures_metric=0,total_videos_metric=3000000000,total_time_lapse_metric=0,"
         "total_burst_metric=0,total_chapter_video_metric=0,total_looping_video_metric=0,"
         "total_cloud_pictures_metric=0,total_cloud_videos_metric=0,total_cloud_time_lapse_metric=0,"
         "total_cloud_burst_metric=0,total_cloud_chapter_video_metric=0,total_cloud_looping_video_metric=0,"
         "action_origin_id=o"},
        {"firmware_update_prompt", R"({"current_firmware_version_id":"1","new_firmware_version_id":"2"})",
         "firmware_update|prompt|*|current_firmware_version_id=1,new_firmware_version_id=2,device_type=device_type"},
        {"media_library_share_modal_open", R"({"session_id":"X","action_origin_id":"o"})",
         "kavex_vault|share_modal_open|X|action_origin_id=o"},
    };
    for (const auto& c : cases) {
        RecordingAnalytics analytics;
        AnalyticsProxyReports reports(&analytics);
        AnalyticsRelay relay;
        relay.setSink(&reports);
        relay.sendAnalytic(c.id, c.payload);
        EXPECT_EQ(std::vector<std::string>{c.line}, analytics.lines) << c.id;
    }

    // The application's own steps, and the older editor's hand-over.
    RecordingAnalytics analytics;
    AnalyticsProxyReports reports(&analytics);
    reports.reportApplicationFinish("S");
    reports.reportNewInstall("");
    reports.reportOpenInVestraStart("", "Q", 3);
    reports.reportOpenInVestraFinish("Q");
    EXPECT_EQ((std::vector<std::string>{"application_ zmr|finish|S||wait", "installer|zmr_new_install|*|",
                                        "open_in_vestra|start|Q|total_media_object_metric=3",
                                        "open_in_vestra|finish|Q|"}),
              analytics.lines);
}
