// The component-fed writer driven by the real export driver over colour-card
// play lists, with a stub video encoder (delays, refusals, duplicate frame
// numbers, failures on its own thread), the PCM encoder and a container that
// records what it is given: frame order, half-second sound chunks, the open
// arguments, and exports that fail instead of hanging.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/export/direct_components_writer.h"
#include "engine/export/encoder_pcm.h"
#include "engine/export/encoder_trhd.h"
#include "trhd_samples.h"
#include "export_fixtures.h"

// Named: the test sources are compiled as one unit.
namespace dcwtest {

using exporttest::colourCard;
using exporttest::Heard;
using exporttest::readPlayList;
using exporttest::setRange;
using exporttest::trackDocument;

// What the container was given. It is held by shared_ptr so that a test can still read it after
// the writer and its container are gone. The lock guards the container's calls; tests read the
// fields without it once the export has ended.
struct ContainerLog {
    std::mutex lock;
    std::string opened;  // "audio" or "video"
    std::vector<uint32_t> openArgs;
    std::vector<uint32_t> frames;       // the first four bytes of each video sample
    std::vector<std::vector<uint8_t>> samples;
    std::vector<uint32_t> audioCounts;  // sample frames per audio chunk
    std::vector<uint8_t> audioBytes;
    int closes = 0;
    // Number of accepted video samples at which writes start to fail, not a frame number. With 3,
    // three samples are recorded, the fourth write fails, and so would later ones, because the
    // size stops growing. -1 matches no size.
    int failVideoAt = -1;
};

class RecordingContainer : public TRMediaPlayerFileWriter {
public:
    explicit RecordingContainer(std::shared_ptr<ContainerLog> log) : m_log(std::move(log)) {}
    TRStatus OpenWithAudio(const std::string&, uint32_t w, uint32_t h, uint32_t d, uint32_t s, uint32_t bits, double,
                           TRMediaPlayerEncoder* video, uint32_t tracks, uint32_t channels, uint32_t rate,
                           uint32_t sampleBits, uint32_t order, TRMediaPlayerEncoderAudible* audio) override {
        if (!video || !audio) return kTRBadArgument;
        std::lock_guard<std::mutex> hold(m_log->lock);
        m_log->opened = "audio";
        // The tests compare this list by position, so its order is fixed: width and height first,
        // the sound values after the picture values.
        m_log->openArgs = {w, h, d, s, bits, tracks, channels, rate, sampleBits, order};
        return kTROk;
    }
    TRStatus OpenVideoOnly(const std::string&, uint32_t w, uint32_t h, uint32_t d, uint32_t s, uint32_t bits, double,
                           TRMediaPlayerEncoder* video) override {
        if (!video) return kTRBadArgument;
        std::lock_guard<std::mutex> hold(m_log->lock);
        m_log->opened = "video";
        m_log->openArgs = {w, h, d, s, bits};
        return kTROk;
    }
    TRStatus WriteVideoSample(TRMediaPlayerSampleBuffer* buffer) override {
        std::lock_guard<std::mutex> hold(m_log->lock);
        if (int(m_log->frames.size()) == m_log->failVideoAt) return kTRFailed;
        uint32_t frame = 0;
        // The stub encoder's whole sample is its frame number. With the real codec these bytes are
        // the start of the coded data, so frames means nothing then and tests use samples instead.
        std::memcpy(&frame, buffer->data(), 4);
        m_log->frames.push_back(frame);
        m_log->samples.emplace_back(buffer->data(), buffer->data() + buffer->sampleSize);
        return kTROk;
    }
    TRStatus WriteAudioSamples(TRMediaPlayerSampleBuffer* buffer, uint32_t track, uint32_t count) override {
        std::lock_guard<std::mutex> hold(m_log->lock);
        // The writer opens a single track, so an index other than 0 would be its mistake.
        if (track != 0) return kTRBadArgument;
        m_log->audioCounts.push_back(count);
        m_log->audioBytes.insert(m_log->audioBytes.end(), buffer->data(), buffer->data() + buffer->sampleSize);
        return kTROk;
    }
    TRStatus Close() override {
        std::lock_guard<std::mutex> hold(m_log->lock);
        // Counted rather than flagged, so a test can tell one close from several.
        ++m_log->closes;
        return kTROk;
    }

private:
    std::shared_ptr<ContainerLog> m_log;
};

// Delays and faults to inject. The int64_t fields hold frame numbers; -1 turns one off, because a
// 32-bit unsigned frame number widened to int64_t is never negative.
struct StubOptions {
    bool delayEven = false;     // even frames finish after the next one
    int64_t refuseAt = -1;      // Encode refuses this frame
    int64_t duplicateAt = -1;   // this frame comes back with the previous frame's number
    int64_t failAt = -1;        // the encoder's thread reports a failure at this frame
    bool failInFlush = false;   // ... or while the writer finishes
};

// Encodes a frame as its 4-byte frame number on a thread of its own.
class StubVideoEncoder : public TRMediaPlayerEncoder {
public:
    StubVideoEncoder(TRMediaPlayerExporterEncoderFileWriterDirectComponents* owner, StubOptions options)
        : TRMediaPlayerEncoder(owner), m_options(options) {}
    // The thread uses the members of this object, so it must be joined before they are destroyed.
    // A second Stop does no harm, since only a joinable thread is joined.
    ~StubVideoEncoder() override { Stop(); }

