#include "engine/export/mp4_trimmer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/export/export_paths.h"
#include "quicktime/remux_layout.h"
#include "quicktime/remux_sources.h"
#include "sdk-core/gcore/logger.h"

namespace {

using namespace TessarinQuickTime64Atom;
using namespace kxshare;
using namespace kxshare::remux;

constexpr int kBadArguments = 1;
constexpr int kNoSound = int(kAtomFailure | 2);

// A picture's length in seconds: the track's sample duration, else its first sample's.
double sampleDuration(const VideoSource& v) {
    return double(v.setup.sampleDuration ? v.setup.sampleDuration : v.samples[0].duration);
}
double secondsPerFrame(const VideoSource& v) { return sampleDuration(v) / v.setup.timeScale; }

// The frame a time falls on, through the frame rate. The times come as
// "%0.6f" texts: one on a frame's start reads up to half a microsecond off it,
// and the rate times it lands just under the frame's number (30000/1001 x
// 1.001000 gives 29.99...); that frame is the one meant, not the one before,
// which would start the cut a whole group of pictures early.
size_t frameAt(double framesPerSecond, double seconds, size_t count) {
    const double frame = framesPerSecond * (seconds + 0.5e-6);
    return std::min(count - 1, size_t(std::min(frame, double(count))));
}

bool readSeconds(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno || *end || !std::isfinite(v) || v < 0) return false;
    *out = v;
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Run-length entries as one value a sample; false when they do not cover
// exactly count samples.
template <class Entry>
bool expand(const std::vector<Entry>& entries, size_t count, std::vector<uint32_t>* out) {
    out->clear();
    for (const Entry& e : entries) {
        if (e.SampleCount > count - out->size()) return false;
        out->insert(out->end(), e.SampleCount, e.SampleDelta);
    }
    return out->size() == count;
}

// The kept part of a source: which video samples and sound packets, and the
// edits that keep the two in step.
class Trim {
public:
    Trim(const Sources& src, double start, double end) : m_src(src), m_start(start), m_end(end) {}
    int choose(Sources* out);

private:
    int chooseVideo(Sources* out);
    void chooseSound(Sources* out);

