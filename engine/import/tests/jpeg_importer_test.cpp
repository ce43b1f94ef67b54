// The JPEG still importers against djpeg's decode of TurboJPEG-made photos,
// with and without a Multi-Picture preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/entries/media_services.h"
#include "engine/import/jpeg_importer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/image/image.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

// Holds the folder and the paths of seven stills. The files are written once by jpegStills() and
// the tests only read them, so their sizes can be asserted as constants.
struct JpegStills {
    kztest::TempDir dir;
    std::string plain, photo, truncated, huge, notJpeg, tablesOnly, extraneous;
};

JpegStills* jpegStills() {
    // The static local runs its initialiser on the first call and hands the same object to later
    // callers, so the 4000 x 3000 encode happens once. The object is never deleted, which keeps
    // the paths valid whatever order the tests run in.
    static JpegStills* s = [] {
        auto* made = new JpegStills;
        made->plain = made->dir.file("plain.jpg");
        const std::string small = kzmedia::encodeJpeg(320, 240, false);
        kztest::writeFile(made->plain, small);
        made->photo = made->dir.file("photo.jpg");
        // The two sizes differ on purpose: a decoded width of 4000 or 1920 tells which of the two
        // pictures was read. Both are 4:3, so the scale between them is the same on both axes.
        kztest::writeFile(made->photo, kzmedia::jpegWithPreview(kzmedia::encodeJpeg(4000, 3000, false),
                                                                 kzmedia::encodeJpeg(1920, 1440, false)));
        made->truncated = made->dir.file("truncated.jpg");
        // Half of the bytes means that the data stops before the end-of-image marker, while the
        // start of the file is unchanged.
        kztest::writeFile(made->truncated, small.substr(0, small.size() / 2));
        // The frame header claims 60000 x 60000.
        std::string huge = small;
        // FF C0 is the baseline frame header. After the marker come two length bytes and one
        // precision byte, so the height sits at offsets 5 and 6 and the width at 7 and 8, high
        // byte first: 0xEA60 is 60000.
        const size_t sof = huge.find("\xFF\xC0");
        huge[sof + 5] = char(0xEA), huge[sof + 6] = char(0x60);
        huge[sof + 7] = char(0xEA), huge[sof + 8] = char(0x60);
        made->huge = made->dir.file("huge.jpg");
        kztest::writeFile(made->huge, huge);
        // Bytes between two markers, which many camera files carry: the
        // library warns and skips them, and the picture is whole.
        std::string extraneous = small;
        // FF DB starts a quantisation table, so the four bytes land just before a marker and not
        // inside a segment, where they would damage its contents.
        extraneous.insert(extraneous.find("\xFF\xDB"), "\x01\x02\x03\x04", 4);
        made->extraneous = made->dir.file("extraneous.jpg");
        kztest::writeFile(made->extraneous, extraneous);
        made->notJpeg = made->dir.file("text.jpg");
        kztest::writeFile(made->notJpeg, "not a picture at all");
        // Start of image, one quantisation table, end of image: a header without a picture.
        std::string tables("\xFF\xD8\xFF\xDB\x00\x43\x00", 7);
        // The declared segment length 0x0043 is 67: two length bytes, one table id byte and these
        // 64 entries. With another count the end-of-image marker would not fall where the segment
        // ends.
        tables.append(64, char(1));
        tables.append("\xFF\xD9", 2);
        made->tablesOnly = made->dir.file("tables.jpg");
        kztest::writeFile(made->tablesOnly, tables);
        return made;
    }();
    return s;
}