    TRStatus Prepare(uint32_t w, uint32_t h, int32_t requirements) override {
        std::lock_guard<std::mutex> hold(m_lock);
        // A thread that returned after reporting a failure is still joinable, so Prepare is
        // refused until Stop has joined it.
        if (m_thread.joinable()) return kTRNotAllowed;
        width = w;
        height = h;
        (void)requirements;
        // Cleared before the thread starts, or a stop left over from the previous run would end
        // the new thread at once.
        m_stop = m_flush = false;
        m_thread = std::thread([this] { run(); });
        return kTROk;
    }
    TRStatus GetPixelFormat(int32_t* out) override { return *out = 6, kTROk; }
    TRStatus GetBitDepth(int32_t* out) override { return *out = 8, kTROk; }
    // Runs on the caller's thread and only queues the frame number and the buffer; the sample
    // comes back later through SampleReady on the stub's thread. A refused frame returns before
    // anything is queued.
    TRStatus Encode(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerSampleBufferAsyncPipeline* buffer) override {
        if (int64_t(set->frameNumber) == m_options.refuseAt) return kTRFailed;
        // The number is changed before it is queued: with duplicateAt = 6, frame 6 goes in as 5,
        // so the owner gets 5 twice and never a 6.
        if (int64_t(set->frameNumber) == m_options.duplicateAt) set->frameNumber -= 1;
        std::lock_guard<std::mutex> hold(m_lock);
        m_jobs.emplace_back(set->frameNumber, buffer);
        m_changed.notify_all();
        return kTROk;
    }
    // Only raises the flag. The thread works off the queue first and then releases the held frame,
    // so samples may still arrive after this has returned.
    TRStatus Flush(uint32_t) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_flush = true;
        m_changed.notify_all();
        return kTROk;
    }
    TRStatus Stop() override {
        {
            // The inner scope drops the lock before the join. The thread needs m_lock to wake and
            // see m_stop, so joining with it held would deadlock.
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
        return kTROk;
    }
    uint32_t GetCodecType() override { return trFourCC("stub"); }
    uint32_t GetVendor() override { return trFourCC("test"); }
    uint16_t GetSampleDescriptionVersion() override { return 0; }
    std::string GetCompressorName() override { return "stub"; }
    bool IsValid() override { return true; }

    uint32_t width = 0, height = 0;

private:
    using Job = std::pair<uint32_t, TRMediaPlayerSampleBufferAsyncPipeline*>;
    // Called with m_lock released, because SampleReady enters the owner, which may at the same
    // moment be calling Encode or Flush from another thread. The number goes both into the bytes,
    // which the container logs, and into the buffer's own field, which the owner sees.
    void complete(const Job& job) {
        job.second->reserve(4);
        std::memcpy(job.second->data(), &job.first, 4);
        job.second->frameNumber = job.first;
        SampleReady(job.second);
    }
    // Takes one job per pass, holding m_lock only while it looks at the queue and the flags. held
    // keeps at most one delayed even frame: with delayEven and frames 0 to 3 the order of
    // completion is 1, 0, 3, 2.
    void run() {
        trMarkEncoderThread();
        std::optional<Job> held;
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            // A stop wins over queued work: without a finished flush before it, waiting jobs and
            // the held frame are dropped.
            m_changed.wait(hold, [&] { return m_stop || m_flush || !m_jobs.empty(); });
            // A flush that fails does so even when the stop came right after it.
            if (m_stop && !(m_options.failInFlush && m_flush && m_jobs.empty())) return;
            // With an empty queue the thread can only have been woken this far by a flush.
            // Clearing m_flush sends it back to waiting; left set, the loop would spin.
            if (m_jobs.empty()) {
                m_flush = false;
                hold.unlock();
                if (m_options.failInFlush) {
                    ReportFailure(kTRFailed);
                    return;
                }
                // A last even frame has no successor to release it. With frames 0 to 4, frame 4 is
                // completed only here.
                if (held) complete(*held);
                held.reset();
                hold.lock();
                continue;
            }
            const Job job = m_jobs.front();
            m_jobs.pop_front();
            hold.unlock();
            // The thread ends without a sample for this job and leaves later jobs in the queue, so
            // ReportFailure is the only sign the writer gets.
            if (int64_t(job.first) == m_options.failAt) {
                ReportFailure(kTRFailed);
                return;
            }
            // If a second even frame arrives while one is held, it takes the other branch: it is
            // completed at once and then releases the first. No frame waits behind more than one
            // other.
            if (m_options.delayEven && job.first % 2 == 0 && !held) {
                held = job;
            } else {
                complete(job);
                if (held) complete(*held);
                held.reset();
            }
            hold.lock();
        }
    }

