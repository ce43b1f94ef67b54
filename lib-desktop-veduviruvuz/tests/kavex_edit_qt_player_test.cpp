// The player bridge over real clips: documents into play lists, the cache,
// playback with its signals, and the outputs it accepts.
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <filesystem>

#include "../../telemetry/gauges/tests/engine_fixture.h"
#include "engine/playlist/format_suggestion.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "engine/render/player_controller.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_audiblizer.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_visualizer.h"
#include "player_fixtures.h"
#include "sdk-core/msgbus/json.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"

// Named, not anonymous: the folder's tests build as one unity source.
namespace playertest {

// A missing tool skips a test, while a clip that could not be made fails it. In both cases
// googletest leaves out the test body, so the tests below use the clip paths without checking them
// again.
class PlayerBridge : public testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so neither the Qt application nor the engine is
        // started on a machine without the tools.
        if (!haveTools()) GTEST_SKIP();
        qtApp();
        engineReady();
        ASSERT_TRUE(clips().full.made && clips().small.made && clips().smallLonger.made && clips().buildFormat.made);
    }

    // The answer and what was printed.
    static std::pair<int, std::string> load(KavexEditQtPlayer& player, const QString& text) {
        // Googletest allows one stdout capture at a time, and GetCapturedStdout ends it. The
        // capture therefore spans just this one call, and load must not be used inside another
        // capture.
        testing::internal::CaptureStdout();
        const int result = player.SetPlayList(text);
        return {result, testing::internal::GetCapturedStdout()};
    }
};

// A key that is not there is ignored. The member is freed along with its children, so a pointer
// taken to it earlier must not be used afterwards.
void removeMember(cJSON* object, const char* key) { cJSON_DeleteItemFromObjectCaseSensitive(object, key); }

// The tree comes back without an owner: the caller has to add it to a document, which then frees
// it. The rate is given as frame duration, 1001 over 30000 of a second, which makes 30000 / 1001 =
// 29.97 frames a second.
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
                      // The key is taken out while the preset is still on its own. Once added, the
                      // preset belongs to the document and goes with it.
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
                      // The track has a key but its value is JSON null. That is answered with 2,
                      // unlike the track object without entries below, which gives 1, and neither
                      // prints a message even when verbose.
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
    const QString good = QString::fromStdString(document(clip));
    // Six documents, each loaded quiet and verbose, make twelve rounds on one player, so every
    // refusal but the first also follows an earlier one.
    for (const auto& c : cases) {
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (verbose ? " verbose" : " quiet"));
            // The round before may have left the player verbose, so it is set back before the good
            // document loads.
            player.VerboseErrors(false);
            // A good list is attached and playing before each refusal. On a fresh player the zeros
            // and the null list checked below would hold without the refusal having taken anything
            // down.
            ASSERT_EQ(0, player.SetPlayList(good));
            ASSERT_EQ(0, player.SetPlaySpeed(1));
            player.VerboseErrors(verbose);
            // The setting under test is made just before this call, so the captured text comes
            // from the refused load alone.
            const auto [result, printed] = load(player, QString::fromStdString(c.text));
            EXPECT_EQ(0, player.GetPlaySpeed());
            EXPECT_EQ(c.result, result);
            // The last two rows carry an empty message, so for them this expects silence in both
            // rounds.
            EXPECT_EQ(verbose ? std::string(c.message) : std::string(), printed);
            EXPECT_EQ(0, player.playState());
            EXPECT_EQ(nullptr, player.mainPlayList());
            // The refused text is still what the player gives back as its source, although no list
            // was made from it.
            EXPECT_EQ(QString::fromStdString(c.text), player.getPlayListSrc());
            EXPECT_EQ(0, player.GetTotalNumberOfPlayablePlayListFrames());
        }
    }
    // Metadata needs both lists; the text is kept either way.
    EXPECT_EQ(1, player.SetMetaData(0, 0, "{\"effects\":[]}"));
    // The call above answered 1 because the last refusal left no lists, yet the text has to be
    // readable here.
    EXPECT_EQ("{\"effects\":[]}", player.getMetaData());
}

// width, height and r_frame_rate of the first video stream.
std::string probeVideo(const std::string& path) {
    // A failed ffprobe gives an empty string, which cannot match an expected line. The output
    // keeps its line end, which is why the comparison below has a "\n".
    const kztest::CommandResult r = kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                        "-show_entries", "stream=width,height,r_frame_rate", "-of",
                                                        "csv=p=0", path});
    return r.exitCode == 0 ? r.output : std::string();
}

