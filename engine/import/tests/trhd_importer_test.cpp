// The intermediate-codec importers with real image and sample-buffer pools
// and a renderer that records what reaches its image originator and cancel
// manager; files written by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>

#include "engine/entries/importer_user_data.h"
#include "engine/import/engine_utilities.h"
#include "engine/import/media_probe.h"
#include "engine/import/trhd_importer.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "engine/trhd/trhd.h"
#include "testsupport/testsupport.h"
#include "trhd_fixtures.h"

namespace {

using trhdfix::Bytes;

// Plays the renderer for the asynchronous importer: images and cancels come in through two
// overrides and are kept in arrivals and cancels. Both lists are guarded by lock, because the
// importer delivers while the test thread is looking.
class RecordingRenderer : public TRMediaPlayerRendererVisualInterface, public TRMediaPlayerRendererVisualImportTargets {
public:
    RecordingRenderer() : images(this) {}
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &images; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return &buffers; }

    // The key, number and pixels are copied before releaseImage, since the pool may hand the image
    // out again afterwards. Releasing here is also what lets the tests expect imagesInUseCount to
    // fall back to 0.
    TRStatus submitImageToOriginator(TRMediaPlayerImageAsyncPipeline* image) override {
        std::lock_guard<std::mutex> hold(lock);
        Arrival a;
        a.key = image->getKey();
        a.frame = image->frameNumber;
        void* pixels = nullptr;
        size_t capacity = 0;
        image->getPixels(&pixels, &capacity);
        image->getDimensions(&a.width, &a.height);
        int32_t rowBytes = 0;
        image->getRowBytes(&rowBytes);
        if (pixels) a.pixels.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size_t(rowBytes) * size_t(a.height));
        arrivals.push_back(std::move(a));
        images.releaseImage(image);
        return kTROk;
    }
    TRStatus postFrameCancel(const std::set<uint32_t>& frames) override {
        std::lock_guard<std::mutex> hold(lock);
        cancels.push_back(frames);
        return kTROk;
    }

    struct Arrival {
        std::string key;
        uint32_t frame = 0;
        int32_t width = 0, height = 0;
        Bytes pixels;
    };
    // Takes the lock itself, so it can be polled while images arrive. std::mutex is not recursive:
    // a test already holding lock must read arrivals directly.
    size_t arrivalCount() {
        std::lock_guard<std::mutex> hold(lock);
        return arrivals.size();
    }

    std::mutex lock;
    std::vector<Arrival> arrivals;
    std::vector<std::set<uint32_t>> cancels;
    TRMediaPlayerImageManager images;
    TRMediaPlayerSampleBufferManager buffers;
};

// Copies rowBytes times height bytes, so any row padding would be included. Equality with
// trhdfix::picture therefore also shows that the rows are tightly packed. Without pixels the
// result is empty.
Bytes bgraOf(const TRMediaPlayerImage& image) {
    void* pixels = nullptr;
    image.getPixels(&pixels, nullptr);
    int32_t w = 0, h = 0, rowBytes = 0;
    image.getDimensions(&w, &h);
    image.getRowBytes(&rowBytes);
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    return p ? Bytes(p, p + size_t(rowBytes) * size_t(h)) : Bytes();
}

// A failed ASSERT returns from this helper alone; the calling test carries on with the failure
// recorded. gtest also requires the function to be void for it.
void fillBuffer(TRMediaPlayerSampleBuffer& buffer, const Bytes& sample) {
    ASSERT_EQ(buffer.reserve(int64_t(sample.size())), kTROk);
    std::memcpy(buffer.data(), sample.data(), sample.size());
}

// Builds decoder parameters from a 64 by 48 sample at resolution 2 and checks what each pair of
// format and bits turns into. The size comes from the sample and is divided by the resolution: 64
// / 2 = 32 and 48 / 2 = 24.
TEST(TRHDDecoderParameters, FormatTable) {
    TRMediaPlayerSampleBufferAsyncPipeline buffer;
    fillBuffer(buffer, trhdfix::sample(64, 48, 1));
    // Bits choose the codec's pixel format: 5 at 8 bits decodes as BGRa, at 10 or 13 bits as WP13.
    // Two formats are stored under another number, 8 as 6 and 15 as 13.
    const struct {
        int32_t format, bits;
        uint32_t codec;
        int32_t alpha, stored;
    } valid[] = {
        {2, 16, TRHD_PIXEL_RG48, 0, 2},  {3, 16, TRHD_PIXEL_RG64, 1, 3},  {5, 8, TRHD_PIXEL_BGRa, 0, 5},
        {5, 10, TRHD_PIXEL_WP13, 0, 5},  {5, 13, TRHD_PIXEL_WP13, 0, 5},  {6, 8, TRHD_PIXEL_BGRa, 1, 6},
        {8, 8, TRHD_PIXEL_BGRa, 1, 6},   {6, 12, TRHD_PIXEL_W13A, 1, 6},  {8, 10, TRHD_PIXEL_W13A, 1, 6},
        {13, 8, TRHD_PIXEL_YUY2, 0, 13}, {15, 8, TRHD_PIXEL_YUY2, 0, 13},
    };
    for (const auto& row : valid) {
        const TRMediaPlayerImporterTRHDDecoderParameters p(&buffer, row.format, row.bits, 2, 16, true);
        ASSERT_TRUE(p.isValid()) << row.format << "/" << row.bits;
        EXPECT_EQ(p.codecFormat, row.codec);
        EXPECT_EQ(p.hasAlpha, row.alpha);
        EXPECT_EQ(p.pixelFormat, row.stored);
        EXPECT_EQ(p.width, 32);
        EXPECT_EQ(p.height, 24);
        EXPECT_EQ(p.view, 16);
        EXPECT_EQ(p.swapViews, 1);
        EXPECT_EQ(p.encodedFormat, 1);
    }
    // Columns are format, bits and resolution. The last two rows fail for their resolution alone,
    // since 6 at 8 bits is accepted above; 7 is in no valid row.
    const int32_t refused[][3] = {{6, 11, 1}, {6, 16, 1}, {2, 8, 1}, {13, 10, 1}, {7, 8, 1}, {6, 8, 0}, {6, 8, 5}};
    for (const auto& row : refused) {
        const TRMediaPlayerImporterTRHDDecoderParameters p(&buffer, row[0], row[1], row[2], 8, false);
        EXPECT_FALSE(p.isValid()) << row[0] << "/" << row[1] << " at " << row[2];
        EXPECT_EQ(p.codecFormat, 0u);
        EXPECT_EQ(p.width, 0);
    }
    TRMediaPlayerSampleBufferAsyncPipeline damaged;
    fillBuffer(damaged, Bytes(40, 7));
    EXPECT_FALSE(TRMediaPlayerImporterTRHDDecoderParameters(&damaged, 6, 8, 1, 8, false).isValid());
}