    StubOptions m_options;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_stop = false, m_flush = false;
    std::thread m_thread;
};

// Optionally turns the driver's audio blocks into 32-bit ones from a frame on.
class TestWriter : public TRMediaPlayerExporterEncoderFileWriterDirectComponents {
public:
    // Stopping here, not only in the base class, ends the export work while the members of this
    // class still exist.
    ~TestWriter() override { Stop(); }
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t reserved) override {
        // With convertFrom = 8, frames 0 to 7 keep their 16-bit sound and frame 8 onwards is
        // converted; -1 turns this off. Converting comes before the copy into audioIn, so audioIn
        // holds exactly the bytes the base class receives.
        if (chunk && convertFrom >= 0 && set && int64_t(set->frameNumber) >= convertFrom) chunk->convert(32);
        uint64_t bytes = 0;
        if (chunk && chunk->getByteSize(&bytes) == kTROk)
            audioIn.insert(audioIn.end(), chunk->data(), chunk->data() + bytes);
        // Comes last because the base class may hand the chunk back, after which its bytes could
        // not be recorded.
        return TRMediaPlayerExporterEncoderFileWriterDirectComponents::EncodeAndWrite(set, chunk, reserved);
    }
    int64_t convertFrom = -1;
    std::vector<uint8_t> audioIn;  // the sound the driver handed over
};

// A fixed answer, with 0 for success, so that the number of codec threads does not depend on the
// machine running the test.
int32_t fourCores(uint32_t* n) { *n = 4; return 0; }

