/*
 * Answers questions about one movie file from an atom tree that is parsed in one go at opening.
 * Open and OpenFile both drop the previous state with Close and build a new tree in loadFrom. A
 * getter checks its output pointers, finds a track or a user-data atom in that tree and copies a
 * value out. The file itself is read again only for the timecode sample, so it has to stay open
 * after loading. Field of view, media type and Lumitags each have two possible sources, tried in a
 * fixed order. The Lumitag getters also change members, which is why they are not const.
 */
#include "app-desktop/mediaservice/zemi/media_metadata.h"

#include <algorithm>
#include <cstring>

#include "quicktime/camera_models.h"
#include "quicktime/file_io.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/sync_file_reader.h"
#include "quicktime/timecode.h"
#include "sdk-core/gcore/logger.h"
#include "zemi_internal.h"

using namespace TessarinQuickTime64Atom;

namespace {

// These match the codes named in the header. GetMediaType returns its extra codes 11 and 12 as
// plain numbers.
constexpr int kOk = 0;
constexpr int kNoOutput = 3;
constexpr int kUnavailable = 7;
// Returned when the firmware text has fewer than three characters, so that no version can be read
// from its third character on.
constexpr int kNoFirmware = 13;

// Only the first sample description counts. A missing track, missing media information and a
// description of another class all come back as null, so callers need a single test.
const VideoSampleDescription* videoDescription(const TrackAtom* t) {
    if (!t || !t->Media.MediaInformation) return nullptr;
    return dynamic_cast<const VideoSampleDescription*>(t->Media.MediaInformation->firstDescription());
}

// An absent atom and an empty payload look the same to the caller: null with length 0. The pointer
// leads into the atom's own bytes, so it dies with the movie tree that holds the atom.
const uint8_t* payloadOf(const KavexPayloadAtom* a, size_t* length) {
    if (!a) {
        *length = 0;
        return nullptr;
    }
    *length = a->payload().size();
    return a->payload().empty() ? nullptr : a->payload().data();
}

// Reads past the end give 0 instead of failing. With a 14-byte payload, be16at at offset 12 still
// reads two bytes, while offset 14 gives 0.
uint32_t be32at(const std::vector<uint8_t>& p, size_t at) { return at + 4 <= p.size() ? zemi_detail::readBe32(&p[at]) : 0; }
uint16_t be16at(const std::vector<uint8_t>& p, size_t at) { return at + 2 <= p.size() ? uint16_t(p[at] << 8 | p[at + 1]) : 0; }

}  // namespace


// m_movie is never null: it is set here, and loadFrom only ever swaps in another MovieAtom. The
// getters rely on this and dereference it unchecked, even before any file is opened.
KXMediaFileReaderMOV::KXMediaFileReaderMOV() : m_movie(new MovieAtom) {}
KXMediaFileReaderMOV::~KXMediaFileReaderMOV() { Close(); }

int KXMediaFileReaderMOV::Open(const std::string& path) {
    // Closing comes first because it resets m_ownedFile. Its result is ignored, so trouble with
    // the old file does not stop the new one from opening.
    Close();
    m_ownedFile.reset(new FileIO);
    if (m_ownedFile->Open(path) != 0) {
        m_ownedFile.reset();
        return kUnavailable;
    }
    // The file stays held after loading, because GetTimecode reads a sample through it later.
    return loadFrom(m_ownedFile.get(), path);
}

int KXMediaFileReaderMOV::OpenFile(FileIO* file) {
    // Tested before Close, so a call without a file leaves the current movie and file as they
    // were.
    if (!file) return kNoOutput;
    Close();
    return loadFrom(file, "an open file");
}

// The movie is loaded by this library's own loader over the FileIO rather than
// the player's file reader: the zemi library is built into three services on
// the atom library alone, the import engine's reader has no such load, and
// this one bounds the 'moov' by the file size and 512 MiB against hostile
// files. It walks as the player's does: 16-byte headers from offset 0, the
// first atom one of the five first types, the whole 'moov' read and parsed,
// any failure 7.
int KXMediaFileReaderMOV::loadFrom(FileIO* file, const std::string& name) {
    m_file = file;
    // Replacing the tree destroys the old one, and with it every payload pointer handed out from
    // it.
    m_movie.reset(new MovieAtom);
    if (uint32_t s = zemi_detail::loadMovie(m_file, m_movie.get())) {
        // The loader's own status, which the 7 answered does not carry.
        KX_LOG_NOISE("KXMediaFileReaderMOV::Open: %s has no readable movie (0x%x)\n", name.c_str(), s);
        m_movie.reset(new MovieAtom);  // getters answer from an empty movie
        return kUnavailable;
    }
    return kOk;
}

// The owned file is closed before it is released so that its status can be reported. A failed
// close gives 7, but the members are reset all the same. A second call finds no owned file and
// returns 0. The movie tree is left in place, so getters that need no file go on answering from it
// until the next load.
int KXMediaFileReaderMOV::Close() {
    // The caller's file (OpenFile) stays open; the reader's own is closed here.
    const bool closed = !m_ownedFile || m_ownedFile->Close() == 0;
    // GetTimecode tests this pointer, so after Close it answers 7 instead of reading through a
    // file that is gone.
    m_file = nullptr;
    m_ownedFile.reset();
    // A reader opened again reads the new file's Lumitags instead of answering the last file's.
    m_lumitagsTried = false;
    m_lumitagsUnusable = false;
    return closed ? kOk : kUnavailable;
}

