// The intermediate-codec and PCM encoders on their own threads, against an
// owner that records what comes back: thread counts, samples that decode to
// the frame they were given with their metadata, stereo pairs, refused
// inputs and the failure reports that end a thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/export/direct_components_writer.h"
#include "engine/export/encoder_pcm.h"
#include "engine/export/encoder_trhd.h"
#include "engine/import/audio_chunk.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/trhd/trhd.h"
#include "trhd_samples.h"

// Named: the test sources are compiled as one unit.
namespace enctest {

using trhdtest::decode;
using trhdtest::psnr;
using trhdtest::Tags;
using trhdtest::tagsOf;

using Bytes = std::vector<uint8_t>;

// Keeps a copy of every sample and every failure report.
class RecordingOwner : public TRMediaPlayerExporterEncoderFileWriterDirectComponents {
public:
    TRStatus OnVideoSampleEncoded(TRMediaPlayerSampleBufferAsyncPipeline* buffer) override { return keep(buffer); }
    TRStatus OnAudioSampleEncoded(TRMediaPlayerSampleBufferAsyncPipeline* buffer) override { return keep(buffer); }
    // Only records the code and whether it came from an encoder thread. It does not stop the
    // encoder, since a thread that reports its own failure cannot join itself; the tests call
    // Stop.
    TRStatus Abort(TRStatus code) override {
        std::lock_guard<std::mutex> hold(lock);
        failures.push_back(code);
        onEncoderThread.push_back(trIsOnEncoderThread());
        changed.notify_all();
        return kTROk;
    }
    // Waits until n samples or one failure arrived.
    bool waitFor(size_t n) {
        // A failure also ends the wait, so a broken encoder does not cost the full 60 seconds.
        // True therefore does not prove that n samples arrived, and callers check samples and
        // failures afterwards.
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60),
                                [&] { return samples.size() >= n || !failures.empty(); });
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<uint32_t, Bytes>> samples;
    std::vector<TRStatus> failures;
    std::vector<bool> onEncoderThread;
    // What keep returns to the encoder; set to kTRFailed it plays an owner that refuses a sample
    // it has already been given.
    TRStatus answer = kTROk;
    // Starts at the largest value so that the first measured stack replaces it.
    size_t smallestStack = SIZE_MAX;  // of the threads samples came from

private:
    // Runs on the encoder's own thread, which is what lets it measure that thread's stack. The
    // bytes are copied, because the buffer belongs to the test and the encoder.
    TRStatus keep(TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
        pthread_attr_t attr;
        // Stays 0 if the query fails, so the 1 MiB checks then fail instead of passing unmeasured.
        size_t stack = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        std::lock_guard<std::mutex> hold(lock);
        smallestStack = std::min(smallestStack, stack);
        samples.emplace_back(buffer->frameNumber, Bytes(buffer->data(), buffer->data() + buffer->sampleSize));
        changed.notify_all();
        return answer;
    }
};

int32_t fourCores(uint32_t* n) { *n = 4; return 0; }
int32_t twoCores(uint32_t* n) { *n = 2; return 0; }
// A result other than 0 means the query failed, and the count is left unset.
int32_t coreQueryFails(uint32_t*) { return 5; }

// A smooth BGRA picture whose pattern depends on seed.
std::unique_ptr<TRMediaPlayerImage> picture(uint32_t w, uint32_t h, int seed) {
    auto image = std::make_unique<TRMediaPlayerImage>();
    EXPECT_EQ(kTROk, image->configureSquarePixels(w, h, 6, 8, 1));
    void* p = nullptr;
    image->getPixelsForWriting(&p, nullptr);
    int32_t pitch = 0;
    image->getRowBytes(&pitch);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Rows advance by the image's own row size, which may be larger than w * 4.
            uint8_t* px = static_cast<uint8_t*>(p) + y * pitch + x * 4;
            px[0] = uint8_t(x * 180 / w + seed * 15);
            px[1] = uint8_t(y * 255 / h);
            // Stays between 28 and 228, so the cast to a byte cannot wrap.
            px[2] = uint8_t(128 + 100 * std::sin((x + y) / 40.0 + seed));
            px[3] = 255;
        }
    return image;
}