// Follows one decoder through four samples: plain, with a user block, plain, plain. A change of
// metadata costs a reopen, so metadataReopens must go 0, 1, 2, 2: up when the block appears, up
// when it goes, unchanged when nothing differs.
TEST(TRHDDecoder, UserMetadataThenPlainClipReopensOnce) {
    const Bytes sample = trhdfix::sample(32, 16, 2);
    TRMediaPlayerSampleBufferAsyncPipeline withBlock, plain;
    fillBuffer(withBlock, sample);
    fillBuffer(plain, sample);
    // A block of two items; the second's data would overrun the block.
    const uint8_t block[] = {'X', 'T', 'R', 'A', 4, 0, 0, 2, 9, 0, 0, 0, 'Y', 'Y', 'Y', 'Y', 200, 0, 0, 2, 1, 2};
    // An item is a four-character tag, a three-byte little-endian size, a type byte and the data.
    // XTRA takes 8 + 4 = 12 bytes; YYYY claims 200 bytes with 2 left, so it must not become
    // active.
    withBlock.userData = TRMediaPlayerImporterUserDataTRHD::createFromData(block, sizeof block);
    const TRMediaPlayerImporterTRHDDecoderParameters p(&plain, 6, 8, 1, 8, false);
    TRMediaPlayerImporterTRHDDecoder decoder;
    ASSERT_EQ(decoder.open(&plain, p), kTROk);
    EXPECT_EQ(decoder.open(&plain, p), kTRAlreadySetUp);
    TRMediaPlayerImage image;
    // decoderHandle is read at the time of the call, so the answer is about the decoder now in
    // place, even after a reopen.
    auto active = [&](const char* tag) {
        return TRHD_GetActiveMetadata(decoder.decoderHandle, TRHD_TAG(tag), nullptr, nullptr, nullptr) == TRHD_OK;
    };

    ASSERT_EQ(decoder.decodeSample(&plain, &image), kTROk);
    EXPECT_EQ(decoder.metadataReopens, 0u);
    ASSERT_EQ(decoder.decodeSample(&withBlock, &image), kTROk);
    EXPECT_EQ(decoder.metadataReopens, 1u);
    EXPECT_TRUE(decoder.userMetadataActive);
    EXPECT_TRUE(active("XTRA"));
    EXPECT_FALSE(active("YYYY"));
    ASSERT_EQ(decoder.decodeSample(&plain, &image), kTROk);
    EXPECT_EQ(decoder.metadataReopens, 2u);
    EXPECT_FALSE(decoder.userMetadataActive);
    EXPECT_FALSE(active("XTRA"));
    // Dropping the user block must not drop the view's own items, of which CACT is one.
    EXPECT_TRUE(active("CACT"));
    ASSERT_EQ(decoder.decodeSample(&plain, &image), kTROk);
    EXPECT_EQ(decoder.metadataReopens, 2u);
    EXPECT_EQ(bgraOf(image), trhdfix::picture(32, 16, 2));
}

