// The intermediate codec and its importer at 1080p (ffmpeg testsrc2 frames):
// encode and decode frames per second (full, half and quarter size; one and
// two views) beside ffmpeg decoding the same frames coded as FFV1 on one
// thread and beside copying the sample bytes alone; the asynchronous
// importer's throughput (fetch + two-view decode) beside a raw read of the
// file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/import/trhd_importer.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "engine/trhd/trhd.h"
#include "testsupport/testsupport.h"
#include "trhd_fixtures.h"

namespace {

// fixture() has ffmpeg write raw frames once and derives from them the stacked pairs, the coded
// samples and the movie that the benchmarks share. Each benchmark asks for it before its timed
// loop and skips itself when ok is false, because frames and samples may then be empty. The codec
// cases call the TRHD functions directly, while the importer case submits requests and waits until
// CountingRenderer has counted the images delivered to it.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kFrames = 30;

struct Fixture {
    kztest::TempDir dir;
    std::vector<trhdfix::Bytes> frames;   // BGRA, two views stacked
    std::string ffv1;
    std::vector<trhdfix::Bytes> samples;  // stereo, format 0, quality 4
    std::string movie;
    bool ok = false;
};

// The first call does the work and later calls return the same object, which matters because the
// library may run a benchmark function several times to settle its iteration count. made is set
// before any step can fail, so a failed attempt is not repeated and ok stays false.
const Fixture& fixture() {
    static Fixture f;
    static bool made = false;
    if (made) return f;
    made = true;
    const std::string raw = f.dir.file("frames.bgra");
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    if (kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30",
                            "-frames:v", std::to_string(kFrames), "-pix_fmt", "bgra", "-f", "rawvideo", raw})
            .exitCode != 0)
        return f;
    f.ffv1 = f.dir.file("same.mkv");
    kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", "30",
                        "-i", raw, "-c:v", "ffv1", f.ffv1});
    const std::string bytes = kztest::readFile(raw);
    // One view is 1920 x 1080 x 4 = 8,294,400 bytes, so 30 frames need 248,832,000. The loop takes
    // whole frames only: a shorter file gives fewer pairs, and a partial last frame is dropped.
    const size_t frameBytes = size_t(kWidth) * kHeight * 4;
    for (int i = 0; i < kFrames && (i + 1) * frameBytes <= bytes.size(); ++i) {
        trhdfix::Bytes pair(bytes.begin() + long(i * frameBytes), bytes.begin() + long((i + 1) * frameBytes));
        pair.insert(pair.end(), pair.begin(), pair.end());
        f.frames.push_back(std::move(pair));
    }
    for (const auto& pair : f.frames) f.samples.push_back(trhdfix::encodeBgra(pair, kWidth, kHeight, true, {}, 0, 4));
    f.movie = f.dir.file("clip.mov");
    f.ok = !f.frames.empty() && trhdfix::writeMov(f.movie, f.samples, kWidth, kHeight);
    return f;
}

// Encode one view or a stacked pair per iteration.
void BM_Encode(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ffmpeg could not make the frames");
    const bool pair = state.range(0) == 2;
    const int32_t format = int32_t(state.range(1));
    TRHD_EncoderRef encoder = nullptr;
    TRHD_OpenEncoder(&encoder, nullptr);
    // The height passed is that of one view in both cases; the stereo flag announces the second
    // view below it. Without the flag the same pointer still serves, as the first view lies at the
    // start of the pair.
    TRHD_PrepareToEncode(encoder, kWidth, kHeight, TRHD_PIXEL_BGRa, format, pair ? TRHD_FLAG_STEREO_PAIR : 0, 4);
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        TRHD_EncodeSample(encoder, f.frames[i++ % f.frames.size()].data(), kWidth * 4);
        const void* data = nullptr;
        size_t size = 0;
        TRHD_GetSampleData(encoder, &data, &size);
        bytes += size;
    }
    TRHD_CloseEncoder(encoder);
    // A stacked pair counts as one frame, so the two-view rate is in pairs per second. UseRealTime
    // is not set, so the divisor is this thread's CPU time.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["sample kB"] = double(bytes) / double(state.iterations()) / 1000.0;
}
BENCHMARK(BM_Encode)->ArgsProduct({{1, 2}, {0, 1}})->ArgNames({"views", "format"})->Unit(benchmark::kMillisecond);