const TrackAtom* KXMediaFileReaderMOV::videoTrack() const { return m_movie->findTrack(fourcc("vide")); }
// Sound track n counted as the movie's own look-up counts it, the player's
// audio-track list's order. The player's file reader is not asked: this
// library and its fuzz target are built on the atom library alone.
const TrackAtom* KXMediaFileReaderMOV::soundTrack(size_t n) const {
    size_t index = 0;
    // The index is checked against the track list as well, so a look-up that succeeds with a bad
    // index cannot lead outside the vector.
    if (m_movie->findSoundTrack(n, &index) != 0 || index >= m_movie->Tracks.size()) return nullptr;
    return &m_movie->Tracks[index];
}
const UserDataAtom* KXMediaFileReaderMOV::userData() const { return m_movie->UserData.get(); }

const TrackAtom* KXMediaFileReaderMOV::timecodeTrack() const {
    size_t index = 0;
    if (m_movie->GetTimecodeTrackIndex(&index) != 0 || index >= m_movie->Tracks.size()) return nullptr;
    return &m_movie->Tracks[index];
}

namespace {
// Any track of the kind whose sample size table has an entry.
bool anyTrackHasSamples(const MovieAtom& movie, uint32_t kind) {
    // The loop has no bound of its own; it ends when findTrack has no n-th track of the kind left
    // and returns null.
    for (size_t n = 0;; ++n) {
        const TrackAtom* t = movie.findTrack(kind, n);
        if (!t) return false;
        if (t->Media.MediaInformation && t->Media.MediaInformation->HasSamples()) return true;
    }
}
}  // namespace

// Looks through all video tracks, whereas the other video getters answer from videoTrack() alone.
// True here therefore does not promise that GetFrameCount finds a frame.
bool KXMediaFileReaderMOV::HasVideoSamples() const { return anyTrackHasSamples(*m_movie, fourcc("vide")); }

bool KXMediaFileReaderMOV::HasSoundSamples() const { return anyTrackHasSamples(*m_movie, fourcc("soun")); }

// Compares the shortest and longest sample durations in the time-to-sample table. A spread of one
// tick still counts as constant, which allows for rounding: 1001 and 1002 give true, 1001 and 1003
// give false. With no track or no readable table the answer is true, but a table that is present
// and empty gives false.
bool KXMediaFileReaderMOV::IsConstantFrameRate() const {
    const TrackAtom* t = videoTrack();
    if (!t || !t->Media.MediaInformation) return true;
    std::vector<TimeToSampleAtom::TimeToSampleTableEntry> table;
    if (t->Media.MediaInformation->GetTimeToSample(&table) != 0) return true;
    if (table.empty()) return false;
    // Starting from the opposite extremes makes the first entry set both values. The empty table
    // has to be ruled out before this, or hi - lo would wrap around.
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const auto& e : table) {
        lo = std::min(lo, e.SampleDuration);
        hi = std::max(hi, e.SampleDuration);
    }
    return hi - lo < 2;
}

int KXMediaFileReaderMOV::GetVideoCodec(uint32_t* format) const {
    if (!format) return kNoOutput;
    const VideoSampleDescription* d = videoDescription(videoTrack());
    if (!d) return kUnavailable;
    *format = d->DataFormat;
    return kOk;
}

int KXMediaFileReaderMOV::GetDimensions(uint32_t* width, uint32_t* height) const {
    if (!width || !height) return kNoOutput;
    const VideoSampleDescription* d = videoDescription(videoTrack());
    if (!d) return kUnavailable;
    *width = d->Width;
    *height = d->Height;
    return kOk;
}

int KXMediaFileReaderMOV::GetFrameCount(uint32_t* count) const {
    if (!count) return kNoOutput;
    const TrackAtom* t = videoTrack();
    if (!t || !t->Media.MediaInformation || t->Media.MediaInformation->GetSampleCount(count) != 0) return kUnavailable;
    return kOk;
}

// The frame duration is an average: the media duration divided by the sample count, cut to whole
// ticks. 30030 ticks over 30 frames give 1001.
int KXMediaFileReaderMOV::GetFrameDuration(uint32_t* duration, uint32_t* timeScale) const {
    if (!duration || !timeScale) return kNoOutput;
    uint32_t n = 0;
    if (int s = GetFrameCount(&n)) return s;
    if (n == 0) return kUnavailable;
    // Not tested for null again, because GetFrameCount has just succeeded on the same track.
    const TrackAtom* t = videoTrack();
    *duration = uint32_t(t->Media.MediaHeader.Duration / n);
    *timeScale = t->Media.MediaHeader.TimeScale;
    return kOk;
}

// Built from the truncated frame duration, so it can fall a little short of the media header's
// length. With 1000 ticks, 3 frames and a time scale of 1000, a frame lasts 333 ticks and the
// result is 0.999 seconds, not 1. A media duration shorter than its frame count makes the frame
// duration 0, and the answer is then 0 seconds with success.
int KXMediaFileReaderMOV::GetDuration(double* seconds) const {
    if (!seconds) return kNoOutput;
    *seconds = 0;
    uint32_t duration = 0, scale = 0, n = 0;
    if (int s = GetFrameDuration(&duration, &scale)) return s;
    // The status can be ignored: GetFrameDuration has already obtained this count successfully.
    GetFrameCount(&n);
    // Guarded divisors: no duration rather than a division by zero.
    if (duration == 0 || scale == 0) return kOk;
    *seconds = double(n) / (double(scale) / double(duration));
    return kOk;
}

