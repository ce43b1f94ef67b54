/*
 * Builds and stores the audio entries backed by a media file. The two create functions probe the
 * file's tracks, take codec and rate from the requested track, and fit the sample count to the
 * video or to the shortest track. createReplacement runs create on the new file, then moves the
 * old entry's edits across with takeEditsOf and settles which length wins. Reading and writing is
 * layered: the concrete kinds only wrap a BaseClass node around the file-based one, which holds
 * the fields. Most accessors refuse to work until the entry has been marked valid.
 */
#include "engine/entries/entry_audio_file.h"

#include <cmath>
#include <limits>
#include <vector>

#include "engine/entries/media_services.h"
#include "entry_stored_form.h"
#include "new_object.h"

using FileBased = TRMediaPlayerPlayListEntryAudibleFileBasedAudio;
using ClipAudio = TRMediaPlayerPlayListEntryAudibleClipAudio;
using StandaloneAudio = TRMediaPlayerPlayListEntryAudibleStandaloneAudio;

namespace {

// True also proves that the service table exists, since a missing table or a missing probe
// function gives false. ClipAudio::create relies on this when it uses the table without a null
// test of its own.
bool probeAudio(const std::string& path, std::vector<AudioTrackInfo>* tracks) {
    const TRMediaServices* services = trMediaServices();
    return services && services->probeAudioTracks && services->probeAudioTracks(path, tracks) == kTROk;
}

// A track with samples but no sample rate lasts without end: it never takes
// the reference from a track whose length is known, and no track lasts
// longer than it, so no later step divides by its rate.
double trackSeconds(const AudioTrackInfo& t) {
    if (t.sampleRate > 0) return double(t.frameCount) / t.sampleRate;
    return t.frameCount != 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// The shortest track: while no length is known every track is taken; after
// that only a non-empty track that is strictly shorter.
size_t referenceTrack(const std::vector<AudioTrackInfo>& tracks) {
    size_t reference = 0;
    double shortest = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const double seconds = trackSeconds(tracks[i]);
        // A shortest of 0 means that no length has been found yet. Lengths of 0, 10, 0 and 8
        // seconds give index 3: 10 replaces 0, the second empty track is skipped, and 8 is shorter
        // than 10. If all tracks are empty the last index is returned.
        if (shortest == 0 || (tracks[i].frameCount != 0 && seconds < shortest)) {
            shortest = seconds;
            reference = i;
        }
    }
    return reference;
}

// The chosen track of a probe, or null when the probe fails, the index is
// out of range or the track has no samples or no rate.
const AudioTrackInfo* chosenTrack(const std::vector<AudioTrackInfo>& tracks, uint32_t trackIndex) {
    if (trackIndex >= tracks.size()) return nullptr;
    const AudioTrackInfo& t = tracks[trackIndex];
    // The result points into the caller's vector, which must stay alive and unchanged while it is
    // used. A non-null result also guarantees a rate above 0, so callers may divide by it.
    return t.frameCount > 0 && t.sampleRate > 0 ? &t : nullptr;
}

// Converts a computed sample count without an out-of-range cast, which C++ leaves undefined. The
// negated test sends NaN to 0 along with zero and negative values; 1234.9 becomes 1234, and
// infinity becomes UINT32_MAX.
uint32_t clampedSamples(double samples) {
    if (!(samples > 0)) return 0;
    return samples < 4294967295.0 ? uint32_t(samples) : UINT32_MAX;
}

bool closeSeconds(double a, double b) { return std::fabs(a - b) < 1e-9; }

}  // namespace

// ---- file-based

TRStatus FileBased::getFileName(std::string* name) const {
    if (!isValid()) return kTRNotValid;
    if (!name) return kTRBadArgument;
    *name = m_fileName;
    return kTROk;
}

TRStatus FileBased::getDataFormat(uint32_t* format) const {
    if (!isValid()) return kTRNotValid;
    if (!format) return kTRBadArgument;
    *format = m_dataFormat;
    return kTROk;
}