// A writer with its components installed, the log of its container and an exporter to drive it.
// Tests either call exportRange or use the writer directly.
struct Rig {
    explicit Rig(StubOptions options = {}, bool withAudioEncoder = true, bool realCodec = false) {
        std::unique_ptr<TRMediaPlayerEncoder> stub;
        if (realCodec) {
            auto codec = std::make_unique<TRMediaPlayerEncoderTRHD>(3, &writer);
            // Four cores give the codec two threads at this frame height, so real samples can also
            // finish out of order.
            codec->setCoreCountQuery(fourCores);
            stub = std::move(codec);
        } else {
            auto fake = std::make_unique<StubVideoEncoder>(&writer, options);
            // The pointer is taken before ownership moves on to the writer. It stays null with the
            // real codec, so tests using that must not touch video.
            video = fake.get();
            stub = std::move(fake);
        }
        std::unique_ptr<TRMediaPlayerEncoderAudibleUncompressed> pcm;
        if (withAudioEncoder) {
            pcm = std::make_unique<TRMediaPlayerEncoderAudibleUncompressed>(&writer);
            audio = pcm.get();
        }
        EXPECT_EQ(kTROk, writer.installComponents(std::move(stub), std::move(pcm),
                                                  std::make_unique<RecordingContainer>(log)));
        // The recording container ignores the name, and a component that did try to create the
        // file would fail.
        EXPECT_EQ(kTROk, writer.SetFileName("/nonexistent/out.mov"));
    }
    // Exports the range of the list and gives the final status.
    TRStatus exportRange(TRMediaPlayerPlayList* list, uint32_t in, uint32_t out, bool withAudio = true) {
        setRange(list, in, out);
        EXPECT_EQ(kTROk, exporter.SetPlaylist(list));
        EXPECT_EQ(kTROk, exporter.SetEncoderFileWriter(&writer));
        EXPECT_EQ(kTROk, exporter.ExportAudio(withAudio));
        // Both listeners are locals that live until after Wait, so they exist for as long as the
        // export can notify them.
        GlobalCallerCallType_uint32_t_Procedure done(this, [this](uint32_t s) { finished.push(s); });
        GlobalCallerCallType_double_Procedure progress(this, [this](double p) { reported.push(p); });
        exporter.AddExportFinishedNotificationRequest(&done);
        exporter.AddNormalizedExportProgressNotificationRequest(&progress);
        const TRStatus s = exporter.Export();
        const TRStatus final = exporter.Wait();
        // Checked after failed exports as well, so an error path that forgets to hand a frame or
        // chunk back shows up in every test that exports through here.
        EXPECT_EQ(0u, exporter.getImageManager()->imagesInUseCount());
        EXPECT_EQ(0u, exporter.getAudioChunkManager()->inUseCount());
        // An error from Export wins, because then no run took place whose final status could
        // count.
        return s == kTROk ? final : s;
    }
    std::shared_ptr<ContainerLog> log = std::make_shared<ContainerLog>();
    TestWriter writer;
    // Points into an encoder the writer owns, as audio does, so neither may be used once the
    // writer is gone.
    StubVideoEncoder* video = nullptr;
    TRMediaPlayerEncoderAudibleUncompressed* audio = nullptr;
    Heard<uint32_t> finished;
    Heard<double> reported;
    // Declared last and so destroyed first, while the writer and the lists its notifications fill
    // still exist.
    TRMediaPlayerExporter exporter;
};

std::unique_ptr<TRMediaPlayerPlayListStoryboard> cards(double seconds = 1.0) {
    return readPlayList(trackDocument(colourCard(0.5, 0.5, 0.5, seconds)));
}

// end is excluded, as in exportRange, so the same two numbers serve for both.
std::vector<uint32_t> frameRange(uint32_t first, uint32_t end) {
    std::vector<uint32_t> v;
    for (uint32_t f = first; f < end; ++f) v.push_back(f);
    return v;
}

TEST(DirectComponentsWriter, FramesFinishingOutOfOrderAreWrittenInFrameOrderWithHalfSecondSound) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    StubOptions options;
    // Frame 3 completes at once, then 5 before 4, 7 before 6 and so on. Frame 22 has no successor
    // and appears only in the flush, so the writer has to sort frames and also wait for the last
    // one.
    options.delayEven = true;
    Rig rig(options);
    ASSERT_EQ(kTROk, rig.exportRange(list.get(), 3, 23));
    EXPECT_EQ(frameRange(3, 23), rig.log->frames);
    EXPECT_EQ("audio", rig.log->opened);
    // In the order the container logs them: 320 by 180, 1001 and 30000, 8 bits, then one track,
    // two channels, 48000 per second, 16-bit samples and byte order 1.
    EXPECT_EQ((std::vector<uint32_t>{320, 180, 1001, 30000, 8, 1, 2, 48000, 16, 1}), rig.log->openArgs);
    EXPECT_GE(rig.log->closes, 1);
    // 20 frames of 1601.6 sample frames: one full chunk and the rest.
    ASSERT_EQ(2u, rig.log->audioCounts.size());
    // Half a second at 48000 per second is 24000. The whole range is 20 times 1601.6, or 32032,
    // which leaves about 8032 for the last chunk; the tolerance of 2 covers rounding of the
    // fraction.
    EXPECT_EQ(24000u, rig.log->audioCounts[0]);
    EXPECT_NEAR(32032.0, double(rig.log->audioCounts[0] + rig.log->audioCounts[1]), 2.0);
    // Two channels of 16 bits make 4 bytes per sample frame.
    EXPECT_EQ(size_t(rig.log->audioCounts[0] + rig.log->audioCounts[1]) * 4, rig.log->audioBytes.size());
    std::vector<double> progress;
    // Counted within the range, not by frame number: frame 3 reports 0 and frame 22 reports 0.95.
    for (uint32_t f = 0; f < 20; ++f) progress.push_back(f / 20.0);
    EXPECT_EQ(progress, rig.reported.get()) << "progress in frame order from the first frame";
    // Starts at a value other than the expected 0, so a getter that leaves it untouched fails the
    // check.
    uint32_t ordering = 9;
    double duration = 0;
    EXPECT_EQ(kTROk, rig.writer.GetSampleOrdering(&ordering));
    EXPECT_EQ(kTROk, rig.writer.GetAudioChunkDuration(&duration));
    EXPECT_EQ(0u, ordering);
    EXPECT_EQ(0.5, duration);
}

