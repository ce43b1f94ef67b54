/*
 * Answers questions about a QuickTime movie and reads its video samples and PCM audio. open()
 * parses the atoms into movie and keeps a separate handle, m_file, for the sample data. The
 * getters work from movie, while readVideoSample and readAudio look up a position there and then
 * fetch the bytes through m_file. Those bytes pass through the member buffers sampleReadBuffer and
 * audioReadBuffer, so two reads of one kind on the same object must not overlap. The per-track
 * audio getters mostly go through soundInfo(), and readAudio calls several of them to lay out its
 * chunk.
 */
#include "engine/import/mov_file_reader.h"

#include <cstring>

#include "engine/import/audio_chunk.h"
#include "engine/import/media_probe.h"
#include "engine/import/sample_buffer.h"
#include "quicktime/byte_io.h"

using TessarinQuickTime64Atom::fourcc;
using TessarinQuickTime64Atom::loadU32;

namespace {

constexpr uint32_t kVide = fourcc("vide");
constexpr uint32_t kSoun = fourcc("soun");

// Folds every nonzero atom status into kTRCannotOpen, so the atom code's own error numbers do not
// reach the callers.
TRStatus movStatus(uint32_t atomStatus) { return atomStatus ? kTRCannotOpen : kTROk; }

}  // namespace

TRMediaPlayerMOVFileReader::~TRMediaPlayerMOVFileReader() {
    sampleReadBuffer.release();
    audioReadBuffer.release();
    m_file.Close();
}

TRStatus TRMediaPlayerMOVFileReader::open(const std::string& newPath) {
    m_file.Close();
    // The atoms are parsed only once the data file has opened. If either step fails the handle is
    // closed again and path keeps its former value.
    if (m_file.Open(newPath) != 0 || movie.readFromFile(newPath) != 0) {
        m_file.Close();
        return kTRCannotOpen;
    }
    path = newPath;
    return kTROk;
}

// Touches only m_file: movie and path keep what the last open() gave them.
TRStatus TRMediaPlayerMOVFileReader::close() { return m_file.Close() ? kTRCannotOpen : kTROk; }

bool TRMediaPlayerMOVFileReader::hasVideo() {
    const auto* t = movie.findTrack(kVide);
    // A track can exist without media information or without samples; both count as having no
    // video.
    return t && t->Media.MediaInformation && t->Media.MediaInformation->HasSamples();
}

bool TRMediaPlayerMOVFileReader::hasAudio() {
    const auto* t = movie.findTrack(kSoun);
    return t && t->Media.MediaInformation && t->Media.MediaInformation->HasSamples();
}

// A missing out-parameter answers 2 (as the interface's other getters do)
// rather than 7, which would tell the caller the file cannot be read.
TRStatus TRMediaPlayerMOVFileReader::getCodec(uint32_t* code) {
    if (!code) return kTRBadArgument;
    return movStatus(movie.GetVideoDataFormat(code));
}