Bytes pixelsOf(const TRMediaPlayerImage& image) {
    void* p = nullptr;
    image.getPixels(&p, nullptr);
    return Bytes(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + image.getPixelDataSize());
}

TEST(EncoderTRHD, ThreadCountFollowsCoresAndHeight) {
    // Four cores give two threads up to a height of 2000 and one at 2160; two cores give one. A
    // failing core query makes Prepare fail with no thread started.
    struct Case {
        TRMediaPlayerEncoderTRHD::CoreCountQuery cores;
        uint32_t height;
        TRStatus status;
        uint32_t threads;
    } const cases[] = {
        {fourCores, 1080, kTROk, 2}, {fourCores, 2000, kTROk, 2}, {fourCores, 2160, kTROk, 1},
        {twoCores, 1080, kTROk, 1},  {coreQueryFails, 1080, kTRFailed, 0},
    };
    for (const Case& c : cases) {
        // Declared before the encoder so that it is destroyed after it: encoder threads call the
        // owner until they are joined.
        RecordingOwner owner;
        TRMediaPlayerEncoderTRHD encoder(3, &owner);
        encoder.setCoreCountQuery(c.cores);
        EXPECT_EQ(c.status, encoder.Prepare(64, c.height, 8)) << c.height;
        EXPECT_EQ(c.threads, encoder.threadCount()) << c.height;
        if (c.status == kTROk) {
            EXPECT_EQ(kTRNotAllowed, encoder.Prepare(64, c.height, 8));
            EXPECT_EQ(kTROk, encoder.Stop());
            EXPECT_EQ(0u, encoder.threadCount());
            // This second preparation is not stopped by the test, so the encoder's destructor has
            // to end the threads.
            EXPECT_EQ(kTROk, encoder.Prepare(64, c.height, 8)) << "prepared again after Stop";
        }
        EXPECT_TRUE(owner.failures.empty());
    }
}

TEST(EncoderTRHD, DescribesItsSamples) {
    // An encoder without an owner can still describe its format, but it has nowhere to deliver a
    // sample.
    TRMediaPlayerEncoderTRHD encoder(3, nullptr);
    int32_t format = 0, depth = 0;
    EXPECT_EQ(kTROk, encoder.GetPixelFormat(&format));
    EXPECT_EQ(kTROk, encoder.GetBitDepth(&depth));
    EXPECT_EQ(6, format);
    EXPECT_EQ(8, depth);
    EXPECT_EQ(kTRBadArgument, encoder.GetPixelFormat(nullptr));
    EXPECT_EQ(0x54524844u, encoder.GetCodecType());
    EXPECT_EQ(0x7472736Eu, encoder.GetVendor());
    EXPECT_EQ(1u, encoder.GetSampleDescriptionVersion());
    EXPECT_EQ("Tessarin HD", encoder.GetCompressorName());
    EXPECT_EQ(kTRNotValid, encoder.SampleReady(nullptr)) << "no owner";
}