TEST(DirectComponentsWriter, VideoOnlyExportNeverTouchesTheAudioEncoderAndStops) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    Rig rig;
    ASSERT_EQ(kTROk, rig.exportRange(list.get(), 0, 5, false));
    EXPECT_EQ("video", rig.log->opened);
    EXPECT_EQ(frameRange(0, 5), rig.log->frames);
    EXPECT_TRUE(rig.log->audioCounts.empty());
    // The audio encoder is installed all the same, so a count of 0 shows that the writer left it
    // alone and not that it was absent.
    EXPECT_EQ(0u, rig.audio->startedCount());
}

TEST(DirectComponentsWriter, RenderScaleTwoHalvesTheFrameForEncoderAndContainer) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    Rig rig;
    rig.writer.sharedState()->renderScale = 2;
    ASSERT_EQ(kTROk, rig.exportRange(list.get(), 0, 2, false));
    // 320 / 2 = 160 and 180 / 2 = 90. The encoder and the container are checked separately, since
    // a scale applied to only one of them would give a file whose header disagrees with its
    // samples.
    EXPECT_EQ(160u, rig.video->width);
    EXPECT_EQ(90u, rig.video->height);
    ASSERT_GE(rig.log->openArgs.size(), 2u);
    EXPECT_EQ(160u, rig.log->openArgs[0]);
    EXPECT_EQ(90u, rig.log->openArgs[1]);
}

TEST(DirectComponentsWriter, StartRefusals) {
    {
        Rig rig;
        EXPECT_EQ(kTROk, rig.writer.Start());
        // While started, both a second Start and a new frame size are refused, because the encoder
        // has already been prepared for the first size.
        EXPECT_EQ(kTRWriterStarted, rig.writer.Start());
        EXPECT_EQ(kTRWriterStarted, rig.writer.SetFrameSize(64, 64));
        EXPECT_EQ(kTROk, rig.writer.Stop()) << "nothing handed over: Stop returns at once";
        EXPECT_EQ(1, rig.log->closes);
    }
    {
        Rig rig(StubOptions{}, false);
        EXPECT_FALSE(rig.writer.SupportsAudio());
        // Sound is asked for by default, so a writer without an audio encoder cannot start until
        // SetHasAudio(false). The refusal leaves it stopped, which is why the next Start can
        // succeed.
        EXPECT_EQ(kTRNotAllowed, rig.writer.Start()) << "audio asked for without an audio encoder";
        EXPECT_EQ(kTROk, rig.writer.SetHasAudio(false));
        EXPECT_EQ(kTROk, rig.writer.Start());
        EXPECT_EQ(kTROk, rig.writer.Stop());
    }
    TRMediaPlayerExporterEncoderFileWriterDirectComponents bare;
    EXPECT_FALSE(bare.IsValid());
    EXPECT_EQ(kTRNotValid, bare.Start());
    // Made by the test and not handed out by the writer, so neither callback can match it to a
    // frame or chunk in progress.
    TRMediaPlayerSampleBufferAsyncPipeline stray;
    Rig rig;
    EXPECT_EQ(kTRUnknownSampleBuffer, rig.writer.OnVideoSampleEncoded(&stray));
    EXPECT_EQ(kTRUnknownSampleBuffer, rig.writer.OnAudioSampleEncoded(&stray));
}

