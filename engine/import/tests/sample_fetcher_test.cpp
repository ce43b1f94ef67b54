// The video sample fetcher over AVI and QuickTime files the test writes, with
// a real sample-buffer pool and an importer that records its wake-ups.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/import/sample_fetcher.h"
#include "testsupport/testsupport.h"
#include "trhd_fixtures.h"

namespace {

using trhdfix::Bytes;

// Takes the importer's place so that a test can see when the fetcher has a sample ready. The
// overrides do nothing but report success, except wakeDecoder, which adds up the counts it is
// given.
class WakeRecordingImporter : public TRMediaPlayerImporterAsync {
public:
    WakeRecordingImporter() : TRMediaPlayerImporterAsync(nullptr, nullptr, "source", "") {}
    TRStatus shutdown() override { return kTROk; }
    TRStatus start() override { return kTROk; }
    TRStatus stop(int32_t) override { return kTROk; }
    TRStatus submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties&&) override { return kTROk; }
    TRStatus wake(int32_t) override { return kTROk; }
    TRStatus cancel(const std::set<std::string>&) override { return kTROk; }
    TRStatus checkFrameRange(int32_t, int32_t) override { return kTROk; }
    bool hasPendingRequests() override { return false; }
    TRStatus wakeDecoder(int32_t count) override {
        wakes += count;
        return kTROk;
    }
    // Atomic because the test waits on this value while the fetcher's work goes on and may raise
    // it from another thread.
    std::atomic<int> wakes{0};
};

// Runs a started fetcher against a real pool. A test builds a request, passes it to fetch, which
// waits for the outcome, and then calls take to get the bytes and hand the buffer back.
class SampleFetcher : public ::testing::Test {
protected:
    void SetUp() override {
        fetcher = std::make_unique<TRMediaPlayerAsyncSampleFetcherVideo>(nullptr, &pool, &importer);
        ASSERT_EQ(fetcher->start(), kTROk);
    }
    void TearDown() override {
        // The fetcher has to go first: buffers it still holds return to the pool as it is
        // destroyed, and only then does a count of zero prove that none leaked.
        fetcher.reset();
        EXPECT_EQ(pool.inUseCount(), 0u);  // every buffer went back
    }

    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties request(const std::string& file, uint64_t frame, const TRMediaPlayerUUID& source) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r;
        r.FileName = file;
        r.SrcFrameIndex = frame;
        r.sourceKey = source;
        // Offset by 100 so that the frame number differs from the source index: source frame 5
        // carries number 105, and mixing up the two fields would show.
        r.frameNumber = uint32_t(100 + frame);
        r.DecodeRes = 3;
        return r;
    }

    // Submits and wakes; waits until the fetcher has handled it (one more
    // wake of the decoder, or the request gone from the queue when dropped).
    void fetch(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r, bool expectBuffer = true) {
        // Read before submitting, since a wake that arrived before the count was noted would be
        // missed and the wait below would fail.
        const int before = importer.wakes;
        ASSERT_EQ(fetcher->submit(std::move(r)), kTROk);
        ASSERT_EQ(fetcher->wake(1), kTROk);
        if (expectBuffer) {
            ASSERT_TRUE(kztest::eventually([&] { return importer.wakes == before + 1; }));
        } else {
            // A second request acts as a marker: once it is fetched the first was dropped.
            ASSERT_EQ(fetcher->submit(request(marker, 0, markerSource)), kTROk);
            ASSERT_EQ(fetcher->wake(1), kTROk);
            ASSERT_TRUE(kztest::eventually([&] { return importer.wakes == before + 1; }));
            // The wake alone does not tell which request caused it. The source key shows that the
            // first filled buffer is the marker's, so the request ahead of it gave none. This
            // relies on requests being handled in the order of submission.
            TRMediaPlayerSampleBufferAsyncPipeline* b = nullptr;
            ASSERT_EQ(fetcher->takeFilledSampleBuffer(&b), kTROk);
            EXPECT_EQ(b->sourceKeyText, guidToString(markerSource));
            ASSERT_EQ(pool.releaseSampleBuffer(b), kTROk);
        }
    }

    // Copies the sample and the fields the tests compare before releasing the buffer, because the
    // pool may reuse it afterwards. With no buffer ready it records a failure and returns empty
    // bytes.
    Bytes take() {
        TRMediaPlayerSampleBufferAsyncPipeline* b = nullptr;
        EXPECT_EQ(fetcher->takeFilledSampleBuffer(&b), kTROk);
        if (!b) return {};
        Bytes bytes(b->data(), b->data() + b->sampleSize);
        lastKey = b->getKey();
        lastFrame = b->frameNumber;
        lastResolution = b->decodeResolution;
        EXPECT_EQ(pool.releaseSampleBuffer(b), kTROk);
        return bytes;
    }

    kztest::TempDir dir;
    TRMediaPlayerSampleBufferManager pool;
    WakeRecordingImporter importer;
    // Declared after the pool and the importer, whose addresses it is given, so that it is also
    // destroyed before them if TearDown has not already done so.
    std::unique_ptr<TRMediaPlayerAsyncSampleFetcherVideo> fetcher;
    // A test must set this to a readable clip before it calls fetch with expectBuffer false, as
    // frame 0 of this file is what ends the wait.
    std::string marker;
    TRMediaPlayerUUID markerSource;
    std::string lastKey;
    uint32_t lastFrame = 0;
    uint32_t lastResolution = 0;
};

