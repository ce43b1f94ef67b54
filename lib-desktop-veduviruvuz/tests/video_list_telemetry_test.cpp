// A clip's telemetry through the story editor's video list, on the real
// overlay engine: the camera clip with a GPS track and the test templates of
// the engine bridge tests.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include "../../telemetry/gauges/tests/engine_fixture.h"
#include "engine/entries/entry_video.h"
#include "engine/story/edit_list_reader.h"
#include "engine/story/source_visual_video.h"
#include "player_fixtures.h"

namespace {

using playertest::clips;
using VideoList = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideo;

// The single-media document of the clip with its "telemetry_entry" set by change.
std::unique_ptr<TRMediaPlayerPlayListStoryboard> readWithTelemetry(const std::function<void(cJSON*)>& change,
                                                                    std::string* printed) {
    const std::string text = playertest::document(clips().small.path, [&](cJSON* d) {
        cJSON* tracks = cJSON_GetObjectItem(cJSON_GetObjectItem(d, "playlist"), "video_tracks");
        cJSON* entry = cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(tracks, "0"), "entries"), 0);
        // The new object belongs to the parsed document, so nothing here frees it. The three
        // fields below are set before change runs, and cJSON appends without replacing: a change
        // that adds one of these keys again leaves two, and a lookup by name finds the earlier
        // one.
        cJSON* telemetry = cJSON_AddObjectToObject(entry, "telemetry_entry");
        cJSON_AddNumberToObject(telemetry, "version", 1);
        cJSON_AddStringToObject(telemetry, "enabled", "true");
        cJSON_AddStringToObject(telemetry, "template_name", "A");
        change(telemetry);
    });
    // Holds the parsed tree only for the build; it is freed on return, while the board lives on
    // with the caller.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(text.c_str()), cJSON_Delete);
    // The capture covers just the build and ends before the return, since googletest allows one
    // stdout capture at a time. Callers show the text when the board comes back null.
    testing::internal::CaptureStdout();
    auto board = kz::story::CreatePlayList(cJSON_GetObjectItem(doc.get(), "playlist"), nullptr, "template_edl_user",
                                           320, 240, 1001, 30000, 48000, 1.0, true);
    *printed = testing::internal::GetCapturedStdout();
    return board;
}

// Skips or fails before a test body runs, so the bodies can assume a started overlay engine.
class VideoListTelemetry : public testing::Test {
protected:
    void SetUp() override {
        if (!playertest::haveTools()) GTEST_SKIP();
        playertest::engineReady();
        // Result 2 has to be handled before the assertion below, which would turn this skip into a
        // failure.
        if (enginetest::engine().initializeResult == 2)
            GTEST_SKIP() << "the overlay engine was started on another data folder in this process";
        ASSERT_EQ(0, enginetest::engine().initializeResult);
    }
};

// Gauges chosen for a clip whose telemetry files are not known yet: the overlay
// is made at its first use, with the template and no data.
TEST_F(VideoListTelemetry, AnEntryWithoutFilesGetsItsOverlayAndTemplate) {
    std::string printed;
    auto board = readWithTelemetry([](cJSON*) {}, &printed);
    ASSERT_NE(nullptr, board) << printed;
    auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(board->GetPlayListEntryVisual(0, 0));
    ASSERT_NE(nullptr, video);
    std::string name;
    EXPECT_EQ(kTROk, video->getGaugeTemplate(&name));
    EXPECT_EQ("A", name);
    // Starts at -1 so that the 0 expected below can only have been written by the call.
    int32_t files = -1;
    EXPECT_EQ(kTROk, video->getTelemetryDataFileCount(&files));
    EXPECT_EQ(0, files);
}

