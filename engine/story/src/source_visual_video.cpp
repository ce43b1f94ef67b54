/*
 * Creates and edits the list that stands for one video clip on a storyboard, together with the
 * clip's sound and speed ramp. The list holds the parent's entries in m_sources beside its own
 * copies, and an edit has to reach both or they drift apart. Small templates test validity, take
 * the editing lock, cast the entries and run a lambda, so many public methods are a single call.
 * Speed node edits go through speedEdit, which writes pictures before sounds, lays out the parent
 * and then the list, and puts the playhead back once its lock has ended. Under a template lock
 * node edits are refused, while a new multiplier refits the ranges.
 */
#include "engine/story/source_visual_video.h"

#include <cmath>

#include "engine/entries/entry_audible.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/importer_user_data.h"
#include "engine/playlist/play_list_extractable.h"
#include "engine/playlist/play_list_storyboard.h"
#include "entry_helpers.h"

namespace {

using VideoList = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideo;
using VideoEntry = TRMediaPlayerPlayListEntryVisualVideo;
using SilenceLike = TRMediaPlayerPlayListEntryAudibleVariableLengthSource;

VideoEntry* asVideo(TRMediaPlayerPlayListEntry* e) { return dynamic_cast<VideoEntry*>(e); }
// Null for a silence as well as for a missing sound. The sound methods below use this to tell real
// clip audio from a placeholder.
TRMediaPlayerPlayListEntryAudibleClipAudio* asClipAudio(TRMediaPlayerPlayListEntry* e) {
    return dynamic_cast<TRMediaPlayerPlayListEntryAudibleClipAudio*>(e);
}

// Values that have been multiplied or mirrored may miss 1 by a rounding error, so a billionth
// either way still counts as 1.
bool nearOne(double v) { return v >= 0.999999999 && v <= 1.000000001; }

}  // namespace

// ---- creation

std::unique_ptr<VideoList> VideoList::create(TRMediaPlayerPlayListEntry* twoBeforeVisual,
                                             TRMediaPlayerPlayListEntry* twoBeforeAudible,
                                             TRMediaPlayerPlayListEntry* previousVisual,
                                             TRMediaPlayerPlayListEntry* previousAudible,
                                             TRMediaPlayerPlayListEntry* source,
                                             TRMediaPlayerPlayListEntry* sourceAudible,
                                             TRMediaPlayerPlayListEntry* nextVisual,
                                             TRMediaPlayerPlayListEntry* nextAudible) {
    if (!source || !sourceAudible) return nullptr;
    // Each neighbour comes as a whole pair or not at all. This must be settled first, because the
    // transition test dereferences previousAudible after testing just previousVisual.
    if (bool(twoBeforeVisual) != bool(twoBeforeAudible) || bool(previousVisual) != bool(previousAudible) ||
        bool(nextVisual) != bool(nextAudible))
        return nullptr;
    // Picture and sound must agree on having a transition. This is asked of the previous pair and
    // the source pair; for the other two pairs it is enough that both halves are there.
    if (previousVisual && previousVisual->hasTransition() != previousAudible->hasTransition()) return nullptr;
    if (source->hasTransition() != sourceAudible->hasTransition()) return nullptr;
    auto* video = asVideo(source);
    uint32_t width = 0, height = 0;
    // The list takes its frame size from the clip, so an entry that is not a video, or a clip that
    // cannot tell its size, yields no list.
    if (!video || video->getFrameSize(&width, &height)) return nullptr;
    // The parent links the list once it is made.
    std::unique_ptr<VideoList> list(new VideoList());
    BindArguments a;
    a.twoBeforeVisual = twoBeforeVisual;
    a.twoBeforeAudible = twoBeforeAudible;
    a.previousVisual = previousVisual;
    a.previousAudible = previousAudible;
    a.source = source;
    a.sourceAudible = sourceAudible;
    a.nextVisual = nextVisual;
    a.nextAudible = nextAudible;
    a.width = width;
    a.height = height;
    if (bindSource(list.get(), a)) return nullptr;
    return list;
}

uint32_t VideoList::GetAudioSampleRate(uint32_t* rate) const {
    if (!IsValid()) return kPlayListNotValid;
    if (!rate) return kPlayListBadArgument;
    TRMediaPlayerPlayListEntry* audible = m_sources.sourceAudible.entry;
    // With no sound entry the base play list's rate is given instead.
    if (!audible) return TRMediaPlayerPlayList::GetAudioSampleRate(rate);
    // The static_cast in the next step does no check of its own and relies on this test, so a
    // sound of another kind must not get past it.
    if (!asClipAudio(audible) && !dynamic_cast<SilenceLike*>(audible)) return kFailed;
    return static_cast<TRMediaPlayerPlayListEntryAudible*>(audible)->getAudioSampleRate(rate);
}

uint32_t VideoList::renderSourceFrame(uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth,
                                      int32_t alphaChannels, TRMediaPlayerImage* image) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    auto* source = asVideo(m_sources.source.entry);
    if (!source) return kFailed;
    // Draws the parent's clip and not the list's copy.
    return story_detail::drawStill(source, width, height, pixelFormat, bitDepth, alphaChannels, image);
}

// ---- reads and plain edits of the clip

template <typename Fn>
uint32_t VideoList::readVideo(Fn fn) {
    // Gate for reads of the clip: validity, then the lock, then the entry's kind. fn runs with the
    // lock held and should not keep the pointer beyond the call. Nothing is marked changed.
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    VideoEntry* source = asVideo(m_sources.source.entry);
    if (!source) return kFailed;
    return fn(source);
}

// A bare flag leaves no room for an error code, so an invalid list or a source that is not a video
// reads as false.
template <typename Fn>
bool VideoList::readFlag(Fn get) {
    bool on = false;
    readVideo([&](VideoEntry* v) -> uint32_t {
        on = get(v);
        return kPlayListOk;
    });
    return on;
}