// djpeg's RGB pixels of the file, in BGRA order with opaque alpha.
std::vector<uint8_t> djpegBgra(const std::string& path) {
    // The PPM is written beside the still, under its name plus ".ppm", and read back from there,
    // because r.output is used only as the failure message.
    const kztest::CommandResult r = kztest::runCommand({"djpeg", "-ppm", "-outfile", path + ".ppm", path});
    EXPECT_EQ(0, r.exitCode) << r.output;
    const std::string ppm = kztest::readFile(path + ".ppm");
    // "P6\n<w> <h>\n255\n" then the pixels.
    size_t at = 0;
    // Counts the four separators of the header. The increment still runs after the fourth one, so
    // at ends on the first pixel byte: for "P6\n320 240\n255\n" that is index 15.
    for (int fields = 0; fields < 4; ++at)
        if (ppm[at] == '\n' || ppm[at] == ' ') ++fields;
    std::vector<uint8_t> bgra;
    // PPM stores red, green, blue, so the triple is pushed in reverse and followed by an alpha of
    // 255. The bound i + 2 drops an incomplete triple at the end.
    for (size_t i = at; i + 2 < ppm.size(); i += 3) {
        bgra.push_back(uint8_t(ppm[i + 2]));
        bgra.push_back(uint8_t(ppm[i + 1]));
        bgra.push_back(uint8_t(ppm[i]));
        bgra.push_back(255);
    }
    return bgra;
}

// Hands the images of both eyes back to the pool they came from. release() makes the node's slot
// give up its pointer first, so that the node and the pool do not both own the image. Empty slots
// are skipped, which lets callers use this after a failed or one-eyed request.
void giveBackJpegImages(TRMediaPlayerImageManager& pool, TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync& node) {
    for (auto* slot : {&node.leftEyeImage, &node.rightEyeImage})
        if (*slot) pool.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(slot->release()));
}

// Copies the pixel bytes, so the result stays usable after the image is changed or released. An
// image without a pixel buffer gives an empty vector.
std::vector<uint8_t> jpegPixels(const TRMediaPlayerImage& image) {
    void* pixels = nullptr;
    image.getPixels(&pixels, nullptr);
    const auto* p = static_cast<const uint8_t*>(pixels);
    return p ? std::vector<uint8_t>(p, p + image.getPixelDataSize()) : std::vector<uint8_t>();
}

TEST(JpegDecode, FullDecodeEqualsDjpeg) {
    if (!kztest::haveProgram("djpeg")) GTEST_SKIP() << "djpeg missing";
    TRMediaPlayerImage image;
    // Format 6 at 8 bits gives four bytes a pixel in the order of djpegBgra. The last number
    // chooses the picture: 1 is the full size, 6 the preview.
    ASSERT_EQ(kTROk, decodeJPEG(jpegStills()->plain, 6, 8, 1, &image));
    int32_t w = 0, h = 0;
    image.getDimensions(&w, &h);
    EXPECT_EQ(320, w);
    EXPECT_EQ(240, h);
    // The match is byte for byte with no tolerance, so the decoder has to use the same inverse
    // transform and chroma upsampling as djpeg. A faster but less exact setting would fail here.
    EXPECT_TRUE(jpegPixels(image) == djpegBgra(jpegStills()->plain));
    TRMediaPlayerImage skipped;
    ASSERT_EQ(kTROk, decodeJPEG(jpegStills()->extraneous, 6, 8, 1, &skipped));
    EXPECT_TRUE(jpegPixels(skipped) == jpegPixels(image));

    // 16-bit RGB is the same picture widened.
    TRMediaPlayerImage wide;
    // Format 2 goes with 16 bits: three 16-bit channels, six bytes a pixel, red first and no
    // alpha.
    ASSERT_EQ(kTROk, decodeJPEG(jpegStills()->plain, 2, 16, 1, &wide));
    const std::vector<uint8_t> bgra = jpegPixels(image), rgb16 = jpegPixels(wide);
    ASSERT_EQ(size_t(320 * 240 * 6), rgb16.size());
    uint16_t px[3];
    // Pixel 1000 is row 3, column 40 of the 320-wide picture. Its offset is 6000 bytes here and
    // 4000 in the BGRA copy. memcpy reads the values in the machine's byte order without needing
    // aligned bytes.
    std::memcpy(px, rgb16.data() + 6 * 1000, sizeof px);
    // Widening is a plain shift by eight bits, not a stretch to the full range: 0x80 becomes
    // 0x8000, and 255 becomes 65280 rather than 65535.
    EXPECT_EQ(uint16_t(bgra[4 * 1000 + 2] << 8), px[0]);
    EXPECT_EQ(uint16_t(bgra[4 * 1000 + 1] << 8), px[1]);
    EXPECT_EQ(uint16_t(bgra[4 * 1000] << 8), px[2]);
}

