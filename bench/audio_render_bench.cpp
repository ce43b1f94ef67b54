// The audio renderer: renderBlock over a 29.97 play list with 1, 4 and 8
// sounding sources (the "realtime" counter is seconds of sound per second of
// work; the goal is 20 or more on two cores), its scalar gain step and the
// ambisonic encode and decode apart; the decoding importer reading a
// 5-minute AAC song into 48 kHz blocks beside `ffmpeg -ar 48000 -f null`;
// computeWaveform of the song beside ffmpeg's decode alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/entry_audio_file.h"
#include "engine/import/audio_renderer.h"
#include "engine/import/audio_spatializer.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "testsupport/testsupport.h"

namespace {

class BenchPlayList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 97; }
};

// Made on first use and kept until the program exits, so the sounds in it serve every benchmark
// that asks for them.
kztest::TempDir& benchDir() {
    static kztest::TempDir dir;
    return dir;
}

// Runs ffmpeg with the output path last, after the options that apply to it. Returns the path, or
// an empty string when ffmpeg fails, which the benchmarks test before they start timing.
std::string makeSound(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = benchDir().file(name);
    std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    return kztest::runCommand(argv).exitCode == 0 ? path : std::string();
}

// Made once per process. A failure is kept too: the empty path stays, and later calls do not try
// again.
const std::string& clip() {
    static const std::string path =
        makeSound("clip.mov", {"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000:d=60",
                               "-c:a", "pcm_s16le"});
    return path;
}

// At 44.1 kHz on purpose of the import case: reading it as 48 kHz blocks takes a resampling step
// as well as the AAC decode.
const std::string& song() {
    static const std::string path =
        makeSound("song.m4a", {"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=300",
                               "-c:a", "aac", "-b:a", "192k"});
    return path;
}

void BM_RenderBlock(benchmark::State& state) {
    if (clip().empty()) return state.SkipWithError("ffmpeg could not make the clip");
    installEntryMediaServices();
    BenchPlayList list;
    // A frame lasts 1001/30000 s, which at 48 kHz is 1601.6 samples; a whole number of samples per
    // block therefore has to vary, and 1602 is the larger size used in the cases below.
    TRMediaPlayerPlayList::setFormat(&list, 320, 180, 1001, 30000, 48000, 1.0);
    // The play list gets raw pointers, so this vector has to keep the entries alive while blocks
    // are rendered.
    std::vector<std::unique_ptr<TRMediaPlayerPlayListEntryAudibleStandaloneAudio>> entries;
    for (int64_t track = 0; track < state.range(0); ++track) {
        // Each track plays the same clip from its own entry, so the argument is the number of
        // sources sounding at once.
        entries.push_back(TRMediaPlayerPlayListEntryAudibleStandaloneAudio::create(clip(), 0));
        if (!entries.back()) return state.SkipWithError("no entry");
        list.InsertAudibleEntry(entries.back().get(), uint32_t(track), 0, true, nullptr);
    }
    TRMediaPlayerRendererAudible renderer;
    renderer.setPlayList(&list);
    renderer.setOutputChannels(4);
    uint32_t block = 0;
    double seconds = 0;
    for (auto _ : state) {
        TRMediaPlayerAudioChunkSet set;
        if (renderer.renderBlock(block, &set) != kTROk) return state.SkipWithError("block failed");
        // Sound produced, not time spent: a block of 1602 frames adds 0.033375 s.
        seconds += set.findChunk(4)->frameCount / 48000.0;
        // Handed back each round; otherwise every block would keep one more chunk out of the pool.
        renderer.getChunkPool()->releaseChunk(set.findChunk(4));
        // 1700 blocks of 1001/30000 s are about 56.7 s, short of the clip's 60 s, so no block
        // falls in the silence after it.
        block = (block + 1) % 1700;  // within the minute of sound
    }
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderBlock)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_GainStep(benchmark::State& state) {
    TRMediaPlayerRendererAudible renderer;
    TRMediaPlayerPlayListRenderInfoAudible info;
    TRMediaPlayerAudioChunk chunk;
    chunk.configure(1602, 2, 48000, 16, 1, 4, true);
    chunk.generateTone(440, 0.5, 0, nullptr, -1);
    auto node = std::make_unique<TRMediaPlayerPlayListRenderInfoAudibleNode>();
    node->transitionGainStart = 0.999;
    node->transitionGainEnd = 1.0;
    node->entrySampleCount = 48000;
    // Borrowed: the chunk lives on this function's stack, not in the node.
    node->chunk = &chunk;
    info.addNode(std::move(node));
    for (auto _ : state) renderer.applyGainRamps(&info);
    // chunk is declared after info and so is destroyed before it; cleared here, the node is not
    // left pointing at a dead chunk.
    info.getNodes()[0]->chunk = nullptr;
    // Counts samples of both channels, 3204 a pass, whereas the encode and decode cases count
    // frames.
    state.SetItemsProcessed(state.iterations() * 1602 * 2);
}
BENCHMARK(BM_GainStep);

