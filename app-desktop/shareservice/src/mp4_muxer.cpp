#include "app-desktop/shareservice/mp4_muxer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "app-desktop/mediaservice/media_metadata.h"
#include "app-desktop/shareservice/file_io_factory.h"
#include "cgibin_writer.h"
#include "quicktime/movie_file.h"
#include "quicktime/timecode.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

using namespace TessarinQuickTime64Atom;

namespace {

constexpr int kBadArguments = 4;
constexpr int kNoMemory = 5;
constexpr int kNoProperty = 6;
constexpr int kBadRange = 7;
constexpr uint32_t kNoFit = kWriterFailure | 3;
constexpr char kMetadataHandler[] = "Kavex MET";
constexpr uint32_t kReserve = 1024;  // room left between the estimated movie atom and the data

struct Sample {
    uint64_t offset = 0;  // in its input
    uint32_t size = 0;
    uint32_t duration = 0;
    uint64_t time = 0;  // start, in its media's time scale
};

struct VideoSource {
    bool present = false;
    VideoTrackSetup setup;
    uint32_t colorType = fourcc("nclx");
    uint32_t matrix[9] = {};
    int64_t editMediaTime = 0;
    double shownSeconds = 0;
    std::set<uint32_t> sync;
    std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry> compositionOffsets;
    uint8_t compositionVersion = 0;
    std::vector<uint8_t> dependencies;
    std::vector<TimeToSampleAtom::TimeToSampleTableEntry> times;
    AVCCAtom avcc;
    std::vector<Sample> samples;
};

struct AudioSource {
    bool present = false;
    AudioTrackSetup setup;
    uint32_t timeScale = 0;
    int64_t editMediaTime = 0;
    double shownSeconds = 0;
    GenericSoundCompressionAtom esds;
    std::vector<Sample> samples;
};

struct MetadataSource {
    bool present = false;
    uint32_t timeScale = 0, sampleDuration = 0;
    double seconds = 0;
    std::vector<Sample> samples;
};

struct TimecodeSource {
    bool present = false;
    TimecodeTrackSetup setup;
    uint32_t frameNumber = 0;
};

struct Sources {
    VideoSource video;
    AudioSource audio;
    MetadataSource metadata;
    TimecodeSource timecode;
    bool userDataPresent = false;
    UserDataAtom userData;
};

// How long the track's first edit shows it, in seconds; 0 without an edit.
double shownSeconds(const MovieAtom& movie, const TrackAtom& t) {
    if (!t.Edit || !t.Edit->EditList || t.Edit->EditList->Entries.empty() || movie.MovieHeader.TimeScale == 0) return 0;
    return double(t.Edit->EditList->Entries.front().TrackDuration) / movie.MovieHeader.TimeScale;
}

// The samples of a track with their input offsets, sizes, durations and start
// times. A last sample that cannot be looked up is left out.
uint32_t readSamples(const TrackAtom& t, std::vector<Sample>* out) {
    const MediaInformationAtom* info = t.Media.MediaInformation.get();
    if (!info || !info->SampleTable) return kAtomFailure | 2;
    const SampleTableAtom& table = *info->SampleTable;
    const uint32_t count = table.GetSampleCount();
    std::vector<uint32_t> durations;
    if (table.TimeToSample)
        for (const auto& e : table.TimeToSample->Entries)
            for (uint32_t i = 0; i < e.SampleCount && durations.size() < count; ++i) durations.push_back(e.SampleDuration);
    try {
        out->reserve(count);
    } catch (const std::bad_alloc&) {
        return kAtomFailure | 7;
    }
    uint64_t time = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Sample s;
        if (uint32_t r = info->LookupSample(i, &s.offset, &s.size)) {
            if (i + 1 == count) break;
            return kAtomFailure | r;
        }
        s.duration = i < durations.size() ? durations[i] : (durations.empty() ? 0 : durations.back());
        s.time = time;
        time += s.duration;
        out->push_back(s);
    }
    return 0;
}

