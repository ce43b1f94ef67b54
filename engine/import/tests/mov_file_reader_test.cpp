/*
 * Checks the MOV reader against ffmpeg and ffprobe on small clips that each test encodes into its
 * own temporary directory. Video samples are compared byte for byte with a stream copy, sound with
 * raw PCM of the same byte order, and header values with ffprobe's fields or fixed numbers. The
 * last test keeps one tiny clip in memory and derives variants from it, by patching raw bytes or
 * by changing atoms, to drive the highlight-tag and maker queries. The tests share no state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/import/audio_chunk.h"
#include "engine/import/mov_file_reader.h"
#include "engine/import/sample_buffer.h"
#include "reader_fixtures.h"

using TessarinQuickTime64Atom::fourcc;

namespace {

// Every sample equals ffmpeg's stream copy cut at ffprobe's packet sizes, and
// the key frames are the packets ffprobe flags.
void expectSamplesAsFfmpeg(const std::string& file, const kztest::TempDir& dir, bool allKey) {
    // The packet list supplies the expected count, sizes and key flags. The stream copy holds the
    // same payloads back to back, so a running offset is enough to find each one.
    const std::vector<ProbedPacket> packets = probePackets(file);
    const std::string stream = ffmpegBytes(file, {"-map", "0:v", "-c", "copy", "-f", "data"}, dir.file("v.bin"));
    TRMediaPlayerMOVFileReader reader;
    ASSERT_EQ(reader.open(file), kTROk);
    uint32_t count = 0;
    ASSERT_EQ(reader.getFrameCount(&count), kTROk);
    ASSERT_EQ(count, packets.size());
    TRMediaPlayerSampleBuffer buffer;
    // Byte offset of the current packet in the stream: packets of 700, 200 and 150 bytes start at
    // 0, 700 and 900.
    size_t at = 0;
    std::set<uint32_t> expectedKeys;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(reader.readVideoSample(i, &buffer), kTROk) << i;
        ASSERT_EQ(buffer.sampleSize, int64_t(packets[i].size)) << i;
        // Asserted before the memcmp, so a wrong size ends the helper here rather than reading
        // past the end of the stream.
        ASSERT_LE(at + packets[i].size, stream.size());
        EXPECT_EQ(std::memcmp(buffer.data(), stream.data() + at, packets[i].size), 0) << "sample " << i;
        at += packets[i].size;
        if (packets[i].key) expectedKeys.insert(i);
    }
    // Bytes left over would mean that the reader reports fewer or shorter samples than the stream
    // holds.
    EXPECT_EQ(at, stream.size());
    std::set<uint32_t> keys;
    ASSERT_EQ(reader.getKeyframes(&keys), kTROk);
    EXPECT_EQ(keys, expectedKeys);
    // The flags could agree while some frame is no key frame. The set holds distinct indexes, so a
    // size equal to the count means that none is missing.
    if (allKey) {
        EXPECT_EQ(keys.size(), count);
    }
    // Indexes start at zero, so count itself is the first one past the end.
    EXPECT_EQ(reader.readVideoSample(count, &buffer), kTRCannotOpen);
}

}  // namespace

// Up to two B frames in a row make the stored order differ from the display order, and samples
// must come back in stored order. The group size of 12 puts several key frames into the 40
// pictures, so the key set is neither empty nor full.
TEST(MovFileReader, H264WithBFramesMatchesFfmpeg) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("h264.mp4");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=30000/1001", "-frames:v", "40", "-c:v", "libx264",
               "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p", file});
    // A fatal assertion inside the helper leaves just the helper; the header checks below still
    // run.
    expectSamplesAsFfmpeg(file, dir, false);

    TRMediaPlayerMOVFileReader reader;
    ASSERT_EQ(reader.open(file), kTROk);
    const auto streams = ffprobeStreams(file);
    uint32_t width = 0, height = 0, duration = 0, scale = 0, codec = 0;
    ASSERT_EQ(reader.getFrameSize(&width, &height), kTROk);
    EXPECT_EQ(std::to_string(width), streams[0].at("width"));
    EXPECT_EQ(std::to_string(height), streams[0].at("height"));
    ASSERT_EQ(reader.getFrameRate(&duration, &scale), kTROk);
    EXPECT_EQ(streams[0].at("r_frame_rate"), "30000/1001");
    // Cross-multiplying compares the ratios without asking for lowest terms: 30000/1001 and
    // 60000/2002 both pass. The 64-bit casts keep the products from wrapping, which 32 bits would
    // do for a duration above 143165.
    EXPECT_EQ(uint64_t(scale) * 1001, uint64_t(duration) * 30000) << duration << "/" << scale;
    ASSERT_EQ(reader.getCodec(&codec), kTROk);
    EXPECT_EQ(codec, fourcc("avc1"));
    EXPECT_TRUE(reader.hasVideo());
    EXPECT_FALSE(reader.hasAudio());
    EXPECT_TRUE(reader.hasPath(file));
    EXPECT_EQ(reader.getKeyframes(nullptr), kTRBadArgument);
}

// In the QuickTime format a video track without a sync sample table consists of key frames alone,
// so the reader must list all 12 indexes, not return an empty set.
TEST(MovFileReader, MjpegWithoutSyncTableIsAllKeyFrames) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("mjpeg.mov");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "12", "-c:v", "mjpeg", file});
    expectSamplesAsFfmpeg(file, dir, true);
}

// Puts two stereo tracks of opposite byte order and a mono track into one file. The waveforms
// differ by track and channel, so a wrong track, swapped channels or swapped bytes all show up in
// the comparison.
TEST(MovFileReader, ReadAudioMatchesFfmpegAcrossChunks) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("sound.mov");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=25", "-f", "lavfi", "-i",
               "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(123*2*PI*t)+0.1*random(0):s=48000:d=2", "-f", "lavfi", "-i",
               "aevalsrc=0.4*sin(700*2*PI*t)|0.2*random(1)-0.1:s=48000:d=2", "-f", "lavfi", "-i",
               "aevalsrc=0.6*sin(300*2*PI*t):s=48000:d=2", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a",
               "-frames:v", "50", "-c:v", "mjpeg", "-c:a:0", "pcm_s16le", "-c:a:1", "pcm_s16be", "-c:a:2", "pcm_s16le",
               "-t", "2", file});
    TRMediaPlayerMOVFileReader reader;
    ASSERT_EQ(reader.open(file), kTROk);
    uint32_t tracks = 0;
    ASSERT_EQ(reader.getAudioTrackCount(&tracks), kTROk);
    ASSERT_EQ(tracks, 3u);

    // Expected answers per track. Byte order is 1 for little-endian and 2 for big-endian; layout
    // is 4 for stereo and 2 for mono. The format names the ffmpeg output with the same byte order
    // as the track, so the bytes compare without swapping.
    struct Track {
        uint32_t codec, channels;
        int32_t order, layout;
        const char* format;
    } expected[] = {{fourcc("sowt"), 2, 1, 4, "s16le"}, {fourcc("twos"), 2, 2, 4, "s16be"}, {fourcc("sowt"), 1, 1, 2, "s16le"}};
    for (uint32_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        const Track& e = expected[t];
        uint32_t codec = 0, channels = 0, rate = 0;
        int32_t order = 0;
        ASSERT_EQ(reader.getAudioCodec(t, &codec), kTROk);
        EXPECT_EQ(codec, e.codec);
        ASSERT_EQ(reader.getAudioChannelCount(t, &channels), kTROk);
        EXPECT_EQ(channels, e.channels);
        ASSERT_EQ(reader.getAudioSampleRate(t, &rate), kTROk);
        EXPECT_EQ(rate, 48000u);
        ASSERT_EQ(reader.getAudioByteOrder(t, &order), kTROk);
        EXPECT_EQ(order, e.order);

        // The map counts among the sound streams alone, as the reader's track index does, so the
        // video stream does not shift the numbers.
        const std::string pcm = ffmpegBytes(file, {"-map", "0:a:" + std::to_string(t), "-f", e.format},
                                            dir.file("a" + std::to_string(t) + ".raw"));
        // Two bytes per channel: 4 for stereo, 2 for mono. Two full seconds of stereo are 384000
        // bytes, or 96000 frames.
        const size_t frameBytes = 2 * e.channels;
        const uint64_t total = pcm.size() / frameBytes;
        // Keeps the fixed ranges below inside the track and total - 500 from wrapping below zero.
        ASSERT_GT(total, 90000u);
        // Ranges that start and end inside chunks, across several borders,
        // and one that runs past the end of the track.
        const struct {
            uint64_t first;
            uint32_t count;
        } ranges[] = {{0, 1000}, {1234, 30000}, {47999, 3}, {total - 500, 2000}};
        for (const auto& r : ranges) {
            TRMediaPlayerAudioChunk chunk;
            ASSERT_EQ(reader.readAudio(t, r.first, r.count, &chunk), kTROk) << r.first;
            // A range over the end is shortened, not refused: 2000 frames asked for at total - 500
            // must give 500 with an ok status.
            const uint64_t frames = std::min<uint64_t>(r.count, total - r.first);
            EXPECT_EQ(chunk.frameCount, frames) << r.first;
            EXPECT_EQ(chunk.layout, e.layout);
            EXPECT_EQ(chunk.byteOrder, e.order);
            EXPECT_EQ(std::memcmp(chunk.data(), pcm.data() + r.first * frameBytes, frames * frameBytes), 0)
                << "from " << r.first;
        }
    }
    // The mono track widens to stereo for the renderer.
    TRMediaPlayerAudioChunk mono;
    ASSERT_EQ(reader.readAudio(2, 0, 16, &mono), kTROk);
    EXPECT_EQ(mono.toStereo(4), kTROk);
}

// Keeps the two getters apart. For one and the same track the first must answer 16 and the second
// 24, so a buffer sized from the first would allow 2 bytes a channel where the sound takes 3.
TEST(MovFileReader, SampleSizeIsTheSoundDescriptionsField) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("deep.mov");
    // 24-bit sound: its version-1 description keeps 16 in the sample-size field.
    makeMedia({"-f", "lavfi", "-i", "sine=r=48000:d=0.2", "-c:a", "pcm_s24le", file});
    TRMediaPlayerMOVFileReader reader;
    ASSERT_EQ(reader.open(file), kTROk);
    uint32_t size = 0;
    uint16_t bits = 0;
    ASSERT_EQ(reader.getAudioSampleSize(0, &size), kTROk);
    ASSERT_EQ(reader.getAudioBitsPerSample(0, &bits), kTROk);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(bits, 24u);
    EXPECT_EQ(reader.getAudioSampleSize(1, &size), kTRCannotOpen) << "no second track";
}

// A file at 44100 opens normally; the rate is refused when sound is read. The status tells the
// cases apart: not allowed for an existing track at another rate, cannot open for a missing track
// or file.
TEST(MovFileReader, RefusesRatesOtherThan48000) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string file = dir.file("cd.mov");
    makeMedia({"-f", "lavfi", "-i", "sine=r=44100:d=0.5", "-c:a", "pcm_s16le", file});
    TRMediaPlayerMOVFileReader reader;
    ASSERT_EQ(reader.open(file), kTROk);
    TRMediaPlayerAudioChunk chunk;
    EXPECT_EQ(reader.readAudio(0, 0, 100, &chunk), kTRNotAllowed);
    EXPECT_EQ(reader.readAudio(1, 0, 100, &chunk), kTRCannotOpen) << "no second track";
    EXPECT_EQ(reader.open(dir.file("absent.mov")), kTRCannotOpen);
}

TEST(MovFileReader, HighlightTagsAndMakerMedia) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    const std::string plain = dir.file("plain.mp4");
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10", "-frames:v", "3", "-c:v", "mjpeg", plain});
    const std::string original = kztest::readFile(plain);

    // Uses EXPECT because fatal assertions need a function that returns void. The reader is
    // therefore handed back even when opening failed.
    auto readerOf = [&](const std::string& path) {
        auto reader = std::make_unique<TRMediaPlayerMOVFileReader>();
        EXPECT_EQ(reader->open(path), kTROk) << path;
        return reader;
    };
    uint32_t count = 0, value = 0;
    EXPECT_EQ(readerOf(plain)->getLumitagCount(&count), kTRCannotOpen) << "no highlight atom";

    // Highlight tags written through the atom library.
    const std::string tagged = dir.file("tagged.mp4");
    ASSERT_TRUE(kztest::writeFile(tagged, original));
    rewriteMovie(tagged, [](TessarinQuickTime64Atom::MovieAtom& m) {
        // Created just when absent, so user data that the clip already has is kept.
        if (!m.UserData) m.UserData.reset(new TessarinQuickTime64Atom::UserDataAtom());
        m.UserData->LumitagTags.reset(new TessarinQuickTime64Atom::KavexLumitagTagAtom());
        // Times[1] is left alone on purpose of the index check: tag 2 must come from slot 2, and
        // index 3 is refused because it equals the count.
        m.UserData->LumitagTags->Count = 3;
        m.UserData->LumitagTags->Times[0] = 1500;
        m.UserData->LumitagTags->Times[2] = 9000;
    });
    auto reader = readerOf(tagged);
    ASSERT_EQ(reader->getLumitagCount(&count), kTROk);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(reader->getLumitag(2, &value), kTROk);
    EXPECT_EQ(value, 9000u);
    EXPECT_EQ(reader->getLumitag(3, &value), kTRCannotOpen);

    // The maker's media by handler name, firmware atom or encoder tool.
    auto variant = [&](const std::string& name, const std::function<void(std::string&)>& patch,
                       const std::function<void(TessarinQuickTime64Atom::MovieAtom&)>& change) {
        std::string bytes = original;
        // The byte patch works on a copy before the file is written, the atom change on the
        // finished file. Either may be null, and the original stays intact for the next variant.
        if (patch) patch(bytes);
        const std::string path = dir.file(name);
        EXPECT_TRUE(kztest::writeFile(path, bytes));
        if (change) rewriteMovie(path, change);
        return path;
    };
    // The encoder-tool item: its one 'data' atom with ffmpeg's 13-character text.
    auto setTool = [](std::string& bytes, const std::string& text) {
        const size_t item = bytes.find("\xA9too");
        ASSERT_NE(item, std::string::npos);
        // Start of the data atom: 4 bytes of size, 4 of type and 8 more before the text at offset
        // 16. With 13 characters that makes 29, the size checked below in its lowest byte.
        const size_t data = item + 4;
        ASSERT_EQ(bytes.compare(data + 4, 4, "data"), 0);
        ASSERT_EQ(uint8_t(bytes[data + 3]), 29u);
        if (text.size() == 5) {
            // A 21-byte data atom and an 8-byte free atom fill the same space.
            bytes[data + 3] = 21;
            // 16 + 5 is the new size of 21, and 5 letters plus 8 bytes replace exactly 13, so
            // nothing behind them moves. The explicit length 8 is needed because the literal
            // contains zero bytes.
            bytes.replace(data + 16, 13, text + std::string("\0\0\0\x08" "free", 8));
        } else {
            // Other texts keep the 29-byte atom and are filled up with zeros: "Kavex2" becomes 6
            // letters and 7 zero bytes.
            std::string padded = text;
            padded.resize(13, '\0');
            bytes.replace(data + 16, 13, padded);
        }
    };
    auto setHandler = [](std::string& bytes, const std::string& name) {
        const size_t at = bytes.find("VideoHandler");
        ASSERT_NE(at, std::string::npos);
        // Overwrites as many bytes as the name has. "Kavex Video " has 12 characters like the text
        // it replaces, so the file keeps its length.
        bytes.replace(at, name.size(), name);
    };
    auto withName = [](const std::string& name) {
        // Captures the name by value because the returned function outlives the parameter.
        return [name](TessarinQuickTime64Atom::MovieAtom& m) {
            m.findTrack(fourcc("vide"))->Media.HandlerReference->SetComponentName(name);
        };
    };
    // Building the table also writes the files. The tool text has to match in full, as "Kavex2" is
    // refused, and it does not decide alone: the same "Kavex" patch counts with ffmpeg's handler
    // name but not with an empty one.
    struct Case {
        const char* name;
        std::string path;
        bool expected;
    } cases[] = {
        {"ffmpeg's own", variant("a.mp4", nullptr, nullptr), false},
        {"handler names the maker", variant("b.mp4", [&](std::string& b) { setHandler(b, "Kavex Video "); }, nullptr), true},
        {"firmware atom", variant("c.mp4", nullptr,
                                  [](TessarinQuickTime64Atom::MovieAtom& m) {
                                      m.UserData->Firmware.reset(new TessarinQuickTime64Atom::KavexFirmwareAtom());
                                      m.UserData->Firmware->setPayload({'H', 'D', '9', '.', '0', '1'});
                                  }),
         true},
        {"encoder tool Kavex", variant("d.mp4", [&](std::string& b) { setTool(b, "Kavex"); }, nullptr), true},
        {"encoder tool Kavex2", variant("e.mp4", [&](std::string& b) { setTool(b, "Kavex2"); }, nullptr), false},
        {"empty handler name", variant("f.mp4", [&](std::string& b) { setTool(b, "Kavex"); }, withName("")), false},
    };
    for (const Case& c : cases) EXPECT_EQ(readerOf(c.path)->isKavexMedia(), c.expected) << c.name;

    // A metadata track named by the maker.
    EXPECT_FALSE(readerOf(plain)->hasKavexMetadataTrack());
    const std::string metaTrack = variant("g.mp4", nullptr, [](TessarinQuickTime64Atom::MovieAtom& m) {
        size_t rank = 0;
        // Fills in rank, which the next call needs to attach the sample to the new track.
        ASSERT_EQ(m.AddMetadataTrack("Kavex MET", &rank), 0u);
        ASSERT_EQ(m.addMetadataSample(rank, 48, 16, 100), 0u);
    });
    EXPECT_TRUE(readerOf(metaTrack)->hasKavexMetadataTrack());
}
