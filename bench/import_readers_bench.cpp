// The file readers and the audio chunk kernels. Video samples: MOV and AVI
// readVideoSample over a whole MJPEG clip, with the file's pages dropped from
// the cache first (cold) or left there (warm), beside ffmpeg's stream copy
// of the same video. Audio: readAudio over the whole track beside ffmpeg's
// s16le output. Chunks: 16<->32-bit conversion and the 32-bit transpose
// beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/import/audio_chunk.h"
#include "engine/import/avi_file_reader.h"
#include "engine/import/mov_file_reader.h"
#include "engine/import/sample_buffer.h"
#include "testsupport/testsupport.h"

namespace {

// Four seconds of 1280x720 MJPEG at 30 frames with 48 kHz stereo PCM, once per container.
const std::string& clip(const char* extension) {
    static kztest::TempDir dir;
    static std::string paths[2];
    std::string& path = paths[std::strcmp(extension, "avi") == 0];
    if (path.empty()) {
        const std::string p = dir.file(std::string("clip.") + extension);
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f", "lavfi",
             "-i", "sine=r=48000", "-t", "4", "-ac", "2", "-c:v", "mjpeg", "-q:v", "2", "-c:a", "pcm_s16le", p});
        if (r.exitCode == 0) path = p;
    }
    return path;
}

void dropFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

template <class Reader>
void readAllVideo(benchmark::State& state, const char* extension) {
    const std::string& path = clip(extension);
    if (path.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    const bool cold = state.range(0) != 0;
    TRMediaPlayerSampleBuffer buffer;
    int64_t bytes = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            dropFromCache(path);
            state.ResumeTiming();
        }
        Reader reader;
        if (reader.open(path) != kTROk) return state.SkipWithError("open failed");
        uint32_t count = 0;
        reader.getFrameCount(&count);
        for (uint32_t i = 0; i < count; ++i) {
            if (reader.readVideoSample(i, &buffer) != kTROk) return state.SkipWithError("read failed");
            bytes += buffer.sampleSize;
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_MovReadVideoSamples(benchmark::State& state) { readAllVideo<TRMediaPlayerMOVFileReader>(state, "mov"); }
BENCHMARK(BM_MovReadVideoSamples)->ArgName("cold")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AviReadVideoSamples(benchmark::State& state) { readAllVideo<TRMediaPlayerAVIFileReader>(state, "avi"); }
BENCHMARK(BM_AviReadVideoSamples)->ArgName("cold")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void ffmpegRun(benchmark::State& state, const char* extension, const std::vector<std::string>& output,
               int64_t bytesPerRun) {
    const std::string& path = clip(extension);
    if (path.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-i", path};
        argv.insert(argv.end(), output.begin(), output.end());
        if (kztest::runCommand(argv).exitCode != 0) return state.SkipWithError("ffmpeg failed");
    }
    state.SetBytesProcessed(bytesPerRun * int64_t(state.iterations()));
}

int64_t videoBytes(const char* extension) {
    TRMediaPlayerMOVFileReader mov;
    TRMediaPlayerAVIFileReader avi;
    TRMediaPlayerFileReader& reader = std::strcmp(extension, "avi") == 0 ? static_cast<TRMediaPlayerFileReader&>(avi) : mov;
    if (reader.open(clip(extension)) != kTROk) return 0;
    uint32_t count = 0;
    reader.getFrameCount(&count);
    TRMediaPlayerSampleBuffer buffer;
    int64_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (reader.readVideoSample(i, &buffer) == kTROk) total += buffer.sampleSize;
    return total;
}

void BM_FfmpegCopyVideo(benchmark::State& state) {
    const char* extension = state.range(0) ? "avi" : "mov";
    ffmpegRun(state, extension, {"-map", "0:v", "-c", "copy", "-f", "null", "-"}, videoBytes(extension));
}
BENCHMARK(BM_FfmpegCopyVideo)->ArgName("avi")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

template <class Reader>
void readAllAudio(benchmark::State& state, const char* extension) {
    const std::string& path = clip(extension);
    if (path.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    TRMediaPlayerAudioChunk chunk;
    int64_t bytes = 0;
    for (auto _ : state) {
        Reader reader;
        if (reader.open(path) != kTROk) return state.SkipWithError("open failed");
        for (uint64_t first = 0;; first += 48000) {
            if (reader.readAudio(0, first, 48000, &chunk) != kTROk) break;
            bytes += int64_t(chunk.frameCount) * 4;
            if (chunk.frameCount < 48000) break;
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_MovReadAudio(benchmark::State& state) { readAllAudio<TRMediaPlayerMOVFileReader>(state, "mov"); }
BENCHMARK(BM_MovReadAudio)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_AviReadAudio(benchmark::State& state) { readAllAudio<TRMediaPlayerAVIFileReader>(state, "avi"); }
BENCHMARK(BM_AviReadAudio)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegAudioS16(benchmark::State& state) {
    ffmpegRun(state, "mov", {"-map", "0:a", "-f", "s16le", "-y", "/dev/null"}, 4 * 48000 * 4);
}
BENCHMARK(BM_FfmpegAudioS16)->UseRealTime()->Unit(benchmark::kMillisecond);

// One second of 48 kHz stereo, as the renderer converts it per block.
constexpr uint32_t kFrames = 48000;

void BM_Chunk16To32To16(benchmark::State& state) {
    TRMediaPlayerAudioChunk chunk;
    chunk.configure(kFrames, 2, 48000, 16, 1, 4, true);
    std::memset(chunk.data(), 0x11, kFrames * 4);
    for (auto _ : state) {
        chunk.convert(32);
        chunk.convert(16);
        benchmark::DoNotOptimize(chunk.data());
    }
    // Bytes read and written by the two conversions together.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 2 * (2 + 4 + 4 + 2));
}
BENCHMARK(BM_Chunk16To32To16);

void BM_ChunkTranspose32(benchmark::State& state) {
    TRMediaPlayerAudioChunk chunk;
    chunk.configure(kFrames, 16, 48000, 32, 1, 32768, true);
    std::memset(chunk.data(), 0, kFrames * 64);
    for (auto _ : state) {
        chunk.toPlanar();
        chunk.toInterleaved();
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 64 * 2 * 2);
}
BENCHMARK(BM_ChunkTranspose32);

void BM_MemcpySameBytes(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
}
BENCHMARK(BM_MemcpySameBytes)->Arg(kFrames * 2 * 4)->Arg(kFrames * 64);

}  // namespace
