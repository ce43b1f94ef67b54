// Movie atom of a one-hour 60 fps recording (216,000 video samples, 48 kHz sound):
// parse, size and write it, beside libavformat opening the same file and
// (process start included) ffprobe -show_format reading it;
// parse plus every sample lookup beside libavformat's index of the same file;
// and random sample lookups on its video track.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "quicktime/jpeg_reader.h"
#include "quicktime/movie_atoms.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;

namespace {

constexpr uint32_t kVideoSamples = 216000;
constexpr uint32_t kSampleBytes = 100;
constexpr uint64_t kSoundChunkBytes = 96000;

// Uncompressed entries: 8-bit grey video, 16-bit little-endian mono sound.
SampleDescriptionTR* sampleEntry(uint32_t kind) {
    if (kind == fourcc("vide")) {
        auto* v = new VideoSampleDescription();
        v->DataFormat = fourcc("raw ");
        v->Width = 1920;
        v->Height = 1080;
        v->Depth = 8;
        return v;
    }
    auto* s = new SoundSampleDescription();
    s->DataFormat = fourcc("sowt");
    s->Version = 0;
    s->NumberOfChannels = 1;
    s->SampleRate = 48000u << 16;
    return s;
}

MovieAtom makeHourMovie() {
    MovieAtom movie;
    movie.MovieHeader.TimeScale = 60000;
    movie.MovieHeader.Duration = uint64_t(kVideoSamples) * 1000;
    std::mt19937 rng(7);
    uint64_t offset = 4096;
    for (uint32_t kind : {fourcc("vide"), fourcc("soun")}) {
        movie.Tracks.emplace_back();
        TrackAtom& t = movie.Tracks.back();
        t.TrackHeader.TrackID = uint32_t(movie.Tracks.size());
        t.Media.MediaHeader.TimeScale = kind == fourcc("vide") ? 60000 : 48000;
        t.Media.HandlerReference.reset(new HandlerReferenceAtom());
        t.Media.HandlerReference->ComponentSubtype = kind;
        MediaInformationAtom* info = kind == fourcc("vide") ? static_cast<MediaInformationAtom*>(new VideoMediaInformationAtom())
                                                            : new SoundMediaInformationAtom();
        t.Media.MediaInformation.reset(info);
        info->SampleTable.reset(new SampleTableAtom(kind));
        SampleTableAtom& table = *info->SampleTable;
        table.SampleDescription.Entries.emplace_back(sampleEntry(kind));
        table.SampleDescription.NumberOfEntries = 1;
        table.SyncSample.reset(new SyncSampleAtom());
        if (kind == fourcc("vide")) {
            for (uint32_t i = 0; i < kVideoSamples; ++i) {
                table.AddChunk(offset, {uint32_t(kSampleBytes + rng() % 50)}, 1000);
                offset += kSampleBytes + 50;
                if (i % 60 == 0) table.SyncSample->Entries.insert(i + 1);
            }
            table.SyncSample->NumberOfEntries = uint32_t(table.SyncSample->Entries.size());
        } else {
            // A second of 16-bit mono sound per chunk, chunks one after another.
            for (uint32_t c = 0; c < 3600; ++c) table.AddChunk(offset + uint64_t(c) * kSoundChunkBytes, 48000, 2, 1);
            table.SyncSample.reset();
        }
    }
    return movie;
}

const std::vector<uint8_t>& hourMoov() {
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        MovieAtom movie = makeHourMovie();
        movie.writeToBytes(out);
        return out;
    }();
    return bytes;
}

