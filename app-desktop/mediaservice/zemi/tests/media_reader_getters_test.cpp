/*
 * The tests put a movie on disk, open it with KXMediaFileReaderMOV and check what its getters say
 * about tracks, sound format and maker. Movies come from three sources: a built one altered
 * through rewriteMovie, short ffmpeg encodes, and a camera clip. The getters checked here mostly
 * return a status, 0 for success, and hand the answer back through a pointer, so status and value
 * are checked apart. Open has to succeed before the queries mean anything, which is why it is
 * asserted and not merely expected.
 */
#include <gtest/gtest.h>

#include "app-desktop/mediaservice/zemi/media_metadata.h"
#include "built_movie.h"
#include "quicktime/movie_atoms.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;
using kzmedia::atom;
using kzmedia::be32;

namespace {


// An iTunes-style 'meta' user-data child whose encoding tool is the given text.
std::vector<uint8_t> toolMeta(const std::string& tool, uint32_t dataType, bool brokenChild) {
    // The handler payload is two zero words, the type "mdir", twelve reserved zero bytes and one
    // zero byte for an empty name.
    const std::string hdlr = atom("hdlr", be32(0) + be32(0) + "mdir" + std::string(12, '\0') + std::string(1, '\0'));
    // The value starts with two words, its data type and a zero locale, so the text begins eight
    // bytes into the payload. Type 1 marks text.
    const std::string data = atom("data", be32(dataType) + be32(0) + tool);
    std::string too = atom("\xA9too", data);
    // The first four bytes of an atom are its size. A size of 4 is smaller than the 8-byte header
    // itself, so a walk that trusted it would step into the middle of that header. The replacement
    // keeps the length, so the enclosing 'ilst' size stays right.
    if (brokenChild) too.replace(0, 4, be32(4));
    // The leading zero word is the version and flags of 'meta'. Its own size and type are absent
    // because the caller stores this as the payload of an UnparsedAtom.
    const std::string body = be32(0) + hdlr + atom("ilst", too);
    return std::vector<uint8_t>(body.begin(), body.end());
}

}  // namespace

// The encoding tool of an iTunes-style 'meta' atom marks the maker's content
// only when it is exactly "Kavex" as text; a malformed walk answers 0, never reads past.
TEST(MediaFileReaderMOV, MakerContentFromToolTag) {
    kztest::TempDir dir;
    const std::string path = dir.file("clip.mp4");
    struct Case {
        const char* name;
        std::string tool;
        uint32_t dataType;
        bool broken;
        int expect;
    } cases[] = {
        {"tool is the maker", "Kavex", 1, false, 1},
        {"longer text", "Kavex Studio", 1, false, 0},
        {"not text", "Kavex", 0, false, 0},
        {"child size below 8", "Kavex", 1, true, 0},
        {"other tool", "Lavf60.3.100", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a freshly written movie, so no user data is left over from the
        // case before.
        ASSERT_TRUE(zemitest::writeMovie(path, zemitest::MovieSpec{}));
        ASSERT_TRUE(kzmedia::rewriteMovie(path, "", [&](MovieAtom& movie, uint64_t) {
            UserDataAtom udta;
            UnparsedAtom meta(fourcc("meta"));
            meta.setPayload(toolMeta(c.tool, c.dataType, c.broken));
            udta.Layout.addUnknown(meta);
            movie.setUserData(udta);
        }));
        KXMediaFileReaderMOV reader;
        ASSERT_EQ(reader.Open(path), 0);
        // Starting at -1 tells an answer of 0 from one that was never written.
        int maker = -1;
        // The status is 0 even for the broken child: a tag that can't be walked means "not the
        // maker's", not a failed query.
        EXPECT_EQ(reader.IsMakerContent(&maker), 0);
        EXPECT_EQ(maker, c.expect);
    }
}

// Sound description getters on ffmpeg's files: byte order, sample size and
// bytes per packet follow the format and description version.
TEST(MediaFileReaderMOV, SoundDescriptionGetters) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    struct Case {
        const char* codec;
        const char* file;
        // As the PCM cases show, order 1 is little-endian and 2 is big-endian. The AAC track is
        // expected to report 2 and 16 bits as well, although its samples are compressed.
        uint32_t order, bits;
    } cases[] = {
        {"pcm_s16le", "le.mov", 1, 16},
        {"pcm_s16be", "be.mov", 2, 16},
        {"aac", "aac.mp4", 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string path = dir.file(c.file);
        // The inputs last 0.2 seconds: a 48000 Hz sine, made stereo, and a 64x48 picture at 25
        // frames a second, so about five frames. The file extension chooses the container.
        auto r = kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.2:r=48000", "-f",
                                     "lavfi", "-i", "testsrc=d=0.2:s=64x48:r=25", "-c:v", "libx264", "-c:a", c.codec,
                                     "-ac", "2", path});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        KXMediaFileReaderMOV reader;
        ASSERT_EQ(reader.Open(path), 0);
        uint32_t order = 0, bits = 0, packet = 0;
        EXPECT_EQ(reader.GetSoundByteOrder(0, &order), 0);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(reader.GetSoundSampleSize(0, &bits), 0);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(reader.GetSoundBytesPerPacket(0, &packet), 0);
        EXPECT_EQ(reader.GetSoundByteOrder(1, &order), 7) << "no second sound track";

        // The avcC child: its length alone, then its bytes; a short buffer is refused.
        uint8_t buf[512];
        size_t length = 0;
        // With a capacity of 0 the call still succeeds and reports the size needed.
        ASSERT_EQ(reader.GetVideoExtensionData(fourcc("avcC"), buf, 0, &length), 0);
        // The record takes seven bytes with no parameter sets in it, so a larger length means that
        // it carries some.
        EXPECT_GT(length, 7u);
        size_t copied = 0;
        EXPECT_EQ(reader.GetVideoExtensionData(fourcc("avcC"), buf, sizeof buf, &copied), 0);
        EXPECT_EQ(copied, length);
        EXPECT_EQ(buf[0], 1) << "configuration version";
        // One byte too few gives 7 rather than a cut copy. An extension type that isn't there
        // gives the same code.
        EXPECT_EQ(reader.GetVideoExtensionData(fourcc("avcC"), buf, length - 1, &copied), 7);
        EXPECT_EQ(reader.GetVideoExtensionData(fourcc("zzzz"), buf, sizeof buf, &copied), 7);
        int64_t editTime = -1;
        EXPECT_EQ(reader.GetVideoEditMediaTime(&editTime), 0);
        EXPECT_GE(editTime, 0);
        // The 9 has to be overwritten: a file without text tracks is a success with count 0, while
        // asking for the frames of text track 0 fails with 7.
        uint32_t count = 9;
        EXPECT_EQ(reader.GetTextTrackCount(&count), 0);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(reader.GetTextFrameCount(0, &count), 7);
        uint32_t d = 0, s = 0;
        EXPECT_EQ(reader.GetMetadataFrameDuration(&d, &s), 7) << "no camera metadata track";
    }
}

