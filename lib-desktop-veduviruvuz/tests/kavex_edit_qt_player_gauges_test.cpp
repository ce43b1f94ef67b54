// Gauge editing through a host holding real play lists read from an edit
// list whose first clip carries a real telemetry overlay (template "A" of the
// overlay engine's test data: "left", "centre" and "right" 200 x 100 at
// (100, 100), (860, 490) and (1620, 880), "speed" 300 x 120 at (100, 800),
// in a 1920 x 1080 frame). The second clip has no overlay.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../telemetry/gauges/tests/engine_fixture.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/telemetry_entry.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/render/image/image.h"
#include "engine/story/edit_list_reader.h"
#include "engine/story/single_media_document.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player_gauges.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"
#include "testsupport/testsupport.h"

// Named, not anonymous: the folder's tests build as one unity source.
namespace gaugetest {

using Video = TRMediaPlayerPlayListEntryVisualVideo;
using List = std::unique_ptr<TRMediaPlayerPlayListStoryboard>;

// Lies well inside the second clip: the clip is made one second long at 30 frames a second, so the
// first ends near frame 30 and the second near 60. Staying far from the cut keeps rounding at the
// boundary from mattering.
constexpr int kSecondClipFrame = 45;

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
};

// The edit list: the 1080p clip with its overlay, then the clip again without.
const std::string& document() {
    // Built once per process, on first use, since making the clip is slow work that each list can
    // share. The temporary folder is static too, because the text names a file in it that later
    // buildList() calls still open.
    static const std::string text = [] {
        static kztest::TempDir dir;
        installEntryMediaServices();
        const std::string clip = dir.file("clip.mp4");
        EXPECT_TRUE(kztest::makeTestMp4(clip, 1.0, 1920, 1080, 30, true));
        // Video tracks are keyed by their number as a string, hence the lookup of "0" in an object
        // rather than an index into an array.
        cJSON* doc = cJSON_Parse(kz::story::singleMediaDocument(clip).c_str());
        cJSON* entries = cJSON_GetObjectItem(
            cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(doc, "playlist"), "video_tracks"), "0"),
            "entries");
        cJSON* first = cJSON_GetArrayItem(entries, 0);
        // The deep copy has to be taken before the telemetry is added to the first entry; taken
        // later, the second clip would carry the overlay as well. The array takes ownership of the
        // copy.
        cJSON_AddItemToArray(entries, cJSON_Duplicate(first, true));
        cJSON* telemetry = cJSON_AddObjectToObject(first, "telemetry_entry");
        cJSON_AddNumberToObject(telemetry, "version", 1);
        // The flag is written as the string "true", not as a JSON boolean.
        cJSON_AddStringToObject(telemetry, "enabled", "true");
        cJSON* file = cJSON_CreateObject();
        cJSON_AddStringToObject(file, "file_name", enginetest::engine().movie.c_str());
        cJSON_AddItemToArray(cJSON_AddArrayToObject(telemetry, "files"), file);
        cJSON_AddStringToObject(telemetry, "template_name", "A");
        // The printed text is a heap buffer owned by the caller, so it is copied into a
        // std::string before being freed. Deleting the document then frees the whole tree,
        // including the copied entry and the file object attached to it.
        char* printed = cJSON_PrintUnformatted(doc);
        std::string result = printed;
        cJSON_free(printed);
        cJSON_Delete(doc);
        return result;
    }();
    return text;
}

// Each call parses the text afresh and returns an independent list, so an edit on one list cannot
// show up on another by itself. Both come from the same text, which is why a gauge index found in
// one is used on the other.
List buildList() {
    cJSON* doc = cJSON_Parse(document().c_str());
    List list = kz::story::CreatePlayList(cJSON_GetObjectItem(doc, "playlist"), nullptr, "reinterpret", 1920, 1080,
                                          1001, 30000, 48000, 1.0, true);
    cJSON_Delete(doc);
    return list;
}

