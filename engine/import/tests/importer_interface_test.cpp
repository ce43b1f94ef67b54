// The importer interface's shared parts: the decode-resolution choice, the
// still-to-video conversion of import records, and the sample-buffer pool.
#include <gtest/gtest.h>

#include "engine/entries/importer_user_data.h"
#include "engine/import/importer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/renderinfo/render_info_visual_node.h"

namespace {

using StillRecord = TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties;

// The larger of the two scales decides. With the flag set, a smaller decode is taken and the
// scales grow to match: 0.2 is below 0.25, so size 3 is chosen and both scales are multiplied by
// 4, giving 0.8 and 0.4. With the flag clear the answer is size 1 and the scales shrink by what
// was requested: 2.0 at size 3 becomes 0.5.
TEST(ChooseDecodeResolution, Table) {
    const struct {
        uint32_t requested;
        double x, y;
        bool reduced;
        uint32_t resolution;
        double outX, outY;
    } table[] = {
        {1, 0.2, 0.1, true, 3, 0.8, 0.4},
        {1, 0.3, 0.3, true, 2, 0.6, 0.6},
        {1, 0.5, 0.1, true, 1, 0.5, 0.1},    // exactly 0.5 keeps full size
        {1, 0.25, 0.1, true, 2, 0.5, 0.2},   // exactly 0.25 keeps half size
        {2, 0.4, 0.2, true, 3, 0.8, 0.4},
        {2, 0.5, 0.5, true, 2, 0.5, 0.5},
        {3, 0.1, 0.1, true, 3, 0.1, 0.1},    // eighth is never chosen
        {4, 0.1, 0.1, true, 4, 0.1, 0.1},
        {3, 2.0, 2.0, false, 1, 0.5, 0.5},
        {2, 1.0, 0.5, false, 1, 0.5, 0.25},
        {4, 1.0, 1.0, false, 1, 0.125, 0.125},
        {6, 0.3, 0.3, false, 1, 0.3, 0.3},
    };
    for (const auto& row : table) {
        // 99 and -1 occur in no row, so an output the call leaves unwritten fails the comparison.
        uint32_t resolution = 99;
        double x = -1, y = -1;
        ASSERT_EQ(chooseDecodeResolution(row.requested, row.x, row.y, row.reduced, &resolution, &x, &y), kTROk);
        EXPECT_EQ(resolution, row.resolution) << row.requested << " " << row.x << " " << row.y;
        EXPECT_DOUBLE_EQ(x, row.outX);
        EXPECT_DOUBLE_EQ(y, row.outY);
    }
    // A zero or negative scale on either axis is refused before an output is written, so the
    // caller's old values survive.
    for (auto [x, y] : {std::pair{0.0, 1.0}, std::pair{1.0, -0.5}}) {
        uint32_t resolution = 99;
        double ox = -1, oy = -1;
        EXPECT_EQ(chooseDecodeResolution(1, x, y, true, &resolution, &ox, &oy), kTRBadArgument);
        EXPECT_EQ(resolution, 99u);
        EXPECT_EQ(ox, -1);
    }
    EXPECT_EQ(chooseDecodeResolution(1, 1, 1, true, nullptr, nullptr, nullptr), kTRBadArgument);

    // The node form writes the choice into the node.
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo node;
    node.horizontalScale = 0.2;
    node.verticalScale = 0.1;
    ASSERT_EQ(chooseDecodeResolution(&node, 1, true), kTROk);
    // Same arithmetic as the first table row: 0.2 asks for size 3, and 0.2 times 4 is 0.8, written
    // over the scale the node came in with.
    EXPECT_EQ(node.decodeResolution, 3);
    EXPECT_DOUBLE_EQ(node.horizontalScale, 0.8);
}

TEST(ImportRecords, StillRecordBecomesAVideoRequest) {
    StillRecord still;
    still.FileName = "/photos/a.jpg";
    still.CodecFourCC = 0x6A706567;  // "jpeg"
    still.imageCount = 3;
    still.width = 4000;
    still.scaleX = 0.25;
    still.frameNumber = 42;
    still.DecodeRes = 6;
    still.Stereo = 1;
    still.setUserData(TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode));

    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties video(still);
    EXPECT_EQ(video.FileName, still.FileName);
    EXPECT_EQ(video.CodecFourCC, 0x6A706567u);
    // The still's frame number 42 stays in frameNumber and does not become a source index, which
    // starts at 0. The image count 3 becomes the source frame count.
    EXPECT_EQ(video.SrcFrameIndex, 0u);
    EXPECT_EQ(video.sourceFrameCount, 3u);
    EXPECT_EQ(video.width, 4000u);
    EXPECT_DOUBLE_EQ(video.scaleX, 0.25);
    EXPECT_EQ(video.frameNumber, 42u);
    EXPECT_EQ(video.DecodeRes, 6);
    EXPECT_EQ(video.Stereo, 1);
    EXPECT_EQ(video.isStill, 1);
    EXPECT_EQ(video.rangeFirst, -1);
    EXPECT_EQ(video.rangeLast, -1);
    // Requests are cancelled by getKey(), so the converted record has to answer the same key as
    // the still it came from.
    EXPECT_EQ(video.getKey(), still.getKey());
    EXPECT_EQ(guidToString(video.sourceKey), guidToString(still.sourceKey));
    // The user data is handed over, not shared: the conversion empties the still it reads from, so
    // a caller cannot use the still's user data afterwards.
    EXPECT_NE(video.getUserData(), nullptr);
    EXPECT_EQ(still.getUserData(), nullptr);
}

TEST(SampleBufferPool, RecyclesAndResetsBuffers) {
    TRMediaPlayerSampleBufferManager pool;
    TRMediaPlayerSampleBufferAsyncPipeline* a = nullptr;
    ASSERT_EQ(pool.acquireSampleBuffer(&a), kTROk);
    EXPECT_EQ(pool.acquireSampleBuffer(&a), kTRBadArgument);  // out already holds one
    // These values differ from those a fresh buffer is expected to have, so a field the pool
    // forgets to reset shows up below.
    a->viewKeys[8] = {8, generateGuidValue(), 1};
    a->sourceKeyText = "source";
    a->decodeResolution = 4;
    a->swapViews = true;
    ASSERT_EQ(pool.releaseSampleBuffer(a), kTROk);
    // A second release is refused; otherwise one buffer could be handed to two users.
    EXPECT_EQ(pool.releaseSampleBuffer(a), kTRBadArgument);  // not handed out now
    TRMediaPlayerSampleBufferAsyncPipeline* again = nullptr;
    ASSERT_EQ(pool.acquireSampleBuffer(&again), kTROk);
    // The same pointer comes back, which proves the released buffer was reused and makes the reset
    // checks below meaningful.
    EXPECT_EQ(again, a);
    EXPECT_TRUE(again->viewKeys.empty());
    EXPECT_TRUE(again->sourceKeyText.empty());
    EXPECT_EQ(again->decodeResolution, 2u);
    EXPECT_FALSE(again->swapViews);
    EXPECT_EQ(pool.releaseSampleBuffer(again), kTROk);
}

}  // namespace