int KXMediaFileReaderMOV::GetPixelAspectRatio(uint32_t* h, uint32_t* v) const {
    if (!h || !v) return kNoOutput;
    const VideoSampleDescription* d = videoDescription(videoTrack());
    // A missing description is a failure, but a description without a pixel aspect atom is not: it
    // means square pixels, 1 to 1.
    if (!d) return kUnavailable;
    *h = d->PixelAspect ? d->PixelAspect->HorizontalSpacing : 1;
    *v = d->PixelAspect ? d->PixelAspect->VerticalSpacing : 1;
    return kOk;
}

// Gives zero-based frame numbers. Without a video track or a sample table the set is empty and the
// call still succeeds, so callers cannot tell that case from the status.
int KXMediaFileReaderMOV::GetKeyFrames(std::set<uint32_t>* frames) const {
    if (!frames) return kNoOutput;
    frames->clear();
    const TrackAtom* t = videoTrack();
    if (!t || !t->Media.MediaInformation || !t->Media.MediaInformation->SampleTable) return kOk;
    std::set<uint32_t> sync;
    // Sync sample tables count from 1, so entries 1, 16 and 31 become frames 0, 15 and 30. An
    // entry of 0 is not a valid sample number and is skipped, since subtracting 1 would wrap it to
    // the largest value.
    if (t->Media.MediaInformation->GetSyncSamples(&sync) == 0) {
        for (uint32_t s : sync)
            if (s > 0) frames->insert(s - 1);
        return kOk;
    }
    // In QuickTime a track without a sync sample table has only key frames, so all frame numbers
    // are listed.
    uint32_t n = 0;
    t->Media.MediaInformation->GetSampleCount(&n);
    for (uint32_t i = 0; i < n; ++i) frames->insert(i);
    return kOk;
}

int KXMediaFileReaderMOV::GetVideoVendor(uint32_t* vendor) const {
    if (!vendor) return kNoOutput;
    const VideoSampleDescription* d = videoDescription(videoTrack());
    if (!d) return kUnavailable;
    *vendor = d->Vendor;
    return kOk;
}

int KXMediaFileReaderMOV::GetVideoVersion(uint16_t* version) const {
    if (!version) return kNoOutput;
    const VideoSampleDescription* d = videoDescription(videoTrack());
    if (!d) return kUnavailable;
    *version = d->Version;
    return kOk;
}

int KXMediaFileReaderMOV::GetVideoEditMediaTime(int64_t* time) const {
    // The time is set to 0 before the look-up, so it has a defined value even when 7 is returned.
    if (!time) return kNoOutput;
    *time = 0;
    const TrackAtom* t = videoTrack();
    if (!t) return kUnavailable;
    return t->GetEditMediaTime(time) == 0 ? kOk : kUnavailable;
}

int KXMediaFileReaderMOV::GetVideoExtensionData(uint32_t type, uint8_t* buffer, size_t bufferSize,
                                                size_t* length) const {
    // The buffer must not be null even when bufferSize is 0 and only the length is wanted.
    if (!buffer || !length) return kNoOutput;
    *length = 0;
    const TrackAtom* t = videoTrack();
    if (!t || !t->Media.MediaInformation) return kUnavailable;
    uint64_t got = 0;
    // A size of 0 asks for the length only.
    if (t->Media.MediaInformation->GetExtensionPayload(type, bufferSize ? buffer : nullptr, bufferSize, &got) != 0)
        return kUnavailable;
    *length = size_t(got);
    return kOk;
}

int KXMediaFileReaderMOV::GetCompressorName(char name[32]) const {
    if (!name) return kNoOutput;
    std::memset(name, 0, 32);
    const VideoSampleDescription* d = videoDescription(videoTrack());
    if (!d) return kUnavailable;
    // The field is a length byte followed by the characters. At most 31 are copied into the
    // cleared 32 bytes, so the result ends in a zero even when the length byte claims more.
    const size_t n = std::min<size_t>(d->CompressorName[0], 31);
    std::memcpy(name, d->CompressorName + 1, n);
    return kOk;
}

int KXMediaFileReaderMOV::GetColorParameters(uint16_t* p, uint16_t* t, uint16_t* m) const {
    if (!p || !t || !m) return kNoOutput;
    const VideoSampleDescription* d = videoDescription(videoTrack());
    if (!d) return kUnavailable;
    *p = d->Color ? d->Color->Primaries : 1;
    *t = d->Color ? d->Color->TransferFunction : 1;
    *m = d->Color ? d->Color->Matrix : 1;
    return kOk;
}

int KXMediaFileReaderMOV::GetVideoDepth(uint16_t* depth) const {
    if (!depth) return kNoOutput;
    const VideoSampleDescription* d = videoDescription(videoTrack());
    if (!d) return kUnavailable;
    *depth = d->Depth;
    return kOk;
}

// ---- the maker's atoms