TEST_F(PlayerBridge, AOneVideoDocumentPlaysAtTheRecommendedFormatAndRestsAtTheClipsOwn) {
    const std::string clip = clips().full.path;
    // The clip as ffprobe sees it: the frame-extraction list takes exactly that.
    ASSERT_EQ("1920,1080,30000/1001\n", probeVideo(clip));
    // The sizes follow from 1920 x 1080. Swapped, 1080 * 9 / 16 = 607.5 becomes 608; resolution 2
    // halves both sides to 960 x 540; without a page an eighth of each side is 240 x 135.
    const struct {
        const char* name;
        bool page;
        bool swap;
        int resolution;
        uint32_t width, height;
    } cases[] = {
        {"page", true, false, 1, 1920, 1080},
        {"swapped aspect asks 9:16", true, true, 1, 608, 1080},
        {"half-size decoding", true, false, 2, 960, 540},
        {"resolution 5 reaches the loader as 0", true, false, 5, 1920, 1080},
        {"no page: an eighth", false, false, 1, 240, 135},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        KavexEditQtPlayer player(c.page ? page.frame() : nullptr);
        // The resolution is set before the load because the size of the main list is read right
        // after it. The option reads back as given, 5 included, even where the loader is handed
        // another value.
        player.SetResolution(c.resolution);
        EXPECT_EQ(c.resolution, player.resolutionOption());
        ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(document(clip)), c.swap));
        // Across these tests the play state reads 0 with nothing attached, 3 once a document is
        // loaded or playing on the main list, and 1 when stopped on the frame-extraction list.
        EXPECT_EQ(3, player.playState());
        EXPECT_EQ(std::make_pair(c.width, c.height), frameSize(player.mainPlayList()));
        EXPECT_EQ(1001, player.GetPlayListFrameRate());
        EXPECT_EQ(30000, player.GetPlayListFrameScale());
        EXPECT_EQ(60, player.GetTotalNumberOfPlayablePlayListFrames());

        // These values are the same in all five rows: page, swap and resolution shape the main
        // list, while the frame-extraction list stays at the size of the clip.
        EXPECT_EQ(1920u, player.FrameExtractionPropertyWidth());
        EXPECT_EQ(1080u, player.FrameExtractionPropertyHeight());
        EXPECT_EQ(1001u, player.FrameExtractionPropertyFrameRate());
        EXPECT_EQ(30000u, player.FrameExtractionPropertyFrameScale());
        EXPECT_EQ(48000u, player.FrameExtractionPropertyAudioSampleRate());
        EXPECT_EQ(std::make_pair(1920u, 1080u), frameSize(player.frameExtractionPlayList()));

        // The export format is the engine's suggestion for the list within the default limits.
        PlayListFormat suggested;
        // The expected format is asked of the engine for this row's main list instead of being
        // written down, so the comparison holds whatever size the row gave that list.
        ASSERT_EQ(0u, player.mainPlayList()->SuggestConstrainedPlayListFormat(0, 0, 0, 0, 1001, 24000, 1920, 1080, 1001,
                                                                              30000, &suggested,
                                                                              PlayListFormatOptions()));
        EXPECT_EQ(suggested.width, player.ExportPropertyFrameWidth());
        EXPECT_EQ(suggested.height, player.ExportPropertyFrameHeight());
        EXPECT_EQ(suggested.rate, player.GetExportPropertyFrameRate());
        EXPECT_EQ(suggested.scale, player.GetExportPropertyFrameScale());
        EXPECT_EQ(48000u, player.ExportPropertyAudioSampleRate());
        // This reads the value by name through Qt's meta-object, the way a script does. A property
        // of another name would give an invalid variant, which converts to 0.
        EXPECT_EQ(player.ExportPropertyFrameWidth(), player.property("exportPropertyFrameWidth").toUInt());
        // The highest visual size is that of the source clip, so it does not shrink with the
        // smaller main lists of the later rows.
        EXPECT_EQ(1920u, player.HighestResVisualPropertyFrameWidth());
        EXPECT_EQ(1080u, player.GetHighestResVisualPropertyFrameHeight());
    }
}

TEST_F(PlayerBridge, AnAspectThatGivesNoPictureIsRefused) {
    const QString text = QString::fromStdString(document(clips().small.path));
    KavexEditQtPlayer player(nullptr);
    // An aspect with a zero side is refused with 2, before any question of size.
    EXPECT_EQ(2, player.SetPlayList(text, false, 0, 9));
    // Both sides are valid here, but within the clip's 240 lines the width would be 240 / 100000 =
    // 0.0024 pixels, so no picture is left and the answer is 1.
    EXPECT_EQ(1, player.SetPlayList(text, false, 1, 100000));
    EXPECT_EQ(0, player.playState());
    // The same player then takes 4:3, which shows that the two refusals left nothing behind that
    // blocks a load.
    EXPECT_EQ(0, player.SetPlayList(text, false, 4, 3));
    EXPECT_EQ(3, player.playState());
}