void BM_EncodeStereo(benchmark::State& state) {
    TRMediaPlayerSpatializerAmbLib spatializer(nullptr);
    TRMediaPlayerAudioChunk source, bus;
    bus.configureAmbisonicBus(1602, 48000);
    for (auto _ : state) {
        // The tone is made afresh before each encode, outside the timing, so every round starts
        // from the same source. The bus is set up once and carried from round to round.
        state.PauseTiming();
        source.configure(1602, 2, 48000, 16, 1, 4, true);
        source.generateTone(440, 0.5, 0, nullptr, -1);
        state.ResumeTiming();
        spatializer.encode(&source, &bus);
    }
    state.SetItemsProcessed(state.iterations() * 1602);
}
BENCHMARK(BM_EncodeStereo);

void BM_DecodeStereo(benchmark::State& state) {
    TRMediaPlayerFinisherAudibleAmbLib finisher(nullptr);
    TRMediaPlayerAudioChunk bus, out;
    bus.configureAmbisonicBus(1602, 48000);
    // The decoder is timed on a silent bus.
    bus.clear();
    out.configure(1602, 2, 48000, 16, 1, 4, true);
    for (auto _ : state) finisher.decode(&bus, &out);
    state.SetItemsProcessed(state.iterations() * 1602);
}
BENCHMARK(BM_DecodeStereo);

void BM_ImportSong(benchmark::State& state) {
    if (song().empty()) return state.SkipWithError("ffmpeg could not make the song");
    for (auto _ : state) {
        // A new node and importer each round, so opening the file is part of the time.
        TRMediaPlayerPlayListRenderInfoAudibleNode node;
        node.fileName = song();
        node.sampleRate = 48000;
        node.requestedBits = 16;
        node.requestedByteOrder = 1;
        TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport importer(nullptr, &node);
        uint64_t frames44 = 0;
        importer.getAudioLength(0, &frames44);
        // Converts the length from 44.1 kHz to 48 kHz frames, less two so that the last request
        // stops just short of the end. Exactly 300 s would be 13230000 frames, giving 14399998.
        // The product needs the 64-bit type: it is far beyond 32 bits.
        const uint32_t total = uint32_t(frames44 * 48000 / 44100) - 2;
        TRMediaPlayerAudioChunk chunk;
        // The step is the numFrames set in the body, so each request starts where the last one
        // ended. With a total of 14399998, 8988 full blocks are followed by one of 1222 frames.
        for (uint32_t at = 0; at < total; at += node.numFrames) {
            node.frameIndex = at;
            node.numFrames = std::min<uint32_t>(1602, total - at);
            if (importer.importAudio(&node, &chunk) != kTROk) return state.SkipWithError("import failed");
        }
    }
}
BENCHMARK(BM_ImportSong)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegResampleSong(benchmark::State& state) {
    if (song().empty()) return state.SkipWithError("ffmpeg could not make the song");
    for (auto _ : state)
        kztest::runCommand({"ffmpeg", "-v", "error", "-i", song(), "-ar", "48000", "-f", "null", "-"});
}
// Wall time, since ffmpeg runs as a child; its start-up is included.
BENCHMARK(BM_FfmpegResampleSong)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WaveformOfSong(benchmark::State& state) {
    if (song().empty()) return state.SkipWithError("ffmpeg could not make the song");
    // renderFileWaveform gets only a pointer and no length, so this size must cover all it writes.
    std::vector<float> values(10000);
    for (auto _ : state) {
        TRMediaPlayerRendererAudible renderer;
        if (renderer.renderFileWaveform(song(), values.data()) != kTROk) return state.SkipWithError("no waveform");
    }
}
BENCHMARK(BM_WaveformOfSong)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// No -ar here, so the song keeps its own rate and no resampling is timed. -y is needed because
// /dev/null already exists and ffmpeg would ask before overwriting it.
void BM_FfmpegDecodeSong(benchmark::State& state) {
    if (song().empty()) return state.SkipWithError("ffmpeg could not make the song");
    for (auto _ : state)
        kztest::runCommand({"ffmpeg", "-v", "error", "-i", song(), "-f", "s16le", "-y", "/dev/null"});
}
BENCHMARK(BM_FfmpegDecodeSong)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