int KXMediaFileReaderMOV::GetCameraID(const uint8_t** data, size_t* length) const {
    // An absent atom is not an error in the four payload getters of this section. They return 0
    // with a null pointer and length 0, so callers must test the pointer, not the status.
    if (!data || !length) return kNoOutput;
    *data = payloadOf(userData() ? userData()->CameraID.get() : nullptr, length);
    return kOk;
}

int KXMediaFileReaderMOV::GetFieldOfViewData(const uint8_t** data, size_t* length) const {
    if (!data || !length) return kNoOutput;
    *data = payloadOf(userData() ? userData()->CameraFOV.get() : nullptr, length);
    return kOk;
}

int KXMediaFileReaderMOV::GetLensData(const uint8_t** data, size_t* length) const {
    if (!data || !length) return kNoOutput;
    // CameraLens wins over CameraLENS whenever it exists, even with an empty payload. The casts
    // give both branches of the conditional one common pointer type.
    const UserDataAtom* u = userData();
    *data = payloadOf(u ? (u->CameraLens ? static_cast<const KavexPayloadAtom*>(u->CameraLens.get())
                                         : static_cast<const KavexPayloadAtom*>(u->CameraLENS.get()))
                        : nullptr,
                      length);
    return kOk;
}

int KXMediaFileReaderMOV::GetKXMFData(const uint8_t** data, size_t* length) const {
    if (!data || !length) return kNoOutput;
    *data = payloadOf(userData() ? userData()->KXMF.get() : nullptr, length);
    return kOk;
}

// Gives the payload as words together with its size in bytes. Users of the words test the byte
// length before indexing: 8 bytes for words[1], 12 for words[2].
int KXMediaFileReaderMOV::GetSettingsData(std::vector<uint32_t>* words, size_t* byteLength) const {
    if (!words || !byteLength) return kNoOutput;
    words->clear();
    *byteLength = 0;
    const UserDataAtom* u = userData();
    if (u && u->CameraSettings) {
        *words = u->CameraSettings->words();
        *byteLength = u->CameraSettings->payload().size();
    }
    return kOk;
}

int KXMediaFileReaderMOV::GetFirmware(std::string* firmware) const {
    if (!firmware) return kNoOutput;
    firmware->clear();
    if (userData() && userData()->Firmware) *firmware = userData()->Firmware->text();
    return kOk;
}

// Only the low 32 bits of the header's time are kept. A reader without a loaded movie also reports
// success here, with the value of an empty movie header.
int KXMediaFileReaderMOV::GetCreationTime(uint32_t* seconds1904) const {
    if (!seconds1904) return kNoOutput;
    *seconds1904 = uint32_t(m_movie->MovieHeader.CreationTime);
    return kOk;
}

// The camera's own field-of-view atom is asked first and the settings words only when it has no
// bytes. Values 0 to 4 are passed on; anything else becomes -1, still with success.
int KXMediaFileReaderMOV::GetFieldOfView(int* fov) const {
    if (!fov) return kNoOutput;
    *fov = -1;
    size_t length = 0;
    const uint8_t* data = nullptr;
    GetFieldOfViewData(&data, &length);
    if (data && length > 0) {
        *fov = data[0] <= 4 ? data[0] : -1;
        return kOk;
    }
    std::vector<uint32_t> words;
    GetSettingsData(&words, &length);
    // Too few settings bytes leave -1 with success. The firmware is looked at only after this, so
    // 13 means that settings exist but cannot be interpreted.
    if (length < 8) return kOk;
    std::string firmware;
    GetFirmware(&firmware);
    // This also keeps the compare below in range, as std::string::compare throws when its start
    // lies beyond the end.
    if (firmware.size() < 3) return kNoFirmware;
    // The version is the firmware text from its third character, compared as text, and it selects
    // the bit layout. With words[1] equal to 6, a version below "5.0" takes bits 1 and 2 and gives
    // 3. From "5.0" on the low three bits give 6, which is above 4 and ends as -1.
    const uint32_t value = firmware.compare(2, std::string::npos, "5.0") < 0 ? (words[1] >> 1) & 3 : words[1] & 7;
    *fov = value <= 4 ? int(value) : -1;
    return kOk;
}

int KXMediaFileReaderMOV::GetSettingsFlag(int* flag) const {
    if (!flag) return kNoOutput;
    *flag = 0;
    std::string firmware;
    // Here the firmware is tested before the settings, so a file without firmware text gives 13
    // even when it has no settings either.
    GetFirmware(&firmware);
    if (firmware.size() < 3) return kNoFirmware;
    std::vector<uint32_t> words;
    size_t length = 0;
    GetSettingsData(&words, &length);
    // The flag is bit 20 of the second word, so 0x00100000 gives 1. An older version or fewer than
    // 8 bytes leaves 0 with success.
    if (firmware.compare(2, std::string::npos, "5.0") >= 0 && length >= 8) *flag = (words[1] >> 20) & 1;
    return kOk;
}