// Picks the entry by its index on track 0, whatever the play head says; index 0 is the clip with
// the overlay. The result is null when the entry is not a video entry.
Video* videoAt(TRMediaPlayerPlayList* list, uint32_t index = 0) {
    return dynamic_cast<Video*>(list->GetPlayListEntryVisual(0, index));
}

// Reads the first clip directly and not through the class under test. EXPECT is used because
// ASSERT cannot return from a function with a result; a failed read is reported.
Box boxOf(TRMediaPlayerPlayList* list, int gauge) {
    Box b;
    EXPECT_EQ(kTROk, videoAt(list)->getGaugeSelectionBox(gauge, &b.x, &b.y, &b.w, &b.h));
    return b;
}

// Returned as a pair so that tests can compare both coordinates exactly in one EXPECT_EQ; the
// expected values are whole numbers, which a float holds without error.
std::pair<float, float> positionOf(TRMediaPlayerPlayList* list, int gauge) {
    float x = 0, y = 0;
    EXPECT_EQ(kTROk, videoAt(list)->getGaugePosition(gauge, &x, &y));
    return {x, y};
}

class Host : public KavexEditQtPlayerGaugeHost {
public:
    TRMediaPlayerPlayList* main = nullptr;
    TRMediaPlayerPlayList* frames = nullptr;
    bool playing = false;
    bool hasOutput = true;
    int32_t outputWidth = 1920, outputHeight = 1080;
    std::vector<QString> updated, templates, names;
    // The points the output was asked to map.
    std::vector<std::pair<double, double>> mapped;

    // While playing the main list is the active one, while stopped the frame-extraction list.
    // Queries that give the same answer in both states therefore show that an edit reached both
    // lists.
    TRMediaPlayerPlayList* gaugeActivePlayList() override { return playing ? main : frames; }
    TRMediaPlayerPlayList* gaugeMainPlayList() override { return main; }
    TRMediaPlayerPlayList* gaugeFrameExtractionPlayList() override { return frames; }
    // The size is filled in even when the result is false, so the "no output" case tests that the
    // caller heeds the result and not the numbers.
    bool gaugeOutputSize(int32_t* width, int32_t* height) override {
        *width = outputWidth;
        *height = outputHeight;
        return hasOutput;
    }
    // The picture fills the output; a pixel maps to its centre.
    bool gaugeMapOutputPoint(double x, double y, uint32_t, uint32_t, double, double* u, double* v) override {
        mapped.emplace_back(x, y);
        *u = (x + 0.5) / outputWidth;
        *v = (y + 0.5) / outputHeight;
        return true;
    }
    void gaugeSignalTelemetryEntryUpdated(const QString& json) override { updated.push_back(json); }
    void gaugeSignalTemplates(const QString& json) override { templates.push_back(json); }
    void gaugeSignalNamesFromTemplate(const QString& json) override { names.push_back(json); }
};

// Gives each test two fresh lists, a host pointing at both and the object under test. Members are
// destroyed in reverse order, so the gauges object goes before the host it points to, and the host
// before the lists it borrows.
class PlayerGauges : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine starts once per process; CTest runs each suite in its own.
        if (enginetest::engine().initializeResult == 2)
            GTEST_SKIP() << "the overlay engine was started on another data folder in this process";
        ASSERT_EQ(0, enginetest::engine().initializeResult);
        mainList = buildList();
        frameList = buildList();
        ASSERT_TRUE(mainList && frameList);
        // Guards the tests against passing for the wrong reason: without telemetry on the first
        // clip, many expected -1 results would come out anyway.
        ASSERT_TRUE(videoAt(mainList.get()) && videoAt(mainList.get())->hasTelemetry());
        host.main = mainList.get();
        host.frames = frameList.get();
        for (const char* name : {"left", "centre", "right", "speed"}) {
            int32_t index = -1;
            // The indices are looked up by name instead of being assumed from the template's
            // order. They are taken from the main list and used for both.
            ASSERT_EQ(kTROk, videoAt(mainList.get())->findGauge(name, &index)) << name;
            indexOf[name] = index;
        }
    }

    // The same change on both lists, as the page would have made it earlier.
    void placeOnBoth(int gauge, float x, float y) {
        for (TRMediaPlayerPlayList* list : {host.main, host.frames})
            ASSERT_EQ(kTROk, videoAt(list)->setGaugePosition(gauge, x, y));
    }

    // Returns an empty text when jq accepts the JSON, otherwise jq's output, so a failed EXPECT_EQ
    // shows the parser's message. With -e a bare null is refused too, as jq then exits with a
    // non-zero code.
    static std::string jqCheck(const QString& json) {
        kztest::TempDir dir;
        kztest::writeFile(dir.file("j.json"), json.toStdString());
        kztest::CommandResult r = kztest::runCommand({"jq", "-e", ".", dir.file("j.json")});
        return r.exitCode == 0 ? std::string() : r.output;
    }

    List mainList, frameList;
    Host host;
    std::map<std::string, int> indexOf;
    KavexEditQtPlayerGauges gauges{&host};
};

