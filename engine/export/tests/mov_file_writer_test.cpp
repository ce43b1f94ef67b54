// The QuickTime container of the intermediate-codec export: the header block,
// the movie atom at the end with its sample description, edits and sound
// chunks (read back with the atom library, ffprobe and exiftool), the 64-bit
// 'mdat' header past 4 GiB (a file writer whose position starts there), the
// open refusals and the timecode sample.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/export/encoder_pcm.h"
#include "engine/export/encoder_trhd.h"
#include "engine/export/mov_file_writer.h"
#include "engine/import/sample_buffer.h"
#include "quicktime/remux_sources.h"
#include "testsupport/testsupport.h"

namespace movtest {

using namespace TessarinQuickTime64Atom;

// Reads a big-endian number at a byte offset: 00 01 A5 74 gives 107892. Each char goes through
// uint8_t first, because a signed char of 0x80 or more would widen with its upper bits set. The
// caller makes sure that at + 3 lies within the string.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

uint64_t be64(const std::string& s, size_t at) { return uint64_t(be32(s, at)) << 32 | be32(s, at + 4); }

// Holds its own copy of the bytes, so it can be built from a temporary vector. The memory is
// reserved before the copy, and sampleSize then tells the writer how much of it is the sample.
struct Sample {
    TRMediaPlayerSampleBuffer buffer;
    explicit Sample(const std::vector<uint8_t>& bytes) {
        buffer.reserve(int64_t(bytes.size()));
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        buffer.sampleSize = int64_t(bytes.size());
    }
};

// The one file a folder holds (the writer's temporary), "" when it holds another count.
std::string onlyFileIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) found.push_back(e.path().string());
    return found.size() == 1 ? found[0] : std::string();
}

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on. Different seeds make a
// sample that landed in another one's place show up in a byte comparison.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// nw=1 leaves out the section lines, so the output is plain key=value lines that can be compared
// with one string.
std::string probe(const std::string& path, const std::string& stream, const std::string& entries) {
    return kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries, "-of",
                               "default=nw=1", path})
        .output;
}

struct Encoders {
    TRMediaPlayerEncoderTRHD video{3, nullptr};
    TRMediaPlayerEncoderAudibleUncompressed audio{nullptr};
};

// 30000 / 1001 is 29.97 frames a second; one frame lasts 1001 units of the time scale.
constexpr uint32_t kFrameDuration = 1001, kTimeScale = 30000;

class MovFileWriterTest : public ::testing::Test {
protected:
    kztest::TempDir dir;
    Encoders enc;
    // Built from dir, so it has to stay declared after it: members are initialised in order of
    // declaration.
    std::string path = dir.file("out.mov");

    // The defaults form a set that opens. OpenRefusals changes single values of it and needs the
    // status back, so nothing is asserted here.
    TRStatus openWithAudio(TRMediaPlayerFileWriterMOV& w, uint32_t rate = 48000, uint32_t bits = 16,
                           uint32_t order = 1, uint32_t depth = 8) {
        return w.OpenWithAudio(path, 320, 180, kFrameDuration, kTimeScale, depth, 1.0, &enc.video, 1, 2, rate, bits,
                               order, &enc.audio);
    }
};

