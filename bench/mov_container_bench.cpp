// The intermediate-codec export's container writing, beside dd writing the
// same number of bytes (256 MiB) in the same block size (2 MiB) to the same
// folder; all report bytes per second and none syncs to the disk:
// - the QuickTime container alone: one 2 MiB sample appended 128 times, then
//   the movie atom at the end;
// - the component-fed writer with a stub encoder that fills a fixed-size
//   sample per frame on its own thread, its writer thread appending them to
//   the container; at most four frames are ahead of the file, as a real
//   encoder (slower than the disk) keeps the sample pool small (the
//   writer pools ten buffers and frees the ones returned beyond that).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "engine/export/direct_components_writer.h"
#include "engine/export/mov_file_writer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "testsupport/testsupport.h"

namespace {

// 2u << 20 is 2,097,152 bytes; times 128 samples that makes 268,435,456 bytes per iteration in
// each of the three benchmarks.
constexpr uint32_t kSampleBytes = 2u << 20;
constexpr uint32_t kSamples = 128;

// Emits a fixed-size sample per frame from its own thread.
class FixedSizeEncoder : public TRMediaPlayerEncoder {
public:
    explicit FixedSizeEncoder(TRMediaPlayerExporterEncoderFileWriterDirectComponents* owner)
        : TRMediaPlayerEncoder(owner) {}
    // The thread uses the members below, so it has to be joined before they are destroyed;
    // destroying a std::thread that is still joinable would also end the program.
    ~FixedSizeEncoder() override { Stop(); }
    // m_stop is cleared before the thread starts, so the encoder can be prepared again after a
    // Stop. Calling this while the thread is running is not allowed, as assigning over a joinable
    // std::thread terminates the program.
    TRStatus Prepare(uint32_t, uint32_t, int32_t) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = false;
        m_thread = std::thread([this] { run(); });
        return kTROk;
    }
    TRStatus GetPixelFormat(int32_t* out) override { return *out = 6, kTROk; }
    TRStatus GetBitDepth(int32_t* out) override { return *out = 8, kTROk; }
    TRStatus Encode(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerSampleBufferAsyncPipeline* buffer) override {
        std::lock_guard<std::mutex> hold(m_lock);
        // Only the frame number is kept from the image set, so the encoder does not touch the set
        // after this call. The buffer pointer must stay valid until SampleReady has been called
        // for it.
        m_jobs.emplace_back(set->frameNumber, buffer);
        m_changed.notify_all();
        return kTROk;
    }
    // Queued frames are still delivered, because run() leaves only when the queue is empty. A
    // second call, or one without Prepare, finds nothing to join and returns.
    TRStatus Stop() override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
            m_changed.notify_all();
        }
        // Joined after the lock is released: run() needs the lock to drain the queue, so joining
        // while holding it would deadlock.
        if (m_thread.joinable()) m_thread.join();
        return kTROk;
    }
    uint32_t GetCodecType() override { return trFourCC("TRHD"); }
    uint32_t GetVendor() override { return trFourCC("trsn"); }
    uint16_t GetSampleDescriptionVersion() override { return 1; }
    std::string GetCompressorName() override { return "fixed"; }
    bool IsValid() override { return true; }

private:
    void run() {
        trMarkEncoderThread();
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [&] { return m_stop || !m_jobs.empty(); });
            // Woken with nothing queued means m_stop is set. Testing the queue and not the flag is
            // what lets jobs left at Stop finish first.
            if (m_jobs.empty()) return;
            // Taken by value, since pop_front destroys the element.
            const auto job = m_jobs.front();
            m_jobs.pop_front();
            // The lock is released while the sample is filled and handed over, so Encode can queue
            // further frames meanwhile and the SampleReady call does not run under it.
            hold.unlock();
            job.second->reserve(kSampleBytes);
            // memset uses the low byte of the frame number, so each of the 128 samples has its own
            // fill value, 0 to 127.
            std::memset(job.second->data(), int(job.first & 0xFF), kSampleBytes);
            job.second->sampleSize = kSampleBytes;
            job.second->frameNumber = job.first;
            SampleReady(job.second);
            hold.lock();
        }
    }
    // Guards m_jobs and m_stop, which the calling thread and the encoder's thread share.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::pair<uint32_t, TRMediaPlayerSampleBufferAsyncPipeline*>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

