// Export II:
// - a one-clip 1080p30 story (KZ_EXPORT2_SECONDS, 10 s unless set) exported
//   through the driver into the H.264 MP4 writer at "very_fast", 15 Mbit/s,
//   GOP 30, with sound, beside ffmpeg transcoding the clip with the same
//   encoder options (process start included);
// - the writer fed 30 raw 1080p BGRA frames read from a file, beside ffmpeg
//   encoding the same file as -f rawvideo -pix_fmt bgra;
// - a trim without re-encoding of 80% of a high-rate 1080p clip
//   (KZ_EXPORT2_TRIM_SECONDS, 60 s unless set) beside ffmpeg -ss -to -c copy
//   -movflags +faststart and cp of the same bytes.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/entry.h"
#include "engine/export/exporter.h"
#include "engine/export/h264_mp4_writer.h"
#include "engine/export/mp4_trimmer.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/render/image/image.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/story/edit_list_reader.h"
#include "testsupport/testsupport.h"

namespace {

using Writer = TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation;

constexpr int kRawFrames = 30;

int secondsFrom(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

bool ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kztest::runCommand(argv).exitCode == 0;
}

struct Fixtures {
    kztest::TempDir dir;
    std::string clip, raw, big;
    int seconds = 0;
};

Fixtures& fixtures() {
    static Fixtures* f = [] {
        auto* x = new Fixtures;
        x->seconds = secondsFrom("KZ_EXPORT2_SECONDS", 10);
        x->clip = x->dir.file("clip.mp4");
        x->raw = x->dir.file("frames.bgra");
        x->big = x->dir.file("big.mp4");
        const std::string s = std::to_string(x->seconds), t = std::to_string(secondsFrom("KZ_EXPORT2_TRIM_SECONDS", 60));
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:rate=30:duration=" + s, "-f", "lavfi", "-i",
                "sine=sample_rate=48000:duration=" + s, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                "yuv420p", "-c:a", "aac", "-shortest", x->clip});
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:rate=30:duration=1", "-frames:v", std::to_string(kRawFrames),
                "-f", "rawvideo", "-pix_fmt", "bgra", x->raw});
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:rate=30:duration=" + t, "-f", "lavfi", "-i",
                "sine=sample_rate=48000:duration=" + t, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "12", "-g",
                "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", x->big});
        installEntryMediaServices();
        loadMediaFoundation();
        gil_set_runmode(GIL_RUNMODE_CPU);
        return x;
    }();
    return *f;
}

void BM_StoryExportH264(benchmark::State& state) {
    Fixtures& f = fixtures();
    const std::string doc =
        R"({"version":1,"video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)"
        R"({"version":1,"type":"video","file_path":")" +
        f.clip + R"(","point_in_seconds":0,"playback_duration_seconds":)" + std::to_string(f.seconds) + "}]}}}";
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(cJSON_Parse(doc.c_str()), cJSON_Delete);
    auto list = kz::story::CreatePlayList(json.get(), nullptr, "template_edl_user", 1920, 1080, 1, 30, 48000, 1.0,
                                          false);
    if (!list) {
        state.SkipWithError("no play list");
        return;
    }
    for (auto _ : state) {
        Writer writer(30, 3);
        writer.SetVideoBitRate(15000000);
        writer.SetFileName(f.dir.file("story.mp4"));
        TRMediaPlayerExporter exporter;
        exporter.SetPlaylist(list.get());
        exporter.SetEncoderFileWriter(&writer);
        if (exporter.Export() != kTROk || exporter.Wait() != kTROk) state.SkipWithError("export failed");
    }
}
BENCHMARK(BM_StoryExportH264)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FfmpegTranscodeClip(benchmark::State& state) {
    Fixtures& f = fixtures();
    for (auto _ : state)
        if (!ffmpeg({"-i", f.clip, "-c:v", "libx264", "-preset", "veryfast", "-b:v", "15M", "-g", "30", "-profile:v",
                     "main", "-c:a", "aac", "-b:a", "128k", f.dir.file("ffmpeg.mp4")}))
            state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FfmpegTranscodeClip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WriterRawFrames(benchmark::State& state) {
    Fixtures& f = fixtures();
    TRMediaPlayerImageAsyncPipeline image;
    image.configureSquarePixels(1920, 1080, 6, 8, 1);
    image.setRowOrder(1);
    void* pixels = nullptr;
    image.getPixelsForWriting(&pixels, nullptr);
    for (auto _ : state) {
        Writer writer(30, 3);
        writer.SetVideoBitRate(15000000);
        writer.SetFileName(f.dir.file("raw.mp4"));
        writer.SetFrameSize(1920, 1080);
        writer.SetFrameRate(1, 30);
        writer.SetHasAudio(false);
        std::ifstream in(f.raw, std::ios::binary);
        if (writer.Start() != kTROk) state.SkipWithError("start failed");
        for (int i = 0; i < kRawFrames && in.read(static_cast<char*>(pixels), 1920 * 1080 * 4); ++i) {
            auto* set = new TRMediaPlayerImageSetAsyncPipeline();
            set->images[8] = &image;
            if (writer.EncodeAndWrite(set, nullptr, 0) != kTROk) {
                delete set;
                state.SkipWithError("encode failed");
                break;
            }
        }
        writer.Stop();
    }
}
BENCHMARK(BM_WriterRawFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegRawFrames(benchmark::State& state) {
    Fixtures& f = fixtures();
    for (auto _ : state)
        if (!ffmpeg({"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080", "-r", "30", "-i", f.raw, "-c:v",
                     "libx264", "-preset", "veryfast", "-b:v", "15M", "-g", "30", "-profile:v", "main", "-pix_fmt",
                     "yuv420p", f.dir.file("rawffmpeg.mp4")}))
            state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FfmpegRawFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

double trimSeconds() { return double(secondsFrom("KZ_EXPORT2_TRIM_SECONDS", 60)); }

void BM_TrimClip(benchmark::State& state) {
    Fixtures& f = fixtures();
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%0.6f", trimSeconds() * 0.1);
    std::snprintf(b, sizeof b, "%0.6f", trimSeconds() * 0.9);
    for (auto _ : state)
        if (MP4TrimmerCGIBin({"MP4TrimmerCGIBin", f.big, a, b, f.dir.file("trim.mp4")}) != 0)
            state.SkipWithError("trim failed");
}
BENCHMARK(BM_TrimClip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegStreamCopyTrim(benchmark::State& state) {
    Fixtures& f = fixtures();
    const std::string a = std::to_string(trimSeconds() * 0.1), b = std::to_string(trimSeconds() * 0.9);
    for (auto _ : state)
        if (!ffmpeg({"-ss", a, "-to", b, "-i", f.big, "-map", "0:v", "-map", "0:a", "-c", "copy", "-movflags",
                     "+faststart", f.dir.file("copytrim.mp4")}))
            state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FfmpegStreamCopyTrim)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CopyWholeClip(benchmark::State& state) {
    Fixtures& f = fixtures();
    for (auto _ : state)
        if (kztest::runCommand({"cp", f.big, f.dir.file("copy.mp4")}).exitCode != 0) state.SkipWithError("cp failed");
}
BENCHMARK(BM_CopyWholeClip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
