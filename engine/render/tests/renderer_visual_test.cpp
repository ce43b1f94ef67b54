// The visual renderer: settings, views, failures and synchronous renders of
// real play lists against ffmpeg.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "engine/gil/gil_runmode.h"
#include "engine/import/gl_context.h"
#include "engine/import/importer_manager.h"
#include "renderer_visual_fixtures.h"
#include "sdk-core/platform/user_settings.h"

namespace {

// Runs during static initialisation, before a test starts. With KZTEST_CHILD_ROLE set, the first
// operand ends the chain and gil_set_runmode is not called, so a child keeps the run mode its
// environment asks for. The last operand makes the constant true whatever the call returned.
const bool g_rendererCpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

using rvtest::FakeOwner;

TEST(RendererVisual, BuildsDifferByPurpose) {
    // Both renderers get the same owner, so the differences below come from the purpose alone.
    FakeOwner owner;
    TRMediaPlayerRendererVisual preview(TRMediaPlayerRendererVisual::kPurposePreview, &owner);
    TRMediaPlayerRendererVisual exporter(TRMediaPlayerRendererVisual::kPurposeExport, &owner);
    ASSERT_TRUE(preview.isInitialized());
    ASSERT_TRUE(exporter.isInitialized());
    // The constructor has already initialised the renderer, so a second call is refused.
    EXPECT_EQ(kTRNotAllowed, preview.initialize());
    EXPECT_EQ(2, preview.getRenderMode());
    EXPECT_EQ(1, exporter.getRenderMode());
    EXPECT_NE(nullptr, preview.getImageManager());
    EXPECT_NE(nullptr, preview.getSampleBufferManager());
    EXPECT_NE(nullptr, preview.getAudioChunkManager());
    // Automatic resolution needs the owner the export build has not.
    EXPECT_EQ(kTROk, preview.setResolution(5));
    EXPECT_EQ(kTRNotAllowed, exporter.setResolution(5));
    // 0 is no valid resolution and is reported as a bad argument, unlike 5, which is valid but not
    // allowed for an export.
    EXPECT_EQ(kTRBadArgument, exporter.setResolution(0));
}

TEST(RendererVisual, RequestedOutputsBecomeViewKeys) {
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    // 0x2 stands for the pair 8 and 16, 0x4 for 0x8000, and 0x1 adds no key. The higher bits
    // tested here are themselves the keys: 0x8 | 0x10 gives 8 and 16 again.
    const struct {
        uint32_t flags;
        std::set<uint32_t> keys;
    } cases[] = {
        {0x2, {8, 16}},
        {0x1, {}},
        {0x4, {0x8000}},
        {0x8 | 0x10, {8, 16}},
        {0x20 | 0x20000 | 0x8000, {0x20, 0x8000, 0x20000}},
    };
    for (const auto& c : cases) {
        // One renderer serves all cases, so a new request has to replace the old one: after {8,
        // 16} the flag 0x1 must leave an empty set.
        ASSERT_EQ(kTROk, r.setRequestedOutputs(c.flags));
        EXPECT_EQ(c.keys, r.getRequestedKeys()) << std::hex << c.flags;
    }
}

// The display override file: two records asking for a rendering (0x8000).
void writeDisplayOverride(const std::string& folder, const std::string& settings) {
    std::string bytes;
    // Least significant byte first, whatever the host's byte order: 3 becomes 03 00 00 00.
    auto put32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
    };
    // A record is a four-letter tag, the length 4 and a 4-byte value, 12 bytes in all, so the file
    // has 24.
    for (auto [tag, value] : {std::pair<const char*, uint32_t>{"CACT", 3}, {"CMIX", 1}}) {
        bytes += tag;
        put32(4);
        put32(value);
    }
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the setting points to its folder.
    std::ofstream(folder + "/override.colr", std::ios::binary) << bytes;
    ASSERT_TRUE(newUserSettings(settings)->SetValueForKey("ColorProcessingOverridePath", folder));
}