TEST(JpegDecode, RefusalsAndFailures) {
    const std::string plain = jpegStills()->plain;
    // One call of decodeJPEG and the status it must give. Resolutions 2, 3 and 4 are refused, and
    // so are the pairs 2/8 and 6/16, since format 2 goes with 16 bits and format 6 with 8.
    struct Case {
        std::string path;
        int32_t format, bits, resolution;
        TRStatus want;
    } cases[] = {
        {plain, 6, 8, 2, kTRBadArgument},
        {plain, 6, 8, 3, kTRBadArgument},
        {plain, 6, 8, 4, kTRBadArgument},
        {plain, 2, 8, 1, kTRBadArgument},
        {plain, 6, 16, 1, kTRBadArgument},
        {plain, 6, 8, 6, kTRFailed},  // no preview
        {jpegStills()->truncated, 6, 8, 1, kTRCannotOpen},
        {jpegStills()->huge, 6, 8, 1, kTRCannotOpen},
        {jpegStills()->notJpeg, 6, 8, 1, kTRCannotOpen},   // a fatal error of the library
        {jpegStills()->tablesOnly, 6, 8, 1, kTRFailed},   // a header without a picture
        {jpegStills()->dir.file("none.jpg"), 6, 8, 1, kTRCannotOpen},
    };
    for (const Case& c : cases) {
        TRMediaPlayerImage image;
        // The image starts with a small buffer filled with 0x5a, so a buffer that was cleared can
        // be told from one that was never touched.
        ASSERT_EQ(kTROk, image.allocate(8, 8, 6, 8, 1, 1.0, 1.0));
        std::memset(image.getPixelData(), 0x5a, size_t(image.getPixelDataSize()));
        const uint64_t decodes = jpegDecodeCount();
        EXPECT_EQ(c.want, decodeJPEG(c.path, c.format, c.bits, c.resolution, &image))
            << c.path << " " << c.format << "/" << c.bits << "/" << c.resolution;
        // The cases with resolutions 2 to 4 are left out of this check. A bad format and depth
        // pair at resolution 1, such as 2/8, is still expected to clear the image. An image left
        // without pixels also passes, because all_of holds for an empty range.
        if (c.want != kTRBadArgument || (c.resolution == 1 || c.resolution == 6)) {
            const std::vector<uint8_t> px = jpegPixels(image);
            EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint8_t b) { return b == 0; })) << "cleared";
        }
        // The oversized header is refused before any decode starts.
        if (c.path == jpegStills()->huge) {
            // At four bytes a pixel, 60000 x 60000 would need 14,400,000,000 bytes, so the refusal
            // has to come from the header alone. The unchanged counter proves that it does.
            EXPECT_EQ(decodes, jpegDecodeCount());
        }
    }
    EXPECT_EQ(kTRBadArgument, decodeJPEG(plain, 6, 8, 1, nullptr));
}

TEST(JpegProbe, SizesOfPhotoAndPreview) {
    VideoFileProperties p;
    ASSERT_EQ(kTROk, probeJPEG(jpegStills()->photo, &p));
    EXPECT_EQ(4000u, p.width);
    EXPECT_EQ(3000u, p.height);
    EXPECT_EQ(1920u, p.reducedWidth);
    EXPECT_EQ(1440u, p.reducedHeight);
    EXPECT_TRUE(p.hasReducedImage);
    EXPECT_EQ(1u, p.frameCount);
    EXPECT_EQ(0x6a706567u, p.codec);  // 'jpeg'
    // A second, fresh struct, so that the preview flag set for the photo cannot show up in the
    // result for the plain still.
    VideoFileProperties q;
    ASSERT_EQ(kTROk, probeJPEG(jpegStills()->plain, &q));
    EXPECT_FALSE(q.hasReducedImage);
    EXPECT_EQ(kTRCannotOpen, probeJPEG(jpegStills()->dir.file("none.jpg"), &q));
}

