// Building a movie atom for writing: tracks, sample chunks, edits, timecode.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "quicktime/movie_atoms.h"

namespace TessarinQuickTime64Atom {

// ---- top-level atoms ----

AtomStatus FtypAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    w.u32(MajorBrand), w.u32(MinorVersion);
    // Every compatible brand is written big-endian, as the first one: a brand set
    // as its code's value then reads back as that code, on any host.
    for (uint32_t b : CompatibleBrands) w.u32(b);
    // The results of the single u32 calls are not looked at, so the returned status rests on this
    // one query after the last brand.
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

AtomStatus FreeAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    // Zero blocks of at most 256 bytes; the blocks before one without room stay written.
    for (uint64_t left = PayloadLength; left > 0;) {
        // A payload of 600 bytes goes out as blocks of 256, 256 and 88; a payload of 0 skips the
        // loop and leaves the header alone.
        const uint64_t block = std::min<uint64_t>(left, 256);
        if (!w.zeros(block)) return kAtomWriteFailed;
        left -= block;
    }
    return kAtomOk;
}

// The payload has no stored bytes to show, so the dump stands in lines of spaces for it, 25 per
// line at most: a length of 60 gives lines of 25, 25 and 10.
void FreeAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** FreeAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    dumpLine(text, indent + 1, "Free Payload Size: " + std::to_string(PayloadLength));
    for (uint64_t left = PayloadLength; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, 25);
        dumpLine(text, indent + 2, std::string(size_t(n), ' '));
        left -= n;
    }
    dumpLine(text, indent, "***** FreeAtom End");
}

// Writes just the size and type fields that go in front of the media data. MdatSize goes out
// unchanged as the atom size, which in QuickTime counts the header too, so the caller has to
// include those 8 or 16 bytes.
AtomStatus MdatAtomPrefix::Write(MemoryByteWriter& w) {
    // A size field of 0 has a meaning of its own in QuickTime (the atom runs to the end of the
    // file), so zero is refused before a byte is written.
    if (MdatSize == 0) return 12;
    m_size = MdatSize;
    // A 32-bit size of 1 tells the reader that the real size follows the type as 64 bits. This
    // makes the header 16 bytes long instead of 8, which matters for chunk offsets counted from
    // the file start.
    if (MdatSize > 0xFFFFFFFFULL) return w.u32(1) && w.u32(m_type) && w.u64(MdatSize) ? kAtomOk : kAtomWriteFailed;
    return w.u32(uint32_t(MdatSize)) && w.u32(m_type) ? kAtomOk : kAtomWriteFailed;
}

// Turns the run-length table into one entry per sample: runs of 3 samples with offset 10 and 1
// sample with offset 20 become four entries, 10, 10, 10, 20. The source stays unchanged, and an
// entry with a SampleCount of 0 adds nothing.
uint32_t expandCompositionOffsets(const CompositionOffsetsAtom& source, CompositionOffsetsAtom* destination) {
    if (!destination || destination == &source) return 4;
    uint64_t total = 0;
    for (const auto& e : source.Entries) total += e.SampleCount;
    // The sum is kept in 64 bits so that it cannot wrap before this test; NumberOfEntries has room
    // for 32 bits only.
    if (total > 0xFFFFFFFFULL) return 12;
    std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry> expanded;
    try {
        // Reserving the full count up front puts the one large allocation inside the try, so the
        // push_back calls below need no further memory.
        expanded.reserve(size_t(total));
    } catch (const std::bad_alloc&) {
        return 7;
    }
    for (const auto& e : source.Entries)
        for (uint32_t i = 0; i < e.SampleCount; ++i) expanded.push_back({1, e.SampleDelta});
    // The destination is touched only here, after the refusals and the allocation, so a nonzero
    // status leaves its old table in place.
    destination->Entries = std::move(expanded);
    destination->NumberOfEntries = uint32_t(destination->Entries.size());
    return 0;
}

// ---- references and edits ----

uint32_t TrackReferenceAtom::addReference(uint32_t type, uint32_t trackId) {
    // One reference atom is kept per type, and further track IDs of that type join its list in
    // call order. An ID added twice is listed twice.
    for (TrackReferenceTypeAtom& r : References)
        if (r.GetType() == type) {
            r.TrackIDs.push_back(trackId);
            return 0;
        }
    References.emplace_back(type);
    References.back().TrackIDs.push_back(trackId);
    return 0;
}