TEST(TRHDViewMetadata, ChannelValuesAndProcessingItem) {
    TRHD_DecoderObject* decoder = nullptr;
    TRHD_MetadataObject* metadata = nullptr;
    ASSERT_EQ(TRHD_OpenDecoder(&decoder, nullptr), TRHD_OK);
    ASSERT_EQ(TRHD_OpenMetadata(&metadata), TRHD_OK);
    // Gives 0xFFFFFFFF when the tag is missing or its value is not 4 bytes, which keeps an absent
    // item apart from one that holds 0.
    auto word = [&](const char* tag) {
        const void* data = nullptr;
        uint32_t size = 0, value = 0xFFFFFFFF;
        if (TRHD_GetActiveMetadata(decoder, TRHD_TAG(tag), nullptr, &data, &size) == TRHD_OK && size == 4)
            std::memcpy(&value, data, 4);
        return value;
    };
    const struct {
        int32_t view;
        uint32_t active, mix;
    } table[] = {{8, 1, 0}, {16, 2, 0}, {32, 3, 16}, {128, 3, 22}, {512, 3, 19}, {2048, 3, 21},
                 {16384, 3, 5}, {32768, 3, 1}, {65536, 3, 2}, {131072, 1, 0}};
    for (const auto& row : table) {
        // The last argument is true for view 16 alone, and CMVL must follow it: 1 there, 0 in the
        // other rows.
        ASSERT_EQ(setViewMetadata(decoder, metadata, row.view, nullptr, 0, row.view == 16), kTROk);
        EXPECT_EQ(word("CACT"), row.active) << row.view;
        EXPECT_EQ(word("CMIX"), row.mix) << row.view;
        EXPECT_EQ(word("CMVL"), row.view == 16 ? 1u : 0u);
    }
    EXPECT_EQ(setViewMetadata(decoder, metadata, 0, nullptr, 0, false), kTRBadArgument);
    const uint8_t block[] = {'P', 'R', 'C', 'S', 4, 0, 0, 'H', 0xFF, 0xFF, 0, 0};
    // View 32 without a block passed in the table; with one it is refused, though view 262144
    // takes the same bytes below.
    EXPECT_EQ(setViewMetadata(decoder, metadata, 32, block, sizeof block, false), kTRBadArgument);
    EXPECT_EQ(setViewMetadata(nullptr, metadata, 8, nullptr, 0, false), kTROutOfMemory);

    // The split view applies the block's "PRCS" item of type 'H', bits 0x100
    // and 0x400 cleared; an item whose data runs past the block is not read.
    ASSERT_EQ(setViewMetadata(decoder, metadata, 262144, block, sizeof block, false), kTROk);
    // 0xFFFF with both bits cleared is 0xFAFF.
    EXPECT_EQ(word("PRCS"), 0xFFFFu & ~0x500u);
    EXPECT_EQ(word("SPLT"), 0u);
    // Without this the PRCS item installed above could still answer, and the next step could not
    // show that the cut one was ignored.
    ASSERT_EQ(TRHD_ClearActiveMetadata(decoder, metadata), TRHD_OK);
    // Claims 8 bytes of data where 4 are left, so word finds no PRCS and returns its marker for a
    // missing item.
    const uint8_t cut[] = {'P', 'R', 'C', 'S', 8, 0, 0, 'H', 0xFF, 0xFF, 0, 0};
    ASSERT_EQ(setViewMetadata(decoder, metadata, 262144, cut, sizeof cut, false), kTROk);
    EXPECT_EQ(word("PRCS"), 0xFFFFFFFFu);
    const uint8_t other[] = {'P', 'R', 'C', 'S', 4, 0, 0, 'L', 0xFF, 0xFF, 0, 0};
    ASSERT_EQ(setViewMetadata(decoder, metadata, 262144, other, sizeof other, false), kTROk);
    EXPECT_EQ(word("PRCS"), 0xFFFFu);  // the block's own item, installed as it stands
    TRHD_CloseMetadata(metadata);
    TRHD_CloseDecoder(decoder);
}

// Checks that returnSampleBuffer finds the owning pool from the buffer: the first two calls pass
// the same renderer and the same own pool, yet each buffer must end in the free list it came from.
TEST(TRHDSampleBuffers, GivenBackToThePoolThatHandedThemOut) {
    struct Renderer : TRMediaPlayerRendererVisualInterface {
        bool isSetUp() const override { return setUp; }
        TRMediaPlayerImageManager* getImageManager() override { return nullptr; }
        TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return &pool; }
        bool setUp = true;
        TRMediaPlayerSampleBufferManager pool;
    } renderer;
    TRMediaPlayerSampleBufferManager own;
    TRMediaPlayerSampleBufferAsyncPipeline* fromRenderer = nullptr;
    TRMediaPlayerSampleBufferAsyncPipeline* fromOwn = nullptr;
    ASSERT_EQ(renderer.pool.acquireSampleBuffer(&fromRenderer), kTROk);
    ASSERT_EQ(own.acquireSampleBuffer(&fromOwn), kTROk);
    // A renderer that is no longer set up: each buffer still reaches its pool.
    renderer.setUp = false;
    returnSampleBuffer(&renderer, &own, fromOwn);
    returnSampleBuffer(&renderer, &own, fromRenderer);
    EXPECT_EQ(own.inUseCount(), 0u);
    EXPECT_EQ(own.freeCount(), 1u);
    EXPECT_EQ(renderer.pool.inUseCount(), 0u);
    EXPECT_EQ(renderer.pool.freeCount(), 1u);
    // One no pool knows is destroyed (the leak checker watches).
    returnSampleBuffer(&renderer, &own, new TRMediaPlayerSampleBufferAsyncPipeline());
    returnSampleBuffer(nullptr, nullptr, new TRMediaPlayerSampleBufferAsyncPipeline());
    // Still the two pooled buffers: the strays joined neither free list.
    EXPECT_EQ(own.freeCount() + renderer.pool.freeCount(), 2u);
}

