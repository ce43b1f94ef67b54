/*
 * Checks what GetRenderInfoVisual writes into a render info for one play-list frame: which nodes,
 * from the bottom up, and with what opacity, scale and source frame. A test fills a play list,
 * lays out its tracks, asks for a frame and reads the nodes back through nodeAt. Where there is a
 * dissolve, it is set under the visual track lock and the layout runs again before placements are
 * read. The RenderMedia helpers make real clips with ffmpeg, and tests on that fixture are skipped
 * without the tools. Solid entries differ in colour, so a node's colour tells which entry it came
 * from.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../src/source_nodes.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/import/media_probe.h"
#include "render_test_util.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"

void RenderMedia::SetUp() {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe")) {
        kztest::reportMissingTool("ffmpeg");
        GTEST_SKIP() << "ffmpeg missing";
    }
    installEntryMediaServices();
}

// Returns an empty path when the clip could not be made. The check is EXPECT because ASSERT macros
// return without a value and so do not compile in a function that returns one.
std::string RenderMedia::clip(const std::string& name, const std::string& rate, const std::string& size,
                              int frames) {
    const std::string path = makeClip(dir.file(name), rate, size, frames);
    EXPECT_FALSE(path.empty()) << name;
    return path;
}

// A failed create is recorded here, but the null pointer still goes back to the caller, which has
// to assert on it before using it.
std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> RenderMedia::video(const std::string& path) {
    auto v = TRMediaPlayerPlayListEntryVisualVideo::create(path);
    EXPECT_NE(nullptr, v) << path;
    return v;
}

std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> RenderMedia::clipWithoutFramesPastItsSource(
    const std::string& name) {
    // The clip runs at the play list's own rate, so at normal speed one list frame uses one source
    // frame; at speed 2 the 30 source frames last for 15 list frames.
    auto v = video(clip(name, "30000/1001", "64x36", 30));
    if (v) v->setUndefinedSourceFrameHandling(1);
    return v;
}

namespace {

TEST(VisualDescription, FramesAtOrPastTheEndShowOnlyTheBackground) {
    auto p = makePlayList();
    // One entry of 10 frames covers frames 0 to 9, so 10 is the first frame past the end.
    fillTrack(p.get(), {10});
    p->SetNormalizedBackgroundColor(0.2, 0.4, 0.6, 1.0);
    RenderInfo plain;
    TRMediaPlayerPlayListRenderInfoVisualSync sync;
    TRMediaPlayerPlayListRenderInfoVisualCollisionDetection hit;
    // The casts give the braced list one pointer type; without them its element type could not be
    // deduced.
    for (RenderInfo* info : {&plain, static_cast<RenderInfo*>(&sync), static_cast<RenderInfo*>(&hit)}) {
        for (uint32_t frame : {10u, 500u}) {
            info->clear(true);
            ASSERT_EQ(0u, p->GetRenderInfoVisual(frame, info, false, 2));
            ASSERT_EQ(1u, info->getNodeCount(true));
            const SolidNode* bg = nodeAt<SolidNode>(*info, 0);
            ASSERT_NE(nullptr, bg);
            EXPECT_DOUBLE_EQ(0.4, bg->green);
            EXPECT_EQ(1.0, bg->opacity);
            EXPECT_EQ(frame, bg->frameNumber);
            EXPECT_EQ(frame, info->frameNumber);
            EXPECT_EQ(320u, info->width);
        }
    }
    // The loop took this node for a SolidNode because nodeAt also matches derived types; here the
    // Sync kind itself is required. The info still holds the answer for frame 500.
    EXPECT_NE(nullptr, nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorSync>(sync, 0));
    // A cut-point-slip info is refused with 2, as is a null one, even though frame 0 lies inside
    // the entry.
    TRMediaPlayerPlayListRenderInfoVisualCutPointSlip cut;
    EXPECT_EQ(2u, p->GetRenderInfoVisual(0, &cut, false, 2));
    EXPECT_EQ(2u, p->GetRenderInfoVisual(0, nullptr, false, 2));
}

// Track 0: A dissolving over 10 frames into B; track 1: C above both.
TEST(VisualDescription, LowerTracksFirstAndTheLaterEntryFadesIn) {
    auto p = makePlayList();
    // The temporary entries die at the end of each statement, so later code reaches the entries
    // through the list. The inserts pass false, and one UpdateTrackLayout call follows them all.
    p->InsertVisualEntry(tinted(0.1, 30).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(tinted(0.2, 30).get(), 0, 1, false, nullptr);
    p->InsertVisualEntry(tinted(0.3, 60).get(), 1, 0, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    p->LockVisualTracks();
    // A frame lasts 1001/30000 s, so ten of them make a dissolve of about 0.334 s. The entry
    // passed is the outgoing one.
    ASSERT_EQ(0u, p->SetVisualEntryTransition(p->GetPlayListEntryVisual(0, 0), dissolve(10 * 1001 / 30000.0).get(), ""));
    p->UnlockVisualTracks();
    // Laid out again so that the placement read below includes the dissolve: the start of entry 1
    // is then the dissolve's first frame.
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    uint32_t start = 0, length = 0;
    ASSERT_EQ(0u, p->GetVisualEntryPlacement(0, 1, &start, &length, true));

    for (uint32_t frame : {start + 3, start + 7}) {  // before and past the cut: the same answer
        RenderInfo info;
        ASSERT_EQ(0u, p->GetRenderInfoVisual(frame, &info, false, 2));
        ASSERT_EQ(3u, info.getNodeCount(true)) << frame;
        const double x = (frame - start) / 10.0;
        // A keeps full opacity and B is laid over it with weight x, which already gives the mix:
        // at x = 0.3 the red of track 0 is 0.7 * 0.1 + 0.3 * 0.2 = 0.13. Fading A as well would
        // let the background through.
        const double reds[] = {0.1, 0.2, 0.3}, opacities[] = {1.0, x, 1.0};
        for (size_t i = 0; i < 3; ++i) {
            const SolidNode* n = nodeAt<SolidNode>(info, i);
            ASSERT_NE(nullptr, n);
            EXPECT_DOUBLE_EQ(reds[i], n->red) << frame << " node " << i;
            EXPECT_NEAR(opacities[i], n->opacity, 1e-12) << frame << " node " << i;
            EXPECT_EQ(frame, n->frameNumber);
        }
    }
}

// A title dissolving in over 10 frames after a colour, and out into one.
TEST(VisualDescription, TitlesGetAnUnderlayWhileEnteringOrTheirBackplate) {
    for (bool backplate : {false, true}) {
        auto p = makePlayList();
        p->SetNormalizedBackgroundColor(0.0, 0.0, 1.0, 1.0);
        auto t = title("Hi", 30);
        if (backplate) {
            t->setBackplateColor(0.0, 1.0, 0.0, 0.5);
            t->setRenderBackplate(true);
        }
        t->setOpacity(0.8);
        p->InsertVisualEntry(tinted(0.1, 30).get(), 0, 0, false, nullptr);
        p->InsertVisualEntry(t.get(), 0, 1, false, nullptr);
        p->InsertVisualEntry(tinted(0.2, 30).get(), 0, 2, false, nullptr);
        p->UpdateTrackLayout(0, uint32_t(-1), true);
        p->LockVisualTracks();
        for (uint32_t i : {0u, 1u})
            p->SetVisualEntryTransition(p->GetPlayListEntryVisual(0, i), dissolve(10 * 1001 / 30000.0).get(), "");
        p->UnlockVisualTracks();
        p->UpdateTrackLayout(0, uint32_t(-1), true);
        uint32_t titleStart = 0, nextStart = 0, length = 0;
        p->GetVisualEntryPlacement(0, 1, &titleStart, &length, true);
        p->GetVisualEntryPlacement(0, 2, &nextStart, &length, true);

        RenderInfo in;
        // Five frames into a ten-frame dissolve the weight is 0.5. The nodes are the outgoing
        // colour, the underlay or backplate, and the title.
        ASSERT_EQ(0u, p->GetRenderInfoVisual(titleStart + 5, &in, false, 2));
        ASSERT_EQ(3u, in.getNodeCount(true));
        const SolidNode* under = nodeAt<SolidNode>(in, 1);
        ASSERT_NE(nullptr, under);
        if (backplate) {
            EXPECT_DOUBLE_EQ(1.0, under->green);
            // 0.8 is the title's opacity. The backplate's alpha and the dissolve weight are both
            // 0.5, yet all three factors would give 0.2 and 0.4 is expected, so only one of the
            // two 0.5 factors counts.
            EXPECT_NEAR(0.8 * 0.5, under->opacity, 1e-12);
        } else {
            EXPECT_DOUBLE_EQ(1.0, under->blue);  // the play list's background
            // The underlay takes the dissolve weight alone; the title's own opacity of 0.8 does
            // not enter.
            EXPECT_NEAR(0.5, under->opacity, 1e-12);
        }
        const TitleNode* shown = nodeAt<TitleNode>(in, 2);
        ASSERT_NE(nullptr, shown);
        EXPECT_EQ("Hi", shown->text);
        EXPECT_NEAR(0.8 * 0.5, shown->opacity, 1e-12);
        EXPECT_EQ(1, shown->parallaxApplied);
        EXPECT_EQ(1, shown->originApplied);

        // Leaving: no underlay for an outgoing title; the backplate stays under it.
        RenderInfo out;
        ASSERT_EQ(0u, p->GetRenderInfoVisual(nextStart + 2, &out, false, 2));
        // With a backplate the nodes are backplate, title and incoming colour; without one the
        // title moves down to index 0.
        ASSERT_EQ(backplate ? 3u : 2u, out.getNodeCount(true));
        EXPECT_NE(nullptr, nodeAt<TitleNode>(out, backplate ? 1 : 0));
    }
}

TEST(VisualDescription, RegistrationLeavesTheInfoEmpty) {
    auto p = makePlayList();
    fillTrack(p.get(), {30});
    RenderInfo info;
    // The third argument asks for registration instead of a description: frame 5 lies inside the
    // entry, yet the call succeeds without adding a node.
    EXPECT_EQ(0u, p->GetRenderInfoVisual(5, &info, true, 2));
    EXPECT_EQ(0u, info.getNodeCount(true));
}

TEST_F(RenderMedia, AutoFitFollowsTheQuarterTurn) {
    const std::string wide = clip("wide.mp4", "30000/1001", "1920x1080", 3);
    const std::string tall = clip("tall.mp4", "30000/1001", "1080x1920", 3);
    struct Row {
        std::string path;
        int32_t fit, rotation;
        double scaleX, scaleY;
    };
    // The target is 1280x720. Fit 1 scales the wide clip by 1280 / 1920 = 720 / 1080 = 2/3, and
    // the tall one gets the same once a quarter turn makes it 1920x1080. In the third row the
    // turned picture is 1080 wide and 1920 high, so the two stretches differ: 1280 / 1080 across
    // the list's width and 720 / 1920 down its height.
    const Row rows[] = {
        {wide, 1, 0, 2.0 / 3, 2.0 / 3},
        {tall, 1, 1, 2.0 / 3, 2.0 / 3},
        {wide, 3, 1, 720.0 / 1920, 1280.0 / 1080},  // the horizontal stretch lands in the vertical scale
    };
    for (const Row& row : rows) {
        auto p = std::make_unique<TestPlayList>();
        TRMediaPlayerPlayList::setFormat(p.get(), 1280, 720, kRate, kScale, 48000, 1.0);
        auto v = video(row.path);
        ASSERT_NE(nullptr, v);
        v->setAutoFit(row.fit);
        v->setCardinalRotation(row.rotation);
        ASSERT_EQ(0u, p->InsertVisualEntry(v.get(), 0, 0, true, nullptr));
        RenderInfo info;
        ASSERT_EQ(0u, p->GetRenderInfoVisual(0, &info, false, 2));
        const VideoNode* n = nodeAt<VideoNode>(info, 0);
        ASSERT_NE(nullptr, n) << row.path;
        EXPECT_NEAR(row.scaleX, n->horizontalScale, 1e-12) << row.path << " fit " << row.fit;
        EXPECT_NEAR(row.scaleY, n->verticalScale, 1e-12) << row.path << " fit " << row.fit;
        EXPECT_EQ(row.rotation, n->cardinalRotation);
        // Two thirds of 1920x1080 is exactly 1280x720, so no offset is left.
        if (row.fit == 1 && row.rotation == 0) {
            EXPECT_NEAR(0.0, n->originX, 1e-9);
            EXPECT_NEAR(0.0, n->originY, 1e-9);
        }
    }
}

// In a 29.97 list a 59.94 clip shows every second frame; ffprobe confirms
// that source frame 2n is the picture at the play-list frame's time.
TEST_F(RenderMedia, SourceFramesOfAFasterClipMatchFfprobe) {
    const std::string fast = clip("fast.mp4", "60000/1001", "320x180", 20);
    auto p = makePlayList();
    ASSERT_EQ(0u, p->InsertVisualEntry(video(fast).get(), 0, 0, true, nullptr));
    const std::string times =
        kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                            "-of", "csv=p=0", fast})
            .output;
    std::vector<double> pts;
    std::istringstream lines(times);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) pts.push_back(std::stod(line));
    ASSERT_EQ(20u, pts.size());
    for (uint32_t n = 0; n < 10; ++n) {
        TRMediaPlayerPlayListRenderInfoVisualSync info;
        ASSERT_EQ(0u, p->GetRenderInfoVisual(n, &info, false, 1));
        const auto* node = nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>(info, 0);
        ASSERT_NE(nullptr, node);
        // The list steps by 1001/30000 s and the clip by 1001/60000 s, so list frame 3 shows
        // source frame 6.
        EXPECT_EQ(2 * n, node->sourceFrameIndex);
        EXPECT_EQ(fast, node->fileName);
        EXPECT_EQ(0, node->trackIndex);
        EXPECT_EQ(0, node->entryIndex);
        // Times are taken from the first frame's because a file's timestamps need not start at 0.
        // For n = 3 both sides are 0.1001 s; the tolerance is far below the 0.0167 s between two
        // source frames.
        EXPECT_NEAR(n * 1001.0 / 30000.0, pts[node->sourceFrameIndex] - pts[0], 1e-4);
    }
}

TEST_F(RenderMedia, RegistrationRecordsTheFramesOfTheLowestVideoOnly) {
    const std::string a = clip("a.mp4", "30000/1001", "64x36", 30);
    auto p = makePlayList();
    TRMediaPlayerPlayListEntryVisual* lower[2] = {};
    TRMediaPlayerPlayListEntryVisual* upper = nullptr;
    p->InsertVisualEntry(video(a).get(), 0, 0, false, &lower[0]);
    p->InsertVisualEntry(video(a).get(), 0, 1, false, &lower[1]);
    p->InsertVisualEntry(video(a).get(), 1, 0, false, &upper);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    p->LockVisualTracks();
    p->SetVisualEntryTransition(lower[0], dissolve(10 * 1001 / 30000.0).get(), "");
    p->UnlockVisualTracks();
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    uint32_t start = 0, effective = 0, length = 0;
    p->GetVisualEntryPlacement(0, 1, &start, &length, true);
    p->GetVisualEntryEffectivePlacement(0, 1, &effective, &length, true);
    const uint32_t frame = effective + 1;  // the second clip's own part, still inside the dissolve
    // The expectations below hold only inside the dissolve, where the outgoing clip still needs a
    // source frame as well.
    ASSERT_LT(frame, start + 10);

    RenderInfo info;
    ASSERT_EQ(0u, p->GetRenderInfoVisual(frame, &info, true, 2));
    EXPECT_EQ(0u, info.getNodeCount(true));
    auto required = [](TRMediaPlayerPlayListEntryVisual* e) {
        return static_cast<TRMediaPlayerPlayListEntryVisualVideo*>(e)->getRequiredSourceFrames();
    };
    // The first clip starts at list frame 0 and has the list's rate, so its source frame is the
    // list frame itself; the second clip's is counted from its own start.
    EXPECT_EQ(std::set<uint32_t>{frame}, required(lower[0]));
    EXPECT_EQ(std::set<uint32_t>{frame - start}, required(lower[1]));
    // The clip on track 1 covers this frame too, so its empty set comes from its track and not
    // from its placement.
    EXPECT_TRUE(required(upper).empty());
}

TEST_F(RenderMedia, PastTheSourceTheHandlingChoosesTheFrame) {
    struct Row {
        int frames, handling;
        uint32_t status, frame;
    };
    // Frame 100000 lies past each of these sources. Handling 2 holds the last frame, 500 - 1 = 499
    // or 1 - 1 = 0; handling 1 fails with kTRPastEnd, so its frame column is not compared;
    // handling 0 succeeds with frame 0.
    const Row rows[] = {{500, 2, 0, 499}, {1, 2, 0, 0}, {500, 1, kTRPastEnd, 0}, {500, 0, 0, 0}};
    for (const Row& row : rows) {
        auto v = video(clip("held" + std::to_string(row.frames) + ".mp4", "30000/1001", "64x36", row.frames));
        ASSERT_NE(nullptr, v);
        v->setUndefinedSourceFrameHandling(row.handling);
        // A value no row expects, so an output that was never written cannot pass for an answer.
        uint32_t frame = 12345;
        EXPECT_EQ(row.status, playlist_render::sourceFrameAt(v.get(), kRate, kScale, 100000, &frame))
            << row.frames << "/" << row.handling;
        if (row.status == 0) {
            EXPECT_EQ(row.frame, frame) << row.frames << "/" << row.handling;
        }
    }
}

// A 239.76 clip in a 29.97 list: retiming only where the speed or the
// conform switch leaves the frames off the play list's grid, and only for
// export outside the asset-editing lists.
TEST_F(RenderMedia, RetimingNodesOnlyWhereFramesFallBetween) {
    const std::string fast = clip("fast240.mp4", "240000/1001", "64x36", 48);
    struct Row {
        double speed;
        bool conform;
        int32_t purpose;
        bool assetEditing;
        bool generator;
    };
    // The clip has 8 source frames for each list frame. At speed 0.125 that becomes exactly 1, so
    // frames stay on the grid; at 0.1 it is 0.8 and they fall between. With conform on, normal
    // speed also gets a generator, but not for purpose 2 or in an asset-editing list.
    const Row rows[] = {
        {0.125, false, 1, false, false}, {0.1, false, 1, false, true}, {1.0, true, 1, false, true},
        {1.0, true, 2, false, false},    {1.0, true, 1, true, false},  {0.1, false, 2, false, false},
    };
    for (const Row& row : rows) {
        std::unique_ptr<TRMediaPlayerPlayList> p;
        if (row.assetEditing)
            p = std::make_unique<TestAssetEditing>();
        else
            p = std::make_unique<TestPlayList>();
        TRMediaPlayerPlayList::setFormat(p.get(), 320, 180, kRate, kScale, 48000, 1.0);
        p->SetOpticallyFlowConform(row.conform);
        auto v = video(fast);
        ASSERT_NE(nullptr, v);
        if (row.speed != 1.0) {
            ASSERT_EQ(kTROk, v->setConstantSpeed(row.speed));
        }
        ASSERT_EQ(0u, p->InsertVisualEntry(v.get(), 0, 0, true, nullptr));
        TRMediaPlayerPlayListRenderInfoVisualSync info;
        // Frame 1 is asked for because frame 0 maps to source position 0 at each of these speeds.
        ASSERT_EQ(0u, p->GetRenderInfoVisual(1, &info, false, row.purpose));
        ASSERT_EQ(1u, info.getNodeCount(true));
        const auto* generator = nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodePixelGeneratorSync>(info, 0);
        EXPECT_EQ(row.generator, generator != nullptr) << row.speed << " conform " << row.conform << " purpose "
                                                       << row.purpose << " asset " << row.assetEditing;
        if (generator) {
            EXPECT_EQ(1, generator->generatorKind);
            EXPECT_EQ(uint32_t(kRenderNodeVideo), generator->sourceKind);
            EXPECT_EQ(fast, generator->videoSource.fileName);
            // List frame 1 lies at source position 1 * 8 * 0.1 = 0.8, so a fraction must remain.
            if (row.speed == 0.1) {
                EXPECT_NE(std::floor(generator->frameFraction), generator->frameFraction);
            }
        }
    }
}

TEST_F(RenderMedia, StillImagesShowThroughTheVideoPathExceptInHitTests) {
    const kztest::CommandResult r =
        kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x36", "-frames:v", "3",
                            dir.file("img%d.jpg")});
    ASSERT_EQ(0, r.exitCode) << r.output;
    const std::vector<std::string> files = {dir.file("img1.jpg"), dir.file("img2.jpg"), dir.file("img3.jpg")};
    auto set = TRMediaPlayerPlayListEntryVisualStillImageSet::createFromFiles(files, kRate, kScale);
    ASSERT_NE(nullptr, set);
    auto p = makePlayList();
    ASSERT_EQ(0u, p->InsertVisualEntry(set.get(), 0, 0, true, nullptr));

    RenderInfo plain;
    // Each image lasts one frame, so list frame n shows files[n], and ffmpeg numbers its output
    // from 1: files[1] is img2.jpg.
    ASSERT_EQ(0u, p->GetRenderInfoVisual(1, &plain, false, 2));
    const VideoNode* v = nodeAt<VideoNode>(plain, 0);
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(1, v->fromStillImage);
    EXPECT_EQ(files[1], v->fileName);
    // Each image is a file of its own, so the frame inside it is 0 whichever image is shown.
    EXPECT_EQ(0u, v->sourceFrameIndex);
    EXPECT_EQ(0x6A706567u, v->codecFourCC);  // "jpeg"
    EXPECT_EQ(-1, v->trackIndex);

    TRMediaPlayerPlayListRenderInfoVisualSync sync;
    ASSERT_EQ(0u, p->GetRenderInfoVisual(2, &sync, false, 2));
    const auto* vs = nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>(sync, 0);
    ASSERT_NE(nullptr, vs);
    EXPECT_EQ(files[2], vs->fileName);

    TRMediaPlayerPlayListRenderInfoVisualCollisionDetection hit;
    ASSERT_EQ(0u, p->GetRenderInfoVisual(0, &hit, false, 2));
    const auto* still = nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetCollisionDetection>(hit, 0);
    ASSERT_NE(nullptr, still);
    EXPECT_EQ(files[0], still->fileName);
    p->LockVisualTracks();
    EXPECT_EQ(p->GetPlayListEntryVisual(0, 0), still->playListEntry);
    p->UnlockVisualTracks();
}

TEST_F(RenderMedia, TelemetryOverlayFollowsItsVideoAtTheSourceTime) {
    // Declared first so that it is destroyed after the video and the play list. Nothing below
    // names it; constructing it is enough.
    Kinetrax::FakeOverlayEngine engine;
    auto v = video(clip("gps.mp4", "30000/1001", "64x36", 40));
    ASSERT_NE(nullptr, v);
    int32_t index = -1;
    ASSERT_EQ(kTROk, v->attachTelemetry("/data/a.csv", &index));
    v->setOpacity(0.5);
    auto p = makePlayList();
    ASSERT_EQ(0u, p->InsertVisualEntry(v.get(), 0, 0, true, nullptr));
    RenderInfo info;
    ASSERT_EQ(0u, p->GetRenderInfoVisual(30, &info, false, 2));
    ASSERT_EQ(2u, info.getNodeCount(true));
    const VideoNode* shown = nodeAt<VideoNode>(info, 0);
    const auto* overlay = nodeAt<TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay>(info, 1);
    ASSERT_NE(nullptr, shown);
    ASSERT_NE(nullptr, overlay);
    // Frame 30 at 1001/30000 s a frame is 1.001 s, which the render point gives in milliseconds.
    EXPECT_EQ(1001, overlay->telemetryRenderPoint);
    EXPECT_EQ(shown->opacity, overlay->opacity);
    EXPECT_EQ(30u, overlay->frameNumber);
    EXPECT_EQ(1, overlay->useImplicitAlpha);
    EXPECT_NE(nullptr, overlay->telemetryEntry);
}

}  // namespace

namespace {

// A clip dissolving into a colour runs past its source (sped up after the
// layout) during the dissolve: it gives no node, and the colour still fades in.
TEST_F(RenderMedia, AnOutgoingClipWithoutANodeLeavesTheDissolveWeight) {
    auto v = clipWithoutFramesPastItsSource("out.mp4");
    ASSERT_NE(nullptr, v);
    auto p = makePlayList();
    TRMediaPlayerPlayListEntryVisual* placed = nullptr;
    p->InsertVisualEntry(v.get(), 0, 0, false, &placed);
    p->InsertVisualEntry(tinted(0.3, 30).get(), 0, 1, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    p->LockVisualTracks();
    ASSERT_EQ(0u, p->SetVisualEntryTransition(placed, dissolve(10 * 1001 / 30000.0).get(), ""));
    p->UnlockVisualTracks();
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    uint32_t start = 0, length = 0;
    // The start is read before the speed change, and no layout follows that change, so the
    // dissolve stays where it was laid out.
    ASSERT_EQ(0u, p->GetVisualEntryPlacement(0, 1, &start, &length, true));
    p->LockVisualTracks();
    ASSERT_EQ(kTROk, p->GetPlayListEntryVisual(0, 0)->setConstantSpeed(2.0));
    p->UnlockVisualTracks();

    RenderInfo info;
    ASSERT_EQ(0u, p->GetRenderInfoVisual(start + 7, &info, false, 2));
    ASSERT_EQ(1u, info.getNodeCount(true));
    const SolidNode* colour = nodeAt<SolidNode>(info, 0);
    ASSERT_NE(nullptr, colour);
    EXPECT_DOUBLE_EQ(0.3, colour->red);
    // The weight stays 7 / 10 although no node lies under the colour; it is not raised to 1 for
    // the absent partner.
    EXPECT_NEAR(0.7, colour->opacity, 1e-12);
}

// A clip sped up after its track was laid out runs out of source before
// its placement ends. With handling 1 its node cannot be made there: the
// tracks above get nothing, those below stay, and the answer is still 0.
TEST_F(RenderMedia, ACurrentEntryWithoutANodeEndsTheHigherTracks) {
    auto v = clipWithoutFramesPastItsSource("short.mp4");
    ASSERT_NE(nullptr, v);
    auto p = makePlayList();
    TRMediaPlayerPlayListEntryVisual* placed = nullptr;
    p->InsertVisualEntry(tinted(0.1, 30).get(), 0, 0, false, nullptr);
    p->InsertVisualEntry(v.get(), 1, 0, false, &placed);
    p->InsertVisualEntry(tinted(0.3, 30).get(), 2, 0, false, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    p->LockVisualTracks();
    ASSERT_EQ(kTROk, placed->setConstantSpeed(2.0));
    p->UnlockVisualTracks();

    // Speed 2 turns list frame 5 into source frame 10, which exists, and 25 into 50, which does
    // not. The first missing source frame is 30, reached at list frame 15.
    for (uint32_t f : {5u, 25u}) {
        RenderInfo info;
        ASSERT_EQ(0u, p->GetRenderInfoVisual(f, &info, false, 2));
        const bool pastSource = f >= 15;
        ASSERT_EQ(pastSource ? 1u : 3u, info.getNodeCount(true)) << f;
        EXPECT_DOUBLE_EQ(0.1, nodeAt<SolidNode>(info, 0)->red) << f;
    }
    // The same failure on the lowest track leaves only the background.
    auto q = makePlayList();
    auto again = clipWithoutFramesPastItsSource("short2.mp4");
    q->InsertVisualEntry(again.get(), 0, 0, true, &placed);
    q->InsertVisualEntry(tinted(0.3, 30).get(), 1, 0, true, nullptr);
    q->LockVisualTracks();
    placed->setConstantSpeed(2.0);
    q->UnlockVisualTracks();
    RenderInfo info;
    ASSERT_EQ(0u, q->GetRenderInfoVisual(25, &info, false, 2));
    ASSERT_EQ(1u, info.getNodeCount(true));
    // This background carries frame 0 although frame 25 was asked for, unlike the one past the end
    // of a list, which carries the requested frame.
    EXPECT_EQ(0u, info.getNodes()[0]->frameNumber);
}

}  // namespace