TEST_F(PlayerGauges, HitTestOnBordersOverlapsAndHiddenGauges) {
    const int left = indexOf["left"], centre = indexOf["centre"];
    // The overlap cases expect the higher index to win, which only means the centre gauge if it
    // comes after the left one.
    ASSERT_LT(left, centre);
    // The centre gauge laid over the left one's lower right quarter.
    placeOnBoth(centre, 200, 150);
    const Box l = boxOf(host.frames, left);
    struct Case {
        const char* what;
        int x, y;
        bool hideCentre;
        int expected;
    } cases[] = {
        {"top-left border", int(l.x), int(l.y), false, left},
        {"left border, middle", int(l.x), int(l.y + 20), false, left},
        {"just outside", int(l.x) - 1, int(l.y), false, -1},
        {"overlap: the higher index", 250, 175, false, centre},
        {"overlap with the higher one hidden", 250, 175, true, left},
        {"only the hidden one there", 350, 225, true, -1},
    };
    for (const Case& c : cases) {
        // Set in every case, also to visible, so that no case depends on what the one before it
        // left hidden.
        gauges.SetGaugeVisible(centre, !c.hideCentre);
        EXPECT_EQ(c.expected, gauges.GetSelectedGaugeIndex(c.x, c.y, 1920, 1080)) << c.what;
    }
}

TEST_F(PlayerGauges, HitTestReadsTheActiveListsOwnPlayHead) {
    // Stopped: the frame-extraction list rests on the overlay clip while the
    // main list's play head was left on the second clip.
    ASSERT_EQ(0u, host.main->SetFrameIndexPlayheadLocation(kSecondClipFrame, false));
    uint32_t entry = 0;
    // Confirms that the chosen frame really belongs to the second clip; otherwise the -1 expected
    // below would prove nothing about the play head.
    ASSERT_EQ(0u, host.main->GetVisualEntryIndexAtFrame(0, kSecondClipFrame, &entry, true));
    ASSERT_EQ(1u, entry);
    EXPECT_EQ(indexOf["left"], gauges.GetSelectedGaugeIndex(150, 150, 1920, 1080));
    // Only the play state changes between the two queries. The same point now goes to the main
    // list, whose play head is on the clip without an overlay.
    host.playing = true;
    EXPECT_EQ(-1, gauges.GetSelectedGaugeIndex(150, 150, 1920, 1080));

    host.main = host.frames = nullptr;
    EXPECT_EQ(-1, gauges.GetSelectedGaugeIndex(150, 150, 1920, 1080));
}