// Shared parts for tests of the blocking importer. The tests make their importers as locals over
// the pools held here, so an importer is destroyed before TearDown counts images and before the
// pools go.
class PseudoSyncImporter : public ::testing::Test {
protected:
    // Requests a frame into a fresh node and waits; the node keeps the images.
    TRStatus import(TRMediaPlayerImporterTRHDPseudoSync& importer, uint32_t frame, uint32_t bits = 8,
                    uint32_t resolution = 1, bool both = false) {
        // The old node is dropped here, so tests hand its images back to the pool with releaseNode
        // first.
        node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>();
        node->sourceFrameIndex = frame;
        if (TRStatus s = importer.requestFrame(node.get(), 6, 3, bits, resolution, both); s != kTROk) return s;
        return importer.waitForFrame();
    }
    void TearDown() override {
        if (node) {
            releaseNode();
        }
        EXPECT_EQ(images.imagesInUseCount(), 0u);
    }
    // release() empties the slot before the pool takes the image, so the node does not destroy it
    // as well. The slots end up null, so a second call, as from TearDown, does nothing.
    void releaseNode() {
        for (auto* slot : {&node->leftEyeImage, &node->rightEyeImage})
            if (*slot) images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(slot->release()));
    }

    kztest::TempDir dir;
    TRMediaPlayerImageManager images{nullptr};
    TRMediaPlayerSampleBufferManager buffers;
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync> node;
};

TEST_F(PseudoSyncImporter, EmptyFramesAndDecoderReuse) {
    // Frames 2 and 3 are empty, so asking for 3 has to go back to frame 1 and give the picture of
    // seed 1.
    std::vector<Bytes> frames = {trhdfix::sample(32, 16, 0), trhdfix::sample(32, 16, 1), {}, {}};
    const std::string file = dir.file("clip.avi");
    ASSERT_TRUE(trhdfix::writeAvi(file, frames, 32, 16));
    TRMediaPlayerImporterTRHDPseudoSync importer(&images, &buffers, "source", file);
    ASSERT_TRUE(importer.isStarted());
    EXPECT_TRUE(importer.supportsReducedDecode());

    // Later checks compare against this starting value, since other tests open decoders too.
    const uint64_t opened = TRHD_DecoderOpenCount();
    ASSERT_EQ(import(importer, 3), kTROk);
    ASSERT_TRUE(node->leftEyeImage);
    EXPECT_FALSE(node->rightEyeImage);
    EXPECT_EQ(bgraOf(*node->leftEyeImage), trhdfix::picture(32, 16, 1));
    releaseNode();
    ASSERT_EQ(import(importer, 0), kTROk);
    EXPECT_EQ(TRHD_DecoderOpenCount(), opened + 1);  // same parameters: the worker's decoder
    releaseNode();
    ASSERT_EQ(import(importer, 0, 8, 2), kTROk);
    EXPECT_EQ(TRHD_DecoderOpenCount(), opened + 2);  // another resolution: a second decoder
    int32_t w = 0, h = 0;
    node->leftEyeImage->getDimensions(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    releaseNode();

    // Format 6 at 11 bits: refused before any decoder is opened.
    EXPECT_EQ(import(importer, 0, 11), kTRFailed);
    EXPECT_FALSE(node->leftEyeImage);
    EXPECT_EQ(TRHD_DecoderOpenCount(), opened + 2);

    // A request while one is pending.
    node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>();
    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync other;
    ASSERT_EQ(importer.requestFrame(node.get(), 6, 3, 8, 1, false), kTROk);
    EXPECT_EQ(importer.requestFrame(&other, 6, 3, 8, 1, false), kTRFailed);
    EXPECT_EQ(importer.waitForFrame(), kTROk);
    // A node that already holds its image is refused.
    EXPECT_EQ(importer.requestFrame(node.get(), 6, 3, 8, 1, false), kTROk);
    // requestFrame accepts the node; the refusal is reported by the wait.
    EXPECT_EQ(importer.waitForFrame(), kTRBadArgument);
}

// Three-byte B, G, R at 8 bits (the codec writes four bytes a pixel): the
// same pixels as the four-byte decode, packed as ffmpeg packs them, at an
// odd width and at half size.
TEST_F(PseudoSyncImporter, ThreeByteImagesAreThePackedFourByteDecode) {
    if (!kztest::haveProgram("ffmpeg")) kztest::reportMissingTool("ffmpeg");
    const std::string file = dir.file("clip.mov");
    // 38 by 20 halves to 19 by 10, which is where the odd width comes from: a row of 19 three-byte
    // pixels is 57 bytes, so rows padded to a multiple of 4 would miss the size check of 3 * 19 *
    // 10 = 570.
    ASSERT_TRUE(trhdfix::writeMov(file, {trhdfix::sample(38, 20, 3)}, 38, 20));
    TRMediaPlayerImporterTRHDPseudoSync importer(&images, &buffers, "source", file);
    ASSERT_TRUE(importer.isStarted());
    for (uint32_t resolution : {1u, 2u}) {
        // A failed ASSERT in here leaves the lambda, not the test. The node is emptied at the end
        // so that the next call can replace it.
        auto decode = [&](uint32_t format, Bytes* bytes, int32_t* w, int32_t* h) {
            node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>();
            ASSERT_EQ(importer.requestFrame(node.get(), format, 3, 8, resolution, false), kTROk);
            ASSERT_EQ(importer.waitForFrame(), kTROk) << "format " << format;
            ASSERT_TRUE(node->leftEyeImage);
            int32_t f = 0;
            node->leftEyeImage->getFormat(&f);
            EXPECT_EQ(f, int32_t(format));
            node->leftEyeImage->getDimensions(w, h);
            *bytes = bgraOf(*node->leftEyeImage);
            releaseNode();
        };
        Bytes bgra, bgr;
        int32_t w = 0, h = 0, w3 = 0, h3 = 0;
        decode(6, &bgra, &w, &h);
        decode(5, &bgr, &w3, &h3);
        ASSERT_EQ(w3, w);
        ASSERT_EQ(h3, h);
        ASSERT_EQ(bgr.size(), size_t(3 * w * h));
        const std::string in = dir.file("bgra.raw"), out = dir.file("bgr.raw");
        kztest::writeFile(in, std::string(bgra.begin(), bgra.end()));
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        // ffmpeg serves as an independent packer: it drops the fourth byte of each pixel and keeps
        // the order of the rest. -y lets the second pass overwrite the files of the first.
        ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size,
                                      "-i", in, "-pix_fmt", "bgr24", "-f", "rawvideo", out})
                      .exitCode,
                  0);
        const std::string want = kztest::readFile(out);
        EXPECT_TRUE(std::string(bgr.begin(), bgr.end()) == want) << "resolution " << resolution;
    }
}