TEST(RendererVisual, OutputKeysAndTheStereoDecision) {
    kztest::TempDir settings, colour, malformed;
    struct Case {
        const char* name;
        uint32_t flags;
        // Also the index into the folders array in the loop below, so the two must keep the same
        // order.
        int overrideKind;  // 0 none, 1 a file asking for 0x8000, 2 a malformed file
        std::set<uint32_t> keys;
        uint32_t primary;
        bool both;
    };
    // A rendering, whether asked for by flag or by the override, brings in both eyes, because it
    // is made from the pair. The primary view stays 8 when a flag asks for the rendering and
    // becomes 0x8000 when the override does.
    const Case cases[] = {
        {"nothing asked, no override", 0, 0, {8}, 8, false},
        {"both eyes", 0x2, 0, {8, 16}, 8, true},
        {"left eye alone", 0x8, 0, {8}, 8, false},
        {"a rendering asked", 0x20, 0, {8, 16, 32}, 8, true},
        {"the override's rendering", 0, 1, {8, 16, 0x8000}, 0x8000, true},
        {"a malformed override", 0, 2, {8}, 8, false},
    };
    writeDisplayOverride(colour.path(), settings.path() + "/with");
    // A tag without length or value. The renderer must treat it as no override, not as an error.
    kztest::writeFile(malformed.path() + "/override.colr", "CACT");
    ASSERT_TRUE(newUserSettings(settings.path() + "/bad")->SetValueForKey("ColorProcessingOverridePath",
                                                                          malformed.path()));
    for (const Case& c : cases) {
        TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
        // Nothing is written to the folder "/none", so the first kind finds no override setting.
        const char* folders[] = {"/none", "/with", "/bad"};
        r.setOverrideSettingsFolder(settings.path() + folders[c.overrideKind]);
        ASSERT_EQ(kTROk, r.setRequestedOutputs(c.flags));
        std::set<uint32_t> keys;
        uint32_t primary = 0;
        ASSERT_EQ(kTROk, r.getOutputKeys(&keys, &primary)) << c.name;
        EXPECT_EQ(c.keys, keys) << c.name;
        EXPECT_EQ(c.primary, primary) << c.name;
        // Starts as the opposite of the expected answer, so a call that returned success without
        // writing its result would fail.
        bool both = !c.both;
        ASSERT_EQ(kTROk, r.needsStereoProcessing(&both));
        EXPECT_EQ(c.both, both) << c.name;
    }
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    EXPECT_EQ(kTRBadArgument, r.getOutputKeys(nullptr, nullptr));
    EXPECT_EQ(kTRBadArgument, r.needsStereoProcessing(nullptr));
}

TEST(RendererVisual, OverrideIsReadAgainOnlyAfterThePollInterval) {
    kztest::TempDir settings, colour;
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    r.setOverrideSettingsFolder(settings.path());
    // Set to true so that the false below must come from the call.
    bool both = true;
    // This first call finds no setting and starts the poll interval; the override is written only
    // afterwards.
    ASSERT_EQ(kTROk, r.needsStereoProcessing(&both));
    EXPECT_FALSE(both);
    writeDisplayOverride(colour.path(), settings.path());
    // Read once now: the cached answer holds until 250 ms have passed.
    ASSERT_EQ(kTROk, r.needsStereoProcessing(&both));
    // On a slow machine the interval may already be over, so an early true is accepted and the
    // wait skipped.
    if (!both) {
        // The limit is far above the 250 ms, so a loaded machine does not fail the test. With
        // sleeps of 20 ms, about a dozen calls still get the cached answer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!both && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(kTROk, r.needsStereoProcessing(&both));
        }
    }
    EXPECT_TRUE(both);
}