TEST_F(PlayerGauges, WindowPointsKeepTheScalingFraction) {
    struct Case {
        const char* what;
        bool hasOutput;
        int x, y, windowWidth;
        bool mapped;
        // With a 1536 wide window the factor is 1920 / 1536 = 1.25, so (800, 400) becomes (1000,
        // 500); whole-number division would give a factor of 1.
        int px, py;
    } cases[] = {
        {"same size", true, 800, 400, 1920, true, 800, 400},
        {"125 %", true, 800, 400, 1536, true, 1000, 500},
        {"150 %", true, 800, 400, 1280, true, 1200, 600},
        {"no width", true, 800, 400, 0, false, 0, 0},
        {"negative width", true, 800, 400, -1536, false, 0, 0},
        {"no output", false, 800, 400, 1920, false, 0, 0},
    };
    for (const Case& c : cases) {
        host.hasOutput = c.hasOutput;
        // Starting from -1 shows that a refused call sets both results to 0 and does not just
        // leave them alone.
        int px = -1, py = -1;
        // The window height is 1000 in every case and fits none of the ratios. The expected y
        // still follows the width: 400 * 1.25 = 500, where 1080 / 1000 would give 432.
        EXPECT_EQ(c.mapped, gauges.windowPointToFramePixel(c.x, c.y, c.windowWidth, 1000, &px, &py)) << c.what;
        EXPECT_EQ(c.px, px) << c.what;
        EXPECT_EQ(c.py, py) << c.what;
    }
    // Through a slot: at 125 % the window point (100, 100) is the frame's (125, 125).
    host.hasOutput = true;
    EXPECT_EQ(indexOf["left"], gauges.GetSelectedGaugeIndex(100, 100, 1536, 864));
    // 79 * 1.25 = 98.75, just short of the gauge's border at 100.
    EXPECT_EQ(-1, gauges.GetSelectedGaugeIndex(79, 79, 1536, 864));
}

TEST_F(PlayerGauges, HighlightAndSelectionReachBothOverlays) {
    const int right = indexOf["right"];
    // Reads the style through a temporary clone of the entry; the value is returned by copy,
    // before the clone is destroyed.
    auto styleOn = [&](TRMediaPlayerPlayList* list) {
        std::unique_ptr<TRMediaPlayerTelemetryEntry> shared = videoAt(list)->cloneTelemetry();
        return shared->getOverlayEntry()->GetGauges()[size_t(right)]->selectionStyle;
    };
    // The steps run in order on the same gauge and build on each other. Switching the highlight
    // off while the gauge is selected gives 0, not 3: there is one style value that the last call
    // sets, not two separate flags.
    struct Step {
        void (KavexEditQtPlayerGauges::*call)(int, bool);
        bool on;
        int style;
    } steps[] = {
        {&KavexEditQtPlayerGauges::SetGaugeHighlighted, true, 2},
        {&KavexEditQtPlayerGauges::SetGaugeSelected, true, 3},
        {&KavexEditQtPlayerGauges::SetGaugeHighlighted, false, 0},
        {&KavexEditQtPlayerGauges::SetGaugeSelected, true, 3},
        {&KavexEditQtPlayerGauges::SetGaugeSelected, false, 0},
    };
    for (const Step& s : steps) {
        (gauges.*s.call)(right, s.on);
        EXPECT_EQ(s.style, styleOn(host.main));
        EXPECT_EQ(s.style, styleOn(host.frames));
    }
    // An index outside the overlay changes nothing and does not fail.
    gauges.SetGaugeSelected(99, true);
}

