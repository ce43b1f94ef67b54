#include "quicktime/remux_sources.h"

#include <algorithm>
#include <new>

#include "quicktime/timecode.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {
namespace remux {

using namespace TessarinQuickTime64Atom;

namespace {

constexpr char kMetadataHandler[] = "Kavex MET";

// How long the track's first edit shows it, in seconds; 0 without an edit.
// The upload keeps it rather than the length of the samples held: an
// encoder's edit may end before its last sample (an AAC track's last packet
// shown shorter than its table's 1024), and the copied packets must play as
// they did in the transcoded clip.
double shownSeconds(const MovieAtom& movie, const TrackAtom& t) {
    if (!t.Edit || !t.Edit->EditList || t.Edit->EditList->Entries.empty() || movie.MovieHeader.TimeScale == 0) return 0;
    return double(t.Edit->EditList->Entries.front().TrackDuration) / movie.MovieHeader.TimeScale;
}

// The samples of a track with their input offsets, sizes, durations and start
// times. A last sample that cannot be looked up is left out and counted in leftOut.
uint32_t readSamples(const TrackAtom& t, std::vector<Sample>* out, uint32_t* leftOut) {
    const MediaInformationAtom* info = t.Media.MediaInformation.get();
    if (!info || !info->SampleTable) return kAtomFailure | 2;
    const SampleTableAtom& table = *info->SampleTable;
    const uint32_t count = table.GetSampleCount();
    // A count the file cannot hold is refused before it sizes anything.
    if (table.addressableSamples() != count) return kAtomFailure | 1;
    std::vector<uint32_t> durations;
    try {
        out->reserve(count);
        durations.reserve(count);
    } catch (const std::bad_alloc&) {
        return kAtomFailure | 7;
    }
    // The time table's counts are taken only as far as the samples go.
    if (table.TimeToSample)
        for (const auto& e : table.TimeToSample->Entries) {
            const size_t n = std::min<size_t>(e.SampleCount, count - durations.size());
            durations.insert(durations.end(), n, e.SampleDuration);
            if (durations.size() == count) break;
        }
    // Sound packets come through the sound track's own lookup.
    const bool sound = t.Media.handlerSubtype() == fourcc("soun");
    uint64_t time = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Sample s;
        if (uint32_t r = sound ? info->LookupSoundSample(i, &s.offset, &s.size) : info->LookupSample(i, &s.offset, &s.size)) {
            if (i + 1 != count) return kAtomFailure | r;
            *leftOut = 1;
            break;
        }
        s.duration = i < durations.size() ? durations[i] : (durations.empty() ? 0 : durations.back());
        s.time = time;
        time += s.duration;
        out->push_back(s);
    }
    return 0;
}

}  // namespace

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
    v->description.trackVolume = t->TrackHeader.Volume;
    if (const auto* d = t->Media.MediaInformation->SampleTable
                            ? t->Media.MediaInformation->SampleTable->SampleDescription.entry<VideoSampleDescription>()
                            : nullptr) {
        v->description.revisionLevel = d->RevisionLevel;
        v->description.temporalQuality = d->TemporalQuality;
        v->description.spatialQuality = d->SpatialQuality;
        v->description.horizontalResolution = d->HorizontalResolution;
        v->description.verticalResolution = d->VerticalResolution;
        v->description.dataSize = d->DataSize;
        v->description.frameCount = d->FrameCount;
        v->description.colorTableId = d->ColorTableID;
    }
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
    if (uint32_t r = readSamples(*t, &v->samples, &v->leftOut)) return int(r);
    v->present = !v->samples.empty();
    return v->present ? 0 : kNoProperty;
}

// Sound is carried only when it is AAC and every value could be read.
int readAudio(const MovieAtom& movie, AudioSource* a, bool warnLeftOut) {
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
        // The re-mux still answers 0: the line is the only trace of an upload without its sound.
        if (warnLeftOut)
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
    const auto* d = info.SampleTable ? info.SampleTable->SampleDescription.entry<SoundSampleDescription>() : nullptr;
    if (d) {
        SoundDescriptionValues& v = a->description;
        v.version = d->Version;
        v.compressionId = d->CompressionID;
        v.samplesPerPacket = d->SamplesPerPacket;
        v.bytesPerPacket = d->BytesPerPacket;
        v.bytesPerFrame = d->BytesPerFrame;
        v.bytesPerSample = d->BytesPerSample;
        v.commonChannels = d->NumberOfChannels;
        v.commonSampleSize = d->SampleSize;
        v.packetSize = d->PacketSize;
        v.commonSampleRate = d->SampleRate;
        v.sizeOfStructOnly = d->SizeOfStructOnly;
        v.audioSampleRate = d->AudioSampleRate;
        v.numAudioChannels = d->NumAudioChannels;
        v.always7F000000 = d->Always7F000000;
        v.constBitsPerChannel = d->ConstBitsPerChannel;
        v.formatSpecificFlags = d->FormatSpecificFlags;
        v.constBytesPerAudioPacket = d->ConstBytesPerAudioPacket;
        v.constLPCMFramesPerAudioPacket = d->ConstLPCMFramesPerAudioPacket;
    }
    a->timeScale = t->Media.MediaHeader.TimeScale;
    t->GetEditMediaTime(&a->editMediaTime);
    a->shownSeconds = shownSeconds(movie, *t);
    if (uint32_t r = readSamples(*t, &a->samples, &a->leftOut)) return int(r);
    a->present = !a->samples.empty();
    return 0;
}

uint32_t readMetadataTrack(const MovieAtom& movie, MetadataSource* m) {
    std::vector<size_t> ranks;
    movie.FindMetadataTracksByHandlerName(kMetadataHandler, &ranks);
    if (ranks.size() != 1) {
        // The re-mux still answers 0: the line is the only trace of a metadata track left out.
        if (ranks.size() > 1)
            KX_LOG_WARNING("MP4MuxerCGIBin: %zu camera metadata tracks, none carried\n", ranks.size());
        return 0;
    }
    const TrackAtom* t = movie.findTrack(fourcc("meta"), ranks[0]);
    if (!t || t->GetFrameDurationAndTimeScale(&m->sampleDuration, &m->timeScale) || m->timeScale == 0) return 0;
    if (uint32_t r = readSamples(*t, &m->samples, &m->leftOut)) return r;
    t->GetEditMediaTime(&m->editMediaTime);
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
    // A sample that cannot be read is a timecode that is not there, as above.
    if (file.ReadAt(b, 4, &got, offset) || got != 4) return 0;
    // Big-endian, as the format stores it and cameras write it; reading it
    // unswapped on this little-endian host would give another start time.
    const uint32_t recorded = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    // The source's own timecode description, frame count included: one frame
    // more for a 30000/1001 source (31 for its 30) would make a drop-frame
    // track read the source's hour as 00:58:03;28 where it says 01:00:00;00.
    tc->setup.timeScale = d->TimeScale;
    tc->setup.frameDuration = d->FrameDuration;
    tc->setup.framesPerSecond = d->NumberOfFrames;
    tc->setup.dropFrame = d->isDropFrame();
    if (d->Name) tc->setup.name = d->Name->text();
    // The recorded frame number is carried as it is, not as its text and back: the
    // start offset is always 0 frames, so the round trip could only give it again
    // (or nothing, where the text is out of range). Writing turns it into the record.
    tc->frameNumber = recorded;
    tc->present = true;
    return 0;
}

}  // namespace remux
}  // namespace kxshare
