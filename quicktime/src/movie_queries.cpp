// Movie-level lookups that pick a track by its handler and answer from it.
#include <algorithm>
#include <cstring>

#include "quicktime/movie_atoms.h"

namespace TessarinQuickTime64Atom {

namespace {
// Turns a rank among tracks of one kind into an index in the whole list. The rank counts down only
// on a matching track, because && skips the decrement otherwise. With tracks vide, soun, soun and
// n = 1 for soun, the first match lowers n to 0 and the second is returned as index 2. When there
// are too few matches, the index is left untouched.
uint32_t findNth(const std::vector<TrackAtom>& tracks, uint32_t kind, size_t n, size_t* index) {
    if (!index) return 1;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].Media.handlerSubtype() == kind && n-- == 0) {
            *index = i;
            return 0;
        }
    return 1;
}
}  // namespace

// Counts as findNth does but returns the track itself, or null when there are too few matches. The
// pointer refers into Tracks, so it must not be kept across a change to that list.
const TrackAtom* MovieAtom::findTrack(uint32_t handlerSubtype, size_t n) const {
    for (const TrackAtom& t : Tracks)
        if (t.Media.handlerSubtype() == handlerSubtype && n-- == 0) return &t;
    return nullptr;
}

// The result is a position in Tracks, not a rank among sound tracks, so it must not be passed back
// as n.
uint32_t MovieAtom::findSoundTrack(size_t n, size_t* index) const { return findNth(Tracks, fourcc("soun"), n, index); }
uint32_t MovieAtom::findMetadataTrack(size_t n, size_t* index) const {
    return findNth(Tracks, fourcc("meta"), n, index);
}

uint32_t MovieAtom::GetTimecodeTrackIndex(size_t* index) const {
    if (!index) return 1;
    const TrackAtom* video = findTrack(fourcc("vide"));
    if (!video || !video->TrackReference) return 2;
    // The first timecode reference names the track; its ID less one is its
    // place in the track list.
    for (const auto& ref : video->TrackReference->References) {
        if (ref.GetType() != fourcc("tmcd")) continue;
        if (ref.TrackIDs.empty()) return 2;
        const uint32_t id = ref.TrackIDs.front();
        // An ID of 0 would wrap when one is taken off, and an ID above the track count would give
        // an index past the end. With four tracks, IDs 1 to 4 give indexes 0 to 3.
        if (id == 0 || id > Tracks.size()) return 2;
        *index = id - 1;
        return 0;
    }
    return 2;
}

// The results are ranks among the metadata tracks, which is the form GetMetadataSample takes as n.
// With tracks vide, meta, soun, meta and a match on the last one, the list holds 1, not 3. The
// list is cleared first, and finding no match still returns 0 with an empty list.
uint32_t MovieAtom::FindMetadataTracksByHandlerName(const std::string& text, std::vector<size_t>* ranks) const {
    if (!ranks) return 1;
    ranks->clear();
    size_t rank = 0;
    for (const TrackAtom& t : Tracks) {
        if (t.Media.handlerSubtype() != fourcc("meta")) continue;
        // Only the first 511 bytes of the name are searched, so text that lies beyond them or runs
        // across that limit isn't found.
        const std::string name = t.Media.HandlerReference->GetComponentName().substr(0, 511);
        if (name.find(text) != std::string::npos) ranks->push_back(rank);
        // The rank grows for a metadata track whether or not its name matched; otherwise later
        // ranks would no longer line up with n.
        ++rank;
    }
    return 0;
}

uint32_t MovieAtom::GetSoundTrackCount(uint32_t* count) const {
    if (!count) return 1;
    *count = 0;
    for (const TrackAtom& t : Tracks)
        if (t.Media.handlerSubtype() == fourcc("soun")) ++*count;
    return 0;
}

// The sample number is passed on unchanged. A missing video track and missing media information
// both give 2.
uint32_t MovieAtom::LookupVideoSample(uint32_t sample, uint64_t* offset, uint32_t* size) const {
    const TrackAtom* t = findTrack(fourcc("vide"));
    if (!t || !t->Media.MediaInformation) return 2;
    return t->Media.MediaInformation->LookupSample(sample, offset, size);
}

// A sound track that doesn't exist gives 1, while one without media information gives 2, so a
// caller stepping n upward can tell the end of the tracks from an incomplete track.
uint32_t MovieAtom::GetSoundChunk(size_t n, uint32_t chunk, uint64_t* offset, uint64_t* bytes, uint32_t* firstSample,
                                  std::vector<uint32_t>* sizes) const {
    const TrackAtom* t = findTrack(fourcc("soun"), n);
    if (!t) return 1;
    if (!t->Media.MediaInformation) return 2;
    return t->Media.MediaInformation->ReadChunkLayoutFrom(chunk, offset, bytes, firstSample, sizes);
}

