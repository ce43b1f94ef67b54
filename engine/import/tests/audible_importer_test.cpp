// The LPCM and decoding importers against what ffmpeg itself decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "audio_test_util.h"
#include "engine/import/audible_importer.h"

namespace {

using Node = TRMediaPlayerPlayListRenderInfoAudibleNode;
using Decoding = TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport;

// Each test gets its own directory, importer and chunk, plus a one-second 48000 Hz tone in 16-bit
// little-endian PCM.
class LpcmImporter : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FFMPEG();
        sowt = makeToneFile(dir, "sowt.mov", 48000, 1.0, {"-c:a", "pcm_s16le"});
    }
    kztest::TempDir dir;
    std::string sowt;
    TRMediaPlayerImporterAudibleLPCM importer{nullptr};
    TRMediaPlayerAudioChunk chunk;
};

TEST_F(LpcmImporter, BlocksEqualTheFilesPcm) {
    const std::vector<int16_t> pcm = ffmpegPcm(dir, sowt);
    // The same PCM in a second container, so one reference decode serves both files.
    const std::string avi = makeToneFile(dir, "pcm.avi", 48000, 1.0, {"-c:a", "pcm_s16le"});
    for (const std::string& path : {sowt, avi}) {
        auto node = audioNode(path, 12345, 1601);
        ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk));
        ASSERT_EQ(1601u, chunk.frameCount) << path;
        ASSERT_EQ(2, chunk.channelCount);
        // Samples are interleaved stereo, so frame 12345 starts at sample 24690, and 1601 frames
        // of 4 bytes make 6404 bytes to compare.
        EXPECT_EQ(0, std::memcmp(pcm.data() + 2 * 12345, chunk.data(), 1601 * 4)) << path;
    }

    // A mono track comes back as stereo with equal channels.
    const std::string mono = makeToneFile(dir, "mono.mov", 48000, 1.0, {"-c:a", "pcm_s16le"}, 1);
    const std::vector<int16_t> monoPcm = ffmpegPcm(dir, mono);
    auto node = audioNode(mono, 100, 1000);
    ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk));
    ASSERT_EQ(2, chunk.channelCount);
    ASSERT_EQ(1000u, chunk.frameCount);
    EXPECT_EQ(kTRAudioLayoutStereo, chunk.layout);
    // The reference has one sample per frame and the chunk has two: monoPcm[100] must appear at
    // chunk samples 0 and 1, monoPcm[101] at 2 and 3.
    for (uint32_t f = 0; f < 1000; ++f) {
        ASSERT_EQ(monoPcm[100 + f], samples16(chunk)[2 * f]) << f;
        ASSERT_EQ(monoPcm[100 + f], samples16(chunk)[2 * f + 1]) << f;
    }
}

// What the importer does not take leaves the chunk as it was and answers 0.
TEST_F(LpcmImporter, OtherFormatsImportNothing) {
    const std::string twos = makeToneFile(dir, "twos.mov", 48000, 0.5, {"-c:a", "pcm_s16be"});
    const std::string wav = makeToneFile(dir, "a.wav", 48000, 0.5, {"-c:a", "pcm_s16le"});
    const std::string other = makeToneFile(dir, "r44.mov", 44100, 0.5, {"-c:a", "pcm_s16le"});
    // Each case departs from the accepted input in one way: big-endian samples, a WAV container, a
    // 44100 Hz file asked for at 48000, a 32-bit request, and a file that does not exist.
    struct {
        std::string path;
        uint32_t rate;
        int32_t bits;
    } cases[] = {{twos, 48000, 16}, {wav, 48000, 16}, {other, 48000, 16}, {sowt, 48000, 32},
                 {dir.file("missing.mov"), 48000, 16}};
    for (const auto& c : cases) {
        // The importer answers kTROk even when it takes nothing, so the chunk is preset to 7
        // frames; finding 7 afterwards, not 1000, shows that it was left alone.
        ASSERT_EQ(kTROk, chunk.configure(7, 2, 48000, 16, 1, kTRAudioLayoutStereo, true));
        auto node = audioNode(c.path, 0, 1000, 0, c.rate);
        node->requestedBits = c.bits;
        EXPECT_EQ(kTROk, importer.importAudio(node.get(), &chunk)) << c.path;
        EXPECT_EQ(7u, chunk.frameCount) << c.path;
    }
}