// Decides from the video handler's name first, then from the presence of any firmware text, then
// from the encoding tool. Without a video track, a handler or a handler name the answer is 7, even
// if the later signs are there.
int KXMediaFileReaderMOV::IsMakerContent(int* maker) const {
    if (!maker) return kNoOutput;
    *maker = 0;
    const TrackAtom* t = videoTrack();
    if (!t || !t->Media.HandlerReference) return kUnavailable;
    // Only the first 63 characters are searched for the maker's name.
    const std::string name = t->Media.HandlerReference->GetComponentName().substr(0, 63);
    if (name.empty()) return kUnavailable;
    if (name.find("Kavex") != std::string::npos) {
        *maker = 1;
        return kOk;
    }
    std::string firmware;
    GetFirmware(&firmware);
    if (!firmware.empty() || toolIsMaker()) *maker = 1;
    return kOk;
}

// The encoding tool of an iTunes-style 'meta' user-data child equals "Kavex".
// Every size is checked against the bytes held; a child below 8 bytes ends a walk.
bool KXMediaFileReaderMOV::toolIsMaker() const {
    const UserDataAtom* u = userData();
    if (!u) return false;
    const UnparsedAtom* meta = nullptr;
    // Only the first 'meta' child is considered; a later one is not tried if this one fails the
    // checks.
    for (const UnparsedAtom& a : u->Layout.unknown())
        if (a.GetType() == fourcc("meta")) {
            meta = &a;
            break;
        }
    if (!meta) return false;
    const std::vector<uint8_t>& p = meta->payload();
    auto typeAt = [&](size_t at, const char* t) { return at + 4 <= p.size() && std::memcmp(&p[at], t, 4) == 0; };
    // Offsets count from the start of the 'meta' payload: 4 bytes of version and flags, the
    // handler atom's size at 4 and its type at 8, then its version and one more field, with the
    // handler type at 20.
    if (!typeAt(8, "hdlr") || !typeAt(20, "mdir")) return false;
    size_t ilst = 0;
    // The handler atom varies in length, so the item list is found by searching for its type byte
    // by byte instead of stepping over atoms.
    for (size_t at = 32; at + 4 <= p.size(); ++at)
        if (typeAt(at, "ilst") && at >= 4) {
            ilst = at;
            break;
        }
    if (!ilst) return false;
    const size_t ilstStart = ilst - 4;
    // The size field stands four bytes before the type. The end is clipped to the payload, so an
    // overstated size cannot carry the walk past the bytes held.
    const size_t ilstEnd = std::min<size_t>(p.size(), ilstStart + zemi_detail::readBe32(&p[ilstStart]));
    const char too[4] = {char(0xA9), 't', 'o', 'o'};
    for (size_t at = ilst + 4; at + 8 <= ilstEnd;) {
        const size_t size = zemi_detail::readBe32(&p[at]);
        // A size below 8 would not get past the item's own header, and 0 would loop for ever. The
        // upper check subtracts instead of adding; the loop condition keeps at below ilstEnd, so
        // the difference cannot wrap.
        if (size < 8 || size > ilstEnd - at) return false;
        if (std::memcmp(&p[at + 4], too, 4) == 0) {
            for (size_t in = at + 8; in + 8 <= at + size;) {
                const size_t inner = zemi_detail::readBe32(&p[in]);
                if (inner < 8 || inner > at + size - in) return false;
                if (typeAt(in + 4, "data")) {
                    // A 'data' atom has an 8-byte header, a 4-byte value type, where 1 is UTF-8
                    // text, and a 4-byte locale. The text starts at 16, so a match for "Kavex" is
                    // exactly 21 bytes long.
                    if (inner < 16 || zemi_detail::readBe32(&p[in + 8]) != 1) return false;
                    return std::string(reinterpret_cast<const char*>(&p[in + 16]), inner - 16) == "Kavex";
                }
                in += inner;
            }
            return false;
        }
        at += size;
    }
    return false;
}

int KXMediaFileReaderMOV::GetCameraModel(std::string* model) const {
    if (!model) return kNoOutput;
    model->clear();
    std::string firmware;
    GetFirmware(&firmware);
    if (firmware.size() < 3) return kNoFirmware;
    cameraModelShortName(firmware, model, nullptr);  // empty for a model the list lacks
    return kOk;
}

int KXMediaFileReaderMOV::GetKURI(uint32_t v[3], uint16_t s[2]) const {
    if (!v || !s) return kNoOutput;
    const UserDataAtom* u = userData();
    if (!u || !u->CameraKURI) {
        // Without the atom the second and third values stay as the caller gave them.
        v[0] = 0;
        s[0] = s[1] = 0;
        return kOk;
    }
    // A payload shorter than the values read gives zeros for what is missing.
    const std::vector<uint8_t>& p = u->CameraKURI->payload();
    // Three 32-bit values at offsets 0, 4 and 8 are followed by two 16-bit ones at 12 and 14. A
    // 14-byte payload therefore fills all but s[1], which becomes 0.
    for (int i = 0; i < 3; ++i) v[i] = be32at(p, 4 * i);
    s[0] = be16at(p, 12);
    s[1] = be16at(p, 14);
    return kOk;
}

int KXMediaFileReaderMOV::GetKUSI(uint32_t v[3], uint16_t* s) const {
    if (!v || !s) return kNoOutput;
    const UserDataAtom* u = userData();
    // As in GetKURI, v[1] and v[2] keep the caller's values when the atom is absent, and the call
    // succeeds.
    if (!u || !u->CameraKUSI) {
        v[0] = 0;
        *s = 0;
        return kOk;
    }
    const std::vector<uint8_t>& p = u->CameraKUSI->payload();
    for (int i = 0; i < 3; ++i) v[i] = be32at(p, 4 * i);
    *s = be16at(p, 12);
    return kOk;
}