// Corners are numbered clockwise from the top left, 0 to 3. The distance is tested per axis and
// must be below 18: (17, 17) is about 24 pixels away diagonally and still hits, while 18 along one
// axis alone misses.
TEST_F(PlayerGauges, ResizeHandlesWithin18FramePixels) {
    const int left = indexOf["left"];
    const Box b = boxOf(host.frames, left);
    const int x = int(b.x), y = int(b.y), r = int(b.x + b.w), d = int(b.y + b.h);
    struct Case {
        const char* what;
        int px, py, expected;
    } cases[] = {
        {"on the top-left corner", x, y, 0},
        {"17 inside", x + 17, y + 17, 0},
        {"17 outside", x - 17, y - 17, 0},
        {"18 along x", x + 18, y, -1},
        {"18 along y", x, y - 18, -1},
        {"top-right", r - 5, y + 5, 1},
        {"bottom-right", r + 17, d, 2},
        {"bottom-left", x, d - 17, 3},
        {"middle", (x + r) / 2, (y + d) / 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, gauges.GetSelectedResizeHandleIndex(left, c.px, c.py, 1920, 1080)) << c.what;

    // A gauge 20 x 10: its middle is near all four corners, the last one wins.
    gauges.SetGaugeScale(left, 0.1);
    const Box t = boxOf(host.frames, left);
    ASSERT_NEAR(20, t.w, 0.5);
    EXPECT_EQ(3, gauges.GetSelectedResizeHandleIndex(left, int(t.x + 10), int(t.y + 5), 1920, 1080));
    // 12 above the top edge is within reach of the two top corners, but 22 from the bottom ones,
    // so only 0 and 1 match and the later one, 1, is returned.
    EXPECT_EQ(1, gauges.GetSelectedResizeHandleIndex(left, int(t.x + 10), int(t.y - 12), 1920, 1080));
    EXPECT_EQ(-1, gauges.GetSelectedResizeHandleIndex(99, int(t.x), int(t.y), 1920, 1080));
}

// The gauge is 300 x 120, and at least 100 x 40 of it must stay in the frame. That allows x from
// -200 to 1920 - 100 = 1820 and y from -80 to 1080 - 40 = 1040. Each axis is limited by itself:
// past the left edge, y stays at 800.
TEST_F(PlayerGauges, DragsKeepTheGrabOffsetAndAThirdInsideTheFrame) {
    const int speed = indexOf["speed"];
    ASSERT_NEAR(300, boxOf(host.main, speed).w, 0.01);
    ASSERT_NEAR(120, boxOf(host.main, speed).h, 0.01);
    struct Case {
        const char* what;
        int toX, toY;
        float x, y;
    } cases[] = {
        {"inside", 500, 500, 450, 450},
        {"past the left edge", -1000, 850, -200, 800},
        {"past the right edge", 5000, 850, 1820, 800},
        {"past the top", 150, -1000, 100, -80},
        {"past the bottom", 150, 5000, 100, 1040},
    };
    for (const Case& c : cases) {
        // The previous case left the gauge elsewhere, and the grab offset depends on where it is
        // when the drag starts: (150, 850) - (100, 800) = (50, 50).
        placeOnBoth(speed, 100, 800);
        // Grabbed 50 pixels into the gauge; a start point of its own per case.
        gauges.MoveGauge(speed, c.toX, c.toY, 150, 850, 1920, 1080);
        EXPECT_EQ(std::make_pair(c.x, c.y), positionOf(host.main, speed)) << c.what;
        EXPECT_EQ(std::make_pair(c.x, c.y), positionOf(host.frames, speed)) << c.what;
        gauges.MoveGauge(speed, 150, 850, 0, 0, 1920, 1080);  // ends the drag
    }
}

TEST_F(PlayerGauges, ADragSharingOneStartCoordinateIsANewDrag) {
    const int speed = indexOf["speed"];
    // The first drag has the offset (50, 50), so x ends at 650 - 50 = 600.
    gauges.MoveGauge(speed, 650, 850, 150, 850, 1920, 1080);
    ASSERT_EQ(std::make_pair(600.f, 800.f), positionOf(host.main, speed));
    // Grabbed again 100 pixels in, on the same row as before: it must not jump.
    gauges.MoveGauge(speed, 700, 850, 700, 850, 1920, 1080);
    EXPECT_EQ(std::make_pair(600.f, 800.f), positionOf(host.main, speed));
    EXPECT_EQ(std::make_pair(600.f, 800.f), positionOf(host.frames, speed));
    // Further moves of that drag keep its offset.
    gauges.MoveGauge(speed, 710, 860, 700, 850, 1920, 1080);
    EXPECT_EQ(std::make_pair(610.f, 810.f), positionOf(host.frames, speed));
}

// The corner opposite the handle stays fixed and the 2:1 shape is kept. Dragging handle 2 to (400,
// 200) makes the width 300, and the height follows as 150 although the mouse is only 100 below the
// top. With handle 0 the fixed corner is (300, 200), so the box starts at (300 - 300, 200 - 150) =
// (0, 50).
TEST_F(PlayerGauges, CornerResizesWithinTheLimits) {
    const int left = indexOf["left"];
    struct Case {
        const char* what;
        int handle, mouseX, mouseY;
        bool changes;
        // Left empty in cases where nothing may change; the starting box is expected there
        // instead.
        Box box;  // the selection box afterwards on both lists
    } cases[] = {
        {"bottom-right grows", 2, 400, 200, true, {100, 100, 300, 150}},
        {"top-left grows, bottom-right stays", 0, 0, 100, true, {0, 50, 300, 150}},
        {"top-right grows, bottom-left stays", 1, 400, 100, true, {100, 50, 300, 150}},
        {"bottom-left grows, top-right stays", 3, 0, 200, true, {0, 100, 300, 150}},
        {"shrinks to 120 wide", 2, 220, 160, true, {100, 100, 120, 60}},
        {"to 50 high", 2, 200, 150, false, {}},
        {"to 50 wide", 2, 150, 125, false, {}},
        {"to 2/3 of the frame's width", 2, 1380, 200, false, {}},
        {"just under 2/3 of the frame's width", 2, 1360, 200, true, {100, 100, 1260, 630}},
        {"no such handle", -1, 400, 200, false, {}},
    };
    for (const Case& c : cases) {
        placeOnBoth(left, 100, 100);
        for (TRMediaPlayerPlayList* list : {host.main, host.frames}) {
            // Back to 200 x 100 before each case, since the expected boxes are worked out from
            // that size and not from the previous result.
            ASSERT_EQ(kTROk, videoAt(list)->setGaugeScale(left, 1.0f, true));
        }
        gauges.CalculateNewGaugeScale(left, c.handle, c.mouseX, c.mouseY, 1920, 1080);
        const Box want = c.changes ? c.box : Box{100, 100, 200, 100};
        for (TRMediaPlayerPlayList* list : {host.main, host.frames}) {
            const Box got = boxOf(list, left);
            EXPECT_NEAR(want.x, got.x, 0.01) << c.what;
            EXPECT_NEAR(want.y, got.y, 0.01) << c.what;
            EXPECT_NEAR(want.w, got.w, 0.01) << c.what;
            EXPECT_NEAR(want.h, got.h, 0.01) << c.what;
        }
    }
}

TEST_F(PlayerGauges, EntryQueriesAndTheirDefaults) {
    const int speed = indexOf["speed"];
    EXPECT_EQ(speed, gauges.GetGaugeIndexByName("speed"));
    EXPECT_EQ(-1, gauges.GetGaugeIndexByName("nothing"));

    gauges.SetGaugeAlpha(speed, 0.25);
    EXPECT_DOUBLE_EQ(0.25, gauges.GetGaugeAlpha(speed));
    // The first read came from the frame-extraction list, this one comes from the main list. The
    // host stays in the playing state for the rest of the test.
    host.playing = true;
    EXPECT_DOUBLE_EQ(0.25, gauges.GetGaugeAlpha(speed));
    EXPECT_DOUBLE_EQ(1.0, gauges.GetGaugeAlpha(99));

    // The drive accelerates from 10 m/s by 1 m/s each second for 30 s.
    const double top = gauges.GetTelemetryEntryMaxSpeed();
    EXPECT_GT(top, 35.0);
    EXPECT_LT(top, 41.0);

    const QString json = gauges.GetTelemetryEntryJSON();
    ASSERT_FALSE(json.isEmpty());
    EXPECT_EQ("", jqCheck(json));
    gauges.EmitTelemetryEntryUpdated();
    ASSERT_EQ(1u, host.updated.size());
    EXPECT_EQ(json, host.updated[0]);

    // Hidden in both lists, and the description says so.
    gauges.SetGaugeVisible(speed, false);
    for (TRMediaPlayerPlayList* list : {host.main, host.frames}) {
        std::unique_ptr<TRMediaPlayerTelemetryEntry> shared = videoAt(list)->cloneTelemetry();
        bool visible = true;
        ASSERT_EQ(0, shared->getOverlayEntry()->GetGaugeVisible(speed, &visible));
        EXPECT_FALSE(visible);
    }
    EXPECT_NE(json, gauges.GetTelemetryEntryJSON());

    // On the clip without an overlay, and without lists.
    ASSERT_EQ(0u, host.main->SetFrameIndexPlayheadLocation(kSecondClipFrame, false));
    // The first pass runs on the clip without an overlay and ends by clearing both list pointers,
    // so the second repeats the same calls without lists. Queries must give their defaults and
    // edits must do nothing.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(-1, gauges.GetGaugeIndexByName("speed"));
        EXPECT_DOUBLE_EQ(1.0, gauges.GetGaugeAlpha(speed));
        EXPECT_DOUBLE_EQ(-1.0, gauges.GetTelemetryEntryMaxSpeed());
        EXPECT_TRUE(gauges.GetTelemetryEntryJSON().isEmpty());
        EXPECT_EQ(-1, gauges.GetSelectedResizeHandleIndex(speed, 150, 850, 1920, 1080));
        gauges.SetGaugeAlpha(speed, 0.5);
        gauges.MoveGauge(speed, 10, 10, 1, 1, 1920, 1080);
        gauges.CalculateNewGaugeScale(speed, 2, 900, 900, 1920, 1080);
        host.main = host.frames = nullptr;
    }
    // Without lists the signal is still sent once, with an empty text, so a listener gets an
    // answer to each request.
    gauges.EmitTelemetryEntryUpdated();
    ASSERT_EQ(2u, host.updated.size());
    EXPECT_TRUE(host.updated[1].isEmpty());
    // The frame-extraction list was left alone once the main list failed.
    EXPECT_DOUBLE_EQ(0.25, [&] {
        double alpha = 0;
        videoAt(frameList.get())->getGaugeAlpha(speed, &alpha);
        return alpha;
    }());
}