TEST(RendererVisual, WorkingFormatAndDepthRules) {
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    // The formats 1 and 8 are refused while 6 and 7, used further down, are accepted.
    EXPECT_EQ(kTRBadArgument, r.setWorkingPixelFormat(8));
    EXPECT_EQ(kTRBadArgument, r.setWorkingPixelFormat(1));
    EXPECT_EQ(kTROk, r.setWorkingPixelFormat(7));
    EXPECT_EQ(kTROk, r.setWorkingBitDepth(16));
    auto list = rvtest::makeList(320, 180, 1, 25);
    // 200 frames, well above the capacity expected below, so that number follows from the frame
    // rate and not from the list's length.
    rvtest::addSolid(list.get(), 0, 0, 1, 0, 0, 200, 1, 25);
    rvtest::layOut(list.get());
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    EXPECT_EQ(50u, r.getRenderTimeCapacity());  // round(2 x 25)
    ASSERT_EQ(kTROk, r.startPipeline(0, 3, 0));
    // While the pipeline runs, format, depth and play list are frozen, even for a null list, and a
    // second start is refused.
    EXPECT_EQ(kTRAlreadyRunning, r.setWorkingPixelFormat(6));
    EXPECT_EQ(kTRAlreadyRunning, r.setWorkingBitDepth(8));
    EXPECT_EQ(kTRAlreadyRunning, r.setPlayList(nullptr));
    EXPECT_EQ(kTRAlreadyRunning, r.startPipeline(0, 3, 0));
    EXPECT_EQ(kTROk, r.stopPipeline());
    // Stopping twice is reported but does no harm: the format can be set again afterwards.
    EXPECT_EQ(kTRPipelineNotRunning, r.stopPipeline());
    EXPECT_EQ(kTROk, r.setWorkingPixelFormat(6));
    // stopPipeline must have brought back the images the stages held.
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
}

TEST(RendererVisual, RenderFrameRefusals) {
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    TRMediaPlayerImageSetAsyncPipeline set;
    EXPECT_EQ(kTRFailed, r.renderFrame(0, &set));  // no play list
    // The null set is reported although there is still no play list, so the argument is checked
    // first.
    EXPECT_EQ(kTRBadArgument, r.renderFrame(0, nullptr));
    TRMediaPlayerImageAsyncPipeline* held = nullptr;
    // An acquired image counts as in use until it is released, which the last line of the test
    // relies on.
    ASSERT_EQ(kTROk, r.getImageManager()->acquireImageChecked(&held, 16, 16));
    // The set now owns an image. Rendering into it would overwrite the pointer and lose the image,
    // so an occupied set has to be refused.
    set.images[8] = held;
    auto list = rvtest::makeList(320, 180, 1, 25);
    rvtest::addSolid(list.get(), 0, 0, 1, 0, 0, 10, 1, 25);
    rvtest::layOut(list.get());
    // With a valid list in place, the refusal below can come only from the occupied set.
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    EXPECT_EQ(kTRBadArgument, r.renderFrame(0, &set));
    // A refusal leaves the set as it was: still one entry, still the same image.
    ASSERT_EQ(1u, set.images.size());
    EXPECT_EQ(held, set.images[8]);
    TRMediaPlayerPlayListRenderInfoVisualSync info;
    EXPECT_EQ(kTRBadArgument, r.runStagesSync(&info, &set));
    EXPECT_EQ(kTRBadArgument, r.runStagesSync(nullptr, nullptr));
    EXPECT_EQ(held, set.images[8]);
    EXPECT_EQ(kTRBadArgument, r.prefetch(nullptr));
    // Gives the images back to the manager and empties the set, so the set can be used for another
    // render.
    EXPECT_EQ(kTROk, r.releaseImageSet(&set));
    EXPECT_TRUE(set.images.empty());
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
}

// A solid colour renders to its colour at every view the outputs ask for.
TEST(RendererVisual, SolidColourFrameInEveryView) {
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    auto list = rvtest::makeList(64, 32, 1, 25);
    rvtest::addSolid(list.get(), 0, 0, 0.0, 0.0, 1.0, 10, 1, 25);
    rvtest::layOut(list.get());
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    ASSERT_EQ(kTROk, r.setResolution(1));
    // 0x2 asks for both eyes and 0x1000 is a view of its own, which makes three images.
    ASSERT_EQ(kTROk, r.setRequestedOutputs(0x2 | 0x1000));
    TRMediaPlayerImageSetAsyncPipeline set;
    ASSERT_EQ(kTROk, r.renderFrame(3, &set));
    // The lambda collects the keys into a set, so a surplus view fails as well as a missing one.
    ASSERT_EQ((std::set<uint32_t>{8, 16, 0x1000}), [&] {
        std::set<uint32_t> k;
        for (auto& e : set.images) k.insert(e.first);
        return k;
    }());
    const std::string left = rvtest::packedBytes(set.images[8]);
    ASSERT_EQ(size_t(64 * 32 * 4), left.size());
    // The casts matter: where char is signed, the byte 255 reads as -1 and would not equal the int
    // 255.
    EXPECT_EQ(char(255), left[0]);  // blue
    EXPECT_EQ(char(0), left[2]);
    // A flat colour has no depth, so both eyes must be the same byte for byte.
    EXPECT_EQ(left, rvtest::packedBytes(set.images[16]));
    EXPECT_EQ(1u, r.renderTimeCount());
    // Needed before the next render, because a set that still holds images is refused.
    ASSERT_EQ(kTROk, r.releaseImageSet(&set));
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
    // At the normalised position as well.
    ASSERT_EQ(kTROk, r.renderFrameAtNormalizedTime(0.5, &set));
    EXPECT_EQ(rvtest::packedBytes(set.images[8]), left);
    r.releaseImageSet(&set);
}

class RendererVisualMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Done once for the suite, before its first test creates a video entry.
        installEntryMediaServices();
        loadMediaFoundation();
    }
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so the tests need no check of their
        // own.
        if (!rvtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    }
    static constexpr int kFrames = 3;
    // 8,294,400 bytes. The cast comes first so that the product is computed as size_t.
    static constexpr size_t kFrameBytes = size_t(1920) * 1080 * 4;

    // Renders every frame of the list and compares each with ffmpeg's.
    void compareFrames(TRMediaPlayerPlayList* list, const std::vector<std::string>& reference, double perChannel,
                       double overall, int32_t purpose = TRMediaPlayerRendererVisual::kPurposeExport) {
        // A new renderer for each call, so the preview run starts without anything the export run
        // left in its renderer.
        TRMediaPlayerRendererVisual r(purpose);
        ASSERT_EQ(kTROk, r.setPlayList(list));
        ASSERT_EQ(kTROk, r.setResolution(1));
        // Checked before the loop because the frames are indexed without a further test.
        ASSERT_EQ(size_t(kFrames), reference.size());
        for (int frame = 0; frame < kFrames; ++frame) {
            TRMediaPlayerImageSetAsyncPipeline set;
            ASSERT_EQ(kTROk, r.renderFrame(uint32_t(frame), &set)) << frame;
            const std::string ours = rvtest::packedBytes(set.images[8]);
            // Stops here on a wrong size; otherwise channelPsnr would return zeros and hide the
            // real cause.
            ASSERT_EQ(reference[size_t(frame)].size(), ours.size());
            const std::vector<double> psnr = rvtest::channelPsnr(ours, reference[size_t(frame)]);
            // A limit of 0 turns this check off, since 8-bit samples cannot give a negative PSNR.
            for (int c = 0; c < 3; ++c) EXPECT_GE(psnr[size_t(c)], perChannel) << "frame " << frame << " channel " << c;
            EXPECT_GE(rvtest::overallPsnr(ours, reference[size_t(frame)]), overall) << frame;
            r.releaseImageSet(&set);
        }
        EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
    }

    // gtest builds a new fixture for each test, so clips of the same name in different tests do
    // not meet.
    kztest::TempDir dir;
};

TEST_F(RendererVisualMedia, ClipAloneMatchesFfmpeg) {
    const std::string clip = rvtest::makeTestClip(dir.file("clip.mp4"), kFrames);
    auto list = rvtest::makeList(1920, 1080, 1, 25);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    ASSERT_NE(nullptr, video);
    ASSERT_EQ(0u, list->InsertVisualEntry(video.get(), 0, 0, false, nullptr));
    rvtest::layOut(list.get());
    // The clip is tagged BT.709, so ffmpeg is told to use that matrix and the limited range.
    // Another matrix would shift the colours and spoil the comparison.
    const auto reference = rvtest::ffmpegFrames(
        {"-i", clip, "-vf", "scale=in_color_matrix=bt709:in_range=tv,format=bgra"}, dir.file("ref.bgra"), kFrameBytes);
    // 40 dB overall allows a mean squared error of about 6.5, or roughly 2.5 steps of 255.
    compareFrames(list.get(), reference, 0, 40);
    // The preview takes the imported picture as it is: the same frames.
    compareFrames(list.get(), reference, 0, 40, TRMediaPlayerRendererVisual::kPurposePreview);
}