// For clip getters that return their value directly and cannot fail. The pointer is tested first,
// so null is reported even on an invalid list, and *value stays untouched when the read is
// refused.
template <typename T, typename Fn>
uint32_t VideoList::readInto(T* value, Fn get) {
    if (!value) return kPlayListBadArgument;
    return readVideo([&](VideoEntry* v) -> uint32_t {
        *value = get(v);
        return kPlayListOk;
    });
}

// Adds the time base of the edit, which the mapping calls need beside a position or a frame. fn is
// not run when it cannot be read.
template <typename Fn>
uint32_t VideoList::readTimed(Fn fn) {
    return readVideo([&](VideoEntry* v) -> uint32_t {
        uint32_t rate = 0, scale = 0;
        if (uint32_t rc = editRateAndScale(&rate, &scale)) return rc;
        return fn(v, rate, scale);
    });
}

// Playhead, time base and clip are read under one hold of the lock, so they belong together.
// asSource tells fn on which axis p lies: along the source itself, or along the output after the
// speed ramp.
template <typename Fn>
uint32_t VideoList::readAtPlayhead(Fn fn) {
    return readVideo([&](VideoEntry* v) -> uint32_t {
        double p = 0.0;
        bool asSource = false;
        uint32_t rate = 0, scale = 0;
        if (uint32_t rc = playheadPosition(&p, &asSource)) return rc;
        if (uint32_t rc = editRateAndScale(&rate, &scale)) return rc;
        return fn(v, rate, scale, p, asSource);
    });
}

// Both entries must be videos before fn sees either, so an edit cannot stop halfway for lack of a
// copy.
template <typename Fn>
uint32_t VideoList::sourceAndCopy(Fn fn) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    VideoEntry* source = asVideo(m_sources.source.entry);
    VideoEntry* copy = asVideo(localVisual());
    if (!source || !copy) return kFailed;
    return fn(source, copy);
}

// Writes the parent's clip first and the copy only if that succeeded, so a value the clip refuses
// never reaches the copy. The parent is marked changed after both have taken it.
template <typename Fn>
uint32_t VideoList::bothVideos(Fn fn) {
    return sourceAndCopy([&](VideoEntry* source, VideoEntry* copy) -> uint32_t {
        uint32_t rc = fn(source);
        if (!rc) rc = fn(copy);
        if (!rc && getParent()) markParentChanged();
        return rc;
    });
}

// A silence counts as success with the value 0, so the caller cannot tell it from clip audio whose
// value is 0. A failed read of real clip audio leaves *value alone.
template <typename Fn>
uint32_t VideoList::readAttachedAudio(int32_t* value, Fn get) {
    if (!value) return kPlayListBadArgument;
    return readVideo([&](VideoEntry*) -> uint32_t {
        auto* clip = asClipAudio(m_sources.sourceAudible.entry);
        uint32_t v = 0;
        if (clip)
            if (uint32_t rc = get(clip, &v)) return rc;
        *value = int32_t(v);
        return kPlayListOk;
    });
}

uint32_t VideoList::getSourceFileName(std::string* name) {
    if (!name) return kPlayListBadArgument;
    return readVideo([&](VideoEntry* v) { return v->getFilePath(name); });
}

// The code is fetched into an unsigned local and handed out with the same bits as a signed number,
// so the caller's value changes on success alone.
uint32_t VideoList::getSourceCodecFourCC(int32_t* value) {
    if (!value) return kPlayListBadArgument;
    return readVideo([&](VideoEntry* v) -> uint32_t {
        uint32_t code = 0;
        if (uint32_t rc = v->getCodecFourCC(&code)) return rc;
        *value = int32_t(code);
        return kPlayListOk;
    });
}

uint32_t VideoList::getSourceStartingUniqueFrameNumber(int32_t* value) {
    return readInto(value, [](VideoEntry* v) { return int32_t(v->getStartingUniqueFrameNumber()); });
}

uint32_t VideoList::getSourceVideoEncodeFormat(int32_t* value) {
    return readInto(value, [](VideoEntry* v) { return v->getVideoEncodeFormat(); });
}

uint32_t VideoList::setSourceImporterUserData(const TRMediaPlayerImporterUserData* userData) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    // Unlike setSwapChannels and the other plain setters, this one first asks whether the list may
    // be edited, and refuses before either entry is touched.
    if (!isEditableCheck(false)) return kRefused;
    VideoEntry* source = asVideo(m_sources.source.entry);
    VideoEntry* copy = asVideo(localVisual());
    if (!source || !copy) return kFailed;
    // Only a real change of the intermediate codec's data changes the story.
    bool changed = false;
    // The peeked pointer refers to data held by the entry, so the comparison has to finish before
    // the unlock and before the data is replaced.
    source->lockImporterUserData();
    // True when old and new data both exist, both are of the TRHD kind and their contents differ.
    // Null data, a first assignment or a change of kind therefore leaves the parent unmarked.
    if (const TRMediaPlayerImporterUserData* old = source->peekImporterUserData())
        changed = userData && old->getKindCode() == TRMediaPlayerImporterUserDataTRHD::kKindCode &&
                  userData->getKindCode() == TRMediaPlayerImporterUserDataTRHD::kKindCode &&
                  !old->TRMediaPlayerData::isEqual(userData);
    source->unlockImporterUserData();
    if (uint32_t rc = source->setImporterUserData(userData)) return rc;
    // Marked once the source has taken the data, whatever the copy answers afterwards.
    if (changed && getParent()) markParentChanged();
    return copy->setImporterUserData(userData);
}

uint32_t VideoList::getSourceImporterUserData(TRMediaPlayerImporterUserData* userData, uint32_t* codec) {
    return readVideo([&](VideoEntry* v) { return v->getImporterUserData(userData, codec); });
}

// Writes no entry: it just marks the parent changed, provided that neither the clip nor its copy
// is uninitialised.
uint32_t VideoList::markSourceEffectsChanged() {
    return sourceAndCopy([&](VideoEntry* source, VideoEntry* copy) -> uint32_t {
        if (source->isUninitialised() || copy->isUninitialised()) return kPlayListNotValid;
        if (getParent()) markParentChanged();
        return kPlayListOk;
    });
}