// The pools belong to the fixture, so they outlive the importers that the test body creates on its
// stack and hands pointers to them.
class JpegImporterTest : public ::testing::Test {
protected:
    // Runs one request to its end: requestFrame, then waitForFrame, then the images go back to the
    // pool. A refused request returns its status without waiting, as there is nothing to wait for.
    // The width is filled in only on success, so after a failure the caller still sees its old
    // value.
    TRStatus fetch(TRMediaPlayerImporterJPEGTurboJPEGPseudoSync& importer, uint32_t format, uint32_t bits,
                   uint32_t resolution, bool both, int32_t* width = nullptr) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
        // The node must carry the path, because a request decodes the file named by its node.
        node.fileName = importer.fileName;
        if (TRStatus s = importer.requestFrame(&node, format, 0, bits, resolution, both); s != kTROk) return s;
        const TRStatus s = importer.waitForFrame();
        if (s == kTROk) {
            EXPECT_TRUE(node.leftEyeImage != nullptr);
            // The right eye is filled only when both views are asked for, and must stay empty
            // otherwise.
            EXPECT_EQ(both, node.rightEyeImage != nullptr);
            if (width) node.leftEyeImage->getWidth(width);
        }
        giveBackJpegImages(images, node);
        return s;
    }
    TRMediaPlayerImageManager images{nullptr};
    TRMediaPlayerSampleBufferManager buffers;
};

TEST_F(JpegImporterTest, PreviewScaleCacheAndBusy) {
    TRMediaPlayerImporterJPEGTurboJPEGPseudoSync photo(&images, &buffers, "photo", jpegStills()->photo);
    ASSERT_TRUE(photo.isReady());
    EXPECT_TRUE(photo.supportsReducedDecode());
    double y = 0, x = 0;
    // The vertical factor comes out first. For the preview the result is full size over preview
    // size, 3000 / 1440 and 4000 / 1920, both about 2.083. At full resolution the given factors
    // come back unchanged.
    ASSERT_EQ(kTROk, photo.reducedSourceScale(6, 1.0, 1.0, &y, &x));
    EXPECT_DOUBLE_EQ(3000.0 / 1440.0, y);
    EXPECT_DOUBLE_EQ(4000.0 / 1920.0, x);
    ASSERT_EQ(kTROk, photo.reducedSourceScale(1, 0.5, 0.25, &y, &x));
    EXPECT_EQ(0.5, y);
    EXPECT_EQ(0.25, x);

    int32_t width = 0;
    ASSERT_EQ(kTROk, fetch(photo, 6, 8, 6, false, &width));
    EXPECT_EQ(1920, width);
    // The same still again comes from the decode thread's cache.
    const uint64_t decodes = jpegDecodeCount();
    // Asking for both eyes after a one-eyed request must also be served from the cache, so the
    // stereo flag does not make it a different still.
    ASSERT_EQ(kTROk, fetch(photo, 6, 8, 6, true, &width));
    EXPECT_EQ(decodes, jpegDecodeCount());
    // Another resolution of the same file is a different still for the cache and costs exactly one
    // more decode.
    ASSERT_EQ(kTROk, fetch(photo, 6, 8, 1, false, &width));
    EXPECT_EQ(4000, width);
    EXPECT_EQ(decodes + 1, jpegDecodeCount());

    TRMediaPlayerImporterJPEGTurboJPEGPseudoSync plain(&images, &buffers, "plain", jpegStills()->plain);
    EXPECT_FALSE(plain.supportsReducedDecode());
    // The two refusals differ: resolution 6 is valid but this file has no preview, while 3 is not
    // an accepted resolution for any file.
    EXPECT_EQ(kTRFailed, fetch(plain, 6, 8, 6, false));
    EXPECT_EQ(kTRBadArgument, fetch(plain, 6, 8, 3, false));

    // A request decodes the file its node names, whatever the importer probed.
    for (const std::string& file : {jpegStills()->photo, std::string()}) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync named;
        named.fileName = file;
        // This importer probed the 320-wide still, so a width of 4000 below can come only from the
        // name in the node.
        ASSERT_EQ(kTROk, plain.requestFrame(&named, 6, 0, 8, 1, false));
        EXPECT_EQ(file.empty() ? kTRCannotOpen : kTROk, plain.waitForFrame()) << file;
        if (named.leftEyeImage) named.leftEyeImage->getWidth(&width);
        if (!file.empty()) {
            EXPECT_EQ(4000, width);
        }
        giveBackJpegImages(images, named);
    }

    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
    node.fileName = jpegStills()->plain;
    ASSERT_EQ(kTROk, plain.requestFrame(&node, 6, 0, 8, 1, false));
    // The first request has not been collected by waitForFrame yet, and an importer takes one
    // request at a time. The second is refused even if the decode has already finished.
    EXPECT_EQ(kTRFailed, plain.requestFrame(&node, 6, 0, 8, 1, false));
    // Shutting down does not lose the outstanding request: the wait that follows still reports
    // success, and the node's images still have to be given back.
    EXPECT_EQ(kTROk, plain.shutdown());
    EXPECT_EQ(kTROk, plain.waitForFrame());
    giveBackJpegImages(images, node);

    // The probe runs in the constructor, so a missing file shows in isReady() at once and later
    // requests are turned away with kTRNotValid.
    TRMediaPlayerImporterJPEGTurboJPEGPseudoSync missing(&images, &buffers, "missing", jpegStills()->dir.file("x.jpg"));
    EXPECT_FALSE(missing.isReady());
    EXPECT_EQ(kTRNotValid, fetch(missing, 6, 8, 1, false));
}