// A clip of another size than the list's is fitted into the frame: the
// preview shows the whole picture, as the export does, smaller or larger,
// also where the importer is asked for a reduced picture (a list of a
// quarter of the clip's size or less).
TEST_F(RendererVisualMedia, AClipOfAnotherSizeFillsTheFrameInPreviewAndExport) {
    struct Case {
        const char* clip;
        uint32_t width, height;
    };
    // All sizes are 16:9, so a fitted picture leaves no bars. The scales are 1.5, 0.75, 0.375 and
    // 1/6; the last two lists have 9/64 and 1/36 of the clip's pixels.
    for (const Case& c : {Case{"1280x720", 1920, 1080}, Case{"2560x1440", 1920, 1080}, Case{"1280x720", 480, 270},
                          Case{"1920x1080", 320, 180}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(std::string(c.clip) + " in " + size);
        // The first and third cases write the same file name; ffmpeg's -y replaces the earlier
        // clip instead of asking.
        const std::string clip = rvtest::makeTestClip(dir.file(std::string(c.clip) + ".mp4"), kFrames, c.clip);
        auto list = rvtest::makeList(c.width, c.height, 1, 25);
        auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
        ASSERT_NE(nullptr, video);
        ASSERT_EQ(0u, list->InsertVisualEntry(video.get(), 0, 0, false, nullptr));
        rvtest::layOut(list.get());
        const auto reference = rvtest::ffmpegFrames(
            {"-i", clip, "-vf",
             "scale=in_color_matrix=bt709:in_range=tv,format=bgra,scale=" + size + ":flags=lanczos"},
            dir.file("ref.bgra"), size_t(c.width) * c.height * 4);
        // The limits are loose because the scalers differ: 25 dB allows a mean squared error of
        // about 206 in a channel, 27 dB about 130 overall. A shifted or cropped picture of this
        // detailed pattern would be much further off.
        for (int32_t purpose : {TRMediaPlayerRendererVisual::kPurposeExport, TRMediaPlayerRendererVisual::kPurposePreview}) {
            SCOPED_TRACE(purpose == TRMediaPlayerRendererVisual::kPurposeExport ? "export" : "preview");
            // The preview scales bilinearly: a little softer than the reference, never another picture.
            compareFrames(list.get(), reference, 25, 27, purpose);
        }
    }
}

TEST_F(RendererVisualMedia, HalfSizeClipOverRed) {
    const std::string clip = rvtest::makeTestClip(dir.file("clip.mp4"), kFrames);
    auto list = rvtest::makeList(1920, 1080, 1, 25);
    // Red lies on track 0 and the clip on track 1, which is drawn over it.
    rvtest::addSolid(list.get(), 0, 0, 1, 0, 0, kFrames, 1, 25);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    ASSERT_NE(nullptr, video);
    // With fitting off, the scale and origin alone place the clip. Half size is 960 x 540, and
    // (1920 - 960) / 2 = 480 and (1080 - 540) / 2 = 270 centre it.
    video->setAutoFit(autoFitNone);
    video->setScalingFactors(0.5, 0.5);
    video->setOrigin(480, 270);
    ASSERT_EQ(0u, list->InsertVisualEntry(video.get(), 1, 0, false, nullptr));
    rvtest::layOut(list.get());
    // overlay works in RGB here, as its default of subsampled YUV would smear the clip's edge
    // against the red. The colour source has no end, so -frames:v has to stop it.
    const auto reference = rvtest::ffmpegFrames(
        {"-f", "lavfi", "-i", "color=red:s=1920x1080:r=25,format=bgra", "-i", clip, "-filter_complex",
         "[1]scale=in_color_matrix=bt709:in_range=tv,format=bgra,scale=960:540:flags=lanczos[s];"
         "[0][s]overlay=480:270:format=rgb,format=bgra",
         "-frames:v", std::to_string(kFrames)},
        dir.file("ref.bgra"), kFrameBytes);
    compareFrames(list.get(), reference, 38, 38);
}

TEST_F(RendererVisualMedia, HalfOpaqueClipOverBlue) {
    const std::string clip = rvtest::makeTestClip(dir.file("clip.mp4"), kFrames);
    auto list = rvtest::makeList(1920, 1080, 1, 25);
    rvtest::addSolid(list.get(), 0, 0, 0, 0, 1, kFrames, 1, 25);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    ASSERT_NE(nullptr, video);
    // Half of each picture: a blue sample of 100 over the full blue of 255 gives 177.5 before
    // rounding.
    video->setOpacity(0.5);
    ASSERT_EQ(0u, list->InsertVisualEntry(video.get(), 1, 0, false, nullptr));
    rvtest::layOut(list.get());
    // Both inputs are turned into planar RGB because blend needs equal formats and applies its
    // expression plane by plane; in YUV the rounding would differ.
    const auto reference = rvtest::ffmpegFrames(
        {"-f", "lavfi", "-i", "color=blue:s=1920x1080:r=25,format=gbrap", "-i", clip, "-filter_complex",
         "[1]scale=in_color_matrix=bt709:in_range=tv,format=gbrap[v];[v][0]blend=all_expr=A*0.5+B*0.5,format=bgra",
         "-frames:v", std::to_string(kFrames)},
        dir.file("ref.bgra"), kFrameBytes);
    compareFrames(list.get(), reference, 38, 38);
}

// The preview build: automatic resolution falling back to half size while
// the owner is not ready, and a look-ahead that prepares the importers.
TEST_F(RendererVisualMedia, PreviewFallsBackToHalfSizeAndLooksAhead) {
    // Eight frames, so looking 3 frames ahead from frame 0 or 1 stays inside the clip.
    const std::string clip = rvtest::makeTestClip(dir.file("clip.mp4"), 8, "320x240");
    auto list = rvtest::makeList(320, 240, 1, 25);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    ASSERT_NE(nullptr, video);
    ASSERT_EQ(0u, list->InsertVisualEntry(video.get(), 0, 0, false, nullptr));
    rvtest::layOut(list.get());
    FakeOwner owner;
    owner.initialized = false;
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposePreview, &owner);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    // 5 is the automatic resolution, which asks the owner for the size shown.
    ASSERT_EQ(kTROk, r.setResolution(5));
    r.setPlayRate(1);
    TRMediaPlayerImageSetAsyncPipeline set;
    ASSERT_EQ(kTROk, r.renderFrame(0, &set, 3));
    int32_t w = 0, h = 0;
    ASSERT_EQ(kTROk, set.images[8]->getDimensions(&w, &h));
    // Half of 320 x 240 in each direction.
    EXPECT_EQ(160, w);
    EXPECT_EQ(120, h);
    // The frame and the look-ahead use the same clip and must share one importer.
    EXPECT_EQ(1u, r.getImporterManager()->importerCount());
    r.releaseImageSet(&set);
    // Changed between two renders: the renderer has to ask the owner again for each frame and not
    // keep its first answer.
    owner.initialized = true;  // 320 x 240 shown: full size
    owner.shownWidth = 320;
    owner.shownHeight = 240;
    ASSERT_EQ(kTROk, r.renderFrame(1, &set, 3));
    ASSERT_EQ(kTROk, set.images[8]->getDimensions(&w, &h));
    EXPECT_EQ(320, w);
    r.releaseImageSet(&set);
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
}