TEST_F(PlayerBridge, ACachedKeyKeepsItsFirstListsAndTheCurrentKeyReloads) {
    const QString shortDoc = QString::fromStdString(document(clips().small.path));
    const QString longDoc = QString::fromStdString(document(clips().smallLonger.path));
    KavexEditQtPlayer player(nullptr);

    // The overload with a key stores its lists under that key. The overload with the text alone
    // works on the current key, and the two treat a second load differently.
    ASSERT_EQ(0, player.SetPlayList("other", shortDoc, false, 16, 9));
    TRMediaPlayerPlayList* first = player.mainPlayList();
    EXPECT_EQ(30u, frameCount(first));
    // The key is already cached, so the longer document is not built: the same list comes back
    // with its 30 frames. Only the source text changes, so after this call text and list describe
    // different clips.
    ASSERT_EQ(0, player.SetPlayList("other", longDoc, false, 16, 9));
    EXPECT_EQ(first, player.mainPlayList());
    EXPECT_EQ(30u, frameCount(player.mainPlayList()));
    EXPECT_EQ(longDoc, player.GetMPlaylistSrc());

    // The current key is built anew on each load, so the count follows the document from 30 to 60
    // frames.
    ASSERT_EQ(0, player.SetPlayList(shortDoc));
    EXPECT_EQ(30u, frameCount(player.mainPlayList()));
    ASSERT_EQ(0, player.SetPlayList(longDoc));
    EXPECT_EQ(60u, frameCount(player.mainPlayList()));
    EXPECT_EQ(60, player.GetTotalNumberOfPlayablePlayListFrames());

    // A failed reload keeps the key's record; the controller has no list.
    EXPECT_EQ(5, player.SetPlayList(QString("{")));
    // The two records are "other" and the current key. The failed load took neither of them away.
    EXPECT_EQ(2u, player.cachedPlayListCount());

    ASSERT_EQ(0, player.SetPlayList("third", shortDoc, false, 16, 9));
    // This makes the current key the attached one again, so that freeing the cache can drop both
    // "other" and "third" and leave one record.
    ASSERT_EQ(0, player.SetPlayList(longDoc));
    EXPECT_EQ(3u, player.cachedPlayListCount());
    player.FreePlayListCache();
    EXPECT_EQ(1u, player.cachedPlayListCount());
    EXPECT_EQ(60u, frameCount(player.mainPlayList()));
}

TEST_F(PlayerBridge, AnOverrideFileReplacesThePagesDocument) {
    kztest::TempDir dir;
    const std::string file = dir.file("override.json");
    ASSERT_TRUE(kztest::writeFile(file, document(clips().smallLonger.path)));
    const QString shortDoc = QString::fromStdString(document(clips().small.path));
    // The second constructor argument names the override file. The page passes the short document
    // below, and the 60 frames show that the file's longer one was loaded.
    KavexEditQtPlayer player(nullptr, QString::fromStdString(file));
    ASSERT_EQ(0, player.SetPlayList(shortDoc));
    EXPECT_EQ(60u, frameCount(player.mainPlayList()));
    // The same player now meets an empty file and falls back to the 30 frames of the page's
    // document. The file is therefore read at each load and not once at construction.
    ASSERT_TRUE(kztest::writeFile(file, ""));
    ASSERT_EQ(0, player.SetPlayList(shortDoc));
    EXPECT_EQ(30u, frameCount(player.mainPlayList()));
}

TEST_F(PlayerBridge, FreeingTheCacheKeepsTheListsThatArePlaying) {
    KavexEditQtPlayer player(nullptr);
    ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(document(clips().small.path))));
    ASSERT_EQ(0, player.SetPlayList("other", QString::fromStdString(document(clips().smallLonger.path)), false, 16, 9));
    player.FreePlayListCache();
    // The current key was loaded first and "other" is the one attached now. Both records survive,
    // so the count stays at 2 where the test with a third key came down to 1.
    EXPECT_EQ(2u, player.cachedPlayListCount());
    // The attached lists are still whole: the controller plays and stops on them.
    ASSERT_EQ(0, player.SetPlaySpeed(1));
    ASSERT_EQ(0, player.SetPlaySpeed(0));
    EXPECT_EQ(60, player.GetTotalNumberOfPlayablePlayListFrames());
}

// This reads the list the controller holds at the moment: the main list while playing, the
// frame-extraction list at rest. The status is dropped, so a call that writes nothing reads as
// frame 0.
uint32_t controllerFrame(KavexEditQtPlayer& player) {
    uint32_t frame = 0;
    player.controller()->getFrameIndexPlayheadLocation(&frame);
    return frame;
}