TEST_F(PseudoSyncImporter, SquarePixelSamplesTakeTheContainersAspect) {
    // The value is two 16-bit little-endian numbers: {1, 0, 1, 0} is 1 and 1, square pixels.
    const Bytes square = trhdfix::sample(32, 16, 0, false, {{"PIXR", 6, {1, 0, 1, 0}}});
    // "PIXR" (1, 2): the second value over the first.
    const Bytes wide = trhdfix::sample(32, 16, 0, false, {{"PIXR", 6, {1, 0, 2, 0}}});
    const std::string file = dir.file("clip.mov");
    // The container says 4:3. That applies to the first frame, whose sample claims square pixels;
    // the second frame's own 2 / 1 wins over it.
    ASSERT_TRUE(trhdfix::writeMov(file, {square, wide}, 32, 16, 4, 3));
    TRMediaPlayerImporterTRHDPseudoSync importer(&images, &buffers, "source", file);
    ASSERT_TRUE(importer.isStarted());
    double x = 0, y = 0;
    ASSERT_EQ(import(importer, 0), kTROk);
    node->leftEyeImage->getPixelAspectRatio(&x, &y);
    EXPECT_DOUBLE_EQ(x / y, 4.0 / 3.0);
    releaseNode();
    ASSERT_EQ(import(importer, 1), kTROk);
    node->leftEyeImage->getPixelAspectRatio(&x, &y);
    EXPECT_DOUBLE_EQ(x / y, 2.0);
}

TEST_F(PseudoSyncImporter, StereoViewsAndRefusedFiles) {
    const std::string file = dir.file("pair.avi");
    ASSERT_TRUE(trhdfix::writeAvi(file, {trhdfix::sample(32, 16, 5, true)}, 32, 16));
    TRMediaPlayerImporterTRHDPseudoSync importer(&images, &buffers, "source", file);
    ASSERT_EQ(import(importer, 0, 8, 1, true), kTROk);
    const Bytes both = trhdfix::picture(32, 16, 5, true);
    const size_t half = both.size() / 2;
    // The picture stacks the left view on top: 32 * 16 * 4 = 2048 bytes for each eye.
    EXPECT_EQ(bgraOf(*node->leftEyeImage), Bytes(both.begin(), both.begin() + long(half)));
    EXPECT_EQ(bgraOf(*node->rightEyeImage), Bytes(both.begin() + long(half), both.end()));

    const std::string other = dir.file("other.avi");
    // The sample is coded as before; the container's codec code alone causes the refusal.
    ASSERT_TRUE(trhdfix::writeAvi(other, {trhdfix::sample(32, 16, 5)}, 32, 16, "MJPG"));
    EXPECT_FALSE(TRMediaPlayerImporterTRHDPseudoSync(&images, &buffers, "s", other).isStarted());
    EXPECT_FALSE(TRMediaPlayerImporterTRHDPseudoSync(&images, &buffers, "s", dir.file("a.jpg")).isStarted());
    // A missing file does not show until requestFrame. The node passed still holds the pair
    // decoded above, which TearDown returns.
    TRMediaPlayerImporterTRHDPseudoSync missing(&images, &buffers, "s", dir.file("absent.mov"));
    EXPECT_EQ(missing.requestFrame(node.get(), 6, 3, 8, 1, false), kTRNotValid);
}