// The settings words are preferred and the metadata block is the fallback. When neither gives a
// kind, the status tells why: 11 if the settings were shorter than 12 bytes, 0 with kind 0 if they
// were long enough but held no known value.
int KXMediaFileReaderMOV::GetMediaType(int* kind) const {
    if (!kind) return kNoOutput;
    *kind = 0;
    int result = 0;
    std::vector<uint32_t> words;
    size_t length = 0;
    GetSettingsData(&words, &length);
    if (length >= 12) {
        static const int kFromSettings[4] = {2, 5, 11, 6};
        // The low four bits of the third word index the table, so 0x21 selects entry 1 and gives
        // kind 5. Values from 4 up go on to the metadata block.
        const uint32_t low = words[2] & 0xF;
        if (low < 4) {
            *kind = kFromSettings[low];
            return kOk;
        }
    } else {
        result = 11;
    }
    const uint8_t* data = nullptr;
    // From here on length is the size of the block, no longer that of the settings.
    GetKXMFData(&data, &length);
    if (!data) return result;
    KXMFMediaTypeParser parser;
    // A malformed block counts as no block: the status kept from the settings step is returned,
    // not the parser's own.
    if (parser.Parse(data, length) != 0) return result;
    if (!parser.IsReady()) return 12;
    *kind = parser.kind();
    return kOk;
}

// ---- Lumitags

int KXMediaFileReaderMOV::GetLumitagCount(uint32_t* count) {
    if (!count) return kNoOutput;
    *count = 0;
    if (!m_lumitagsUnusable && !m_lumitagsTried) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        GetKXMFData(&data, &length);
        if (data) {
            // Set only when there is block data, so a file without a block goes to the user-data
            // atom on each call.
            m_lumitagsTried = true;
            if (!m_lumitags.IsReady() && m_lumitags.Parse(data, length) != 0) m_lumitagsUnusable = true;
        }
    }
    if (m_lumitagsTried && !m_lumitagsUnusable) {
        m_lumitags.GetCount(count);
        if (*count > 0) return kOk;
        // A block that lists no Lumitags is given up until Close, and the count then comes from
        // the user-data atom instead.
        m_lumitagsUnusable = true;
    }
    const UserDataAtom* u = userData();
    // The stored count is clamped to the slots the atom really has, so an overstated count cannot
    // make callers ask for slots outside the array.
    if (!u || !u->LumitagTags) return kUnavailable;
    *count = std::min<uint32_t>(u->LumitagTags->Count, KavexLumitagTagAtom::kSlots);
    return kOk;
}

int KXMediaFileReaderMOV::GetLumitag(uint32_t index, uint32_t* time) {
    if (!time) return kNoOutput;
    *time = 0;
    uint32_t count = 0;
    // Called for its side effect: it parses the block if needed and settles which source answers.
    // The count itself is not used.
    GetLumitagCount(&count);
    if (m_lumitagsTried && !m_lumitagsUnusable) {
        if (m_lumitags.GetTime(index, time) == 0) return kOk;
        m_lumitagsUnusable = true;
    }
    const UserDataAtom* u = userData();
    if (!u || !u->LumitagTags) return kUnavailable;
    const uint32_t slot = index & 0xFF;
    if (slot >= std::min<uint32_t>(u->LumitagTags->Count, KavexLumitagTagAtom::kSlots)) return kUnavailable;
    *time = u->LumitagTags->Times[slot];
    return kOk;
}

// ---- sound

int KXMediaFileReaderMOV::GetSoundTrackCount(uint32_t* count) const {
    if (!count) return kNoOutput;
    return m_movie->GetSoundTrackCount(count) == 0 ? kOk : kUnavailable;
}

int KXMediaFileReaderMOV::GetSoundChannelCount(size_t n, uint32_t* channels) const {
    if (!channels) return kNoOutput;
    const TrackAtom* t = soundTrack(n);
    if (!t || !t->Media.MediaInformation || t->Media.MediaInformation->GetChannelCount(channels) != 0)
        return kUnavailable;
    return kOk;
}

int KXMediaFileReaderMOV::GetSoundSampleRate(size_t n, uint32_t* rate) const {
    if (!rate) return kNoOutput;
    double hz = 0;
    if (m_movie->GetSoundSampleRate(n, &hz) != 0) return kUnavailable;
    *rate = uint32_t(float(hz));
    return kOk;
}

int KXMediaFileReaderMOV::GetSoundFormat(size_t n, uint32_t* format) const {
    if (!format) return kNoOutput;
    const TrackAtom* t = soundTrack(n);
    if (!t || !t->Media.MediaInformation || t->Media.MediaInformation->GetDataFormat(format) != 0) return kUnavailable;
    return kOk;
}

// The sound counterpart of videoDescription: null for a missing track, missing media information
// or a first description of another class.
static const SoundSampleDescription* soundDescriptionOf(const TrackAtom* t) {
    if (!t || !t->Media.MediaInformation) return nullptr;
    return dynamic_cast<const SoundSampleDescription*>(t->Media.MediaInformation->firstDescription());
}

