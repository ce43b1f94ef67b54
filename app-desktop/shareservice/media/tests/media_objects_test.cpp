// The share service's media objects: file kinds, video sources over chapter
// files with their maker settings, the photo Lumitag flag and the file factory.
#include <gtest/gtest.h>

#include "app-desktop/shareservice/media/file_io_factory.h"
#include "app-desktop/shareservice/media/kx_media.h"
#include "app-desktop/shareservice/media/lumitag_flag.h"
#include "app-desktop/shareservice/media/media_file_kind.h"
#include "quicktime/file_io.h"
#include "quicktime/movie_atoms.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace kxshare;
using namespace kzmedia;

// The rows cover ignored case, a misleading folder name, a known extension followed by another
// one, and names with no extension at all.
TEST(MediaFileKind, FinalExtensionDecides) {
    const struct {
        const char* path;
        int result, kind;
    } cases[] = {
        {"/media/DCIM/KAVX0001.MP4", 0, kKindMp4},
        {"/media/holiday.mov/GX010001.mp4", 0, kKindMp4},  // a folder's name is not the file's kind
        {"clip.MOV", 0, kKindMov},
        {"a.avi", 0, kKindAvi},
        {"a.mxf", 0, kKindMxf},
        {"a.mts", 0, kKindMts},
        {"a.m2ts", 0, kKindM2ts},
        {"a.M2T", 0, kKindM2t},
        {"photo.jpg", 0, kKindJpeg},
        {"photo.JPEG", 0, kKindJpeg},
        {"still.png", 3, 0},
        {"clip.mp4.part", 3, 0},
        {"/media/clips.mov/README", 3, 0},
        {"", 3, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows that a refused name really sets kind to 0 and does not just leave
        // it alone.
        int kind = -1;
        EXPECT_EQ(getMediaFileKind(c.path, &kind), c.result) << c.path;
        EXPECT_EQ(kind, c.kind) << c.path;
    }
}

// The clips are real movies encoded during the test, so ffmpeg with libx264 and AAC has to be
// present. GoogleTest builds a new fixture for each test, so the tests can reuse the same file
// names.
class VideoSourceTest : public ::testing::Test {
protected:
    // A short 64x48 clip at 29.97 frames per second with sound.
    std::string clip(const std::string& name, int frames, const std::string& size = "64x48") {
        const std::string path = dir.file(name);
        // The time limit ends the sine source, which would otherwise run on. Thirty frames last
        // 1.001 seconds and get 1.002: the spare millisecond keeps the limit from cutting the last
        // frame, while -frames:v holds the count exact.
        const std::string seconds = std::to_string(frames * 1001.0 / 30000.0 + 0.001);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30000/1001", "-f", "lavfi", "-i",
                            "sine=sample_rate=48000", "-frames:v", std::to_string(frames), "-t", seconds, "-c:v",
                            "libx264", "-preset", "ultrafast", "-c:a", "aac", path}));
        return path;
    }
    kztest::TempDir dir;
};

// Two chapters of equal format but different length, 30 and 45 frames, so that a swapped order or
// a chapter counted twice would show in the lists and totals.
TEST_F(VideoSourceTest, ChaptersOfOneRecordingAddUp) {
    const std::string a = clip("KAVX0001.MP4", 30), b = clip("KAVX0101.MP4", 45);
    auto source = createMediaVideoSource({a, b});
    ASSERT_TRUE(source);
    uint32_t total = 0;
    ASSERT_EQ(source->GetTotalFrameCount(&total), 0);
    EXPECT_EQ(total, 75u);
    std::vector<uint64_t> counts, sounds;
    ASSERT_EQ(source->GetFrameCounts(&counts), 0);
    EXPECT_EQ(counts, (std::vector<uint64_t>{30, 45}));
    EXPECT_NEAR(source->GetFrameRate(), 29.97, 0.001);
    EXPECT_NEAR(source->GetTotalDuration(), 75 * 1001.0 / 30000.0, 1e-9);
    ASSERT_EQ(source->GetSoundDurations(&sounds), 0);
    uint64_t totalSound = 0;
    ASSERT_EQ(source->GetTotalSoundDuration(&totalSound), 0);
    ASSERT_EQ(sounds.size(), 2u);
    // AAC is stored in whole packets, so the exact sound length does not follow from the frame
    // count; the test asks only that the longer chapter has more and that the total is the sum.
    EXPECT_GT(sounds[1], sounds[0]);
    EXPECT_EQ(totalSound, sounds[0] + sounds[1]);
    uint32_t width = 0, height = 0;
    ASSERT_EQ(source->GetDimensions(&width, &height), 0);
    EXPECT_EQ(width, 64u);
    EXPECT_TRUE(source->isKindOf(KXMediaVideo::kType) && source->isKindOf(KXMedia::kType));
    // Kinds match upwards only: a source is a video, but a plain video is not a source.
    EXPECT_FALSE(KXMediaVideo({a}).isKindOf(KXMediaVideoSource::kType));
    EXPECT_FALSE(source->IsMakerContent());
    EXPECT_FALSE(source->hasCameraMetadata());
    // Without maker content both texts are null pointers. That differs from a camera whose model
    // is unknown, which gives an empty name.
    EXPECT_EQ(source->GetFirmware(), nullptr);
    EXPECT_EQ(source->GetCameraModelName(), nullptr);

    // A copy opens the chapters again and has the same totals.
    std::unique_ptr<KXMedia> copy = source->copy();
    // The static_cast below relies on this check that the copy is a source.
    ASSERT_TRUE(copy && copy->isSource());
    uint32_t copiedTotal = 0;
    static_cast<KXMediaVideoSource&>(*copy).GetTotalFrameCount(&copiedTotal);
    EXPECT_EQ(copiedTotal, 75u);
}