// Treats the lists of all types as one flat sequence. With lists of 2 and 3 IDs, index 3 passes
// the first list, becomes 1 and picks the second ID of the second list. An index past the end sets
// both outputs to 0 and returns 1; a null output pointer returns 1 with nothing set.
uint32_t TrackReferenceAtom::getReference(size_t index, uint32_t* type, uint32_t* trackId) const {
    if (!type || !trackId) return 1;
    for (const TrackReferenceTypeAtom& r : References) {
        if (index < r.TrackIDs.size()) {
            *type = r.GetType();
            *trackId = r.TrackIDs[index];
            return 0;
        }
        // This cannot wrap below zero, because the test above has just shown that index is at
        // least the size of this list.
        index -= r.TrackIDs.size();
    }
    *type = *trackId = 0;
    return 1;
}

// An edit list built here has exactly one entry, and a second call returns 8. Callers that want to
// replace the edit therefore reset the EditAtom first.
uint32_t EditAtom::addEdit(uint64_t trackDuration, int64_t mediaTime) {
    if (!EditList) EditList.reset(new EditListAtom());
    if (!EditList->Entries.empty()) return 8;
    // Version 1 of the edit list stores duration and media time in 64 bits. One value outside the
    // 32-bit range is enough to switch the whole list.
    if (trackDuration > 0xFFFFFFFFULL || mediaTime > INT32_MAX || mediaTime < INT32_MIN) EditList->Version = 1;
    // The last value is the media rate in 16.16 fixed point, here 1.0, so the media plays at
    // normal speed.
    EditList->Entries.push_back({trackDuration, mediaTime, 0x00010000});
    EditList->NumberOfEntries = uint32_t(EditList->Entries.size());
    return 0;
}

// ---- tracks ----

namespace {

// Returns a bare pointer that the caller must own; each track builder hands it straight to a smart
// pointer with reset().
DataInformationAtom* sameFileData() {
    auto* dinf = new DataInformationAtom();
    dinf->DataReference.Entries.emplace_back();  // "alis", flags 1: the data is in this file
    dinf->DataReference.NumberOfEntries = 1;
    return dinf;
}

// The caller owns the result. With an empty name SetComponentName is not called, and the atom
// keeps the name it was constructed with.
HandlerReferenceAtom* handler(uint32_t type, uint32_t subtype, const std::string& name = "") {
    auto* h = new HandlerReferenceAtom();
    h->ComponentType = type;
    h->ComponentSubtype = subtype;
    if (!name.empty()) h->SetComponentName(name);
    return h;
}

// Takes the next track number and advances the counter in the header it is given. The track
// builders pass a copy of MovieHeader and assign it back only after the track is in the list, so
// an exception on the way uses up no track number.
TrackAtom newTrack(MovieHeaderAtom& header) {
    TrackAtom t;
    t.TrackHeader = TrackHeaderAtom(header.NextTrackNumber++);
    t.Media.MediaHeader = MediaHeaderAtom();
    return t;
}

// Accepts a null track, so callers can pass a findTrack result straight in and test only the
// table.
SampleTableAtom* tableOf(TrackAtom* t) {
    if (!t || !t->Media.MediaInformation) return nullptr;
    return t->Media.MediaInformation->SampleTable.get();
}

// Converts a whole number to 16.16 fixed point: 1920 becomes 0x07800000. The integer part has 16
// bits, so the value has to stay below 65536.
uint32_t fixed16(uint64_t v) { return uint32_t(v << 16); }

// Appends one chunk; timecode chunks get no time entry.
uint32_t appendChunk(SampleTableAtom* table, uint64_t offset, const std::vector<uint32_t>& sizes, uint32_t duration,
                     bool timed) {
    if (!table || sizes.empty()) return 10;
    if (timed) return table->AddChunk(offset, sizes, duration);
    // The untimed path fills the size, sample-to-chunk and chunk offset tables itself.
    // TimeToSample is left alone here because SetTimecodeDuration later writes its one entry for
    // the whole track.
    for (uint32_t s : sizes)
        if (table->SampleSize.addSample(s)) return 10;
    table->SampleToChunk.addChunk(uint32_t(sizes.size()));
    table->ChunkOffset.addChunkOffset(offset);
    return 0;
}

}  // namespace