// One sequence on one clip: each step starts from the state the step before left, so the order of
// the blocks matters.
TEST_F(VideoListTelemetry, TheListForwardsToTheClipAndItsCopy) {
    const std::string movie = enginetest::engine().movie;
    std::string printed;
    auto board = readWithTelemetry(
        [&](cJSON* telemetry) {
            cJSON* file = cJSON_CreateObject();
            cJSON_AddStringToObject(file, "file_name", movie.c_str());
            // The array takes over the file object, and the telemetry entry owns the array, so
            // both go with the document.
            cJSON_AddItemToArray(cJSON_AddArrayToObject(telemetry, "files"), file);
        },
        &printed);
    ASSERT_NE(nullptr, board) << printed;
    TRMediaPlayerPlayListEntryVisual* clip = board->GetPlayListEntryVisual(0, 0);
    TRMediaPlayerPlayListAssetEditing* out = nullptr;
    ASSERT_EQ(0u, board->ExtractForEditing(clip, 3, &out));
    std::unique_ptr<VideoList> list(dynamic_cast<VideoList*>(out));
    ASSERT_NE(nullptr, list);
    // Declared after list and board, so it is destroyed first: the board gets the list back while
    // both still exist, then the list is deleted, then the board. This also holds when an
    // assertion leaves the test early.
    struct Release {
        TRMediaPlayerPlayListStoryboard* board;
        VideoList* list;
        ~Release() { board->ReleaseExtracted(list); }
    } release{board.get(), list.get()};

    EXPECT_EQ(0u, list->checkTelemetry());
    EXPECT_TRUE(list->hasTelemetry());
    int32_t count = 0;
    EXPECT_EQ(0u, list->getTelemetryDataFileCount(&count));
    EXPECT_EQ(1, count);
    std::string file;
    EXPECT_EQ(0u, list->getTelemetryDataFile(0, &file));
    EXPECT_EQ(movie, file);
    double seconds = 0;
    EXPECT_EQ(0u, list->getTelemetryDataFileDuration(0, &seconds));
    // Thirty samples one second apart span 29 intervals, hence 29 seconds; the tolerance accepts
    // 28 to 30.
    EXPECT_NEAR(29.0, seconds, 1.0) << "the GPS track runs 30 one-second samples";
    bool synced = false;
    EXPECT_EQ(0u, list->getTelemetryDataFileFlag(0, &synced));
    EXPECT_TRUE(synced) << "the reader marks the clip's file as synchronised";

    // Edits reach the clip in the story (what renders) as well as the list's copy.
    EXPECT_EQ(0u, list->setTelemetryDataFileSyncOffset(0, 2.5));
    double offset = 0;
    EXPECT_EQ(0u, list->getTelemetrySyncOffset(&offset));
    EXPECT_EQ(2.5, offset);
    auto* story = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(clip);
    ASSERT_NE(nullptr, story);
    // Cleared because it still holds the list's 2.5, which would hide a story clip that wrote
    // nothing.
    offset = 0;
    EXPECT_EQ(kTROk, story->getTelemetryDataFileOffset(0, &offset));
    EXPECT_EQ(2.5, offset);
    EXPECT_EQ(0u, list->setTelemetryDataFileFlag(0, false));
    // The flag is still true from the read through the list, so false must come from the story's
    // clip.
    EXPECT_EQ(kTROk, story->getTelemetryDataFileSync(0, &synced));
    EXPECT_FALSE(synced);

    VideoTelemetrySettings settings;
    settings.language = "de";
    settings.gaugeTemplate = "a";
    EXPECT_EQ(0u, list->applyTelemetrySettings(settings));
    std::string name;
    EXPECT_EQ(kTROk, story->getGaugeTemplate(&name));
    EXPECT_EQ("a", name);
    std::string json;
    EXPECT_EQ(0u, list->getTelemetryText(&json));
    // Matches compact JSON only; a space after the colon would fail the search.
    EXPECT_NE(std::string::npos, json.find("\"language\":\"de\"")) << json;
    EXPECT_EQ(0u, list->refreshTelemetry());

    EXPECT_EQ(0u, list->setTelemetryRenderingEnabled(false));
    EXPECT_FALSE(list->hasTelemetry());
    EXPECT_FALSE(story->hasTelemetry());
    // Rendering goes back on before the file is removed, so the missing overlay below is due to
    // the removal and not to this switch.
    EXPECT_EQ(0u, list->setTelemetryRenderingEnabled(true));

    // The last file gone: no overlay on either; attaching again brings it back with the template.
    EXPECT_EQ(0u, list->removeTelemetryDataFile(0));
    EXPECT_EQ(1u, list->checkTelemetry());
    EXPECT_EQ(kTRNotValid, story->getGaugeTemplate(&name));
    EXPECT_EQ(0u, list->attachTelemetry(movie, "A"));
    EXPECT_EQ(0u, list->checkTelemetry());
    // Until this call name holds the earlier "a", so the comparison with "A" shows that the
    // template came from the new attachment.
    EXPECT_EQ(kTROk, story->getGaugeTemplate(&name));
    EXPECT_EQ("A", name);
}

}  // namespace
