/*
 * Checks that the named report operations send what their catalogue rows say. A recording subclass
 * of the proxy catches the generic call that reportRow makes, and payloadOf feeds the recorded
 * call through the real buildEventPayload, so the JSON is tested without a bus. The golden test
 * compares whole payload texts for chosen operations; the generated test calls the operations in
 * the table with arguments made from each parameter's position and compares the outcome with the
 * row. The other tests cover the shape of the catalogue and the waiting rule of the library
 * summary.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "plugin/analytics/analytics_catalogue.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"

using namespace Kavex::Analytics::Desktop;

namespace {

// Every generic call the rows make, as it was made.
struct Recorded {
    std::string category, type, session;
    // sequence tells which of the two generic calls was made. The session text alone could not,
    // since a sequence event may carry an empty session.
    bool sequence = false, synchronous = false;
    std::vector<AnalyticsEventParameter> params;
};

// A proxy on no bus: it reaches the proxy's own report operations too.
class RecordingInterface : public AnalyticsMsgBusProxy {
public:
    RecordingInterface() : AnalyticsMsgBusProxy(nullptr, "test", nullptr) {}
    // The bus pointer is null here, so the operations that would publish or make a request are
    // replaced by empty bodies.
    void reportPrivacyOpt(bool) override {}
    void sendQuit() override {}
    std::string newUuidText() override { return "fresh"; }
    // reportRow ends in this virtual call or the next one, so overriding the pair is enough to see
    // the outcome of a row-driven report. No session exists at this point; the real proxy would
    // only now create one.
    void reportAnalyticEvent(std::string category, std::string type, const AnalyticsEventParameters* p) override {
        record(category, type, "", p, false, false);
    }
    void reportAnalyticSequenceEvent(std::string category, std::string type, std::string session,
                                     const AnalyticsEventParameters* p, bool synchronous) override {
        record(category, type, session, p, true, synchronous);
    }
    void reportEventPayload(std::string) override {}
    void reportCameraAnalytics(std::string, const uint8_t*, uint32_t) override {}

    std::vector<Recorded> events;

private:
    // Copies the parameters, because the list that p points to is a local of reportRow and is gone
    // once the report returns.
    void record(const std::string& c, const std::string& t, const std::string& s, const AnalyticsEventParameters* p,
                bool sequence, bool synchronous) {
        Recorded r{c, t, s, sequence, synchronous, {}};
        // reportRow passes null when no field is sent, which is recorded as an empty list.
        if (p)
            r.params = p->entries();
        events.push_back(r);
    }
};

// The payload the proxy would publish for one recorded call, its time stamp masked.
std::string payloadOf(const Recorded& r) {
    // Rebuilds the list from the recorded entries with their raw kinds, so that appendTo makes the
    // same conversions as in a real send.
    AnalyticsEventParameters p;
    for (const AnalyticsEventParameter& e : r.params)
        addEventParameter(p, e.key, e.value, e.kind);
    // For a call without a session the real proxy would insert a random id; the fixed word FRESH
    // stands in its place so that texts can be compared.
    const std::string text =
        AnalyticsMsgBusProxy::buildEventPayload(r.category, r.type, r.sequence ? r.session : "FRESH", &p);
    // The time stamp comes from the clock and differs on each run. The pattern runs to the next
    // quote, which a time stamp cannot contain, so the neighbouring fields stay untouched.
    return std::regex_replace(text, std::regex("\"event_action_ts\":\"[^\"]*\""), "\"event_action_ts\":\"TS\"");
}

// Gives the opening of an expected payload and leaves both objects open, so the caller adds its
// fields, each with a leading comma, and then the two closing braces. Nothing is escaped, so the
// arguments must hold no quotes or backslashes.
std::string common(const std::string& category, const std::string& type, const std::string& session) {
    return "{\"event\":{\"event_category\":\"" + category + "\",\"event_type\":\"" + type +
           "\",\"event_action_ts\":\"TS\",\"session_id\":\"" + session + "\"";
}

}  // namespace

TEST(AnalyticsCatalogue, EveryRowParsesOnceAndEachCategoryHasItsRows) {
    // The counts add up to the 137 names checked below. Adding or removing a row means changing
    // its category's count and that total together.
    const std::map<std::string, int> expected = {
        {"installer", 4},         {"application_ zmr", 5}, {"software_update", 7}, {"firmware_update", 8},
        {"camera", 4},            {"cloud_services", 16},  {"media_library", 28},  {"media_delete", 1},
        {"user_preferences", 16}, {"import", 6},           {"open_in_vestra", 2},  {"player", 20},
        {"veduviruvuz", 16},      {"menu", 4},
    };
    std::map<std::string, int> counted;
    std::set<std::string> names;
    for (const AnalyticsCatalogueRow& row : analyticsCatalogue()) {
        EXPECT_TRUE(row.valid) << row.name;
        // insert reports false for a name already seen, so a duplicate row fails here under its
        // own name.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // Compares addresses, not contents: the lookup must return this very row, which a second
        // row of the same name would prevent.
        EXPECT_EQ(&row, findAnalyticsRow(row.name));
        // A category missing from expected gets its own entry in counted, so a misspelt one fails
        // the map comparison instead of being passed over.
        ++counted[row.category];
    }
    EXPECT_EQ(expected, counted);
    EXPECT_EQ(137u, names.size());  // with the camera blob, 138 report operations
    // The camera blob carries raw bytes and is published by its own method, so a lookup for it
    // must find no row.
    EXPECT_EQ(nullptr, findAnalyticsRow("reportCameraAnalytics"));
}

// Rows whose payload the catalogue fixes exactly: every field, its key, its
// JSON kind and its place.
TEST(AnalyticsCatalogue, GoldenPayloads) {
    // The .0 endings show the unsigned 64-bit kind, which is sent as a double. There are no
    // closing braces, because the one case that uses this text adds another field behind it.
    const std::string counts12 =
        "\"total_pictures_metric\":1.0,\"total_videos_metric\":2.0,\"total_time_lapse_metric\":3.0,"
        "\"total_burst_metric\":4.0,\"total_chapter_video_metric\":5.0,\"total_looping_video_metric\":6.0,"
        "\"total_cloud_pictures_metric\":7.0,\"total_cloud_videos_metric\":8.0,\"total_cloud_time_lapse_metric\":9.0,"
        "\"total_cloud_burst_metric\":10.0,\"total_cloud_chapter_video_metric\":11.0,"
        "\"total_cloud_looping_video_metric\":12.0";
    // The counts here are plain integers and only the upload size is an unsigned 64-bit value,
    // hence its .0. This text does close both objects.
    const std::string shareCounts =
        "\"total_pictures_metric\":1,\"total_videos_metric\":2,\"total_time_lapse_metric\":3,\"total_burst_metric\":4,"
        "\"total_chapter_video_metric\":5,\"total_looping_video_metric\":6,"
        "\"total_upload_size_bytes_metric\":5000000000.0,\"total_clips_metric\":7,\"total_edits_metric\":8,"
        "\"total_exports_metric\":9,\"total_extracts_metric\":10,\"telemetry_enabled_flag\":true}}";
    struct Case {
        std::function<void(AnalyticsMsgBusProxy&)> call;
        // Compared as text, so the order of the fields and the form of the numbers count: 1 and
        // 1.0 differ.
        std::string payload;
        // True for just two of the cases below, the firmware cancel finish and the application
        // finish.
        bool synchronous;
    } cases[] = {
        {[](AnalyticsMsgBusProxy& a) { a.reportSoftwareUpdatePrompt("", "S1", "", ""); },
         common("software_update", "prompt", "S1") + "}}", false},
        {[](AnalyticsMsgBusProxy& a) { a.reportSoftwareUpdateStart("", "S1", "1.2.3", ""); },
         common("software_update", "start", "S1") + ",\"current_version_id\":\"1.2.3\"}}", false},
        {[](AnalyticsMsgBusProxy& a) {
             // The fourth argument, 1, is the kind and selects the YouTube type. The size is
             // passed after the ten counts but is expected after the sixth, which proves that the
             // row sets the sending order. "Btn" arrives as "btn", while the session keeps its
             // capital S.
             a.reportShareStart("Btn", "S2", "Z9", 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5000000000ull, true);
         },
         common("media_library", "share_to_youtube_start", "S2") +
             ",\"action_origin_id\":\"btn\",\"media_id\":\"z9\"," + shareCounts,
         false},
        {[](AnalyticsMsgBusProxy& a) {
             // Kind 3 lies outside 0 to 2, so the event type is empty and the event is still sent.
             // The two empty texts part ways: the optional origin is left out, the media id is
             // sent as "".
             a.reportShareStart("", "S2", "", 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5000000000ull, true);
         },
         common("media_library", "", "S2") + ",\"media_id\":\"\"," + shareCounts, false},
        {[](AnalyticsMsgBusProxy& a) { a.reportShareError("S2", "Z9", 2, ""); },
         common("media_library", "share_to_facebook_error", "S2") + ",\"media_id\":\"z9\"}}", false},
        {[](AnalyticsMsgBusProxy& a) { a.reportMediaDelete(false, "menu", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); },
         common("media_delete", "finish", "FRESH") + "," + counts12 + ",\"action_origin_id\":\"menu\"}}", false},
        {[](AnalyticsMsgBusProxy& a) {
             // The 24 numbers are all different, so two swapped fields cannot go unnoticed. The
             // arguments give burst (5, 6) before time lapse (7, 8), but the payload has time
             // lapse first; the highlight counts 19 to 22 change places in the same way.
             a.reportLibrarySummary("S3", "media_library_start", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24);
         },
         common("media_library", "media_library_start", "S3") +
             ",\"total_pictures_metric\":1.0,\"total_cloud_pictures_metric\":2.0,\"total_videos_metric\":3.0,"
             "\"total_cloud_videos_metric\":4.0,\"total_time_lapse_metric\":7.0,\"total_cloud_time_lapse_metric\":8.0,"
             "\"total_burst_metric\":5.0,\"total_cloud_burst_metric\":6.0,\"total_chapter_video_metric\":9.0,"
             "\"total_cloud_chapter_video_metric\":10.0,\"total_looping_video_metric\":11.0,"
             "\"total_cloud_looping_video_metric\":12.0,\"total_bytes_metric\":13.0,\"total_cloud_bytes_metric\":14.0,"
             "\"total_pictures_highlight_media_object_metric\":15.0,"
             "\"total_pictures_highlight_media_object_cloud_metric\":16.0,"
             "\"total_video_highlight_media_object_metric\":17.0,"
             "\"total_video_highlight_media_object_cloud_metric\":18.0,"
             "\"total_time_lapse_highlight_media_object_metric\":21.0,"
             "\"total_time_lapse_highlight_media_object_cloud_metric\":22.0,"
             "\"total_burst_highlight_media_object_metric\":19.0,"
             "\"total_burst_highlight_media_object_cloud_metric\":20.0,"
             "\"total_chapter_video_highlight_media_object_metric\":23.0,"
             "\"total_chapter_video_highlight_media_object_cloud_metric\":24.0}}",
         false},
        {[](AnalyticsMsgBusProxy& a) { a.reportViewStart("S4", "M1", "Grid", "local", ""); },
         common("player", "view_start", "S4") +
             ",\"action_origin_id\":\"grid\",\"media_id\":\"m1\",\"download_state\":\"local\"}}",
         false},
        {[](AnalyticsMsgBusProxy& a) { a.reportAddMusicToVideo("S5", "Don't 'Stop' Now", "3:20"); },
         common("veduviruvuz", "add_music_to_video", "S5") +
             ",\"music_title_text\":\"dont stop now\",\"music_duration_text\":\"3:20\"}}",
         false},
        {[](AnalyticsMsgBusProxy& a) { a.reportStorySaveError("S5", "It's broken"); },
         common("veduviruvuz", "save_error", "S5") + ",\"error_text\":\"it's broken\"}}", false},
        {[](AnalyticsMsgBusProxy& a) { a.reportStoryExitFinish("S5", true); },
         common("veduviruvuz", "exit_finish", "S5") + ",\"prompt_selection_text\":true}}", false},
        {[](AnalyticsMsgBusProxy& a) { a.reportClipStart("S6", "M1", "video", "4K", "3840x2160", "12", ""); },
         common("player", "clip_start", "S6") +
             ",\"media_id\":\"m1\",\"media_type\":\"video\",\"media_resolution_text\":\"4k\","
             "\"media_dimensions_text\":\"3840x2160\",\"video_duration_text\":\"12\",\"error_text\":\"\"}}",
         false},
        {[](AnalyticsMsgBusProxy& a) { a.reportImportFolderPath("", "/Media/In"); },
         common("user_preferences", "import_folder_path", "FRESH") + ",\"import_folder_path_text\":\"/media/in\"}}",
         false},
        {[](AnalyticsMsgBusProxy& a) { a.reportAnalyticsOptIn("not sent", true); },
         common("user_preferences", "analytics_opt_in", "FRESH") + ",\"analytics_opt_in_flag\":true}}", false},
        {[](AnalyticsMsgBusProxy& a) {
             // Mixes both number kinds in one row: the two byte sizes, 5000000000 and 10, are
             // expected with .0 and the counts without. The large size also needs more than 32
             // bits, so a narrowing on the way would show.
             a.reportCameraImportFinish("S7", 5000000000ull, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
         },
         common("camera", "import_finish", "S7") +
             ",\"source_files_size_bytes_metric\":5000000000.0,\"total_pictures_metric\":1,\"total_videos_metric\":2,"
             "\"total_burst_metric\":3,\"total_time_lapse_metric\":4,\"total_chapter_video_metric\":5,"
             "\"total_looping_video_metric\":6,\"total_clarisk_audio_metric\":7,\"total_raw_picture_metric\":8,"
             "\"total_session_metric\":9,\"previous_file_size_bytes_metric\":10.0,\"total_previous_metric\":11}}",
         false},
        {[](AnalyticsMsgBusProxy& a) { a.reportMusicPreview("Tab", "'Song'", "2:00", "50%", 3); },
         common("veduviruvuz", "preview", "FRESH") +
             ",\"action_origin_id\":\"tab\",\"music_title_text\":\"song\",\"music_duration_text\":\"2:00\","
             "\"music_percentage_played_metric\":\"50%\",\"moments_count_metric\":3}}",
         false},
        {[](AnalyticsMsgBusProxy& a) { a.reportTelemetryIconVisible("True"); },
         common("player", "telemetry_icon_visible", "FRESH") + ",\"visible_flag\":\"true\"}}", false},
        {[](AnalyticsMsgBusProxy& a) { a.reportAllowTelemetrySetting(false, ""); },
         common("user_preferences", "allow_telemetry_flag", "FRESH") +
             ",\"allow_flag\":false,\"measurement_unit\":\"\"}}",
         false},
        {[](AnalyticsMsgBusProxy& a) { a.reportOpenInVestraStart("", "S8", 3); },
         common("open_in_vestra", "start", "S8") + ",\"total_media_object_metric\":3}}", false},
        {[](AnalyticsMsgBusProxy& a) { a.reportFirmwareUpdateError("S9", "", "Cam"); },
         common("firmware_update", "error", "S9") + ",\"device_type\":\"cam\"}}", false},
        {[](AnalyticsMsgBusProxy& a) { a.reportFirmwareUpdateCancelFinish("S9", ""); },
         common("firmware_update", "cancel_finish", "S9") + "}}", true},
        {[](AnalyticsMsgBusProxy& a) { a.reportApplicationFinish("S10"); },
         common("application_ zmr", "finish", "S10") + "}}", true},
        {[](AnalyticsMsgBusProxy& a) { a.reportSignInVerificationPrompt(); },
         common("cloud_services", "sign_in_verification_prompt", "FRESH") + "}}", false},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps events[0] the event of this very call.
        RecordingInterface rec;
        c.call(rec);
        // Must be an ASSERT: with no event recorded, events[0] below would read past the end. It
        // also catches an operation that reports twice.
        ASSERT_EQ(1u, rec.events.size()) << c.payload;
        EXPECT_EQ(c.payload, payloadOf(rec.events[0]));
        EXPECT_EQ(c.synchronous, rec.events[0].synchronous) << c.payload;
    }
}

namespace {

// Arguments made from each parameter's type and place, so that every field's
// value tells which argument it came from.
template <class T>
struct Generated;
// The general template has no body, so an operation with a parameter type other than these four
// specialisations does not compile and cannot slip through untested.
template <>
struct Generated<std::string> {
    static std::string make(const AnalyticsCatalogueRow& row, size_t i, bool emptyTexts) {
        // Comes before the empty-text check, because the test expects this event type in both
        // passes.
        if (row.params[i].field == CatalogueField::GivenType)
            return "Given_Type";
        if (emptyTexts)
            return std::string();
        // Position 2 gives "Sess-2" for a session and "It's V2" for other texts. The apostrophe is
        // there to show whether quotes are stripped from the right field and from no other.
        return (row.params[i].field == CatalogueField::Session ? "Sess-" : "It's V") + std::to_string(i);
    }
};
template <>
struct Generated<int32_t> {
    static int32_t make(const AnalyticsCatalogueRow& row, size_t i, bool) {
        // Kind 1 picks the second event type, which a default to the first would miss. Other
        // integers are 1000 plus the position, so position 3 gives 1003.
        return row.params[i].field == CatalogueField::KindChoice ? 1 : 1000 + static_cast<int32_t>(i);
    }
};
template <>
struct Generated<uint64_t> {
    // Position 1 gives 4294967297. Cut to 32 bits it would be 1, so a narrowing anywhere on the
    // way changes the value.
    static uint64_t make(const AnalyticsCatalogueRow&, size_t i, bool) { return (uint64_t(1) << 32) + i; }
};
template <>
struct Generated<bool> {
    static bool make(const AnalyticsCatalogueRow& row, size_t i, bool emptyTexts) {
        // A FlagChoice follows the pass, true in the first and false in the second, so both event
        // types get tested. Other flags are true at even positions and false at odd ones.
        return row.params[i].field == CatalogueField::FlagChoice ? !emptyTexts : i % 2 == 0;
    }
};

using Invoke = std::function<void(AnalyticsMsgBusProxy&, const AnalyticsCatalogueRow&, bool)>;

// Pairs each parameter type of the operation with its position and calls the operation with the
// generated values. decay_t turns a type such as const std::string& into std::string, so that it
// finds its specialisation. The row must have at least as many parameters as the operation, since
// make reads row.params[i] unchecked.
template <class... A, size_t... I>
void callGenerated(AnalyticsMsgBusProxy& a, void (AnalyticsMsgBusProxy::*op)(A...), const AnalyticsCatalogueRow& row,
                   bool emptyTexts, std::index_sequence<I...>) {
    (void)row, (void)emptyTexts;  // unused by operations without arguments
    (a.*op)(Generated<std::decay_t<A>>::make(row, I, emptyTexts)...);
}

// Wraps an operation of any signature in one callable type, together with its number of
// parameters, so that operations of different shapes fit into the same map. The count lets the
// test compare the signature with the row before it calls.
template <class... A>
std::pair<size_t, Invoke> invoker(void (AnalyticsMsgBusProxy::*op)(A...)) {
    return {sizeof...(A), [op](AnalyticsMsgBusProxy& a, const AnalyticsCatalogueRow& row, bool emptyTexts) {
                callGenerated(a, op, row, emptyTexts, std::index_sequence_for<A...>{});
            }};
}

// The interface's own operations, called on the proxy.
template <class... A>
std::pair<size_t, Invoke> invoker(void (AnalyticsInterface::*op)(A...)) {
    // A pointer to an inherited member has the type of the class that declares it, even when
    // written with the proxy's name, so it lands in this overload. The cast moves it to the proxy
    // type and so to the other overload; without it the function would call itself.
    return invoker(static_cast<void (AnalyticsMsgBusProxy::*)(A...)>(op));
}

// The name serves both as the map key and as the member to call, so the key cannot drift away from
// the operation it stands for.
#define ROW(name) \
    { #name, invoker(&AnalyticsMsgBusProxy::name) }

// The table is written by hand: a new catalogue row needs an entry here, and the size check in the
// test fails until it has one.
const std::map<std::string, std::pair<size_t, Invoke>>& operations() {
    // Built once, on the first call, so the references and iterators taken from it stay valid for
    // the whole run. A name entered twice would be kept once.
    static const std::map<std::string, std::pair<size_t, Invoke>> ops = {
    ROW(reportVestraNewInstall), ROW(reportVestraReinstall), ROW(reportZmrNewInstall), ROW(reportZmrReinstall),
    ROW(reportStartOpenGlError), ROW(reportPlayerInitialize), ROW(reportSoftwareUpdatePrompt),
    ROW(reportSoftwareUpdateStart), ROW(reportSoftwareUpdateCancelStart), ROW(reportSoftwareUpdateCancelFinish),
    ROW(reportSoftwareUpdateCancelError), ROW(reportSoftwareUpdateFinish), ROW(reportSoftwareUpdateError),
    ROW(reportCameraConnect), ROW(reportCameraImportStart), ROW(reportCameraImportFinish),
    ROW(reportCameraImportError), ROW(reportFirmwareUpdatePrompt), ROW(reportFirmwareUpdateStart),
    ROW(reportFirmwareUpdateCancelStart), ROW(reportFirmwareUpdateCancelFinish), ROW(reportFirmwareUpdateCancelError),
    ROW(reportFirmwareUpdateSendCommand), ROW(reportFirmwareUpdateFinish), ROW(reportFirmwareUpdateError),
    ROW(reportCreateAccountStart), ROW(reportCreateAccountFinish), ROW(reportCreateAccountError),
    ROW(reportSignInStart), ROW(reportSignInFinish), ROW(reportSignInError), ROW(reportAutoSignInError),
    ROW(reportSignInSkipped), ROW(reportForgotPassword), ROW(reportSignOutStart), ROW(reportSignOutFinish),
    ROW(reportSignOutError), ROW(reportSignInPrompt), ROW(reportCreateAccountPrompt),
    ROW(reportSignInVerificationPrompt), ROW(reportResendVerificationEmail), ROW(reportApplicationStart),
    ROW(reportApplicationFinish), ROW(reportApplicationForeground), ROW(reportApplicationBackground),
    ROW(reportLibrarySummary), ROW(reportAddFolderStart), ROW(reportAddFolderFinish), ROW(reportAddFolderError),
    ROW(reportReIndexFolderStart), ROW(reportReIndexFolderFinish), ROW(reportReIndexStartExistingList),
    ROW(reportReIndexEndExistingList), ROW(reportReIndexEndDelete), ROW(reportReIndexScanStart),
    ROW(reportReIndexScanFinish), ROW(reportReIndexPruneFinish), ROW(reportIndexFolderStart),
    ROW(reportIndexFolderFinish), ROW(reportIndexStartExistingList), ROW(reportIndexEndExistingList),
    ROW(reportIndexEndDelete), ROW(reportIndexScanStart), ROW(reportIndexScanFinish), ROW(reportIndexPruneFinish),
    ROW(reportRemoveFolderStart), ROW(reportRemoveFolderFinish), ROW(reportRemoveFolderError),
    ROW(reportOpenInDirectoryClick), ROW(reportShareStart), ROW(reportShareFinish), ROW(reportShareError),
    ROW(reportUseKavexAppFlag), ROW(reportAutoImportSetting), ROW(reportAutoDeleteAfterImportSetting),
    ROW(reportUseKavexAppFlag2), ROW(reportImportFolderPath), ROW(reportAutoSyncCameraTimeSetting),
    ROW(reportAllowTelemetrySetting), ROW(reportAnalyticsOptIn), ROW(reportImportStart), ROW(reportImportError),
    ROW(reportImportCancelStart), ROW(reportImportCancelFinish), ROW(reportImportCancelError),
    ROW(reportImportFinish), ROW(reportUseKavexAppOs), ROW(reportUseKavexAppOs2), ROW(reportOpenInVestraStart),
    ROW(reportOpenInVestraFinish), ROW(reportLumitagButtonClick), ROW(reportViewStart), ROW(reportViewFinish),
    ROW(reportClipStart), ROW(reportClipFinish), ROW(reportClipCancel), ROW(reportDeleteFromBurstStart),
    ROW(reportDeleteFromBurstFinish), ROW(reportDeleteFromTimeLapseStart), ROW(reportDeleteFromTimeLapseFinish),
    ROW(reportSaveContentStart), ROW(reportSaveContentFinish), ROW(reportExtractPhotoStart),
    ROW(reportExtractPhotoFinish), ROW(reportExtractPhotoCancel), ROW(reportRotateMedia),
    ROW(reportTelemetryIconVisible), ROW(reportTelemetryModalOpen), ROW(reportTelemetryModalClosed),
    ROW(reportStoryOpenStart), ROW(reportStoryOpenFinish), ROW(reportStoryExitStart), ROW(reportStoryExitFinish),
    ROW(reportStorySaveStart), ROW(reportOpenInLibrary), ROW(reportStorySaveFile), ROW(reportStorySaveFinish),
    ROW(reportStorySaveError), ROW(reportMusicPreview), ROW(reportMusicDownloadStart), ROW(reportMusicDownloadFinish),
    ROW(reportMusicTabPageview), ROW(reportRecentlyAddedPageview), ROW(reportAddMusicToVideo), ROW(reportSortMusic),
    ROW(reportDownloadCloudContentClick), ROW(reportMediaDelete), ROW(reportAutoUploadCloudToggle),
    ROW(reportAllowTransferBatteryToggle), ROW(reportAutoDownloadToggle), ROW(reportAutoImportToggle),
    ROW(reportAutoDeleteAfterImportToggle), ROW(reportAutoPlayToggle), ROW(reportOnlineSupportClick),
    ROW(reportSendFeedbackClick), ROW(reportShowAvailableMediaToggle), ROW(reportHideCloudMediaToggle),
    };
    return ops;
}
#undef ROW

// Gives the text that reportRow should store for the parameter at position i. Numbers and flags
// are compared as texts too, since the parameter list holds its values as strings.
std::string expectedValue(const AnalyticsCatalogueRow& row, size_t i, bool emptyTexts) {
    const CatalogueParam& p = row.params[i];
    switch (p.field) {
    case CatalogueField::Int:
        return std::to_string(Generated<int32_t>::make(row, i, emptyTexts));
    case CatalogueField::UInt64:
        return std::to_string(Generated<uint64_t>::make(row, i, emptyTexts));
    case CatalogueField::Bool:
        return Generated<bool>::make(row, i, emptyTexts) ? "true" : "false";
    default: {
        std::string text = Generated<std::string>::make(row, i, emptyTexts);
        // Mirrors the one change reportRow makes to a text: "It's V2" becomes "Its V2" in the
        // row's stripped field. Lowercasing is left out here, because it happens only when the
        // payload is built.
        if (p.key == row.quotesStrippedFrom)
            text.erase(std::remove(text.begin(), text.end(), '\''), text.end());
        return text;
    }
    }
}

}  // namespace

// Every operation reaches its own row with its arguments in their places:
// category, event type, session, key order, kinds and JSON kinds, "?" fields.
TEST(AnalyticsCatalogue, EveryOperationSendsItsRow) {
    // Equal sizes, together with the lookup of each row below, mean that rows and operations match
    // one to one, with no operation left over.
    EXPECT_EQ(analyticsCatalogue().size(), operations().size());
    for (const AnalyticsCatalogueRow& row : analyticsCatalogue()) {
        // Adds the row's name to any failure below, which would otherwise not tell which row it
        // came from.
        SCOPED_TRACE(row.name);
        const auto op = operations().find(row.name);
        // Stops here when the row has no operation, because the next line reads through the
        // iterator.
        ASSERT_NE(op, operations().end());
        // Has to hold before the call, as the generated arguments are looked up by position in
        // this row.
        ASSERT_EQ(row.params.size(), op->second.first);
        // The first pass fills the texts and the second empties them, which shows both that
        // optional fields are sent and that they are left out.
        for (bool emptyTexts : {false, true}) {
            RecordingInterface rec;
            op->second.second(rec, row, emptyTexts);
            ASSERT_EQ(1u, rec.events.size());
            const Recorded& ev = rec.events[0];
            EXPECT_EQ(row.category, ev.category);

            // The starting guess mirrors reportRow: a row without event types takes the given one,
            // others their first. The loop then replaces it for rows that choose.
            std::string type = row.eventTypes.empty() ? "Given_Type" : row.eventTypes[0];
            bool hasSession = false;
            for (size_t i = 0; i < row.params.size(); ++i) {
                const CatalogueField f = row.params[i].field;
                // The generated kind is 1, hence index 1.
                if (f == CatalogueField::KindChoice)
                    type = row.eventTypes[1];
                // The flag is true in the pass with texts and false in the other, so index 0 is
                // expected first and index 1 second.
                if (f == CatalogueField::FlagChoice)
                    type = row.eventTypes[emptyTexts ? 1 : 0];
                if (f == CatalogueField::Session) {
                    hasSession = true;
                    // In the second pass the session is empty, and the event must still count as a
                    // sequence.
                    EXPECT_EQ(Generated<std::string>::make(row, i, emptyTexts), ev.session);
                }
            }
            EXPECT_EQ(type, ev.type);
            EXPECT_EQ(hasSession, ev.sequence);
            // Only Always leads to waiting here. A row that waits for the library finish is
            // expected not to, since its generated type is Given_Type; that case has its own test
            // below.
            EXPECT_EQ(row.sync == CatalogueSync::Always, ev.synchronous);

            std::vector<std::pair<std::string, std::string>> expected, got;
            // Runs parallel to expected: entry n describes the field that should stand at place n
            // of the payload, and is used for the check of the JSON kinds.
            std::vector<const CatalogueParam*> kinds;
            for (size_t i : row.payload) {
                // An optional text is dropped when it is empty, while an empty text that is not
                // optional stays in the list with its key.
                if (row.params[i].optional && emptyTexts)
                    continue;
                expected.emplace_back(row.params[i].key, expectedValue(row, i, emptyTexts));
                kinds.push_back(&row.params[i]);
            }
            for (const AnalyticsEventParameter& p : ev.params)
                got.emplace_back(p.key, p.value);
            // Compares keys, values and order at once. The values are still as passed in, with
            // their capital letters.
            EXPECT_EQ(expected, got);
            // The JSON checks below go by position, so after a mismatch they would only add
            // misleading failures.
            if (expected != got)
                continue;

            rapidjson::Document d;
            d.Parse(payloadOf(ev).c_str());
            // Text that cannot be parsed, such as the empty string of a broken record, does not
            // give an object and stops the test here.
            ASSERT_TRUE(d.IsObject());
            const rapidjson::Value& event = d["event"];
            // Four common fields come first, then the sent ones. A row that sends three fields
            // must give seven members.
            ASSERT_EQ(4 + kinds.size(), event.MemberCount());
            // Skips category, type, time stamp and session. rapidjson keeps members in the order
            // of the text, so from here on they line up with kinds.
            auto member = event.MemberBegin() + 4;
            for (const CatalogueParam* p : kinds) {
                const rapidjson::Value& v = (member++)->value;
                switch (p->field) {
                case CatalogueField::Int:
                    // The value has to be written without a decimal point: 1003 passes, 1003.0
                    // would not.
                    EXPECT_TRUE(v.IsInt()) << p->key;
                    break;
                case CatalogueField::UInt64:
                    // The value is written as a double, so IsUint64 would not fit here. The bound
                    // is the largest 32-bit number, which each generated value exceeds by at least
                    // 1.
                    EXPECT_TRUE(v.IsNumber() && v.GetDouble() > 4294967295.0) << p->key;
                    break;
                case CatalogueField::Bool:
                    // A real true or false is wanted, not the text "true" in which the parameter
                    // list stores it.
                    EXPECT_TRUE(v.IsBool()) << p->key;
                    break;
                default:
                    EXPECT_TRUE(v.IsString()) << p->key;
                }
            }
        }
    }
}

// The three types differ in word or in case alone, and only the exact lowercase finish may wait.
// The comparison in reportRow is made on the type as the caller gave it.
TEST(AnalyticsCatalogue, LibrarySummaryWaitsOnlyForTheFinish) {
    RecordingInterface rec;
    for (const char* type : {"media_library_start", "media_library_finish", "Media_Library_Finish"})
        rec.reportLibrarySummary("S", type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Guards the three indexed reads below.
    ASSERT_EQ(3u, rec.events.size());
    EXPECT_FALSE(rec.events[0].synchronous);
    EXPECT_TRUE(rec.events[1].synchronous);
    // The capital letters make this a different type, so it is sent without waiting.
    EXPECT_FALSE(rec.events[2].synchronous);
}