TEST_F(LpcmImporter, IdleReadersCloseAtTheFifthImportOfOtherFiles) {
    const std::string other = makeToneFile(dir, "other.mov", 48000, 0.5, {"-c:a", "pcm_s16le"});
    ASSERT_EQ(kTROk, importer.setRetention(2));
    auto first = audioNode(sowt, 0, 100);
    auto second = audioNode(other, 0, 100);
    ASSERT_EQ(kTROk, importer.importAudio(first.get(), &chunk));
    // The first file's reader sits idle while the second file is imported. Both stay open through
    // the fourth import, and the fifth leaves one.
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(kTROk, importer.importAudio(second.get(), &chunk));
        EXPECT_EQ(i < 5 ? 2u : 1u, importer.openReaderCount()) << i;
    }
    EXPECT_EQ(kTROk, importer.closeAll());
    EXPECT_EQ(0u, importer.openReaderCount());

    // A read that fails ends the import before the idle readers age: the
    // movie header comes first and the samples are cut off.
    const std::string cut = makeToneFile(dir, "cut.mov", 48000, 0.5, {"-c:a", "pcm_s16le", "-movflags", "+faststart"});
    // Half a second holds 24000 frames, or 96000 bytes of samples, so a 20000-byte file has lost
    // most of them. With +faststart the header is at the front and survives the cut, so the file
    // still opens.
    std::filesystem::resize_file(cut, 20000);
    ASSERT_EQ(kTROk, importer.setRetention(0));
    ASSERT_EQ(kTROk, importer.importAudio(first.get(), &chunk));
    // Frame 20000 lies 80000 bytes into the samples, well past the cut, so the read itself must
    // fail.
    auto cutOff = audioNode(cut, 20000, 100);
    ASSERT_EQ(kTROk, importer.importAudio(cutOff.get(), &chunk));
    // Even with a retention of 0 the first file's reader is still open, beside that of the cut
    // file.
    EXPECT_EQ(2u, importer.openReaderCount());

    // A file that gets no reader (a type without one, a failed open) imports
    // nothing, and the idle readers still age.
    for (const std::string& unread : {dir.file("a.wav"), dir.file("missing.mov")}) {
        // Starts each round with no readers, so that the import of the first file leaves exactly
        // one to age.
        ASSERT_EQ(kTROk, importer.closeAll());
        ASSERT_EQ(kTROk, importer.importAudio(first.get(), &chunk));
        auto none = audioNode(unread, 0, 100);
        ASSERT_EQ(kTROk, importer.importAudio(none.get(), &chunk)) << unread;
        EXPECT_EQ(0u, importer.openReaderCount()) << unread;
    }
}

// Another thread holds the importer's mutex during both calls. If either call waited for it, the
// test would hang, because release is set only after they return.
TEST_F(LpcmImporter, MissingArgumentsAnswerWithoutTheLock) {
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        gcore::AutoLock hold(importer.mutex());
        held = true;
        while (!release) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    auto node = audioNode(sowt, 0, 10);
    EXPECT_EQ(kTRBadArgument, importer.importAudio(node.get(), nullptr));
    EXPECT_EQ(kTRBadArgument, importer.importAudio(nullptr, &chunk));
    release = true;
    holder.join();
}

// ------------------------------------------------------------ decoding importer

size_t firstSound(const std::vector<int16_t>& s) {
    // Finds the first sample of magnitude 1000 or more and halves its index to get a frame: sample
    // 4001 gives frame 2000. If nothing is that loud, the result is the length in frames.
    size_t f = 0;
    while (f < s.size() && std::abs(s[f]) < 1000) ++f;
    return f / 2;
}