// The camera clip read through the video-reader interface: the movie reader
// answers every question the interface asks.
TEST(MediaFileReaderMOV, AnswersThroughTheVideoReaderInterface) {
    const std::string clip = kzmedia::cameraClip();
    ASSERT_FALSE(clip.empty());
    KXMediaFileReaderMOV mov;
    // The calls go through the base reference, so they reach the movie reader only by way of the
    // interface.
    KXMediaFileReaderVideo& reader = mov;
    ASSERT_EQ(reader.Open(clip), 0);
    uint32_t width = 0, height = 0, codec = 0, frames = 0;
    EXPECT_EQ(reader.GetDimensions(&width, &height), 0);
    EXPECT_GT(width, 0u);
    EXPECT_EQ(reader.GetVideoCodec(&codec), 0);
    EXPECT_EQ(codec, TessarinQuickTime64Atom::fourcc("avc1"));
    EXPECT_EQ(reader.GetFrameCount(&frames), 0);
    EXPECT_GT(frames, 0u);
    EXPECT_TRUE(reader.HasVideoSamples());
    EXPECT_TRUE(reader.HasSoundSamples());
    EXPECT_TRUE(reader.ReservedQuery());
    std::string firmware;
    EXPECT_EQ(reader.GetFirmware(&firmware), 0);
    // The exact firmware text ties this test to the clip: another recording needs another value
    // here.
    EXPECT_EQ(firmware, "HD9.01.01.51.00");
    // A null argument is refused with 3, and the Close that follows still succeeds.
    EXPECT_EQ(reader.OpenFile(nullptr), 3);
    EXPECT_EQ(reader.Close(), 0);
}

// Samples of a kind are there when any track of that kind has a sample size
// entry, not only the first: an empty track ahead of the full one hides nothing.
TEST(MediaFileReaderMOV, SamplesOfAnyTrackOfTheKindCount) {
    kztest::TempDir dir;
    const std::string path = dir.file("clip.mp4");
    struct Case {
        const char* name;
        bool emptyFirst, keepFull;
        bool expect;
    } cases[] = {
        {"an empty track ahead of a full one", true, true, true},
        {"only an empty track", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zemitest::writeMovie(path, zemitest::MovieSpec{}));
        ASSERT_TRUE(kzmedia::rewriteMovie(path, "", [&](MovieAtom& movie, uint64_t) {
            std::vector<TrackAtom> tracks;
            for (const TrackAtom& t : movie.Tracks) {
                TrackAtom empty = t;
                SampleSizeAtom& sizes = empty.Media.MediaInformation->SampleTable->SampleSize;
                // A common size of 0 means that sizes are listed one by one, so the count and the
                // list have to be emptied with it for the table to describe no samples.
                sizes.SampleSize = 0;
                sizes.NumberOfEntries = 0;
                sizes.SampleSizeTable.clear();
                tracks.push_back(empty);
            }
            // The full tracks go behind the emptied ones: video and sound become empty video,
            // empty sound, video, sound. A reader that stopped at the first track of a kind would
            // answer false.
            if (c.keepFull)
                for (const TrackAtom& t : movie.Tracks) tracks.push_back(t);
            // The list is replaced only now, because both loops above read movie.Tracks.
            movie.Tracks = tracks;
        }));
        KXMediaFileReaderMOV reader;
        ASSERT_EQ(reader.Open(path), 0);
        EXPECT_EQ(reader.HasVideoSamples(), c.expect);
        EXPECT_EQ(reader.HasSoundSamples(), c.expect);
    }
}