TEST_F(PlayerBridge, PlaybackRestsOnTheFrameExtractionListAndReportsThePlayHead) {
    KavexEditQtPlayer player(nullptr);
    // The log is declared after the player and so is destroyed before it. It has to listen before
    // the load to hold the reports from the start.
    SignalLog log(&player);
    ASSERT_EQ(0, player.SetPlayHeadLocationNotificationPeriodMilliseconds(50));
    ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(document(clips().smallLonger.path))));
    ASSERT_EQ(0, player.SetPlaySpeed(1));
    EXPECT_EQ(3, player.playState());
    EXPECT_EQ(1, player.GetPlaySpeed());
    // Waiting for frame 15 keeps the comparisons after the stop from passing with both lists still
    // at 0.
    ASSERT_TRUE(processUntil([&] { return controllerFrame(player) >= 15; }));

    // Outputs of the wrong kind are refused without stopping playback.
    QObject stranger;
    KavexEditQtAudiblizer audio(nullptr);
    EXPECT_EQ(2, player.AddVisualizer(&stranger));
    // An audio output is a real output of the bridge but not a visualizer, so it gets the same 2
    // as a plain object or null.
    EXPECT_EQ(2, player.AddVisualizer(&audio));
    EXPECT_EQ(2, player.RemoveVisualizer(nullptr));
    EXPECT_EQ(2, player.SetAudiblizer(&stranger));
    EXPECT_EQ(1, player.GetPlaySpeed());
    // 13 is the answer of the calls that are not allowed during playback. With the player at rest
    // RefreshVideo gives 0, as the overlay tests rely on.
    EXPECT_EQ(13, player.RefreshVideo());
    EXPECT_EQ(13, player.CloseAllFiles());
    EXPECT_EQ(13, player.SetAsyncRenderPipelineQueueDepth(2));

    // Stopping hands the position over from the main list to the frame-extraction list, and the
    // state goes from 3 to 1.
    ASSERT_EQ(0, player.SetPlaySpeed(0));
    EXPECT_EQ(1, player.playState());
    double mainLocation = 0.0;
    uint32_t mainFrame = 0;
    // The main list is asked directly because the controller no longer holds it. Its position is
    // what the list at rest is compared with.
    ASSERT_EQ(0u, player.mainPlayList()->GetNormalizedPlayheadLocation(&mainLocation));
    ASSERT_EQ(0u, player.mainPlayList()->GetFrameIndexPlayheadLocation(&mainFrame));
    EXPECT_GE(mainFrame, 15u);
    const uint32_t restFrame = controllerFrame(player);
    EXPECT_NEAR(double(mainFrame), double(restFrame), 1.0);
    // The tolerance is one frame of the 60-frame clip, the same slack as the one frame allowed
    // between the indices above.
    EXPECT_NEAR(mainLocation, player.GetNormalizedPlayheadLocation(), 1.0 / 60);
    EXPECT_EQ(int(frameCount(player.frameExtractionPlayList())), player.GetTotalNumberOfPlayablePlayListFrames());
    EXPECT_EQ(restFrame, player.GetFrameIndexPlayheadLocation());

    // Playing again starts the main list where the frame-extraction list rests.
    ASSERT_EQ(0, player.SetPlaySpeed(1));
    EXPECT_EQ(3, player.playState());
    // The list is already playing when it is read, so the frame may have moved past the resting
    // one but must not lie before it.
    EXPECT_GE(controllerFrame(player), restFrame);
    ASSERT_EQ(0, player.SetPlaySpeed(0));

    // Every location was emitted on this thread and followed by its frame index.
    ASSERT_TRUE(processUntil([&] { return log.count('F') >= log.count('N') && log.count('N') >= 3; }));
    const auto items = log.items();
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(items[i].onMainThread);
        if (items[i].kind == 'N') {
            // This stops the test before it reads past the end when the last item is a location.
            ASSERT_LT(i + 1, items.size());
            EXPECT_EQ('F', items[i + 1].kind);
        }
    }
    // A stop asked for by the caller is not an end of the play list, so no such event may be in
    // the log.
    EXPECT_EQ(0u, log.count('E'));
}

// The page plays from the start after the end as a seek and a play right behind it; the seek may still be on
// its way to the list at rest when the play carries that list's play head over to the main list (a short
// window, met in a few rounds of a hundred).
TEST_F(PlayerBridge, PlayingRightAfterASeekStartsWhereTheSeekAsked) {
    KavexEditQtPlayer player(nullptr);
    ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(document(clips().smallLonger.path))));
    const uint32_t last = frameCount(player.frameExtractionPlayList()) - 1;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        // The round before left the player running. The seeks below are meant for the list at
        // rest, so each round stops first.
        ASSERT_EQ(0, player.SetPlaySpeed(0));
        ASSERT_EQ(0, player.SetFrameIndexPlayheadLocation(last));
        // The first seek has to land before the second is sent. The head then stands at frame 59
        // of 60, and a lost second seek would show as a location near the end.
        ASSERT_TRUE(processUntil([&] { return controllerFrame(player) == last; })) << controllerFrame(player);
        ASSERT_EQ(1, player.playState());

        // Nothing is waited for between this seek and the play, since that gap is what the test is
        // about.
        ASSERT_EQ(0, player.SetNormalizedPlayheadLocation(0.0));
        ASSERT_EQ(0, player.SetPlaySpeed(1));
        // Starting from 1.0 makes the check fail if the call writes no location.
        double location = 1.0;
        ASSERT_EQ(0u, player.mainPlayList()->GetNormalizedPlayheadLocation(&location));
        // Playback has begun, so the location may already be a little above 0. Half the list
        // separates that from a start at the old position, about 59 / 60 = 0.98.
        ASSERT_LT(location, 0.5);
    }
    ASSERT_EQ(0, player.SetPlaySpeed(0));
}