// Runs the threaded importer on an eight-frame stereo AVI against the recording renderer. Requests
// go in through submit and wake, and results come back in renderer.arrivals or renderer.cancels,
// so tests wait on the renderer or the importer before checking.
class AsyncImporter : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed equals the frame index, so the expected picture of frame n is picture(32, 16,
        // n, true).
        for (int i = 0; i < 8; ++i) frames.push_back(trhdfix::sample(32, 16, i, true));
        file = dir.file("pair.avi");
        ASSERT_TRUE(trhdfix::writeAvi(file, frames, 32, 16));
        importer = std::make_unique<TRMediaPlayerImporterTRHDAsync>(&renderer, guidToString(source), file);
        ASSERT_EQ(importer->start(), kTROk);
        EXPECT_EQ(importer->start(), kTRAlreadyRunning);
    }
    // The importer goes first, so that images and buffers it still held have been returned when
    // the pools are counted.
    void TearDown() override {
        importer.reset();
        EXPECT_EQ(renderer.images.imagesInUseCount(), 0u);
        EXPECT_EQ(renderer.buffers.inUseCount(), 0u);
    }
    // frame picks the picture in the file; frameNumber is what comes back with arrivals and
    // cancels. The image keys come with the new ImportProperties, so a test that needs them reads
    // them before the request is moved into submit.
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties request(uint64_t frame, uint32_t frameNumber, bool stereo = true) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r;
        r.FileName = file;
        r.SrcFrameIndex = frame;
        r.frameNumber = frameNumber;
        r.sourceKey = source;
        r.Stereo = stereo ? 1 : 0;
        r.DecodeRes = 1;
        return r;
    }
    void submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r) {
        ASSERT_EQ(importer->submit(std::move(r)), kTROk);
        ASSERT_EQ(importer->wake(1), kTROk);
    }

    kztest::TempDir dir;
    // Declared before importer and so destroyed after it, because the importer is given a pointer
    // to it.
    RecordingRenderer renderer;
    TRMediaPlayerUUID source;
    std::vector<Bytes> frames;
    std::string file;
    std::unique_ptr<TRMediaPlayerImporterTRHDAsync> importer;
};

TEST_F(AsyncImporter, DecodesBothViewsIntoKeyedImages) {
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r = request(3, 40);
    const std::string left = guidToString(r.leftImageKey), right = guidToString(r.rightImageKey);
    submit(std::move(r));
    ASSERT_TRUE(kztest::eventually([&] { return renderer.arrivalCount() == 2; }));
    const Bytes both = trhdfix::picture(32, 16, 3, true);
    const size_t half = both.size() / 2;
    // Taken after the wait, because arrivalCount locks the same mutex.
    std::lock_guard<std::mutex> hold(renderer.lock);
    EXPECT_EQ(renderer.arrivals[0].key, left);
    EXPECT_EQ(renderer.arrivals[0].frame, 40u);
    EXPECT_EQ(renderer.arrivals[0].pixels, Bytes(both.begin(), both.begin() + long(half)));
    EXPECT_EQ(renderer.arrivals[1].key, right);
    EXPECT_EQ(renderer.arrivals[1].pixels, Bytes(both.begin() + long(half), both.end()));
    EXPECT_TRUE(renderer.cancels.empty());
}

TEST_F(AsyncImporter, CancelledNodeKeyReturnsItsImage) {
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties first = request(0, 1, false);
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties second = request(1, 2, false);
    const std::string secondKey = guidToString(second.leftImageKey);
    // Cancelling before the request is submitted takes the worker's timing out of the test: the
    // key is already known when the request arrives.
    ASSERT_EQ(importer->cancel({guidToString(first.leftImageKey)}), kTROk);
    submit(std::move(first));
    submit(std::move(second));
    ASSERT_TRUE(kztest::eventually([&] { return renderer.arrivalCount() == 1; }));
    ASSERT_TRUE(kztest::eventually([&] { return !importer->hasPendingRequests(); }));
    std::lock_guard<std::mutex> hold(renderer.lock);
    EXPECT_EQ(renderer.arrivals[0].key, secondKey);  // the set was emptied after the first
}

TEST_F(AsyncImporter, CorruptSecondViewCancelsTheFrameOnce) {
    // Each view is three level chunks; damage the first chunk of the second view.
    Bytes damaged = frames[0];
    // Seven 32-bit words come before the first chunk. A chunk starts with a word of its own, whose
    // last three bytes give the length in words, big-endian: 0, 0, 16 means 4 + 64 = 68 bytes to
    // skip. Three skips pass the first view.
    size_t pos = 7 * 4;
    for (int chunk = 0; chunk < 3; ++chunk) {
        const size_t words = size_t(damaged[pos + 1]) << 16 | size_t(damaged[pos + 2]) << 8 | damaged[pos + 3];
        pos += 4 + words * 4;
    }
    // XOR with 0xFF changes the byte whatever its value; the 4 steps over the chunk's own header
    // word.
    damaged[pos + 4 + 8 + 6] ^= 0xFF;
    const std::string bad = dir.file("bad.avi");
    ASSERT_TRUE(trhdfix::writeAvi(bad, {damaged}, 32, 16));
    TRMediaPlayerImporterTRHDAsync other(&renderer, "bad", bad);
    ASSERT_EQ(other.start(), kTROk);
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r = request(0, 9);
    r.FileName = bad;
    ASSERT_EQ(other.submit(std::move(r)), kTROk);
    ASSERT_EQ(other.wake(1), kTROk);
    ASSERT_TRUE(kztest::eventually([&] {
        std::lock_guard<std::mutex> hold(renderer.lock);
        return !renderer.cancels.empty();
    }));
    // The image of the undamaged view has to go back to the pool as well, without being submitted.
    ASSERT_TRUE(kztest::eventually([&] { return renderer.images.imagesInUseCount() == 0; }));
    EXPECT_EQ(other.stop(1), kTROk);
    std::lock_guard<std::mutex> hold(renderer.lock);
    ASSERT_EQ(renderer.cancels.size(), 1u);
    EXPECT_EQ(renderer.cancels[0], std::set<uint32_t>{9});
    EXPECT_TRUE(renderer.arrivals.empty());
}