uint32_t VideoList::setSwapChannels(bool flag) {
    return bothVideos([&](VideoEntry* v) { return v->setSwapChannels(flag); });
}

uint32_t VideoList::getSwapChannels(bool* flag) {
    return readInto(flag, [](VideoEntry* v) { return v->getSwapChannels(); });
}

// The Kronos setters make no range check of their own. The value goes to the clip and its copy as
// given, and a refusal by either entry is the return code.
uint32_t VideoList::setEngageKronos(bool flag) {
    return bothVideos([&](VideoEntry* v) { return v->setEngageKronos(flag); });
}
bool VideoList::getEngageKronos() {
    return readFlag([](VideoEntry* v) { return v->getEngageKronos(); });
}
uint32_t VideoList::setKronosScale(double value) {
    return bothVideos([&](VideoEntry* v) { return v->setKronosScale(value); });
}
uint32_t VideoList::getKronosScale(double* value) {
    return readVideo([&](VideoEntry* v) { return v->getKronosScale(value); });
}
uint32_t VideoList::setKronosStrength(double value) {
    return bothVideos([&](VideoEntry* v) { return v->setKronosStrength(value); });
}
uint32_t VideoList::getKronosStrength(double* value) {
    return readVideo([&](VideoEntry* v) { return v->getKronosStrength(value); });
}
uint32_t VideoList::setKronosShutterTime(double value) {
    return bothVideos([&](VideoEntry* v) { return v->setKronosShutterTime(value); });
}
uint32_t VideoList::getKronosShutterTime(double* value) {
    return readVideo([&](VideoEntry* v) { return v->getKronosShutterTime(value); });
}
uint32_t VideoList::setKronosShutterSamples(double value) {
    return bothVideos([&](VideoEntry* v) { return v->setKronosShutterSamples(value); });
}
uint32_t VideoList::getKronosShutterSamples(double* value) {
    return readVideo([&](VideoEntry* v) { return v->getKronosShutterSamples(value); });
}
uint32_t VideoList::setKronosAutoShutterTime(bool flag) {
    return bothVideos([&](VideoEntry* v) { return v->setKronosAutoShutterTime(flag); });
}
// The clip's getter reports through a pointer and has a return code, so readFlag does not fit
// here. A refused read still gives false.
bool VideoList::getKronosAutoShutterTime() {
    bool on = false;
    readVideo([&](VideoEntry* v) { return v->getKronosAutoShutterTime(&on); });
    return on;
}

// ---- telemetry: one-line forwards to the clip

uint32_t VideoList::attachTelemetry(const std::string& dataFile, const std::string& options) {
    // The clip gets the file before its copy, and the parent is marked only after both have it.
    // The index that each call fills in is not passed on to the caller.
    return sourceAndCopy([&](VideoEntry* source, VideoEntry* copy) -> uint32_t {
        int32_t index = 0;
        if (uint32_t rc = source->attachTelemetry(dataFile, &index)) return rc;
        if (!options.empty())
            if (uint32_t rc = source->applyGaugeTemplate(options)) return rc;
        if (uint32_t rc = copy->attachTelemetry(dataFile, &index)) return rc;
        if (getParent()) markParentChanged();
        return kPlayListOk;
    });
}

// The same index is used on the clip and on its copy, so both must hold their data files in the
// same order. The other indexed telemetry setters rest on this as well.
uint32_t VideoList::removeTelemetryDataFile(int32_t index) {
    return bothVideos([&](VideoEntry* v) { return v->detachTelemetryDataFile(index); });
}
uint32_t VideoList::getTelemetryDataFile(int32_t index, std::string* file) {
    return readVideo([&](VideoEntry* v) { return v->getTelemetryDataFilePath(index, file); });
}
uint32_t VideoList::checkTelemetry() {
    int32_t count = 0;
    // Tells a refusal by the list from an answer by the clip, which the return code alone could
    // not do.
    bool entryRead = false;
    const uint32_t rc = readVideo([&](VideoEntry* v) {
        entryRead = true;
        return v->getTelemetryDataFileCount(&count);
    });
    // The list's own failures pass through; the clip's answer says only whether it has telemetry.
    if (!entryRead) return rc;
    return rc ? uint32_t(kPlayListNotValid) : uint32_t(kPlayListOk);
}
uint32_t VideoList::getTelemetryDataFileCount(int32_t* count) {
    if (!IsValid()) return kPlayListNotValid;
    if (!count) return kPlayListBadArgument;
    const uint32_t rc = readVideo([&](VideoEntry* v) { return v->getTelemetryDataFileCount(count); });
    // Success and kFailed pass through, and any other code becomes kRefused. That is why validity
    // is tested separately above: left to readVideo, an invalid list would come out as kRefused.
    return rc == kPlayListOk || rc == kFailed ? rc : uint32_t(kRefused);
}
uint32_t VideoList::setTelemetryDataFileSyncOffset(int32_t index, double offset) {
    return bothVideos([&](VideoEntry* v) { return v->setTelemetryDataFileOffset(index, offset); });
}
// Reads the offset of the data file at index 0, while the setter takes an index.
uint32_t VideoList::getTelemetrySyncOffset(double* offset) {
    return readVideo([&](VideoEntry* v) { return v->getTelemetryDataFileOffset(0, offset); });
}
uint32_t VideoList::setTelemetryDataFileValue(int32_t index, double value) {
    return bothVideos([&](VideoEntry* v) { return v->setTelemetryDataFileTime(index, value); });
}
uint32_t VideoList::getTelemetryDataFileTime(int32_t index, double* time) {
    return readVideo([&](VideoEntry* v) { return v->getTelemetryDataFileTime(index, time); });
}
uint32_t VideoList::getTelemetryDataFileFlag(int32_t index, bool* flag) {
    return readVideo([&](VideoEntry* v) { return v->getTelemetryDataFileSync(index, flag); });
}
uint32_t VideoList::setTelemetryDataFileFlag(int32_t index, bool flag) {
    return bothVideos([&](VideoEntry* v) { return v->setTelemetryDataFileSync(index, flag); });
}
uint32_t VideoList::getTelemetryDataFileDuration(int32_t index, double* seconds) {
    return readVideo([&](VideoEntry* v) { return v->getTelemetryDataFileDuration(index, seconds); });
}
// An empty text or a size that is not positive means keep the present setting: a width of 1920
// with a height of 0 skips the resolution altogether. The gauge template comes after language and
// resolution. The lambda runs once for the clip and, if that succeeds, once for the copy.
uint32_t VideoList::applyTelemetrySettings(const VideoTelemetrySettings& settings) {
    return bothVideos([&](VideoEntry* v) -> uint32_t {
        if (!settings.language.empty())
            if (uint32_t rc = v->setTelemetryLanguage(settings.language)) return rc;
        if (settings.width > 0 && settings.height > 0)
            if (uint32_t rc = v->setTelemetryResolution(settings.width, settings.height)) return rc;
        if (!settings.gaugeTemplate.empty()) return v->applyGaugeTemplate(settings.gaugeTemplate);
        return kPlayListOk;
    });
}
uint32_t VideoList::getTelemetryText(std::string* text) {
    return readVideo([&](VideoEntry* v) { return v->getTelemetryJson(text); });
}
uint32_t VideoList::setTelemetryRenderingEnabled(bool flag) {
    return bothVideos([&](VideoEntry* v) { return v->setTelemetryRenderingEnabled(flag); });
}
bool VideoList::hasTelemetry() {
    return readFlag([](VideoEntry* v) { return v->hasTelemetry(); });
}
// Goes through sourceAndCopy and not bothVideos, so configuring the gauges again does not mark the
// parent changed.
uint32_t VideoList::refreshTelemetry() {
    return sourceAndCopy([](VideoEntry* source, VideoEntry* copy) -> uint32_t {
        if (uint32_t rc = source->configureGauges()) return rc;
        return copy->configureGauges();
    });
}