// Each refusal has its own cause: no paths, another frame size, a missing chapter, content that is
// no movie, and a name of the wrong kind.
TEST_F(VideoSourceTest, RefusesWhatIsNotOneRecording) {
    const std::string a = clip("KAVX0001.MP4", 10);
    // Only the frame size differs from the first clip; codec, rate and length are the same, so the
    // refusal must come from the dimensions.
    const std::string other = clip("KAVX0101.MP4", 10, "80x48");
    // The extension is an accepted one, so the name check passes and the reader's Open has to
    // refuse the content.
    const std::string text = dir.file("notes.mp4");
    ASSERT_TRUE(kztest::writeFile(text, "not a movie"));
    // The same bytes as a clip that opens, so only the name can be the reason for the refusal
    // below.
    ASSERT_TRUE(kztest::writeFile(dir.file("copy.avi"), kztest::readFile(a)));
    EXPECT_FALSE(createMediaVideoSource({}));
    EXPECT_FALSE(createMediaVideoSource({a, other})) << "another frame size";
    EXPECT_FALSE(createMediaVideoSource({a, dir.file("missing.mp4")}));
    EXPECT_FALSE(createMediaVideoSource({text}));
    EXPECT_FALSE(openMovieReader(dir.file("copy.avi"))) << "only .mov and .mp4 are opened";
    EXPECT_TRUE(openMovieReader(a));

    // The source's reader can be moved onto a file the caller holds open.
    auto source = createMediaVideoSource({a});
    ASSERT_TRUE(source);
    TessarinQuickTime64Atom::FileIO file;
    ASSERT_EQ(file.Open(other), 0u);
    // A null file is refused with the reader's own code 3, not the 2 of a missing reader, and the
    // source can still be moved afterwards.
    EXPECT_EQ(source->OpenFile(nullptr), 3);
    ASSERT_EQ(source->OpenFile(&file), 0);
    uint32_t width = 0, height = 0;
    ASSERT_EQ(source->GetDimensions(&width, &height), 0);
    // The width now comes from the other clip, since dimensions are asked of the reader and not
    // stored at creation.
    EXPECT_EQ(width, 80u);
}

