// The audio tracks of a media file: movies and AVI files by their own
// headers, everything else (and any file with a track not at the engine's
// 48000 Hz) through the decoding importer's header parser, since that
// importer is the one that will play it.

#include "engine/import/audible_importer.h"
#include "engine/import/media_probe.h"
#include "quicktime/avi_index.h"
#include "quicktime/byte_io.h"
#include "quicktime/movie_atoms.h"
#include "sdk-core/platform/media_file_type.h"

using TessarinQuickTime64Atom::fourcc;

namespace {

constexpr int32_t kEngineSampleRate = 48000;

int32_t clampToInt32(uint64_t v) { return v > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(v); }

// The samples a sound track presents: its media duration, less what its edit
// list leaves out (the priming samples in front of compressed sound, which
// are no part of the recording).
uint64_t presentedSamples(const TessarinQuickTime64Atom::TrackAtom& track, uint32_t movieTimeScale) {
    const uint64_t media = track.Media.MediaHeader.Duration;
    const TessarinQuickTime64Atom::EditListAtom* edits = track.Edit ? track.Edit->EditList.get() : nullptr;
    if (!edits || edits->Entries.empty() || movieTimeScale == 0) return media;
    int64_t start = -1;
    uint64_t edited = 0;
    for (const auto& e : edits->Entries) {
        if (e.MediaTime < 0) continue;  // an empty edit presents nothing of the track
        if (start < 0) start = e.MediaTime;
        edited += e.TrackDuration;
    }
    if (start < 0 || uint64_t(start) >= media) return media;
    const uint64_t editedSamples =
        uint64_t((unsigned __int128)edited * track.Media.MediaHeader.TimeScale / movieTimeScale);
    const uint64_t afterStart = media - uint64_t(start);
    return editedSamples < afterStart ? editedSamples : afterStart;
}

bool readMovieSoundTracks(const std::string& path, std::vector<AudioTrackInfo>* tracks) {
    TessarinQuickTime64Atom::MovieAtom movie;
    if (movie.readFromFile(path) != 0) return false;
    for (const TessarinQuickTime64Atom::TrackAtom& track : movie.Tracks) {
        if (track.Media.handlerSubtype() != fourcc("soun")) continue;
        const TessarinQuickTime64Atom::MediaInformationAtom* info = track.Media.MediaInformation.get();
        uint32_t rate1616 = 0, format = 0;
        if (!info || info->GetSampleRate(&rate1616) != 0 || info->GetDataFormat(&format) != 0) return false;
        AudioTrackInfo t;
        t.sampleRate = int32_t(rate1616 >> 16);
        // The duration counts the track's time scale, which for sound is
        // nearly always its sample rate; otherwise it is turned into samples.
        uint64_t frames = presentedSamples(track, movie.MovieHeader.TimeScale);
        const uint32_t timeScale = track.Media.MediaHeader.TimeScale;
        if (timeScale != 0 && t.sampleRate > 0 && timeScale != uint32_t(t.sampleRate))
            frames = uint64_t((unsigned __int128)frames * uint32_t(t.sampleRate) / timeScale);
        t.frameCount = clampToInt32(frames);
        t.codec = format;
        tracks->push_back(t);
    }
    return true;
}

bool readAviSoundTrack(const std::string& path, std::vector<AudioTrackInfo>* tracks) {
    TessarinQuickTime64Atom::AVIFileParser avi;
    if (TessarinQuickTime64Atom::parseAviRiff(avi, path) != TessarinQuickTime64Atom::kAviOk) return false;
    const TessarinQuickTime64Atom::AVIAudioStream& audio = avi.audio;
    if (!audio.found || audio.format.blockAlign == 0) return false;
    AudioTrackInfo t;
    t.sampleRate = clampToInt32(audio.format.avgBytesPerSec / audio.format.blockAlign);
    t.frameCount = clampToInt32(audio.header.length);
    t.codec = audio.format.formatTag;
    tracks->push_back(t);
    return true;
}

// The file's first audio stream as the decoding importer's header parser
// reads it: one "dflt" record.
TRStatus readDecodedSoundTrack(const std::string& path, std::vector<AudioTrackInfo>* tracks) {
    TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport parser;
    if (TRStatus s = parser.open(path); s != kTROk) return s;
    if (!parser.hasAudio()) return kTRNotAllowed;
    uint32_t rate = 0;
    uint64_t frames = 0;
    if (TRStatus s = parser.getAudioSampleRate(0, &rate); s != kTROk) return s;
    if (TRStatus s = parser.getAudioLength(0, &frames); s != kTROk) return s;
    AudioTrackInfo t;
    t.sampleRate = clampToInt32(rate);
    t.frameCount = clampToInt32(frames);
    t.codec = fourcc("dflt");
    tracks->push_back(t);
    return kTROk;
}

}  // namespace

TRStatus TRMediaPlayerFileReader::probeFile(const std::string& path, std::vector<AudioTrackInfo>* tracks) {
    if (!tracks) return kTRBadArgument;
    tracks->clear();
    bool listed = false;
    switch (mediaFileTypeOfPath(path)) {
        case kMediaFileMov:
        case kMediaFileMp4:
            listed = readMovieSoundTracks(path, tracks);
            break;
        case kMediaFileAvi:
            listed = readAviSoundTrack(path, tracks);
            break;
        default:
            break;
    }
    if (listed) {
        bool engineRate = true;
        for (const AudioTrackInfo& t : *tracks) engineRate = engineRate && t.sampleRate == kEngineSampleRate;
        if (engineRate) return kTROk;
    }
    // A half-read list would describe the first stream twice.
    tracks->clear();
    return readDecodedSoundTrack(path, tracks);
}