// An export frame whose clip can no longer be read: the importer's failure,
// the shared GL lock free for other threads and every image back.
TEST_F(RendererVisualMedia, ImporterFailureLeavesNothingHeld) {
    const std::string clip = rvtest::makeTestClip(dir.file("clip.mp4"), kFrames, "320x240");
    auto list = rvtest::makeList(320, 240, 1, 25);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    ASSERT_NE(nullptr, video);
    ASSERT_EQ(0u, list->InsertVisualEntry(video.get(), 0, 0, false, nullptr));
    rvtest::layOut(list.get());
    // Truncated after the list was made: the index at the file's end is gone.
    const std::string bytes = kztest::readFile(clip);
    // The first third of the bytes stays, so the file still exists and the failure comes from
    // reading it, not from a missing path.
    ASSERT_TRUE(kztest::writeFile(clip, bytes.substr(0, bytes.size() / 3)));

    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    ASSERT_EQ(kTROk, r.setPlayList(list.get()));
    ASSERT_EQ(kTROk, r.setResolution(1));
    TRMediaPlayerImageSetAsyncPipeline set;
    const TRStatus failed = r.renderFrame(1, &set);
    EXPECT_NE(kTROk, failed);
    // A failed render must not hand out a partly filled set, as the caller would not know to
    // release it.
    EXPECT_TRUE(set.images.empty());
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
    // Only finished frames count towards the render times.
    EXPECT_EQ(0u, r.renderTimeCount());
    bool otherThreadLocked = false;
    // Asked from a second thread, since the lock must be free for others and not just for the
    // thread that rendered. tryLock returns at once, so a lock left held fails the test instead of
    // hanging it. join makes the plain bool readable afterwards.
    std::thread([&] {
        TRMediaPlayerGLContext* gl = TRMediaPlayerGLContext::getInstance();
        otherThreadLocked = gl->tryLock();
        if (otherThreadLocked) gl->unlock();
    }).join();
    EXPECT_TRUE(otherThreadLocked);
    // The failure is the importer's every time, not a stale state.
    EXPECT_EQ(failed, r.renderFrame(2, &set));
    EXPECT_EQ(0u, r.getImageManager()->imagesInUseCount());
}

}  // namespace