    const Sources& m_src;
    double m_start, m_end;
    double m_secondsPerFrame = 0;
    size_t m_first = 0, m_last = 0;
    double m_shownFrom = 0;  // seconds of the first kept picture on the source's timeline
};

int Trim::chooseVideo(Sources* out) {
    const VideoSource& v = m_src.video;
    const size_t count = v.samples.size();
    const double spf = secondsPerFrame(v);
    if (spf <= 0) return kBadArguments;
    m_secondsPerFrame = spf;
    const double framesPerSecond = double(v.setup.timeScale) / sampleDuration(v);
    const size_t firstFrame = frameAt(framesPerSecond, m_start, count);
    const size_t lastFrame = frameAt(framesPerSecond, m_end, count);

    // Sync samples are 1-based; without a table every frame is one.
    std::vector<uint32_t> sync(v.sync.begin(), v.sync.end());
    const bool allSync = sync.empty();
    auto keyAtOrBefore = [&](size_t frame) -> size_t {
        if (allSync) return frame;
        auto it = std::upper_bound(sync.begin(), sync.end(), uint32_t(frame + 1));
        // A first key frame after the start: the output starts at it.
        return it == sync.begin() ? sync.front() - 1 : *(it - 1) - 1;
    };
    auto keyAtOrAfter = [&](size_t frame, size_t* key) -> bool {
        if (allSync) {
            *key = frame;
            return frame < count;
        }
        auto it = std::lower_bound(sync.begin(), sync.end(), uint32_t(frame + 1));
        if (it == sync.end()) return false;
        *key = *it - 1;
        return true;
    };
    m_first = std::min(keyAtOrBefore(firstFrame), count - 1);
    size_t endKey = 0, nextKey = 0;
    m_last = count - 1;
    if (keyAtOrAfter(std::max(lastFrame, m_first), &endKey) && keyAtOrAfter(endKey + 1, &nextKey))
        m_last = nextKey - 1;

    VideoSource& o = out->video;
    o.present = true;
    o.setup = v.setup;
    // The trim carries the source's description values and track volume over unchanged.
    o.setup.sourceValues = v.description;
    o.colorType = v.colorType;
    std::copy(v.matrix, v.matrix + 9, o.matrix);
    o.avcc = v.avcc;
    o.compositionVersion = v.compositionVersion;
    const uint64_t base = v.samples[m_first].time;
    for (size_t i = m_first; i <= m_last; ++i) {
        Sample s = v.samples[i];
        s.time -= base;
        o.samples.push_back(s);
    }
    for (uint32_t n : sync)
        if (n >= m_first + 1 && n <= m_last + 1) o.sync.insert(uint32_t(n - m_first));
    if (!v.dependencies.empty()) {
        if (v.dependencies.size() != count) return kBadArguments;
        o.dependencies.assign(v.dependencies.begin() + m_first, v.dependencies.begin() + m_last + 1);
    }
    // The picture of the first kept frame is shown first: its composition
    // offset is where the video's edit starts.
    int64_t firstOffset = 0;
    const bool noOffsets = v.compositionOffsets.empty() ||
                           (v.compositionOffsets.size() == 1 && v.compositionOffsets[0].SampleCount == 0);
    if (!noOffsets) {
        std::vector<uint32_t> offsets;
        if (!expand(v.compositionOffsets, count, &offsets)) return kBadArguments;
        for (size_t i = m_first; i <= m_last; ++i) o.compositionOffsets.push_back({1, offsets[i]});
        firstOffset = v.compositionVersion == 1 ? int64_t(int32_t(offsets[m_first])) : int64_t(offsets[m_first]);
    }
    // Durations travel with the samples; the source's time table is not copied,
    // and its entry count is not held against the sample count: a camera's
    // table of two runs (its last frame shorter) is as sound as one entry a
    // sample, and refusing it would refuse a plain camera file.
    o.editMediaTime = std::max<int64_t>(firstOffset, 0);
    const double scale = v.setup.timeScale;
    m_shownFrom = (double(base) + double(firstOffset) - double(v.editMediaTime)) / scale;
    return 0;
}

void Trim::chooseSound(Sources* out) {
    const AudioSource& a = m_src.audio;
    AudioSource& o = out->audio;
    o.setup = a.setup;
    // The trim writes the source's form of the sound description (the re-mux its own).
    o.setup.sourceDescription = a.description;
    o.timeScale = a.timeScale;
    o.esds = a.esds;
    if (a.samples.empty()) return;
    // The packet at or before the first picture's time; its edit skips the
    // difference, so picture and sound start together.
    const double scale = a.timeScale;
    const double from = m_shownFrom * scale + double(a.editMediaTime);
    auto after = [&](double t) {
        return size_t(std::upper_bound(a.samples.begin(), a.samples.end(), t,
                                       [](double x, const Sample& s) { return x < double(s.time); }) -
                      a.samples.begin());
    };
    const size_t firstAfter = after(std::max(from, 0.0));
    const size_t first = firstAfter ? firstAfter - 1 : 0;
    // The last packet holds the last kept picture's time, at most the sound's last sample.
    const uint64_t length = a.samples.back().time + a.samples.back().duration;
    const double last = std::min(std::round(scale * double(m_last) * m_secondsPerFrame),
                                 double(length ? length - 1 : 0));
    const size_t end = std::max(after(last), first + 1);
    const uint64_t base = a.samples[first].time;
    for (size_t i = first; i < end && i < a.samples.size(); ++i) {
        Sample s = a.samples[i];
        s.time -= base;
        o.samples.push_back(s);
    }
    o.editMediaTime = std::max<int64_t>(0, std::llround(from - double(base)));
    o.present = !o.samples.empty();
}

int Trim::choose(Sources* out) {
    if (int r = chooseVideo(out)) return r;
    chooseSound(out);
    if (m_src.timecode.present) {
        // The source's timecode description as it is (see readTimecode): its
        // frame count, not one more, keeps a cut from frame 30 at 01:00:01;00.
        out->timecode = m_src.timecode;
        out->timecode.frameNumber = uint32_t(m_src.timecode.frameNumber + m_first);
    }
    out->userData = m_src.userData;
    out->userDataPresent = m_src.userDataPresent;
    return 0;
}

// Reads the source's values; 0 or the first failure.
int load(const std::string& input, FileIO& file, Sources* src) {
    MovieAtom movie;
    if (uint32_t r = movie.readFromFile(input)) {
        std::printf("Failed to open the input file %s\n", input.c_str());
        return int(r | kAtomFailure);
    }
    if (file.Open(input)) return int(kAtomFailure | 1);
    if (int r = readVideo(movie, &src->video)) return r == kNoProperty ? int(kAtomFailure | 2) : r;
    if (!movie.findTrack(fourcc("soun"))) return kNoSound;
    if (int r = readAudio(movie, &src->audio, false)) return r;
    if (!src->audio.present) return kNoSound;
    if (uint32_t r = readTimecode(movie, file, &src->timecode)) return int(r);
    if (movie.UserData) {
        src->userData = *movie.UserData;
        src->userDataPresent = true;
    }
    return 0;
}

// Groups of half a second: the pictures while they cover less than half a
// second, then the sound packets while they do, at 1024 samples a packet.
std::vector<Chunk> halfSecondGroups(const Sources& kept) {
    const VideoSource& v = kept.video;
    const double spf = secondsPerFrame(v);
    const double rate = kept.audio.setup.sampleRate;
    const size_t frames = v.samples.size(), packets = kept.audio.samples.size();
    std::vector<Chunk> groups;
    for (size_t vi = 0, ai = 0; vi < frames || ai < packets;) {
        Chunk g;
        while (vi < frames && g.video.size() * spf < 0.5) g.video.push_back(uint32_t(vi++));
        while (ai < packets && g.audio.size() * 1024 / rate < 0.5) g.audio.push_back(uint32_t(ai++));
        groups.push_back(std::move(g));
    }
    return groups;
}

struct PassEntry {
    uint64_t offset;
    uint32_t size;
};

// The header's size with placeholder entries in a writer without a file, set
// up with the same tracks, atoms and tables as the output.
uint32_t passSize(const Sources& kept, std::initializer_list<PassEntry> video, std::initializer_list<PassEntry> sound,
                  uint64_t timecodeAt, uint64_t* size) {
    CGIBinWriter w;
    if (uint32_t r = setupTracks(w, kept)) return r;
    for (const PassEntry& e : video)
        if (uint32_t r = w.AddVideoSample(e.offset, e.size)) return r;
    for (const PassEntry& e : sound)
        if (uint32_t r = w.AddAudioSample(e.offset, e.size, 1024)) return r;
    if (kept.timecode.present && kept.video.present)
        if (uint32_t r = w.AddTimecodeSample(timecodeAt)) return r;
    if (uint32_t r = attachAndFinish(w, kept, 0)) return r;
    *size = w.movie().GetSize() + 48;
    return 0;
}

// The header block reserved ahead of the data: a base pass, and one more
// video or sound entry to price each; 131075 when an entry costs nothing.
uint32_t reservedHeaderSize(const Sources& kept, uint64_t* reserved) {
    uint64_t a = 0, b = 0, c = 0;
    if (uint32_t r = passSize(kept, {{0, 1000}, {1000, 1024}}, {{2024, 300}, {2324, 350}}, 2674, &a)) return r;
    if (uint32_t r = passSize(kept, {{0, 1000}, {1000, 1024}, {2024, 1056}}, {{3080, 300}, {3380, 350}}, 3730, &b))
        return r;
    if (b <= a) return kWriterFailure | 3;
    if (uint32_t r = passSize(kept, {{0, 1000}, {1000, 1024}}, {{2024, 300}, {2324, 350}, {2674, 375}}, 3049, &c))
        return r;
    if (c <= a) return kWriterFailure | 3;
    *reserved = a + (c - a) * kept.audio.samples.size() + (b - a) * kept.video.samples.size() + 1024;
    return 0;
}

}  // namespace

