/*
 * Decides where the samples of the re-muxed movie lie and tells the writer about them. A plan of
 * sample indexes is made from the sources, and the samples are then added at running byte offsets
 * in the order of that plan. The same setup and attachment steps also serve short-lived writers
 * filled with placeholder samples, whose sizes give an estimate of the movie atom. A writer is
 * taken through tracks first, then samples, then attachments and finish.
 */
#include "remux_layout.h"

namespace kxshare {
namespace remux {

using namespace TessarinQuickTime64Atom;

// The three indexes only move forward and the loop runs until all have reached their ends, so a
// sample lands in exactly one chunk and keeps its order within its kind.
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
        // A run ends with the sample that brings it to half a second: at 1001 units a frame and a
        // scale of 30000, 14 frames make 0.467 s and the fifteenth 0.5005 s, so 15 go in. Without
        // sound there is nothing to interleave, and one chunk takes the whole video.
        if (!a.empty()) {
            while (vi < v.size() && held / vScale < 0.5) held += v[vi].duration, c.video.push_back(uint32_t(vi++));
        } else {
            while (vi < v.size()) c.video.push_back(uint32_t(vi++));
        }
        if (!c.video.empty()) {
            const Sample& last = v[vi - 1];
            const double reached = double(last.time + last.duration) / vScale;
            while (ai < a.size() && a[ai].time / aScale < reached) c.audio.push_back(uint32_t(ai++));
        } else {
            held = 0;
            while (ai < a.size() && held / aScale < 0.5) held += a[ai].duration, c.audio.push_back(uint32_t(ai++));
        }
        // The clock counts half a second a chunk, whatever the samples span. With metadata at 0, 1
        // and 2 s and video still to come, the second chunk (clock 1.0) takes the first sample and
        // the fourth (clock 2.0) the next.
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
    // The code that adds samples repeats this test; the two must stay alike, or a timecode sample
    // would be added without its track.
    if (src.timecode.present && src.video.present)
        if (uint32_t r = w.SetTimecodeTrack(src.timecode.setup)) return r;
    if (src.metadata.present)
        if (uint32_t r =
                w.SetMetadataTrack(src.metadata.timeScale, src.metadata.sampleDuration, src.metadata.editMediaTime))
            return r;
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
    // Starts go to the writer in seconds: 2002 units at a scale of 30000 are about 0.067 s.
    const double videoStart = src.video.present ? double(src.video.editMediaTime) / src.video.setup.timeScale : 0.0;
    const double audioStart = src.audio.present ? double(src.audio.editMediaTime) / src.audio.timeScale : 0.0;
    return w.Finish(videoStart, audioStart, src.metadata.seconds + extraMetadataSeconds,
                    src.video.present ? src.video.shownSeconds : 0, src.audio.present ? src.audio.shownSeconds : 0);
}

namespace {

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

}  // namespace

// The first trial is the base. The others give one kind more to hold: a third video sample, a
// third sound chunk (of three samples) or a third metadata sample. The difference is that kind's
// growth.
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
        // The sizes are unsigned, so a smaller trial would wrap round to a huge growth.
        if (k.size <= base) return kWriterFailure | 3;
        // One step more than the samples leaves headroom: a growth of 16 bytes and 1000 samples
        // add 16 * 1001 = 16016.
        total += (k.size - base) * (k.count + 1);
    }
    *estimate = total;
    return 0;
}

// Offsets are the running sum of the sizes, so the data must be written in this same order. With
// dataStart 1000 and a timecode, the first video sample is at 1004; if it has 500 bytes, what
// follows is at 1504.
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
            // A sound sample with no duration of its own counts as a full packet.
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

}  // namespace remux
}  // namespace kxshare
