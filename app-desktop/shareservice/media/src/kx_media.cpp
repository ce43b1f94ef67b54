/*
 * Builds one video source from the chapter files of a recording and answers questions about it.
 * createMediaVideoSource keeps the first chapter's reader, opens each later chapter just long
 * enough to compare and add up its facts, then decodes the camera settings of the first. After
 * that, totals and settings come from stored members, while format questions go to the kept
 * reader. Copying a source opens its stored paths again, so it can fail where copying a plain
 * video would not.
 */
#include "app-desktop/shareservice/media/kx_media.h"

#include <new>

#include "app-desktop/shareservice/media/media_file_kind.h"
#include "quicktime/camera_models.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

namespace {

constexpr int kNotReady = 2;
constexpr int kNoOutput = 3;

// Chapter values that must agree across the files of one recording.
struct ChapterFacts {
    uint32_t codec = 0, width = 0, height = 0, frameDuration = 0, timeScale = 0, frames = 0;
    uint64_t soundDuration = 0;
};

// The getters return nonzero on failure, so the chain stops at the first one that fails and f may
// then be only partly filled; it must not be used after false.
bool readFacts(const KXMediaFileReaderMOV& reader, ChapterFacts* f) {
    if (reader.GetVideoCodec(&f->codec) || reader.GetDimensions(&f->width, &f->height) ||
        reader.GetFrameDuration(&f->frameDuration, &f->timeScale) || reader.GetFrameCount(&f->frames))
        return false;
    reader.GetSoundDuration(0, &f->soundDuration);  // a file without sound adds nothing
    return true;
}

}  // namespace

// Each case falls through to the next broader kind, so a source also matches video, motion and
// plain media, while a video does not match source. The order of the cases is the hierarchy: a new
// kind has to stand above its parent.
bool KXMedia::isKindOf(int type) const {
    switch (typeNumber()) {
        case KXMediaVideoSource::kType:
            if (type == KXMediaVideoSource::kType) return true;
            [[fallthrough]];
        case KXMediaVideo::kType:
            if (type == KXMediaVideo::kType) return true;
            [[fallthrough]];
        case KXMediaMotion::kType:
            if (type == KXMediaMotion::kType) return true;
            [[fallthrough]];
        default:
            return type == KXMedia::kType;
    }
}

std::unique_ptr<KXMedia> KXMediaVideo::copy() const {
    if (!m_valid) return nullptr;
    return std::make_unique<KXMediaVideo>(m_paths);
}

KXMediaVideoSource::~KXMediaVideoSource() {
    if (m_reader) m_reader->Close();
}

// Null also when a chapter has since gone, fails to open or no longer matches the first one.
std::unique_ptr<KXMedia> KXMediaVideoSource::copy() const {
    if (!m_valid) return nullptr;
    return createMediaVideoSource(m_paths);
}