// ---- the clip's sound

uint32_t VideoList::getAttachedAudioDataFormat(int32_t* value) {
    return readAttachedAudio(value, [](auto* clip, uint32_t* v) { return clip->getDataFormat(v); });
}

// A silence gives 0 here, the same as clip audio whose track index is 0.
uint32_t VideoList::getAttachedAudioTrackIndex(int32_t* value) {
    return readAttachedAudio(value, [](auto* clip, uint32_t* v) { return clip->getTrackIndex(v); });
}

uint32_t VideoList::setAttachedAudioMasterGain(double gain) {
    if (!IsValid()) return kPlayListNotValid;
    // The source's kind is settled before attributeEdit is called, so a list without a video never
    // starts an edit.
    if (!asVideo(m_sources.source.entry)) return kFailed;
    return attributeEdit([&]() -> uint32_t {
        auto* clip = asClipAudio(m_sources.sourceAudible.entry);
        if (!clip) return kPlayListOk;  // a silence has no level to set
        if (uint32_t rc = clip->setNormalizedMasterGain(gain)) return rc;
        auto* copy = asClipAudio(localAudible());
        return copy ? uint32_t(copy->setNormalizedMasterGain(gain)) : uint32_t(kFailed);
    });
}

uint32_t VideoList::getAttachedAudioMasterGain(double* gain) {
    if (!gain) return kPlayListBadArgument;
    return readVideo([&](VideoEntry*) -> uint32_t {
        auto* clip = asClipAudio(m_sources.sourceAudible.entry);
        // A silence reads as a gain of 0.0 and counts as success, in keeping with the setter,
        // which accepts a silence and changes nothing.
        if (!clip) {
            *gain = 0.0;
            return kPlayListOk;
        }
        return clip->getNormalizedMasterGain(gain);
    });
}

uint32_t VideoList::setAttachedAudioMuted(bool flag) {
    if (!IsValid()) return kPlayListNotValid;
    if (!asVideo(m_sources.source.entry)) return kFailed;
    {
        // Asked before the edit, so muting a silence succeeds without starting one. The block ends
        // this hold of the lock before attributeEdit is called.
        gcore::AutoLock hold(editingLock());
        if (!asClipAudio(m_sources.sourceAudible.entry)) return kPlayListOk;
    }
    return attributeEdit([&]() -> uint32_t {
        // Looked up again, since the lock was let go in between. Both sounds must be there before
        // either is written, so a missing copy cannot leave the two muted differently.
        auto* clip = asClipAudio(m_sources.sourceAudible.entry);
        auto* copy = asClipAudio(localAudible());
        if (!clip || !copy) return kFailed;
        if (uint32_t rc = clip->setMuted(flag)) return rc;
        return copy->setMuted(flag);
    });
}

uint32_t VideoList::isAttachedAudioMuted(bool* flag) {
    if (!flag) return kPlayListBadArgument;
    // A silence is reported as muted, since there is nothing to hear.
    return readVideo([&](VideoEntry*) -> uint32_t {
        auto* clip = asClipAudio(m_sources.sourceAudible.entry);
        *flag = clip ? clip->isMuted() : true;
        return kPlayListOk;
    });
}

// ---- speed