int KXMediaFileReaderMOV::GetSoundBytesPerPacket(size_t n, uint32_t* bytes) const {
    if (!bytes) return kNoOutput;
    const SoundSampleDescription* d = soundDescriptionOf(soundTrack(n));
    if (!d) return kUnavailable;
    // Version 2 descriptions have their own packet size field. In the others a packet size of 0 is
    // replaced by channels times bytes per sample, so stereo with 2 bytes per sample gives 4.
    if (d->Version == 2)
        *bytes = d->ConstBytesPerAudioPacket;
    else
        *bytes = d->BytesPerPacket ? d->BytesPerPacket : uint32_t(d->NumberOfChannels) * d->BytesPerSample;
    return kOk;
}

int KXMediaFileReaderMOV::GetSoundSampleSize(size_t n, uint32_t* bits) const {
    if (!bits) return kNoOutput;
    const SoundSampleDescription* d = soundDescriptionOf(soundTrack(n));
    if (!d) return kUnavailable;
    // 'in24' is 24 bits by definition, so the size stated in the description is not consulted.
    if (d->DataFormat == fourcc("in24"))
        *bits = 24;
    else
        *bits = d->Version == 2 ? d->ConstBitsPerChannel : d->SampleSize;
    return kOk;
}

int KXMediaFileReaderMOV::GetSoundBytesPerFrame(size_t n, uint32_t* bytes) const {
    if (!bytes) return kNoOutput;
    const SoundSampleDescription* d = soundDescriptionOf(soundTrack(n));
    // Only version 1 descriptions are asked for this field; versions 0 and 2 give 7.
    if (!d || d->Version != 1) return kUnavailable;
    *bytes = d->BytesPerFrame;
    return kOk;
}

int KXMediaFileReaderMOV::GetSoundByteOrder(size_t n, uint32_t* order) const {
    if (!order) return kNoOutput;
    const SoundSampleDescription* d = soundDescriptionOf(soundTrack(n));
    if (!d) return kUnavailable;
    const uint32_t f = d->DataFormat;
    // The format alone settles the order for 'sowt', 'twos' and 'mp4a'.
    if (f == fourcc("sowt")) {
        *order = 1;
    } else if (f == fourcc("twos") || f == fourcc("mp4a")) {
        *order = 2;
    } else if (f == fourcc("lpcm") || f == fourcc("in24")) {
        // For 'lpcm' and 'in24' the order is taken from the endian atom inside the wave atom, and
        // without it the answer is 7. A stored 2 means big-endian; other values count as
        // little-endian.
        if (!d->Wave || !d->Wave->Endian) return kUnavailable;
        *order = d->Wave->Endian->Endian == 2 ? 2 : 1;
    } else {
        return kUnavailable;
    }
    return kOk;
}

int KXMediaFileReaderMOV::GetSoundDuration(size_t n, uint64_t* duration) const {
    if (!duration) return kNoOutput;
    const TrackAtom* t = soundTrack(n);
    // The duration is in ticks of this track's own media time scale, not in seconds.
    if (!t) return kUnavailable;
    *duration = t->Media.MediaHeader.Duration;
    return kOk;
}

const TrackAtom* KXMediaFileReaderMOV::metadataTrack() const {
    std::vector<size_t> ranks;
    if (m_movie->FindMetadataTracksByHandlerName("Kavex MET", &ranks) != 0 || ranks.size() != 1) return nullptr;
    return m_movie->findTrack(fourcc("meta"));
}

// Looser than metadataTrack(), which wants exactly one match. With two matching tracks this is
// true while the metadata getters answer 7.
bool KXMediaFileReaderMOV::HasMakerMetadataTrack() const {
    std::vector<size_t> ranks;
    return m_movie->FindMetadataTracksByHandlerName("Kavex MET", &ranks) == 0 && !ranks.empty();
}

int KXMediaFileReaderMOV::GetMetadataFrameCount(uint32_t* count) const {
    if (!count) return kNoOutput;
    const TrackAtom* t = metadataTrack();
    if (!t || !t->Media.MediaInformation || t->Media.MediaInformation->GetSampleCount(count) != 0) return kUnavailable;
    return kOk;
}

int KXMediaFileReaderMOV::GetMetadataFrameDuration(uint32_t* duration, uint32_t* timeScale) const {
    if (!duration || !timeScale) return kNoOutput;
    const TrackAtom* t = metadataTrack();
    if (!t) return kUnavailable;
    *duration = 0;
    *timeScale = 0;
    // Read into locals first, so a failed look-up leaves both outputs at 0 and not half filled.
    uint32_t d = 0, s = 0;
    if (t->GetFrameDurationAndTimeScale(&d, &s) != 0) return kUnavailable;
    *duration = d;
    *timeScale = s;
    return kOk;
}

int KXMediaFileReaderMOV::GetMetadataEditMediaTime(int64_t* time) const {
    if (!time) return kNoOutput;
    *time = 0;
    const TrackAtom* t = metadataTrack();
    if (!t) return kUnavailable;
    return t->GetEditMediaTime(time) == 0 ? kOk : kUnavailable;
}

// ---- text

int KXMediaFileReaderMOV::GetTextTrackCount(uint32_t* count) const {
    if (!count) return kNoOutput;
    *count = 0;
    for (const TrackAtom& t : m_movie->Tracks)
        if (t.Media.handlerSubtype() == fourcc("text")) ++*count;
    return kOk;
}