// Expands to a whole return statement. Without a reader the result is 2 and the output is left
// untouched.
#define KX_FORWARD(call) return m_reader ? m_reader->call : kNotReady
// Only the reader moves to the new file; the frame counts, sound durations and settings gathered
// at creation stay as they were.
int KXMediaVideoSource::OpenFile(TessarinQuickTime64Atom::FileIO* file) { KX_FORWARD(OpenFile(file)); }
// Without a reader this and the next two answer true, so true alone does not prove that a file was
// looked at.
bool KXMediaVideoSource::HasVideoSamples() const { return m_reader ? m_reader->HasVideoSamples() : true; }
bool KXMediaVideoSource::IsConstantFrameRate() const { return m_reader ? m_reader->IsConstantFrameRate() : true; }
bool KXMediaVideoSource::HasSoundSamples() const { return m_reader ? m_reader->HasSoundSamples() : true; }
int KXMediaVideoSource::GetVideoCodec(uint32_t* format) const { KX_FORWARD(GetVideoCodec(format)); }
int KXMediaVideoSource::GetDimensions(uint32_t* w, uint32_t* h) const { KX_FORWARD(GetDimensions(w, h)); }
int KXMediaVideoSource::GetFrameDuration(uint32_t* d, uint32_t* s) const { KX_FORWARD(GetFrameDuration(d, s)); }
int KXMediaVideoSource::GetPixelAspectRatio(uint32_t* h, uint32_t* v) const { KX_FORWARD(GetPixelAspectRatio(h, v)); }
int KXMediaVideoSource::GetLumitagCount(uint32_t* count) const { KX_FORWARD(GetLumitagCount(count)); }
int KXMediaVideoSource::GetLumitag(uint32_t i, uint32_t* time) const { KX_FORWARD(GetLumitag(i, time)); }
int KXMediaVideoSource::GetKeyFrames(std::set<uint32_t>* frames) const { KX_FORWARD(GetKeyFrames(frames)); }
int KXMediaVideoSource::GetCreationTime(uint32_t* seconds) const { KX_FORWARD(GetCreationTime(seconds)); }
int KXMediaVideoSource::GetSoundBytesPerPacket(size_t n, uint32_t* b) const {
    KX_FORWARD(GetSoundBytesPerPacket(n, b));
}
int KXMediaVideoSource::GetSoundSampleSize(size_t n, uint32_t* bits) const { KX_FORWARD(GetSoundSampleSize(n, bits)); }
int KXMediaVideoSource::GetSoundBytesPerFrame(size_t n, uint32_t* b) const { KX_FORWARD(GetSoundBytesPerFrame(n, b)); }
int KXMediaVideoSource::GetSoundChannelCount(size_t n, uint32_t* c) const { KX_FORWARD(GetSoundChannelCount(n, c)); }
int KXMediaVideoSource::GetSoundTrackCount(uint32_t* count) const { KX_FORWARD(GetSoundTrackCount(count)); }
int KXMediaVideoSource::GetSoundSampleRate(size_t n, uint32_t* rate) const { KX_FORWARD(GetSoundSampleRate(n, rate)); }
int KXMediaVideoSource::GetSoundFormat(size_t n, uint32_t* format) const { KX_FORWARD(GetSoundFormat(n, format)); }
int KXMediaVideoSource::GetSoundByteOrder(size_t n, uint32_t* order) const { KX_FORWARD(GetSoundByteOrder(n, order)); }
#undef KX_FORWARD

// One entry per chapter, in the order of the paths. A null output is accepted here and in the next
// three getters, which still report readiness.
int KXMediaVideoSource::GetFrameCounts(std::vector<uint64_t>* counts) const {
    if (!ready()) return kNotReady;
    if (counts) *counts = m_frameCounts;
    return 0;
}

int KXMediaVideoSource::GetTotalFrameCount(uint32_t* count) const {
    if (!ready()) return kNotReady;
    if (count) *count = m_totalFrames;
    return 0;
}

int KXMediaVideoSource::GetSoundDurations(std::vector<uint64_t>* durations) const {
    if (!ready()) return kNotReady;
    if (durations) *durations = m_soundDurations;
    return 0;
}

int KXMediaVideoSource::GetTotalSoundDuration(uint64_t* duration) const {
    if (!ready()) return kNotReady;
    if (duration) *duration = m_totalSoundDuration;
    return 0;
}

double KXMediaVideoSource::GetFrameRate() const {
    uint32_t duration = 0, scale = 0;
    if (GetFrameDuration(&duration, &scale) != 0 || duration == 0) return 0.0;
    return double(scale) / duration;
}

// Frames of all chapters over the first chapter's rate, which holds because creation refuses
// chapters with other frame timing: 75 frames at 30000/1001 last 2.5025 seconds.
double KXMediaVideoSource::GetTotalDuration() const {
    uint32_t frames = 0;
    if (GetTotalFrameCount(&frames) != 0) return 0.0;
    const double rate = GetFrameRate();
    return rate > 0.0 ? frames / rate : 0.0;
}