// Three video samples and two sound chunks (24000 and a shorter 6000 frames)
// interleaved as the writer thread writes them.
TEST_F(MovFileWriterTest, WritesHeaderBlockSamplesAndMovieAtTheEnd) {
    const auto v0 = pattern(1000, 1), v1 = pattern(1200, 2), v2 = pattern(900, 3);
    // A sound frame is 4 bytes (two channels of 16 bits), so the chunks are 96000 and 24000 bytes.
    // All five sizes differ, which makes the offsets below tell the samples apart.
    const auto a0 = pattern(24000 * 4, 4), a1 = pattern(6000 * 4, 5);
    {
        TRMediaPlayerFileWriterMOV w;
        ASSERT_TRUE(w.IsValid());
        ASSERT_EQ(openWithAudio(w), kTROk);
        // The refused second open must leave the open file as it is; the samples written after it
        // still have to arrive at their places.
        EXPECT_EQ(openWithAudio(w), kTRAlreadySetUp);
        Sample s0(v0), s1(v1), s2(v2), c0(a0), c1(a1);
        ASSERT_EQ(w.WriteVideoSample(&s0.buffer), kTROk);
        ASSERT_EQ(w.WriteAudioSamples(&c0.buffer, 0, 24000), kTROk);
        ASSERT_EQ(w.WriteVideoSample(&s1.buffer), kTROk);
        ASSERT_EQ(w.WriteVideoSample(&s2.buffer), kTROk);

        // Until the file is finished it has no name and ends in sample data under the placeholder size.
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
        const std::string partial = kztest::readFile(onlyFileIn(dir.path()));
        EXPECT_EQ(be32(partial, 40), 8675309u);
        // 48 is the 40-byte header block and the 8-byte 'mdat' header. With 1000 + 96000 + 1200 +
        // 900 bytes of samples the file has 99148 bytes, so each sample is already on disk once
        // its write call has returned.
        EXPECT_EQ(partial.size(), 48 + v0.size() + a0.size() + v1.size() + v2.size());
        EXPECT_EQ(partial.find("moov"), std::string::npos);

        // The start is 0 again because it counts within this buffer. The writer itself puts the
        // chunk behind the 24000 frames before it, which the value of first shows further down.
        ASSERT_EQ(w.WriteAudioSamples(&c1.buffer, 0, 6000), kTROk);
        ASSERT_EQ(w.Close(), kTROk);
        EXPECT_EQ(w.Close(), kTROk) << "a second close leaves the file as it is";
        EXPECT_EQ(w.WriteVideoSample(&s0.buffer), kTRNotAllowed);
    }
    const std::string bytes = kztest::readFile(path);
    const uint64_t data = v0.size() + a0.size() + v1.size() + v2.size() + a1.size();
    // 'ftyp' takes 32 bytes: size, type, brand, version and four compatible brands, of which three
    // are empty. The 8-byte 'wide' atom after it is the spare room that a 64-bit 'mdat' header
    // needs.
    const unsigned char block[40] = {0, 0, 0, 32, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 1,
                                     'q', 't', ' ', ' ', 0, 0, 0, 0,  0,   0,   0,   0,   0, 0, 0, 0,
                                     0, 0, 0, 8, 'w', 'i', 'd', 'e'};
    ASSERT_GT(bytes.size(), 48 + data);
    EXPECT_EQ(std::memcmp(bytes.data(), block, sizeof block), 0);
    // An atom's size includes its own header, so 123100 bytes of samples give 123108. The movie
    // atom then starts at 48 + 123100.
    EXPECT_EQ(be32(bytes, 40), data + 8);
    EXPECT_EQ(bytes.substr(44, 4), "mdat");
    EXPECT_EQ(bytes.substr(48 + data + 4, 4), "moov");
    EXPECT_EQ(bytes.substr(48, v0.size()), std::string(v0.begin(), v0.end()));

    MovieAtom movie;
    ASSERT_EQ(movie.readFromFile(path), 0u);
    // Samples where they were written; the sound in its two chunks.
    const uint64_t expected[3][2] = {{48, v0.size()},
                                     {48 + v0.size() + a0.size(), v1.size()},
                                     {48 + v0.size() + a0.size() + v1.size(), v2.size()}};
    // The three offsets come out as 48, 97048 and 98248; the gap after the first is the 96000-byte
    // sound chunk written between the first two pictures.
    for (uint32_t i = 0; i < 3; ++i) {
        uint64_t offset = 0;
        uint32_t size = 0;
        ASSERT_EQ(movie.LookupVideoSample(i, &offset, &size), 0u);
        EXPECT_EQ(offset, expected[i][0]);
        EXPECT_EQ(size, expected[i][1]);
    }
    uint64_t chunkOffset = 0, chunkBytes = 0;
    uint32_t first = 0;
    ASSERT_EQ(movie.GetSoundChunk(0, 0, &chunkOffset, &chunkBytes, &first), 0u);
    EXPECT_EQ(chunkOffset, 48 + v0.size());
    EXPECT_EQ(chunkBytes, a0.size());
    ASSERT_EQ(movie.GetSoundChunk(0, 1, &chunkOffset, &chunkBytes, &first), 0u);
    EXPECT_EQ(first, 24000u);
    EXPECT_EQ(chunkBytes, a1.size());

    // The description the intermediate codec needs, and one edit per track.
    const VideoSampleDescription* d = movie.videoDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DataFormat, fourcc("TRHD"));
    EXPECT_EQ(d->Vendor, fourcc("trsn"));
    EXPECT_EQ(d->Version, 1);
    EXPECT_EQ(d->compressorName(), "Tessarin HD");
    // These extensions are pointers that may be null, so the assert has to come before the two
    // dereferences below.
    ASSERT_TRUE(d->Gamma && d->PixelAspect && d->Color && d->Fields && d->ClearAperture);
    EXPECT_EQ(d->Color->ColorParamType, fourcc("nclc"));
    // Three values folded into one number: primaries, transfer function and matrix of 1 each
    // (BT.709) give 100 + 10 + 1.
    EXPECT_EQ(d->Color->Primaries * 100 + d->Color->TransferFunction * 10 + d->Color->Matrix, 111);
    EXPECT_EQ(d->PixelAspect->HorizontalSpacing, 1u);
    for (const TrackAtom& t : movie.Tracks) {
        ASSERT_TRUE(t.Edit && t.Edit->EditList);
        EXPECT_EQ(t.Edit->EditList->Entries.size(), 1u);
    }
    EXPECT_EQ(movie.MovieHeader.TimeScale, kTimeScale);
    // The length is that of the picture: 3 * 1001 = 3003 units, about 0.1 s, although the sound
    // runs for 30000 / 48000 = 0.625 s.
    EXPECT_EQ(movie.MovieHeader.Duration, 3 * kFrameDuration);

    if (!kztest::haveProgram("ffprobe")) return kztest::reportMissingTool("ffprobe");
    EXPECT_EQ(probe(path, "v:0", "stream=codec_tag_string,width,height,r_frame_rate,nb_frames"),
              "codec_tag_string=TRHD\nwidth=320\nheight=180\nr_frame_rate=30000/1001\nnb_frames=3\n");
    // For uncompressed sound one frame counts as one sample, so nb_frames is 24000 + 6000 and not
    // the number of chunks.
    EXPECT_EQ(probe(path, "a:0", "stream=codec_name,sample_rate,channels,nb_frames"),
              "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\nnb_frames=30000\n");
    // exiftool walks the top level and the tracks (not into the descriptions).
    if (!kztest::haveProgram("exiftool")) return kztest::reportMissingTool("exiftool");
    const std::string atoms = kztest::runCommand({"exiftool", "-v3", path}).output;
    EXPECT_NE(atoms.find("Tag 'wide' (0 bytes)"), std::string::npos) << atoms;
    EXPECT_NE(atoms.find("MediaDataOffset = 48"), std::string::npos);
    size_t edits = 0;
    // One 'edts' per track is expected. Going on from at + 1 steps past the last hit; searching
    // from at again would find the same one without end.
    for (size_t at = atoms.find("Tag 'edts'"); at != std::string::npos; at = atoms.find("Tag 'edts'", at + 1)) ++edits;
    EXPECT_EQ(edits, 2u);
}