uint32_t MovieAtom::addVideoTrack(uint32_t width, uint32_t height, uint32_t horizontalSpacing,
                                  uint32_t verticalSpacing, uint16_t depth, uint32_t format, uint32_t vendor,
                                  uint16_t version, const std::string& compressorName, const std::string& handlerName) {
    // A movie gets one video track at most, which is why the other video methods look it up
    // without a rank.
    if (findTrack(fourcc("vide"))) return 1;
    if (verticalSpacing == 0) return 1;
    // The width at which the picture is shown, after pixel aspect: 720 with spacing 40:33 gives
    // 28800 / 33 = 872, rounded down. The product is formed in 64 bits so that it cannot overflow,
    // and a result of 0 is refused below.
    const uint64_t displayWidth = uint64_t(width) * horizontalSpacing / verticalSpacing;
    if (displayWidth == 0 || height == 0) return 1;
    // Work goes on in a copy of the header and a local track; the movie itself changes only in the
    // last two steps.
    MovieHeaderAtom header = MovieHeader;
    TrackAtom t = newTrack(header);
    t.Media.HandlerReference.reset(handler(fourcc("mhlr"), fourcc("vide"), handlerName));
    auto* info = new VideoMediaInformationAtom();
    t.Media.MediaInformation.reset(info);
    info->DataInformation.reset(sameFileData());
    info->SampleTable.reset(new SampleTableAtom(fourcc("vide")));
    auto* d = new VideoSampleDescription();
    d->DataFormat = format;
    d->Vendor = vendor;
    d->Version = version;
    d->Width = uint16_t(width);
    d->Height = uint16_t(height);
    d->Depth = depth;
    d->setCompressorName(compressorName);
    // PixelAspect is dereferenced straight after this call, so the order of these lines matters.
    d->PrepareForWrite();
    d->PixelAspect->HorizontalSpacing = horizontalSpacing;
    d->PixelAspect->VerticalSpacing = verticalSpacing;
    info->SampleTable->SampleDescription.Entries.emplace_back(d);
    info->SampleTable->SampleDescription.NumberOfEntries = 1;
    info->SampleTable->TimeToSample.reset(new TimeToSampleAtom());
    // The track header gets the display width, while the sample description above keeps the stored
    // pixel width.
    t.TrackHeader.Width = fixed16(displayWidth);
    t.TrackHeader.Height = fixed16(height);
    t.TrackHeader.Volume = 0;
    // The track joins the list before the header is assigned back. Growing the list can move its
    // elements, so pointers to tracks taken earlier must not be used after this.
    Tracks.push_back(std::move(t));
    MovieHeader = header;
    return 0;
}

// Several sound tracks may exist, told apart by their rank among the sound tracks. A format
// outside the PCM set and mp4a returns 1 before anything changes.
uint32_t MovieAtom::addSoundTrack(uint16_t channels, uint32_t bytesPerPacket, uint16_t bitsPerSample,
                                  uint32_t sampleRate, uint32_t format, uint16_t endian, size_t* rank) {
    const bool pcm = format == fourcc("lpcm") || format == fourcc("fl32") || format == fourcc("in24") ||
                     format == fourcc("sowt") || format == fourcc("twos");
    if (!pcm && format != fourcc("mp4a")) return 1;
    MovieHeaderAtom header = MovieHeader;
    TrackAtom t = newTrack(header);
    // The media counts time in sample rate units, so one second of sound lasts sampleRate units.
    t.Media.MediaHeader.TimeScale = sampleRate;
    t.Media.HandlerReference.reset(handler(fourcc("mhlr"), fourcc("soun")));
    auto* info = new SoundMediaInformationAtom();
    t.Media.MediaInformation.reset(info);
    info->DataInformation.reset(sameFileData());
    info->SampleTable.reset(new SampleTableAtom(fourcc("soun")));
    auto* d = new SoundSampleDescription();
    d->DataFormat = format;
    d->NumberOfChannels = channels;
    d->BytesPerPacket = bytesPerPacket;
    // A packet here is the data of one channel and a frame spans all channels: 2 bytes per packet
    // and 2 channels give 4 bytes per frame.
    d->BytesPerFrame = bytesPerPacket * channels;
    // For fl32 the field is 16 whatever bitsPerSample says; the other formats take the argument as
    // given.
    d->SampleSize = format == fourcc("fl32") ? 16 : bitsPerSample;
    // The rate is stored as 16.16 fixed point: 48000 becomes 0xBB800000.
    d->SampleRate = sampleRate << 16;
    // PCM formats repeat their format code and give the byte order in a wave atom. For mp4a no
    // such atom is made here; its decoder configuration comes through setSoundConfiguration.
    if (pcm) {
        d->CompressionID = 0;
        d->Wave.reset(new SoundSampleDescription::WaveAtom());
        d->Wave->Format->DataFormat = format;
        d->Wave->Endian->Endian = endian;
    } else {
        d->Version = 0;
        d->CompressionID = -2;
    }
    info->SampleTable->SampleDescription.Entries.emplace_back(d);
    info->SampleTable->SampleDescription.NumberOfEntries = 1;
    info->SampleTable->TimeToSample.reset(new TimeToSampleAtom());
    Tracks.push_back(std::move(t));
    MovieHeader = header;
    // The new track is the last in the list, so its zero-based rank is the count less one. This is
    // the rank addSoundSamples and addSoundPackets expect.
    if (rank) {
        uint32_t count = 0;
        GetSoundTrackCount(&count);
        *rank = count - 1;
    }
    return 0;
}