uint32_t VideoList::speedEdit(SpeedRefusal refusal, const SpeedStep& step, bool restorePlayhead,
                              const std::function<bool()>& marksParent) {
    // Common frame of the speed edits: refuse, remember the playhead, write the entries with step,
    // lay out, mark, put the playhead back. step is run on the clip, the copy and their sounds in
    // turn, so it must not depend on anything that an earlier run has changed.
    if (!IsValid()) return kPlayListNotValid;
    // Each caller picks its gate. Node edits are barred under a template lock, the multiplier asks
    // the attribute check, and None asks neither.
    if (refusal == SpeedRefusal::TemplateLock && isParentTemplateLocked()) return kTemplateLocked;
    if (refusal == SpeedRefusal::AttributeCheck && !isEditableCheck(true)) return kRefused;
    // Taken before the timing changes and kept as a fraction: a playhead halfway through the list
    // is put back halfway, even if another frame now lies there.
    double playhead = 0.0;
    GetNormalizedPlayheadLocation(&playhead);
    uint32_t rc = kPlayListOk;
    {
        gcore::AutoLock hold(editingLock());
        VideoEntry* source = asVideo(m_sources.source.entry);
        if (!source) return kFailed;
        TRMediaPlayerPlayList* parent = getParent();
        uint32_t rate = 0, scale = 0;
        // A list without a parent may be edited, but a parent of any kind other than a storyboard
        // is refused before anything is written.
        if (parent && !dynamic_cast<TRMediaPlayerPlayListStoryboard*>(parent)) return kFailed;
        if ((rc = editRateAndScale(&rate, &scale))) return rc;
        bool onTrack = false;
        // The snapshot has to come before the first write. It is taken just for a source on the
        // storyboard track, and skipped when the source's template setting makes it ignore speed.
        if (parent && !source->templateSourceIgnoresSpeedApplies()) {
            if ((rc = sourceOnStoryboardTrack(&onTrack))) return rc;
            if (onTrack && (rc = parent->TakeAssociationSnapShot({source}, 0, 0))) return rc;
        }
        TRMediaPlayerPlayListEntry* visuals[] = {source, localVisual()};
        TRMediaPlayerPlayListEntry* sounds[] = {m_sources.sourceAudible.entry, localAudible()};
        // Pictures come before sounds because a silence copies its timing from the picture it
        // belongs to: entry 2 reads visuals[0] and entry 3 reads visuals[1], and both must hold
        // the new speed by then.
        TRMediaPlayerPlayListEntry* order[] = {visuals[0], visuals[1], sounds[0], sounds[1]};
        bool written = false;
        for (int i = 0; i < 4 && !rc; ++i) {
            TRMediaPlayerPlayListEntry* e = order[i];
            // All four entries are needed here, whereas reversePlayback skips the missing ones.
            // The loop ends at the first error.
            if (!e) {
                rc = kFailed;
            } else if (auto* silence = i >= 2 ? dynamic_cast<SilenceLike*>(e) : nullptr) {
                // A silence has no ramp of its own: it takes its picture's timing.
                auto* picture = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(visuals[i - 2]);
                rc = picture ? uint32_t(picture->copyTimingTo(silence)) : uint32_t(kFailed);
            } else {
                rc = step(e, rate, scale);
            }
            // Set as soon as one entry has taken the edit. From then on the layouts have to run,
            // even if a later entry fails.
            written = written || !rc;
        }
        if (written) {
            // Written entries stay written; the parent is laid out around them.
            uint32_t laid = parent ? parent->UpdateTrackLayout(0, 0, true) : uint32_t(kPlayListOk);
            if (onTrack) {
                // Every speed edit, node edits included, lets the other tracks follow.
                const uint32_t restored = parent->RestoreAssociationSnapShot();
                if (!laid) laid = restored;
            }
            // This list follows after the parent, and just if the parent's steps went well. The
            // earliest error is kept: one from the writes wins over one from a layout, and the
            // parent's layout wins over the restore.
            if (!laid) laid = UpdateTrackLayout(0, 0, true);
            if (!rc) rc = laid;
            // marksParent is asked after the writes, so it can judge the result.
            // removeSpeedNodeAtPlayhead uses this to count the nodes that are left.
            if (!rc && parent && (!marksParent || marksParent())) markParentChanged();
        } else if (onTrack) {
            // Nothing was written, but the snapshot taken above is still paired with a restore.
            // The write's error in rc is what the caller gets.
            parent->RestoreAssociationSnapShot();
        }
    }
    // Done after the block, so this method's hold of the editing lock has ended when the playhead
    // is moved.
    if (rc || !restorePlayhead) return rc;
    return setPlayheadLocationNormalizedLinked(playhead, true, true);
}

// The step runs on the clip, its copy and each sound that is not a silence, so the index must mean
// the same node in all of them. The other node edits by index depend on this too.
uint32_t VideoList::insertSpeedNode(uint32_t index) {
    return speedEdit(SpeedRefusal::TemplateLock,
                     [&](TRMediaPlayerPlayListEntry* e, uint32_t, uint32_t) { return e->insertSpeedNodeAfter(index); });
}

uint32_t VideoList::setSpeedNodePosition(uint32_t index, double position) {
    return speedEdit(SpeedRefusal::TemplateLock, [&](TRMediaPlayerPlayListEntry* e, uint32_t, uint32_t) {
        return e->setSpeedNodePosition(index, position);
    });
}

uint32_t VideoList::setSpeedNodeSpeed(uint32_t index, double speed) {
    return speedEdit(SpeedRefusal::TemplateLock, [&](TRMediaPlayerPlayListEntry* e, uint32_t, uint32_t) {
        return e->setSpeedNodeSpeed(index, speed);
    });
}

// Position and speed go in as one edit, which costs one layout and one playhead move where two
// separate calls would cost two.
uint32_t VideoList::setSpeedNode(uint32_t index, double position, double speed) {
    return speedEdit(SpeedRefusal::TemplateLock, [&](TRMediaPlayerPlayListEntry* e, uint32_t, uint32_t) {
        return e->setSpeedNode(index, position, speed);
    });
}

uint32_t VideoList::removeSpeedNode(uint32_t index) {
    return speedEdit(SpeedRefusal::TemplateLock,
                     [&](TRMediaPlayerPlayListEntry* e, uint32_t, uint32_t) { return e->removeSpeedNode(index); });
}

uint32_t VideoList::resetSpeedRamp() {
    return speedEdit(SpeedRefusal::TemplateLock,
                     [](TRMediaPlayerPlayListEntry* e, uint32_t, uint32_t) { return e->resetSpeedRamp(); });
}

uint32_t VideoList::getSpeedNode(uint32_t index, double* position, double* speed) {
    return readVideo([&](VideoEntry* v) { return v->getSpeedNode(index, position, speed); });
}