TRStatus FileBased::getTrackIndex(uint32_t* index) const {
    if (!isValid()) return kTRNotValid;
    if (!index) return kTRBadArgument;
    *index = m_trackIndex;
    return kTROk;
}

TRStatus FileBased::setDataFormat(uint32_t format) {
    if (!isValid()) return kTRNotValid;
    m_dataFormat = format;
    return kTROk;
}

TRStatus FileBased::setPitchCorrectRetimedAudio(bool flag) {
    if (!isValid()) return kTRNotValid;
    pitchCorrectRetimedAudio = flag;
    return kTROk;
}

TRStatus FileBased::getPitchCorrectRetimedAudio(bool* flag) const {
    if (!isValid()) return kTRNotValid;
    if (!flag) return kTRBadArgument;
    *flag = pitchCorrectRetimedAudio;
    return kTROk;
}

// Probes the file again on each call and ignores the valid flag. The answer covers only whether
// the probe succeeds, not whether the stored track index exists in the file.
bool FileBased::isSourceReadable() const {
    std::vector<AudioTrackInfo> tracks;
    return probeAudio(m_fileName, &tracks);
}

// Accepts both separator styles whatever the platform, so "media/music\a.wav" becomes "a.wav". A
// name without a separator stays as it is, and one that ends in a separator becomes empty. Later
// probes use the shortened name.
TRStatus FileBased::stripFilePathToFileName() {
    if (!isValid()) return kTRNotValid;
    const size_t separator = m_fileName.find_last_of("/\\");
    if (separator != std::string::npos) m_fileName.erase(0, separator + 1);
    return kTROk;
}

// The size and format arguments are ignored here because audio has no picture. The kind is left at
// its reset value, and the concrete classes set it after this call succeeds.
TRStatus FileBased::fillEntryInfo(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool, PlayListEntryInfo* info) {
    if (!isValid()) return kTRNotValid;
    if (!info) return kTRBadArgument;
    // Must come before the assignments below, as it clears everything except the caller's whole
    // frame rate.
    resetPlayListEntryInfo(info);
    info->entry = this;
    info->templateRestriction = uint32_t(templateRestrictionValue());
    info->name = m_fileName;
    info->streamCount = 1;
    info->hasSource = true;
    return kTROk;
}

// getClassName is static, so this writes the file-based class name even when the entry is a clip
// or stand-alone one. The concrete kinds depend on that: their own name goes on the outer node
// that writeKindNode makes.
TRStatus FileBased::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer;
    writer.add("BaseClass",
               [this](TRMediaPlayerSerializedObject* c) { return TRMediaPlayerPlayListEntryAudible::serialize(c); });
    writer.add("FileName", [this](TRMediaPlayerSerializedObject* c) { return c->setString(m_fileName); });
    writer.addUInt32("DataFormat", m_dataFormat);
    writer.addUInt32("TrackIndex", m_trackIndex);
    writer.addDouble("NormalizedMasterGain", masterGain());
    writer.addBool("PitchCorrectRetimedAudio", pitchCorrectRetimedAudio);
    return writer.finish(node, getClassName(), kVersion);
}

// Reads straight into the members, so a failure halfway leaves the earlier fields changed. Nothing
// is rolled back; deserialize marks the entry invalid instead.
TRStatus FileBased::readStored(const TRMediaPlayerSerializedObject* node) {
    TRNodeChildren children;
    if (TRStatus s = trOpenEntryNode(node, kVersion, 1, &children, this, &deserializeBaseClass); s != kTROk) return s;
    TRMediaPlayerSerializedObject* c = children.find("FileName", 1025);
    if (!c) return kTRFailed;
    if (TRStatus s = c->getString(&m_fileName); s != kTROk) return s;
    if (!(c = children.find("DataFormat", 1026))) return kTRFailed;
    if (TRStatus s = c->getUInt32(&m_dataFormat); s != kTROk) return s;
    if (!(c = children.find("TrackIndex", 1027))) return kTRFailed;
    if (TRStatus s = c->getUInt32(&m_trackIndex); s != kTROk) return s;
    if (!(c = children.find("NormalizedMasterGain", 1028))) return kTRFailed;
    double gain = 0;
    if (TRStatus s = c->getDouble(&gain); s != kTROk) return s;
    setMasterGainValue(gain);
    // The oldest layout never stored the flag: it keeps what it was.
    if (node->getVersion() == 1) {
        // The child is optional: when it is absent the flag stays on and the read still succeeds.
        pitchCorrectRetimedAudio = true;
        if ((c = children.find("PitchCorrectRetimedAudio", 1029)))
            if (TRStatus s = c->getBool(&pitchCorrectRetimedAudio); s != kTROk) return s;
    }
    return kTROk;
}