// Needs the video track first, because the link between the two is stored on the video track.
// Returns 1 without a video track and 2 if a timecode track is already there.
uint32_t MovieAtom::addTimecodeTrack(uint32_t timeScale, uint32_t frameDuration, uint8_t framesPerSecond,
                                     uint32_t width, uint32_t height, int32_t verticalOffset) {
    TrackAtom* video = findTrack(fourcc("vide"));
    if (!video) return 1;
    size_t existing = 0;
    if (GetTimecodeTrackIndex(&existing) == 0) return 2;
    MovieHeaderAtom header = MovieHeader;
    TrackAtom t = newTrack(header);
    t.Media.MediaHeader.TimeScale = timeScale;
    t.Media.HandlerReference.reset(handler(fourcc("mhlr"), fourcc("tmcd")));
    auto* info = new BaseMediaInformationAtom(fourcc("tmcd"));
    t.Media.MediaInformation.reset(info);
    // Besides the media handler, this track has a data handler inside its media information, as
    // the metadata track does.
    info->HandlerReference.reset(handler(fourcc("dhlr"), fourcc("alis")));
    info->DataInformation.reset(sameFileData());
    info->SampleTable.reset(new SampleTableAtom(fourcc("tmcd")));
    info->BaseMediaInformationHeader.TimeCodeMediaHandler.reset(new TimeCodeMediaHandlerAtom());
    auto* d = new TimeCodeSampleDescription();
    d->TimeScale = timeScale;
    d->FrameDuration = frameDuration;
    d->NumberOfFrames = framesPerSecond;
    info->SampleTable->SampleDescription.Entries.emplace_back(d);
    info->SampleTable->SampleDescription.NumberOfEntries = 1;
    info->SampleTable->TimeToSample.reset(new TimeToSampleAtom());
    // In the track header flags, 1 means enabled, 2 in the movie, 4 in the preview and 8 in the
    // poster. The value 0x0E sets the last three and leaves the track disabled.
    t.TrackHeader.setFlags(0x00000E);
    t.TrackHeader.Volume = 0;
    t.TrackHeader.Width = fixed16(width);
    t.TrackHeader.Height = fixed16(height);
    // Matrix element 7 is the vertical shift in 16.16 fixed point. The cast comes before the shift
    // so that a negative offset is shifted as an unsigned value: -2 becomes 0xFFFE0000.
    t.TrackHeader.Matrix[7] = uint32_t(verticalOffset) << 16;
    // The ID is read out before the track is moved away, since the reference below still needs it.
    const uint32_t id = t.TrackHeader.TrackID;
    Tracks.push_back(std::move(t));
    MovieHeader = header;
    video = findTrack(fourcc("vide"));  // the list may have moved
    if (!video->TrackReference) video->TrackReference.reset(new TrackReferenceAtom());
    return video->TrackReference->addReference(fourcc("tmcd"), id);
}

uint32_t MovieAtom::addVideoSamples(uint64_t chunkOffset, const std::vector<uint32_t>& sizes, uint32_t duration) {
    TrackAtom* t = findTrack(fourcc("vide"));
    if (!t) return 2;
    return appendChunk(tableOf(t), chunkOffset, sizes, duration, true);
}

