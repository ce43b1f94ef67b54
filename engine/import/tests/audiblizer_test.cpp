// The OpenAL output on OpenAL Soft's wave writer, which records what the
// device plays into a WAV file (48 kHz, 16-bit stereo by the configuration
// written here).
#include <gtest/gtest.h>

#include <AL/al.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio_test_util.h"
#include "engine/import/audiblizer.h"

namespace {

using Output = TRMediaPlayerAudiblizerOpenAL;

// OpenAL Soft reads its configuration once per process: one file and one
// capture path serve every test of the process.
class OpenAlOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static kztest::TempDir folder;
        capture = new std::string(folder.file("played.wav"));
        const std::string conf = folder.file("alsoft.conf");
        std::ofstream(conf) << "[general]\ndrivers = wave\nfrequency = 48000\nchannels = stereo\n"
                               "sample-type = int16\n[wave]\nfile = "
                            << *capture << "\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    static std::string* capture;

    // A set holding one 16-bit chunk under layout 4.
    struct ToneSet {
        TRMediaPlayerAudioChunk chunk;
        TRMediaPlayerAudioChunkSet set;
        ToneSet(uint32_t frames, int32_t channels, int32_t channel = -1, double amplitude = 0.5) {
            EXPECT_EQ(kTROk, chunk.configure(frames, channels, 48000, 16, 1,
                                             channels == 1 ? kTRAudioLayoutMono : kTRAudioLayoutStereo, true));
            uint32_t next = 0;
            EXPECT_EQ(kTROk, chunk.generateTone(440, amplitude, 0, &next, channel));
            set.chunks[kTRAudioLayoutStereo] = &chunk;
        }
    };