// The best signal-to-noise ratio in dB of a against b over lags within range
// of where their sound begins (interleaved stereo, both channels), skipping
// the edges.
double alignedSnr(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int range) {
    // Here b is the reference: the signal is summed from b alone, and the noise from its
    // difference to a. Only the length common to both is compared.
    double best = -1e9;
    const long frames = long(std::min(a.size(), b.size()) / 2);
    std::vector<long> lags;
    // Lags are tried around 0 and around the difference in onset. If a starts at frame 3000 and b
    // at 1000, the second centre is 2000; a range of 64 then gives 129 lags at each centre.
    for (long centre : {0L, long(firstSound(a)) - long(firstSound(b))})
        for (long lag = centre - range; lag <= centre + range; ++lag) lags.push_back(lag);
    for (long lag : lags) {
        double signal = 0.0, noise = 0.0;
        // Leaves out 4096 frames at each end, so the inputs need more than 8192 common frames for
        // anything to be compared.
        for (long f = 4096; f < frames - 4096; ++f) {
            const long g = f + lag;
            if (g < 0 || g >= frames) continue;
            for (int c = 0; c < 2; ++c) {
                const double x = b[size_t(2 * f + c)], y = a[size_t(2 * g + c)];
                signal += x * x;
                noise += (x - y) * (x - y);
            }
        }
        // Identical samples would divide by zero, so 200 dB stands for a perfect match.
        best = std::max(best, noise == 0.0 ? 200.0 : 10.0 * std::log10(signal / noise));
    }
    return best;
}

class DecodingImporter : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_FFMPEG(); }
    kztest::TempDir dir;
    TRMediaPlayerAudioChunk chunk;
};

TEST_F(DecodingImporter, ResampledBlocksMatchFfmpeg) {
    const std::string m4a = makeToneFile(dir, "song.m4a", 44100, 3.0, {"-c:a", "aac", "-b:a", "256k"});
    const std::string mp3 = makeToneFile(dir, "song.mp3", 44100, 3.0, {"-c:a", "libmp3lame", "-b:a", "256k"});
    for (const std::string& path : {m4a, mp3}) {
        const std::vector<int16_t> reference = ffmpegPcm(dir, path, {"-ar", "48000", "-ac", "2"});
        auto probe = audioNode(path, 0, 0, audioCode("dflt"));
        // The importer is opened from a node that asks for 0 frames; the real requests come later.
        Decoding importer(nullptr, probe.get());
        ASSERT_TRUE(importer.isReady()) << path;
        uint64_t total = 0;
        ASSERT_EQ(kTROk, importer.getAudioLength(0, &total));
        // The length counts frames at 44100 Hz: 132300 of them become 144000 at 48000, less 2 to
        // stay clear of the rounded end. The product exceeds 32 bits, so it relies on total being
        // 64-bit.
        const uint32_t frames48 = uint32_t(total * 48000 / 44100) - 2;
        std::vector<int16_t> decoded;
        for (uint32_t at = 0, block = 0; at < frames48; ++block) {
            // Block sizes alternate between 1601 and 1602 frames, and the last block is cut to
            // what remains.
            const uint32_t n = std::min<uint32_t>(frames48 - at, block % 2 ? 1602 : 1601);
            auto node = audioNode(path, at, n, audioCode("dflt"));
            ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk)) << path << " at " << at;
            ASSERT_EQ(n, chunk.frameCount);
            decoded.insert(decoded.end(), samples16(chunk), samples16(chunk) + 2 * n);
            at += n;
        }
        // Each block starts where the one before ended, so the whole sequential pass may seek only
        // once.
        EXPECT_EQ(1u, importer.seekCount()) << path;
        const double snr = alignedSnr(decoded, reference, 64);
        RecordProperty(path.substr(path.size() - 3), std::to_string(snr));
        EXPECT_GE(snr, 60.0) << path;

        // Jumps back and forth seek, and land on the same samples.
        for (uint32_t at : {96000u, 20000u, 120000u}) {
            auto node = audioNode(path, at, 9000, audioCode("dflt"));
            ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk));
            double signal = 0, noise = 0;
            for (size_t i = 0; i < 2 * 9000; ++i) {
                // The sequential pass is the reference here: frame 96000 begins at
                // decoded[192000]. The last jump ends at frame 129000, which must still lie within
                // the decoded samples.
                const double want = decoded[2 * at + i], got = samples16(chunk)[i];
                signal += want * want;
                noise += (want - got) * (want - got);
            }
            const double jumpSnr = noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
            RecordProperty(path.substr(path.size() - 3) + std::to_string(at), std::to_string(jumpSnr));
            EXPECT_GE(jumpSnr, 60.0) << path << " at " << at;
        }
        // One seek from the sequential pass plus one for each of the three jumps.
        EXPECT_EQ(4u, importer.seekCount()) << path;
    }
}