// Takes a plain number of samples for the chunk, unlike addSoundPackets, which is given a size for
// each packet.
uint32_t MovieAtom::addSoundSamples(size_t rank, uint64_t chunkOffset, uint32_t count) {
    TrackAtom* t = findTrack(fourcc("soun"), rank);
    if (!t) return 1;
    SampleTableAtom* table = tableOf(t);
    return table ? table->AddChunk(chunkOffset, count, 1, 1) : 10;
}

uint32_t MovieAtom::addSoundPackets(size_t rank, uint64_t chunkOffset, const std::vector<uint32_t>& sizes,
                                    uint32_t duration) {
    TrackAtom* t = findTrack(fourcc("soun"), rank);
    if (!t) return 1;
    return appendChunk(tableOf(t), chunkOffset, sizes, duration, true);
}

uint32_t MovieAtom::AddMetadataTrack(const std::string& handlerName, size_t* rank) {
    // The name has to be new among the handlers of all tracks, not just those of metadata tracks.
    for (const TrackAtom& t : Tracks)
        if (t.Media.HandlerReference && t.Media.HandlerReference->GetComponentName() == handlerName) return 1;
    MovieHeaderAtom header = MovieHeader;
    TrackAtom t = newTrack(header);
    t.Media.HandlerReference.reset(handler(fourcc("mhlr"), fourcc("meta"), handlerName));
    auto* info = new BaseMediaInformationAtom(fourcc("meta"));
    t.Media.MediaInformation.reset(info);
    info->HandlerReference.reset(handler(fourcc("dhlr"), fourcc("alis")));
    info->DataInformation.reset(sameFileData());
    info->SampleTable.reset(new SampleTableAtom(fourcc("meta")));
    auto* d = new KavexMetadataSampleDescription();
    d->DataFormat = fourcc("kxmd");
    info->SampleTable->SampleDescription.Entries.emplace_back(d);
    info->SampleTable->SampleDescription.NumberOfEntries = 1;
    info->SampleTable->TimeToSample.reset(new TimeToSampleAtom());
    t.TrackHeader.Volume = 0;
    Tracks.push_back(std::move(t));
    MovieHeader = header;
    if (rank) {
        size_t count = 0;
        // The comparison adds 1 for each metadata track and 0 for any other, so count less one is
        // the rank of the track just appended.
        for (const TrackAtom& each : Tracks) count += each.Media.handlerSubtype() == fourcc("meta");
        *rank = count - 1;
    }
    return 0;
}

uint32_t MovieAtom::addMetadataSample(size_t rank, uint64_t chunkOffset, uint32_t size, uint32_t duration) {
    TrackAtom* t = findTrack(fourcc("meta"), rank);
    if (!t) return 1;
    return appendChunk(tableOf(t), chunkOffset, {size}, duration, true);
}

// Call this after the samples are added, because both durations come from the sample count at this
// moment. A missing track and a missing sample table both return 2.
uint32_t MovieAtom::setMetadataEditRange(size_t rank, uint32_t frameDuration, uint32_t timeScale,
                                         double startSeconds) {
    TrackAtom* t = findTrack(fourcc("meta"), rank);
    SampleTableAtom* table = tableOf(t);
    if (!table) return 2;
    if (timeScale == 0) return 13;  // the track duration divides by it
    const uint64_t mediaDuration = uint64_t(frameDuration) * table->GetSampleCount();
    // If the metadata track comes first and the movie has no time scale or duration yet, it
    // supplies them. This has to happen before the track duration is worked out, which multiplies
    // by the movie's time scale.
    if (t == &Tracks.front() && (MovieHeader.TimeScale == 0 || MovieHeader.Duration == 0)) {
        MovieHeader.TimeScale = timeScale;
        MovieHeader.Duration = mediaDuration;
    }
    // Converts from media to movie units. For example, 10 samples of duration 1 at time scale 4
    // last 2.5 seconds, which is 1500 units in a movie of time scale 600. The cast drops any
    // fraction.
    const uint64_t trackDuration =
        uint64_t(double(frameDuration) / timeScale * table->GetSampleCount() * MovieHeader.TimeScale);
    // A time beyond 32 bits takes the edit list's 64-bit form; only what no
    // 64-bit value holds is kept at its end (a conversion outside the range is undefined).
    const double units = double(timeScale) * startSeconds;
    const int64_t mediaTime = startSeconds == 0                        ? 0
                              : units >= 9223372036854775807.0         ? INT64_MAX
                              : units <= -9223372036854775808.0        ? INT64_MIN
                                                                       : int64_t(units);
    if (uint32_t r = t->SetMetadataDuration(trackDuration, timeScale, mediaTime)) return r;
    // SetMetadataDuration has set the track duration and the media's time scale; the media
    // duration, counted in that scale, is added here.
    t->Media.MediaHeader.Duration = mediaDuration;
    if (mediaDuration > 0xFFFFFFFFULL) t->Media.MediaHeader.Version = 1;
    return 0;
}