    static uint32_t queued(Output* out) {
        uint32_t n = 0;
        EXPECT_EQ(kTROk, out->getQueuedBufferCount(&n));
        return n;
    }
    static uint32_t freeCount(Output* out) {
        uint32_t n = 0;
        EXPECT_EQ(kTROk, out->getFreeBufferCount(&n));
        return n;
    }
    // Polls until the source has played everything queued (10 s at most).
    static void drain(Output* out) {
        const auto start = std::chrono::steady_clock::now();
        while (queued(out) > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            out->recycleProcessedBuffers(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(0u, queued(out));
    }
    static size_t bufferNameCount() {
        size_t n = 0;
        for (ALuint name = 1; name < 4096; ++name) n += alIsBuffer(name) ? 1 : 0;
        return n;
    }
    // Size and channels of every OpenAL buffer that holds data (reset
    // regenerates buffers empty).
    static std::vector<std::pair<ALint, ALint>> filledBuffers() {
        std::vector<std::pair<ALint, ALint>> filled;
        for (ALuint name = 1; name < 4096; ++name) {
            if (!alIsBuffer(name)) continue;
            ALint size = 0, channels = 0;
            alGetBufferi(name, AL_SIZE, &size);
            alGetBufferi(name, AL_CHANNELS, &channels);
            if (size > 0) filled.emplace_back(size, channels);
        }
        return filled;
    }
};
std::string* OpenAlOutput::capture = nullptr;

// The interleaved 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> wavSamples(const std::string& path) {
    const std::string bytes = kztest::readFile(path);
    std::vector<int16_t> samples;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            samples.resize(n);
            std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

TEST_F(OpenAlOutput, CaptureHoldsTheQueuedSound) {
    {
        std::unique_ptr<Output> out(createAudiblizerOpenAL(16, 4));
        ASSERT_NE(nullptr, out);
        ToneSet both(24000, 2), left(24000, 2, 0);
        ASSERT_EQ(kTROk, out->queueChunkSet(&both.set, false));
        ASSERT_EQ(kTROk, out->queueChunkSet(&left.set, false));
        drain(out.get());
    }
    for (const auto& probe : {std::vector<std::string>{"ffprobe", "-v", "error", "-show_entries",
                                                       "stream=codec_name,sample_rate,channels", "-of",
                                                       "default=nw=1", *capture},
                              std::vector<std::string>{"sox", "--i", *capture}}) {
        const kztest::CommandResult r = kztest::runCommand(probe);
        ASSERT_EQ(0, r.exitCode) << r.output;
        if (probe[0] == "ffprobe") {
            EXPECT_NE(std::string::npos, r.output.find("codec_name=pcm_s16le")) << r.output;
            EXPECT_NE(std::string::npos, r.output.find("sample_rate=48000")) << r.output;
            EXPECT_NE(std::string::npos, r.output.find("channels=2")) << r.output;
        } else {
            EXPECT_NE(std::string::npos, r.output.find("Channels       : 2")) << r.output;
            EXPECT_NE(std::string::npos, r.output.find("Sample Rate    : 48000")) << r.output;
            EXPECT_NE(std::string::npos, r.output.find("16-bit")) << r.output;
        }
    }
    // The right channel sounds for the first block only, the left for both.
    const std::vector<int16_t> s = wavSamples(*capture);
    long firstRight = -1, lastRight = -1, firstLeft = -1, lastLeft = -1;
    for (size_t f = 0; f < s.size() / 2; ++f) {
        if (std::abs(s[2 * f]) > 1000) {
            if (firstLeft < 0) firstLeft = long(f);
            lastLeft = long(f);
        }
        if (std::abs(s[2 * f + 1]) > 1000) {
            if (firstRight < 0) firstRight = long(f);
            lastRight = long(f);
        }
    }
    ASSERT_GE(firstRight, 0);
    EXPECT_NEAR(24000, lastRight - firstRight, 1602);
    EXPECT_NEAR(48000, lastLeft - firstLeft, 1602);

    double rms[2] = {};
    for (int channel : {0, 1}) {
        const kztest::CommandResult r =
            kztest::runCommand({"sox", *capture, "-n", "remix", std::to_string(channel + 1), "stat"});
        const size_t at = r.output.find("RMS     amplitude:");
        ASSERT_NE(std::string::npos, at) << r.output;
        rms[channel] = std::stod(r.output.substr(at + 18));
    }
    EXPECT_GT(rms[0], 1.3 * rms[1]);
}

TEST_F(OpenAlOutput, CreationGainAndBufferShapes) {
    EXPECT_EQ(nullptr, createAudiblizerOpenAL(0, 4));
    std::unique_ptr<Output> out(createAudiblizerOpenAL(8, 4));
    ASSERT_NE(nullptr, out);
    EXPECT_NE(0u, out->getSupportedLayouts() & 4);
    EXPECT_EQ(kTRBadArgument, out->setGain(1.5));
    double gain = 0;
    ASSERT_EQ(kTROk, out->getGain(&gain));
    EXPECT_EQ(1.0, gain);
    ASSERT_EQ(kTROk, out->setPaused(true));  // keeps what is queued below in place

    // A mono chunk of two seconds goes out as two one-second buffers.
    ToneSet mono(96000, 1);
    ASSERT_EQ(kTROk, out->queueChunkSet(&mono.set, false));
    ASSERT_EQ(kTROk, out->setPaused(true));
    EXPECT_EQ(2u, queued(out.get()));
    EXPECT_EQ(6u, freeCount(out.get()));
    EXPECT_EQ((std::vector<std::pair<ALint, ALint>>{{96000, 1}, {96000, 1}}), filledBuffers());

    // 15 units at 30 a second: half a second of silence in one buffer.
    ASSERT_EQ(kTROk, out->reset());
    ASSERT_EQ(kTROk, out->queueSilence(30, 15));
    ASSERT_EQ(kTROk, out->setPaused(true));
    EXPECT_EQ(1u, queued(out.get()));
    EXPECT_EQ((std::vector<std::pair<ALint, ALint>>{{96000, 2}}), filledBuffers());
    EXPECT_EQ(kTRBadArgument, out->queueSilence(0, 15));

    // More sets than free buffers: 2 and nothing queued.
    ASSERT_EQ(kTROk, out->reset());
    std::vector<std::unique_ptr<ToneSet>> owned;
    std::vector<TRMediaPlayerAudioChunkSet*> sets;
    for (int i = 0; i < 9; ++i) {
        owned.push_back(std::make_unique<ToneSet>(1601, 2));
        sets.push_back(&owned.back()->set);
    }
    EXPECT_EQ(kTRBadArgument, out->queueChunkSets(&sets, false));
    EXPECT_EQ(0u, queued(out.get()));
    EXPECT_EQ(8u, freeCount(out.get()));

    // Chunks the output cannot play.
    TRMediaPlayerAudioChunkSet empty;
    EXPECT_EQ(kTRBadArgument, out->queueChunkSet(&empty, false));
    ToneSet big(100, 2);
    big.chunk.byteOrder = 2;
    EXPECT_EQ(kTRBadArgument, out->queueChunkSet(&big.set, false));

    // Without a source nothing is processed, and that is no failure.
    ASSERT_EQ(kTROk, out->stop());
    uint32_t recycled = 7;
    EXPECT_EQ(kTROk, out->recycleProcessedBuffers(&recycled));
    EXPECT_EQ(0u, recycled);

    Output invalid;
    EXPECT_EQ(kTRBadArgument, invalid.recycleProcessedBuffers(nullptr));
    EXPECT_EQ(kTRNotValid, invalid.queueChunkSet(&mono.set, false));
    EXPECT_EQ(kTRNotValid, invalid.cancelWaits(true));
}

TEST_F(OpenAlOutput, MarksCompleteAndWaitsCanBeCancelled) {
    std::unique_ptr<Output> out(createAudiblizerOpenAL(8, 4));
    ASSERT_NE(nullptr, out);
    int64_t mark = -1, other = -1;
    ASSERT_EQ(kTROk, out->beginMark(&mark));
    EXPECT_EQ(kTRNotAllowed, out->beginMark(&other));
    ToneSet tone(9600, 2);
    ASSERT_EQ(kTROk, out->queueChunkSet(&tone.set, false));
    std::vector<TRMediaPlayerAudioChunkSet*> sets{&tone.set};
    EXPECT_EQ(kTRNotSupported, out->queueChunkSets(&sets, false));
    EXPECT_EQ(kTRNotAllowed, out->endMark(mark + 1));
    ASSERT_EQ(kTROk, out->endMark(mark));
    EXPECT_EQ(8u, freeCount(out.get()));  // marked buffers are not the free ones
    EXPECT_EQ(kTROk, out->waitForMark(mark));
    EXPECT_EQ(0u, queued(out.get()));
    EXPECT_EQ(kTROk, out->waitForMark(mark));  // complete: nothing left to wait for

    // The next mark queues on the recycled buffer: no new OpenAL buffer.
    const size_t names = bufferNameCount();
    ASSERT_EQ(kTROk, out->beginMark(&mark));
    ASSERT_EQ(kTROk, out->queueChunkSet(&tone.set, false));
    ASSERT_EQ(kTROk, out->endMark(mark));
    EXPECT_EQ(names, bufferNameCount());
    EXPECT_EQ(kTROk, out->waitForMark(mark));

    // A long mark: a cancel ends its wait with 20, and the next wait runs.
    ASSERT_EQ(kTROk, out->beginMark(&mark));
    ASSERT_EQ(kTROk, out->queueSilence(1, 5));
    ASSERT_EQ(kTROk, out->endMark(mark));
    TRStatus waited = kTRFailed;
    std::thread waiter([&] { waited = out->waitForMark(mark); });
    ASSERT_EQ(kTROk, out->cancelWaits(true));
    waiter.join();
    EXPECT_EQ(20, waited);
    std::vector<int64_t> marks{mark};
    EXPECT_EQ(kTROk, out->waitForMarks(&marks, 20000));  // its own time-out, not a cancel
    EXPECT_EQ(kTROk, out->reset());
}

// The audio thread queues while the command side asks and recycles.
TEST_F(OpenAlOutput, QueueingWhileAnotherThreadRecycles) {
    std::unique_ptr<Output> out(createAudiblizerOpenAL(64, 4));
    ASSERT_NE(nullptr, out);
    std::atomic<bool> done{false};
    std::thread other([&] {
        uint32_t n = 0;
        while (!done) {
            out->getFreeBufferCount(&n);
            out->recycleProcessedBuffers(&n);
            out->getPlayedBlockCount(&n);
            std::this_thread::yield();
        }
    });
    ToneSet tone(480, 2);  // 10 ms blocks
    for (int i = 0; i < 40; ++i) {
        uint32_t free = 0;
        while (out->getFreeBufferCount(&free) == kTROk && free == 0) std::this_thread::yield();
        EXPECT_EQ(kTROk, out->queueChunkSet(&tone.set, false)) << i;
    }
    done = true;
    other.join();
    drain(out.get());
    EXPECT_EQ(64u, freeCount(out.get()));
}

TEST_F(OpenAlOutput, FailedQueueCallsGiveTheirBuffersBack) {
    std::unique_ptr<Output> out(createAudiblizerOpenAL(8, 4));
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(kTROk, out->setPaused(true));
    std::vector<std::unique_ptr<ToneSet>> owned;
    std::vector<TRMediaPlayerAudioChunkSet*> sets;
    for (int i = 0; i < 3; ++i) {
        owned.push_back(std::make_unique<ToneSet>(1601, 2));
        sets.push_back(&owned.back()->set);
    }
    out->failBufferFillAt = 1;
    EXPECT_EQ(kTRFailed, out->queueChunkSets(&sets, false));
    EXPECT_EQ(8u, freeCount(out.get()));
    EXPECT_EQ(0u, queued(out.get()));

    // Pieces queued before the failure stay queued; the failed one is free.
    ToneSet twoSeconds(96000, 2);
    EXPECT_EQ(kTRFailed, out->queueChunkSet(&twoSeconds.set, false));
    EXPECT_EQ(1u, queued(out.get()));
    EXPECT_EQ(7u, freeCount(out.get()));
    out->failBufferFillAt = -1;
    ASSERT_EQ(kTROk, out->queueChunkSets(&sets, false));
    EXPECT_EQ(4u, freeCount(out.get()));
    uint32_t played = 0;
    ASSERT_EQ(kTROk, out->setPaused(false));
    drain(out.get());
    ASSERT_EQ(kTROk, out->getPlayedBlockCount(&played));
    EXPECT_EQ(4u, played);
    EXPECT_EQ(8u, freeCount(out.get()));
}

}  // namespace