TEST_F(PlayerBridge, TheNaturalEndOfThePlayListIsReportedOnce) {
    KavexEditQtPlayer player(nullptr);
    SignalLog log(&player);
    ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(document(clips().small.path))));
    ASSERT_EQ(0, player.SetPlaySpeed(1));
    ASSERT_TRUE(processUntil([&] { return log.count('E') >= 1; }));
    ASSERT_TRUE(processUntil([&] { return player.GetPlaySpeed() == 0; }));
    // The controller's own one-shot work has to finish too, and the events it posted are then
    // delivered. Only after that would a second report be in the log to break the count of one.
    ASSERT_TRUE(kztest::eventually([&] { return !player.controller()->isOneShotRunning(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(1u, log.count('E'));
    for (const auto& item : log.items())
        if (item.kind == 'E') {
            EXPECT_EQ(QString(R"({"event":"natural_end_of_playlist"})"), item.text);
            EXPECT_TRUE(item.onMainThread);
        }

    // Without listeners nothing more is reported.
    EXPECT_EQ(0, player.RemoveAllPlaybackStoppedInternallyListeners());
    EXPECT_EQ(0, player.RemoveAllNormalizedPlayheadLocationListeners());
    // The log is emptied after the listeners are removed, so what it holds at the end can only
    // come from the second run.
    log.clear();
    // The head rests at the end after the first run, so it goes back to the start to let the clip
    // play through again.
    ASSERT_EQ(0, player.SetNormalizedPlayheadLocation(0.0));
    ASSERT_EQ(0, player.SetPlaySpeed(1));
    // With the listeners gone there is no event to wait for, so the end is seen from the speed
    // falling back to 0.
    ASSERT_TRUE(processUntil([&] { return player.GetPlaySpeed() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(0u, log.count('E'));
    EXPECT_EQ(0u, log.count('N'));
}

TEST_F(PlayerBridge, APageDrivesTheBridgeThroughItsScriptObject) {
    Page page;
    KavexEditQtPlayer player(page.frame());
    ASSERT_TRUE(page.load());
    page.js("window.heads = []; window.indices = []; window.ends = [];"
            "KavexEditPlayer.NormalizedPlayheadLocation.connect(function (v) { heads.push(v); });"
            "KavexEditPlayer.FrameIndexPlayheadLocation.connect(function (v) { indices.push(v); });"
            "KavexEditPlayer.PlaybackStoppedInternally.connect(function (e) { ends.push(e); });");
    // JSON text is also a valid script expression, so the document is pasted in as an object and
    // turned back into text by JSON.stringify.
    page.js(QString::fromStdString("window.doc = " + document(clips().small.path) + ";"));
    EXPECT_EQ(0, page.js("KavexEditPlayer.SetPlayList(JSON.stringify(doc))").toInt());
    // A script that yields no number also converts to 0, so the play state is read from the C++
    // side to show that the load took place.
    EXPECT_EQ(3, player.playState());
    EXPECT_EQ(player.ExportPropertyFrameWidth(), page.js("KavexEditPlayer.exportPropertyFrameWidth").toUInt());
    EXPECT_EQ(320u, page.js("KavexEditPlayer.frameExtractionPropertyWidth").toUInt());
    EXPECT_EQ(30, page.js("KavexEditPlayer.GetTotalNumberOfPlayablePlayListFrames()").toInt());
    EXPECT_EQ(0, page.js("KavexEditPlayer.SetPlayHeadLocationNotificationPeriodMilliseconds(50)").toInt());
    EXPECT_EQ(0, page.js("KavexEditPlayer.SetPlaySpeed(1)").toInt());
    ASSERT_TRUE(processUntil([&] { return page.js("ends.length").toInt() == 1; }));
    EXPECT_EQ(QString(R"({"event":"natural_end_of_playlist"})"), page.js("ends[0]").toString());
    EXPECT_GT(page.js("heads.length").toInt(), 1);
    // The last location may have reached the page before its frame index, so the indices may be
    // one short.
    EXPECT_GE(page.js("indices.length").toInt(), page.js("heads.length").toInt() - 1);
    // The bridge passes itself, an object the script has at hand that is not a visualizer, and
    // gets the same 2 as a C++ caller.
    EXPECT_EQ(2, page.js("KavexEditPlayer.AddVisualizer(KavexEditPlayer)").toInt());
}

// The plug-in lets its bridges go a turn after its page: the engine's reports posted meanwhile, and those
// of its stop, must not reach the handlers the page had connected.
TEST_F(PlayerBridge, APageTornDownWhileItsClipPlaysIsNotReachedAgain) {
    // The page is held by pointer so that it can be destroyed while the player, made on its frame,
    // lives on.
    auto page = std::make_unique<Page>();
    KavexEditQtPlayer player(page->frame());
    ASSERT_TRUE(page->load());
    page->js("window.heads = [];"
             "KavexEditPlayer.NormalizedPlayheadLocation.connect(function (v) { heads.push(v); });"
             "KavexEditPlayer.FrameIndexPlayheadLocation.connect(function (v) { heads.push(v); });"
             "KavexEditPlayer.PlaybackStoppedInternally.connect(function (e) { heads.push(e); });");
    // A report every millisecond makes it likely that some are under way at the moment the page
    // goes.
    ASSERT_EQ(0, player.SetPlayHeadLocationNotificationPeriodMilliseconds(1));
    ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(document(clips().smallLonger.path))));
    ASSERT_EQ(0, player.SetPlaySpeed(1));
    ASSERT_TRUE(processUntil([&] { return page->js("heads.length").toInt() >= 4; }));

    page.reset();
    const uint32_t leftAt = controllerFrame(player);
    // Playback goes on without the page for ten more frames, or to its end, so that reports keep
    // coming after the handlers are gone.
    ASSERT_TRUE(processUntil([&] { return controllerFrame(player) >= leftAt + 10 || player.GetPlaySpeed() == 0; }));
    ASSERT_EQ(0, player.SetPlaySpeed(0));
    // This delivers what is still queued, the reports of the stop included. The script's array
    // went with the page, so the test holds by coming through this without harm.
    QCoreApplication::processEvents();
    EXPECT_EQ(1, player.playState()) << "the bridge still answers its own callers";
}

// The overlay state of the only video entry of a list.
bool drawsOverlay(TRMediaPlayerPlayList* list) {
    // The entry pointer is used between lock and unlock and not kept. A missing entry or one that
    // is not a video makes the cast null, which counts as no overlay.
    list->LockVisualTracks();
    auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(list->GetPlayListEntryVisual(0, 0));
    const bool on = video && video->hasTelemetry();
    list->UnlockVisualTracks();
    return on;
}

// The single-media document with an overlay over the clip's own telemetry.
std::string overlayDocument(const std::string& clip, bool withPreset) {
    // The lambda holds its arguments by reference, which is enough as long as document runs it
    // before it returns.
    return document(clip, [&](cJSON* d) {
        cJSON* tracks = cJSON_GetObjectItem(cJSON_GetObjectItem(d, "playlist"), "video_tracks");
        cJSON* entry = cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(tracks, "0"), "entries"), 0);
        cJSON* telemetry = cJSON_AddObjectToObject(entry, "telemetry_entry");
        cJSON_AddNumberToObject(telemetry, "version", 1);
        // The switch is the text "true" and not a JSON boolean, in the same form in which
        // GetTelemetryEntryJSON gives it back.
        cJSON_AddStringToObject(telemetry, "enabled", "true");
        cJSON_AddStringToObject(telemetry, "template_name", "Speed");
        cJSON* file = cJSON_CreateObject();
        cJSON_AddStringToObject(file, "file_name", clip.c_str());
        cJSON_AddItemToArray(cJSON_AddArrayToObject(telemetry, "files"), file);
        if (withPreset) cJSON_AddItemToObject(d, "playback_preset", preset());
    });
}

TEST_F(PlayerBridge, TelemetryOverlaysPlayUnlessThePageFixedTheFormat) {
    // The fake engine is declared first and so outlives the page and each row's player that draws
    // through it.
    Kinetrax::FakeOverlayEngine overlays;
    const std::string clip = clips().buildFormat.path;
    const struct {
        const char* name;
        bool preset;
        uint32_t aspectWidth, aspectHeight;
        bool drawn;
    } cases[] = {
        {"recommendation equals the build format", false, 2, 1, true},
        {"recommendation differs", false, 16, 9, true},
        {"playback preset", true, 16, 9, false},
    };
    Page page;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KavexEditQtPlayer player(page.frame());
        ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(overlayDocument(clip, c.preset)), false, c.aspectWidth,
                                        c.aspectHeight));
        // Only the 2:1 row without a preset has a fixed size to check: 1440 / 720 = 2, the format
        // the clip was built at.
        if (!c.preset && c.aspectWidth == 2) {
            EXPECT_EQ(std::make_pair(1440u, 720u), frameSize(player.mainPlayList()));
        }
        EXPECT_EQ(c.drawn, drawsOverlay(player.mainPlayList()));
        EXPECT_EQ(c.drawn, drawsOverlay(player.frameExtractionPlayList()));
        // A frame of the list draws the gauges into its pixels.
        const int before = overlays.pixelDraws.load();
        EXPECT_EQ(0, player.RefreshVideo());
        EXPECT_EQ(c.drawn, overlays.pixelDraws.load() > before);
    }
}