uint32_t TrackAtom::SetMetadataDuration(uint64_t duration, uint32_t timeScale, int64_t mediaTime) {
    // A fresh EditAtom has no entry, so addEdit cannot refuse with 8 and a repeated call replaces
    // the earlier edit.
    Edit.reset(new EditAtom());
    Edit->addEdit(duration, mediaTime);
    Media.MediaHeader.TimeScale = timeScale;
    TrackHeader.Duration = duration;
    if (duration > 0xFFFFFFFFULL) TrackHeader.Version = 1;
    return 0;
}

uint32_t MovieAtom::addTimecodeSample(uint64_t chunkOffset, uint32_t size) {
    size_t index = 0;
    if (GetTimecodeTrackIndex(&index)) return 2;
    // Each call makes a chunk of one sample and passes false for timed, so the duration of 0 is
    // not used.
    return appendChunk(tableOf(&Tracks[index]), chunkOffset, {size}, 0, false);
}

namespace {
// Shared lookup for the timecode setters. The status tells a missing track (2) from a missing
// table or a first description of another class (10), and it is 0 exactly when the pointer is not
// null.
TimeCodeSampleDescription* timecodeDescription(MovieAtom& m, uint32_t* status) {
    size_t index = 0;
    if (m.GetTimecodeTrackIndex(&index)) {
        *status = 2;
        return nullptr;
    }
    SampleTableAtom* table = tableOf(&m.Tracks[index]);
    auto* d = table ? table->SampleDescription.entry<TimeCodeSampleDescription>() : nullptr;
    *status = d ? 0 : 10;
    return d;
}
}  // namespace

// The duration arrives in timecode units and is rounded to movie units for the edit: 3000 units at
// time scale 30000 are 0.1 second, or 60 units at movie scale 600. If either scale is 0 the number
// is taken over unconverted.
uint32_t TrackAtom::SetTimecodeDuration(uint32_t duration, uint32_t timeScale, uint32_t movieTimeScale) {
    if (!Media.HandlerReference) return 2;
    if (Media.handlerSubtype() != fourcc("tmcd")) return 8;
    // The edit and the track header count in the movie's time scale, the
    // media in the timecode's own.
    const uint64_t trackDuration = movieTimeScale && timeScale
                                       ? uint64_t(std::llround(double(duration) * movieTimeScale / timeScale))
                                       : duration;
    // An existing EditAtom is kept, unlike in the video and metadata counterparts. If it already
    // has an entry, addEdit returns 8 and the method stops before the headers and the time table
    // change.
    if (!Edit) Edit.reset(new EditAtom());
    if (uint32_t s = Edit->addEdit(trackDuration, 0)) return s;
    SampleTableAtom* table = tableOf(this);
    if (!table || !table->TimeToSample) return 10;
    // One entry of one sample that lasts for the whole duration, replacing whatever the table had.
    table->TimeToSample->Entries = {{1, duration}};
    table->TimeToSample->NumberOfEntries = 1;
    Media.MediaHeader.Duration = duration;
    Media.MediaHeader.TimeScale = timeScale;
    TrackHeader.Duration = trackDuration;
    if (trackDuration > 0xFFFFFFFFULL) TrackHeader.Version = 1;
    return 0;
}

uint32_t MovieAtom::setTimecodeDuration(uint32_t timeScale, uint32_t duration) {
    size_t index = 0;
    if (GetTimecodeTrackIndex(&index)) return 2;
    // The conversion uses the movie's time scale as it is now, so setVideoEditRange, which sets
    // that scale, belongs before this call.
    return Tracks[index].SetTimecodeDuration(duration, timeScale, MovieHeader.TimeScale);
}