// Stands in for a renderer: it supplies both pools and notes each image that the importer hands
// over. The lock guards arrivals and frames, which are filled by the importer's call and read by
// the test. The two vectors grow together, so the same index means the same image.
class JpegRecordingRenderer : public TRMediaPlayerRendererVisualInterface,
                              public TRMediaPlayerRendererVisualImportTargets {
public:
    JpegRecordingRenderer() : pool(this) {}
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return &buffers; }
    TRStatus submitImageToOriginator(TRMediaPlayerImageAsyncPipeline* image) override {
        std::lock_guard<std::mutex> hold(lock);
        int32_t w = 0;
        // The key, width and frame number are copied out before releaseImage, since the image
        // belongs to the pool again after that call.
        image->getWidth(&w);
        arrivals.push_back({image->getKey(), w});
        frames.push_back(image->frameNumber);
        pool.releaseImage(image);
        return kTROk;
    }
    TRStatus postFrameCancel(const std::set<uint32_t>&) override { return kTROk; }
    size_t count() {
        std::lock_guard<std::mutex> hold(lock);
        return arrivals.size();
    }
    std::mutex lock;
    std::vector<std::pair<std::string, int32_t>> arrivals;
    std::vector<uint32_t> frames;
    TRMediaPlayerImageManager pool;
    TRMediaPlayerSampleBufferManager buffers;
};

