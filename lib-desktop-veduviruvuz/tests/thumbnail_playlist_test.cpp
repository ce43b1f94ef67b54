// Thumbnail play lists: building from documents and media files on the shared
// render controller, rendering into 32-bit RGB images, and the copy of engine
// images of every layout.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "engine/render/image/image.h"
#include "lib-desktop-veduviruvuz/thumbnail_playlist.h"
#include "sdk-core/msgbus/json.h"
#include "testsupport/testsupport.h"
#include "thumbnail_fixtures.h"

namespace {

// ---- engine image to RGB32

struct Layout {
    const char* name;
    uint32_t format, depth, alpha;
};

// Writes one pixel of the interleaved formats: red, green, blue (0..1) at the
// format's positions, alpha opaque.
void putPixel(TRMediaPlayerImage* image, const Layout& l, int x, int y, double r, double g, double b) {
    void* pixels = nullptr;
    int32_t rowBytes = 0;
    ASSERT_EQ(kTROk, image->getPixelsForWriting(&pixels, nullptr));
    ASSERT_EQ(kTROk, image->getRowBytes(&rowBytes));
    static const std::map<uint32_t, std::array<int, 4>> order = {
        {2, {0, 1, 2, -1}}, {3, {0, 1, 2, 3}}, {4, {1, 2, 3, 0}}, {5, {2, 1, 0, -1}}, {6, {2, 1, 0, 3}}, {7, {3, 2, 1, 0}}};
    const auto& o = order.at(l.format);
    const int samples = (o[3] >= 0 ? 4 : 3);
    const uint32_t top = (1u << l.depth) - 1;
    auto* row = static_cast<uint8_t*>(pixels) + size_t(y) * size_t(rowBytes);
    const double values[4] = {r, g, b, 1.0};
    for (int c = 0; c < 4; ++c) {
        if (o[c] < 0) continue;
        const uint32_t v = uint32_t(values[c] * top + 0.5);
        if (l.depth == 8) {
            row[x * samples + o[c]] = uint8_t(v);
        } else {
            row[(x * samples + o[c]) * 2] = uint8_t(v & 0xff);
            row[(x * samples + o[c]) * 2 + 1] = uint8_t(v >> 8);
        }
    }
}

// Every interleaved layout keeps its colours, including those whose bytes a
// plain four-byte copy would misread (three-byte pixels, other channel orders,
// deep samples), and bottom-up rows come out the right way up.
TEST(ThumbnailImageCopy, EveryInterleavedLayoutKeepsItsColours) {
    const Layout layouts[] = {
        {"BGRA 8", 6, 8, 1},   {"RGB 8", 2, 8, 0},   {"RGBA 8", 3, 8, 1},  {"ARGB 8", 4, 8, 1},
        {"BGR 8", 5, 8, 0},    {"ABGR 8", 7, 8, 1},  {"RGB 16", 2, 16, 0}, {"BGRA 10", 6, 10, 1},
        {"RGBA 12", 3, 12, 1},
    };
    for (const Layout& l : layouts) {
        for (int order : {1, 2}) {
            SCOPED_TRACE(std::string(l.name) + (order == 2 ? " bottom-up" : ""));
            TRMediaPlayerImage image;
            ASSERT_EQ(kTROk, image.configureSquarePixels(3, 2, l.format, l.depth, l.alpha));
            ASSERT_EQ(kTROk, image.setRowOrder(order));
            // Stored row 0: red, green, blue; stored row 1: white, black, grey.
            putPixel(&image, l, 0, 0, 1, 0, 0);
            putPixel(&image, l, 1, 0, 0, 1, 0);
            putPixel(&image, l, 2, 0, 0, 0, 1);
            putPixel(&image, l, 0, 1, 1, 1, 1);
            putPixel(&image, l, 1, 1, 0, 0, 0);
            putPixel(&image, l, 2, 1, 0.5, 0.5, 0.5);
            QImage out;
            ASSERT_TRUE(engineImageToRgb32(image, &out));
            ASSERT_EQ(QImage::Format_RGB32, out.format());
            ASSERT_EQ(QSize(3, 2), out.size());
            const int top = order == 2 ? 1 : 0, bottom = 1 - top;
            EXPECT_EQ(qRgb(255, 0, 0), out.pixel(0, top));
            EXPECT_EQ(qRgb(0, 255, 0), out.pixel(1, top));
            EXPECT_EQ(qRgb(0, 0, 255), out.pixel(2, top));
            EXPECT_EQ(qRgb(255, 255, 255), out.pixel(0, bottom));
            EXPECT_EQ(qRgb(0, 0, 0), out.pixel(1, bottom));
            EXPECT_NEAR(128, qRed(out.pixel(2, bottom)), 1);
            EXPECT_EQ(qRed(out.pixel(2, bottom)), qBlue(out.pixel(2, bottom)));
        }
    }
}

TEST(ThumbnailImageCopy, YCbCrIsConvertedAndAnImageWithoutPixelsIsRefused) {
    // Mid-grey 4:2:0: luma 126, chroma neutral.
    TRMediaPlayerImage yuv;
    ASSERT_EQ(kTROk, yuv.configureSquarePixels(4, 4, 11, 8, 0));
    void* pixels = nullptr;
    size_t capacity = 0;
    ASSERT_EQ(kTROk, yuv.getPixelsForWriting(&pixels, &capacity));
    std::memset(pixels, 128, size_t(yuv.getPixelDataSize()));
    std::memset(pixels, 126, 16);
    QImage out;
    ASSERT_TRUE(engineImageToRgb32(yuv, &out));
    ASSERT_EQ(QSize(4, 4), out.size());
    const QRgb p = out.pixel(3, 3);
    EXPECT_NEAR(qRed(p), qGreen(p), 2);
    EXPECT_NEAR(qGreen(p), qBlue(p), 2);
    EXPECT_GT(qRed(p), 90);
    EXPECT_LT(qRed(p), 170);

    const QImage untouched(1, 1, QImage::Format_RGB32);
    QImage kept = untouched;
    TRMediaPlayerImage empty;
    EXPECT_FALSE(engineImageToRgb32(empty, &kept));
    EXPECT_EQ(untouched, kept);
}

// ---- play lists on the shared controller

class ThumbnailPlaylists : public ::testing::Test {
protected:
    static void SetUpTestSuite() { thumbtest::prepareEngine(); }
    void TearDown() override { releaseThumbnailRenderController(); }
};

TEST_F(ThumbnailPlaylists, DocumentProblemsArePrintedAndBuildNothing) {
    const struct {
        std::string document, printed;
    } cases[] = {
        {"{not json", "Error parsing json dump:\n\n{not json\n"},
        {R"({"version":1,"playlist_interpretation_method":"reinterpret"})",
         "Error finding top level JSON object - key:playlist\n"},
        {R"({"playlist_interpretation_method":"reinterpret","playlist":{}})",
         "Error finding top level JSON object - key:version\n"},
        {R"({"version":2,"playlist_interpretation_method":"reinterpret","playlist":{}})",
         "Error - invalid version in top level object - version:2\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        std::unique_ptr<ThumbnailPlaylist> built = ThumbnailPlaylist::fromDocument(c.document, 300, 150);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(nullptr, built) << c.document;
        EXPECT_EQ(c.printed, printed) << c.document;
    }
    EXPECT_EQ(nullptr, ThumbnailPlaylist::fromMediaFile("/nonexistent/clip.mp4", 300, 150));
}

// Two lists on the one controller: each render re-targets it, and each frame
// comes out at the format its source suggests, not the thumbnail size asked.
TEST_F(ThumbnailPlaylists, ListsShareTheControllerAndRenderAtTheirSourceFormat) {
    const std::string hd = thumbtest::hdClip(), small = thumbtest::fourThreeClip();
    REQUIRE_THUMB_CLIP(hd);
    REQUIRE_THUMB_CLIP(small);
    std::unique_ptr<ThumbnailPlaylist> wide = ThumbnailPlaylist::fromMediaFile(hd, 300, 150);
    std::unique_ptr<ThumbnailPlaylist> square = ThumbnailPlaylist::fromMediaFile(small, 300, 150);
    ASSERT_TRUE(wide && square);
    QImage a, b, c;
    ASSERT_TRUE(wide->renderFrame(10, &a));
    ASSERT_TRUE(square->renderFrame(10, &b));
    ASSERT_TRUE(wide->renderFrame(10, &c));
    EXPECT_EQ(QSize(1920, 1080), a.size());
    EXPECT_EQ(QSize(640, 480), b.size());
    EXPECT_EQ(QImage::Format_RGB32, a.format());
    EXPECT_EQ(a, c);

    QImage untouched;
    EXPECT_FALSE(wide->renderFrame(-1, &untouched));
    EXPECT_TRUE(untouched.isNull());

    // Releasing one list leaves the other able to render; so does letting the
    // controller go while a list still uses it, and the next build makes a new one.
    square.reset();
    releaseThumbnailRenderController();
    QImage d;
    ASSERT_TRUE(wide->renderFrame(20, &d));
    EXPECT_EQ(QSize(1920, 1080), d.size());
    std::unique_ptr<ThumbnailPlaylist> again = ThumbnailPlaylist::fromMediaFile(small, 300, 150);
    ASSERT_TRUE(again);
    QImage e;
    ASSERT_TRUE(again->renderFrame(10, &e));
    EXPECT_EQ(b, e);
}

// Without a video first, the size asked chooses the aspect: 4:3 when its
// width over its height is 1 in whole numbers (a 16:9 size too), else 16:9.
TEST_F(ThumbnailPlaylists, AStillTakesItsAspectFromTheSizeAsked) {
    const std::string photo = thumbtest::fixtureStill();
    REQUIRE_THUMB_CLIP(photo);
    const std::string document =
        R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,)"
        R"("video_tracks":{"0":{"version":1,"has_attached_audio_track":"false","entries":[{"version":1,)"
        R"("type":"still_image_set","point_in_seconds":0,"playback_duration_seconds":1,)"
        R"("frame_duration_seconds":1,"file_path_sequence_explicit":[")" + photo + R"("]}]}}}})";
    const struct {
        uint32_t width, height;
        int aspectWidth, aspectHeight;
    } cases[] = {{400, 300, 4, 3}, {300, 150, 16, 9}, {640, 360, 4, 3}};
    for (const auto& c : cases) {
        std::unique_ptr<ThumbnailPlaylist> list = ThumbnailPlaylist::fromDocument(document, c.width, c.height);
        ASSERT_TRUE(list) << c.width << "x" << c.height;
        QImage image;
        ASSERT_TRUE(list->renderFrame(0, &image));
        EXPECT_NEAR(double(c.aspectWidth) / c.aspectHeight, double(image.width()) / image.height(), 0.02)
            << c.width << "x" << c.height << " gave " << image.width() << "x" << image.height();
    }
}

// A page names a file whose name is not UTF-8 as the bus carries it (each such
// byte as U+F700 + byte): the list opens the file by its own bytes.
TEST_F(ThumbnailPlaylists, AFileNamedAsThePageHasItOpensByItsOwnBytes) {
    const std::string photo = thumbtest::fixtureStill();
    REQUIRE_THUMB_CLIP(photo);
    kztest::TempDir dir;
    const std::string latin1 = dir.file("\xC9t\xE9.JPG");
    std::filesystem::copy_file(photo, latin1);
    const std::string document =
        R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,)"
        R"("video_tracks":{"0":{"version":1,"has_attached_audio_track":"false","entries":[{"version":1,)"
        R"("type":"still_image_set","point_in_seconds":0,"playback_duration_seconds":1,)"
        R"("frame_duration_seconds":1,"file_path_sequence_explicit":[")" +
        KXMessageBus::jsonWireText(latin1) + R"("]}]}}}})";
    std::unique_ptr<ThumbnailPlaylist> list = ThumbnailPlaylist::fromDocument(document, 400, 300);
    ASSERT_TRUE(list);
    QImage image;
    EXPECT_TRUE(list->renderFrame(0, &image));
}