void BM_ParseSizeWriteHourMovie(benchmark::State& state) {
    const std::vector<uint8_t>& moov = hourMoov();
    std::vector<uint8_t> out(moov.size());
    for (auto _ : state) {
        MovieAtom movie;
        MemoryByteReader r(moov.data(), int64_t(moov.size()));
        if (movie.Read(r)) state.SkipWithError("parse failed");
        MemoryByteWriter w(out.data(), out.size());
        if (movie.GetSize() != moov.size() || movie.Write(w)) state.SkipWithError("write failed");
    }
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["moov_bytes"] = double(moov.size());
    state.counters["peak_rss_mb"] = double(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ParseSizeWriteHourMovie)->Unit(benchmark::kMillisecond);

// The same movie in a sparse file: ftyp, an mdat covering the sample offsets, the movie atom.
const std::string& hourFile() {
    static kztest::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("hour.mov");
        FILE* f = std::fopen(p.c_str(), "wb");
        const uint8_t head[] = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '};
        std::fwrite(head, 1, sizeof head, f);
        const uint64_t mdatEnd = 4096 + uint64_t(kVideoSamples) * (kSampleBytes + 50) + 3600 * kSoundChunkBytes;
        const uint64_t mdatSize = mdatEnd - 20;
        const uint8_t mdat[] = {0, 0, 0, 1, 'm', 'd', 'a', 't', uint8_t(mdatSize >> 56), uint8_t(mdatSize >> 48),
                                uint8_t(mdatSize >> 40), uint8_t(mdatSize >> 32), uint8_t(mdatSize >> 24),
                                uint8_t(mdatSize >> 16), uint8_t(mdatSize >> 8), uint8_t(mdatSize)};
        std::fwrite(mdat, 1, sizeof mdat, f);
        std::fseek(f, long(mdatEnd), SEEK_SET);
        std::fwrite(hourMoov().data(), 1, hourMoov().size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

// Parse from the file, then every video sample by index (offset, size, decode
// time) and back by its time: what a player or the share re-mux asks of an hour
// of 60 fps video. Run from an optimised build
// of this tree and of the tree before the sample-count checks, the two figures
// give the checks' cost.
void BM_HourParseAndEveryLookup(benchmark::State& state) {
    const std::string& path = hourFile();
    uint64_t sum = 0;
    for (auto _ : state) {
        MovieAtom movie;
        if (movie.readFromFile(path)) {
            state.SkipWithError("parse failed");
            break;
        }
        const MediaInformationAtom& video = *movie.Tracks[0].Media.MediaInformation;
        uint32_t count = 0;
        video.GetSampleCount(&count);
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t offset = 0, time = 0;
            uint32_t size = 0, back = 0;
            if (video.LookupSample(i, &offset, &size) || video.GetSampleTime(i, &time) ||
                video.GetSampleAtTime(time, &back) || back != i) {
                state.SkipWithError("lookup failed");
                break;
            }
            sum += offset + size;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kVideoSamples);
}
BENCHMARK(BM_HourParseAndEveryLookup)->Unit(benchmark::kMillisecond);

// Every chunk layout of the hour's sound (48,000 samples of one size per chunk).
void BM_HourSoundChunkLayouts(benchmark::State& state) {
    MovieAtom movie;
    if (movie.readFromFile(hourFile())) {
        state.SkipWithError("parse failed");
        return;
    }
    const MediaInformationAtom& sound = *movie.Tracks[1].Media.MediaInformation;
    uint32_t chunks = 0;
    sound.GetChunkCount(&chunks);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint32_t c = 0; c < chunks; ++c) {
            uint64_t offset = 0, bytes = 0;
            uint32_t first = 0;
            if (sound.ReadChunkLayout(c, &offset, &bytes, &first, nullptr)) {
                state.SkipWithError("chunk failed");
                break;
            }
            sum += offset + bytes;
        }
    }
    benchmark::DoNotOptimize(sum);
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_mb"] = double(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_HourSoundChunkLayouts)->Unit(benchmark::kMillisecond);

// The same through libavformat: open the file (its demuxer builds the stream's
// index from the same tables), then every video index entry and a search of
// the index by that entry's time stamp.
void BM_HourLibavformatIndex(benchmark::State& state) {
    const std::string& path = hourFile();
    uint64_t sum = 0;
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) {
            state.SkipWithError("libavformat cannot open the file");
            break;
        }
        AVStream* st = nullptr;
        for (unsigned i = 0; i < fmt->nb_streams && !st; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) st = fmt->streams[i];
        const int entries = st ? avformat_index_get_entries_count(st) : 0;
        if (entries != int(kVideoSamples)) state.SkipWithError("unexpected index");
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            const int found = av_index_search_timestamp(st, e->timestamp, AVSEEK_FLAG_ANY);
            sum += uint64_t(e->pos) + uint64_t(e->size) + uint64_t(found);
        }
        avformat_close_input(&fmt);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kVideoSamples);
}
BENCHMARK(BM_HourLibavformatIndex)->Unit(benchmark::kMillisecond);

// The fair anchor for parse+size+write: libavformat opening the same file
// (reading its moov and building the index), in process.
void BM_HourLibavformatOpen(benchmark::State& state) {
    const std::string& path = hourFile();
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) {
            state.SkipWithError("libavformat cannot open the file");
            break;
        }
        benchmark::DoNotOptimize(fmt->nb_streams);
        avformat_close_input(&fmt);
    }
}
BENCHMARK(BM_HourLibavformatOpen)->Unit(benchmark::kMillisecond);