// A file writer whose data starts past 4 GiB: the real file holds only the
// header block, the samples and the movie atom.
class FarSyncFileWriter : public SyncFileWriter {
public:
    // 5 GiB, beyond what 32 bits can hold. The ULL is needed, since the shift would overflow an
    // int.
    static constexpr uint64_t kSkipped = 5ULL << 30;
    // The writer takes its positions from here, so the offsets it records lie 5 GiB further than
    // the bytes really do.
    uint64_t BytesWritten() override { return SyncFileWriter::BytesWritten() + kSkipped; }
    // Takes the shift off again. An offset below kSkipped, counted from the real start of the
    // file, passes unchanged, so both kinds of position reach the right byte.
    uint32_t WriteAt(const void* buffer, uint64_t offset, uint64_t length) override {
        return SyncFileWriter::WriteAt(buffer, offset >= kSkipped ? offset - kSkipped : offset, length);
    }
};

TEST_F(MovFileWriterTest, MediaDataPast4GiBTakesTheWideAtomForA64BitHeader) {
    const auto v0 = pattern(4000, 9);
    {
        BasicQuickTimeWriter<FarSyncFileWriter> w;
        ASSERT_EQ(w.OpenFile(path), 0u);
        ASSERT_EQ(w.AddVideoTrack(320, 180, kFrameDuration, kTimeScale, 8, fourcc("TRHD"), 0, 1, "x"), 0u);
        ASSERT_EQ(w.PutVideoSample({v0.data(), v0.size()}, kFrameDuration), 0u);
        ASSERT_EQ(w.Finish(0, 0, 0), 0u);
        // As with Close(), a repeated Finish() succeeds and adds nothing.
        EXPECT_EQ(w.Finish(0, 0, 0), 0u);
    }
    const std::string bytes = kztest::readFile(path);
    const uint64_t end = FarSyncFileWriter::kSkipped + 48 + v0.size();
    // A 32-bit size of 1 says that the real size follows the type as 64 bits. The 16-byte header
    // starts at 32, where 'wide' would be, and still ends at 48, so no sample moves.
    EXPECT_EQ(be32(bytes, 32), 1u);
    EXPECT_EQ(bytes.substr(36, 4), "mdat");
    // Counted from the header's new start at 32: 5 GiB + 48 + 4000 - 32 = 5368713136.
    EXPECT_EQ(be64(bytes, 40), end - 32);
    EXPECT_EQ(bytes.substr(48 + v0.size() + 4, 4), "moov");
    EXPECT_NE(bytes.find("co64"), std::string::npos) << "chunk offsets past 4 GiB need 64 bits";
}

