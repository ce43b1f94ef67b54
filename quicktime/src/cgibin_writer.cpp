/*
 * Builds a QuickTime movie in memory and writes it around sample data, in one of two layouts. With
 * the header first, the calls run Open(), the track setters, the sample and table calls, Finish(),
 * WriteMovie(), then the sample bytes through WriteSample(). With the header last, OpenAtEnd()
 * writes a placeholder, AppendData() adds data, and FinishAtEnd() patches the mdat size and writes
 * the movie behind the data. Samples gather in m_pending until a chunk ends, so the tables are
 * complete only after flush(). Results are 0 or a failure base combined with a detail code.
 */
#include "quicktime/cgibin_writer.h"

#include <algorithm>
#include <cmath>

namespace kxshare {

using namespace TessarinQuickTime64Atom;

namespace {

// The source's form of the description: a version 2 one stays 2 with its
// values; any other is written as version 1, with the source's version 1
// values, or for a source of version 0 (which has none) those of AAC: a packet
// of samplesPerPacket samples, no fixed packet size.
void carrySoundDescription(const SoundDescriptionValues& v, const AudioTrackSetup& s, SoundSampleDescription* d) {
    d->CompressionID = v.compressionId;
    // Version 2 returns early, so the fields specific to version 1 stay as the library set them.
    if (v.version == 2) {
        d->Version = 2;
        d->NumberOfChannels = v.commonChannels;
        d->SampleSize = v.commonSampleSize;
        d->PacketSize = v.packetSize;
        d->SampleRate = v.commonSampleRate;
        d->SizeOfStructOnly = v.sizeOfStructOnly;
        d->AudioSampleRate = v.audioSampleRate;
        d->NumAudioChannels = v.numAudioChannels;
        d->Always7F000000 = v.always7F000000;
        d->ConstBitsPerChannel = v.constBitsPerChannel;
        d->FormatSpecificFlags = v.formatSpecificFlags;
        d->ConstBytesPerAudioPacket = v.constBytesPerAudioPacket;
        d->ConstLPCMFramesPerAudioPacket = v.constLPCMFramesPerAudioPacket;
        return;
    }
    d->Version = 1;
    if (v.version == 1) {
        d->SamplesPerPacket = v.samplesPerPacket;
        d->BytesPerPacket = v.bytesPerPacket;
        d->BytesPerFrame = v.bytesPerFrame;
        d->BytesPerSample = v.bytesPerSample;
    } else {
        // Only bytes per sample is computed here: a sampleSize of 16 bits gives 2.
        d->SamplesPerPacket = s.samplesPerPacket;
        d->BytesPerPacket = 0;
        d->BytesPerFrame = 0;
        d->BytesPerSample = s.sampleSize / 8;
    }
}

}  // namespace

namespace {

constexpr char kMetadataHandlerName[] = "Kavex MET";

// Accepts a null track, so callers can pass the result of track() straight in and test just the
// table.
SampleTableAtom* tableOf(TrackAtom* t) {
    if (!t || !t->Media.MediaInformation) return nullptr;
    return t->Media.MediaInformation->SampleTable.get();
}

// Sums the run-length entries: 10 samples of 1001 and 1 of 500 give 10510. Each count is widened
// before multiplying, as a 32-bit product could wrap.
uint64_t mediaDuration(const SampleTableAtom* table) {
    uint64_t total = 0;
    if (table && table->TimeToSample)
        for (const auto& e : table->TimeToSample->Entries) total += uint64_t(e.SampleCount) * e.SampleDuration;
    return total;
}

// Where the last picture ends in composition time: with composition offsets
// (reordered frames) that lies beyond the media duration by the reorder delay.
uint64_t presentationEnd(const SampleTableAtom* table) {
    // Walks two run-length tables in step, one sample at a time. Three samples of duration 100
    // with offsets 100, 200 and 0 end at 200, 400 and 300, so the result is 400 while the media
    // duration is 300.
    const uint64_t media = mediaDuration(table);
    if (!table || !table->CompositionOffsets || !table->TimeToSample) return media;
    const auto& times = table->TimeToSample->Entries;
    const auto& offsets = table->CompositionOffsets->Entries;
    // The table's version decides how the raw offset is read: 0xFFFFFFFF is -1 in version 1 and
    // 4294967295 otherwise.
    const bool signedOffsets = table->CompositionOffsets->Version == 1;
    int64_t decode = 0, end = 0;
    size_t t = 0, o = 0;
    uint32_t tLeft = times.empty() ? 0 : times[0].SampleCount, oLeft = offsets.empty() ? 0 : offsets[0].SampleCount;
    while (t < times.size()) {
        // Going back to the loop test also steps over entries with a count of zero, which would
        // otherwise wrap tLeft below zero.
        if (tLeft == 0) {
            if (++t < times.size()) tLeft = times[t].SampleCount;
            continue;
        }
        // The two tables break their runs at different samples, so offsets advance on their own
        // counter. Samples past the last offset entry count as offset 0.
        while (o < offsets.size() && oLeft == 0)
            if (++o < offsets.size()) oLeft = offsets[o].SampleCount;
        const uint32_t raw = o < offsets.size() ? offsets[o].SampleDelta : 0;
        const int64_t offset = signedOffsets ? int64_t(int32_t(raw)) : int64_t(raw);
        end = std::max(end, decode + offset + int64_t(times[t].SampleDuration));
        decode += times[t].SampleDuration;
        --tLeft;
        if (oLeft) --oLeft;
    }
    // The media duration is the lower limit, so negative offsets cannot make the track shorter
    // than its samples.
    return std::max<uint64_t>(uint64_t(std::max<int64_t>(end, 0)), media);
}

// Rounds to the nearest unit: 96000 units at 48000 become 60000 at 30000. A source scale of 0
// gives 0 instead of a division by zero.
uint64_t rescale(uint64_t units, uint32_t from, uint32_t to) {
    return from ? uint64_t(std::llround(double(units) * to / from)) : 0;
}

// One edit of the track's whole time after the media time; version-1 headers when a value needs 64 bits.
void setTrackTimes(TrackAtom& t, uint32_t timeScale, uint64_t media, int64_t mediaTime, uint64_t trackDuration) {
    // The media duration and mediaTime are in the track's own time scale, while trackDuration is
    // in the movie's. Mixing them up would give wrong lengths wherever the scales differ.
    t.Media.MediaHeader.TimeScale = timeScale;
    t.Media.MediaHeader.Duration = media;
    t.TrackHeader.Duration = trackDuration;
    if (media > 0xFFFFFFFFULL) t.Media.MediaHeader.Version = 1;
    if (trackDuration > 0xFFFFFFFFULL) t.TrackHeader.Version = 1;
    // A fresh edit atom replaces an existing one, so the track ends up with just this edit.
    t.Edit.reset(new EditAtom());
    t.Edit->addEdit(trackDuration, mediaTime);
}

}  // namespace

// Gives null for a kind that has not been set up, judged by the writer's own flags. The metadata
// track also needs the rank stored when it was added, since its handler type alone need not single
// it out.
TrackAtom* CGIBinWriter::track(Kind kind) {
    switch (kind) {
        case Kind::Video:
            return m_video ? m_movie.findTrack(fourcc("vide")) : nullptr;
        case Kind::Audio:
            return m_audio ? m_movie.findTrack(fourcc("soun")) : nullptr;
        case Kind::Metadata:
            return m_metadata ? m_movie.findTrack(fourcc("meta"), m_metadataRank) : nullptr;
        case Kind::Timecode: {
            size_t index = 0;
            return m_timecode && m_movie.GetTimecodeTrackIndex(&index) == 0 ? &m_movie.Tracks[index] : nullptr;
        }
    }
    return nullptr;
}

uint32_t CGIBinWriter::Open() {
    if (m_open) return kWriterFailure;
    m_movie = MovieAtom();
    m_open = true;
    return 0;
}

// Can succeed once per movie, and must come before SetTimecodeTrack(), which needs the picture
// size. A zero time scale is refused because durations are later converted by dividing by it.
uint32_t CGIBinWriter::SetVideoTrack(const VideoTrackSetup& s) {
    if (!m_open || m_finished || m_video) return kWriterFailure;
    if (s.timeScale == 0) return kWriterFailure | 1;
    if (uint32_t r = m_movie.addVideoTrack(s.width, s.height, s.horizontalSpacing, s.verticalSpacing, s.depth,
                                           fourcc("avc1"), s.vendor, s.version, s.compressorName, s.handlerName))
        return kAtomFailure | r;
    TrackAtom* track = m_movie.findTrack(fourcc("vide"));
    track->Media.MediaHeader.TimeScale = s.timeScale;
    // Without source values, the description keeps what addVideoTrack() put there.
    if (s.sourceValues) {
        const VideoDescriptionValues& v = *s.sourceValues;
        track->TrackHeader.Volume = v.trackVolume;
        if (auto* d = track->Media.MediaInformation->SampleTable->SampleDescription.entry<VideoSampleDescription>()) {
            d->RevisionLevel = v.revisionLevel;
            d->TemporalQuality = v.temporalQuality;
            d->SpatialQuality = v.spatialQuality;
            d->HorizontalResolution = v.horizontalResolution;
            d->VerticalResolution = v.verticalResolution;
            d->DataSize = v.dataSize;
            d->FrameCount = v.frameCount;
            d->ColorTableID = v.colorTableId;
        }
    }
    // The movie clock takes over the video time scale, so video durations pass into movie units
    // without rounding.
    m_movie.MovieHeader.TimeScale = s.timeScale;
    m_videoDefaultDuration = s.sampleDuration;
    m_video = true;
    return 0;
}

uint32_t CGIBinWriter::SetColorParameterType(uint32_t type) {
    if (!m_video) return kWriterFailure;
    if (uint32_t r = m_movie.SetVideoColorParameterType(type)) return kAtomFailure | r;
    return 0;
}

// Audio has no default sample duration, so AddAudioSample() has to be given one for each sample.
uint32_t CGIBinWriter::SetAudioTrack(const AudioTrackSetup& s) {
    if (!m_open || m_finished || m_audio) return kWriterFailure;
    if (uint32_t r = m_movie.addSoundTrack(s.channels, 0, s.sampleSize, s.sampleRate, fourcc("mp4a"), 0))
        return kAtomFailure | r;
    // Done after the track exists, because the source's values overwrite fields of the description
    // that addSoundTrack() created.
    if (s.sourceDescription) {
        const TrackAtom* track = m_movie.findTrack(fourcc("soun"));
        if (auto* d = track->Media.MediaInformation->SampleTable->SampleDescription.entry<SoundSampleDescription>())
            carrySoundDescription(*s.sourceDescription, s, d);
    }
    m_audio = true;
    return 0;
}

uint32_t CGIBinWriter::SetTimecodeTrack(const TimecodeTrackSetup& s) {
    if (!m_open || m_finished || m_timecode || !m_video) return kWriterFailure;
    uint32_t width = 0, height = 0;
    // The strip's vertical offset follows from the picture height: 1080 lines put it at 1064.
    m_movie.GetVideoDimensions(&width, &height);
    // A 16-line strip along the bottom of the picture.
    if (uint32_t r = m_movie.addTimecodeTrack(s.timeScale, s.frameDuration, s.framesPerSecond, width, 16,
                                              int32_t(height) - 16))
        return kAtomFailure | r;
    // Set as soon as the track is added, so a failure in the steps below leaves it registered and
    // a second call cannot add another.
    m_timecode = true;
    if (uint32_t r = s.dropFrame ? m_movie.setTimecodeDropFrame() : m_movie.clearTimecodeDropFrame())
        return kAtomFailure | r;
    if (!s.name.empty())
        if (uint32_t r = m_movie.setTimecodeName(s.name)) return kAtomFailure | r;
    return 0;
}

// The edit's media time is only stored here, in the units of timeScale; Finish() puts it into the
// track once the duration is known.
uint32_t CGIBinWriter::SetMetadataTrack(uint32_t timeScale, uint32_t defaultSampleDuration, int64_t editMediaTime) {
    if (!m_open || m_finished || m_metadata) return kWriterFailure;
    if (uint32_t r = m_movie.AddMetadataTrack(kMetadataHandlerName, &m_metadataRank)) return kWriterFailure | r;
    m_movie.findTrack(fourcc("meta"), m_metadataRank)->Media.MediaHeader.TimeScale = timeScale;
    m_metadataDefaultDuration = defaultSampleDuration;
    m_metadataMediaTime = editMediaTime;
    m_metadata = true;
    return 0;
}

uint32_t CGIBinWriter::AddVideoSample(uint64_t offset, uint32_t size, uint32_t duration) {
    return addSample(Kind::Video, offset, size, duration ? duration : m_videoDefaultDuration);
}
uint32_t CGIBinWriter::AddAudioSample(uint64_t offset, uint32_t size, uint32_t duration) {
    return addSample(Kind::Audio, offset, size, duration);
}
uint32_t CGIBinWriter::AddMetadataSample(uint64_t offset, uint32_t size, uint32_t duration) {
    return addSample(Kind::Metadata, offset, size, duration ? duration : m_metadataDefaultDuration);
}
// The size of 4 matches the record WriteTimecodeSample() produces. The duration stays 0 because
// Finish() fills it in from the video track.
uint32_t CGIBinWriter::AddTimecodeSample(uint64_t offset) { return addSample(Kind::Timecode, offset, 4, 0); }

// Joins neighbouring samples of one track into a chunk. Video samples at 1000 with size 200 and at
// 1200 with size 300 form one chunk at 1000; an audio sample at 1500 then closes it. Callers
// should add samples in file order, since a gap or a change of track starts a new chunk.
uint32_t CGIBinWriter::addSample(Kind kind, uint64_t offset, uint32_t size, uint32_t duration) {
    if (!m_open || m_finished) return kWriterFailure;
    SampleTableAtom* table = tableOf(track(kind));
    if (!table) return kWriterFailure;
    const bool timed = kind != Kind::Timecode;
    // Refused before m_pending is touched, so a rejected sample leaves the open chunk as it was.
    if (timed && duration == 0) return kWriterFailure;
    if (table != m_pending.table || offset != m_pending.end) {
        if (uint32_t r = flush()) return r;
        m_pending.table = table;
        m_pending.offset = m_pending.end = offset;
        m_pending.timed = timed;
    }
    m_pending.sizes.push_back(size);
    m_pending.durations.push_back(duration);
    m_pending.end += size;
    return 0;
}

// Moves the gathered run into the sample tables as one chunk: a size per sample, one offset and
// one sample count. With nothing gathered it succeeds without a change, so it can be called at any
// point.
uint32_t CGIBinWriter::flush() {
    Pending p = std::move(m_pending);
    // Resetting the whole record clears the table pointer, which makes the next addSample() start
    // a new chunk whatever its offset.
    m_pending = Pending();
    if (!p.table || p.sizes.empty()) return 0;
    for (uint32_t size : p.sizes)
        if (p.table->SampleSize.addSample(size)) return kAtomFailure | 10;
    p.table->ChunkOffset.addChunkOffset(p.offset);
    p.table->SampleToChunk.addChunk(uint32_t(p.sizes.size()));
    // Timecode samples leave the time table alone; Finish() writes their entry.
    if (p.timed) {
        if (!p.table->TimeToSample) p.table->TimeToSample.reset(new TimeToSampleAtom());
        for (uint32_t d : p.durations) p.table->TimeToSample->addSamples(1, d);
    }
    return 0;
}

uint32_t CGIBinWriter::AttachUserData(const UserDataAtom& userData) {
    if (!m_open) return kWriterFailure;
    return m_movie.setUserData(userData) ? kAtomFailure | 7 : 0;
}

uint32_t CGIBinWriter::AttachAVCConfiguration(const AVCCAtom& config) {
    if (!m_video) return kWriterFailure;
    if (uint32_t r = m_movie.setVideoConfiguration(config)) return kAtomFailure | r;
    return 0;
}

uint32_t CGIBinWriter::AttachSoundCompression(const GenericSoundCompressionAtom& config) {
    if (!m_audio) return kWriterFailure;
    if (uint32_t r = m_movie.setSoundConfiguration(config)) return kAtomFailure | r;
    return 0;
}

// Empty inputs leave the corresponding table untouched. The tables are set in a fixed order and
// the first failure ends the work, with the tables set before it staying in place.
uint32_t CGIBinWriter::AttachVideoTables(
    const std::set<uint32_t>& syncSamples,
    const std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>& offsets,
    const std::vector<uint8_t>& dependencies, const std::vector<TimeToSampleAtom::TimeToSampleTableEntry>& times,
    uint8_t compositionOffsetsVersion) {
    if (!m_video || m_finished) return kWriterFailure;
    // The samples held so far must be in the tables before these replace theirs.
    if (uint32_t r = flush()) return r;
    uint32_t r = 0;
    // An empty sync-sample table is not attached either: an input without "stss"
    // has every frame a sync frame, and an empty one would mark none of them.
    if (!syncSamples.empty())
        r = m_movie.SetVideoSyncSamples(std::vector<uint32_t>(syncSamples.begin(), syncSamples.end()));
    if (!r && !offsets.empty()) {
        r = m_movie.SetVideoCompositionOffsets(offsets);
        SampleTableAtom* table = tableOf(track(Kind::Video));
        // presentationEnd() relies on this version to tell signed from unsigned offsets, so it has
        // to be set before Finish().
        if (!r && table && table->CompositionOffsets) table->CompositionOffsets->Version = compositionOffsetsVersion;
    }
    if (!r && !dependencies.empty()) r = m_movie.SetVideoSampleDependencies(dependencies);
    // Replaces the durations gathered from AddVideoSample(), and Finish() then measures the track
    // by these entries.
    if (!r && !times.empty()) r = m_movie.SetVideoTimeToSample(times);
    return r ? kAtomFailure | r : 0;
}

// Turns the collected samples into track and movie durations and locks the writer against further
// tracks and samples. Start times are in seconds of media; a positive shown time overrides the
// length computed from the tables.
uint32_t CGIBinWriter::Finish(double videoStartSeconds, double audioStartSeconds, double metadataSeconds,
                              double videoShownSeconds, double audioShownSeconds) {
    if (!m_open || m_finished) return kWriterFailure | 3;
    // The last chunk is still pending here; without this, its samples would be missing from the
    // tables and the durations.
    if (uint32_t r = flush()) return r;
    // With no video track to supply a clock, the movie counts in milliseconds.
    if (!m_video) m_movie.MovieHeader.TimeScale = 1000;
    const uint32_t movieScale = m_movie.MovieHeader.TimeScale;
    uint64_t longest = 0, videoTrackDuration = 0;

    auto timeTrack = [&](TrackAtom* t, double startSeconds, double shownSeconds) {
        const uint32_t scale = t->Media.MediaHeader.TimeScale;
        const uint64_t media = mediaDuration(tableOf(t));
        const uint64_t end = presentationEnd(tableOf(t));
        const int64_t start = std::llround(startSeconds * scale);
        // The edit skips the media before the start, so that part is taken off: an end of 93000
        // and a start of 3000 leave 90000. A start at or past the end is not subtracted, which
        // also prevents an unsigned wrap.
        const uint64_t shown = start > 0 && uint64_t(start) < end ? end - uint64_t(start) : end;
        const uint64_t duration =
            shownSeconds > 0 ? uint64_t(std::llround(shownSeconds * movieScale)) : rescale(shown, scale, movieScale);
        setTrackTimes(*t, scale, media, start, duration);
        longest = std::max(longest, duration);
        return duration;
    };
    // Video goes before timecode because its duration, in movie units, sets the length of the
    // timecode sample.
    if (TrackAtom* v = track(Kind::Video)) videoTrackDuration = timeTrack(v, videoStartSeconds, videoShownSeconds);
    if (TrackAtom* a = track(Kind::Audio)) timeTrack(a, audioStartSeconds, audioShownSeconds);
    if (TrackAtom* m = track(Kind::Metadata)) {
        const uint32_t scale = m->Media.MediaHeader.TimeScale;
        // The length comes from the caller and not from the sample table, so the track can be
        // shown for a different time than its samples add up to.
        const uint64_t duration = uint64_t(std::llround(metadataSeconds * movieScale));
        setTrackTimes(*m, scale, mediaDuration(tableOf(m)), m_metadataMediaTime, duration);
        longest = std::max(longest, duration);
    }
    if (TrackAtom* tc = track(Kind::Timecode)) {
        // One sample that lasts as long as the picture.
        const uint32_t scale = tc->Media.MediaHeader.TimeScale;
        // Converts from movie units back to the timecode track's own scale, as the media duration
        // has to be counted in that.
        const uint64_t media = rescale(videoTrackDuration, movieScale, scale);
        SampleTableAtom* table = tableOf(tc);
        if (!table->TimeToSample) table->TimeToSample.reset(new TimeToSampleAtom());
        // The table entry holds 32 bits, so a longer duration is capped there, while the media
        // header still receives the full value.
        table->TimeToSample->Entries = {{table->GetSampleCount(), uint32_t(std::min<uint64_t>(media, 0xFFFFFFFFULL))}};
        table->TimeToSample->NumberOfEntries = 1;
        setTrackTimes(*tc, scale, media, 0, videoTrackDuration);
    }
    // The movie lasts as long as its longest track. Timecode needs no comparison, since its
    // duration equals the video's.
    m_movie.MovieHeader.Duration = longest;
    if (longest > 0xFFFFFFFFULL) m_movie.MovieHeader.Version = 1;
    m_finished = true;
    return 0;
}

// Size of everything in front of the sample data when no filler is used. A dataLength of
// 4294967287 still takes the 8-byte mdat header, one byte more takes 16. The movie's size depends
// on its tables, so the value is final only once they are.
uint64_t CGIBinWriter::HeaderBytes(uint64_t dataLength) const {
    return m_fileType.GetSize() + m_movie.GetSize() + (dataLength + 8 > 0xFFFFFFFFULL ? 16 : 8);
}

// Writes ftyp, movie, optional filler and the mdat header as one block of exactly dataOffset
// bytes; the sample data must follow directly. The chunk offsets are written as they were added,
// so they have to be based on the same dataOffset.
uint32_t CGIBinWriter::WriteMovie(uint64_t dataLength, uint64_t dataOffset) {
    if (!m_out || !m_finished) return kWriterFailure;
    const uint64_t header = HeaderBytes(dataLength);
    const uint64_t gap = dataOffset >= header ? dataOffset - header : 0;
    // A filler atom needs 8 bytes for its own header, so a gap of 1 to 7 cannot be filled. With a
    // header of 1000 and a dataOffset of 1024, the gap of 24 becomes a free atom with 16 bytes of
    // content.
    if (header > dataOffset || (gap > 0 && gap < 8)) return kWriterFailure | 12;
    std::vector<uint8_t> bytes(dataOffset);
    MemoryByteWriter w(bytes.data(), bytes.size());
    FtypAtom ftyp = m_fileType;
    if (ftyp.Write(w)) return kAtomFailure | 5;
    if (m_movie.Write(w)) return kAtomFailure | 5;
    if (gap > 0) {
        FreeAtom free(gap - 8);
        if (free.Write(w)) return kAtomFailure | 5;
    }
    MdatAtomPrefix mdat;
    // The 64-bit form as soon as data and 8-byte header overflow the 32-bit
    // size, a few bytes short of 4 GiB of data too.
    mdat.MdatSize = dataLength + (dataLength + 8 > 0xFFFFFFFFULL ? 16 : 8);
    // The position check proves that the sizes predicted by HeaderBytes() match what was written;
    // a difference would shift the samples away from their offsets.
    if (mdat.Write(w) || w.position() != dataOffset) return kAtomFailure | 5;
    if (uint32_t r = m_out->Write(bytes.data(), bytes.size())) return kWriterFailure | r;
    return 0;
}

// Appends at the output's current place without comparing it to the tables, so the caller has to
// write samples in the order of their recorded offsets.
uint32_t CGIBinWriter::WriteSample(const void* bytes, uint64_t length) {
    if (!m_out) return kWriterFailure;
    if (uint32_t r = m_out->Write(bytes, length)) return kWriterFailure | r;
    return 0;
}

// Needs the timecode track, because the frame rate for the count comes from its sample
// description.
uint32_t CGIBinWriter::WriteTimecodeSample(const TessarinQuickTime64Atom::TimecodeValue& record) {
    TrackAtom* tc = track(Kind::Timecode);
    SampleTableAtom* table = tableOf(tc);
    const auto* d = table ? table->SampleDescription.entry<TimeCodeSampleDescription>() : nullptr;
    if (!d || d->NumberOfFrames == 0) return kWriterFailure;
    // The atom library's count, whose drop-frame skips four and eight numbers
    // a minute at 59.94 and 119.88 where two and 107892 an hour hold at 29.97.
    const uint64_t n = timecodeFrameNumber(d->NumberOfFrames, record.dropFrame(), record.hours, record.minutes,
                                           record.seconds, record.frames);
    // Stored highest byte first: 107892 becomes 00 01 A5 74.
    const uint8_t bytes[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    return WriteSample(bytes, 4);
}

// Does not require Finish(). Without an output there is nothing to flush and closing succeeds.
uint32_t CGIBinWriter::Close() {
    if (!m_open) return kWriterFailure;
    m_open = false;
    return m_out ? (m_out->Flush() ? kWriterFailure | 1 : 0) : 0;
}

// Writes a block of fixed size whose mdat header holds a placeholder, to be replaced by
// FinishAtEnd(). The position check guards the layout, since the offsets used there are constants.
uint32_t CGIBinWriter::OpenAtEnd() {
    if (!m_out || m_open) return kWriterFailure;
    m_movie = MovieAtom();
    uint8_t block[kHeaderBlockBytes] = {};
    MemoryByteWriter w(block, sizeof block);
    FtypAtom ftyp;
    WideAtom wide;
    if (ftyp.Write(w) || wide.Write(w)) return kAtomFailure | 5;
    if (!w.u32(kPlaceholderMdatSize) || !w.u32(fourcc("mdat")) || w.position() != kHeaderBlockBytes)
        return kAtomFailure | 5;
    if (uint32_t r = m_out->Write(block, sizeof block)) return kWriterFailure | r;
    if (uint32_t r = m_out->Flush()) return kWriterFailure | r;
    // From here on m_end is the file position of the next data byte, and AppendData() hands it out
    // as the sample offset.
    m_end = m_out->BytesWritten();
    m_open = m_atEnd = true;
    return 0;
}

// The offset reported is where these bytes begin. A failed write changes neither m_end nor the
// caller's offset.
uint32_t CGIBinWriter::AppendData(const void* bytes, uint64_t length, uint64_t* offset) {
    if (!m_open || !m_atEnd || m_finished) return kWriterFailure;
    if (uint32_t r = m_out->Write(bytes, length)) return kWriterFailure | r;
    if (offset) *offset = m_end;
    m_end += length;
    return 0;
}

uint32_t CGIBinWriter::FinishAtEnd() {
    if (!m_open || !m_atEnd || m_finished) return kWriterFailure | 3;
    // Set before any writing, so no data can be appended and no second attempt made, even if a
    // later step fails.
    m_finished = true;
    // The mdat atom starts at 40 (8-byte header) or, taking in 'wide', at 32.
    const uint64_t data = m_end - 40;
    uint8_t header[16] = {};
    MemoryByteWriter w(header, sizeof header);
    uint32_t r = 0;
    // The 32-bit size field cannot hold this value. The 16-byte header then starts 8 bytes
    // earlier, over the wide atom, so the sample data and its offsets stay in place; the size
    // grows by those 8 bytes, hence 32 in place of 40.
    if (data >= 0x100000000ULL) {
        w.u32(1), w.u32(fourcc("mdat")), w.u64(m_end - 32);
        r = m_out->WriteAt(header, 32, 16);
    } else {
        w.u32(uint32_t(data)), w.u32(fourcc("mdat"));
        r = m_out->WriteAt(header, 40, 8);
    }
    if (r || (r = m_out->Flush())) return kWriterFailure | r;
    std::vector<uint8_t> moov;
    if (m_movie.writeToBytes(moov)) return kAtomFailure | 5;
    // The movie goes directly behind the last data byte, where the patched mdat size says the next
    // atom begins.
    if ((r = m_out->WriteAt(moov.data(), m_end, moov.size())) || (r = m_out->Flush())) return kWriterFailure | r;
    return 0;
}

}  // namespace kxshare
