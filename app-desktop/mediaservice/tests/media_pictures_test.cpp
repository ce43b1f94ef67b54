/*
 * Sends photos through the media service, or straight to PhotoThumbnailer, and checks the pictures
 * that come out: by PSNR against a reference made with ffmpeg, by average colour, or by the return
 * code. Service calls answer through an Answers object, which the tests read as soon as the call
 * returns, so an answer has to arrive before that. Each test works in its own temporary folder,
 * which holds photos, database and cache alike, and is skipped when a needed external program is
 * absent.
 */
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <filesystem>

#include "app-desktop/mediaservice/media_service.h"
#include "app-desktop/mediaservice/photo_thumbnailer.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;
namespace fs = std::filesystem;

namespace {

// Keeps the latest answer of each kind, overwriting the one before, so a test must look at it
// before it makes the next call.
struct Answers : KXMediaServiceCallbackDummy {
    void onMediaAdded(int code, const Media& m, const std::string&) override {
        addedCode = code;
        added = m;
    }
    void onMediaUpdatedWithReason(int code, const MediaList& m, const std::string&) override {
        updatedCode = code;
        updated = m;
    }
    // -99 is none of the codes expected below (0 and 4), so a first callback that never comes
    // fails the comparison instead of passing as success.
    int addedCode = -99, updatedCode = -99;
    Media added;
    MediaList updated;
};

// The -y switch lets ffmpeg overwrite an output that exists, which the first test needs because
// both of its cases write ref.png.
bool ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kztest::runCommand(argv).exitCode == 0;
}

// The picture's average colour as "r g b", each rounded to a multiple of 64.
std::string colour(const std::string& jpeg) {
    const std::string bytes = kztest::readFile(jpeg);
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    std::vector<unsigned char> rgb;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The header is read first because it gives the width and height that the pixel buffer is
    // sized from.
    bool ok = tj && tjDecompressHeader3(tj, data, bytes.size(), &w, &h, &sub, &space) == 0;
    if (ok) {
        // Three bytes per pixel with no padding: the pitch of 0 passed below tells TurboJPEG that
        // rows are packed, so w * h * 3 bytes are enough and a step of 3 stays on one channel.
        rgb.resize(size_t(w) * size_t(h) * 3);
        ok = tjDecompress2(tj, data, bytes.size(), rgb.data(), w, 0, h, TJPF_RGB, 0) == 0;
    }
    // Released ahead of the early return, so an unreadable picture frees the handle too.
    if (tj) tjDestroy(tj);
    if (!ok || rgb.empty()) return "unreadable";
    std::string out;
    for (size_t c = 0; c < 3; ++c) {
        double sum = 0;
        for (size_t i = c; i < rgb.size(); i += 3) sum += rgb[i];
        // Adding 32 before the whole-number division rounds to the nearest multiple of 64 and so
        // absorbs JPEG losses: 3 gives 35 / 64 * 64 = 0, 130 gives 162 / 64 * 64 = 128, and 254
        // gives 286 / 64 * 64 = 256, which is written as 255.
        const int v = int(sum / double(rgb.size() / 3) + 32) / 64 * 64;
        // Every channel is followed by a space, the last one too, so the expected texts end in a
        // space as well.
        out += std::to_string(v > 255 ? 255 : v) + " ";
    }
    return out;
}

KXMsgAddMediaReq addRequest(const std::string& path, const std::string& subtype = "", const std::string& parent = "") {
    KXMsgAddMediaReq r;
    r.setPath(path);
    r.setType("photo");
    r.setSubtype(subtype);
    r.setParentzemi(parent);
    return r;
}

}  // namespace

// An added photo gets one 480x270 picture, its main one, decoded in process;
// it agrees with ffmpeg's scale of the photo, and a 4:3 photo is cut to its
// middle band first.
TEST(MediaPictures, PhotoPictureMatchesFfmpeg) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    // The filter is ffmpeg's way to the same picture. A 640x480 photo has a 16:9 band of 640 * 9 /
    // 16 = 360 rows that starts at (480 - 360) / 2 = 60; the filter takes 359 rows from there.
    struct Case {
        const char* size;
        const char* filter;
    } cases[] = {
        {"1280x720", "scale=480:270"},
        {"640x480", "crop=640:359:0:60,scale=480:270"},
    };
    Answers answers;
    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    options.cacheFolder = dir.file("cache");
    // The answers object is declared earlier and so destroyed later, which keeps the two pointers
    // valid for the service's whole life. The options are moved from, so the paths have to be set
    // before this line.
    KXMediaService service(&answers, &answers, std::move(options));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string photo = dir.file(std::string(c.size) + ".jpg");
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", std::string("testsrc2=s=") + c.size, "-frames:v", "1", "-q:v", "2",
                            photo}));
        service.AddMedia(addRequest(photo));
        ASSERT_EQ(answers.addedCode, 0);
        const auto list = answers.added.getThumbnails();
        ASSERT_EQ(list.size(), 1u);
        const std::string picture = answers.added.getThumbnail().getUrl();
        // The file name puts the height first: a picture 480 wide and 270 high ends in _270x480.
        EXPECT_EQ(picture, dir.file("cache/" + answers.added.getZemi() + "_270x480.jpg"));
        EXPECT_EQ(list[0].getUrl(), picture);
        const std::string reference = dir.file("ref.png");
        ASSERT_TRUE(ffmpeg({"-i", photo, "-vf", c.filter, reference}));
        // Two different scalers and a JPEG encoding never give equal bytes, so the test asks for
        // likeness of at least 30 dB.
        EXPECT_GE(kztest::psnr(picture, reference), 30.0) << "ffmpeg compares pictures of one size only";
    }
    service.stop();
}