// Without a driver: frames and sound handed over directly, ended by Stop or
// by the writer's destruction; in frame-number and in arrival order.
TEST(DirectComponentsWriter, StopWritesEverythingHandedOverInTheChosenOrder) {
    struct Case {
        const char* name;
        uint32_t ordering;
        bool destroyInsteadOfStop;
        std::vector<uint32_t> frames;
    } const cases[] = {
        {"frame-number order", 0, false, {0, 1, 2, 3}},
        {"arrival order", 1, false, {1, 0, 3, 2}},
        {"destroyed while started", 0, true, {0, 1, 2, 3}},
    };
    // Each case feeds four frames to an encoder that completes them as 1, 0, 3, 2. Ordering 0 must
    // sort them back and ordering 1 must leave them so. Destroying the writer has to finish the
    // file just as Stop does.
    for (const Case& c : cases) {
        StubOptions options;
        options.delayEven = true;
        auto rig = std::make_unique<Rig>(options);
        auto* state =
            static_cast<TRMediaPlayerExporterEncoderFileWriterDirectComponentsMainThreadData*>(rig->writer.sharedState());
        state->sampleOrdering = c.ordering;
        ASSERT_EQ(kTROk, rig->writer.SetFrameSize(64, 32));
        ASSERT_EQ(kTROk, rig->writer.Start()) << c.name;
        TRMediaPlayerAudioChunk sound;
        // Four calls of 7500 sample frames make 30000: one full chunk of 24000 and a rest of 6000.
        ASSERT_EQ(kTROk, sound.configure(7500, 2, 48000, 16, 1, kTRAudioLayoutStereo, true));
        // The pattern repeats every 256 bytes and 30000 is no multiple of that, so bytes lost or
        // shifted where two blocks meet break the comparison below.
        for (uint32_t i = 0; i < 7500 * 4; ++i) sound.data()[i] = uint8_t(i * 13);
        for (uint32_t f = 0; f < 4; ++f) {
            auto* set = new TRMediaPlayerImageSetAsyncPipeline();
            set->frameNumber = f;
            // The same chunk goes in with each frame, so the expected sound is its 30000 bytes
            // four times over.
            ASSERT_EQ(kTROk, rig->writer.EncodeAndWrite(set, &sound, 0));
        }
        // A reference of the test's own, because rig.reset() destroys both the container and the
        // rig's pointer to the log.
        std::shared_ptr<ContainerLog> log = rig->log;
        if (c.destroyInsteadOfStop)
            rig.reset();
        else
            EXPECT_EQ(kTROk, rig->writer.Stop()) << c.name;
        EXPECT_EQ(c.frames, log->frames) << c.name;
        EXPECT_EQ((std::vector<uint32_t>{24000, 6000}), log->audioCounts) << c.name << ": one shorter last chunk";
        ASSERT_EQ(30000u * 4, log->audioBytes.size());
        // Compared byte by byte and left at the first difference, so that a mismatch does not
        // print 120000 bytes. i % 30000 restarts the pattern for each block.
        for (size_t i = 0; i < log->audioBytes.size(); ++i)
            if (log->audioBytes[i] != uint8_t((i % 30000) * 13)) {
                ADD_FAILURE() << c.name << ": sound differs at byte " << i;
                break;
            }
        EXPECT_GE(log->closes, 1);
    }
}

// Each of these would leave the writer thread waiting for a frame or lose
// sound silently; the export must end as failed, with the file closed.
TEST(DirectComponentsWriter, FailuresEndTheExportInsteadOfHanging) {
    auto list = cards(1.0);
    ASSERT_NE(nullptr, list);
    struct Case {
        const char* name;
        StubOptions options;
        int64_t convertFrom;
        int failVideoAt;
    };
    // Starts from the defaults and changes one field, so each encoder case has a single fault.
    auto with = [](auto set) {
        StubOptions o;
        set(o);
        return o;
    };
    const Case cases[] = {
        {"a refused encode", with([](StubOptions& o) { o.refuseAt = 6; }), -1, -1},
        {"a duplicate frame number", with([](StubOptions& o) { o.duplicateAt = 6; }), -1, -1},
        {"an encoder failing on its thread", with([](StubOptions& o) { o.failAt = 4; }), -1, -1},
        {"an encoder failing while the file is finished", with([](StubOptions& o) { o.failInFlush = true; }), -1,
         -1},
        {"sound of another format mid-export", {}, 8, -1},
        {"sound the PCM encoder cannot take", {}, 0, -1},
        {"a failed container write", {}, -1, 3},
    };
    for (const Case& c : cases) {
        Rig rig(c.options);
        // With 8, the first eight frames bring about 12813 sample frames of 16-bit sound, less
        // than a full chunk, so the format changes while a chunk is being filled. With 0 the sound
        // is 32-bit throughout, nothing changes midway, and it is the PCM encoder that has to
        // refuse it.
        rig.writer.convertFrom = c.convertFrom;
        rig.log->failVideoAt = c.failVideoAt;
        // Twelve frames reach past each fault: frames 4, 6 and 8 and the fourth container write
        // all lie in the range.
        EXPECT_EQ(kTRExportFailed, rig.exportRange(list.get(), 0, 12)) << c.name;
        // The listener must hear the failure exactly once, with the same code that Wait gives.
        EXPECT_EQ(std::vector<uint32_t>{uint32_t(kTRExportFailed)}, rig.finished.get()) << c.name;
        EXPECT_GE(rig.log->closes, 1) << c.name << ": the file is finalised";
    }
}

