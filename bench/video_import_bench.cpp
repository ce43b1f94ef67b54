// Sequential frames of the H.264 and HEVC importers (10 s of testsrc2) beside
// ffmpeg decoding the same clip with the same thread count, random-seek
// latency beside ffmpeg's own seek, and a 12-Mpixel JPEG (full and preview)
// beside tjbench. The anchors are cases of their own (manual time: one
// ffmpeg run's time shared by its frames, tjbench's own figure), so the
// bench table sets each case beside its anchor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "engine/import/decode_runtime.h"
#include "engine/import/h26x_importer.h"
#include "engine/import/jpeg_importer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/image/image.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

kztest::TempDir& benchDir() {
    static kztest::TempDir dir;
    return dir;
}

// 10 s clips, made once per size and codec. Ten seconds of 4K HEVC take
// minutes to encode on two cores: that clip is one encoded second repeated
// ten times by stream copy (the same work per frame for both decoders).
std::string benchClip(const std::string& size, bool hevc) {
    static std::map<std::string, std::string> made;
    const std::string key = size + (hevc ? "h" : "a");
    if (made.count(key)) return made[key];
    const std::string path = benchDir().file(key + ".mp4");
    const bool repeat = hevc && size == "3840x2160";
    const std::string encoded = repeat ? benchDir().file(key + "-1s.mp4") : path;
    kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=" + size + ":rate=30", "-t",
                        repeat ? "1" : "10", "-c:v", hevc ? "libx265" : "libx264", "-preset", "fast", "-x265-params",
                        "log-level=error", "-pix_fmt", "yuv420p", "-tag:v", hevc ? "hvc1" : "avc1", encoded});
    if (repeat)
        kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-stream_loop", "9", "-i", encoded, "-c", "copy", "-tag:v",
                            "hvc1", path});
    return made[key] = path;
}

double secondsOf(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    kztest::runCommand(argv);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int threadCount() { return decodeThreadCount(); }

void sequential(benchmark::State& state, const std::string& size, bool hevc, uint32_t format) {
    loadMediaFoundation();
    const std::string clip = benchClip(size, hevc);
    TRMediaPlayerImageManager images(nullptr);
    TRMediaPlayerSampleBufferManager buffers;
    std::unique_ptr<TRMediaPlayerImporterH26xPseudoSync> importer;
    if (hevc) importer = std::make_unique<TRMediaPlayerImporterH265MediaFoundationPseudoSync>(&images, &buffers, "b", clip, 2, 1);
    else importer = std::make_unique<TRMediaPlayerImporterH264MediaFoundationPseudoSync>(&images, &buffers, "b", clip, 2, 1);
    uint32_t frame = 0;
    for (auto _ : state) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
        node.sourceFrameIndex = frame;
        frame = (frame + 1) % 300;
        importer->requestFrame(&node, format, 0, 8, 1, false);
        if (importer->waitForFrame() != kTROk) state.SkipWithError("frame failed");
        images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(node.leftEyeImage.release()));
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ffmpeg decoding the whole clip with the importer's thread count; each
// iteration's time is that of one of its frames.
void ffmpegSequential(benchmark::State& state, const std::string& size, bool hevc, uint32_t format) {
    const std::string clip = benchClip(size, hevc);
    std::vector<std::string> ff = {"ffmpeg", "-v", "error", "-threads", std::to_string(threadCount()), "-i", clip};
    if (format == 6) ff.insert(ff.end(), {"-pix_fmt", "bgra"});
    ff.insert(ff.end(), {"-f", "null", "-"});
    for (auto _ : state) state.SetIterationTime(secondsOf(ff) / 300.0);
}

void BM_H264_1080p_Yuv(benchmark::State& s) { sequential(s, "1920x1080", false, 11); }
void BM_H264_1080p_Bgra(benchmark::State& s) { sequential(s, "1920x1080", false, 6); }
void BM_H264_4K_Yuv(benchmark::State& s) { sequential(s, "3840x2160", false, 11); }
void BM_Hevc_1080p_Yuv(benchmark::State& s) { sequential(s, "1920x1080", true, 11); }
void BM_Hevc_1080p_Bgra(benchmark::State& s) { sequential(s, "1920x1080", true, 6); }
void BM_Hevc_4K_Yuv(benchmark::State& s) { sequential(s, "3840x2160", true, 11); }
void BM_Ffmpeg_H264_1080p_Yuv(benchmark::State& s) { ffmpegSequential(s, "1920x1080", false, 11); }
void BM_Ffmpeg_H264_1080p_Bgra(benchmark::State& s) { ffmpegSequential(s, "1920x1080", false, 6); }
void BM_Ffmpeg_H264_4K_Yuv(benchmark::State& s) { ffmpegSequential(s, "3840x2160", false, 11); }
void BM_Ffmpeg_Hevc_1080p_Yuv(benchmark::State& s) { ffmpegSequential(s, "1920x1080", true, 11); }
void BM_Ffmpeg_Hevc_1080p_Bgra(benchmark::State& s) { ffmpegSequential(s, "1920x1080", true, 6); }
void BM_Ffmpeg_Hevc_4K_Yuv(benchmark::State& s) { ffmpegSequential(s, "3840x2160", true, 11); }

void BM_H264_1080p_RandomSeek(benchmark::State& state) {
    loadMediaFoundation();
    const std::string clip = benchClip("1920x1080", false);
    TRMediaPlayerImageManager images(nullptr);
    TRMediaPlayerSampleBufferManager buffers;
    TRMediaPlayerImporterH264MediaFoundationPseudoSync importer(&images, &buffers, "b", clip, 2, 1);
    std::mt19937 random(7);
    for (auto _ : state) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
        node.sourceFrameIndex = random() % 300;
        importer.requestFrame(&node, 11, 0, 8, 1, false);
        if (importer.waitForFrame() != kTROk) state.SkipWithError("frame failed");
        images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(node.leftEyeImage.release()));
    }
}