// A thousand mono and stereo requests with cancels mixed in. No image may be delivered twice, none
// may stay in use (TearDown counts them), and a requested cancel must not be posted to the
// renderer as a failed frame is.
TEST_F(AsyncImporter, ThousandFramesWithRandomCancels) {
    // The fixed seed gives the same number sequence in each run; how far the worker has got at a
    // cancel still varies.
    std::mt19937 random(7);
    std::vector<std::string> submitted;
    for (uint32_t n = 0; n < 1000; ++n) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r = request(random() % frames.size(), n, random() % 2 == 0);
        submitted.push_back(guidToString(r.leftImageKey));
        const std::string requestKey = r.getKey();
        submit(std::move(r));
        // About one request in ten is cancelled by its request key. About once in 25 an image key
        // is picked from those submitted so far, whose request may be long finished.
        if (random() % 10 == 0) importer->cancel({requestKey});
        if (random() % 25 == 0) importer->cancel({submitted[random() % submitted.size()]});
    }
    ASSERT_TRUE(kztest::eventually([&] { return !importer->hasPendingRequests(); }, 60000));
    ASSERT_EQ(importer->stop(1), kTROk);
    std::lock_guard<std::mutex> hold(renderer.lock);
    std::set<std::string> seen;
    // insert reports false for a key already seen. A stereo request can bring two arrivals, but
    // under different keys.
    for (const auto& a : renderer.arrivals) EXPECT_TRUE(seen.insert(a.key).second) << "twice: " << a.key;
    // About half the requests are stereo, so some 1500 images are asked for, and cancels aim at
    // roughly one request in seven; 500 leaves wide room for timing.
    EXPECT_GT(renderer.arrivals.size(), 500u);
    EXPECT_TRUE(renderer.cancels.empty());
}

// The results are the full, half or quarter size. In the table the smallest one that still reaches
// the width asked for is taken: 40 is above 32, so it gets 64; 20 gets 32; 1 gets the quarter, 16.
// For 32 by 30 the half size is enough although 24 is below 30.
TEST(TRHDFileServices, DecodeFrameAtTheSizeAsked) {
    kztest::TempDir dir;
    const std::string mov = dir.file("clip.mov");
    ASSERT_TRUE(trhdfix::writeMov(mov, {trhdfix::sample(64, 48, 0), trhdfix::sample(64, 48, 1)}, 64, 48));
    const struct {
        uint32_t maxWidth, maxHeight;
        int32_t width, height;
    } table[] = {{64, 48, 64, 48}, {40, 30, 64, 48}, {32, 30, 32, 24}, {20, 15, 32, 24}, {16, 12, 16, 12}, {1, 1, 16, 12}};
    for (const auto& row : table) {
        TRMediaPlayerImage target;
        ASSERT_EQ(decodeTRHDFrame(mov, 1, row.maxWidth, row.maxHeight, 6, 8, nullptr, &target), kTROk);
        int32_t w = 0, h = 0;
        target.getDimensions(&w, &h);
        EXPECT_EQ(w, row.width) << row.maxWidth;
        EXPECT_EQ(h, row.height) << row.maxHeight;
        if (w == 64) {
            EXPECT_EQ(bgraOf(target), trhdfix::picture(64, 48, 1));
        }
    }
    TRMediaPlayerImage target;
    EXPECT_EQ(decodeTRHDFrame(mov, 2, 64, 48, 6, 8, nullptr, &target), kTRBadArgument);
    // Format 2 at 16 bits is valid for the decoder parameters, but this service refuses it.
    EXPECT_EQ(decodeTRHDFrame(mov, 0, 64, 48, 2, 16, nullptr, &target), kTRBadArgument);
    EXPECT_EQ(decodeTRHDFrame(mov, 0, 64, 48, 6, 8, nullptr, nullptr), kTRBadArgument);
    const std::string mp4 = dir.file("clip.mp4");
    // The same writer and codec under another extension, so the refusal follows from the file's
    // name.
    ASSERT_TRUE(trhdfix::writeMov(mp4, {trhdfix::sample(64, 48, 0)}, 64, 48));
    EXPECT_EQ(decodeTRHDFrame(mp4, 0, 64, 48, 6, 8, nullptr, &target), kTRNotIntermediateCodec);
    // Through the engine's frame service.
    ASSERT_EQ(decodeFrameToImage(mov, 0, 64, 48, 6, 8, nullptr, &target), kTROk);
    EXPECT_EQ(bgraOf(target), trhdfix::picture(64, 48, 0));
}