uint32_t VideoList::getSpeedNodeCount(uint32_t* count) {
    return readVideo([&](VideoEntry* v) { return v->getSpeedNodeCount(count); });
}

bool VideoList::isSpeedVarying() {
    return readFlag([](VideoEntry* v) { return v->hasVaryingSpeed(); });
}

// True when each node's speed times the multiplier is 1, so a node at 0.5 with a multiplier of 2
// is normal. Positions must also never step back: a ramp whose nodes run from 1 to 0 fails at the
// second node. Any failed read gives false, and a clip that reports no nodes gives true.
bool VideoList::isNormalSpeed() {
    bool normal = false;
    readVideo([&](VideoEntry* v) -> uint32_t {
        uint32_t count = 0;
        double multiplier = 1.0;
        if (v->getSpeedNodeCount(&count) || v->getSpeedMultiplier(&multiplier)) return kFailed;
        // Lies below the range 0 to 1, so the first node passes the order test wherever it sits in
        // it.
        double last = -1.0;
        normal = true;
        for (uint32_t i = 0; i < count && normal; ++i) {
            double position = 0.0, speed = 0.0;
            normal = v->getSpeedNode(i, &position, &speed) == 0 && nearOne(speed * multiplier) && position >= last;
            last = position;
        }
        return kPlayListOk;
    });
    return normal;
}

bool VideoList::isOwnSpeedConstant() {
    return readFlag([](VideoEntry* v) { return v->rampedSpeedHasConstantSpeed(); });
}

uint32_t VideoList::mapSourceRange(double from, double to, uint32_t outputFrame, uint32_t* sourceFrame) {
    return readTimed([&](VideoEntry* v, uint32_t rate, uint32_t scale) { return v->getSourceFrame(rate, scale, from, to, outputFrame, sourceFrame); });
}

// The mapping calls form pairs of opposite direction: this one with mapFrame for frames, and
// mapPosition with mapPositionInverse for positions. All of them use the time base that readTimed
// supplies.
uint32_t VideoList::mapPositionToFrame(double position, uint32_t* frame) {
    return readTimed([&](VideoEntry* v, uint32_t rate, uint32_t scale) { return v->getSourceFrameAtPosition(rate, scale, position, frame); });
}

uint32_t VideoList::mapPosition(double position, double* sourcePosition) {
    return readTimed([&](VideoEntry* v, uint32_t rate, uint32_t scale) { return v->getSourcePositionAtPosition(rate, scale, position, sourcePosition); });
}

uint32_t VideoList::mapFrame(uint32_t frame, double* position) {
    return readTimed([&](VideoEntry* v, uint32_t rate, uint32_t scale) { return v->getPositionOfSourceFrame(rate, scale, frame, position); });
}

uint32_t VideoList::mapPositionInverse(double sourcePosition, double* position) {
    return readTimed([&](VideoEntry* v, uint32_t rate, uint32_t scale) { return v->getPositionOfSourcePosition(rate, scale, sourcePosition, position); });
}

uint32_t VideoList::isPlaybackForward(bool* forward) {
    if (!IsValid()) return kPlayListNotValid;
    if (!forward) return kPlayListBadArgument;
    gcore::AutoLock hold(editingLock());
    *forward = true;
    TRMediaPlayerPlayListEntry* source = m_sources.source.entry;
    // With no source there is no ramp to look at, and the answer stays forward.
    if (!source) return kPlayListOk;
    if (!asVideo(source)) return kFailed;
    double first = 0.0;
    // Direction is told from where the first node sits: a reversed ramp begins at the end of the
    // source, so a first position of 1 means backward and any other means forward. The node's
    // speed is not needed, hence the null.
    if (uint32_t rc = source->getSpeedNode(0, &first, nullptr)) return rc;
    *forward = !nearOne(first);
    return kPlayListOk;
}

// reversePlayback turns the clip round whatever its direction, so the present one is read first.
// Asking for backward twice therefore reverses once.
uint32_t VideoList::setPlaybackForward(bool forward) {
    bool now = true;
    if (uint32_t rc = isPlaybackForward(&now)) return rc;
    return now == forward ? uint32_t(kPlayListOk) : reversePlayback(true);
}

uint32_t VideoList::reversePlayback(bool lock) {
    if (!IsValid()) return kPlayListNotValid;
    double playhead = 0.0;
    {
        // Re-entrant, so taken whatever the flag: a caller that holds it
        // passes false.
        (void)lock;
        gcore::AutoLock hold(editingLock());
        VideoEntry* source = asVideo(m_sources.source.entry);
        if (!source) return kFailed;
        TRMediaPlayerPlayListEntry* audio = m_sources.sourceAudible.entry;
        // The cast gives the braced list a single element type, without which the loop would not
        // compile. Missing entries are skipped, and all the ramps are turned before any in or out
        // point is moved.
        for (TRMediaPlayerPlayListEntry* e : {static_cast<TRMediaPlayerPlayListEntry*>(source), localVisual(), audio,
                                              localAudible()})
            if (e)
                if (uint32_t rc = e->reverseSpeedRamps()) return rc;
        double in = 0.0, out = 1.0;
        GetNormalizedPointIn(&in);
        GetNormalizedPointOut(&out);
        TRMediaPlayerPlayList* parent = getParent();
        // Under a template lock, a clip that uses its alternate ramp has just its ramps reversed.
        // Its points, those of its sound and the list's range stay where they are.
        const bool templateRamp = parent && parent->IsTemplateLocked() && source->usesAlternateSpeedRamp();
        if (!templateRamp) {
            if (uint32_t rc = source->reversePoints()) return rc;
            if (audio)
                if (uint32_t rc = audio->reversePoints()) return rc;
            // The range is mirrored along with the ramp, so the same stretch of the clip plays
            // backwards: 0.2 to 0.5 becomes 0.5 to 0.8. Leaving it alone would show a different
            // part.
            if (uint32_t rc = setListRange(1.0 - out, 1.0 - in)) return rc;
        }
        // Just past the transition into the clip, where its own picture starts.
        source->getPointIn(&playhead);
        const double d = story_detail::transitionSeconds(source);
        uint32_t rate = 0, scale = 0;
        double seconds = 0.0;
        // Turns the transition's seconds into a fraction of the clip's full length: with an in
        // point of 0.5, a transition of 1 s in a clip of 10 s puts the playhead at 0.6. If the
        // length cannot be read or is zero, it stays at the in point.
        if (d > 0.0 && editRateAndScale(&rate, &scale) == 0 &&
            source->getDurationSeconds(rate, scale, 0.0, 1.0, &seconds) == 0 && seconds > 0.0)
            playhead += d / seconds;
        if (uint32_t rc = UpdateTrackLayout(0, 0, true)) return rc;
        if (parent) markParentChanged();
    }
    // The reversal is made: a playhead past the end, which the play list would refuse, stops at the end.
    return setPlayheadLocationNormalizedLinked(std::min(1.0, playhead), true, true);
}