uint32_t MovieAtom::setTimecodeName(const std::string& text) {
    uint32_t status = 0;
    TimeCodeSampleDescription* d = timecodeDescription(*this, &status);
    if (!d) return status;
    d->Name.reset(new TimeCodeSampleDescription::NameAtom());
    d->Name->setText(text);
    return 0;
}

uint32_t MovieAtom::setTimecodeDropFrame() {
    uint32_t status = 0;
    TimeCodeSampleDescription* d = timecodeDescription(*this, &status);
    if (!d) return status;
    // The lowest flag bit marks drop-frame counting; the other flags keep their values.
    d->Flags |= 1;
    return 0;
}

uint32_t MovieAtom::clearTimecodeDropFrame() {
    uint32_t status = 0;
    TimeCodeSampleDescription* d = timecodeDescription(*this, &status);
    if (!d) return status;
    d->Flags &= ~1u;
    return 0;
}

// Like the metadata version, this reads the sample count, so the samples must be in place first.
// It replaces any earlier edit.
uint32_t TrackAtom::SetVideoDuration(uint32_t sampleDuration, uint32_t timeScale, double startSeconds) {
    SampleTableAtom* table = tableOf(this);
    if (!table) return 10;
    const uint64_t mediaDuration = uint64_t(sampleDuration) * table->GetSampleCount();
    // Start units are truncated toward zero; out of range (or not a number) they are the 32-bit minimum.
    const double units = std::trunc(double(timeScale) * startSeconds);
    const int64_t start = !std::isfinite(units) || units > INT32_MAX || units < INT32_MIN ? INT32_MIN : int64_t(units);
    // A start inside the media shortens the track and a negative one lengthens it. With a media
    // duration of 3000, a start of 1000 gives 2000 and a start of -500 gives 3500. A start at or
    // past the end, such as 3000, leaves the full 3000.
    const uint64_t trackDuration = start != 0 && (start < 0 || uint64_t(start) < mediaDuration)
                                       ? uint64_t(int64_t(mediaDuration) - start)
                                       : mediaDuration;
    Edit.reset(new EditAtom());
    Edit->addEdit(trackDuration, start);
    Media.MediaHeader.Duration = mediaDuration;
    Media.MediaHeader.TimeScale = timeScale;
    TrackHeader.Duration = trackDuration;
    if (mediaDuration > 0xFFFFFFFFULL) Media.MediaHeader.Version = TrackHeader.Version = 1;
    return 0;
}

uint32_t MovieAtom::setVideoEditRange(uint32_t frameDuration, uint32_t timeScale, double startSeconds) {
    TrackAtom* t = findTrack(fourcc("vide"));
    if (!t) return 10;
    if (uint32_t r = t->SetVideoDuration(frameDuration, timeScale, startSeconds)) return r;
    // The movie takes over the video's time scale, so the track duration needs no conversion here.
    // The methods for timecode, metadata and sound convert into this scale, which is why the video
    // range should be set before them.
    MovieHeader.TimeScale = timeScale;
    MovieHeader.Duration = t->TrackHeader.Duration;
    if (t->Media.MediaHeader.Duration > 0xFFFFFFFFULL) MovieHeader.Version = 1;
    return 0;
}