// Unlike the sound lookups, this gives 2 for a missing track as well as for missing media
// information.
uint32_t MovieAtom::GetMetadataSample(size_t n, uint32_t sample, uint64_t* offset, uint32_t* size) const {
    const TrackAtom* t = findTrack(fourcc("meta"), n);
    if (!t || !t->Media.MediaInformation) return 2;
    return t->Media.MediaInformation->LookupSample(sample, offset, size);
}

// A null pointer and a missing track both give 1. The caller's rate is written only on success.
uint32_t MovieAtom::GetSoundSampleRate(size_t n, double* rate) const {
    if (!rate) return 1;
    size_t index = 0;
    if (findSoundTrack(n, &index) != 0) return 1;
    const TrackAtom* t = &Tracks[index];
    if (!t->Media.MediaInformation) return 2;
    uint32_t fixed = 0;
    // The rate comes as fixed point with 16 fraction bits: 3145728000 becomes 48000.0. The step
    // through float keeps about 24 significant bits, so the lowest fraction bits may be rounded.
    if (uint32_t s = t->Media.MediaInformation->GetSampleRate(&fixed)) return s;
    *rate = double(float(fixed) / 65536.0f);
    return 0;
}

// Reports the media time of the first edit only. A track with no edit atom succeeds with 0, an
// edit atom without a list gives 2, and an empty list gives 1. The output is set to 0 before these
// checks, so it is defined after every outcome except a null pointer.
uint32_t TrackAtom::GetEditMediaTime(int64_t* time) const {
    if (!time) return 1;
    *time = 0;
    if (!Edit) return 0;
    if (!Edit->EditList) return 2;
    if (Edit->EditList->Entries.empty()) return 1;
    *time = Edit->EditList->Entries.front().MediaTime;
    return 0;
}

// The frame duration is an average, the media duration divided by the sample count with the
// remainder dropped. A duration of 100100 over 100 samples gives 1001, in units of the time scale.
// Either output may be null if it isn't wanted.
uint32_t TrackAtom::GetFrameDurationAndTimeScale(uint32_t* frameDuration, uint32_t* timeScale) const {
    if (!Media.MediaInformation || !Media.MediaInformation->SampleTable) return 2;
    const uint32_t count = Media.MediaInformation->SampleTable->GetSampleCount();
    // Guards the division below against a track without samples.
    if (count == 0) return 2;
    if (frameDuration) *frameDuration = uint32_t(Media.MediaHeader.Duration / count);
    if (timeScale) *timeScale = Media.MediaHeader.TimeScale;
    return 0;
}

// The time is set to 0 before the track is looked up, so it is defined even when there is no video
// track and 2 is returned.
uint32_t MovieAtom::GetVideoEditMediaTime(int64_t* time) const {
    if (!time) return 1;
    *time = 0;
    const TrackAtom* t = findTrack(fourcc("vide"));
    return t ? t->GetEditMediaTime(time) : 2;
}

// Null stands for any gap on the way down: no video track, no media information, no sample table
// or no matching entry. The description belongs to the movie and must not be used after it is
// gone.
const VideoSampleDescription* MovieAtom::videoDescription() const {
    const TrackAtom* t = findTrack(fourcc("vide"));
    if (!t || !t->Media.MediaInformation || !t->Media.MediaInformation->SampleTable) return nullptr;
    return t->Media.MediaInformation->SampleTable->SampleDescription.entry<VideoSampleDescription>();
}

uint32_t MovieAtom::GetVideoDataFormat(uint32_t* format) const {
    const TrackAtom* t = findTrack(fourcc("vide"));
    if (!t || !t->Media.MediaInformation) return 2;
    return t->Media.MediaInformation->GetDataFormat(format);
}

uint32_t MovieAtom::GetVideoMediaDuration(uint64_t* duration) const {
    const TrackAtom* t = findTrack(fourcc("vide"));
    // The track is checked before the pointer, so a movie without video gives 2 even when duration
    // is null.
    if (!t) return 2;
    if (!duration) return 1;
    *duration = t->Media.MediaHeader.Duration;
    return 0;
}

uint32_t MovieAtom::GetVideoFrameDurationAndTimeScale(uint32_t* frameDuration, uint32_t* timeScale) const {
    const TrackAtom* t = findTrack(fourcc("vide"));
    return t ? t->GetFrameDurationAndTimeScale(frameDuration, timeScale) : 2;
}

uint32_t MovieAtom::GetVideoExtensionPayload(uint32_t type, uint8_t* buffer, uint64_t capacity,
                                             uint64_t* length) const {
    const TrackAtom* t = findTrack(fourcc("vide"));
    if (!t || !t->Media.MediaInformation) return 2;
    return t->Media.MediaInformation->GetExtensionPayload(type, buffer, capacity, length);
}