// A null node or one of another class is refused with the entry untouched. Once the class matches,
// the status is kTROk even if the content could not be read, so callers must look at isValid() to
// learn the outcome.
TRStatus FileBased::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    setValid(readStored(node) == kTROk);
    return kTROk;
}

TRStatus FileBased::writeKindNode(TRMediaPlayerSerializedObject* node, const char* className) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer;
    // The qualified call is needed: a plain serialize would dispatch to the concrete kind, which
    // calls this function again without end.
    writer.add("BaseClass", [this](TRMediaPlayerSerializedObject* c) { return FileBased::serialize(c); });
    return writer.finish(node, className, 1);
}

TRStatus FileBased::readKindNode(TRMediaPlayerSerializedObject* node, const char* className) {
    if (!node || node->getClassName() != className) return kTRBadArgument;
    TRNodeChildren children;
    // The file-based part reports a bad read only through the flag, which
    // this level's outcome replaces.
    setValid(trOpenEntryNode(node, 1, 1, &children, this, &deserializeBaseClass) == kTROk);
    return kTROk;
}

// Carries over what a user can edit, while file name, codec, track index, sample rate and sample
// count stay those of the new file. The replacement also takes the old index and GUID, so it
// stands in the old entry's place.
void FileBased::takeEditsOf(FileBased& old) {
    setMasterGainValue(old.masterGain());
    setEntryIndex(old.getEntryIndex());
    setSection(old.pointInValue(), old.pointOutValue());
    setLegacyPoints(0.0, 1.0);
    setGuid(old.getGuid());
    rampedGain() = old.rampedGain();
    setTemplateRestriction(old.templateRestrictionValue());
    // The starting values span the whole range and are what gets passed on if a getter leaves its
    // output unwritten.
    double cachedIn = 0, cachedOut = 1;
    old.getRampedSpeedCachedPointIn(&cachedIn);
    old.getRampedSpeedCachedPointOut(&cachedOut);
    setSpeedRamps(old.rampedSpeed(), old.rampedSpeedTemplateAlternate(), cachedIn, cachedOut,
                  old.getTemplateSourceIgnoresSpeed(), old.getTemplateEntryOptionalReplaceIgnoresSpeedRamp());
    double fadeIn = 0, fadeOut = 0;
    old.getFadeDurations(&fadeIn, &fadeOut);
    setFadeDurations(fadeIn, fadeOut);
    setMuted(old.isMuted());
    // The transition is read only while the old entry is locked. If the lock is refused, the new
    // entry keeps the transition it had and the other edits still count.
    if (old.lock() == kTROk) {
        setTransition(old.getTransition());
        old.unlock();
    }
}

// ---- clip audio