// Two plug-ins' thumbnail threads render through the one controller at once:
// neither re-targets it under the other's render.
TEST_F(ThumbnailPlaylists, TwoThreadsRenderTheirOwnListsAtOnce) {
    const std::string hd = thumbtest::hdClip(), small = thumbtest::fourThreeClip();
    REQUIRE_THUMB_CLIP(hd);
    REQUIRE_THUMB_CLIP(small);
    std::unique_ptr<ThumbnailPlaylist> lists[] = {ThumbnailPlaylist::fromMediaFile(hd, 300, 150),
                                                  ThumbnailPlaylist::fromMediaFile(small, 300, 150)};
    ASSERT_TRUE(lists[0] && lists[1]);
    QImage alone[2];
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(lists[i]->renderFrame(5, &alone[i]));
    constexpr int kRounds = 3;
    QImage together[2][kRounds];
    bool rendered[2][kRounds] = {};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            for (int r = 0; r < kRounds; ++r) rendered[i][r] = lists[i]->renderFrame(5, &together[i][r]);
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 2; ++i)
        for (int r = 0; r < kRounds; ++r) {
            ASSERT_TRUE(rendered[i][r]) << i << " " << r;
            EXPECT_EQ(alone[i], together[i][r]) << i << " " << r;
        }
}

}  // namespace