// Regenerating a burst's pictures spreads four over its members (newest
// first, the group's own photo last); swapping the main picture takes the
// given photo; an unknown item is answered with code 4.
TEST(MediaPictures, BurstSetAndSwappedPicture) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("exiftool")) GTEST_SKIP() << "tools missing";
    kztest::TempDir dir;
    const char* colours[] = {"red", "green", "blue", "yellow"};  // group, then members 1..3
    std::vector<std::string> photos;
    std::vector<std::string> dates = {"exiftool", "-q", "-overwrite_original"};
    for (int i = 0; i < 4; ++i) {
        photos.push_back(dir.file("p" + std::to_string(i) + ".jpg"));
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colours[i] + ":s=320x180", "-frames:v", "1",
                            photos.back()}));
        // -execute separates commands within one exiftool run, so it goes between photos and not
        // before the first.
        if (i > 0) dates.push_back("-execute");
        // The dates lie one second apart, from 12:00:00 for the group's photo to 12:00:03 for the
        // third member, which makes the order by age certain.
        dates.push_back("-ModifyDate=2016:05:06 12:00:0" + std::to_string(i));
        dates.push_back(photos.back());
    }
    ASSERT_EQ(kztest::runCommand(dates).exitCode, 0);
    Answers answers;
    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    options.cacheFolder = dir.file("cache");
    KXMediaService service(&answers, &answers, std::move(options));
    // The group goes in first, without a parent, because its zemi is needed as the parent of the
    // three members.
    service.AddMedia(addRequest(photos[0], "burst"));
    ASSERT_EQ(answers.addedCode, 0);
    const std::string group = answers.added.getZemi();
    for (int i = 1; i < 4; ++i) {
        service.AddMedia(addRequest(photos[size_t(i)], "burst", group));
        ASSERT_EQ(answers.addedCode, 0);
        EXPECT_TRUE(answers.added.getThumbnails().empty()) << "members get no pictures of their own";
    }

    KXMsgUpdateMediaReq update;
    update.setZemi(group);
    update.setGenerateThumbs(true);
    service.UpdateMedia(update);
    ASSERT_EQ(answers.updatedCode, 0);
    ASSERT_EQ(answers.updated.size(), 1u);
    const auto set = answers.updated[0].getThumbnails();
    ASSERT_EQ(set.size(), 4u);
    // Index n-1 (the group) at 0, then the oldest to the newest member.
    const char* expected[] = {"255 0 0 ", "0 128 0 ", "0 0 255 ", "255 255 0 "};
    for (size_t k = 0; k < 4; ++k) {
        // Four pictures lie a quarter apart, so the last one (k = 3) is at 0.75. The expected
        // green is 0 128 0 because ffmpeg's colour of that name has only half intensity.
        EXPECT_DOUBLE_EQ(set[k].getPosition(), 0.25 * double(k));
        EXPECT_EQ(colour(set[k].getUrl()), expected[k]) << k;
    }
    EXPECT_EQ(answers.updated[0].getThumbnail().getUrl(), set[0].getUrl());

    KXMsgSwapPhotoThumbReq swap;
    swap.setPath(photos[3]);
    swap.setParentzemi(group);
    service.SwapPhotoThumbnail(swap);
    ASSERT_EQ(answers.updatedCode, 0);
    // at() throws on an empty list and so fails the test, where an index would read past the end.
    const std::string main = answers.updated.at(0).getThumbnail().getUrl();
    EXPECT_EQ(colour(main), "255 255 0 ");
    // The path still names a good photo; only the parent changes, so the refusal can come from
    // nothing but the unknown item.
    swap.setParentzemi("../../outside");
    service.SwapPhotoThumbnail(swap);
    EXPECT_EQ(answers.updatedCode, 4);
    EXPECT_TRUE(answers.updated.empty());
    service.stop();
}