TEST_F(PlayerGauges, TemplateQueriesAnswerOnceWithJsonOrAnEmptyText) {
    gauges.GetGaugeTemplates("en");
    ASSERT_EQ(1u, host.templates.size());
    EXPECT_EQ("", jqCheck(host.templates[0]));
    // The match is on the exact text, so it also relies on the JSON having no space after the
    // colon.
    EXPECT_TRUE(host.templates[0].contains("\"template_name\":\"A\""));
    EXPECT_TRUE(host.templates[0].contains("Template A"));

    gauges.GetGaugeNamesFromTemplate("de", "A");
    ASSERT_EQ(1u, host.names.size());
    EXPECT_EQ("", jqCheck(host.names[0]));
    EXPECT_TRUE(host.names[0].contains("\"gauge_name\":\"speed\""));
    EXPECT_TRUE(host.names[0].contains("Tacho"));

    // An unknown template is answered too: one more signal, with an empty text.
    gauges.GetGaugeNamesFromTemplate("en", "no such template");
    ASSERT_EQ(2u, host.names.size());
    EXPECT_TRUE(host.names[1].isEmpty());
}

// The render side takes a copy of the overlay under the list's lock and draws
// it on its own thread; edits from the page meanwhile go through the locks.
TEST_F(PlayerGauges, EditsWhileTheOverlayIsDrawnElsewhere) {
    std::atomic<bool> done{false};
    std::atomic<int> draws{0};
    std::thread render([&] {
        TRMediaPlayerImage image;
        ASSERT_EQ(kTROk, image.allocate(480, 270, 6, 8, 1, 1, 1));
        while (!done.load()) {
            std::unique_ptr<TRMediaPlayerTelemetryEntry> copy;
            for (TRMediaPlayerPlayList* list : {host.main, host.frames}) {
                // The lock is held only while cloning. Drawing runs after the unlock, so the edits
                // on the test's thread can overlap it, which is the situation under test.
                list->LockVisualTracks();
                copy = videoAt(list)->cloneTelemetry();
                list->UnlockVisualTracks();
                if (copy) copy->drawGauges(&image, uint32_t(draws.load() * 40), 0, 0);
            }
            ++draws;
        }
    });
    const int speed = indexOf["speed"], left = indexOf["left"];
    // Waits for a first full pass over both lists, so that the edits do not all finish before the
    // other thread has started drawing.
    ASSERT_TRUE(kztest::eventually([&] { return draws.load() > 0; }));
    int round = 0;
    // Runs at least 20 rounds and goes on until 10 draws are done, so a slow draw still overlaps
    // with edits. The number of rounds is therefore not known beforehand.
    for (; round < 20 || draws.load() < 10; ++round) {
        host.playing = round % 2 == 0;
        gauges.SetGaugeHighlighted(left, round % 2 == 0);
        // The start point is the same in every round, so all of them are one drag with the offset
        // 50 taken in the first. Positions run from 150 to 1140, below the limit of 1820, so no
        // move is cut short.
        gauges.MoveGauge(speed, 200 + round % 100 * 10, 850, 150, 850, 1920, 1080);
        gauges.CalculateNewGaugeScale(left, 2, 320 + round, 210, 1920, 1080);
        gauges.SetGaugeAlpha(speed, 0.5 + round % 2 * 0.25);
        gauges.GetSelectedGaugeIndex(250, 860, 1920, 1080);
        gauges.GetTelemetryEntryJSON();
    }
    done = true;
    render.join();
    // Moves wrap before the frame's edge, however many rounds a slow draw took.
    const float lastX = float(200 + (round - 1) % 100 * 10 - 50);
    EXPECT_EQ(std::make_pair(lastX, 800.f), positionOf(host.main, speed));
    EXPECT_EQ(std::make_pair(lastX, 800.f), positionOf(host.frames, speed));
}

