/*
 * Runs the AVI reader on clips made by ffmpeg, on a tiny file put together byte by byte, and on
 * randomly damaged copies of both kinds. The byte helpers nest: chunks are wrapped into lists, and
 * handMadeAvi joins headers, sample data and index into one RIFF file. The ffmpeg clip is compared
 * with the packet positions and the PCM that ffmpeg reports for it. The handmade file supplies the
 * edge cases, an empty frame and a zero dwScale. Damaged files are merely opened and read, with no
 * result expected.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/import/audio_chunk.h"
#include "engine/import/avi_file_reader.h"
#include "engine/import/sample_buffer.h"
#include "reader_fixtures.h"

using TessarinQuickTime64Atom::fourcc;

namespace {

// Lowest byte first, as RIFF stores its numbers: 48000 is 0xBB80 and becomes 80 BB 00 00.
void aviLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
void aviLe16(std::string& s, uint16_t v) { s.push_back(char(v)), s.push_back(char(v >> 8)); }
std::string aviChunk(const char* id, const std::string& data) {
    std::string s(id, 4);
    // The size field counts neither the 8 header bytes nor the padding. Three bytes of data are
    // stored with size 3 but take up 12 bytes, as chunks start at even offsets.
    aviLe32(s, uint32_t(data.size()));
    s += data;
    if (data.size() % 2) s.push_back('\0');
    return s;
}
// The four type characters belong to the list's data, so its size is 4 plus the body.
std::string aviList(const char* type, const std::string& body) { return aviChunk("LIST", std::string(type, 4) + body); }

std::string streamHeader(const char* type, const char* handler, uint32_t scale, uint32_t rate, uint32_t length,
                         uint32_t sampleSize) {
    std::string s(type, 4);
    // The explicit length of 4 lets a handler of four zero bytes through, where a plain C string
    // append would add nothing.
    s.append(handler, 4);
    aviLe32(s, 0), aviLe16(s, 0), aviLe16(s, 0), aviLe32(s, 0);
    aviLe32(s, scale), aviLe32(s, rate), aviLe32(s, 0), aviLe32(s, length);
    aviLe32(s, 0), aviLe32(s, 0xFFFFFFFF), aviLe32(s, sampleSize);
    s.append(8, '\0');
    return s;
}

// Two video frames (4 bytes, then an empty one) and a 48 kHz audio stream
// whose header has the given dwScale, with a legacy index.
std::string handMadeAvi(uint32_t audioScale) {
    std::string avih;
    aviLe32(avih, 40000), aviLe32(avih, 0), aviLe32(avih, 0), aviLe32(avih, 0x10);
    aviLe32(avih, 2), aviLe32(avih, 0), aviLe32(avih, 2), aviLe32(avih, 0);
    aviLe32(avih, 16), aviLe32(avih, 16);
    avih.append(16, '\0');
    // The first field gives the size of the structure itself: 16 bytes of numbers, 4 of codec and
    // 20 of zeros make 40.
    std::string bitmap;
    aviLe32(bitmap, 40), aviLe32(bitmap, 16), aviLe32(bitmap, 16), aviLe16(bitmap, 1), aviLe16(bitmap, 24);
    bitmap += "MJPG";
    bitmap.append(20, '\0');
    std::string wave;
    // Mono at 16 bits makes 2 bytes a frame, hence 48000 × 2 = 96000 bytes per second.
    aviLe16(wave, 1), aviLe16(wave, 1), aviLe32(wave, 48000), aviLe32(wave, 96000), aviLe16(wave, 2), aviLe16(wave, 16);
    // The audio rate is 96000 / audioScale, so a scale of 2 gives 48000 Hz and a scale of 0 gives
    // no rate at all. Its length of 4 samples of 2 bytes matches the 8 bytes of sound below.
    const std::string hdrl = aviList("hdrl", aviChunk("avih", avih) +
                                                 aviList("strl", aviChunk("strh", streamHeader("vids", "MJPG", 1, 25, 2, 0)) +
                                                                     aviChunk("strf", bitmap)) +
                                                 aviList("strl", aviChunk("strh", streamHeader("auds", "\0\0\0\0", audioScale,
                                                                                               96000, 4, 2)) +
                                                                     aviChunk("strf", wave)));
    const std::string frame0 = aviChunk("00dc", "abcd"), frame1 = aviChunk("00dc", ""), sound = aviChunk("01wb", "12345678");
    const std::string movi = aviList("movi", frame0 + frame1 + sound);
    std::string idx1;
    // Index offsets count from the movi type code, so the first chunk is at 4. Frame 0 takes 8 + 4
    // bytes and the empty frame just its 8 byte header, which puts the others at 16 and 24.
    const uint32_t offsets[3] = {4, uint32_t(4 + frame0.size()), uint32_t(4 + frame0.size() + frame1.size())};
    const char* ids[3] = {"00dc", "00dc", "01wb"};
    const uint32_t sizes[3] = {4, 0, 8};
    for (int i = 0; i < 3; ++i) {
        idx1.append(ids[i], 4);
        aviLe32(idx1, 0x10), aviLe32(idx1, offsets[i]), aviLe32(idx1, sizes[i]);
    }
    return aviChunk("RIFF", "AVI " + hdrl + movi + aviChunk("idx1", idx1));
}

}  // namespace

TEST(AviFileReader, FramesAndSoundMatchFfmpeg) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("clip.avi");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=80x48:rate=25", "-f", "lavfi", "-i",
               "aevalsrc=0.5*sin(440*2*PI*t)|0.2*random(0):s=48000:d=2", "-t", "2", "-c:v", "mjpeg", "-c:a",
               "pcm_s16le", file});
    // The packet list gives the size and file position of every frame, so the reader can be
    // checked against the raw bytes of the file without decoding.
    const std::vector<ProbedPacket> packets = probePackets(file);
    const std::string bytes = kztest::readFile(file);
    TRMediaPlayerAVIFileReader reader;
    ASSERT_EQ(reader.open(file), kTROk);
    uint32_t count = 0, codec = 0, width = 0, height = 0, duration = 0, scale = 0;
    ASSERT_EQ(reader.getFrameCount(&count), kTROk);
    ASSERT_EQ(count, packets.size());
    ASSERT_EQ(reader.getCodec(&codec), kTROk);
    EXPECT_EQ(codec, fourcc("MJPG"));
    ASSERT_EQ(reader.getFrameSize(&width, &height), kTROk);
    EXPECT_EQ(width, 80u);
    EXPECT_EQ(height, 48u);
    ASSERT_EQ(reader.getFrameRate(&duration, &scale), kTROk);
    // The rate is scale / duration. Comparing the quotient allows any pair of numbers that stands
    // for 25.
    EXPECT_EQ(double(scale) / duration, 25.0);
    std::set<uint32_t> keys;
    EXPECT_EQ(reader.getKeyframes(&keys), kTRNotSupported);

    TRMediaPlayerSampleBuffer buffer;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(reader.readVideoSample(i, &buffer), kTROk) << i;
        ASSERT_EQ(buffer.sampleSize, int64_t(packets[i].size)) << i;
        const uint64_t dataAt = packets[i].pos;
        // Reading starts at a multiple of 512, and readOffset says how far into the buffer the
        // frame begins. A frame at byte 5000 is read from 4608 on and has offset 392.
        EXPECT_EQ(buffer.readOffset, int64_t(dataAt % 512)) << "read from the sector start";
        EXPECT_EQ(buffer.getCapacity() % 512, 0);
        EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + dataAt, packets[i].size), 0) << "frame " << i;
    }

    const std::string pcm = ffmpegBytes(file, {"-map", "0:a", "-f", "s16le"}, dir.file("a.raw"));
    TRMediaPlayerAudioChunk chunk;
    // A stereo frame of 16 bits is 4 bytes, so 1000 frames are compared over 4000 bytes, and frame
    // n starts at byte 4 × n of the decoded PCM.
    ASSERT_EQ(reader.readAudio(0, 0, 1000, &chunk), kTROk);
    EXPECT_EQ(std::memcmp(chunk.data(), pcm.data(), 4000), 0);
    ASSERT_EQ(reader.readAudio(0, 1000, 20000, &chunk), kTROk);
    EXPECT_EQ(std::memcmp(chunk.data(), pcm.data() + 4000, 80000), 0);
    EXPECT_EQ(reader.audioSeekCount(), 0u) << "consecutive reads need no seek";
    // The previous read ended at frame 21000, so starting at 50000 leaves a gap and costs exactly
    // one seek.
    ASSERT_EQ(reader.readAudio(0, 50000, 3000, &chunk), kTROk);
    EXPECT_EQ(reader.audioSeekCount(), 1u);
    EXPECT_EQ(std::memcmp(chunk.data(), pcm.data() + 200000, 12000), 0);
    const uint64_t total = pcm.size() / 4;
    // A range that starts inside the sound and runs past its end succeeds with what is left; one
    // that starts behind the end fails.
    ASSERT_EQ(reader.readAudio(0, total - 10, 100, &chunk), kTROk);
    EXPECT_EQ(chunk.frameCount, 10u) << "shortened at the end";
    EXPECT_EQ(reader.readAudio(0, total + 10, 100, &chunk), kTRCannotOpen);
}

TEST(AviFileReader, EmptyFramesAndBadHeaders) {
    kztest::TempDir dir;
    const std::string file = dir.file("hand.avi");
    ASSERT_TRUE(kztest::writeFile(file, handMadeAvi(2)));
    TRMediaPlayerAVIFileReader reader;
    ASSERT_EQ(reader.open(file), kTROk);
    TRMediaPlayerSampleBuffer buffer;
    ASSERT_EQ(reader.readVideoSample(0, &buffer), kTROk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 4), "abcd");
    // An indexed frame of size 0 has its own code, distinct from the one for index 2, which lies
    // past the last frame.
    EXPECT_EQ(reader.readVideoSample(1, &buffer), kTREmptySample);
    EXPECT_EQ(reader.readVideoSample(2, &buffer), kTRCannotOpen);
    uint32_t rate = 0;
    ASSERT_EQ(reader.getAudioSampleRate(0, &rate), kTROk);
    EXPECT_EQ(rate, 48000u);
    TRMediaPlayerAudioChunk chunk;
    // Four mono frames of 2 bytes are all of the sound in the file.
    ASSERT_EQ(reader.readAudio(0, 0, 4, &chunk), kTROk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.data()), 8), "12345678");
    EXPECT_EQ(chunk.layout, 2) << "mono keeps its layout";

    const std::string noScale = dir.file("noscale.avi");
    ASSERT_TRUE(kztest::writeFile(noScale, handMadeAvi(0)));
    TRMediaPlayerAVIFileReader other;
    // The zero scale does not stop the file from opening; only the calls that need the audio rate
    // fail.
    ASSERT_EQ(other.open(noScale), kTROk);
    EXPECT_EQ(other.getAudioSampleRate(0, &rate), kTRCannotOpen);
    EXPECT_EQ(other.readAudio(0, 0, 4, &chunk), kTRCannotOpen);
    EXPECT_EQ(other.open(dir.file("absent.avi")), kTRCannotOpen);
}

TEST(AviFileReader, DamagedFilesNeverCrash) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("clip.avi");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=25", "-f", "lavfi", "-i", "sine=r=48000", "-t", "0.4",
               "-c:v", "mjpeg", "-c:a", "pcm_s16le", file});
    const std::string original = kztest::readFile(file);
    const std::string hand = handMadeAvi(2);
    // The fixed seed gives the same sequence of damage on every run, so a crash can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = round % 2 ? original : hand;
        const int flips = 1 + int(random() % 16);
        for (int f = 0; f < flips; ++f) {
            const size_t at = random() % bytes.size();
            // About a third of the changed bytes become 0xFF, which turns size and count fields
            // into very large numbers more often than plain random bytes would.
            bytes[at] = char(random() % 3 == 0 ? 0xFF : random());
        }
        // Every seventh round also cuts the file short, possibly down to nothing.
        if (round % 7 == 0) bytes.resize(random() % bytes.size());
        const std::string damaged = dir.file("damaged.avi");
        ASSERT_TRUE(kztest::writeFile(damaged, bytes));
        TRMediaPlayerAVIFileReader reader;
        // A damaged file may be refused; the test asks only that no call crashes, so the later
        // statuses are ignored.
        if (reader.open(damaged) != kTROk) continue;
        TRMediaPlayerSampleBuffer buffer;
        TRMediaPlayerAudioChunk chunk;
        uint32_t count = 0;
        reader.getFrameCount(&count);
        // A damaged header may claim a huge number of frames, so at most 12 are read, plus one
        // index beyond them.
        for (uint32_t i = 0; i < std::min<uint32_t>(count, 12) + 1; ++i) reader.readVideoSample(i, &buffer);
        reader.readAudio(0, 0, 4000, &chunk);
        // Starts far behind the sound, which is about 19200 frames in the ffmpeg clip and 4 in the
        // handmade one.
        reader.readAudio(0, 100000, 10, &chunk);
    }
}