TEST(EncoderTRHD, SamplesDecodeToTheFrameWithTheirMetadata) {
    RecordingOwner owner;
    TRMediaPlayerEncoderTRHD encoder(3, &owner);
    encoder.setCoreCountQuery(fourCores);
    ASSERT_EQ(kTROk, encoder.Prepare(128, 64, 8));
    ASSERT_EQ(2u, encoder.threadCount());
    // Encode queues raw pointers and returns before the codec threads have used them, so images,
    // sets and buffers are kept alive here. The unique_ptrs let the vectors grow without moving
    // the objects.
    std::vector<std::unique_ptr<TRMediaPlayerImage>> images;
    std::vector<std::unique_ptr<TRMediaPlayerImageSetAsyncPipeline>> sets;
    std::vector<std::unique_ptr<TRMediaPlayerSampleBufferAsyncPipeline>> buffers;
    for (uint32_t i = 0; i < 4; ++i) {
        images.push_back(picture(128, 64, int(i)));
        sets.push_back(std::make_unique<TRMediaPlayerImageSetAsyncPipeline>());
        sets.back()->frameNumber = 100 + i;
        // Key 8 is the same value that Prepare was given as the requirement. A stereo export,
        // requirement 2, looks under 8 and 16.
        sets.back()->images[8] = images.back().get();
        buffers.push_back(std::make_unique<TRMediaPlayerSampleBufferAsyncPipeline>());
        ASSERT_EQ(kTROk, encoder.Encode(sets.back().get(), buffers.back().get()));
    }
    ASSERT_TRUE(owner.waitFor(4));
    ASSERT_EQ(kTROk, encoder.Stop());
    ASSERT_EQ(4u, owner.samples.size());
    ASSERT_TRUE(owner.failures.empty());
    EXPECT_GE(owner.smallestStack, size_t(1) << 20) << "codec threads get at least 1 MiB of stack";
    Bytes guid;
    for (const auto& [frame, sample] : owner.samples) {
        // Two threads may deliver in any order, so each sample is matched by number: frame 102
        // belongs to picture 2. A number below 100 wraps to a huge unsigned value and fails the
        // next check.
        const uint32_t i = frame - 100;
        ASSERT_LT(i, 4u);
        EXPECT_GE(psnr(pixelsOf(*images[i]), decode(sample)), 40.0) << frame;
        const Tags tags = tagsOf(sample);
        EXPECT_EQ(frame, tags.words.at("UFRM"));
        EXPECT_EQ(65535u, tags.words.at("PRCS"));
        EXPECT_EQ(0u, tags.words.count("VCHN")) << "mono export";
        ASSERT_EQ(16u, tags.guid.size());
        // The first sample sets the GUID that the others must repeat, whichever thread coded them.
        if (guid.empty()) guid = tags.guid;
        EXPECT_EQ(guid, tags.guid) << "one GUID for every thread of the export";
    }
}

TEST(EncoderTRHD, StereoPairIsCodedAsTwoViews) {
    RecordingOwner owner;
    TRMediaPlayerEncoderTRHD encoder(3, &owner);
    encoder.setCoreCountQuery(twoCores);
    ASSERT_EQ(kTROk, encoder.Prepare(96, 48, 2));
    // Different seeds, so that swapped or repeated views can be told apart.
    auto left = picture(96, 48, 1), right = picture(96, 48, 4);
    TRMediaPlayerImageSetAsyncPipeline set;
    set.frameNumber = 7;
    set.images[8] = left.get();
    set.images[16] = right.get();
    TRMediaPlayerSampleBufferAsyncPipeline buffer;
    ASSERT_EQ(kTROk, encoder.Encode(&set, &buffer));
    ASSERT_TRUE(owner.waitFor(1));
    encoder.Stop();
    ASSERT_EQ(1u, owner.samples.size());
    const Bytes& sample = owner.samples[0].second;
    TRHD_SampleHeader header{};
    ASSERT_EQ(TRHD_OK, TRHD_ParseSampleHeader(sample.data(), sample.size(), &header));
    EXPECT_EQ(2, header.channelCount);
    // The height of one view, not of two stacked ones.
    EXPECT_EQ(48, header.height);
    const Tags tags = tagsOf(sample);
    EXPECT_EQ(2u, tags.words.at("VCHN"));
    EXPECT_EQ(0u, tags.words.at("VCGP"));
    // View 1 is the image under key 8, the left eye, and view 2 the one under key 16.
    EXPECT_GE(psnr(pixelsOf(*left), decode(sample, 1)), 40.0);
    EXPECT_GE(psnr(pixelsOf(*right), decode(sample, 2)), 40.0);
    // Without this, a codec that stored one eye twice, or a decoder that ignored the view number,
    // might go unnoticed.
    EXPECT_LT(psnr(pixelsOf(*left), decode(sample, 2)), 30.0) << "the views differ";
}