// Decode the first view, or both (one decoder per view, as the importer's workers).
void BM_Decode(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ffmpeg could not make the frames");
    const int32_t resolution = int32_t(state.range(0));
    const int views = int(state.range(1));
    // With one view the second entry stays null and still goes to TRHD_CloseDecoder below, which
    // therefore has to accept null.
    TRHD_DecoderRef decoders[2] = {};
    TRHD_MetadataRef metadata = nullptr;
    TRHD_OpenMetadata(&metadata);
    int32_t w = 0, h = 0;
    for (int v = 0; v < views; ++v) {
        TRHD_OpenDecoder(&decoders[v], nullptr);
        // The active view is counted from 1: decoder 0 gets 1 and decoder 1 gets 2.
        const uint32_t active = uint32_t(v + 1);
        TRHD_SetActiveMetadata(decoders[v], metadata, TRHD_TAG("CACT"), 2, &active, 4);
        // Preparation takes a sample, and the first stands for all because they were encoded with
        // the same size and settings. It also hands back w and h, from which the output buffer is
        // sized, so it must come before that allocation.
        TRHD_PrepareToDecode(decoders[v], 0, 0, TRHD_PIXEL_BGRa, resolution, 0, f.samples[0].data(),
                             f.samples[0].size(), &w, &h, nullptr);
    }
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
    size_t i = 0;
    for (auto _ : state) {
        const trhdfix::Bytes& s = f.samples[i++ % f.samples.size()];
        // The decoders run in turn on this thread and write to the same buffer. The second view
        // overwrites the first, which does no harm as the pixels are not read.
        for (int v = 0; v < views; ++v) TRHD_DecodeSample(decoders[v], s.data(), s.size(), out.data(), w * 4);
    }
    for (auto* d : decoders) TRHD_CloseDecoder(d);
    TRHD_CloseMetadata(metadata);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode)->ArgsProduct({{1, 2, 3}, {1, 2}})->ArgNames({"resolution", "views"})->Unit(benchmark::kMillisecond);

// ffmpeg decoding the same frames as FFV1 on one thread (process start
// included), timed per frame.
void BM_FfmpegFfv1Decode(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok || f.ffv1.empty()) return state.SkipWithError("no FFV1 file");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        kztest::runCommand({"ffmpeg", "-v", "error", "-threads", "1", "-i", f.ffv1, "-f", "null", "-"});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // One run decodes the whole file, so its time is shared among the frames: 3 s for 30
        // frames is recorded as 0.1 s, which the counter below turns into 10 frames/s.
        state.SetIterationTime(took.count() / double(f.frames.size()));
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegFfv1Decode)->Unit(benchmark::kMillisecond)->UseManualTime();

// The floor: copying each sample's bytes.
void BM_SampleBytesCopy(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ffmpeg could not make the frames");
    std::vector<uint8_t> out(f.samples[0].size() * 2);
    size_t i = 0;
    for (auto _ : state) {
        const trhdfix::Bytes& s = f.samples[i++ % f.samples.size()];
        if (out.size() < s.size()) out.resize(s.size());
        std::memcpy(out.data(), s.data(), s.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleBytesCopy);

class CountingRenderer : public TRMediaPlayerRendererVisualInterface, public TRMediaPlayerRendererVisualImportTargets {
public:
    CountingRenderer() : images(this) {}
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &images; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return &buffers; }
    TRStatus submitImageToOriginator(TRMediaPlayerImageAsyncPipeline* image) override {
        // The release comes before the count, so once the waiting thread sees its target, the
        // images counted have already gone back to the manager.
        images.releaseImage(image);
        ++arrived;
        return kTROk;
    }
    TRStatus postFrameCancel(const std::set<uint32_t>&) override { return kTROk; }
    // Atomic because the benchmark thread polls it while the importer delivers images.
    std::atomic<int> arrived{0};
    TRMediaPlayerImageManager images;
    TRMediaPlayerSampleBufferManager buffers;
};

// Every frame of the movie through the asynchronous importer, both views.
void BM_ImporterTwoViews(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ffmpeg could not make the frames");
    CountingRenderer renderer;
    TRMediaPlayerUUID source;
    TRMediaPlayerImporterTRHDAsync importer(&renderer, guidToString(source), f.movie);
    if (importer.start() != kTROk) return state.SkipWithError("importer did not start");
    uint32_t frame = 0;
    for (auto _ : state) {
        // Each request brings one image per view, so a pass of 30 frames waits for 60 more: with
        // 60 already arrived the target is 120.
        const int target = renderer.arrived + 2 * int(f.samples.size());
        for (size_t i = 0; i < f.samples.size(); ++i) {
            TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties r;
            r.FileName = f.movie;
            r.SrcFrameIndex = i;
            // The number keeps rising across passes while SrcFrameIndex starts again at 0, so the
            // second pass of 30 asks for source frame 0 under number 30.
            r.frameNumber = frame++;
            r.sourceKey = source;
            r.Stereo = 1;
            r.DecodeRes = 1;
            importer.submit(std::move(r));
            importer.wake(1);
        }
        while (renderer.arrived < target) usleep(200);
    }
    importer.stop(1);
    // A stereo frame counts once although it arrives as two images, which matches how the raw read
    // below counts frames.
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * double(f.samples.size()), benchmark::Counter::kIsRate);
}
// This thread mostly sleeps while the importer works, so its CPU time would say little about
// throughput; the wall clock is used.
BENCHMARK(BM_ImporterTwoViews)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file read whole, page cache warm.
void BM_RawFileRead(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("ffmpeg could not make the frames");
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(f.movie.c_str(), O_RDONLY);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * double(f.samples.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawFileRead)->Unit(benchmark::kMillisecond);

}  // namespace