TEST_F(PlayerBridge, AVideoFileWithoutDocumentPlaysWithItsSoundOrSilence) {
    KavexEditQtPlayer player(nullptr);
    // The missing file comes first, and the clips then load on the same player.
    EXPECT_EQ(5, player.SetVideoEntryFilePath("/nonexistent/clip.mp4"));
    for (const Clip* clip : {&clips().small, &clips().smallLonger}) {
        SCOPED_TRACE(clip->path);
        ASSERT_EQ(0, player.SetVideoEntryFilePath(QString::fromStdString(clip->path)));
        // It replaces the current key's main list; the play state is the page's to set.
        EXPECT_EQ(1u, player.cachedPlayListCount());
        EXPECT_EQ(clip == &clips().small ? 30u : 60u, frameCount(player.mainPlayList()));
        // Without a page the picture is an eighth of the clip: 320 / 8 = 40 by 240 / 8 = 30.
        EXPECT_EQ(std::make_pair(40u, 30u), frameSize(player.mainPlayList()));
        uint32_t audible = 0;
        EXPECT_EQ(0u, player.mainPlayList()->GetAudibleTrackNumEntries(0, &audible));
        // Both clips have to give one entry on the first audible track, so the list has something
        // to play there in either case.
        EXPECT_EQ(1u, audible);
    }
    ASSERT_EQ(0, player.SetVideoEntryFilePath(QString::fromStdString(clips().small.path), true));
    // 3:4 within the clip's 240 lines: 176 x 240, an eighth of it.
    EXPECT_EQ(std::make_pair(22u, 30u), frameSize(player.mainPlayList()));
}