TEST(EncoderTRHD, AFrameItCannotTakeEndsTheThreadWithAFailureReport) {
    // The encoder below is prepared for 128 by 64, so this picture is refused for its size alone.
    auto wrongSize = picture(64, 64, 0);
    auto rightSize = picture(128, 64, 0);
    struct Case {
        const char* name;
        int32_t requirements;
        TRMediaPlayerImage* image;
        uint32_t key;
    } const cases[] = {
        {"another size", 8, wrongSize.get(), 8},
        {"no image under the key", 8, rightSize.get(), 16},
        {"a stereo export without its right eye", 2, rightSize.get(), 8},
        {"an unsupported requirement", 3, rightSize.get(), 8},
    };
    for (const Case& c : cases) {
        RecordingOwner owner;
        TRMediaPlayerEncoderTRHD encoder(3, &owner);
        // Two cores give a single codec thread, so once it fails there is none left to take a
        // frame.
        encoder.setCoreCountQuery(twoCores);
        ASSERT_EQ(kTROk, encoder.Prepare(128, 64, c.requirements));
        TRMediaPlayerImageSetAsyncPipeline set;
        set.images[c.key] = c.image;
        TRMediaPlayerSampleBufferAsyncPipeline buffer;
        // Accepted even though the frame is bad: Encode only queues it, and the codec thread finds
        // the fault and reports it to the owner.
        ASSERT_EQ(kTROk, encoder.Encode(&set, &buffer));
        ASSERT_TRUE(owner.waitFor(1)) << c.name;
        EXPECT_EQ(std::vector<TRStatus>{kTRFailed}, owner.failures) << c.name;
        EXPECT_EQ(std::vector<bool>{true}, owner.onEncoderThread) << c.name;
        EXPECT_TRUE(owner.samples.empty()) << c.name;
        // The only thread has ended: a further frame is refused, not waited on.
        EXPECT_EQ(kTRFailed, encoder.Encode(&set, &buffer)) << c.name;
        // Joins a thread that has already returned, and must succeed all the same.
        EXPECT_EQ(kTROk, encoder.Stop());
    }
}

TEST(EncoderTRHD, AnOwnerThatRefusesTheSampleEndsTheThread) {
    RecordingOwner owner;
    owner.answer = kTRFailed;  // a duplicate frame number
    TRMediaPlayerEncoderTRHD encoder(3, &owner);
    encoder.setCoreCountQuery(twoCores);
    ASSERT_EQ(kTROk, encoder.Prepare(128, 64, 8));
    auto image = picture(128, 64, 0);
    TRMediaPlayerImageSetAsyncPipeline set;
    set.images[8] = image.get();
    TRMediaPlayerSampleBufferAsyncPipeline buffer;
    ASSERT_EQ(kTROk, encoder.Encode(&set, &buffer));
    {
        // waitFor(1) would not do here: keep stores the sample before it returns the refusal, so
        // that wait could end before the failure was reported.
        std::unique_lock<std::mutex> hold(owner.lock);
        ASSERT_TRUE(owner.changed.wait_for(hold, std::chrono::seconds(60), [&] { return !owner.failures.empty(); }));
    }
    EXPECT_EQ(std::vector<TRStatus>{kTRFailed}, owner.failures);
    encoder.Stop();
}

// Order 1 is the byte order the PCM encoder reports as its own. The layout argument is 4 for two
// channels and 1 for any other count.
std::unique_ptr<TRMediaPlayerAudioChunk> chunk(int32_t bits, int32_t channels, uint32_t frames, int32_t order = 1) {
    auto c = std::make_unique<TRMediaPlayerAudioChunk>();
    EXPECT_EQ(kTROk, c->configure(frames, channels, 48000, bits, order, channels == 2 ? 4 : 1, true));
    uint64_t bytes = 0;
    c->getByteSize(&bytes);
    // The offset of 3 makes the first byte nonzero, so a buffer that was never filled cannot
    // match.
    for (uint64_t i = 0; i < bytes; ++i) c->data()[i] = uint8_t(i * 7 + 3);
    return c;
}