std::unique_ptr<ClipAudio> ClipAudio::create(const std::string& path, uint32_t trackIndex) {
    std::vector<AudioTrackInfo> tracks;
    VideoFileProperties video;
    const TRMediaServices* services = trMediaServices();
    if (!probeAudio(path, &tracks) || !services->getVideoFileProperties ||
        services->getVideoFileProperties(path, &video) != kTROk)
        return nullptr;
    const AudioTrackInfo* chosen = chosenTrack(tracks, trackIndex);
    if (!chosen) return nullptr;
    std::unique_ptr<ClipAudio> entry = trMakeObject<ClipAudio>();
    if (!entry) return nullptr;

    // chosenTrack has succeeded, so the list is not empty and the returned index is in range.
    const AudioTrackInfo& reference = tracks[referenceTrack(tracks)];
    uint32_t samples = uint32_t(reference.frameCount > 0 ? reference.frameCount : 0);
    const uint32_t frames = video.frameCount, frameDuration = video.frameDuration, timeScale = video.timeScale;
    const uint32_t sampleRate = uint32_t(reference.sampleRate > 0 ? reference.sampleRate : 0);
    // Without a usable time base the video's length is unknown, and the sample count of the
    // reference track stands.
    if (frameDuration != 0 && timeScale != 0) {
        if (sampleRate == 0) {
            samples = 0;
        } else {
            // With 250 frames of 1/25 second the video lasts 10 s and its last frame starts at
            // 9.96 s. Audio of 479000 samples at 48000 Hz ends at 9.979 s and is kept; 470000
            // samples end at 9.79 s and are replaced. Ends within a nanosecond of either edge
            // count as on the edge and are replaced too, so rounding does not decide the case.
            const double videoSeconds = double(frames) * frameDuration / timeScale;
            const double lessOneFrame = videoSeconds - double(frameDuration) / timeScale;
            const double audioSeconds = double(samples) / sampleRate;
            // Audio that does not end inside the video's last frame is made
            // exactly as long as the video.
            if (lessOneFrame > audioSeconds || closeSeconds(lessOneFrame, audioSeconds) ||
                videoSeconds < audioSeconds || closeSeconds(videoSeconds, audioSeconds))
                samples = samplesForFrames(frameDuration, timeScale, frames, sampleRate);
        }
    }
    entry->setFileFields(path, chosen->codec, trackIndex);
    entry->setAudioSampleRateValue(uint32_t(chosen->sampleRate));
    entry->setNumFrames(samples);
    // The stored "rate" is the frame duration and the "scale" its time scale, so rate divided by
    // scale gives seconds per frame, not frames per second. createReplacement depends on this
    // order.
    entry->setVideoFrameRateValue(frameDuration, timeScale);
    entry->setSection(0.0, 1.0);
    return entry;
}

std::unique_ptr<ClipAudio> ClipAudio::createReplacement(const std::string& path, uint32_t trackIndex, ClipAudio* old) {
    if (!old || !old->isValid()) return nullptr;
    std::unique_ptr<ClipAudio> entry = create(path, trackIndex);
    if (!entry) return nullptr;
    entry->takeEditsOf(*old);
    const uint32_t oldRate = old->audioSampleRate(), newRate = entry->audioSampleRate();
    if (oldRate == 0) return entry;  // the old length is unknown: the new file's stays
    const double oldSeconds = double(old->numFramesValue()) / oldRate;
    // newRate cannot be 0 here, because create refuses a track without a sample rate.
    const double newSeconds = double(entry->numFramesValue()) / newRate;
    const double delta = std::fabs(newSeconds - oldSeconds);
    // A time base of scale 0 makes an endless frame (or none, for 0 / 0).
    const double newFrame = double(entry->videoFrameRate()) / double(entry->videoFrameScale());
    const double oldFrame = double(old->videoFrameRate()) / double(old->videoFrameScale());
    // A difference below one frame of both files keeps the new length: at 25 frames per second,
    // 10.02 s against 10 s is within 0.04 s. Otherwise the old length is imposed. An endless frame
    // passes its test for any finite difference, while 0 / 0 gives NaN, which fails it.
    if (delta < newFrame && delta < oldFrame) return entry;
    // Equal rates copy the count exactly, avoiding a trip through floating point. Otherwise the
    // duration is kept: 480000 samples at 48000 Hz become 441000 at 44100 Hz.
    entry->setNumFrames(oldRate == newRate ? old->numFramesValue() : clampedSamples(newRate * oldSeconds));
    return entry;
}

TRStatus ClipAudio::serialize(TRMediaPlayerSerializedObject* node) { return writeKindNode(node, getClassName()); }

TRStatus ClipAudio::deserialize(TRMediaPlayerSerializedObject* node) { return readKindNode(node, getClassName()); }