// Each refused row changes one value of the accepted set. A refusal has to close the writer and
// leave neither the file nor a temporary; the last row shows that a valid open followed by Close()
// does leave a file.
TEST_F(MovFileWriterTest, OpenRefusals) {
    struct Case {
        const char* what;
        uint32_t rate, bits, order, depth;
        TRStatus expected;
        bool fileLeft;
    };
    const Case cases[] = {
        {"22050 Hz", 22050, 16, 1, 8, kTRBadArgument, false},
        {"20 bits", 48000, 20, 1, 8, kTRBadArgument, false},
        {"byte order 3", 48000, 16, 3, 8, kTRFailed, false},
        {"a video depth of 9 bits", 48000, 16, 1, 9, kTRFailed, false},
        {"44100 Hz, 24 bits", 44100, 24, 1, 8, kTROk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An existing file is itself a reason to refuse, so the name is freed before each row.
        std::remove(path.c_str());
        TRMediaPlayerFileWriterMOV w;
        EXPECT_EQ(openWithAudio(w, c.rate, c.bits, c.order, c.depth), c.expected);
        if (c.expected != kTROk) {
            Sample s(pattern(10, 1));
            EXPECT_EQ(w.WriteVideoSample(&s.buffer), kTRNotAllowed) << "the file is closed";
        }
        EXPECT_EQ(w.Close(), kTROk);
        const std::string bytes = kztest::readFile(path);
        // A missing file reads as an empty string, so this one comparison covers both outcomes.
        EXPECT_EQ(!bytes.empty(), c.fileLeft);
        if (!c.fileLeft) EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary is left either";
        if (c.fileLeft) {
            // Header and a movie atom of the tracks made so far.
            MovieAtom movie;
            ASSERT_EQ(movie.readFromFile(path), 0u);
            EXPECT_NE(movie.findTrack(fourcc("vide")), nullptr);
            EXPECT_EQ(movie.findTrack(fourcc("soun")), nullptr) << "a sound track without samples is left out";
        }
    }
    TRMediaPlayerFileWriterMOV w;
    EXPECT_EQ(w.OpenWithAudio(path, 320, 180, 1, 30, 8, 1, &enc.video, 1, 2, 48000, 16, 1, nullptr), kTRBadArgument);
    EXPECT_EQ(w.OpenVideoOnly(path, 320, 180, 1, 30, 8, 1, nullptr), kTRBadArgument);
    // The same depth of 9 bits gives kTRBadArgument here, but kTRFailed through OpenWithAudio().
    EXPECT_EQ(w.OpenVideoOnly(path, 320, 180, 1, 30, 9, 1, &enc.video), kTRBadArgument);
    // Before any open the state decides and not the null sample. Once the writer is open, further
    // down, the same call gives kTRBadArgument.
    EXPECT_EQ(w.WriteVideoSample(nullptr), kTRNotAllowed);
    EXPECT_EQ(w.OpenVideoOnly(dir.file("no/such/folder.mov"), 320, 180, 1, 30, 8, 1, &enc.video), kTRFailed);
    // An export never writes over a file: the earlier one stays.
    const std::string earlier = kztest::readFile(path);
    // The file in the way is the one that the last row of the table left behind.
    EXPECT_EQ(TRMediaPlayerFileWriterMOV().OpenVideoOnly(path, 320, 180, 1, 30, 8, 1, &enc.video), kTRFailed);
    EXPECT_EQ(kztest::readFile(path), earlier);
    std::remove(path.c_str());
    ASSERT_EQ(w.OpenVideoOnly(path, 320, 180, 1, 30, 8, 1, &enc.video), kTROk);
    EXPECT_EQ(w.WriteVideoSample(nullptr), kTRBadArgument);
    Sample s(pattern(10, 1));
    EXPECT_EQ(w.WriteAudioSamples(&s.buffer, 0, 2), kTRFailed) << "no sound track";
}

// The timecode sample: frame number big-endian, as the re-mux reads it back;
// and the one metadata track.
TEST_F(MovFileWriterTest, TimecodeAndMetadataSamples) {
    struct Case {
        TimecodeValue tc;
        uint8_t bytes[4];
    };
    // One hour at a nominal 30 frames a second is 108000 frames. Drop-frame counting skips two
    // numbers a minute except in each tenth minute, 2 * 54 = 108, which leaves 107892 = 0x1A574.
    TimecodeValue dropFrame;
    dropFrame.hours = 1;
    dropFrame.flags = 1;
    dropFrame.name = "Kavex";
    // Without dropping, one hour and five frames is 108005 = 0x1A5E5.
    TimecodeValue plain;
    plain.hours = 1;
    plain.frames = 5;
    const Case cases[] = {{dropFrame, {0x00, 0x01, 0xA5, 0x74}}, {plain, {0x00, 0x01, 0xA5, 0xE5}}};
    const auto meta = pattern(64, 3);
    for (const Case& c : cases) {
        const auto v0 = pattern(100, 1);
        {
            BasicQuickTimeWriter<SyncFileWriter> w;
            ASSERT_EQ(w.OpenFile(path), 0u);
            EXPECT_NE(w.PutTimecode(c.tc), 0u) << "no timecode track yet";
            ASSERT_EQ(w.AddVideoTrack(320, 180, kFrameDuration, kTimeScale, 8, fourcc("TRHD"), 0, 1, "x"), 0u);
            ASSERT_EQ(w.AddTimecodeTrack(kTimeScale, kFrameDuration, 30), 0u);
            ASSERT_EQ(w.AddMetadataTrack(kFrameDuration, kTimeScale), 0u);
            // Written ahead of the picture, so its four bytes are the first sample data and are
            // found at offset 48 below.
            ASSERT_EQ(w.PutTimecode(c.tc), 0u);
            EXPECT_NE(w.PutTimecode(c.tc), 0u) << "one timecode sample only";
            ASSERT_EQ(w.PutVideoSample({v0.data(), v0.size()}, kFrameDuration), 0u);
            ASSERT_EQ(w.PutMetadataSample({meta.data(), meta.size()}, kFrameDuration), 0u);
            ASSERT_EQ(w.Finish(0, 0, 0), 0u);
        }
        const std::string bytes = kztest::readFile(path);
        EXPECT_EQ(bytes.substr(48, 4), std::string(reinterpret_cast<const char*>(c.bytes), 4));
        MovieAtom movie;
        ASSERT_EQ(movie.readFromFile(path), 0u);
        FileIO file;
        ASSERT_EQ(file.Open(path), 0u);
        kxshare::remux::TimecodeSource tc;
        ASSERT_EQ(kxshare::remux::readTimecode(movie, file, &tc), 0u);
        EXPECT_EQ(tc.setup.dropFrame, c.tc.dropFrame());
        // The reader must come to the same number as the raw bytes, so the writer and the re-mux
        // agree on the byte order.
        EXPECT_EQ(tc.frameNumber, be32(std::string(reinterpret_cast<const char*>(c.bytes), 4), 0));
        // Video, timecode and metadata each with one edit of the one frame's length.
        ASSERT_EQ(movie.Tracks.size(), 3u);
        for (const TrackAtom& t : movie.Tracks) {
            ASSERT_TRUE(t.Edit && t.Edit->EditList);
            ASSERT_EQ(t.Edit->EditList->Entries.size(), 1u);
            EXPECT_EQ(t.Edit->EditList->Entries[0].TrackDuration, kFrameDuration);
        }
        uint64_t offset = 0;
        uint32_t size = 0;
        ASSERT_EQ(movie.GetMetadataSample(0, 0, &offset, &size), 0u);
        EXPECT_EQ(bytes.substr(offset, size), std::string(meta.begin(), meta.end()));
    }
}

}  // namespace movtest
