/*
 * Builds short play lists from generated clips and checks the frame size and rate they propose.
 * The shared fixture makes the clips once with ffmpeg, and the tests lay them out in order on
 * picture track 0, sometimes slowed or padded so that a source plays a chosen share of the list.
 * The proposals come back through an output format next to a return code, and the two are checked
 * separately. Further tests cover the queries for a needed transform or rate conform, and the free
 * functions that group and snap frame rates. A rate is held as a pair whose second number divided
 * by the first gives frames per second, so 1001 and 30000 mean 29.97.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "edit_test_util.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/format_suggestion.h"
#include "render_test_util.h"
#include "testsupport/media/media_fixtures.h"

namespace {

// Short ffmpeg clips of the sizes and rates the suggestions weigh, made once.
class FormatMedia : public ::testing::Test {
protected:
    // Returning early leaves the clip paths empty, which SetUp reads as a reason to skip. The
    // media services are installed before the clips are made and any entry opens one.
    static void SetUpTestSuite() {
        if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe")) return;
        installEntryMediaServices();
        s_dir = new kztest::TempDir;
        s_hd = makeClip(s_dir->file("hd.mp4"), "30000/1001", "1920x1080", 10);
        s_wide = makeClip(s_dir->file("wide.mp4"), "60000/1001", "2704x1520", 10);
        s_fast = makeClip(s_dir->file("fast.mp4"), "120/1", "1920x1080", 10);
        s_uhd = makeClip(s_dir->file("uhd.mp4"), "30000/1001", "3840x2160", 10);
        s_pal = makeClip(s_dir->file("pal.mp4"), "25/1", "1920x1080", 10);
        s_turned = s_dir->file("turned.mp4");
        // The stream is copied, so the pictures stay 1920 x 1080 and just the recorded rotation
        // differs. A failure here clears this one path, and the rotation test then skips alone
        // while the others still run.
        const kztest::CommandResult r = kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-i", s_hd, "-c", "copy",
                                                            "-metadata:s:v:0", "rotate=90", s_turned});
        if (r.exitCode != 0) s_turned.clear();
    }
    static void TearDownTestSuite() {
        // After an early return in the set-up the pointer is still null, and deleting null does
        // nothing.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        // The rotated clip is left out of this check because a single test needs it and looks for
        // itself.
        if (s_hd.empty() || s_wide.empty() || s_fast.empty() || s_uhd.empty() || s_pal.empty()) {
            kztest::reportMissingTool("ffmpeg");
            GTEST_SKIP() << "no clips";
        }
    }
    // A video of the clip playing `frames` play-list frames (slowed down).
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> slowed(const std::string& path, uint32_t frames) {
        // Stretches a clip by setting its speed to natural length over wanted length: a clip of 10
        // frames asked to fill 300 gets speed 10/300. If the length cannot be read, or `frames` is
        // 0, the clip keeps its natural speed.
        auto v = TRMediaPlayerPlayListEntryVisualVideo::create(path);
        uint32_t natural = 0;
        if (v && v->getDurationInFrames(kRate, kScale, &natural) == 0 && frames)
            v->setConstantSpeed(double(natural) / frames);
        return v;
    }
    // Lays the sources end to end on track 0, where a frame count of 0 means natural speed. A
    // `length` above their sum is filled up with a colour entry, so that the sources take a known
    // share of the whole.
    static std::unique_ptr<TestPlayList> listOf(const std::vector<std::pair<std::string, uint32_t>>& sources,
                                                uint32_t length = 0) {
        auto p = makePlayList();
        uint32_t i = 0, total = 0;
        for (const auto& s : sources) {
            auto v = s.second ? slowed(s.first, s.second) : TRMediaPlayerPlayListEntryVisualVideo::create(s.first);
            uint32_t n = 0;
            // Measured after any slowing, so the padding below is worked out from the frames the
            // entry really plays.
            v->getDurationInFrames(kRate, kScale, &n);
            total += n;
            // The insertions ask for no layout; one layout at the end places all entries together.
            p->InsertVisualEntry(v.get(), 0, i++, false, nullptr);
        }
        // The loop has left `i` at the next free index. With sources of 90 and 80 frames and a
        // length of 400, the colour takes 230.
        if (length > total) p->InsertVisualEntry(colour(length - total).get(), 0, i, false, nullptr);
        p->UpdateTrackLayout(0, uint32_t(-1), true);
        return p;
    }
    static kztest::TempDir* s_dir;
    static std::string s_hd, s_wide, s_fast, s_uhd, s_pal, s_turned;
};
kztest::TempDir* FormatMedia::s_dir = nullptr;
std::string FormatMedia::s_hd, FormatMedia::s_wide, FormatMedia::s_fast, FormatMedia::s_uhd, FormatMedia::s_pal,
    FormatMedia::s_turned;

using FormatSuggestion = FormatMedia;

// `rate` is the length of a frame in units of 1/`scale` second: 1 and 25 give 25 fps, 1001 and
// 60000 give 59.94.
struct Expect {
    uint32_t width, height, rate, scale;
};
// These checks are not fatal, so one run shows every field that differs.
void expectFormat(const Expect& e, const PlayListFormat& f) {
    EXPECT_EQ(e.width, f.width);
    EXPECT_EQ(e.height, f.height);
    EXPECT_EQ(e.rate, f.rate);
    EXPECT_EQ(e.scale, f.scale);
}

// The rate is tied to the size: 1080p may go up to 59.94, while the 2704-wide clip at the same
// rate is brought down to 29.97. In the square case the width goes up to the next multiple of 16,
// 68 x 16 = 1088, and the height stays at 1080.
TEST_F(FormatSuggestion, FitsTheAspectAndSnapsTheRate) {
    struct Case {
        const char* name;
        // Points at the fixture's static strings, which are filled before any test body runs.
        std::string* source;
        uint32_t aspectWidth, aspectHeight, divisor;
        Expect expect;
    } cases[] = {
        {"1080p 16:9", &s_hd, 16, 9, 1, {1920, 1080, 1001, 30000}},
        {"1080p 1:1 rounds 1080 to 1088", &s_hd, 1, 1, 1, {1088, 1080, 1001, 30000}},
        {"halved", &s_hd, 16, 9, 2, {960, 540, 1001, 30000}},
        {"2.7K at 59.94 comes down to 29.97", &s_wide, 16, 9, 1, {2704, 1520, 1001, 30000}},
        {"120 fps is capped at 59.94", &s_fast, 16, 9, 1, {1920, 1080, 1001, 60000}},
        {"25 fps stays", &s_pal, 16, 9, 1, {1920, 1080, 1, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = listOf({{*c.source, 0}});
        PlayListFormat f;
        PlayListFormatOptions o;
        o.resolutionDivisor = c.divisor;
        ASSERT_EQ(0u, p->SuggestPlayListFormat(c.aspectWidth, c.aspectHeight, &f, o));
        expectFormat(c.expect, f);
        EXPECT_EQ(48000u, f.audioSampleRate);
        EXPECT_TRUE(f.changed);
    }
    // The constrained form takes the 2.7K branch and keeps 59.94.
    auto p = listOf({{s_wide, 0}});
    PlayListFormat f;
    // Zeros leave the limits open. The same clip got 29.97 from the other call in the table above,
    // so the two forms must not be swapped for one another.
    ASSERT_EQ(0u, p->SuggestConstrainedPlayListFormat(16, 9, 0, 0, 0, 0, 0, 0, 0, 0, &f, PlayListFormatOptions()));
    expectFormat({2704, 1520, 1001, 60000}, f);
    // A zero aspect side is refused, not divided by.
    EXPECT_EQ(kPlayListBadArgument, p->SuggestPlayListFormat(0, 9, &f, PlayListFormatOptions()));
    EXPECT_EQ(kPlayListBadArgument, p->SuggestPlayListFormat(16, 0, &f, PlayListFormatOptions()));
}

// With 400 frames in all, a size needs 100 to win. In the last case 3840 leads with 90 frames
// against 80, but neither reaches 100, and 1920 is proposed although it plays less.
TEST_F(FormatSuggestion, TheSizeThatPlaysMostWinsWhenItPlaysAQuarter) {
    struct Case {
        uint32_t uhdFrames, hdFrames;
        uint32_t width;
    } cases[] = {{100, 300, 1920}, {300, 100, 3840}, {90, 80, 1920}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uhdFrames);
        auto p = listOf({{s_uhd, c.uhdFrames}, {s_hd, c.hdFrames}}, 400);
        uint32_t total = 0;
        p->GetNumPlayableFrames(&total);
        // The shares hold only if the slowed clips and the colour really add up to 400, so a wrong
        // total stops the test here.
        ASSERT_EQ(400u, total);
        PlayListFormat f;
        ASSERT_EQ(0u, p->SuggestPlayListFormat(16, 9, &f, PlayListFormatOptions()));
        EXPECT_EQ(c.width, f.width);
    }
    // An empty list proposes 1080p at 29.97 with its own sample rate.
    auto empty = makePlayList();
    PlayListFormat f;
    ASSERT_EQ(0u, empty->SuggestPlayListFormat(16, 9, &f, PlayListFormatOptions()));
    expectFormat({1920, 1080, 1001, 30000}, f);
    EXPECT_EQ(48000u, f.audioSampleRate);
    EXPECT_TRUE(f.changed);
}

// In the long argument list the fifth and sixth values are the minimum rate, the seventh and
// eighth the maximum size, and the last two the maximum rate. Each pair of zeros means no limit.
TEST_F(FormatSuggestion, LimitsAndTemplates) {
    PlayListFormat f;
    PlayListFormatOptions o;
    auto hd = listOf({{s_hd, 0}});
    // A maximum below 30 fps or a minimum below 24 is refused.
    EXPECT_EQ(kPlayListBadArgument, hd->SuggestConstrainedPlayListFormat(0, 0, 0, 0, 0, 0, 0, 0, 1001, 25000, &f, o));
    EXPECT_EQ(kPlayListBadArgument, hd->SuggestConstrainedPlayListFormat(0, 0, 0, 0, 1, 20, 0, 0, 0, 0, &f, o));
    o.resolutionDivisor = 4;
    EXPECT_EQ(kPlayListBadArgument, hd->SuggestConstrainedPlayListFormat(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &f, o));
    // Puts the divisor back; the refused value 4 would otherwise spoil the calls that follow.
    o = PlayListFormatOptions();
    auto fast = listOf({{s_wide, 0}});
    ASSERT_EQ(0u, fast->SuggestConstrainedPlayListFormat(0, 0, 0, 0, 0, 0, 0, 0, 1001, 30000, &f, o));
    expectFormat({2704, 1520, 1001, 30000}, f);
    auto pal = listOf({{s_pal, 0}});
    // The 25 fps clip has to reach at least 59.94. Doubling gives 50, still too low, and doubling
    // again about 100, which is expressed here as 100000/1001, or 99.9.
    ASSERT_EQ(0u, pal->SuggestConstrainedPlayListFormat(0, 0, 0, 0, 1001, 60000, 0, 0, 0, 0, &f, o));
    expectFormat({1920, 1080, 1001, 100000}, f);
    // A maximum frame size scales both sides.
    ASSERT_EQ(0u, hd->SuggestConstrainedPlayListFormat(0, 0, 0, 0, 0, 0, 1280, 720, 0, 0, &f, o));
    expectFormat({1280, 720, 1001, 30000}, f);

    // A locked template weighs only its free entries.
    auto locked = listOf({{s_uhd, 0}, {s_uhd, 0}, {s_hd, 0}});
    for (uint32_t i = 0; i < 2; ++i)
        locked->GetPlayListEntryVisual(0, i)->setTemplateRestriction(
            TRMediaPlayerPlayListEntry::kReplacementOptionalTemplateSource);
    locked->SetTemplateLockState(1);
    ASSERT_EQ(0u, locked->SuggestPlayListFormat(16, 9, &f, o));
    expectFormat({1920, 1080, 1001, 30000}, f);
    // The largest source counts what came before the first free entry.
    ASSERT_EQ(0u, locked->GetLargestSourceFormat(&f));
    EXPECT_EQ(3840u, f.width);
    uint32_t w = 0, h = 0, streams = 0;
    // This query takes in the restricted entries too, so it reports 3840 x 2160 although the
    // suggestion above was 1920 x 1080.
    ASSERT_EQ(0u, locked->GetMaxVideoSourceDimensions(&w, &h));
    EXPECT_EQ(3840u, w);
    EXPECT_EQ(2160u, h);
    ASSERT_EQ(0u, locked->GetMaxNumStreams(&streams));
    EXPECT_EQ(1u, streams);
}

// A suggestion answers the code of the last source it looked at: an
// uninitialised source before a sound one leaves 0, one at the end 1.
TEST_F(FormatSuggestion, TheCodeIsThatOfTheLastSourceExamined) {
    PlayListFormat f;
    for (uint32_t broken : {0u, 1u}) {
        SCOPED_TRACE(broken);
        auto p = listOf({{s_hd, 0}, {s_uhd, 0}});
        // A node of an unknown version leaves the entry uninitialised.
        TRMediaPlayerSerializedObject node;
        node.setClassName(TRMediaPlayerPlayListEntryVisualVideo::getClassName());
        node.setVersion(5);
        TRMediaPlayerPlayListEntryVisual* entry = p->GetPlayListEntryVisual(0, broken);
        // The result of the call is not looked at; the check below confirms that the entry has
        // become invalid.
        entry->deserialize(&node);
        ASSERT_FALSE(entry->isValid());
        const uint32_t expected = broken == 1 ? kPlayListNotValid : kPlayListOk;
        EXPECT_EQ(expected, p->SuggestPlayListFormat(16, 9, &f, PlayListFormatOptions()));
        EXPECT_EQ(expected, p->GetLargestSourceFormat(&f));
        // The format is filled in even when the code is not 0, and it comes from the one sound
        // source: 3840 when the first entry is broken, 1920 when the second is. Callers cannot
        // take a non-zero code to mean that the format was left alone.
        EXPECT_EQ(broken == 1 ? 1920u : 3840u, f.width);
    }
}

TEST_F(FormatSuggestion, ARotatedSourceIsProposedUpright) {
    if (s_turned.empty()) GTEST_SKIP() << "no rotated clip";
    const kztest::CommandResult probe = kztest::runCommand(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=rotation:stream_tags=rotate",
         "-of", "default=nw=1", s_turned});
    // Searches for the bare digits, so the rotation counts whether it is reported as a tag or as
    // side data, and with either sign.
    ASSERT_NE(std::string::npos, probe.output.find("90")) << probe.output;
    // The entries carry the rotation the file records.
    auto p = makePlayList();
    auto v = TRMediaPlayerPlayListEntryVisualVideo::create(s_turned);
    ASSERT_NE(nullptr, v);
    // Set by hand on the entry, since the test is about how the queries use an entry's rotation.
    v->setCardinalRotation(rotationNinetyDegrees);
    p->InsertVisualEntry(v.get(), 0, 0, true, nullptr);
    PlayListFormat f;
    ASSERT_EQ(0u, p->SuggestConstrainedPlayListFormat(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &f, PlayListFormatOptions()));
    // Turned upright the source is 1080 x 1920, and the width is then rounded up to 1088 as in the
    // square case.
    expectFormat({1088, 1920, 1001, 30000}, f);
    ASSERT_EQ(0u, p->SuggestPlayListFormat(16, 9, &f, PlayListFormatOptions()));  // this one ignores rotation
    EXPECT_EQ(1920u, f.width);
    ASSERT_EQ(0u, p->GetLargestSourceFormat(&f));
    // The largest source is also turned upright, but its size is given as it is, without rounding
    // to 1088.
    EXPECT_EQ(1080u, f.width);
    EXPECT_EQ(1920u, f.height);
}

TEST_F(FormatSuggestion, ConformQueries) {
    auto pal = listOf({{s_pal, 0}});
    EXPECT_TRUE(pal->HasVideoNeedingTransform());  // 1080p fitted into 320 x 180
    // Without fitting the clip is drawn at its own size, so no transform is left to do until a
    // scale factor is set.
    pal->GetPlayListEntryVisual(0, 0)->setAutoFit(autoFitNone);
    EXPECT_FALSE(pal->HasVideoNeedingTransform());
    pal->GetPlayListEntryVisual(0, 0)->setScalingFactors(0.5, 0.5);
    EXPECT_TRUE(pal->HasVideoNeedingTransform());
    // 25 fps in a 29.97 list is not enough by itself; the list's optical flow switch has to be on
    // as well.
    EXPECT_FALSE(pal->NeedsFrameRateConform());
    pal->SetOpticallyFlowConform(true);
    EXPECT_TRUE(pal->NeedsFrameRateConform());  // 25 into 29.97
    auto hd = listOf({{s_hd, 0}});
    hd->SetOpticallyFlowConform(true);
    EXPECT_FALSE(hd->NeedsFrameRateConform());
    TestAssetEditing editing;
    TRMediaPlayerPlayList::setFormat(&editing, 320, 180, kRate, kScale, 48000, 1.0);
    editing.InsertVisualEntry(TRMediaPlayerPlayListEntryVisualVideo::create(s_pal).get(), 0, 0, true, nullptr);
    editing.SetOpticallyFlowConform(true);
    // The same 25 fps clip, list rate and switch gave true for the ordinary list; the asset
    // editing list answers no.
    EXPECT_FALSE(editing.NeedsFrameRateConform());
    // A list without a format yet still answers for its sources' rates.
    TestPlayList bare;
    bare.InsertVisualEntry(TRMediaPlayerPlayListEntryVisualVideo::create(s_pal).get(), 0, 0, true, nullptr);
    bare.SetOpticallyFlowConform(true);
    EXPECT_TRUE(bare.NeedsFrameRateConform());
}

// A clip retimed by optical flow needs a conform, even with the list's
// switch off, when it plays at a speed that is not unity and does not meet
// the list's rate (29.97 here).
TEST_F(FormatSuggestion, RetimedClipsNeedAConform) {
    struct Case {
        const char* name;
        const std::string* clip;
        bool engaged;
        double speed;  // 0: a ramp of two speeds
        bool needs;
    };
    const Case cases[] = {
        {"unity", &s_pal, true, 1.0, false},
        {"faster", &s_pal, true, 2.0, true},
        {"not engaged", &s_pal, false, 2.0, false},
        {"meets the rate", &s_wide, true, 0.5, false},  // 59.94 at half speed
        {"ramped", &s_hd, true, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = listOf({{*c.clip, 0}});
        auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(p->GetPlayListEntryVisual(0, 0));
        ASSERT_NE(nullptr, video);
        ASSERT_EQ(kTROk, video->setEngageKronos(c.engaged));
        if (c.speed > 0) {
            ASSERT_EQ(kTROk, video->setConstantSpeed(c.speed));
        } else {
            // The new node after node 0 becomes node 1. With two speeds no single rate describes
            // the clip, so it needs a conform although its own 29.97 equals the list's.
            ASSERT_EQ(kTROk, video->insertSpeedNodeAfter(0));
            ASSERT_EQ(kTROk, video->setSpeedNode(1, 0.5, 2.0));
        }
        EXPECT_EQ(c.needs, p->NeedsFrameRateConform());
    }
}

// Still import mode 6 weighs a camera still at the size of the preview it
// carries (32 x 24 beside its 64 x 48 picture); mode 1 at its own size.
TEST_F(FormatSuggestion, ModeSixTakesAStillAtItsPreviewSize) {
    auto still = TRMediaPlayerPlayListEntryVisualStillImageSet::createFromFiles({kzmedia::mpfJpeg()}, kRate, kScale);
    ASSERT_NE(nullptr, still);
    // Without a preview the two modes would have nothing to tell them apart.
    ASSERT_TRUE(still->hasScreennail());
    auto p = makePlayList();
    ASSERT_EQ(0u, p->InsertVisualEntry(still.get(), 0, 0, true, nullptr));
    // The first element spells out its type so that the type of the list can be deduced; the
    // second can then be plain braces. Both widths are multiples of 16, so rounding does not touch
    // them.
    for (const auto& [mode, width, height] : {std::tuple<uint32_t, uint32_t, uint32_t>{1, 64, 48}, {6, 32, 24}}) {
        SCOPED_TRACE(mode);
        PlayListFormatOptions options;
        options.stillImportMode = mode;
        PlayListFormat f;
        ASSERT_EQ(0u, p->SuggestConstrainedPlayListFormat(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &f, options));
        EXPECT_EQ(width, f.width);
        EXPECT_EQ(height, f.height);
    }
}

TEST(FrameRateFamily, BaseRatesByCeiling) {
    struct Case {
        double fps;
        uint32_t family;
    } cases[] = {{23.976, 24}, {29.97, 30}, {59.94, 30}, {47.952, 24}, {50, 25},  {100, 25}, {119.88, 30},
                 {240, 30},    {12.0, 24},  {12.5, 25},  {14.985, 30}, {15.0, 30}, {20, 20},  {16, 16},
                 {0, 24},      {25, 25},    {24, 24},    {48, 24},     {60, 30},   {99, 30}};
    for (const Case& c : cases) {
        const uint32_t ceiling = uint32_t(std::ceil(c.fps));
        EXPECT_EQ(c.family, getFrameRateFamily(c.fps, ceiling)) << c.fps;
    }
    // The ceiling is passed by hand because converting a NaN to an integer is undefined. A rate
    // that is not a number returns that ceiling unchanged.
    EXPECT_EQ(17u, getFrameRateFamily(std::nan(""), 17));
    struct Snap {
        double fps;
        uint32_t rate, scale;
    } snaps[] = {{30, 1001, 30000}, {60, 1001, 60000}, {25, 1, 25},        {24, 1, 24},
                 {23.976, 1001, 24000}, {240, 1001, 240000}, {500, 1001, 240000}, {12, 1, 12}};
    // Whole rates of 30, 60 and 240 move to their 1001 forms, while 24, 25 and 12 stay whole. 500
    // is held at the top entry, 240000/1001.
    for (const Snap& s : snaps) {
        uint32_t rate = 0, scale = 0;
        ASSERT_TRUE(snapToStandardRate(s.fps, &rate, &scale)) << s.fps;
        EXPECT_EQ(s.rate, rate) << s.fps;
        EXPECT_EQ(s.scale, scale) << s.fps;
    }
    // The sevens are markers: a rate under 12 is refused, and the value already in `rate` must
    // survive.
    uint32_t rate = 7, scale = 7;
    EXPECT_FALSE(snapToStandardRate(11.9, &rate, &scale));
    EXPECT_EQ(7u, rate);
}

}  // namespace
