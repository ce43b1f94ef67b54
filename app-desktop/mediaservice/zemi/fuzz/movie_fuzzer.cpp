// libFuzzer target over what the readers ask of a movie once it parses: the
// sample lookups by index and by time, chunk layouts, sound packets, timecode
// reads, the dump, the media reader's getters and the unique identifier. The
// input is read twice: as a movie file (through the file-level loader) and as a
// movie atom on its own (bounded by the input's size). A lookup loop or an
// allocation sized by a forged count trips -timeout or -rss_limit_mb.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app-desktop/mediaservice/zemi/media_metadata.h"
#include "app-desktop/mediaservice/zemi/zemi.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/timecode.h"

using namespace TessarinQuickTime64Atom;

namespace {

// The indexes worth asking about: the first few, the middle, the ends and past them.
std::vector<uint32_t> probes(uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 48; ++i) out.push_back(i);
    for (uint32_t v : {count / 2, count - 1, count, count + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) out.push_back(v);
    return out;
}

void askTrack(const MediaInformationAtom& m) {
    uint32_t count = 0, chunks = 0, size = 0, first = 0, sample = 0, value = 0;
    uint64_t offset = 0, bytes = 0, inChunk = 0, time = 0;
    std::vector<uint32_t> sizes;
    m.GetSampleCount(&count);
    m.GetChunkCount(&chunks);
    for (uint32_t i : probes(count)) {
        m.LookupSample(i, &offset, &size);
        m.LookupSampleChunk(i, &offset, &inChunk, &size);
        m.LookupSampleChunk(i, &offset, &bytes, &inChunk, &size);
        m.LookupSoundSample(i, &offset, &size);
        m.LookupPcmSample(i, &offset, &value);
        m.LookupPcmSampleChunk(i, &offset, &bytes, &inChunk, &value);
        bool sync = false;
        m.IsSyncSample(i, &sync);
        m.GetSampleSize(i, &size);
        if (m.GetSampleTime(i, &time) == 0) {
            for (uint64_t t : {time, time + 1, time * 2 + 1}) {
                m.GetSampleAtTime(t, &sample);
                m.LookupSampleAtTime(t, &offset, &size);
                m.LookupSampleChunkAtTime(t, &offset, &bytes, &inChunk, &size);
            }
        }
    }
    for (uint64_t t : {uint64_t(0), uint64_t(1) << 32, ~uint64_t(0)}) m.GetSampleAtTime(t, &sample);
    for (uint32_t c : probes(chunks)) m.ReadChunkLayout(c, &offset, &bytes, &first, &sizes);
    m.LookupFirstSampleChunk(&offset, &bytes, &inChunk, &size);
    uint32_t lo = 0, hi = 0;
    m.GetSampleDurationRange(&lo, &hi);
    m.GetMaxSampleDuration(&hi);
    uint8_t frames = 0;
    char name[64];
    uint32_t scale = 0, duration = 0;
    if (m.GetTimecodeInfo(&scale, &duration, &frames, name, sizeof name) == 0 && frames) {
        uint32_t h = 0, mi = 0, s = 0, f = 0;
        const std::string text = timecodeText(duration, scale, 0, false, 0, 0, 0, 0);
        if (parseTimecodeText(text, &h, &mi, &s, &f) == 0) timecodeFrameNumber(frames, false, h, mi, s, f);
        timecodeFromFrameNumber(frames, true, uint64_t(count) * 1001, &h, &mi, &s, &f);
    }
}

void askMovie(const MovieAtom& movie) {
    for (const TrackAtom& t : movie.Tracks)
        if (t.Media.MediaInformation) askTrack(*t.Media.MediaInformation);
    uint64_t offset = 0, bytes = 0;
    uint32_t size = 0;
    std::vector<uint32_t> sizes;
    for (uint32_t c = 0; c < 64 && movie.GetSoundChunk(0, c, &offset, &bytes, nullptr, &sizes) == 0; ++c) {
    }
    movie.LookupVideoSample(0, &offset, &size);
    movie.GetMetadataSample(0, 0, &offset, &size);
    std::string text;
    movie.Dump(text, 0);
}

void readFile(const std::string& path) {
    MovieAtom movie;
    if (movie.readFromFile(path) == 0) askMovie(movie);
    KXMediaFileReaderMOV reader;
    if (reader.Open(path) == 0) {
        TimecodeInfo tc;
        reader.GetTimecode(&tc, false);
        uint32_t count = 0, time = 0;
        reader.GetLumitagCount(&count);
        for (uint32_t i = 0; i < count && i < 200; ++i) reader.GetLumitag(i, &time);
        std::set<uint32_t> keys;
        reader.GetKeyFrames(&keys);
        double seconds = 0;
        reader.GetDuration(&seconds);
        int kind = 0;
        reader.GetMediaType(&kind);
        std::string model;
        reader.GetCameraModel(&model);
    }
    std::string zemi;
    ZEMICalculator().Calculate(path, &zemi);
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = "/dev/shm/kz_movie_fuzz_" + std::to_string(getpid());
    for (const char* extension : {".MP4", ".SES"}) {
        const std::string path = base + extension;
        if (writeFile(path, data, size)) readFile(path);
    }
    MemoryByteReader r(data, int64_t(size));
    MovieAtom movie;
    if (movie.Read(r) == kAtomOk) {
        movie.setDataLimit(size);
        askMovie(movie);
    }
    return 0;
}
