// The renditions a video site gets, from real photos and clips made by ffmpeg.
#include <gtest/gtest.h>

#include "share_worker_fixture.h"
#include "testsupport/log_capture.h"
#include "testsupport/media/media_fixtures.h"

using namespace kxshare;

namespace {

class RenditionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe"))
            return;
        s_dir = new kztest::TempDir;
        bool ok = true;
        const std::pair<int, int> videos[] = {{1280, 720}, {3840, 2880}, {3840, 2160}, {1080, 1920}};
        for (auto [w, h] : videos)
            ok = ok && kztest::makeTestMp4(video(w, h), 0.1, w, h, 10, false);
        const std::pair<int, int> photos[] = {{1600, 1200}, {1280, 720}, {1920, 1440}};
        for (auto [w, h] : photos)
            ok = ok && kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + std::to_string(w) + "x" +
                                        std::to_string(h), "-frames:v", "1", jpeg(w, h)});
        s_ready = ok;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe")) {
            kztest::reportMissingTool("ffmpeg");
            GTEST_SKIP() << "ffmpeg missing";
        }
        ASSERT_TRUE(s_ready);
    }
    static std::string video(int w, int h) { return s_dir->file(std::to_string(w) + "x" + std::to_string(h) + ".mp4"); }
    static std::string jpeg(int w, int h) { return s_dir->file(std::to_string(w) + "x" + std::to_string(h) + ".jpg"); }

    // The one rendition of a single medium for the destination.
    static std::shared_ptr<MediaFile> rendition(int destination, const ShareMediaRecord& record, int* result,
                                                std::shared_ptr<SimpleUploadItem>* itemOut = nullptr) {
        auto item = std::make_shared<SimpleUploadItem>(destination, "t", "", "", "", 0, record);
        item->setBitrate(8000000);
        KXSharePluginInterface worker(destination, [](int) { return nullptr; });
        MediaFileList files{nullptr};
        *result = worker.getAndFillDerivativeList(item, &files, nullptr);
        if (itemOut)
            *itemOut = item;
        EXPECT_LE(files.size(), 1u);
        EXPECT_EQ(files, item->getMediaFiles());
        return files.empty() ? nullptr : files[0];
    }

    static kztest::TempDir* s_dir;
    static bool s_ready;
};

kztest::TempDir* RenditionsTest::s_dir = nullptr;
bool RenditionsTest::s_ready = false;

TEST_F(RenditionsTest, SizesEachKindOfMediumForTheVideoSites) {
    struct Case {
        const char* what;
        int destination;
        int type;
        std::vector<std::string> paths;
        std::string rotation;
        int width, height, derivative, bitRate;
        const char* format;
        int needsTranscode;
    } cases[] = {
        {"photo as it is", kShareYouTube, kMediaType_Photo, {jpeg(1600, 1200)}, "none", 1920, 1080,
         kDerivativeType_Image, 0, "source", 0},
        {"rotated photo", kShareFacebook, kMediaType_Photo, {jpeg(1600, 1200)}, "90", 1600, 1200,
         kDerivativeType_Image, 0, "source", 1},
        {"4:3 burst", kShareYouTube, kMediaType_Burst, {jpeg(1920, 1440), jpeg(1920, 1440)}, "none", 1440, 1080,
         kDerivativeType_Video, 20000000, "high_res_proxy_mp4", 1},
        {"16:9 time lapse lower than the target", kShareYouTube, kMediaType_TimeLapse, {jpeg(1280, 720)}, "none",
         1280, 720, kDerivativeType_Video, 20000000, "high_res_proxy_mp4", 1},
        {"4:3 video", kShareYouTube, kMediaType_Video, {video(3840, 2880)}, "none", 1440, 1080,
         kDerivativeType_Video, 8000000, "source", 0},
        {"720p video", kShareYouTube, kMediaType_LoopedVideo, {video(1280, 720)}, "none", 1280, 720,
         kDerivativeType_Video, 8000000, "source", 0},
        {"16:9 4K video", kShareFacebook, kMediaType_TimeLapseVideo, {video(3840, 2160)}, "none", 1920, 1080,
         kDerivativeType_Video, 8000000, "source", 0},
        // Fitted inside 1920 x 1080, not stretched to it.
        {"portrait video", kShareYouTube, kMediaType_Video, {video(1080, 1920)}, "180", 608, 1080,
         kDerivativeType_Video, 8000000, "source", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShareMediaRecord record(c.paths, c.type);
        record.rotation = c.rotation;
        int result = -1;
        std::shared_ptr<SimpleUploadItem> item;
        std::shared_ptr<MediaFile> file = rendition(c.destination, record, &result, &item);
        EXPECT_EQ(0, result);
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(c.width, file->getWidth());
        EXPECT_EQ(c.height, file->getHeight());
        EXPECT_EQ(c.derivative, file->getDerivativeType());
        EXPECT_EQ(c.bitRate, file->getBitrate());
        EXPECT_EQ(c.format, file->getMediumFormat());
        EXPECT_EQ(c.needsTranscode, file->needsTranscode());
        EXPECT_EQ(c.rotation, file->getRotation());
        EXPECT_EQ(item, file->getParentItem());
    }
}

TEST_F(RenditionsTest, ACameraClipWithTelemetryNeedsATranscode) {
    const std::string clip = kzmedia::cameraClip();
    ASSERT_FALSE(clip.empty());
    const std::string probed = kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "stream=width,height", "-of", "csv=p=0", clip})
                                   .output;
    int width = 0, height = 0;
    ASSERT_EQ(2, sscanf(probed.c_str(), "%d,%d", &width, &height)) << probed;
    ASSERT_LT(height, 1080);  // lower than the target: kept as it is
    for (const std::string telemetry : {"", "{\"gauges\":[]}"}) {
        ShareMediaRecord record({clip}, kMediaType_Video);
        record.telemetryJSON = telemetry;
        int result = -1;
        std::shared_ptr<MediaFile> file = rendition(kShareYouTube, record, &result);
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(width, file->getWidth());
        EXPECT_EQ(height, file->getHeight());
        EXPECT_EQ(telemetry, file->getTelemetryJson());
        EXPECT_EQ(telemetry.empty() ? 0 : 1, file->needsTranscode());
    }
}