int KXMediaFileReaderMOV::GetTextFrameDuration(size_t n, uint32_t* duration, uint32_t* timeScale) const {
    if (!duration || !timeScale) return kNoOutput;
    const TrackAtom* t = m_movie->findTrack(fourcc("text"), n);
    if (!t || t->GetFrameDurationAndTimeScale(duration, timeScale) != 0) return kUnavailable;
    return kOk;
}

int KXMediaFileReaderMOV::GetTextFrameCount(size_t n, uint32_t* count) const {
    if (!count) return kNoOutput;
    for (size_t i = n; i < m_movie->Tracks.size(); ++i) {
        const TrackAtom& t = m_movie->Tracks[i];
        if (t.Media.handlerSubtype() != fourcc("text")) continue;
        if (!t.Media.MediaInformation || t.Media.MediaInformation->GetSampleCount(count) != 0) return kUnavailable;
        return kOk;
    }
    return kUnavailable;
}

// ---- timecode

int KXMediaFileReaderMOV::timecodeFields(uint32_t* scale, uint32_t* duration, uint8_t* fps, std::string* name) const {
    const TrackAtom* t = timecodeTrack();
    if (!t || !t->Media.MediaInformation) return kUnavailable;
    char text[1024];  // the name is taken up to 1024 characters
    if (t->Media.MediaInformation->GetTimecodeInfo(scale, duration, fps, text, sizeof text) != 0) return kUnavailable;
    // strnlen stops at the end of the buffer, so a name that fills it without a closing zero is
    // still read within bounds.
    if (name) name->assign(text, strnlen(text, sizeof text));
    return kOk;
}

int KXMediaFileReaderMOV::GetTimecodeTimeScale(uint32_t* scale) const {
    if (!scale) return kNoOutput;
    uint32_t d = 0;
    uint8_t f = 0;
    std::string n;
    return timecodeFields(scale, &d, &f, &n);
}

int KXMediaFileReaderMOV::GetTimecodeFrameDuration(uint32_t* duration) const {
    if (!duration) return kNoOutput;
    uint32_t s = 0;
    uint8_t f = 0;
    std::string n;
    return timecodeFields(&s, duration, &f, &n);
}

int KXMediaFileReaderMOV::GetTimecodeFrameRate(uint32_t* fps) const {
    if (!fps) return kNoOutput;
    uint32_t s = 0, d = 0;
    uint8_t f = 0;
    std::string n;
    // The rate is fetched as one byte and widened for the caller. The output is written whatever
    // the status, so check the return value before using it.
    int rc = timecodeFields(&s, &d, &f, &n);
    *fps = f;
    return rc;
}

// Turns the frame number stored in the first timecode sample into hours, minutes, seconds and
// frames. This needs the open file, because the sample lies in the media data and not in the movie
// tree.
int KXMediaFileReaderMOV::GetTimecode(TimecodeInfo* info, bool swap) {
    if (!info) return kNoOutput;
    uint32_t scale = 0, duration = 0;
    uint8_t fps = 0;
    std::string name;
    if (timecodeFields(&scale, &duration, &fps, &name) != kOk || !m_file) return kUnavailable;
    // A timecode of 0 frames per second has no position to give.
    if (fps == 0) return kUnavailable;
    const TrackAtom* t = timecodeTrack();
    uint64_t offset = 0;
    uint32_t size = 0;
    // The track needs no null test, since timecodeFields has succeeded on the same look-up. A
    // sample under 4 bytes is refused because a 32-bit number is read from it.
    if (t->Media.MediaInformation->LookupSample(0, &offset, &size) != 0 || size < 4) return kUnavailable;
    SyncFileReader reader;
    reader.attach(m_file);
    DataBuffer sample;
    if (reader.Read(sample, offset, 4) != 0) return kUnavailable;
    uint32_t n = zemi_detail::readBe32(sample.bytes());
    // Reverses the four bytes for callers that ask for it: 0x01020304 becomes 0x04030201.
    if (swap) n = (n >> 24) | ((n >> 8) & 0xFF00) | ((n << 8) & 0xFF0000) | (n << 24);
    const uint32_t f = fps;
    uint32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    const auto* d = t->Media.MediaInformation->SampleTable->SampleDescription.entry<TimeCodeSampleDescription>();
    // The sample counts at the description's frames per second; drop-frame
    // labels skip numbers at most minute starts, as many as the rate needs.
    const bool drop = d && d->isDropFrame();
    if (!timecodeFromFrameNumber(f, drop, n, &hours, &minutes, &seconds, &frames) || (drop && hours > 24))
        return kUnavailable;
    // info is first written here, after the last failure exit, so a failed call leaves the
    // caller's structure untouched.
    info->hours = uint8_t(hours);
    info->minutes = uint8_t(minutes);
    info->seconds = uint8_t(seconds);
    info->frames = uint8_t(frames);
    info->name = name.substr(0, 1024);
    // Counted from the label and not copied from the sample. At 30 frames per second, 01:00:00:10
    // gives 108010. With drop-frame the skipped numbers are included: frame 1800 is labelled
    // 00:01:00:02, which gives 1802.
    info->totalFrames = (uint32_t(info->hours) * 3600 + minutes * 60 + seconds) * f + frames;
    return kOk;
}