TEST(TRHDFileServices, FilePropertiesFromTheFirstSample) {
    kztest::TempDir dir;
    // UFRM holds a 32-bit little-endian number, here 77; TIMC is the timecode text; TIMB and TIMD
    // are single bytes for the base, 30, and the drop-frame flag.
    const std::vector<trhdfix::Tuple> metadata = {
        {"UFRM", 2, {77, 0, 0, 0}},
        {"TIMC", 1, {'0', '1', ':', '0', '2', ':', '0', '3', ':', '0', '4'}},
        {"TIMB", 8, {30}},
        {"TIMD", 8, {1}},
    };
    const struct {
        int32_t format;
        bool stereo;
        int32_t kind, channels;
    } table[] = {{0, false, 1, 1}, {1, true, 3, 2}, {2, false, 4, 1}};
    for (const auto& row : table) {
        const std::string file = dir.file("f" + std::to_string(row.format) + ".mov");
        ASSERT_TRUE(trhdfix::writeMov(file, {trhdfix::sample(32, 16, 0, row.stereo, metadata, row.format, 3)}, 32, 16));
        VideoFileProperties p;
        ASSERT_EQ(getVideoFileProperties(file, &p), kTROk);
        EXPECT_EQ(p.codec, TRHD_FOURCC('T', 'R', 'H', 'D'));
        EXPECT_EQ(p.frameCount, 1u);
        EXPECT_EQ(p.channelCount, row.channels);
        EXPECT_TRUE(p.hasChannelCount);
        EXPECT_EQ(p.encodingKind, row.kind);
        EXPECT_EQ(p.uniqueFrameNumber, 77u);
        EXPECT_EQ(p.timecode, "01:02:03:04");
        EXPECT_TRUE(p.hasTimecode);
        EXPECT_EQ(p.timecodeBase, 30);
        EXPECT_TRUE(p.timecodeDropFrame);
    }
    // Values of another size are not read.
    const std::string odd = dir.file("odd.avi");
    // Two bytes for UFRM, which would read as 513, and one character for TIMC.
    ASSERT_TRUE(trhdfix::writeAvi(odd, {trhdfix::sample(32, 16, 0, false, {{"UFRM", 1, {1, 2}}, {"TIMC", 1, {'1'}}})},
                                  32, 16));
    VideoFileProperties p;
    ASSERT_EQ(readTRHDFileProperties(odd, &p), kTROk);
    EXPECT_EQ(p.uniqueFrameNumber, 0u);
    // The number is flagged as present although it stayed 0; the timecode and its base are flagged
    // absent.
    EXPECT_TRUE(p.hasUniqueFrameNumber);
    EXPECT_FALSE(p.hasTimecode);
    EXPECT_FALSE(p.hasTimecodeBase);
    EXPECT_EQ(readTRHDFileProperties(odd, nullptr), kTRBadArgument);
    EXPECT_EQ(readTRHDFileProperties(dir.file("x.png"), &p), kTRBadArgument);
}

// Has ffprobe read the movie, which checks writeMov against an independent reader, then looks up
// the metadata in the sample bytes.
TEST(TRHDFileServices, MovieIsReadByOutsideTools) {
    if (!kztest::haveProgram("ffprobe")) kztest::reportMissingTool("ffprobe");
    kztest::TempDir dir;
    const std::string mov = dir.file("clip.mov");
    const uint8_t guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<Bytes> frames;
    // The index changes the picture, the frame number, the last timecode digit and the quality, 1
    // to 5, so a mix-up between samples can show.
    for (int i = 0; i < 5; ++i)
        frames.push_back(trhdfix::sample(
            64, 48, i, false,
            {{"UFRM", 2, {uint8_t(i), 0, 0, 0}},
             {"TIMC", 1, {'0', '0', ':', '0', '0', ':', '0', '0', ':', '0', uint8_t('0' + i)}},
             {"TIMB", 8, {30}},
             {"TIMD", 8, {0}},
             {"PIXR", 6, {1, 0, 1, 0}},
             {"GUID", 7, Bytes(guid, guid + 16)}},
            0, 1 + i));
    ASSERT_TRUE(trhdfix::writeMov(mov, frames, 64, 48));
    const kztest::CommandResult stream =
        kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_tag_string,width,height,nb_frames",
                            "-of", "default=nw=1", mov});
    EXPECT_EQ(stream.output, "codec_tag_string=TRHD\nwidth=64\nheight=48\nnb_frames=5\n");
    const kztest::CommandResult packets =
        kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", mov});
    std::string expected;
    for (const Bytes& f : frames) expected += std::to_string(f.size()) + "\n";
    // ffprobe prints one size per line in packet order, so this checks the sizes recorded in the
    // movie against the samples written.
    EXPECT_EQ(packets.output, expected);
    for (const Bytes& f : frames) {
        for (const char* key : {"UFRM", "TIMC", "TIMB", "TIMD", "PIXR", "GUID"}) {
            uint32_t size = 0, type = 0;
            EXPECT_NE(findSampleMetadataTuple(f.data(), f.size(), key, &size, &type), nullptr) << key;
        }
        uint32_t size = 0, type = 0;
        const uint8_t* g = findSampleMetadataTuple(f.data(), f.size(), "GUID", &size, &type);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(type, 7u);
        EXPECT_EQ(std::memcmp(g, guid, 16), 0);
    }
}

}  // namespace