// Expected values are the decoded ones, mostly one above the raw code: metering code 2 gives 3 and
// ISO code 3 gives 4. In the second row bit 31 gives white balance 5, and the four-byte record
// leaves sharpness, ISO and media kind at 0. In the third, word 1 with bit 8 clear makes the
// colour neutral although bit 31 is clear, and the missing word 2 gives media kind 1.
TEST_F(VideoSourceTest, MakerSettingsAreDecoded) {
    const struct {
        const char* name;
        std::vector<uint32_t> words;
        size_t bytes;
        std::string fov;
        std::string firmware;
        bool clarisk, neutral, broadlens, lowLight;
        int whiteBalance, colorProfile, metering, sharpness, iso, fieldOfView, mediaKind;
        double ev;
        const char* model;
    } cases[] = {
        // word 0: Clarisk (bit 30), metering 2 (bits 17-18); word 1: EV code 12, white balance 2, ISO 3,
        // colour bit 8, sharpness 1, Broadlens (bit 5), low light (bit 4); word 2: media kind code 2.
        {"rich", {0x40040000u, 0x0002C770u, 2}, 12, "N", "HD9.01.01.51.00",
         true, false, true, true, 3, 2, 3, 2, 4, 3, 3, 1.0, "Kavex Zuno Cam 9"},
        {"first word only", {0x80000000u}, 4, "", "HD9.77.01.00.00",
         false, true, false, false, 5, 0, 1, 0, 0, 0, 0, 0.0, ""},
        {"settings give the field of view", {0, 0x00000004u}, 8, "", "HD5.01.02.00.00",
         false, true, false, false, 1, 1, 1, 1, 1, 3, 1, 0.0, "Kavex Zuno Cam 5"},
    };
    // Encoded once and copied for each row, so the rows differ only in the user data written into
    // them.
    const std::string base = clip("base.mp4", 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".mp4");
        ASSERT_TRUE(kztest::writeFile(path, kztest::readFile(base)));
        // The settings go into the movie's user data, so they pass through the real reader before
        // they are decoded.
        ASSERT_TRUE(rewriteMovie(path, "", [&](TessarinQuickTime64Atom::MovieAtom& m, uint64_t) {
            m.setUserData(makerUserData(c.firmware, c.words, c.bytes, c.fov));
        }));
        auto s = createMediaVideoSource({path});
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->IsMakerContent());
        EXPECT_EQ(s->hasCameraMetadata(), c.bytes > 0) << "the settings record";
        EXPECT_EQ(s->IsClariskOn(), c.clarisk);
        EXPECT_EQ(s->IsNeutralColor(), c.neutral);
        EXPECT_EQ(s->IsBroadlens(), c.broadlens);
        EXPECT_EQ(s->IsLowLight(), c.lowLight);
        int v = -1;
        EXPECT_EQ(s->GetWhiteBalance(&v), 0);
        EXPECT_EQ(v, c.whiteBalance) << "GetWhiteBalance";
        EXPECT_EQ(s->GetColorProfile(&v), 0);
        EXPECT_EQ(v, c.colorProfile) << "GetColorProfile";
        EXPECT_EQ(s->GetMeteringMode(&v), 0);
        EXPECT_EQ(v, c.metering) << "GetMeteringMode";
        EXPECT_EQ(s->GetSharpness(&v), 0);
        EXPECT_EQ(v, c.sharpness) << "GetSharpness";
        EXPECT_EQ(s->GetIsoLimit(&v), 0);
        EXPECT_EQ(v, c.iso) << "GetIsoLimit";
        EXPECT_EQ(s->GetFieldOfView(&v), 0);
        EXPECT_EQ(v, c.fieldOfView) << "GetFieldOfView";
        EXPECT_EQ(s->mediaKind(), c.mediaKind);
        EXPECT_DOUBLE_EQ(s->GetEvCompensation(), c.ev);
        // Checked with ASSERT because building a std::string from a null pointer is undefined.
        ASSERT_NE(s->GetFirmware(), nullptr);
        EXPECT_EQ(std::string(s->GetFirmware()), c.firmware);
        // An unknown model must give an empty text here and not null, as the second row shows.
        ASSERT_NE(s->GetCameraModelName(), nullptr);
        EXPECT_EQ(std::string(s->GetCameraModelName()), c.model);
        EXPECT_EQ(s->GetFieldOfView(nullptr), 3);
    }
}

TEST(LumitagFlag, ParserReadsTheFlagItem) {
    // Wraps the items in a DEVC container whose element size is 1, so its count is the byte length
    // of what it holds.
    const auto block = [](const std::string& items) {
        return kxmfItem("DEVC", '\0', 1, uint16_t(items.size()), items);
    };
    // The zero flag is built with an explicit length, since a "\0" literal would turn into an
    // empty string. In the last row the container claims 40 bytes but holds 12, and the block is
    // refused before any flag is looked for.
    const struct {
        const char* name;
        std::string data;
        int result;
        bool flag;
    } cases[] = {
        {"flag 1", block(kxmfItem("LFLG", 'B', 1, 1, "\x01")), 0, true},
        {"flag 0", block(kxmfItem("LFLG", 'B', 1, 1, std::string(1, '\0'))), 0, false},
        {"flag 2", block(kxmfItem("LFLG", 'B', 1, 1, "\x02")), 0, false},
        {"no flag item", block(kxmfItem("MTYP", 'B', 1, 1, "\x01")), 0, false},
        {"element wider than a byte", block(kxmfItem("LFLG", 'L', 4, 1, be32(1))), 19, false},
        {"item runs past the block", kxmfItem("DEVC", '\0', 1, 40, kxmfItem("LFLG", 'B', 1, 1, "\x01")), 19, false},
    };
    for (const auto& c : cases) {
        // A new parser for each row, so no flag can carry over from the row before.
        KXMFLumitagFlagParser p;
        EXPECT_EQ(p.Parse(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()), c.result) << c.name;
        EXPECT_EQ(p.lumitagFlag(), c.flag) << c.name;
    }
    KXMFLumitagFlagParser p;
    // A null pointer is refused even though the length is not zero.
    EXPECT_EQ(p.Parse(nullptr, 8), 3);
    EXPECT_FALSE(p.IsReady());
}