// The intermediate codec end to end: every sample decodes to the frame the
// export renderer gives alone and carries its frame number and the export's
// GUID; the sound written is the sound the audio renderer produced.
TEST(DirectComponentsWriter, IntermediateCodecExportOfAClip) {
    REQUIRE_FFMPEG();
    const std::string document = trackDocument(exporttest::clipEntry(exporttest::testClip(), 1.0));
    // Frame number to pixels, filled by a first export and used to judge the second.
    std::map<uint32_t, std::vector<uint8_t>> alone;
    exporttest::Format format;
    {
        auto list = readPlayList(document, format);
        ASSERT_NE(nullptr, list);
        exporttest::RecordingWriter reference;
        // The pixels are copied inside the callback, because the image returns to the exporter
        // afterwards.
        reference.onFrame = [&](TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerImage* image) {
            void* p = nullptr;
            image->getPixels(&p, nullptr);
            alone[set->frameNumber].assign(static_cast<uint8_t*>(p),
                                           static_cast<uint8_t*>(p) + image->getPixelDataSize());
        };
        TRMediaPlayerExporter exporter;
        // Must be the same range as in the second export, since pictures are looked up by frame
        // number.
        setRange(list.get(), 2, 14);
        ASSERT_EQ(kTROk, reference.SetFileName("/nonexistent/out"));
        ASSERT_EQ(kTROk, exporter.SetPlaylist(list.get()));
        ASSERT_EQ(kTROk, exporter.SetEncoderFileWriter(&reference));
        ASSERT_EQ(kTROk, exporter.Export());
        ASSERT_EQ(kTROk, exporter.Wait());
    }
    auto list = readPlayList(document, format);
    ASSERT_NE(nullptr, list);
    // Sound encoder and real codec: rig.video stays null here.
    Rig rig({}, true, true);
    ASSERT_EQ(kTROk, rig.exportRange(list.get(), 2, 14));
    ASSERT_EQ(12u, rig.log->samples.size());
    std::vector<uint8_t> guid;
    kztest::TempDir dir;
    for (size_t i = 0; i < rig.log->samples.size(); ++i) {
        const auto& sample = rig.log->samples[i];
        const trhdtest::Tags tags = trhdtest::tagsOf(sample);
        // The number is read from the sample's own tag, as rig.log->frames holds codec bytes in
        // this test.
        const uint32_t frame = tags.words.at("UFRM");
        EXPECT_EQ(2 + i, frame) << "written in frame order";
        EXPECT_EQ(65535u, tags.words.at("PRCS"));
        // The first sample sets the GUID for the rest. The size check is needed too: if every GUID
        // were empty, they would all compare equal.
        if (guid.empty()) guid = tags.guid;
        EXPECT_EQ(16u, tags.guid.size());
        EXPECT_EQ(guid, tags.guid);
        // Asserted before alone[frame] is used, since operator[] would insert an empty picture for
        // a missing frame.
        ASSERT_EQ(1u, alone.count(frame));
        const std::string name = "f" + std::to_string(frame);
        const std::string reference =
            trhdtest::yuv422Reference(dir, name, trhdtest::writePpm(dir, name, alone[frame], 320, 180));
        const std::string mine = trhdtest::writePpm(dir, name + "_mine", trhdtest::decode(sample), 320, 180);
        // The codec is lossy, so the pictures are compared by signal-to-noise ratio and not byte
        // for byte.
        EXPECT_GE(kztest::psnr(reference, mine), 40.0) << frame;
    }
    // Without this, two empty vectors would pass the next check.
    EXPECT_FALSE(rig.writer.audioIn.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both byte vectors.
    EXPECT_TRUE(rig.writer.audioIn == rig.log->audioBytes) << "the sound written is the sound rendered";
}

}  // namespace dcwtest