TEST(EncoderPCM, CopiesSixteenBitStereoChunksUnchanged) {
    RecordingOwner owner;
    TRMediaPlayerEncoderAudibleUncompressed encoder(&owner);
    TRMediaPlayerSampleBufferAsyncPipeline bufferNotTaken;
    int32_t v = 0;
    EXPECT_EQ(kTROk, encoder.GetBitsPerSample(&v));
    EXPECT_EQ(16, v);
    EXPECT_EQ(kTROk, encoder.GetChannelCount(&v));
    EXPECT_EQ(2, v);
    EXPECT_EQ(kTROk, encoder.GetTrackCount(&v));
    EXPECT_EQ(1, v);
    EXPECT_EQ(kTROk, encoder.GetByteOrder(&v));
    EXPECT_EQ(1, v);
    EXPECT_EQ(0x736F7774u, encoder.GetCodecType());
    // The temporary chunks die at the end of their statements. That is enough because both calls
    // are refused and queue nothing: the first for its null buffer, the second because no worker
    // runs yet.
    EXPECT_EQ(kTRBadArgument, encoder.Encode(chunk(16, 2, 4).get(), nullptr));
    EXPECT_EQ(kTRFailed, encoder.Encode(chunk(16, 2, 4).get(), &bufferNotTaken)) << "not prepared";

    ASSERT_EQ(kTROk, encoder.Prepare());
    EXPECT_EQ(kTRNotAllowed, encoder.Prepare());
    // A full half-second chunk and an odd-sized rest, as a writer would hand over at the end of an
    // export.
    auto a = chunk(16, 2, 24000), b = chunk(16, 2, 977);
    TRMediaPlayerSampleBufferAsyncPipeline ba, bb;
    ASSERT_EQ(kTROk, encoder.Encode(a.get(), &ba));
    ASSERT_EQ(kTROk, encoder.Encode(b.get(), &bb));
    ASSERT_TRUE(owner.waitFor(2));
    EXPECT_EQ(kTROk, encoder.Stop());
    EXPECT_EQ(0u, encoder.startedCount());
    ASSERT_EQ(2u, owner.samples.size());
    EXPECT_GE(owner.smallestStack, size_t(1) << 20);
    // Samples are expected in the order they were queued, unlike with the two-threaded video
    // encoder. Each sample frame has 4 bytes.
    EXPECT_EQ(Bytes(a->data(), a->data() + 24000 * 4), owner.samples[0].second);
    EXPECT_EQ(Bytes(b->data(), b->data() + 977 * 4), owner.samples[1].second);
    EXPECT_TRUE(owner.failures.empty()) << "a stop while the worker waits reports nothing";
    EXPECT_EQ(kTROk, encoder.Prepare()) << "prepared again after Stop";
}

TEST(EncoderPCM, AChunkOfAnotherFormatEndsTheWorkerWithAFailureReport) {
    // Each case departs from 16 bits, two channels and byte order 1 in one respect only, so each
    // check in the encoder is tested alone.
    struct Case {
        const char* name;
        int32_t bits, channels, order;
    } const cases[] = {
        {"24-bit samples", 24, 2, 1},
        {"six channels", 16, 6, 1},
        {"big-endian samples", 16, 2, 2},
    };
    for (const Case& c : cases) {
        RecordingOwner owner;
        TRMediaPlayerEncoderAudibleUncompressed encoder(&owner);
        ASSERT_EQ(kTROk, encoder.Prepare());
        auto bad = chunk(c.bits, c.channels, 100, c.order);
        TRMediaPlayerSampleBufferAsyncPipeline buffer;
        // Queueing succeeds whatever the format; the worker checks it and reports through the
        // owner's Abort.
        ASSERT_EQ(kTROk, encoder.Encode(bad.get(), &buffer));
        ASSERT_TRUE(owner.waitFor(1)) << c.name;
        EXPECT_EQ(std::vector<TRStatus>{kTRFailed}, owner.failures) << c.name;
        EXPECT_EQ(std::vector<bool>{true}, owner.onEncoderThread) << c.name;
        EXPECT_TRUE(owner.samples.empty()) << c.name;
        // The worker has ended: a further chunk is refused, not waited on.
        auto good = chunk(16, 2, 10);
        EXPECT_EQ(kTRFailed, encoder.Encode(good.get(), &buffer)) << c.name;
        EXPECT_EQ(kTROk, encoder.Stop());
    }
}

}  // namespace enctest