TRStatus TRMediaPlayerMOVFileReader::getFrameSize(uint32_t* width, uint32_t* height) {
    // Locals take the answer first, so a failed lookup leaves the caller's variables alone, and
    // either pointer may be null when one value is enough.
    uint32_t w = 0, h = 0;
    if (movie.GetVideoDimensions(&w, &h)) return kTRCannotOpen;
    if (width) *width = w;
    if (height) *height = h;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getFrameRate(uint32_t* frameDuration, uint32_t* timeScale) {
    uint32_t d = 0, s = 0;
    if (movie.GetVideoFrameDurationAndTimeScale(&d, &s)) return kTRCannotOpen;
    if (frameDuration) *frameDuration = d;
    if (timeScale) *timeScale = s;
    return kTROk;
}

// 2 for a missing out-parameter, as getCodec.
TRStatus TRMediaPlayerMOVFileReader::getFrameCount(uint32_t* count) {
    if (!count) return kTRBadArgument;
    return movStatus(movie.GetVideoSampleCount(count));
}

TRStatus TRMediaPlayerMOVFileReader::getPixelAspect(uint32_t* horizontal, uint32_t* vertical) {
    uint32_t h = 0, v = 0;
    if (movie.GetVideoPixelAspect(&h, &v)) return kTRCannotOpen;
    if (horizontal) *horizontal = h;
    if (vertical) *vertical = v;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getKeyframes(std::set<uint32_t>* keyframes) {
    if (!keyframes) return kTRBadArgument;
    // Cleared before the track is looked up, so a movie with no video track or no sample table
    // answers kTROk with an empty set and not with old entries.
    keyframes->clear();
    const auto* t = movie.findTrack(kVide);
    if (!t || !t->Media.MediaInformation || !t->Media.MediaInformation->SampleTable) return kTROk;
    const auto& table = *t->Media.MediaInformation->SampleTable;
    // Sync sample entries count from 1 and frame indices from 0, so entries 1, 31, 61 become 0,
    // 30, 60. An entry of 0 is dropped because number - 1 would wrap to 4294967295.
    if (table.SyncSample) {
        for (uint32_t number : table.SyncSample->Entries)
            if (number > 0) keyframes->insert(number - 1);
        return kTROk;
    }
    // Without a sync sample table each sample is a keyframe. A table that is present but empty
    // takes the branch above and gives an empty set. The indices rise, so end() is the right
    // insertion hint and spares a search.
    uint32_t count = 0;
    t->Media.MediaInformation->GetSampleCount(&count);
    for (uint32_t i = 0; i < count; ++i) keyframes->insert(keyframes->end(), i);
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::readVideoSample(uint32_t frameIndex, TRMediaPlayerSampleBuffer* buffer) {
    if (!buffer) return kTRBadArgument;
    uint64_t offset = 0;
    uint32_t size = 0;
    if (movie.LookupVideoSample(frameIndex, &offset, &size)) return kTRCannotOpen;
    // A damaged table must not make us take memory the file cannot fill.
    const uint64_t fileSize = m_file.fileSize();
    // offset is compared first so that fileSize - offset cannot wrap. In a file of 1000 bytes,
    // offset 900 leaves 100, so a size of 200 is refused.
    if (size > kTRMaxVideoSampleBytes || offset > fileSize || size > fileSize - offset) return kTRCannotOpen;
    if (size && m_file.Read(sampleReadBuffer, offset, size)) return kTRCannotOpen;
    // Reserved only after the file read has worked, so a failed read leaves the caller's buffer as
    // it was. A size of 0 skips both read and copy and answers kTROk with an empty sample.
    if (TRStatus s = buffer->reserve(size); s != kTROk) return s;
    if (size) {
        TessarinQuickTime64Atom::MemoryByteReader bytes = sampleReadBuffer.reader();
        if (bytes.read(buffer->data(), size)) return kTRCannotOpen;
    }
    return kTROk;
}

// Null stands for both a missing track and a track without media information, which lets the
// callers test once. The atom still belongs to movie.
const TessarinQuickTime64Atom::MediaInformationAtom* TRMediaPlayerMOVFileReader::soundInfo(uint32_t track) const {
    const auto* t = movie.findTrack(kSoun, track);
    return t ? t->Media.MediaInformation.get() : nullptr;
}

TRStatus TRMediaPlayerMOVFileReader::getAudioSampleSize(uint32_t track, uint32_t* size) {
    // The description's own field, which 24-bit and version-2 sound keep
    // apart from the bits per sample.
    const auto* m = soundInfo(track);
    // The cast gives null for a null description and for one that is not a sound description, so a
    // single test covers both.
    const auto* d = m ? dynamic_cast<const TessarinQuickTime64Atom::SoundSampleDescription*>(m->firstDescription())
                      : nullptr;
    if (!d) return kTRCannotOpen;
    if (size) *size = d->SampleSize;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getAudioBitsPerSample(uint32_t track, uint16_t* bits) {
    const auto* m = soundInfo(track);
    uint16_t b = 0;
    if (!m || m->GetBitsPerSample(&b)) return kTRCannotOpen;
    if (bits) *bits = b;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getAudioBytesPerFrame(uint32_t track, uint32_t* bytes) {
    const auto* m = soundInfo(track);
    uint32_t b = 0;
    if (!m || m->GetBytesPerFrame(&b)) return kTRCannotOpen;
    if (bytes) *bytes = b;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getAudioChannelCount(uint32_t track, uint32_t* channels) {
    const auto* m = soundInfo(track);
    uint32_t c = 0;
    if (!m || m->GetChannelCount(&c)) return kTRCannotOpen;
    if (channels) *channels = c;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getAudioTrackCount(uint32_t* count) {
    uint32_t c = 0;
    if (movie.GetSoundTrackCount(&c)) return kTRCannotOpen;
    if (count) *count = c;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getAudioSampleRate(uint32_t track, uint32_t* rate) {
    double r = 0;
    // The range is checked before the cast because converting a double that does not fit uint32_t
    // is undefined. The fraction is cut off: 22254.54 gives 22254.
    if (movie.GetSoundSampleRate(track, &r) || r < 0 || r > 4e9) return kTRCannotOpen;
    if (rate) *rate = uint32_t(r);
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getAudioCodec(uint32_t track, uint32_t* code) {
    if (!code) return kTROk;
    return movStatus(movie.GetSoundDataFormat(track, code));
}

TRStatus TRMediaPlayerMOVFileReader::getAudioLength(uint32_t track, uint64_t* samples) {
    const auto* t = movie.findTrack(kSoun, track);
    if (!t) return kTRCannotOpen;
    // This is the media header's duration, counted in the media's time scale; it equals the number
    // of frames when that scale is the sample rate. readAudio takes its end from the sample count
    // and not from here.
    if (samples) *samples = t->Media.MediaHeader.Duration;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getAudioByteOrder(uint32_t track, int32_t* order) {
    if (!order) return kTRBadArgument;
    const auto* m = soundInfo(track);
    // An endianness of 2 is passed on as 2 and every other value becomes 1, so callers meet just
    // these two.
    uint16_t endian = 0;
    if (!m || m->GetSampleEndianness(&endian)) return kTRCannotOpen;
    *order = endian == 2 ? 2 : 1;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::readAudio(uint32_t track, uint64_t firstFrame, uint32_t frameCount,
                                               TRMediaPlayerAudioChunk* chunk) {
    if (!chunk) return kTRBadArgument;
    uint32_t frameBytes = 0, channels = 0, rate = 0;
    uint16_t bits = 0;
    int32_t order = 0;
    // The whole format is gathered before the chunk is touched; a track lacking one of these
    // values fails with the chunk unchanged.
    if (TRStatus s = getAudioBytesPerFrame(track, &frameBytes); s != kTROk) return s;
    if (TRStatus s = getAudioChannelCount(track, &channels); s != kTROk) return s;
    if (TRStatus s = getAudioSampleRate(track, &rate); s != kTROk) return s;
    if (TRStatus s = getAudioBitsPerSample(track, &bits); s != kTROk) return s;
    if (TRStatus s = getAudioByteOrder(track, &order); s != kTROk) return s;
    if (TRStatus s = configurePcmChunk(chunk, frameCount, channels, rate, bits, order, frameBytes); s != kTROk)
        return s;

    // Stays 0 when there is no count to be had; the loop is then skipped and the chunk ends with
    // no frames.
    uint32_t trackFrames = 0;
    if (const auto* m = soundInfo(track)) m->GetSampleCount(&trackFrames);
    uint64_t done = 0;
    // One pass copies at most one stored chunk. trackFrames has 32 bits, so a position that passes
    // this test survives the cast to uint32_t below.
    while (done < frameCount && firstFrame + done < trackFrames) {
        uint64_t chunkOffset = 0, chunkBytes = 0, inChunk = 0;
        uint32_t perFrame = 0;
        // The frame size must match the one the chunk was laid out with, or the copy position
        // would be wrong. inChunk must lie below chunkBytes so that the subtraction below cannot
        // wrap.
        if (movie.LookupSoundPcmSampleChunk(track, uint32_t(firstFrame + done), &chunkOffset, &chunkBytes, &inChunk,
                                            &perFrame) ||
            perFrame != frameBytes || inChunk >= chunkBytes)
            return kTRCannotOpen;
        // Takes the rest of the stored chunk or the rest of the request, whichever is smaller.
        // With 4-byte frames, a 4096-byte chunk, inChunk 4000 and 500 frames wanted, this is
        // min(96, 2000) = 96 bytes, or 24 frames; the next pass looks up the frame after them.
        const uint64_t want = std::min<uint64_t>(chunkBytes - inChunk, (frameCount - done) * uint64_t(frameBytes));
        if (m_file.Read(audioReadBuffer, chunkOffset + inChunk, want)) return kTRCannotOpen;
        TessarinQuickTime64Atom::MemoryByteReader bytes = audioReadBuffer.reader();
        if (bytes.read(chunk->data() + done * frameBytes, want)) return kTRCannotOpen;
        done += want / frameBytes;
    }
    // A request that runs past the end of the track is not an error: the chunk is cut to the
    // frames that were read, possibly none.
    if (done < frameCount) chunk->setFrameCount(uint32_t(done));
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getLumitagCount(uint32_t* count) {
    if (!movie.UserData || !movie.UserData->LumitagTags) return kTRCannotOpen;
    const uint32_t c = movie.UserData->LumitagTags->Count;
    // Count comes from the file, so it is capped at kSlots. getLumitag relies on this cap for its
    // index check.
    if (count) *count = c > TessarinQuickTime64Atom::KavexLumitagTagAtom::kSlots ? TessarinQuickTime64Atom::KavexLumitagTagAtom::kSlots : c;
    return kTROk;
}

TRStatus TRMediaPlayerMOVFileReader::getLumitag(uint8_t index, uint32_t* value) {
    uint32_t count = 0;
    if (TRStatus s = getLumitagCount(&count); s != kTROk) return s;
    if (index >= count) return kTRCannotOpen;
    if (value) *value = movie.UserData->LumitagTags->Times[index];
    return kTROk;
}

bool TRMediaPlayerMOVFileReader::hasKavexMetadataTrack() {
    for (const auto& t : movie.Tracks) {
        if (t.Media.handlerSubtype() != fourcc("meta") || !t.Media.MediaInformation ||
            !t.Media.MediaInformation->HasSamples() || !t.Media.HandlerReference)
            continue;
        // Only the first 1023 characters are searched; a shorter name is taken whole.
        const std::string name = t.Media.HandlerReference->GetComponentName().substr(0, 1023);
        if (name.find("Kavex MET") != std::string::npos) return true;
    }
    return false;
}

bool TRMediaPlayerMOVFileReader::isKavexMedia() {
    const auto* t = movie.findTrack(kVide);
    // A video track without a component name ends the search here, before the firmware text and
    // the item list are considered.
    if (!t || !t->Media.HandlerReference || !t->Media.HandlerReference->HasComponentName()) return false;
    const std::string name = t->Media.HandlerReference->GetComponentName().substr(0, 63);
    if (name.empty()) return false;
    if (name.find("Kavex") != std::string::npos) return true;
    // Any firmware text that is not empty decides the matter, whatever it says. The item list
    // comes last because it has to be copied and walked.
    if (movie.UserData && movie.UserData->Firmware && !movie.UserData->Firmware->text().empty()) return true;
    return metaSaysKavex();
}

// The encoder-tool item ("\xA9too") of the user data's item-list 'meta'
// atom. Every size is checked against the payload before it is followed. The
// payload is copied out whole: a 'meta' above 16 MiB is no camera's item list
// and is refused rather than copied (a damaged size would ask for gigabytes).
bool TRMediaPlayerMOVFileReader::metaSaysKavex() const {
    if (!movie.UserData) return false;
    uint64_t length = 0;
    // The first call passes no memory and asks for the length alone. More than 36 bytes are
    // required so that the fixed reads at 8 and 20 below stay inside the payload.
    if (movie.UserData->getChildPayload(fourcc("meta"), nullptr, 0, &length) || length <= 36 || length > (1u << 24))
        return false;
    std::vector<uint8_t> p(length);
    if (movie.UserData->getChildPayload(fourcc("meta"), p.data(), length, &length)) return false;
    if (loadU32(&p[8]) != fourcc("hdlr") || loadU32(&p[20]) != fourcc("mdir")) return false;
    size_t ilst = 0;
    // The search goes byte by byte because the handler's name before the list varies in length. A
    // type found at 45 puts the atom's start, its size field, at 41. The earliest possible start
    // is 28, so 0 can mean not found.
    for (size_t i = 32; i + 4 <= p.size(); ++i)
        if (loadU32(&p[i]) == fourcc("ilst")) {
            ilst = i - 4;
            break;
        }
    if (!ilst) return false;
    const uint64_t ilstSize = loadU32(&p[ilst]);
    // Compared with the bytes left and not by adding to ilst. The lower bound of 8 covers the
    // atom's own size and type.
    if (ilstSize < 8 || ilstSize > p.size() - ilst) return false;
    const size_t ilstEnd = ilst + size_t(ilstSize);
    for (size_t item = ilst + 8; item + 8 <= ilstEnd;) {
        const uint32_t itemSize = loadU32(&p[item]);
        // A size below 8 would stall the walk or step into the header just read, and one beyond
        // the list would leave it; either ends the search.
        if (itemSize < 8 || itemSize > ilstEnd - item) return false;
        if (loadU32(&p[item + 4]) == 0xA9746F6F) {  // "\xA9too"
            const size_t itemEnd = item + itemSize;
            for (size_t sub = item + 8; sub + 8 <= itemEnd;) {
                const uint32_t subSize = loadU32(&p[sub]);
                if (subSize < 8 || subSize > itemEnd - sub) return false;
                if (loadU32(&p[sub + 4]) == fourcc("data")) {
                    // The text starts 16 bytes into the atom, hence the lower bound. The match is
                    // exact: a 21-byte atom holds 5 characters, and a longer text that merely
                    // begins with the name does not count.
                    if (subSize < 16 || loadU32(&p[sub + 8]) != 1) return false;
                    return std::string(reinterpret_cast<const char*>(&p[sub + 16]), subSize - 16) == "Kavex";
                }
                sub += subSize;
            }
            // The first encoder-tool item decides; without a data atom in it, later items are not
            // tried.
            return false;
        }
        item += itemSize;
    }
    return false;
}