// A photo with the block and one without it, made from the same picture, so the inserted segment
// is the only difference.
TEST(LumitagFlag, PhotoReaderTakesItFromTheMakerBlock) {
    kztest::TempDir dir;
    const std::string plain = dir.file("plain.jpg"), tagged = dir.file("tagged.jpg");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", plain}));
    const std::string jpeg = kztest::readFile(plain);
    // 12 is the size of the inner item: eight bytes of header and one byte of data padded to four.
    const std::string block =
        kxmfItem("DEVC", '\0', 1, 12, kxmfItem("LFLG", 'B', 1, 1, "\x01"));
    // The segment length counts its own two bytes, the six of the identifier and the block: 2 + 6
    // + 20 = 28. The explicit 6 keeps the identifier's closing zero byte.
    const std::string app6 = "\xFF\xE6" + be16(uint16_t(2 + 6 + block.size())) + std::string("Kavex\0", 6) + block;
    // The segment goes in right behind the two-byte start marker that has to open a JPEG.
    ASSERT_TRUE(kztest::writeFile(tagged, jpeg.substr(0, 2) + app6 + jpeg.substr(2)));

    KXMediaFileReaderJPEG withBlock, without;
    ASSERT_EQ(withBlock.Open(tagged), 0u);
    // Opening the photo does not read the flag; that takes the call below.
    EXPECT_FALSE(withBlock.lumitagFlagRead());
    ASSERT_EQ(withBlock.GetLumitagFlag(), 0);
    EXPECT_TRUE(withBlock.lumitagFlag());
    EXPECT_TRUE(withBlock.lumitagFlagRead());
    ASSERT_EQ(without.Open(plain), 0u);
    EXPECT_EQ(without.GetLumitagFlag(), 19);
    // After a failure the read mark stays false, which tells a flag that is unknown from one that
    // is 0.
    EXPECT_FALSE(without.lumitagFlagRead());
}

// Rows for "W" and the empty mode show that modes are matched exactly; "rw" leaves the object
// closed even on a file that exists.
TEST(FileIOFactoryTest, OpensByExactModeAndMovesFiles) {
    kztest::TempDir dir;
    const std::string existing = dir.file("a.bin");
    ASSERT_TRUE(kztest::writeFile(existing, "abc"));
    FileIOFactory factory;
    const struct {
        const char* mode;
        std::string path;
        bool open, readable, writable;
    } cases[] = {
        {"r", existing, true, true, false},
        {"w", dir.file("new.bin"), true, false, true},
        {"a", dir.file("append.bin"), true, false, true},
        {"W", dir.file("upper.bin"), false, false, false},
        {"rw", existing, false, false, false},
        {"", existing, false, false, false},
        {"r", dir.file("missing.bin"), false, false, false},
    };
    for (const auto& c : cases) {
        auto f = factory.Open(c.path, c.mode);
        // The object is there even when opening failed, so success has to be read from its state.
        ASSERT_TRUE(f) << c.mode;
        EXPECT_EQ(f->isOpen(), c.open) << c.mode << " " << c.path;
        EXPECT_EQ(f->IsReadable(), c.readable) << c.mode;
        EXPECT_EQ(f->IsWritable(), c.writable) << c.mode;
    }
    EXPECT_EQ(kztest::readFile(existing), "abc") << "nothing truncated by a refused mode";
    EXPECT_FALSE(factory.Create()->isOpen());

    EXPECT_EQ(factory.RenameFile(existing, dir.file("b.bin")), 0);
    EXPECT_EQ(kztest::readFile(dir.file("b.bin")), "abc");
    // The first rename took the old path away, so a second one from it must fail; the two
    // deletions below follow the same pattern.
    EXPECT_EQ(factory.RenameFile(existing, dir.file("c.bin")), 3);
    EXPECT_EQ(factory.DeleteFile(dir.file("b.bin")), 0);
    EXPECT_EQ(factory.DeleteFile(dir.file("b.bin")), 3);
    EXPECT_EQ(factory.DeleteFile(""), 3);
}