int readVideo(const MovieAtom& movie, VideoSource* v) {
    const TrackAtom* t = movie.findTrack(fourcc("vide"));
    if (!t || !t->Media.MediaInformation) return kNoProperty;
    VideoTrackSetup& s = v->setup;
    uint32_t count = 0;
    char name[32] = {};
    if (movie.GetVideoSampleCount(&count) || movie.GetVideoFrameDurationAndTimeScale(&s.sampleDuration, &s.timeScale) ||
        movie.GetVideoDimensions(&s.width, &s.height) || movie.GetVideoDepth(&s.depth) ||
        movie.GetVideoCompressorName(name) || movie.GetVideoPixelAspect(&s.horizontalSpacing, &s.verticalSpacing) ||
        movie.GetVideoVendor(&s.vendor) || movie.GetVideoDescriptionVersion(&s.version) || count == 0 ||
        s.timeScale == 0)
        return kNoProperty;
    s.compressorName = name;
    s.handlerName = t->Media.HandlerReference ? t->Media.HandlerReference->GetComponentName() : "";
    uint32_t colorType = 0;
    if (movie.GetVideoColorParameterType(&colorType) == 0) v->colorType = colorType;
    std::copy(t->TrackHeader.Matrix, t->TrackHeader.Matrix + 9, v->matrix);
    t->GetEditMediaTime(&v->editMediaTime);
    v->shownSeconds = shownSeconds(movie, *t);
    const MediaInformationAtom& info = *t->Media.MediaInformation;
    if (info.GetSyncSamples(&v->sync) || info.GetCompositionOffsets(&v->compositionOffsets) ||
        info.GetSampleDependencies(&v->dependencies) || info.GetTimeToSample(&v->times))
        return kNoProperty;
    if (info.SampleTable && info.SampleTable->CompositionOffsets)
        v->compositionVersion = info.SampleTable->CompositionOffsets->Version;
    uint64_t length = 0;
    if (movie.GetVideoExtensionPayload(fourcc("avcC"), nullptr, 0, &length) || length == 0) return kNoProperty;
    std::vector<uint8_t> payload;
    try {
        payload.resize(length);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (movie.GetVideoExtensionPayload(fourcc("avcC"), payload.data(), length, &length)) return kNoProperty;
    v->avcc.setPayload(std::move(payload));
    if (uint32_t r = readSamples(*t, &v->samples)) return int(r);
    v->present = !v->samples.empty();
    return v->present ? 0 : kNoProperty;
}

// Sound is carried only when it is AAC and every value could be read.
int readAudio(const MovieAtom& movie, AudioSource* a) {
    const TrackAtom* t = movie.findTrack(fourcc("soun"));
    if (!t || !t->Media.MediaInformation) return 0;
    const MediaInformationAtom& info = *t->Media.MediaInformation;
    uint32_t format = 0, channels = 0;
    uint16_t bits = 0;
    double rate = 0;
    uint64_t length = 0;
    if (movie.GetSoundDataFormat(0, &format) || format != fourcc("mp4a") || info.GetChannelCount(&channels) ||
        info.GetBitsPerSample(&bits) || movie.GetSoundSampleRate(0, &rate) || t->Media.MediaHeader.TimeScale == 0 ||
        movie.GetSoundExtensionPayload(fourcc("esds"), nullptr, 0, &length) || length == 0) {
        KX_LOG_WARNING("MP4MuxerCGIBin: the sound of the transcoded clip is not carried (no readable AAC track)\n");
        return 0;
    }
    std::vector<uint8_t> payload;
    try {
        payload.resize(length);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (movie.GetSoundExtensionPayload(fourcc("esds"), payload.data(), length, &length)) return 0;
    a->esds.setPayload(std::move(payload));
    a->setup.channels = uint16_t(channels);
    a->setup.sampleSize = bits ? bits : 16;
    a->setup.sampleRate = rate > 0 ? uint32_t(rate) : t->Media.MediaHeader.TimeScale;
    a->timeScale = t->Media.MediaHeader.TimeScale;
    t->GetEditMediaTime(&a->editMediaTime);
    a->shownSeconds = shownSeconds(movie, *t);
    if (uint32_t r = readSamples(*t, &a->samples)) return int(r);
    a->present = !a->samples.empty();
    return 0;
}

uint32_t readMetadataTrack(const MovieAtom& movie, MetadataSource* m) {
    std::vector<size_t> ranks;
    movie.FindMetadataTracksByHandlerName(kMetadataHandler, &ranks);
    if (ranks.size() != 1) {
        if (ranks.size() > 1) KX_LOG_WARNING("MP4MuxerCGIBin: %zu camera metadata tracks, none carried\n", ranks.size());
        return 0;
    }
    const TrackAtom* t = movie.findTrack(fourcc("meta"), ranks[0]);
    if (!t || t->GetFrameDurationAndTimeScale(&m->sampleDuration, &m->timeScale) || m->timeScale == 0) return 0;
    if (uint32_t r = readSamples(*t, &m->samples)) return r;
    uint64_t total = 0;
    for (const Sample& s : m->samples) total += s.duration;
    m->seconds = double(total) / m->timeScale;
    m->present = !m->samples.empty();
    return 0;
}

uint32_t readTimecode(const MovieAtom& movie, FileIO& file, TimecodeSource* tc) {
    size_t index = 0;
    if (movie.GetTimecodeTrackIndex(&index) || index >= movie.Tracks.size()) return 0;
    const TrackAtom& t = movie.Tracks[index];
    const MediaInformationAtom* info = t.Media.MediaInformation.get();
    if (!info || !info->SampleTable) return 0;
    const auto* d = info->SampleTable->SampleDescription.entry<TimeCodeSampleDescription>();
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!d || d->TimeScale == 0 || d->FrameDuration == 0 || info->LookupSample(0, &offset, &size) || size < 4) return 0;
    uint8_t b[4];
    uint64_t got = 0;
    if (file.ReadAt(b, 4, &got, offset) || got != 4) return kAtomFailure | 1;
    const uint32_t recorded = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    tc->setup.timeScale = d->TimeScale;
    tc->setup.frameDuration = d->FrameDuration;
    tc->setup.framesPerSecond = d->NumberOfFrames;
    tc->setup.dropFrame = d->isDropFrame();
    if (d->Name) tc->setup.name = d->Name->text();
    // The first timecode as its text and back; the start offset is always 0 frames.
    uint32_t h = 0, m = 0, s = 0, f = 0;
    const std::string text = timecodeText(d->FrameDuration, d->TimeScale, recorded, tc->setup.dropFrame, 0, 0, 0, 0);
    tc->frameNumber = recorded;
    if (!text.empty() && parseTimecodeText(text, &h, &m, &s, &f) == 0 && d->NumberOfFrames) {
        const uint64_t n = timecodeFrameNumber(d->NumberOfFrames, tc->setup.dropFrame, h, m, s, f);
        if (n == recorded) tc->frameNumber = uint32_t(n);
    }
    tc->present = true;
    return 0;
}

// Sample indexes of one chunk of the output, per kind.
struct Chunk {
    std::vector<uint32_t> video, audio, metadata;
};

// Interleaves half-second runs: video, the sound up to the video's time, and
// the metadata every second or so.
std::vector<Chunk> planChunks(const Sources& src) {
    const auto& v = src.video.samples;
    const auto& a = src.audio.samples;
    const auto& m = src.metadata.samples;
    const double vScale = src.video.setup.timeScale, aScale = src.audio.timeScale, mScale = src.metadata.timeScale;
    std::vector<Chunk> plan;
    size_t vi = 0, ai = 0, mi = 0;
    double clock = 0, metadataTime = 0;
    while (vi < v.size() || ai < a.size() || mi < m.size()) {
        Chunk c;
        uint64_t held = 0;
        if (!a.empty()) {
            while (vi < v.size() && held / vScale < 0.5) held += v[vi].duration, c.video.push_back(uint32_t(vi++));
        } else {
            while (vi < v.size()) c.video.push_back(uint32_t(vi++));
        }
        if (vi < v.size()) {
            const double reached = v[vi].time / vScale;
            while (ai < a.size() && a[ai].time / aScale < reached) c.audio.push_back(uint32_t(ai++));
        } else {
            held = 0;
            while (ai < a.size() && held / aScale < 0.5) held += a[ai].duration, c.audio.push_back(uint32_t(ai++));
        }
        clock += 0.5;
        if (vi == v.size() && ai == a.size()) {
            while (mi < m.size()) c.metadata.push_back(uint32_t(mi++));
        } else if (mi < m.size() && clock >= metadataTime + 1.0) {
            while (mi < m.size() && m[mi].time / mScale < clock) c.metadata.push_back(uint32_t(mi++));
            metadataTime = mi < m.size() ? m[mi].time / mScale : clock;
        }
        plan.push_back(std::move(c));
    }
    return plan;
}

uint32_t setupTracks(CGIBinWriter& w, const Sources& src) {
    if (uint32_t r = w.Open()) return r;
    if (src.video.present) {
        if (uint32_t r = w.SetVideoTrack(src.video.setup)) return r;
        if (uint32_t r = w.SetColorParameterType(src.video.colorType)) return r;
    }
    if (src.audio.present)
        if (uint32_t r = w.SetAudioTrack(src.audio.setup)) return r;
    if (src.timecode.present && src.video.present)
        if (uint32_t r = w.SetTimecodeTrack(src.timecode.setup)) return r;
    if (src.metadata.present)
        if (uint32_t r = w.SetMetadataTrack(src.metadata.timeScale, src.metadata.sampleDuration)) return r;
    return 0;
}

uint32_t attachAndFinish(CGIBinWriter& w, const Sources& src, double extraMetadataSeconds) {
    if (src.userDataPresent)
        if (uint32_t r = w.AttachUserData(src.userData)) return r;
    if (src.video.present) {
        if (uint32_t r = w.AttachAVCConfiguration(src.video.avcc)) return r;
        if (uint32_t r = w.AttachVideoTables(src.video.sync, src.video.compositionOffsets, src.video.dependencies,
                                             src.video.times, src.video.compositionVersion))
            return r;
        if (uint32_t r = w.SetVideoMatrix(src.video.matrix)) return r;
    }
    if (src.audio.present)
        if (uint32_t r = w.AttachSoundCompression(src.audio.esds)) return r;
    const double videoStart = src.video.present ? double(src.video.editMediaTime) / src.video.setup.timeScale : 0.0;
    const double audioStart = src.audio.present ? double(src.audio.editMediaTime) / src.audio.timeScale : 0.0;
    return w.Finish(videoStart, audioStart, src.metadata.seconds + extraMetadataSeconds,
                    src.video.present ? src.video.shownSeconds : 0, src.audio.present ? src.audio.shownSeconds : 0);
}

// The movie atom's size with placeholder samples.
uint32_t trialSize(const Sources& src, uint32_t videoCount, const std::vector<std::vector<uint32_t>>& audioChunks,
                   const std::vector<uint32_t>& metadataSizes, double extra, uint64_t* size) {
    static constexpr uint32_t kVideoSizes[3] = {1000, 1024, 1056};
    CGIBinWriter w;
    if (uint32_t r = setupTracks(w, src)) return r;
    uint64_t at = 0;
    if (src.timecode.present && src.video.present) w.AddTimecodeSample(at), at += 5;
    for (uint32_t i = 0; src.video.present && i < videoCount; ++i) {
        if (uint32_t r = w.AddVideoSample(at, kVideoSizes[i])) return r;
        at += kVideoSizes[i];
    }
    at += 1;  // separate chunks
    for (size_t c = 0; src.audio.present && c < audioChunks.size(); ++c) {
        for (uint32_t s : audioChunks[c]) {
            if (uint32_t r = w.AddAudioSample(at, s, src.audio.setup.samplesPerPacket)) return r;
            at += s;
        }
        at += 1;
    }
    for (size_t i = 0; src.metadata.present && i < metadataSizes.size(); ++i) {
        if (uint32_t r = w.AddMetadataSample(at, metadataSizes[i])) return r;
        at += metadataSizes[i] + 1;
    }
    if (uint32_t r = attachAndFinish(w, src, extra)) return r;
    *size = w.movie().GetSize();
    return 0;
}

uint32_t estimateMovieSize(const Sources& src, double extra, uint64_t* estimate) {
    uint64_t base = 0, video = 0, audio = 0, metadata = 0;
    if (uint32_t r = trialSize(src, 2, {{300}, {350, 375}}, {1024, 1560}, extra, &base)) return r;
    if (uint32_t r = trialSize(src, 3, {{300}, {350, 375}}, {1024, 1560}, extra, &video)) return r;
    if (uint32_t r = trialSize(src, 2, {{300}, {350, 375}, {350, 375, 400}}, {1024, 1560}, extra, &audio)) return r;
    if (uint32_t r = trialSize(src, 2, {{300}, {300, 350}}, {1024, 1560, 3002}, extra, &metadata)) return r;
    uint64_t total = base;
    const struct {
        bool present;
        uint64_t size;
        size_t count;
    } kinds[] = {{src.video.present, video, src.video.samples.size()},
                 {src.audio.present, audio, src.audio.samples.size()},
                 {src.metadata.present, metadata, src.metadata.samples.size()}};
    for (const auto& k : kinds) {
        if (!k.present) continue;
        if (k.size <= base) return kNoFit;
        total += (k.size - base) * (k.count + 1);
    }
    *estimate = total;
    return 0;
}

// Adds every sample at its place in the output, in plan order.
uint32_t addPlannedSamples(CGIBinWriter& w, const Sources& src, const std::vector<Chunk>& plan, uint64_t dataStart) {
    uint64_t at = dataStart;
    if (src.timecode.present && src.video.present) {
        if (uint32_t r = w.AddTimecodeSample(at)) return r;
        at += 4;
    }
    for (const Chunk& c : plan) {
        for (uint32_t i : c.video) {
            const Sample& s = src.video.samples[i];
            if (uint32_t r = w.AddVideoSample(at, s.size, s.duration)) return r;
            at += s.size;
        }
        for (uint32_t i : c.audio) {
            const Sample& s = src.audio.samples[i];
            if (uint32_t r = w.AddAudioSample(at, s.size, s.duration ? s.duration : src.audio.setup.samplesPerPacket))
                return r;
            at += s.size;
        }
        for (uint32_t i : c.metadata) {
            const Sample& s = src.metadata.samples[i];
            if (uint32_t r = w.AddMetadataSample(at, s.size, s.duration)) return r;
            at += s.size;
        }
    }
    return 0;
}

// A new, empty file beside the output; it becomes the output by rename.
std::string createTemporaryFile(const std::string& output) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = output.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "." + name + ".part" + std::to_string(getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

class Remux {
public:
    Remux(const std::string& output, const RemuxProgress& progress) : m_output(output), m_progress(progress) {}
    ~Remux() {
        m_file.Close();
        if (!m_temporary.empty()) m_files.DeleteFile(m_temporary);
    }

    int run(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts, double extra);

private:
    int load(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts);
    uint32_t copySample(FileIO& from, const Sample& s, CGIBinWriter& w);

    std::string m_output, m_temporary;
    RemuxProgress m_progress;
    FileIOFactory m_files;
    FileIO m_file, m_av, m_meta;
    StdOutFileWriter m_sink;
    Sources m_src;
    std::vector<uint8_t> m_buffer;
};

int Remux::load(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts) {
    MovieAtom av, meta;
    if (!avPath.empty()) {
        if (uint32_t r = av.readFromFile(avPath)) {
            KX_LOG_ERROR("MP4MuxerCGIBin: Failed to open the audio/video input file %s\n", avPath.c_str());
            return int(r);
        }
        if (m_av.Open(avPath)) return int(kAtomFailure | 1);
    }
    if (uint32_t r = meta.readFromFile(metaPath)) {
        KX_LOG_ERROR("MP4MuxerCGIBin: Failed to open the metadata input file %s\n", metaPath.c_str());
        return int(r);
    }
    if (m_meta.Open(metaPath)) return int(kAtomFailure | 1);

    if (!avPath.empty()) {
        if (int r = readVideo(av, &m_src.video)) {
            KX_LOG_ERROR("MP4MuxerCGIBin failed: the video of %s cannot be read (%d)\n", avPath.c_str(), r);
            return r;
        }
        if (int r = readAudio(av, &m_src.audio)) return r;
        KXMediaFileReaderMOV reader;
        int maker = 0;
        if (reader.Open(avPath) == 0 && reader.IsMakerContent(&maker) == 0 && maker) {
            m_src.video.setup.compressorName = "Kavex AVC encoder";
            m_src.video.setup.handlerName = "Kavex AVC";
        }
    }
    if (parts.count(kRemuxMetadataTrack))
        if (uint32_t r = readMetadataTrack(meta, &m_src.metadata)) return int(r);
    if (parts.count(kRemuxTimecode))
        if (uint32_t r = readTimecode(meta, m_meta, &m_src.timecode)) return int(r);
    if (parts.count(kRemuxUserData) && meta.UserData) {
        m_src.userData = *meta.UserData;
        m_src.userDataPresent = true;
    }
    if (!m_src.video.present && !m_src.metadata.present) {
        KX_LOG_ERROR("MP4MuxerCGIBin failed: nothing but user data to write for %s\n", m_output.c_str());
        return kNoProperty;
    }
    return 0;
}

int Remux::run(const std::string& avPath, const std::string& metaPath, const std::set<int>& parts, double extra) {
    m_temporary = createTemporaryFile(m_output);
    if (m_temporary.empty() || m_file.OpenWithMode(m_temporary, 2)) {
        KX_LOG_ERROR("MP4MuxerCGIBin failed: cannot create %s\n", m_output.c_str());
        return kBadArguments;
    }
    m_sink.setSink(&m_file);
    if (int r = load(avPath, metaPath, parts)) return r;

    uint64_t estimate = 0;
    if (uint32_t r = estimateMovieSize(m_src, extra, &estimate)) return int(r);
    const std::vector<Chunk> plan = planChunks(m_src);
    uint64_t dataLength = m_src.timecode.present && m_src.video.present ? 4 : 0, total = 0;
    for (const auto* list : {&m_src.video.samples, &m_src.audio.samples, &m_src.metadata.samples}) {
        for (const Sample& s : *list) dataLength += s.size;
        total += list->size();
    }

    // The estimate only sizes the space reserved ahead of the data: the movie
    // atom as built is measured, and the data moves back when it does not fit.
    uint64_t dataStart = estimate + kReserve;
    std::unique_ptr<CGIBinWriter> writer;
    for (int attempt = 0;; ++attempt) {
        writer.reset(new CGIBinWriter(&m_sink));
        if (uint32_t r = setupTracks(*writer, m_src)) return int(r);
        if (uint32_t r = addPlannedSamples(*writer, m_src, plan, dataStart)) return int(r);
        if (uint32_t r = attachAndFinish(*writer, m_src, extra)) return int(r);
        const uint64_t header = writer->HeaderBytes(dataLength);
        if (header == dataStart || header + 8 <= dataStart) break;
        if (attempt == 3) return int(kNoFit);
        KX_LOG_NOISE("MP4MuxerCGIBin: movie atom needs %llu bytes, %llu reserved; enlarging\n",
                     (unsigned long long)header, (unsigned long long)dataStart);
        dataStart = header + 8 + kReserve;
    }
    if (uint32_t r = writer->WriteMovie(dataLength, dataStart)) return int(r);
    if (m_src.timecode.present && m_src.video.present) {
        const uint32_t n = m_src.timecode.frameNumber;
        const uint8_t bytes[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        if (uint32_t r = writer->WriteSample(bytes, 4)) return int(r);
    }

    uint64_t written = 0;
    for (const Chunk& c : plan) {
        for (uint32_t i : c.video)
            if (uint32_t r = copySample(m_av, m_src.video.samples[i], *writer)) return int(r);
        for (uint32_t i : c.audio)
            if (uint32_t r = copySample(m_av, m_src.audio.samples[i], *writer)) return int(r);
        for (uint32_t i : c.metadata)
            if (uint32_t r = copySample(m_meta, m_src.metadata.samples[i], *writer)) return int(r);
        written += c.video.size() + c.audio.size() + c.metadata.size();
        // Completion is told only once the output is in place.
        if (m_progress && written < total) m_progress(m_output, double(written), double(total));
    }
    if (uint32_t r = writer->Close()) return int(r);
    if (m_file.Close()) return int(kWriterFailure | 1);
    if (m_files.RenameFile(m_temporary, m_output)) {
        KX_LOG_ERROR("MP4MuxerCGIBin failed: cannot move the output into place at %s\n", m_output.c_str());
        return int(kWriterFailure | 3);
    }
    m_temporary.clear();
    if (m_progress) total ? m_progress(m_output, double(total), double(total)) : m_progress(m_output, 1.0, 1.0);
    return 0;
}

uint32_t Remux::copySample(FileIO& from, const Sample& s, CGIBinWriter& w) {
    if (m_buffer.size() < s.size) {
        try {
            m_buffer.resize(s.size);
        } catch (const std::bad_alloc&) {
            return kAtomFailure | 7;
        }
    }
    uint64_t got = 0;
    if (uint32_t r = from.ReadAt(m_buffer.data(), s.size, &got, s.offset)) return kAtomFailure | r;
    if (got != s.size) return kAtomFailure | 1;
    return w.WriteSample(m_buffer.data(), s.size);
}

}  // namespace

int MP4MuxerCGIBin(const std::string& audioVideoPath, const std::string& metadataPath, const std::string& outputPath,
                   const std::set<int>& parts, double startSeconds, double endSeconds, const RemuxProgress& progress,
                   double extraMetadataSeconds) {
    if ((audioVideoPath.empty() && metadataPath.empty()) || outputPath.empty() || parts.empty()) return kBadArguments;
    if (startSeconds != 0.0 || endSeconds != std::numeric_limits<double>::max()) return kBadRange;
    Remux remux(outputPath, progress);
    return remux.run(audioVideoPath, metadataPath, parts, extraMetadataSeconds);
}

}  // namespace kxshare