TEST_F(RenditionsTest, AMissingFirstFileFailsTheItemAndMakesNothing) {
    LogCapture log;
    int result = -1;
    std::shared_ptr<SimpleUploadItem> item;
    EXPECT_EQ(nullptr, rendition(kShareYouTube, ShareMediaRecord({s_dir->file("none.mp4")}, kMediaType_Video),
                                 &result, &item));
    EXPECT_EQ(kUploadError_UnsupportedMediaType, result);
    EXPECT_EQ(kUploadStatus_Error, item->getState());
    EXPECT_EQ(kUploadError_FileNotFound, item->getLastError());
    EXPECT_TRUE(log.contains("Could not create mediaFile for item [" + s_dir->file("none.mp4") + "]"));
    // A session file has no rendition either.
    EXPECT_EQ(nullptr, rendition(kShareYouTube, ShareMediaRecord({jpeg(1280, 720)}, kMediaType_SessionFile),
                                 &result));
    EXPECT_EQ(kUploadError_UnsupportedMediaType, result);
}

TEST_F(RenditionsTest, ACollectionGetsOneRenditionPerMemberAndCloudItemsAskTheDestination) {
    auto collection = std::make_shared<MediaUploadCollection>(kShareYouTube, "c", 0, "", "");
    for (const std::string& path : {video(1280, 720), s_dir->file("none.mp4"), jpeg(1600, 1200)})
        collection->addItem(std::make_shared<SimpleUploadItem>(kShareYouTube, "t", "", "", "", 0,
                                                               ShareMediaRecord({path}, path.back() == 'g' ? 0 : 1)));
    KXSharePluginInterface site(kShareYouTube, [](int) { return nullptr; });
    MediaFileList files;
    // The missing member fails; the others still get theirs, in member order.
    EXPECT_EQ(kUploadError_UnsupportedMediaType, site.getAndFillDerivativeList(collection, &files, nullptr));
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ(collection->getItem(0), files[0]->getParentItem());
    EXPECT_EQ(collection->getItem(2), files[1]->getParentItem());

    FakeWorker cloud(kShareKavex);
    auto derivative = std::make_shared<MediaFile>(kDerivativeType_Video, 1, 1, 1, "proxy_mp4");
    cloud.destination->setDerivativeList({derivative});
    auto cloudItem = std::make_shared<KavexUploadItem>(kShareKavex, "t", "", "", "", "", 0,
                                                       ShareMediaRecord({video(1280, 720)}, 1));
    EXPECT_EQ(0, cloud.worker->getAndFillDerivativeList(cloudItem, &files, nullptr));
    EXPECT_EQ(MediaFileList{derivative}, files);
}

}  // namespace