// ffmpeg's own seek to a random time, one frame decoded (process start included).
void BM_Ffmpeg_H264_1080p_Seek(benchmark::State& state) {
    const std::string clip = benchClip("1920x1080", false);
    std::mt19937 random(7);
    for (auto _ : state) {
        const std::string at = std::to_string(double(random() % 300) / 30.0);
        state.SetIterationTime(
            secondsOf({"ffmpeg", "-v", "error", "-ss", at, "-i", clip, "-frames:v", "1", "-f", "null", "-"}));
    }
}

const std::string& benchPhoto() {
    static const std::string photo = [] {
        const std::string path = benchDir().file("photo.jpg");
        kztest::writeFile(path, kzmedia::jpegWithPreview(kzmedia::encodeJpeg(4000, 3000, false),
                                                           kzmedia::encodeJpeg(1920, 1440, false)));
        return path;
    }();
    return photo;
}

void jpegBench(benchmark::State& state, int32_t resolution) {
    const std::string& photo = benchPhoto();
    TRMediaPlayerImage image;
    for (auto _ : state)
        if (decodeJPEG(photo, 6, 8, resolution, &image) != kTROk) state.SkipWithError("decode failed");
}

// tjbench's decompression of the same photo into 4-byte BGRX pixels (the
// importer's BGRA), by its own timing. It has no way to decode the embedded
// preview, so both cases stand beside this one.
void BM_Tjbench_12MP_Full(benchmark::State& state) {
    const std::string& photo = benchPhoto();
    for (auto _ : state) {
        const kztest::CommandResult tj = kztest::runCommand({"tjbench", photo, "-bgrx", "-benchtime", "1", "-warmup", "0"});
        const size_t at = tj.output.find("Frame rate:", tj.output.find("Decompress"));
        if (tj.exitCode != 0 || at == std::string::npos) {
            state.SkipWithError("tjbench gave no frame rate");
            break;
        }
        state.SetIterationTime(1.0 / std::stod(tj.output.substr(at + 11)));
    }
}

void BM_Jpeg_12MP_Full(benchmark::State& s) { jpegBench(s, 1); }
void BM_Jpeg_12MP_Screennail(benchmark::State& s) { jpegBench(s, 6); }

}  // namespace

BENCHMARK(BM_H264_1080p_Yuv)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_H264_1080p_Bgra)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_H264_4K_Yuv)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_Hevc_1080p_Yuv)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_Hevc_1080p_Bgra)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_Hevc_4K_Yuv)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_Ffmpeg_H264_1080p_Yuv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Ffmpeg_H264_1080p_Bgra)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Ffmpeg_H264_4K_Yuv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Ffmpeg_Hevc_1080p_Yuv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Ffmpeg_Hevc_1080p_Bgra)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Ffmpeg_Hevc_4K_Yuv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_H264_1080p_RandomSeek)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_Ffmpeg_H264_1080p_Seek)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_Jpeg_12MP_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_12MP_Screennail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tjbench_12MP_Full)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