// A clip in a folder whose name is not UTF-8, named as the library's records carry it:
// it plays, and its sound gives the waveform of the same clip elsewhere.
TEST_F(PlayerBridge, AClipNamedAsTheLibraryCarriesItPlaysWhateverItsFolderIsNamed) {
    kztest::TempDir dir;
    // The byte E9 before a plain "t" is not valid UTF-8. The escape ends at the "t" because that
    // is not a hex digit.
    const std::string folder = dir.file("\xE9t\xE9");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(clips().small.path, folder + "/clip.mp4");
    // QString::fromStdString reads UTF-8 and would replace the odd bytes, after which the file
    // could not be found. The wire text carries them in a form that survives the conversion.
    const QString named = QString::fromStdString(KXMessageBus::jsonWireText(folder + "/clip.mp4"));
    KavexEditQtPlayer player(nullptr);
    ASSERT_EQ(0, player.SetVideoEntryFilePath(named));
    EXPECT_EQ(30u, frameCount(player.mainPlayList()));
    const QString waveform = player.GetNormalizedAudioWaveformJSONString(named, 10);
    // An empty object would mean no waveform. Without this check two failed answers would equal
    // each other below and pass.
    EXPECT_NE("{ }", waveform.toStdString());
    EXPECT_EQ(player.GetNormalizedAudioWaveformJSONString(QString::fromStdString(clips().small.path), 10), waveform);
}