int KXMediaVideoSource::GetSettingsWords(uint32_t* word0, uint32_t* word1) const {
    if (!word0) return kNoOutput;
    *word0 = m_settingsWords[0];
    if (word1) *word1 = m_settingsWords[1];
    return 0;
}

// These getters look at no reader: they return the stored member, which keeps its initial value
// when no settings were decoded.
#define KX_VALUE(name, member)                              \
    int KXMediaVideoSource::name(int* out) const {          \
        if (!out) return kNoOutput;                         \
        *out = member;                                      \
        return 0;                                           \
    }
KX_VALUE(GetFieldOfView, m_fieldOfView)
KX_VALUE(GetMeteringMode, m_meteringMode)
KX_VALUE(GetWhiteBalance, m_whiteBalance)
KX_VALUE(GetIsoLimit, m_isoLimit)
KX_VALUE(GetSharpness, m_sharpness)
KX_VALUE(GetColorProfile, m_colorProfile)
#undef KX_VALUE

void KXMediaVideoSource::decodeSettings(const std::vector<uint32_t>& words, size_t n) {
    // n is the record's length in bytes and decides which words count; a word the vector lacks
    // reads as zero bits.
    const uint32_t w0 = words.empty() ? 0 : words[0];
    const uint32_t w1 = words.size() > 1 ? words[1] : 0;
    const uint32_t w2 = words.size() > 2 ? words[2] : 0;
    m_settingsWords[0] = w0;
    m_clariskOn = (w0 >> 30) & 1;
    // Bit 31 of the first word sets starting values that a record of four bytes keeps. A longer
    // one replaces neutral colour and colour profile from word 1.
    const bool bit31 = (w0 >> 31) & 1;
    m_neutralColor = bit31;
    m_whiteBalance = bit31 ? 5 : 1;
    m_colorProfile = bit31 ? 0 : 2;
    // Two-bit code plus one, so 1 to 4: 0x40040000 holds code 2 and gives 3.
    m_meteringMode = int((w0 >> 17) & 3) + 1;
    if (n > 4) {
        m_neutralColor = !((w1 >> 8) & 1);
        // The 5 set by bit 31 wins over the code in word 1; otherwise 0x0002C770 holds code 2 and
        // gives 3.
        if (m_whiteBalance != 5) m_whiteBalance = int((w1 >> 16) & 7) + 1;
        m_colorProfile = ((w1 >> 8) & 1) ? 2 : 1;
        m_settingsWords[1] = w1;
        m_sharpness = int((w1 >> 6) & 3) + 1;
        m_isoLimit = int((w1 >> 9) & 7) + 1;
        // Code 0 means no compensation; codes 1 to 15 run in half steps from -4.5 to +2.5 with 10
        // as zero, so 12 gives +1.0.
        const uint32_t ev = (w1 >> 12) & 15;
        m_evCompensation = ev ? (int(ev) - 10) * 0.5 : 0.0;
        m_broadlens = (w1 >> 5) & 1;
        static constexpr int kKinds[4] = {1, 2, 3, 4};
        // An eight-byte record has no third word, so k is 0 and the kind becomes 1. Codes above 3
        // give 0.
        const uint32_t k = w2 & 15;
        m_mediaKind = k < 4 ? kKinds[k] : 0;
    }
    if (n > 8) m_settingsWords[2] = w2;
    if (n > 12 && words.size() > 3) m_settingsWords[3] = words[3];
}

void KXMediaVideoSource::setModelNames() {
    m_hasModelNames = true;  // a firmware text gives names, empty for a model the table lacks
    TessarinQuickTime64Atom::cameraModelShortName(m_firmware, &m_modelName, &m_modelShortName);
}