// Sets edits and durations of all sound tracks and removes those without samples. Removal shifts
// the ranks of later sound tracks, so ranks handed out by addSoundTrack may no longer fit
// afterwards. Returns 1 if no sound track remains.
uint32_t MovieAtom::conformSoundTracks(double startSeconds) {
    const uint32_t movieScale = MovieHeader.TimeScale;
    for (size_t i = 0; i < Tracks.size();) {
        TrackAtom& t = Tracks[i];
        if (t.Media.handlerSubtype() != fourcc("soun")) {
            ++i;
            continue;
        }
        MediaInformationAtom* info = t.Media.MediaInformation.get();
        if (!info || !info->HasSamples()) {
            // The reference t is not valid for this track after the erase, so the loop goes
            // straight on without raising i.
            Tracks.erase(Tracks.begin() + long(i));  // the next track moves into place i
            continue;
        }
        uint32_t lo = 0, hi = 0;
        info->GetSampleDurationRange(&lo, &hi);
        // The length is the sample count times the longest sample duration, for example 10 packets
        // of 1024 units give 10240. This equals the sum of the durations when all of them are the
        // same.
        const uint64_t media = uint64_t(info->SampleTable->GetSampleCount()) * hi;
        const uint32_t scale = t.Media.MediaHeader.TimeScale;
        if (scale == 0) return 13;
        // With sound at scale 48000 and a movie at 600, 96000 units become 1200. When the movie
        // has no scale yet the media units are kept, and the step after the loop can give the
        // movie the first sound track's scale.
        const uint64_t duration = movieScale ? uint64_t(std::llround(double(media) * movieScale / scale)) : media;
        t.Edit.reset(new EditAtom());
        // The edit's media time counts in the sound's own time scale.
        t.Edit->addEdit(duration, startSeconds != 0 ? std::llround(double(scale) * startSeconds) : 0);
        t.Media.MediaHeader.Duration = media;
        t.TrackHeader.Duration = duration;
        ++i;
    }
    const TrackAtom* first = findTrack(fourcc("soun"));
    if (!first) return 1;
    // Only a movie still without a duration takes its time from sound; one set from video or
    // metadata stays as it is.
    if (MovieHeader.Duration == 0) {
        MovieHeader.TimeScale = first->Media.MediaHeader.TimeScale;
        MovieHeader.Duration = first->Media.MediaHeader.Duration;
    }
    return 0;
}

uint32_t MovieAtom::setUserData(const UserDataAtom& userData) {
    // Replaces any user data set earlier.
    UserData.reset(new UserDataAtom(userData));
    return 0;
}

uint32_t MovieAtom::setVideoConfiguration(const AVCCAtom& config) {
    TrackAtom* t = findTrack(fourcc("vide"));
    if (!t) return 10;
    return t->Media.SetAVCConfiguration(config);
}

uint32_t MovieAtom::setSoundConfiguration(const GenericSoundCompressionAtom& config) {
    // Without a rank this reaches a single sound track, so further sound tracks are not configured
    // by this call.
    TrackAtom* t = findTrack(fourcc("soun"));
    if (!t) return 10;
    return t->Media.SetSoundCompression(config);
}

namespace {
// The first sample description of class Entry in a media of the kind, made
// with its media information and sample table where missing; null when the
// media is of another kind.
template <class Info, class Entry>
Entry* descriptionToConfigure(MediaAtom& media, uint32_t kind) {
    // A media without a handler is let through, so a description can be set up before the handler
    // is known.
    if (media.HandlerReference && media.handlerSubtype() != kind) return nullptr;
    if (!media.MediaInformation) {
        auto* info = new Info();
        info->DataInformation.reset(sameFileData());
        media.MediaInformation.reset(info);
    }
    // The media information may have been there already and be of another class, so its type is
    // checked before anything is added to it.
    if (!dynamic_cast<Info*>(media.MediaInformation.get())) return nullptr;
    MediaInformationAtom& info = *media.MediaInformation;
    if (!info.SampleTable) info.SampleTable.reset(new SampleTableAtom(kind));
    SampleDescriptionAtom& descriptions = info.SampleTable->SampleDescription;
    // An existing description is kept and reused, with its fields intact; a new one is made only
    // for an empty list.
    if (descriptions.Entries.empty()) {
        descriptions.Entries.emplace_back(new Entry());
        descriptions.NumberOfEntries = 1;
    }
    return descriptions.entry<Entry>();
}
}  // namespace

uint32_t MediaAtom::SetAVCConfiguration(const AVCCAtom& config) {
    auto* d = descriptionToConfigure<VideoMediaInformationAtom, VideoSampleDescription>(*this, fourcc("vide"));
    return d ? d->SetAVCConfiguration(config) : 2;
}

uint32_t MediaAtom::SetSoundCompression(const GenericSoundCompressionAtom& config) {
    auto* d = descriptionToConfigure<SoundMediaInformationAtom, SoundSampleDescription>(*this, fourcc("soun"));
    if (!d) return 2;
    d->SoundCompression.reset(new GenericSoundCompressionAtom(config));
    // An esds extension held as an unknown one is dropped, so that the description does not keep
    // it beside the new configuration.
    d->Extensions.removeUnknown(fourcc("esds"));
    return 0;
}

}  // namespace TessarinQuickTime64Atom