// The overlay engine's template "A" over the clip at the build format: its
// "left", "centre" and "right" boxes are red, green and blue.
TEST_F(PlayerBridge, VisibleGaugesOfABuildFormatDocumentAreDrawn) {
    // The overlay engine starts once per process.
    if (enginetest::engine().initializeResult == 2)
        GTEST_SKIP() << "the overlay engine was started on another data folder in this process";
    // The case of another data folder was skipped above, so any other result than 0 counts as a
    // failure.
    ASSERT_EQ(0, enginetest::engine().initializeResult);
    const std::string clip = clips().buildFormat.path;
    const std::string text = document(clip, [&](cJSON* d) {
        cJSON* tracks = cJSON_GetObjectItem(cJSON_GetObjectItem(d, "playlist"), "video_tracks");
        cJSON* entry = cJSON_GetArrayItem(cJSON_GetObjectItem(cJSON_GetObjectItem(tracks, "0"), "entries"), 0);
        cJSON* telemetry = cJSON_AddObjectToObject(entry, "telemetry_entry");
        cJSON_AddNumberToObject(telemetry, "version", 1);
        cJSON_AddStringToObject(telemetry, "enabled", "true");
        cJSON_AddStringToObject(telemetry, "template_name", "A");
        cJSON* file = cJSON_CreateObject();
        // The telemetry comes from the engine's own movie, while the picture comes from the clip,
        // so the two files of this entry differ.
        cJSON_AddStringToObject(file, "file_name", enginetest::engine().movie.c_str());
        cJSON_AddItemToArray(cJSON_AddArrayToObject(telemetry, "files"), file);
    });

    // The view has the size the main list gets at 2:1, so a gauge box in list coordinates can be
    // looked up in the pixels without scaling.
    std::unique_ptr<OpenGLPbufferView> view = playertest::engineView(1440, 720);
    OpenGLPbufferView& window = *view;
    ASSERT_TRUE(window.isReady());
    Page page;
    KavexEditQtVisualizer output(page.frame(), &window);
    output.initialize();
    ASSERT_NE(nullptr, output.videoOutput());
    {
        // The inner scope ends the player before the output, the page and the view it draws to are
        // destroyed.
        KavexEditQtPlayer player(page.frame());
        ASSERT_EQ(0, player.AddVisualizer(&output));
        ASSERT_EQ(0, player.SetPlayList(QString::fromStdString(text), false, 2, 1));
        ASSERT_EQ(std::make_pair(1440u, 720u), frameSize(player.mainPlayList()));

        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(
            cJSON_Parse(player.GetTelemetryEntryJSON().toStdString().c_str()), cJSON_Delete);
        ASSERT_TRUE(json);
        const cJSON* enabled = cJSON_GetObjectItem(cJSON_GetObjectItem(json.get(), "telemetry_entry"), "enabled");
        ASSERT_TRUE(cJSON_IsString(enabled));
        EXPECT_STREQ("true", enabled->valuestring);

        ASSERT_EQ(0, player.RefreshVideo());
        const std::vector<uint8_t> pixels = window.readPixels();
        // Four bytes a pixel make 1440 * 720 * 4 = 4147200. The cast comes first so that the
        // product is worked out as size_t.
        ASSERT_EQ(size_t(1440) * 720 * 4, pixels.size());
        const struct {
            const char* gauge;
            int channel;  // the one bright channel of its box
        } boxes[] = {{"left", 0}, {"centre", 1}, {"right", 2}};
        struct Centre {
            int index, x, y;
        };
        std::vector<Centre> centres;
        TRMediaPlayerPlayList* list = player.mainPlayList();
        // The lock covers the whole time the video entry is in use, and what is needed later is
        // copied into centres.
        list->LockVisualTracks();
        auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(list->GetPlayListEntryVisual(0, 0));
        for (const auto& b : boxes) {
            SCOPED_TRACE(b.gauge);
            int32_t index = -1;
            float x = 0, y = 0, w = 0, h = 0;
            ASSERT_EQ(kTROk, video->findGauge(b.gauge, &index));
            ASSERT_EQ(kTROk, video->getGaugeSelectionBox(index, &x, &y, &w, &h));
            // This is the byte offset of the middle of the box. A box at 100, 50 of 40 x 20 has
            // its middle at 120, 60, which gives (60 * 1440 + 120) * 4 = 346080.
            const size_t at = (size_t(y + h / 2) * 1440 + size_t(x + w / 2)) * 4;
            // Only the three colour channels are compared. The fourth byte of the pixel is left
            // out.
            for (int channel = 0; channel < 3; ++channel) {
                if (channel == b.channel)
                    EXPECT_GT(pixels[at + channel], 200);
                else
                    EXPECT_LT(pixels[at + channel], 60);
            }
            // The point is stored in window units: 1440 / 960 = 1.5, so a middle at 121, 61
            // becomes 80, 40. Mapped back that is 120, 60, still inside the box.
            centres.push_back({index, int((x + w / 2) / 1.5f), int((y + h / 2) / 1.5f)});
        }
        list->UnlockVisualTracks();
        // The page's window shows the 1440-pixel output at 150 % scaling:
        // its points map through the whole ratio, fraction included.
        for (const auto& c : centres) EXPECT_EQ(c.index, player.GetSelectedGaugeIndex(c.x, c.y, 960, 480));
        // The corner point maps to 7.5, 7.5, outside the three boxes, and -1 stands for no gauge.
        EXPECT_EQ(-1, player.GetSelectedGaugeIndex(5, 5, 960, 480));
        // The template list reaches the page through the bridge's own signal, once.
        QStringList answers;
        QObject::connect(&player, &KavexEditQtPlayer::OnGetGaugeTemplatesResponse,
                         [&](QString answer) { answers << answer; });
        // The answer is counted right after this call without turning the event loop, so the
        // signal has to be emitted before the call returns.
        player.GetGaugeTemplates("en");
        ASSERT_EQ(1, answers.size());
        EXPECT_TRUE(answers[0].contains("\"A\"")) << answers[0].toStdString();

        // The output is taken off while both objects still exist, as the player ends with this
        // scope and the output lives on.
        ASSERT_EQ(0, player.RemoveVisualizer(&output));
    }
}

}  // namespace playertest