class BenchWriter : public TRMediaPlayerExporterEncoderFileWriterDirectComponents {
public:
    BenchWriter() {
        installComponents(std::make_unique<FixedSizeEncoder>(this), nullptr,
                          std::make_unique<TRMediaPlayerFileWriterMOV>());
    }
    // Covers the early returns of the benchmark. After a normal run this is a second Stop, so Stop
    // has to accept being called twice.
    ~BenchWriter() override { Stop(); }
};

void BM_MovContainerAlone(benchmark::State& state) {
    kztest::TempDir dir;
    const std::string path = dir.file("out.mov");
    TRMediaPlayerSampleBuffer sample;
    sample.reserve(kSampleBytes);
    std::memset(sample.data(), 0x5A, kSampleBytes);
    // Passed to the container to describe the codec. It is never prepared, so it has no thread and
    // needs no owner.
    FixedSizeEncoder describer(nullptr);
    for (auto _ : state) {
        TRMediaPlayerFileWriterMOV mov;
        if (mov.OpenVideoOnly(path, 1920, 1080, 1001, 30000, 8, 1.0, &describer) != kTROk)
            return state.SkipWithError("the file did not open");
        for (uint32_t f = 0; f < kSamples; ++f)
            if (mov.WriteVideoSample(&sample) != kTROk) return state.SkipWithError("a sample was not written");
        if (mov.Close() != kTROk) return state.SkipWithError("the file was not finished");
        // The file is removed inside the timed loop here, as in the other two benchmarks, so each
        // iteration creates its file afresh and the three carry the same extra cost.
        std::remove(path.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * kSampleBytes);
}
// Wall time is used because time spent waiting for the disk, for other threads or for a child
// process would not show in the CPU time of the benchmark thread.
BENCHMARK(BM_MovContainerAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_MovContainerFixedSamples(benchmark::State& state) {
    kztest::TempDir dir;
    const std::string path = dir.file("out.mov");
    for (auto _ : state) {
        BenchWriter writer;
        std::mutex lock;
        std::condition_variable changed;
        uint32_t written = 0;
        GlobalCallerCallType_uint32_t_Procedure onFrame(&writer, [&](uint32_t frame) {
            std::lock_guard<std::mutex> hold(lock);
            // Holds a count, not an index: after frame 0 is reported it is 1. The lock pairs with
            // the wait in the submitting loop.
            written = frame + 1;
            changed.notify_all();
        });
        writer.sharedState()->frameListeners.add(&onFrame);
        writer.SetFileName(path);
        writer.sharedState()->hasAudio = false;
        if (writer.Start() != kTROk) return state.SkipWithError("the writer did not start");
        for (uint32_t f = 0; f < kSamples; ++f) {
            {
                std::unique_lock<std::mutex> hold(lock);
                // With nothing written, frames 0 to 3 pass and frame 4 waits until frame 0 is
                // reported. Adding 4 on the right avoids a subtraction that would wrap while f is
                // small.
                changed.wait(hold, [&] { return f < written + 4; });
            }
            auto* set = new TRMediaPlayerImageSetAsyncPipeline();
            set->frameNumber = f;
            writer.EncodeAndWrite(set, nullptr, 0);
        }
        // Part of the timed work, like Close in the container benchmark, because the file is
        // complete only after it.
        if (writer.Stop() != kTROk) return state.SkipWithError("the file was not finished");
        // The listener is a local destroyed before the writer, so its pointer is taken out of the
        // shared state first.
        writer.sharedState()->frameListeners.clear();
        std::remove(path.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * kSampleBytes);
}
BENCHMARK(BM_MovContainerFixedSamples)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DdSameBytes(benchmark::State& state) {
    kztest::TempDir dir;
    const std::string path = dir.file("dd.bin");
    for (auto _ : state) {
        // The time includes starting the dd process. Block size and count come from the same
        // constants as the samples, so the amounts stay equal if either is changed.
        const auto r = kztest::runCommand({"dd", "if=/dev/zero", "of=" + path, "bs=" + std::to_string(kSampleBytes),
                                           "count=" + std::to_string(kSamples), "status=none"});
        if (r.exitCode != 0) return state.SkipWithError("dd failed");
        std::remove(path.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSamples * kSampleBytes);
}
BENCHMARK(BM_DdSameBytes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
