// The player bridge over real clips: documents into play lists, the cache,
// playback with its signals, and the outputs it accepts.
#include <gtest/gtest.h>

#include <QObject>

#include "engine/playlist/format_suggestion.h"
#include "engine/render/player_controller.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_audiblizer.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "player_fixtures.h"

using playertest::clips;
using playertest::document;
using playertest::frameCount;
using playertest::frameSize;

namespace {

class PlayerBridge : public testing::Test {
protected:
    void SetUp() override {
        if (!playertest::haveTools()) GTEST_SKIP();
        playertest::qtApp();
        playertest::engineReady();
        ASSERT_TRUE(clips().full.made && clips().small.made && clips().smallLonger.made);
    }

    // The answer and what was printed.
    static std::pair<int, std::string> load(KavexEditQtPlayer& player, const QString& text) {
        testing::internal::CaptureStdout();
        const int result = player.SetPlayList(text);
        return {result, testing::internal::GetCapturedStdout()};
    }
};

void removeMember(cJSON* object, const char* key) { cJSON_DeleteItemFromObjectCaseSensitive(object, key); }

cJSON* preset() {
    cJSON* p = cJSON_CreateObject();
    cJSON_AddNumberToObject(p, "version", 1);
    cJSON_AddNumberToObject(p, "width", 640);
    cJSON_AddNumberToObject(p, "height", 360);
    cJSON_AddNumberToObject(p, "frame_rate", 1001);
    cJSON_AddNumberToObject(p, "frame_scale", 30000);
    cJSON_AddNumberToObject(p, "audio_sample_rate", 48000);
    return p;
}

TEST_F(PlayerBridge, RefusedDocumentsLeaveNothingAttachedAndPrintOnlyWhenVerbose) {
    const std::string clip = clips().small.path;
    const struct {
        const char* name;
        std::string text;
        int result;
        const char* message;
    } cases[] = {
        {"empty text", "", 5, "Error parsing json dump:\n\n\n"},
        {"preset without frame_scale",
         document(clip,
                  [](cJSON* d) {
                      cJSON* p = preset();
                      removeMember(p, "frame_scale");
                      cJSON_AddItemToObject(d, "playback_preset", p);
                  }),
         5, "Error finding key:frame_scale in playback_preset\n"},
        {"version 2", document(clip, [](cJSON* d) { cJSON_SetNumberValue(cJSON_GetObjectItem(d, "version"), 2); }), 1,
         "Error - invalid version in top level object - version:2\n"},
        {"no playlist", document(clip, [](cJSON* d) { removeMember(d, "playlist"); }), 5,
         "Error finding top level JSON object - key:playlist\n"},
        {"missing track element",
         document(clip,
                  [](cJSON* d) {
                      cJSON* tracks = cJSON_GetObjectItem(cJSON_GetObjectItem(d, "playlist"), "video_tracks");
                      cJSON_AddNullToObject(tracks, "1");
                  }),
         2, ""},
        {"track without entries",
         document(clip,
                  [](cJSON* d) {
                      cJSON* tracks = cJSON_GetObjectItem(cJSON_GetObjectItem(d, "playlist"), "video_tracks");
                      removeMember(cJSON_GetObjectItem(tracks, "0"), "entries");
                  }),
         1, ""},
    };
    KavexEditQtPlayer player(nullptr);
    ASSERT_NE(nullptr, player.controller());
    ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(document(clip))));
    for (const auto& c : cases) {
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (verbose ? " verbose" : " quiet"));
            player.VerboseErrors(verbose);
            const auto [result, printed] = load(player, QString::fromStdString(c.text));
            EXPECT_EQ(c.result, result);
            EXPECT_EQ(verbose ? std::string(c.message) : std::string(), printed);
            EXPECT_EQ(0, player.playState());
            EXPECT_EQ(nullptr, player.mainPlayList());
            EXPECT_EQ(QString::fromStdString(c.text), player.getPlayListSrc());
            EXPECT_EQ(0, player.GetTotalNumberOfPlayablePlayListFrames());
        }
    }
}

}  // namespace