// Gives the playhead as a fraction and says how to read it. For a source whose speed is ignored it
// lies along the source, otherwise along the output. A source that is not a video counts as the
// latter.
uint32_t VideoList::playheadPosition(double* position, bool* asSource) {
    if (uint32_t rc = GetNormalizedPlayheadLocation(position)) return rc;
    auto* source = asVideo(m_sources.source.entry);
    *asSource = source && source->templateSourceIgnoresSpeedApplies();
    return kPlayListOk;
}

uint32_t VideoList::setSpeedAtPlayhead(double speed) {
    double p = 0.0;
    bool unused = false;
    if (!IsValid()) return kPlayListNotValid;
    // Read once before the edit, so the clip, the copy and their sounds get the node at the same
    // place, although the first write already changes the timing. The returned axis is not needed,
    // as each entry is asked for its own.
    if (uint32_t rc = playheadPosition(&p, &unused)) return rc;
    return speedEdit(SpeedRefusal::TemplateLock, [&](TRMediaPlayerPlayListEntry* e, uint32_t rate, uint32_t scale) {
        return e->templateSourceIgnoresSpeedApplies() ? e->addSpeedNodeAtSourcePosition(rate, scale, p, speed)
                                                      : e->addSpeedNodeAtOutputPosition(rate, scale, p, speed);
    });
}

uint32_t VideoList::getSpeedAtPlayhead(double* speed) {
    return readAtPlayhead([&](VideoEntry* v, uint32_t rate, uint32_t scale, double p, bool asSource) {
        return asSource ? v->getSpeedAtSourcePosition(rate, scale, p, speed)
                        : v->getSpeedAtOutputPosition(rate, scale, p, speed);
    });
}

uint32_t VideoList::removeSpeedNodeAtPlayhead() {
    double p = 0.0;
    bool unused = false;
    if (!IsValid()) return kPlayListNotValid;
    if (uint32_t rc = playheadPosition(&p, &unused)) return rc;
    // Looks at the source entry, which speedEdit writes first. An unreadable count gives 0, and
    // the parent is then not marked by the edit.
    auto nodesLeft = [this] {
        uint32_t count = 0;
        return m_sources.source.entry && m_sources.source.entry->getSpeedNodeCount(&count) == 0 ? count : 0u;
    };
    // Down to one node the change is the multiplier's reset that follows.
    const uint32_t rc = speedEdit(
        SpeedRefusal::TemplateLock,
        [&](TRMediaPlayerPlayListEntry* e, uint32_t rate, uint32_t scale) {
            return e->templateSourceIgnoresSpeedApplies() ? e->removeSpeedNodeAtSourcePosition(rate, scale, p)
                                                          : e->removeSpeedNodeAtOutputPosition(rate, scale, p);
        },
        true, [&] { return nodesLeft() > 1; });
    if (rc) return rc;
    uint32_t count = 0;
    // When two nodes become one, the edit above leaves the parent unmarked and this reset of the
    // multiplier does the marking. When three become two, the edit has marked it and nothing more
    // is done.
    if (getSpeedNodeCount(&count) == 0 && count == 1) return setSpeedMultiplier(1.0);
    return kPlayListOk;
}

uint32_t VideoList::querySpeedNodeAtPlayhead(int32_t direction, double* position) {
    return readAtPlayhead([&](VideoEntry* v, uint32_t rate, uint32_t scale, double p, bool asSource) {
        return asSource ? v->getAdjacentSpeedNodePosition(rate, scale, p, direction, position)
                        : v->getAdjacentSpeedNodeOutputPosition(rate, scale, p, direction, position);
    });
}

// A playhead or time base that cannot be read also gives false.
bool VideoList::hasSpeedNodeAtPlayhead() {
    bool has = false;
    readAtPlayhead([&](VideoEntry* v, uint32_t rate, uint32_t scale, double p, bool asSource) -> uint32_t {
        has = asSource ? v->isSpeedNodeAtSourcePosition(rate, scale, p) : v->isSpeedNodeAtOutputPosition(rate, scale, p);
        return kPlayListOk;
    });
    return has;
}

uint32_t VideoList::setTemplateSourceIgnoresSpeed(bool flag) {
    // A speed edit without template check whose playhead is left where the
    // new timing puts it.
    return speedEdit(
        SpeedRefusal::None,
        [&](TRMediaPlayerPlayListEntry* e, uint32_t, uint32_t) { return e->setTemplateSourceIgnoresSpeed(flag); },
        false);
}

bool VideoList::getTemplateSourceIgnoresSpeed() {
    return readFlag([](VideoEntry* v) { return v->getTemplateSourceIgnoresSpeed(); });
}