TEST_F(DecodingImporter, SequenceSilenceAndRefusals) {
    const std::string m4a = makeToneFile(dir, "song.m4a", 44100, 1.0, {"-c:a", "aac"});
    auto node = audioNode(m4a, 0, 1024, audioCode("dflt"));
    Decoding importer(nullptr, node.get());
    ASSERT_TRUE(importer.isReady());
    // The importer's constructor writes the channel count into the node it is given.
    EXPECT_EQ(2, node->requestedChannels);  // the file's count
    ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk));
    node->frameIndex = 1024;
    ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk));
    // The second request starts at frame 1024, just where the first ended, so it needs no further
    // seek.
    EXPECT_EQ(1u, importer.seekCount());
    EXPECT_EQ(kTRAudioLayoutStereo, chunk.layout);

    // Past the end: 2, and the chunk stays cleared.
    node->frameIndex = 47000;
    // One second is about 48000 frames at the requested rate, and this request runs to frame
    // 49000.
    node->numFrames = 2000;
    EXPECT_EQ(kTRBadArgument, importer.importAudio(node.get(), &chunk));
    ASSERT_EQ(2000u, chunk.frameCount);
    EXPECT_TRUE(std::all_of(samples16(chunk), samples16(chunk) + 4000, [](int16_t v) { return v == 0; }));

    // 32 bits: floats of full scale 1 that agree with the 16-bit samples.
    node->frameIndex = 4096;
    node->numFrames = 1024;
    ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk));
    // Copied out because the next import writes into the same chunk.
    const std::vector<int16_t> ints(samples16(chunk), samples16(chunk) + 2048);
    node->requestedBits = 32;
    ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk));
    ASSERT_EQ(32, chunk.bitsPerSample);
    const float* floats = reinterpret_cast<const float*>(chunk.data());
    // The tolerance of 1/16384 equals two steps of a 16-bit sample, which leaves room for
    // rounding.
    for (size_t i = 0; i < ints.size(); ++i) ASSERT_NEAR(ints[i] / 32768.0, floats[i], 1.0 / 16384) << i;
    node->requestedBits = 24;
    EXPECT_EQ(kTRBadArgument, importer.importAudio(node.get(), &chunk));

    node->requestedBits = 16;
    node->frameIndex = 0;
    node->numFrames = 100;
    node->requestedByteOrder = 2;
    EXPECT_EQ(kTRBadArgument, importer.importAudio(node.get(), &chunk));

    // A file that cannot be read leaves the importer not ready.
    auto missing = audioNode(dir.file("none.m4a"), 0, 10, audioCode("dflt"));
    Decoding absent(nullptr, missing.get());
    EXPECT_FALSE(absent.isReady());
    EXPECT_EQ(kTRNotValid, absent.importAudio(missing.get(), &chunk));
}