// A photo stored on its side (any of the Exif orientations) gets an upright
// picture: it agrees with ffmpeg's turn of the stored picture.
TEST(MediaPictures, PhotoPictureIsUpright) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string stored = dir.file("stored.jpg");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360", "-frames:v", "1", "-q:v", "2", stored}));
    // The upright picture of a 640x360 photo turned a quarter is 360x640: its middle band is cut.
    const char* const wide = "scale=480:270";
    // The band starts at row (640 - 480) / 2 = 80. It is 360 wide and 479 high and is scaled to
    // 480x270 without keeping its proportions.
    const char* const tall = "crop=360:479:0:80,scale=480:270";
    // Orientations 5 to 8 swap width and height and therefore use the tall filter. For example, 6
    // needs a quarter turn clockwise (transpose=1) and 8 one counterclockwise (transpose=2).
    const struct {
        int orientation;
        std::string filter;
    } cases[] = {{1, wide},
                 {2, std::string("hflip,") + wide},
                 {3, std::string("hflip,vflip,") + wide},
                 {4, std::string("vflip,") + wide},
                 {5, std::string("transpose=0,") + tall},
                 {6, std::string("transpose=1,") + tall},
                 {7, std::string("transpose=3,") + tall},
                 {8, std::string("transpose=2,") + tall}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        // An Exif block whose IFD0 holds only the orientation, in front of the stored picture.
        const std::string be16 = {char(0), char(c.orientation)};
        // The length of 18 is given because the text holds zero bytes, at the first of which a
        // plain C string would end. The six zeros after the orientation fill its four-byte value
        // field and then say that no further directory follows.
        const std::string tiff = std::string("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 18) + be16 +
                                 std::string(6, '\0');
        // The segment length counts its own two bytes, the six of the Exif mark and the 26 of the
        // block: 2 + 6 + 26 = 34. Only the low byte is computed, so the block has to stay small
        // enough for one byte.
        const std::string app1 = std::string("\xFF\xE1\0", 3) + char(2 + 6 + tiff.size()) + std::string("Exif\0\0", 6) + tiff;
        const std::string photo = dir.file("o" + std::to_string(c.orientation) + ".jpg");
        const std::string bytes = kztest::readFile(stored);
        // A JPEG must begin with its two-byte start marker, so the Exif segment goes in right
        // behind it.
        ASSERT_TRUE(kztest::writeFile(photo, bytes.substr(0, 2) + app1 + bytes.substr(2)));
        const std::string picture = dir.file("p" + std::to_string(c.orientation) + ".jpg");
        ASSERT_EQ(PhotoThumbnailer::createThumbnail(photo, picture), 0);
        const std::string reference = dir.file("r" + std::to_string(c.orientation) + ".png");
        // The reference is made from the stored picture without the Exif block, so the filter's
        // turn is the only one applied to it.
        ASSERT_TRUE(ffmpeg({"-i", stored, "-vf", c.filter, reference}));
        EXPECT_GE(kztest::psnr(picture, reference), 30.0);
    }
}

// A header that claims more than 400 million pixels and a file above 256 MiB
// are refused before their pictures or bytes are allocated.
TEST(MediaPictures, OversizedPhotosAreRefusedBeforeAllocation) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string small = dir.file("small.jpg");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", small}));
    std::string bytes = kztest::readFile(small);
    const size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Behind the two marker bytes come two of length and one of precision, so the height is at
    // offset 5 and the width at 7, high byte first. 0xFDE8 is 65000, which makes 4225 million
    // pixels.
    bytes[sof + 5] = bytes[sof + 7] = char(0xFD);  // 65000 x 65000
    bytes[sof + 6] = bytes[sof + 8] = char(0xE8);
    const std::string huge = dir.file("huge.jpg");
    ASSERT_TRUE(kztest::writeFile(huge, bytes));
    const std::string big = dir.file("big.jpg");
    ASSERT_TRUE(kztest::writeFile(big, kztest::readFile(small)));
    // The file still begins with a valid small picture and is one byte over the limit, so its size
    // is the only reason to refuse it.
    fs::resize_file(big, uint64_t(PhotoThumbnailer::kMaxFileBytes) + 1);  // sparse: no disk used
    for (const std::string& path : {huge, big}) {
        SCOPED_TRACE(path);
        // The bound is 64 << 20 = 67108864 bytes, far below both the 256 MiB file and the more
        // than 12 GB that 65000 x 65000 RGB pixels would take.
        EXPECT_EQ(kztest::runInBoundedChild(
                      [&] { return PhotoThumbnailer::createThumbnail(path, dir.file("out.jpg")); }, uint64_t(64) << 20),
                  7);
    }
}
