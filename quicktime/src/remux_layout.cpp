/*
 * Lays out and writes a QuickTime movie from samples copied unchanged out of input files.
 * planChunks interleaves the samples, and estimateMovieSize judges from small trial movies how
 * large the movie atom will be. writeMovie then builds the real atom with all file offsets, moves
 * the data and builds again while the atom does not fit ahead of it, and at last writes the atom
 * and copies the samples. Because the offsets are fixed first, the copying has to follow the order
 * and sizes used in addPlannedSamples.
 */
#include "quicktime/remux_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "sdk-core/gcore/logger.h"

namespace kxshare {
namespace remux {

using namespace TessarinQuickTime64Atom;

// One pass makes one chunk: about half a second of video, the audio that starts before that video
// ends, and metadata about once a second. The three indexes only move forward, so each sample is
// planned once and in its track's order.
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
        // A chunk closes with the sample that brings it to 0.5 s: at 30000 ticks a second and 1001
        // a frame, 14 frames hold 14014 and 15 hold 15015, so it takes 15. Without audio the whole
        // video becomes one chunk.
        if (!a.empty()) {
            while (vi < v.size() && held / vScale < 0.5) held += v[vi].duration, c.video.push_back(uint32_t(vi++));
        } else {
            while (vi < v.size()) c.video.push_back(uint32_t(vi++));
        }
        // Start times decide here, so the tracks do not drift apart. With the video ending at
        // 0.5005 s, tick 24024 at 48000, packets of 1024 go in up to the one starting at 23552, 24
        // in all.
        if (!c.video.empty()) {
            const Sample& last = v[vi - 1];
            const double reached = double(last.time + last.duration) / vScale;
            while (ai < a.size() && a[ai].time / aScale < reached) c.audio.push_back(uint32_t(ai++));
        } else {
            held = 0;
            while (ai < a.size() && held / aScale < 0.5) held += a[ai].duration, c.audio.push_back(uint32_t(ai++));
        }
        clock += 0.5;
        if (vi == v.size() && ai == a.size()) {
            while (mi < m.size()) c.metadata.push_back(uint32_t(mi++));
        } else if (mi < m.size() && clock >= metadataTime + 1.0) {
            // As many samples of the track's duration as cover the time from the
            // metadata placed so far to the clock (whole samples).
            const uint32_t duration = src.metadata.sampleDuration;
            // With samples of 1001 ticks at 1000 a second, a clock of 1.0 gives n = 0 and 1.5
            // gives 1. When n is 0 metadataTime stays put, and the next pass counts a longer
            // stretch.
            const uint64_t n = duration ? uint64_t((clock - metadataTime) * mScale / duration) : m.size() - mi;
            for (uint64_t k = 0; k < n && mi < m.size(); ++k) c.metadata.push_back(uint32_t(mi++));
            if (!c.metadata.empty()) metadataTime = double(m[mi - 1].time + m[mi - 1].duration) / mScale;
        }
        plan.push_back(std::move(c));
    }
    return plan;
}

// The timecode track needs a video track beside it. The same pair of conditions guards its 4 bytes
// wherever offsets and lengths are counted, so they have to change together.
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
        if (uint32_t r =
                w.SetMetadataTrack(src.metadata.timeScale, src.metadata.sampleDuration, src.metadata.editMediaTime))
            return r;
    return 0;
}

// Runs after the samples are added, for the trial writers too, so the estimate includes these
// atoms. An absent track gives a start of 0, which keeps its time scale out of the division.
uint32_t attachAndFinish(CGIBinWriter& w, const Sources& src, double extraMetadataSeconds) {
    if (src.userDataPresent)
        if (uint32_t r = w.AttachUserData(src.userData)) return r;
    if (src.video.present) {
        if (uint32_t r = w.AttachAVCConfiguration(src.video.avcc)) return r;
        if (uint32_t r = w.AttachVideoTables(src.video.sync, src.video.compositionOffsets, src.video.dependencies,
                                             src.video.times, src.video.compositionVersion))
            return r;
    }
    if (src.audio.present)
        if (uint32_t r = w.AttachSoundCompression(src.audio.esds)) return r;
    const double videoStart = src.video.present ? double(src.video.editMediaTime) / src.video.setup.timeScale : 0.0;
    const double audioStart = src.audio.present ? double(src.audio.editMediaTime) / src.audio.timeScale : 0.0;
    // The sources' own edit lengths (see shownSeconds), not the samples' whole length.
    return w.Finish(videoStart, audioStart, src.metadata.seconds + extraMetadataSeconds,
                    src.video.present ? src.video.shownSeconds : 0, src.audio.present ? src.audio.shownSeconds : 0);
}