TEST_F(DecodingImporter, LateFirstPacketGivesSilenceBeforeIt) {
    // The offset of 0.04266666667 seconds is 2048 frames at 48000 Hz.
    const std::string late = makeToneFile(dir, "late.m4a", 48000, 1.0,
                                          {"-c:a", "aac", "-output_ts_offset", "0.04266666667", "-movie_timescale",
                                           "48000"});
    auto node = audioNode(late, 0, 4096, audioCode("dflt"));
    Decoding importer(nullptr, node.get());
    ASSERT_TRUE(importer.isReady());
    EXPECT_EQ(1024u, importer.primingFrameCount());
    ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk));
    const int16_t* s = samples16(chunk);
    EXPECT_TRUE(std::all_of(s, s + 2 * 1024, [](int16_t v) { return v == 0; }));
    // Frames 2048 to 4095 must carry the tone; otherwise a chunk of pure silence would pass the
    // check above.
    EXPECT_GT(channelRms(s + 2 * 2048, 2048, 2, 0), 1000.0);
}

TEST_F(DecodingImporter, ChannelsAndParserAgreeWithFfprobe) {
    const std::string three = makeToneFile(dir, "three.wav", 44100, 0.5, {"-c:a", "pcm_s16le"}, 3);
    auto node = audioNode(three, 0, 1000, audioCode("dflt"));
    Decoding importer(nullptr, node.get());
    ASSERT_TRUE(importer.isReady());
    EXPECT_EQ(3, node->requestedChannels);
    ASSERT_EQ(kTROk, importer.importAudio(node.get(), &chunk));
    // Three channels are passed through without a mixdown, and the layout is then 0.
    EXPECT_EQ(0, chunk.layout);
    EXPECT_EQ(3, chunk.channelCount);

    const std::string mp3 = makeToneFile(dir, "song.mp3", 44100, 2.0, {"-c:a", "libmp3lame"});
    for (const std::string& path : {three, mp3}) {
        TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport parser;
        ASSERT_EQ(kTROk, parser.open(path));
        EXPECT_EQ(kTRCannotOpen, parser.open(path));  // open already
        // The output options strip section wrappers and keys, leaving bare values. They are read
        // back in the order rate, channels, duration.
        const kztest::CommandResult r = kztest::runCommand(
            {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate,channels,duration",
             "-of", "default=nw=1:nk=1", path});
        std::istringstream fields(r.output);
        double rate = 0, channels = 0, duration = 0;
        fields >> rate >> channels >> duration;
        uint32_t gotRate = 0, gotChannels = 0, code = 0;
        uint64_t frames = 0;
        int32_t order = 0;
        ASSERT_EQ(kTROk, parser.getAudioSampleRate(0, &gotRate));
        ASSERT_EQ(kTROk, parser.getAudioChannelCount(0, &gotChannels));
        ASSERT_EQ(kTROk, parser.getAudioLength(0, &frames));
        ASSERT_EQ(kTROk, parser.getAudioCodec(0, &code));
        ASSERT_EQ(kTROk, parser.getAudioByteOrder(0, &order));
        EXPECT_EQ(uint32_t(rate), gotRate) << path;
        EXPECT_EQ(uint32_t(channels), gotChannels) << path;
        // Allows one frame of difference, as the printed duration is rounded: 0.5 seconds at 44100
        // Hz gives 22050.
        EXPECT_NEAR(duration * rate, double(frames), 1.0) << path;
        EXPECT_EQ(audioCode("dflt"), code);
        EXPECT_EQ(1, order);
        // Track 0 is the only one in these files, so index 1 is refused.
        EXPECT_EQ(kTRBadArgument, parser.getAudioSampleRate(1, &gotRate));
        EXPECT_EQ(kTROk, parser.close());
        EXPECT_EQ(kTRNotAllowed, parser.getAudioSampleRate(0, &gotRate));
    }
}

}  // namespace