uint32_t VideoList::setTemplateEntryOptionalReplaceIgnoresSpeedRamp(bool flag) {
    if (!IsValid()) return kPlayListNotValid;
    gcore::AutoLock hold(editingLock());
    VideoEntry* source = asVideo(m_sources.source.entry);
    if (!source) return kFailed;
    uint32_t rate = 0, scale = 0;
    if (uint32_t rc = editRateAndScale(&rate, &scale)) return rc;
    // The sounds get the flag as well as the pictures, and missing entries are skipped. As the
    // call needs rate and scale, these are read before the first write.
    for (TRMediaPlayerPlayListEntry* e : {static_cast<TRMediaPlayerPlayListEntry*>(source),
                                          m_sources.sourceAudible.entry, localVisual(), localAudible()})
        if (e)
            if (uint32_t rc = e->setTemplateEntryOptionalReplaceIgnoresSpeedRamp(rate, scale, flag)) return rc;
    double in = 0.0, out = 1.0;
    source->getPointIn(&in);
    source->getPointOut(&out);
    // The points are read back from the clip after the flag is written and copied to the list, so
    // the list's range matches the one the clip has now. The layouts come after that.
    if (uint32_t rc = setListRange(in, out)) return rc;
    if (uint32_t rc = UpdateTrackLayout(0, 0, true)) return rc;
    if (TRMediaPlayerPlayList* parent = getParent()) {
        if (uint32_t rc = parent->UpdateTrackLayout(0, 0, true)) return rc;
        markParentChanged();
    }
    return kPlayListOk;
}

bool VideoList::getTemplateEntryOptionalReplaceIgnoresSpeedRamp() {
    return readFlag([](VideoEntry* v) { return v->getTemplateEntryOptionalReplaceIgnoresSpeedRamp(); });
}

bool VideoList::usesTemplateSpeedRamp() {
    return readFlag([](VideoEntry* v) { return v->usesAlternateSpeedRamp(); });
}

uint32_t VideoList::setTemplateSourceIgnoresImporterUserData(bool flag) {
    return sourceAndCopy([&](VideoEntry* source, VideoEntry* copy) -> uint32_t {
        // Works like bothVideos, with the list's own layout added before the parent is marked. The
        // parent's layout is not run from here.
        uint32_t rc = source->setTemplateSourceIgnoresImporterUserData(flag);
        if (!rc) rc = copy->setTemplateSourceIgnoresImporterUserData(flag);
        if (!rc) rc = UpdateTrackLayout(0, 0, true);
        if (!rc && getParent()) markParentChanged();
        return rc;
    });
}

bool VideoList::getTemplateSourceIgnoresImporterUserData() {
    return readFlag([](VideoEntry* v) { return v->getTemplateSourceIgnoresImporterUserData(); });
}

uint32_t VideoList::setConstantSpeed(double speed) {
    if (!IsValid()) return kPlayListNotValid;
    // Written as a negated comparison so that NaN is refused along with zero and negative speeds.
    if (!(speed > 0.0)) return kPlayListBadArgument;
    double now = 0.0;
    // A speed within 1e-9 of the present one is answered before speedEdit is reached, so it
    // succeeds even under a template lock and moves no playhead.
    if (getConstantSpeed(&now) == 0 && std::fabs(now - speed) <= 1e-9) return kPlayListOk;
    return speedEdit(SpeedRefusal::TemplateLock,
                     [&](TRMediaPlayerPlayListEntry* e, uint32_t, uint32_t) { return e->setConstantSpeed(speed); });
}

uint32_t VideoList::getConstantSpeed(double* speed) {
    if (!speed) return kPlayListBadArgument;
    return readVideo([&](VideoEntry* v) -> uint32_t {
        uint32_t count = 0;
        if (uint32_t rc = v->getSpeedNodeCount(&count)) return rc;
        // A ramp of several nodes has no single speed to report, even when the nodes agree.
        // setConstantSpeed therefore goes on to edit such a ramp instead of taking it as
        // unchanged.
        if (count > 1) return kRefused;
        return v->getConstantSpeed(speed);
    });
}

uint32_t VideoList::setSpeedMultiplier(double multiplier) {
    if (!IsValid()) return kPlayListNotValid;
    // Tested here for both paths, because the one for a locked template does not pass through
    // speedEdit.
    if (!isEditableCheck(true)) return kRefused;
    if (!isParentTemplateLocked())
        return speedEdit(SpeedRefusal::AttributeCheck, [&](TRMediaPlayerPlayListEntry* e, uint32_t, uint32_t) {
            return e->setSpeedMultiplier(multiplier);
        });
    // Under the template the slot keeps its length: the ranges are refitted, in the frame of a speed edit.
    double playhead = 0.0;
    GetNormalizedPlayheadLocation(&playhead);
    {
        gcore::AutoLock hold(editingLock());
        TRMediaPlayerPlayList* parent = getParent();
        if (parent && !dynamic_cast<TRMediaPlayerPlayListStoryboard*>(parent)) return kFailed;
        uint32_t rate = 0, scale = 0;
        if (uint32_t rc = GetFrameRateAndScale(&rate, &scale)) return rc;
        if (uint32_t rc = refitRanges(rate, scale, multiplier)) return rc;
        // Just this list is laid out: the slot keeps its length, so the parent only has to be
        // marked changed.
        if (uint32_t rc = UpdateTrackLayout(0, 0, true)) return rc;
        if (parent) markParentChanged();
    }
    return setPlayheadLocationNormalizedLinked(playhead, true, true);
}

uint32_t VideoList::getSpeedMultiplier(double* multiplier) {
    return readVideo([&](VideoEntry* v) { return v->getSpeedMultiplier(multiplier); });
}

// ---- creator row

namespace {

// The size in the arguments is not passed on, because create takes it from the clip. release()
// hands the caller a raw pointer that it then owns, or null when the entries were refused.
TRMediaPlayerPlayListAssetEditing* createVideoList(const PlayListExtractionArguments& a) {
    return VideoList::create(a.visualTwoBefore, a.audibleTwoBefore, a.visualBefore, a.audibleBefore, a.entry,
                             a.attached, a.visualAfter, a.audibleAfter)
        .release();
}

}  // namespace

namespace kz::story {
// Ties kind 10 to the video list; 11 to 13 are registered by registerVariableLengthVisualCreators.
void registerVideoCreator() { registerAssetEditingCreator(10, createVideoList); }
}  // namespace kz::story