TRStatus ClipAudio::fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bits, uint32_t extra,
                                  bool wantImage, PlayListEntryInfo* info) {
    const TRStatus s = FileBased::fillEntryInfo(width, height, pixelFormat, bits, extra, wantImage, info);
    if (s == kTROk) info->kind = kClipAudio;
    return s;
}

// ---- stand-alone audio

std::unique_ptr<StandaloneAudio> StandaloneAudio::create(const std::string& path, uint32_t trackIndex) {
    std::vector<AudioTrackInfo> tracks;
    if (!probeAudio(path, &tracks)) return nullptr;
    const AudioTrackInfo* chosen = chosenTrack(tracks, trackIndex);
    if (!chosen) return nullptr;
    std::unique_ptr<StandaloneAudio> entry = trMakeObject<StandaloneAudio>();
    if (!entry) return nullptr;
    const size_t r = referenceTrack(tracks);
    const AudioTrackInfo& reference = tracks[r];
    const double shortest = trackSeconds(reference);
    entry->setFileFields(path, chosen->codec, trackIndex);
    entry->setAudioSampleRateValue(uint32_t(chosen->sampleRate));
    entry->setNumFrames(uint32_t(chosen->frameCount));
    entry->setSection(0.0, 1.0);
    // A chosen track of 10 s at 48000 Hz beside one of 352800 samples at 44100 Hz (8 s) is cut to
    // 48000 * 352800 / 44100 = 384000 samples. Multiplying first keeps the precision, and the
    // product, about 16.9 billion, needs the 64-bit type.
    if (shortest != 0 && r != trackIndex && trackSeconds(*chosen) > shortest) {
        // Every track of a stand-alone entry ends with the shortest.
        const uint64_t samples =
            uint64_t(chosen->sampleRate) * uint64_t(reference.frameCount) / uint64_t(reference.sampleRate);
        entry->setNumFrames(samples > UINT32_MAX ? UINT32_MAX : uint32_t(samples));
    }
    return entry;
}

std::unique_ptr<StandaloneAudio> StandaloneAudio::createReplacement(const std::string& path, uint32_t trackIndex,
                                                                    StandaloneAudio* old) {
    if (!old || !old->isValid()) return nullptr;
    std::unique_ptr<StandaloneAudio> entry = create(path, trackIndex);
    if (!entry) return nullptr;
    entry->takeEditsOf(*old);
    // create leaves the video frame rate unset for this kind, so it has to come from the old
    // entry.
    entry->setVideoFrameRateValue(old->videoFrameRate(), old->videoFrameScale());
    const uint32_t oldRate = old->audioSampleRate(), newRate = entry->audioSampleRate();
    if (oldRate == 0) return entry;  // the old length is unknown: the new file's stays
    // Unlike clip audio, there is no one-frame tolerance: the old duration is imposed whenever it
    // is known.
    entry->setNumFrames(oldRate == newRate ? old->numFramesValue()
                                           : clampedSamples(double(old->numFramesValue()) / oldRate * newRate));
    return entry;
}

TRStatus StandaloneAudio::serialize(TRMediaPlayerSerializedObject* node) { return writeKindNode(node, getClassName()); }

TRStatus StandaloneAudio::deserialize(TRMediaPlayerSerializedObject* node) {
    return readKindNode(node, getClassName());
}

TRStatus StandaloneAudio::fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bits,
                                        uint32_t extra, bool wantImage, PlayListEntryInfo* info) {
    const TRStatus s = FileBased::fillEntryInfo(width, height, pixelFormat, bits, extra, wantImage, info);
    if (s == kTROk) info->kind = kStandaloneAudio;
    return s;
}

TRStatus StandaloneAudio::setVideoFrameRate(uint32_t rate, uint32_t scale) {
    if (!isValid()) return kTRNotValid;
    // A zero in either value leaves the stored pair alone and still answers kTROk, so success does
    // not prove a change.
    if (rate != 0 && scale != 0) setVideoFrameRateValue(rate, scale);
    return kTROk;
}