// There is no track number here, so unlike the other sound queries it can't reach a later sound
// track.
uint32_t MovieAtom::GetSoundExtensionPayload(uint32_t type, uint8_t* buffer, uint64_t capacity,
                                             uint64_t* length) const {
    const TrackAtom* t = findTrack(fourcc("soun"));
    if (!t || !t->Media.MediaInformation) return 2;
    return t->Media.MediaInformation->GetSoundExtensionPayload(type, buffer, capacity, length);
}

uint32_t MovieAtom::GetSoundDataFormat(size_t n, uint32_t* format) const {
    const TrackAtom* t = findTrack(fourcc("soun"), n);
    if (!t) return 1;
    if (!t->Media.MediaInformation) return 2;
    return t->Media.MediaInformation->GetDataFormat(format);
}

uint32_t MovieAtom::LookupSoundSample(size_t n, uint32_t sample, uint64_t* offset, uint32_t* size) const {
    const TrackAtom* t = findTrack(fourcc("soun"), n);
    if (!t) return 1;
    if (!t->Media.MediaInformation) return 2;
    return t->Media.MediaInformation->LookupSoundSample(sample, offset, size);
}

// Copies the raw fixed-point words from the track header without scaling;
// QuickTimeFileGetVideoMatrix turns them into doubles.
uint32_t MovieAtom::GetVideoMatrix(uint32_t matrix[9]) const {
    if (!matrix) return 1;
    const TrackAtom* t = findTrack(fourcc("vide"));
    if (!t) return 2;
    for (int i = 0; i < 9; ++i) matrix[i] = t->TrackHeader.Matrix[i];
    return 0;
}

// The offset counts from the start of the movie atom, so a caller that patches the file has to add
// the atom's own position. A header offset of 0 marks a header that was not read from a file, and
// gives 2 because there is nothing to patch.
uint32_t MovieAtom::GetVideoMatrixOffset(uint64_t* offset) const {
    if (!offset) return 1;
    const TrackAtom* t = findTrack(fourcc("vide"));
    if (!t || t->TrackHeader.offset() == 0) return 2;
    *offset = uint64_t(t->TrackHeader.offset()) + t->TrackHeader.matrixFieldOffset();
    return 0;
}

// ---- the first video track's tables and description ----

namespace {
// Null covers both a missing video track and missing media information. The pointer is not const
// even though the movie is, because a const smart pointer still gives access to a changeable
// object. The setters below need that, and the const getters put const back themselves.
MediaInformationAtom* videoInfo(const MovieAtom& m) {
    const TrackAtom* t = m.findTrack(fourcc("vide"));
    return t ? t->Media.MediaInformation.get() : nullptr;
}
}  // namespace

// Without video media information this returns 0 and doesn't touch the caller's set, so the set
// should start out in a known state. The getters for composition offsets, dependencies and
// time-to-sample follow the same rule.
uint32_t MovieAtom::GetVideoSyncSamples(std::set<uint32_t>* samples) const {
    const MediaInformationAtom* i = videoInfo(*this);
    return i ? i->GetSyncSamples(samples) : 0;
}

// With no video media information there is nowhere to store the samples, and the call returns 0
// without doing anything. The three table setters below act alike.
uint32_t MovieAtom::SetVideoSyncSamples(const std::vector<uint32_t>& samples) {
    MediaInformationAtom* i = videoInfo(*this);
    return i ? i->SetSyncSamples(samples) : 0;
}

uint32_t MovieAtom::GetVideoCompositionOffsets(
    std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>* entries) const {
    const MediaInformationAtom* i = videoInfo(*this);
    return i ? i->GetCompositionOffsets(entries) : 0;
}

uint32_t MovieAtom::SetVideoCompositionOffsets(
    const std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>& entries) {
    MediaInformationAtom* i = videoInfo(*this);
    return i ? i->SetCompositionOffsets(entries) : 0;
}

uint32_t MovieAtom::GetVideoSampleDependencies(std::vector<uint8_t>* bytes) const {
    const MediaInformationAtom* i = videoInfo(*this);
    return i ? i->GetSampleDependencies(bytes) : 0;
}

uint32_t MovieAtom::SetVideoSampleDependencies(const std::vector<uint8_t>& bytes) {
    MediaInformationAtom* i = videoInfo(*this);
    return i ? i->SetSampleDependencies(bytes) : 0;
}

uint32_t MovieAtom::GetVideoTimeToSample(std::vector<TimeToSampleAtom::TimeToSampleTableEntry>* entries) const {
    const MediaInformationAtom* i = videoInfo(*this);
    return i ? i->GetTimeToSample(entries) : 0;
}