// ffprobe reading the same file: includes a process start.
void BM_FfprobeShowFormatHourMovie(benchmark::State& state) {
    if (!kztest::haveProgram("ffprobe")) {
        state.SkipWithError("ffprobe missing");
        return;
    }
    const std::string& path = hourFile();
    for (auto _ : state) {
        kztest::CommandResult r = kztest::runCommand({"ffprobe", "-v", "error", "-show_format", path});
        if (r.exitCode != 0) {
            static std::string message;  // the library keeps the pointer
            message = r.output;
            state.SkipWithError(message.c_str());
            break;
        }
    }
}
BENCHMARK(BM_FfprobeShowFormatHourMovie)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RandomLookupSample(benchmark::State& state) {
    static MovieAtom movie = makeHourMovie();
    const SampleTableAtom& table = *movie.Tracks[0].Media.MediaInformation->SampleTable;
    std::mt19937 rng(1);
    std::vector<uint32_t> picks(1000000);
    for (uint32_t& p : picks) p = rng() % kVideoSamples;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t p : picks) {
            uint64_t offset = 0;
            uint32_t size = 0;
            table.LookupSample(p, &offset, &size);
            sum += offset + size;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(picks.size()));
}
BENCHMARK(BM_RandomLookupSample)->Unit(benchmark::kMillisecond);

}  // namespace

// JPEG metadata of 1,000 small stills per iteration, beside exiftool -fast2 over the same files.
namespace {

const std::vector<std::string>& jpegFiles() {
    static kztest::TempDir dir;
    static std::vector<std::string> files = [] {
        std::vector<std::string> out;
        const std::string first = dir.file("still0.jpg");
        kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1",
                            first});
        kztest::runCommand({"exiftool", "-q", "-overwrite_original", "-Make=Kavex", "-Model=Cam", "-GPSLatitude=1",
                            "-GPSLatitudeRef=N", "-GPSLongitude=2", "-GPSLongitudeRef=E", first});
        const std::string bytes = kztest::readFile(first);
        for (int i = 0; i < 1000; ++i) {
            out.push_back(dir.file("still" + std::to_string(i) + ".jpg"));
            if (i) kztest::writeFile(out.back(), bytes);
        }
        return out;
    }();
    return files;
}

void BM_JpegMetadata1000Files(benchmark::State& state) {
    const auto& files = jpegFiles();
    for (auto _ : state) {
        for (const std::string& f : files) {
            KXMediaFileReaderJPEG r;
            if (r.Open(f) || !r.gpsValid) state.SkipWithError("parse failed");
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
}
BENCHMARK(BM_JpegMetadata1000Files)->Unit(benchmark::kMillisecond);

void BM_ExiftoolFast2Over1000Files(benchmark::State& state) {
    if (!kztest::haveProgram("exiftool")) {
        state.SkipWithError("exiftool missing");
        return;
    }
    const auto& files = jpegFiles();
    std::vector<std::string> argv{"exiftool", "-fast2", "-q", "-ImageWidth", "-GPSLatitude", "-DateTimeOriginal"};
    argv.insert(argv.end(), files.begin(), files.end());
    for (auto _ : state) kztest::runCommand(argv);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
}
BENCHMARK(BM_ExiftoolFast2Over1000Files)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An hour of compressed sound (1024-frame packets at 48 kHz, 20 or so per chunk)
// read packet after packet, as a decoder does: the chunk layouts are summed once.
void BM_SequentialSoundPackets(benchmark::State& state) {
    static SoundMediaInformationAtom info = [] {
        SoundMediaInformationAtom m;
        m.SampleTable.reset(new SampleTableAtom(fourcc("soun")));
        auto* d = new SoundSampleDescription();
        d->DataFormat = fourcc("mp4a");
        d->Version = 0;
        m.SampleTable->SampleDescription.Entries.emplace_back(d);
        std::mt19937 rng(3);
        uint64_t offset = 4096;
        for (uint32_t left = 168750; left > 0;) {
            const uint32_t n = std::min<uint32_t>(left, 20 + rng() % 5);
            std::vector<uint32_t> sizes(n);
            for (uint32_t& s : sizes) s = 300 + rng() % 200;
            m.SampleTable->AddChunk(offset, sizes, 1024);
            for (uint32_t s : sizes) offset += s;
            left -= n;
        }
        return m;
    }();
    const uint32_t count = info.SampleTable->GetSampleCount();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t p = 0; p < count; ++p) {
            uint64_t offset = 0;
            uint32_t size = 0;
            info.LookupSoundSample(p, &offset, &size);
            sum += offset + size;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_SequentialSoundPackets)->Unit(benchmark::kMillisecond);

}  // namespace