int MP4TrimmerCGIBin(const std::vector<std::string>& args) {
    if (args.size() != 5) return kBadArguments;
    const std::string& input = args[1];
    const std::string& output = args[4];
    double start = 0, end = 0;
    if (!readSeconds(args[2], &start) || !readSeconds(args[3], &end) || output.empty()) return kBadArguments;
    if (start > end) std::swap(start, end);
    std::string lower = input;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.find(".mp4") == std::string::npos) return kBadArguments;
    // The routine's failure lines name the file and the cause: the export
    // reports every failed trim with the one status 30.
    if (sameFile(input, output)) {
        KX_LOG_ERROR("MP4TrimmerCGIBin: the output %s is the input\n", output.c_str());
        return kBadArguments;
    }

    FileIO source;
    Sources src;
    if (int r = load(input, source, &src)) {
        KX_LOG_ERROR("MP4TrimmerCGIBin failed: %s cannot be read (%d)\n", input.c_str(), r);
        return r;
    }
    Sources kept;
    if (int r = Trim(src, start, end).choose(&kept)) return r;
    Layout layout;
    if (kept.audio.present && kept.audio.setup.sampleRate == 0) return kBadArguments;
    layout.plan = halfSecondGroups(kept);
    if (uint32_t r = reservedHeaderSize(kept, &layout.headerBytes)) return int(r);

    // Written beside its name and given it only when whole.
    ExportOutputFile out(output);
    FileIO file;
    if (out.open() < 0 || file.AdoptForWriting(::dup(out.fd()))) {
        KX_LOG_ERROR("MP4TrimmerCGIBin failed: cannot create %s\n", output.c_str());
        return kBadArguments;
    }
    StdOutFileWriter sink;
    sink.setSink(&file);
    // A trimmed ".mp4" says what it is: brand 'avc1', version 1, 'avc1' its one compatible brand.
    FtypAtom fileType;
    fileType.MajorBrand = fourcc("avc1");
    fileType.MinorVersion = 1;
    fileType.CompatibleBrands = {fourcc("avc1")};
    int status =
        int(writeMovie(&sink, kept, 0, Inputs{&source, nullptr}, nullptr, "MP4TrimmerCGIBin", &fileType, &layout));
    if (file.Close() && status == 0) status = int(kWriterFailure | 1);
    if (const int err = file.writeError()) out.failed(err);
    if (status == 0 && out.commit() != 0) status = int(kWriterFailure | 3);
    if (status != 0) KX_LOG_ERROR("MP4TrimmerCGIBin failed: %s not written (%d)\n", output.c_str(), status);
    return status;
}