uint64_t progressTotal(const Sources& src) {
    return src.video.samples.size() + src.video.leftOut + src.audio.samples.size() + src.audio.leftOut +
           src.metadata.samples.size() + src.metadata.leftOut;
}

namespace {

// The movie atom's size with placeholder samples.
uint32_t trialSize(const Sources& src, uint32_t videoCount, const std::vector<std::vector<uint32_t>>& audioChunks,
                   const std::vector<uint32_t>& metadataSizes, double extra, uint64_t* size) {
    // videoCount indexes this table and so may not go above 3.
    static constexpr uint32_t kVideoSizes[3] = {1000, 1024, 1056};
    CGIBinWriter w;
    if (uint32_t r = setupTracks(w, src)) return r;
    uint64_t at = 0;
    // Four bytes of record and one of gap, so the video does not follow on directly.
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

}  // namespace

// Three trials each enlarge one track of the base trial, and the growth is the price of one more
// sample. If a base of 2000 bytes grows to 2020 with a third video sample, 300 samples add 20 *
// 301 = 6020. Audio grows by a whole chunk of three packets yet is charged per packet, which makes
// its share generous.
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
        // An absent track leaves its trial equal to the base, which the next test would take for a
        // failure.
        if (!k.present) continue;
        if (k.size <= base) return kWriterFailure | 3;
        total += (k.size - base) * (k.count + 1);
    }
    *estimate = total;
    return 0;
}

// Adds up sizes from dataStart in the order writeMovie copies the samples. With dataStart 10000
// the timecode is at 10000, a first video sample of 5000 bytes at 10004 and the next sample at
// 15004. Another order here than there would point the tables at the wrong bytes.
uint32_t addPlannedSamples(CGIBinWriter& w, const Sources& src, const std::vector<Chunk>& plan, uint64_t dataStart,
                           bool soundChunkPerSample) {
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
            // Each sample keeps its own duration (samples-per-packet only when it has
            // none): the last packet of an AAC track is often shorter than 1024, and
            // the samples are copied unchanged.
            const Sample& s = src.audio.samples[i];
            if (uint32_t r = w.AddAudioSample(at, s.size, s.duration ? s.duration : src.audio.setup.samplesPerPacket))
                return r;
            if (soundChunkPerSample)
                if (uint32_t r = w.EndChunk()) return r;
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

namespace {

constexpr uint32_t kNoFit = kWriterFailure | 3;
constexpr uint32_t kReserve = 1024;  // room left between the movie atom and the data

// The buffer is shared by all calls and grows to the largest sample met. A short read is a
// failure, since the movie atom already written states the full size.
uint32_t copySample(FileIO& from, const Sample& s, std::vector<uint8_t>& buffer, CGIBinWriter& w) {
    if (buffer.size() < s.size) {
        try {
            buffer.resize(s.size);
        } catch (const std::bad_alloc&) {
            return kAtomFailure | 7;
        }
    }
    uint64_t got = 0;
    if (uint32_t r = from.ReadAt(buffer.data(), s.size, &got, s.offset)) return kAtomFailure | r;
    if (got != s.size) return kAtomFailure | 1;
    return w.WriteSample(buffer.data(), s.size);
}

}  // namespace

// Creates an empty file in the output's folder and returns its path, or an empty string on
// failure. For /clips/out.mp4, process 812 and counter 0 the name is /clips/.out.mp4.part812-0.
// O_EXCL refuses a name that exists, so two callers cannot get the same file.
std::string createTemporaryFileBeside(const std::string& output) {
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
        // Only a taken name is worth another number; a missing folder or a denied permission would
        // fail again.
        if (errno != EEXIST) break;
    }
    return {};
}