uint32_t MovieAtom::SetVideoTimeToSample(const std::vector<TimeToSampleAtom::TimeToSampleTableEntry>& entries) {
    MediaInformationAtom* i = videoInfo(*this);
    return i ? i->SetTimeToSample(entries) : 0;
}

// From here on a missing video track or missing media information gives 2 instead of 0, because a
// single value has no empty form to stand for it.
uint32_t MovieAtom::GetVideoColorParameterType(uint32_t* type) const {
    const MediaInformationAtom* i = videoInfo(*this);
    return i ? i->GetColorParameterType(type) : 2;
}

uint32_t MovieAtom::SetVideoColorParameterType(uint32_t type) {
    MediaInformationAtom* i = videoInfo(*this);
    return i ? i->SetColorParameterType(type) : 2;
}

uint32_t MovieAtom::GetVideoPixelAspect(uint32_t* horizontal, uint32_t* vertical) const {
    const MediaInformationAtom* i = videoInfo(*this);
    return i ? i->GetPixelAspect(horizontal, vertical) : 2;
}

uint32_t MovieAtom::GetVideoSampleCount(uint32_t* count) const {
    const MediaInformationAtom* i = videoInfo(*this);
    return i ? i->GetSampleCount(count) : 2;
}

namespace {
// The first video description with the status rules of the description getters.
const VideoSampleDescription* videoEntry(const MovieAtom& m, uint32_t* status) {
    const TrackAtom* t = m.findTrack(fourcc("vide"));
    *status = 2;
    if (!t || !t->Media.MediaInformation) return nullptr;
    // The cast tells media information of another kind from information that is missing: the first
    // gives 10, the second 2. A missing table or description further down keeps the 2 set at the
    // start.
    if (!dynamic_cast<const VideoMediaInformationAtom*>(t->Media.MediaInformation.get())) {
        *status = 10;
        return nullptr;
    }
    const SampleTableAtom* table = t->Media.MediaInformation->SampleTable.get();
    const auto* d = table ? table->SampleDescription.entry<VideoSampleDescription>() : nullptr;
    if (d) *status = 0;
    return d;
}
}  // namespace

// Width and height may each be null, so a caller can ask for just one of them.
uint32_t MovieAtom::GetVideoDimensions(uint32_t* width, uint32_t* height) const {
    uint32_t status = 0;
    const VideoSampleDescription* d = videoEntry(*this, &status);
    if (!d) return status;
    if (width) *width = d->Width;
    if (height) *height = d->Height;
    return 0;
}

uint32_t MovieAtom::GetVideoVendor(uint32_t* vendor) const {
    uint32_t status = 0;
    const VideoSampleDescription* d = videoEntry(*this, &status);
    if (!d) return status;
    // The description is looked up first, so its status wins over the 1 for a null pointer. The
    // version, compressor name and depth getters keep the same order.
    if (!vendor) return 1;
    *vendor = d->Vendor;
    return 0;
}

uint32_t MovieAtom::GetVideoDescriptionVersion(uint16_t* version) const {
    uint32_t status = 0;
    const VideoSampleDescription* d = videoEntry(*this, &status);
    if (!d) return status;
    if (!version) return 1;
    *version = d->Version;
    return 0;
}

// The caller must supply room for 32 bytes, since the array size in the parameter isn't enforced
// by the language.
uint32_t MovieAtom::GetVideoCompressorName(char name[32]) const {
    uint32_t status = 0;
    const VideoSampleDescription* d = videoEntry(*this, &status);
    if (!d) return status;
    if (!name) return 1;
    std::memset(name, 0, 32);
    const std::string text = d->compressorName();
    // At most 31 bytes are copied into the cleared buffer, so the last byte stays zero and ends
    // the string. A name of 40 bytes is cut to its first 31.
    std::memcpy(name, text.data(), std::min<size_t>(text.size(), 31));
    return 0;
}

uint32_t MovieAtom::GetVideoDepth(uint16_t* depth) const {
    uint32_t status = 0;
    const VideoSampleDescription* d = videoEntry(*this, &status);
    if (!d) return status;
    if (!depth) return 1;
    *depth = d->Depth;
    return 0;
}

// Only the choice of track happens here, with 1 for no such sound track and 2 for one without
// media information; the chunk arithmetic is left to the media information.
uint32_t MovieAtom::LookupSoundPcmSampleChunk(size_t n, uint32_t sample, uint64_t* chunkOffset, uint64_t* chunkBytes,
                                              uint64_t* offsetInChunk, uint32_t* bytesPerFrame) const {
    const TrackAtom* t = findTrack(fourcc("soun"), n);
    if (!t) return 1;
    if (!t->Media.MediaInformation) return 2;
    return t->Media.MediaInformation->LookupPcmSampleChunk(sample, chunkOffset, chunkBytes, offsetInChunk,
                                                           bytesPerFrame);
}

}  // namespace TessarinQuickTime64Atom