// The engine never reports a box without area, a stand-in does: such a
// gauge has no scale to derive and is left as it is.
TEST(PlayerGaugesOnAStandIn, AGaugeWithoutAreaIsNotResized) {
    document();
    // Has to exist before the lists are built, as their overlay entries are to come from it, and
    // is declared first so that it outlives them.
    Kinetrax::FakeOverlayEngine engine;
    // Matches the template name written into the edit list.
    engine.templates = {"A"};
    List main = buildList(), frames = buildList();
    ASSERT_TRUE(main && frames);
    Host host;
    host.main = main.get();
    host.frames = frames.get();
    KavexEditQtPlayerGauges gauges(&host);
    // Returns a shared pointer, so the gauge stays valid after the temporary clone is gone. Each
    // call clones again and must reach the same gauge, since the values set below are read back
    // this way.
    auto gaugeOf = [](TRMediaPlayerPlayList* list) {
        std::unique_ptr<TRMediaPlayerTelemetryEntry> shared = videoAt(list)->cloneTelemetry();
        return dynamic_cast<Kinetrax::FakeTelemetryEntry*>(shared->getOverlayEntry())->gauges.at(0);
    };
    // One side is zero at a time, the other keeps its default. A scale derived as new size over
    // old would divide by zero on that side.
    for (bool flatWidth : {true, false}) {
        for (TRMediaPlayerPlayList* list : {host.main, host.frames}) {
            *gaugeOf(list) = Kinetrax::FakeGauge{};
            gaugeOf(list)->x = gaugeOf(list)->y = 300;
            (flatWidth ? gaugeOf(list)->width : gaugeOf(list)->height) = 0;
        }
        // All four corners are tried because each computes the position from a different fixed
        // corner; neither position nor scale may move for any of them.
        for (int handle = 0; handle < 4; ++handle) gauges.CalculateNewGaugeScale(0, handle, 100, 900, 1920, 1080);
        for (TRMediaPlayerPlayList* list : {host.main, host.frames}) {
            const std::shared_ptr<Kinetrax::FakeGauge> g = gaugeOf(list);
            EXPECT_EQ(300, g->x);
            EXPECT_EQ(300, g->y);
            EXPECT_EQ(1, g->scale);
        }
    }
}

}  // namespace gaugetest