// The name is judged before the file is touched. The result of getMediaFileKind can be dropped
// because a refused name leaves kind 0, which fails the next test.
std::unique_ptr<KXMediaFileReaderMOV> openMovieReader(const std::string& path) {
    int kind = 0;
    getMediaFileKind(path, &kind);
    if (kind != kKindMov && kind != kKindMp4) return nullptr;
    std::unique_ptr<KXMediaFileReaderMOV> reader(new (std::nothrow) KXMediaFileReaderMOV());
    if (!reader || reader->Open(path) != 0) return nullptr;
    return reader;
}

std::unique_ptr<KXMediaVideoSource> createMediaVideoSource(const std::vector<std::string>& paths) {
    if (paths.empty()) return nullptr;
    std::unique_ptr<KXMediaVideoSource> source(new (std::nothrow) KXMediaVideoSource());
    if (!source) return nullptr;
    source->m_paths = paths;
    source->m_reader = openMovieReader(paths[0]);
    if (!source->m_reader) return nullptr;

    ChapterFacts first;
    // The first chapter passes through the same loop on the kept reader, so its facts become the
    // reference and enter the totals too. Readers of later chapters live for one turn.
    for (size_t i = 0; i < paths.size(); ++i) {
        std::unique_ptr<KXMediaFileReaderMOV> other;
        if (i > 0 && !(other = openMovieReader(paths[i]))) return nullptr;
        const KXMediaFileReaderMOV& reader = i == 0 ? *source->m_reader : *other;
        ChapterFacts facts;
        if (!readFacts(reader, &facts)) return nullptr;
        // Duration and scale must be equal as numbers, not as a ratio: 1001/30000 and 2002/60000
        // count as different recordings. Sound is not compared.
        if (i == 0) {
            first = facts;
        } else if (facts.codec != first.codec || facts.width != first.width || facts.height != first.height ||
                   facts.frameDuration != first.frameDuration || facts.timeScale != first.timeScale) {
            // A null source has several causes, and the caller's line names only the
            // first file: this one names the chapter of another recording.
            KX_LOG_WARNING("createMediaVideoSource: %s is not a chapter of %s\n", paths[i].c_str(), paths[0].c_str());
            return nullptr;
        }
        source->m_totalFrames += facts.frames;  // 32-bit total, wraps
        source->m_totalSoundDuration += facts.soundDuration;
        source->m_frameCounts.push_back(facts.frames);
        source->m_soundDurations.push_back(facts.soundDuration);
    }

    KXMediaFileReaderMOV& reader = *source->m_reader;
    int maker = 0;
    int status = reader.IsMakerContent(&maker);
    source->m_makerContent = maker != 0;
    // A file without maker content skips this block and is still a good source; a failed check
    // ends in null below.
    if (status == 0 && source->m_makerContent) {
        std::vector<uint32_t> words;
        size_t length = 0;
        if (reader.GetSettingsData(&words, &length) != 0) return nullptr;
        // This status is judged only at the end, so a firmware failure discards the source even
        // after its settings were decoded.
        status = reader.GetFirmware(&source->m_firmware);
        if (!source->m_firmware.empty()) source->setModelNames();
        source->m_settingsLength = length;
        if (length > 0) {
            source->decodeSettings(words, length);
            const uint8_t* fov = nullptr;
            size_t fovLength = 0;
            // The separate field of view item goes first, by its initial letter.
            if (reader.GetFieldOfViewData(&fov, &fovLength) == 0 && fov && fovLength > 0)
                source->m_fieldOfView = fov[0] == 'W' ? 1 : fov[0] == 'M' ? 2 : fov[0] == 'N' ? 3 : 0;
            // Needs decodeSettings to have run, as it reads the stored word 1: 0x00000004 holds
            // code 2 in bits 1 and 2 and gives 3.
            if (source->m_fieldOfView == 0 && length > 4)
                source->m_fieldOfView = int((source->m_settingsWords[1] >> 1) & 3) + 1;
        }
    }
    if (status != 0) return nullptr;
    return source;
}

}  // namespace kxshare