// GPU run mode (its own process): a stage thread hands GPU images back to a
// pool that keeps none while synchronous renders, which take images from
// the pool under the graphics lock, run beside it. Neither may wait for
// the other's lock.
KZTEST_CHILD_ROLE(RendererPoolAndGraphicsLock) {
    // The exit codes tell the causes apart: 99 no GPU mode, 2 no play list, 3 a failed render, 4 a
    // failed stage thread.
    if (!TRMediaPlayerGLContext::getInstance()->isGPU()) return 99;
    TRMediaPlayerRendererVisual r(TRMediaPlayerRendererVisual::kPurposeExport);
    auto list = rvtest::makeList(64, 32, 1, 25);
    rvtest::addSolid(list.get(), 0, 0, 0.0, 1.0, 0.0, 10, 1, 25);
    rvtest::layOut(list.get());
    if (r.setPlayList(list.get()) != kTROk) return 2;
    TRMediaPlayerImageManager* pool = r.getImageManager();
    // With nothing kept, a released image cannot wait in the pool for reuse, so each round makes a
    // new image and texture and gives them up again.
    pool->maxPooledImages = 0;
    std::atomic<bool> stageFailed{false};
    std::thread stage([&] {
        for (int round = 0; round < 300 && !stageFailed; ++round) {
            TRMediaPlayerImageAsyncPipeline* image = nullptr;
            // The steps run in this order and stop at the first failure, which also ends the loop.
            // The texture is created before the release, so that the release has a GPU image to
            // deal with.
            if (pool->acquireImageChecked(&image, 16, 16) != kTROk ||
                image->configureSquarePixels(16, 16, 6, 8, 1) != kTROk || image->createGPUTexture() != kTROk ||
                !image->getGPUTexture() || pool->releaseImage(image) != kTROk)
                stageFailed = true;
        }
    });
    int code = 0;
    for (int round = 0; round < 100 && !code; ++round) {
        TRMediaPlayerImageSetAsyncPipeline set;
        // round % 10 stays inside the list's ten frames.
        if (r.renderFrame(uint32_t(round % 10), &set) != kTROk) code = 3;
        r.releaseImageSet(&set);
    }
    // Joined on every path from here on: destroying a running std::thread ends the process, and
    // the thread uses the pool that belongs to r.
    stage.join();
    if (stageFailed) return 4;
    return code;
}

TEST(RendererVisualGpu, PoolReleasesNeverWaitForTheGraphicsLockHeld) {
    // The variable reaches the child alone; this process stays in CPU mode for its other tests.
    const int pid = kztest::spawnChildRole("RendererPoolAndGraphicsLock", {"KAVEX_GIL_RUNMODE=gpu"});
    ASSERT_GT(pid, 0);
    const int status = kztest::waitChild(pid, 110000);
    // A child that is stuck or crashes has no normal exit, which separates it from one that
    // returns an error code; the next line shows that code.
    ASSERT_TRUE(WIFEXITED(status)) << "a render and a release waited for each other";
    EXPECT_EQ(0, WEXITSTATUS(status));
}