TEST(JpegAsyncImporter, StartsWithARendererOrBothPools) {
    TRMediaPlayerImageManager images{nullptr};
    TRMediaPlayerSampleBufferManager buffers;
    struct Case {
        TRMediaPlayerImageManager* images;
        TRMediaPlayerSampleBufferManager* buffers;
        // Either both pools or a renderer that supplies them is needed to start. One pool without
        // the other fails just like none at all.
        TRStatus started;
    } cases[] = {{&images, &buffers, kTROk}, {&images, nullptr, kTROutOfMemory}, {nullptr, nullptr, kTROutOfMemory}};
    for (const Case& c : cases) {
        TRMediaPlayerImporterJPEGTurboJPEGAsync importer(c.images, c.buffers, "photo", jpegStills()->photo);
        // Probing needs only the file, so the importer is ready even without pools. The lack of
        // them shows in start().
        ASSERT_TRUE(importer.isReady());
        EXPECT_EQ(c.started, importer.start()) << bool(c.images) << bool(c.buffers);
        // A still has the single frame 0, and the range check does not depend on whether start()
        // succeeded.
        EXPECT_EQ(kTROk, importer.checkFrameRange(0, 0));
        EXPECT_EQ(kTRNotSupported, importer.wakeDecoder(1));
    }
    // An importer whose probe failed answers 1 to everything.
    TRMediaPlayerImporterJPEGTurboJPEGAsync missing(&images, &buffers, "missing", jpegStills()->dir.file("x.jpg"));
    ASSERT_FALSE(missing.isReady());
    double y = 0, x = 0;
    EXPECT_EQ(kTRNotValid, missing.reducedSourceScale(1, 1.0, 1.0, &y, &x));
    EXPECT_EQ(kTRNotValid, missing.start());
    EXPECT_EQ(kTRNotValid, missing.checkFrameRange(0, 0));
    EXPECT_EQ(kTRNotValid, missing.wakeDecoder(1));
}

TEST(JpegAsyncImporter, DeliversBothViewsAndDropsCancelled) {
    JpegRecordingRenderer renderer;
    TRMediaPlayerImporterJPEGTurboJPEGAsync importer(&renderer, "photo", jpegStills()->photo);
    ASSERT_TRUE(importer.isReady());
    EXPECT_TRUE(importer.supportsReducedDecode());
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties early;
    // Records are accepted only between start and stop, and an early one is refused rather than
    // kept for later.
    EXPECT_EQ(kTRNotRunning, importer.submit(std::move(early)));
    ASSERT_EQ(kTROk, importer.start());

    auto record = [&](bool stereo) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r;
        r.FileName = jpegStills()->photo;
        r.CSpc = 6;
        r.BD = 8;
        r.DecodeRes = 6;
        r.Stereo = stereo;
        return r;
    };
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties first = record(true);
    // The source frame and the frame number get different values, 7 and 3, so the check on the
    // recorded frame can tell which of them was carried over.
    first.SrcFrameIndex = 7;
    first.frameNumber = 3;
    // The keys have to be read before the record is moved into submit, as its contents cannot be
    // relied on afterwards.
    const std::string leftKey = guidToString(first.leftImageKey), rightKey = guidToString(first.rightImageKey);
    ASSERT_EQ(kTROk, importer.submit(std::move(first)));
    ASSERT_EQ(kTROk, importer.wake(1));
    ASSERT_TRUE(kztest::eventually([&] { return renderer.count() == 2; }, 60000));
    {
        std::lock_guard<std::mutex> hold(renderer.lock);
        // The right view is delivered before the left one, so arrivals[0] and frames[0] both
        // describe the right eye.
        EXPECT_EQ(rightKey, renderer.arrivals[0].first);
        EXPECT_EQ(leftKey, renderer.arrivals[1].first);
        EXPECT_EQ(1920, renderer.arrivals[1].second);
        // The second view carries the source frame as its frame number.
        EXPECT_EQ(7u, renderer.frames[0]);
    }
    // A cancelled record never reaches the originator.
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties dropped = record(false);
    const std::string droppedKey = dropped.getKey();
    ASSERT_EQ(kTROk, importer.submit(std::move(dropped)));
    // The cancel comes between submit and wake and names the record by its key, read above before
    // the move. The queue must be empty straight after the call.
    ASSERT_EQ(kTROk, importer.cancel({droppedKey}));
    EXPECT_FALSE(importer.hasPendingRequests());
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties last = record(false);
    ASSERT_EQ(kTROk, importer.submit(std::move(last)));
    ASSERT_EQ(kTROk, importer.wake(2));
    // Two stereo views and one single view make three arrivals; the cancelled record adds none.
    ASSERT_TRUE(kztest::eventually([&] { return renderer.count() == 3; }, 60000));
    EXPECT_EQ(kTROk, importer.stop(1));
}

}  // namespace