TEST_F(SampleFetcher, EmptyFramesRepeatTheFrameBefore) {
    std::vector<Bytes> frames;
    for (int i = 0; i < 7; ++i) frames.push_back(trhdfix::sample(32, 16, i));
    // A frame of zero length in the middle of the clip. Asking for frame 5 must give the bytes of
    // frame 4, yet the key and frame number checked below remain those of the request for 5.
    frames[5].clear();
    const std::string file = dir.file("clip.avi");
    ASSERT_TRUE(trhdfix::writeAvi(file, frames, 32, 16));
    marker = file;
    const TRMediaPlayerUUID source;

    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r = request(file, 5, source);
    // The key is taken now because the request is moved into fetch on the next line.
    const std::string key = r.getKey();
    fetch(std::move(r));
    EXPECT_EQ(take(), frames[4]);
    EXPECT_EQ(lastKey, key);
    EXPECT_EQ(lastFrame, 105u);
    EXPECT_EQ(lastResolution, 3u);

    // Frame 0 empty: nothing to stand in.
    std::vector<Bytes> leading = frames;
    leading[0].clear();
    const std::string second = dir.file("leading.avi");
    ASSERT_TRUE(trhdfix::writeAvi(second, leading, 32, 16));
    fetch(request(second, 0, TRMediaPlayerUUID()), false);
}

TEST_F(SampleFetcher, StillFileNamesAreNotOpened) {
    // The content is a proper AVI under a still picture's name, so a refusal can come from the
    // name alone and not from a failed parse.
    const std::string still = dir.file("photo.jpg");
    ASSERT_TRUE(trhdfix::writeAvi(still, {trhdfix::sample(32, 16, 1)}, 32, 16));
    marker = dir.file("clip.mov");
    ASSERT_TRUE(trhdfix::writeMov(marker, {trhdfix::sample(32, 16, 2)}, 32, 16));
    fetch(request(still, 0, TRMediaPlayerUUID()), false);
    EXPECT_EQ(trhdfix::openDescriptors(still), 0);
}

TEST_F(SampleFetcher, IdleReadersCloseAtTheFourthFetchOfOthers) {
    const Bytes s = trhdfix::sample(32, 16, 3);
    const std::string a = dir.file("a.avi"), b = dir.file("b.mov");
    ASSERT_TRUE(trhdfix::writeAvi(a, {s, s}, 32, 16));
    ASSERT_TRUE(trhdfix::writeMov(b, {s, s}, 32, 16));
    const TRMediaPlayerUUID sourceA, sourceB;
    fetch(request(a, 0, sourceA));
    take();
    EXPECT_GT(trhdfix::openDescriptors(a), 0);
    // Three fetches from b, of frames 0, 1 and 0, leave a's reader open. The fourth one after the
    // loop closes it, so the two checks on a pin the limit from both sides.
    for (int i = 0; i < 3; ++i) {
        fetch(request(b, i % 2, sourceB));
        take();
    }
    EXPECT_GT(trhdfix::openDescriptors(a), 0);
    fetch(request(b, 0, sourceB));
    take();
    EXPECT_EQ(trhdfix::openDescriptors(a), 0);
    EXPECT_GT(trhdfix::openDescriptors(b), 0);
}

TEST_F(SampleFetcher, PendingCountAndCancel) {
    const Bytes s = trhdfix::sample(32, 16, 4);
    const std::string file = dir.file("c.avi");
    ASSERT_TRUE(trhdfix::writeAvi(file, {s, s, s}, 32, 16));
    const TRMediaPlayerUUID source;
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties readyOne = request(file, 0, source);
    const std::string readyKey = readyOne.getKey();
    fetch(std::move(readyOne));
    // Submitted without a wake, so these two stay queued. Together with the filled sample they
    // make the pending count 3, while just the filled one holds a pool buffer.
    ASSERT_EQ(fetcher->submit(request(file, 1, source)), kTROk);
    ASSERT_EQ(fetcher->submit(request(file, 2, source)), kTROk);
    uint32_t pending = 0;
    ASSERT_EQ(fetcher->pendingCount(&pending), kTROk);
    EXPECT_EQ(pending, 3u);
    EXPECT_EQ(pool.inUseCount(), 1u);

    // Cancelling a finished request gives its buffer back to the pool, and a key that matches
    // nothing is no error. The two queued requests have other keys and stay, which leaves a count
    // of 2.
    ASSERT_EQ(fetcher->cancel({readyKey, "no such key"}), kTROk);
    EXPECT_EQ(pool.inUseCount(), 0u);
    TRMediaPlayerSampleBufferAsyncPipeline* b = nullptr;
    EXPECT_EQ(fetcher->takeFilledSampleBuffer(&b), kTREntryMissing);
    ASSERT_EQ(fetcher->pendingCount(&pending), kTROk);
    EXPECT_EQ(pending, 2u);
    EXPECT_EQ(fetcher->pendingCount(nullptr), kTRBadArgument);
}

TEST(SampleFetcherStates, RefusesWorkWhileStopped) {
    TRMediaPlayerSampleBufferManager pool;
    // A null importer will do here, since no request gets as far as waking a decoder.
    TRMediaPlayerAsyncSampleFetcherVideo fetcher(nullptr, &pool, nullptr);
    uint32_t n = 0;
    EXPECT_EQ(fetcher.submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties()), kTRNotRunning);
    EXPECT_EQ(fetcher.pendingCount(&n), kTRNotRunning);
    // Without a pool the fetcher can be built but not started, and the failure is reported as out
    // of memory.
    TRMediaPlayerAsyncSampleFetcherVideo orphan(nullptr, nullptr, nullptr);
    EXPECT_EQ(orphan.start(), kTROutOfMemory);
    ASSERT_EQ(fetcher.start(), kTROk);
    EXPECT_EQ(fetcher.start(), kTRAlreadyRunning);
    EXPECT_EQ(fetcher.stop(0), kTROk);
    // After stop the fetcher answers as it did before its first start.
    EXPECT_EQ(fetcher.pendingCount(&n), kTRNotRunning);
}

}  // namespace