uint32_t writeMovie(StdOutFileWriter* sink, const Sources& src, double extra, const Inputs& in,
                    const ChunkProgress& progress, const char* who, const FtypAtom* fileType, const Layout* layout) {
    // An input is required just for the tracks that are present; video and audio share one.
    if (!sink || ((src.video.present || src.audio.present) && !in.av) || (src.metadata.present && !in.metadata))
        return kWriterFailure;
    uint64_t estimate = 0;
    if (!layout)
        if (uint32_t r = estimateMovieSize(src, extra, &estimate)) return r;
    const std::vector<Chunk> plan = layout ? layout->plan : planChunks(src);
    // All samples of the sources are counted, so a layout from the caller has to place each of
    // them once for the length to match what is copied.
    uint64_t dataLength = src.timecode.present && src.video.present ? 4 : 0;
    for (const auto* list : {&src.video.samples, &src.audio.samples, &src.metadata.samples})
        for (const Sample& s : *list) dataLength += s.size;
    const uint64_t total = progressTotal(src);

    // The data starts at the estimate and the room kept; the movie atom as
    // built is measured against the space ahead of the data, and only when it
    // does not fit does the data move back behind it.
    uint64_t dataStart = layout ? layout->headerBytes : estimate + kReserve;
    std::unique_ptr<CGIBinWriter> writer;
    for (int attempt = 0;; ++attempt) {
        // A new writer for each attempt, since the tables of the last one hold offsets from the
        // old dataStart.
        writer.reset(new CGIBinWriter(sink));
        if (fileType) writer->SetFileType(*fileType);
        if (uint32_t r = setupTracks(*writer, src)) return r;
        // The re-mux's own plan gives every sound sample a chunk of its own.
        if (uint32_t r = addPlannedSamples(*writer, src, plan, dataStart, !layout)) return r;
        if (uint32_t r = attachAndFinish(*writer, src, extra)) return r;
        const uint64_t header = writer->HeaderBytes(dataLength);
        // A caller's room is kept as it is whenever it fits, with a free atom of 9 bytes or more.
        const bool fits = layout ? header + 9 <= dataStart : header == dataStart || header + 8 <= dataStart;
        // A gap of 1 to 7 bytes has no room for an atom header. Without a layout and with the data
        // at 9000, a header of 9000 or 8992 bytes fits but 8995 does not, and the data moves to
        // 8995 + 1024 = 10019.
        if (fits) break;
        if (attempt == 3) {
            // 1 is also a refusal of the writer itself: the line tells that the layout never settled.
            KX_LOG_ERROR("%s failed: the movie atom does not fit ahead of its data\n", who);
            return layout ? kWriterFailure | 1 : kNoFit;
        }
        dataStart = header + kReserve;
    }
    if (uint32_t r = writer->WriteMovie(dataLength, dataStart)) return r;
    if (src.timecode.present && src.video.present) {
        // The first timecode as a record (its frame number may have moved with a cut).
        TimecodeValue record;
        uint32_t h = 0, m = 0, s = 0, f = 0;
        const uint32_t fps = src.timecode.setup.framesPerSecond;
        // The hours go into one byte, so a count beyond 255 takes the other branch, as a rate of 0
        // does. Frame 108000 at 30 without drop is 01:00:00:00. Both branches have to fill the 4
        // bytes that addPlannedSamples counted.
        if (fps && timecodeFromFrameNumber(fps, src.timecode.setup.dropFrame, src.timecode.frameNumber, &h, &m, &s, &f) &&
            h <= 0xFF) {
            record.hours = uint8_t(h);
            record.minutes = uint8_t(m);
            record.seconds = uint8_t(s);
            record.frames = uint8_t(f);
            record.flags = src.timecode.setup.dropFrame ? 1 : 0;
            if (uint32_t r = writer->WriteTimecodeSample(record)) return r;
        } else {
            // A rate the timecode cannot be counted at: the recorded frame number as it was.
            const uint32_t n = src.timecode.frameNumber;
            // Big-endian, as readTimecode took it in: 108000 becomes 00 01 A5 E0.
            const uint8_t bytes[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
            if (uint32_t r = writer->WriteSample(bytes, 4)) return r;
        }
    }

    std::vector<uint8_t> buffer;
    uint64_t written = 0;
    for (const Chunk& c : plan) {
        for (uint32_t i : c.video)
            if (uint32_t r = copySample(*in.av, src.video.samples[i], buffer, *writer)) return r;
        for (uint32_t i : c.audio)
            if (uint32_t r = copySample(*in.av, src.audio.samples[i], buffer, *writer)) return r;
        for (uint32_t i : c.metadata)
            if (uint32_t r = copySample(*in.metadata, src.metadata.samples[i], buffer, *writer)) return r;
        written += c.video.size() + c.audio.size() + c.metadata.size();
        // The total includes samples left out at reading. With 300 samples and none left out the
        // last chunk makes no call, while with one left out it reports 300 of 301.
        if (progress && written < total) progress(written, total);
    }
    return writer->Close();
}

}  // namespace remux
}  // namespace kxshare
