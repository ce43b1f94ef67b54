/*
 * Implements the play-list entry for a video file: probing and creating it, copying it, swapping
 * its file for another, and drawing its in-point frame through the media services. Creation,
 * replacement and the usability check share one probe, so they agree on what is playable. The
 * importer user data, the telemetry entry and the set of required source frames each have their
 * own lock, separate from the image mutex. Copying reinitialises the video members first and marks
 * the new entry valid last, so a copy that stops early stays invalid.
 */
#include "engine/entries/entry_video.h"

#include "engine/entries/media_services.h"
#include "engine/entries/numeric.h"
#include "engine/entries/telemetry_entry.h"
#include "new_object.h"

using Video = TRMediaPlayerPlayListEntryVisualVideo;

namespace {

// The probe of a file whose video the engine can play: a frame count, a time
// base and a codec decoded here.
bool probePlayableVideo(const std::string& path, VideoFileProperties* probe) {
    // The services are a table of function pointers that may be absent or partly filled, so each
    // one is tested before it is called. Without them no file counts as playable.
    const TRMediaServices* services = trMediaServices();
    if (!services || !services->getVideoFileProperties || !services->isCodecDecodable) return false;
    if (services->getVideoFileProperties(path, probe) != kTROk) return false;
    // A zero frame duration or time scale would later end up as a divisor in the rate arithmetic
    // of createReplacement, so such a file is turned away here.
    return probe->frameCount != 0 && probe->timeScale != 0 && probe->frameDuration != 0 && probe->codec != 0 &&
           services->isCodecDecodable(probe->codec);
}

}  // namespace

Video::TRMediaPlayerPlayListEntryVisualVideo() {
    if (isValid()) {
        // initVideoMembers refuses an entry that is already valid, and the base class has just
        // made this one valid. The flag therefore goes down first and comes back up if the setup
        // succeeds.
        setValid(false);
        setValid(initVideoMembers() == kTROk);
    }
}

// The entry stays invalid until the last line. An invalid source, or a base part that failed,
// yields an invalid entry with none of the source's video values, so callers should test isValid()
// after copying.
Video::TRMediaPlayerPlayListEntryVisualVideo(const Video& other) : TRMediaPlayerPlayListEntryVisualFixedLengthSource(other) {
    bool ready = false;
    if (isValid()) {
        setValid(false);
        ready = initVideoMembers() == kTROk;
    }
    if (!ready || !other.isValid()) return;
    copyVideoValues(other);
    copyEffectsFrom(other);
    {
        // The new entry is not shared yet: only the source's lock is needed.
        gcore::AutoLock theirs(other.m_telemetryLock);
        m_telemetryEntry = TRMediaPlayerTelemetryEntry::clone(other.m_telemetryEntry.get(), true, false);
    }
    m_telemetryRenderingEnabled = other.m_telemetryRenderingEnabled;
    setValid(true);
}

Video& Video::operator=(const Video& other) {
    // Self-assignment changes nothing (dropping the user data first would
    // lose it).
    if (&other == this || !other.isValid()) return *this;
    // The old user data is dropped before the base assignment runs. The self-assignment test above
    // has to come first for that reason.
    replaceUserData(nullptr);
    TRMediaPlayerPlayListEntryVisualFixedLengthSource::operator=(other);
    copyVideoValues(other);
    assignEffectsFrom(other);
    {
        gcore::AutoLock mine(m_telemetryLock);
        gcore::AutoLock theirs(other.m_telemetryLock);
        if (other.m_telemetryEntry)
            m_telemetryEntry = TRMediaPlayerTelemetryEntry::clone(other.m_telemetryEntry.get(), true, true);
    }
    m_telemetryRenderingEnabled = other.m_telemetryRenderingEnabled;
    return *this;
}

Video::~TRMediaPlayerPlayListEntryVisualVideo() {
    replaceUserData(nullptr);  // under the user-data lock, before the telemetry
    gcore::AutoLock hold(m_telemetryLock);
    m_telemetryEntry.reset();
}

// Puts the video members back to their defaults. It runs only on an entry not marked valid and
// does not set the flag itself; both constructors do that afterwards.
TRStatus Video::initVideoMembers() {
    if (isValid()) return kTRAlreadySetUp;
    replaceUserData(nullptr);
    {
        gcore::AutoLock hold(m_telemetryLock);
        m_telemetryEntry.reset();
    }
    m_fileName.clear();
    m_codecFourCC = 0;
    m_videoEncodeFormat = 0;
    m_swapChannels = false;
    m_templateSourceIgnoresImporterUserData = false;
    kronos() = TRKronosSettings();
    m_telemetryRenderingEnabled = true;
    return kTROk;
}

// The plain values a copy takes (not the file identifier, the tags, the
// user data or the telemetry entry).
void Video::copyVideoValues(const Video& other) {
    m_fileName = other.m_fileName;
    m_codecFourCC = other.m_codecFourCC;
    m_swapChannels = other.m_swapChannels;
    m_startingUniqueFrameNumber = other.m_startingUniqueFrameNumber;
    m_videoEncodeFormat = other.m_videoEncodeFormat;
    m_templateSourceIgnoresImporterUserData = other.m_templateSourceIgnoresImporterUserData;
}

// ---- creation

std::unique_ptr<Video> Video::create(const std::string& path) {
    VideoFileProperties probe;
    if (!probePlayableVideo(path, &probe)) return nullptr;
    std::unique_ptr<Video> entry = trMakeObject<Video>();
    if (!entry || !entry->isValid()) return nullptr;
    entry->m_fileName = path;
    // The qualified name calls the base version directly, without going through an override of
    // setNumFrames.
    entry->TRMediaPlayerPlayListEntry::setNumFrames(probe.frameCount);
    entry->setFrameValues(probe.frameDuration, probe.timeScale, probe.width, probe.height);
    entry->m_codecFourCC = probe.codec;
    // A negative channel count from the probe becomes 0, since the cast alone would turn -1 into
    // 4294967295 streams.
    entry->setNumStreamsValue(uint32_t(probe.channelCount > 0 ? probe.channelCount : 0));
    // Numbering starts at 1 when the file carries no unique frame number. The reader of stored
    // entries uses the same value for a missing key.
    entry->m_startingUniqueFrameNumber = probe.hasUniqueFrameNumber ? probe.uniqueFrameNumber : 1;
    entry->setStartingTimeCodeValues(probe.timecode, probe.timecodeBase, probe.timecodeDropFrame);
    entry->m_videoEncodeFormat = probe.encodingKind;
    entry->setSection(0.0, 1.0);
    return entry;
}

// Makes an entry for a new file that takes the place of an old one: same position, section, fades,
// speed ramps, transition, user data and telemetry. The codec, encode format, time code and
// starting frame number remain those of the new file. Null is returned if the new file is
// unplayable or too short to cover the old entry's length.
std::unique_ptr<Video> Video::createReplacement(const std::string& path, const Video* old) {
    if (!old || !old->isValid()) return nullptr;
    std::unique_ptr<Video> entry = create(path);
    if (!entry) return nullptr;
    // The cast is there for the calls and locks below that need a non-const entry; the old entry's
    // values are read, not changed.
    Video& source = const_cast<Video&>(*old);
    uint32_t newRate = 0, newScale = 0, oldRate = 0, oldScale = 0;
    entry->getFrameRate(&newRate, &newScale);
    source.getFrameRate(&oldRate, &oldScale);
    // An old entry without a time base (read so from a document) has no rate
    // to convert from: the ratio would be infinite and the needed length wrap.
    if (oldScale == 0) return nullptr;
    // The ratio of new frames to old frames for the same running time. Old values 1001 and 30000
    // with new values 1001 and 60000 give r = 2, so 300 old frames need 600 new ones. newRate
    // cannot be zero here, because create refuses a file without a frame duration.
    const double r = snapToInteger((double(newScale) / newRate) * (double(oldRate) / oldScale), 1e-5);
    uint32_t needed = source.numFramesValue();
    // At equal rates the old count is taken as it stands, with no rounding. Otherwise the product
    // is rounded up so the old length is fully covered: 300 frames at 25 per second against
    // 30000/1001 come to about 359.64, so 360 are needed.
    if (!(r > 0.999999999 && r < 1.000000001)) {
        const double c = snapToInteger(double(source.numFramesValue()) * r, 1e-9);
        needed = ceilToUnsigned(c);
    }
    if (entry->numFramesValue() < needed) return nullptr;

    entry->m_swapChannels = source.m_swapChannels;
    double x = 0, y = 0, horizontal = 1, vertical = 1, opacity = 1, parallax = 0;
    source.getOrigin(&x, &y);
    source.getParallax(&parallax);
    source.getScalingFactors(&horizontal, &vertical);
    source.getOpacity(&opacity);
    entry->setPlacementValues(x, y, parallax, horizontal, vertical, opacity);
    entry->setEntryIndex(source.getEntryIndex());
    entry->setSection(source.pointInValue(), source.pointOutValue());
    entry->setLegacyPoints(0.0, 1.0);
    entry->setGuid(source.getGuid());
    // The GUID stored beside the file name is carried over from the old entry even though the path
    // is new.
    entry->m_fileNameGUID = source.m_fileNameGUID;
    *entry->getRampedOpacity() = *source.getRampedOpacity();
    entry->setTemplateRestriction(source.templateRestrictionValue());
    double cachedIn = 0, cachedOut = 1;
    source.getRampedSpeedCachedPointIn(&cachedIn);
    source.getRampedSpeedCachedPointOut(&cachedOut);
    entry->setSpeedRamps(source.rampedSpeed(), source.rampedSpeedTemplateAlternate(), cachedIn, cachedOut,
                         source.getTemplateSourceIgnoresSpeed(), source.getTemplateEntryOptionalReplaceIgnoresSpeedRamp());
    double fadeIn = 0, fadeOut = 0;
    source.getFadeDurations(&fadeIn, &fadeOut);
    entry->setFadeDurations(fadeIn, fadeOut);
    entry->m_templateSourceIgnoresImporterUserData = source.m_templateSourceIgnoresImporterUserData;
    entry->kronos() = source.kronos();
    // The length is cut to what the old entry covered, so the section copied above, held as
    // fractions, spans the same stretch of time. A longer file loses its tail here.
    entry->TRMediaPlayerPlayListEntry::setNumFrames(needed);
    std::unique_ptr<TRMediaPlayerPlayListEntryTransitionVisual> transition;
    // The source stays locked just while its transition is cloned. If the lock cannot be had, the
    // replacement is still returned, without a transition.
    if (source.lock() == kTROk) {
        transition = TRMediaPlayerPlayListEntryTransitionVisual::clone(source.getTransition());
        source.unlock();
    }
    if (transition) entry->setTransition(transition.get());
    bool trivial = false;
    std::unique_ptr<TRMediaPlayerImporterUserData> userData = copyUserDataOf(source, &trivial);
    {
        gcore::AutoLock theirs(source.userDataMutex());
        trivial = source.userDataTrivialFlag();
    }
    entry->replaceUserData(std::move(userData));
    entry->userDataTrivialFlag() = trivial;
    {
        gcore::AutoLock theirs(source.m_telemetryLock);
        entry->m_telemetryEntry = TRMediaPlayerTelemetryEntry::clone(source.m_telemetryEntry.get(), true, true);
    }
    entry->m_telemetryRenderingEnabled = source.m_telemetryRenderingEnabled;
    return entry;
}

// ---- overrides

TRStatus Video::setPointInFrame(uint32_t frame) {
    if (!isValid()) return kTRNotValid;
    if (TRStatus s = TRMediaPlayerPlayListEntry::setPointInFrame(frame); s != kTROk) return s;
    setImageStale(true);
    return kTROk;
}

TRStatus Video::setPointIn(double position) {
    if (!isValid()) return kTRNotValid;
    if (TRStatus s = TRMediaPlayerPlayListEntry::setPointIn(position); s != kTROk) return s;
    setImageStale(true);
    return kTROk;
}

TRStatus Video::fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                              uint32_t alphaChannels, bool wantImage, PlayListEntryInfo* info) {
    return fillEntryInfoWithImage(width, height, pixelFormat, bitDepth, alphaChannels, wantImage,
                                  {kVideo, m_fileName, getNumStreams(), true}, info);
}

// Takes the timing of another video entry through the base class, and in modes 1 and 3 its
// importer user data too. An entry of another kind, or null, fails the cast and is refused before
// anything changes.
TRStatus Video::adoptTimingOf(TRMediaPlayerPlayListEntry* other, uint32_t outputRate, uint32_t outputScale,
                              int32_t mode) {
    if (!isValid()) return kTRNotValid;
    auto* video = dynamic_cast<Video*>(other);
    if (!video) return kTRBadArgument;
    if (TRStatus s = TRMediaPlayerPlayListEntryVisual::adoptTimingOf(other, outputRate, outputScale, mode); s != kTROk)
        return s;
    if (mode == 1 || mode == 3) {
        bool trivial = true;
        // The copy is finished before this entry's mutex is taken, so the mutex covers just the
        // swap and the flag that belongs with it.
        std::unique_ptr<TRMediaPlayerImporterUserData> copy = copyUserDataOf(*video, &trivial);
        gcore::AutoLock mine(userDataMutex());
        replaceUserData(std::move(copy));
        userDataTrivialFlag() = trivial;
    }
    return kTROk;
}

TRStatus Video::printTerminalPoints() {
    if (!isValid()) return kTRNotValid;
    gcore::AutoLock hold(m_telemetryLock);
    return kTROk;
}

TRStatus Video::drawImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth, uint32_t,
                          TRMediaPlayerImage* image, bool lock) {
    if (!isValid()) return kTRNotValid;
    if (!image) return kTRBadArgument;
    gcore::AutoLock hold(lock ? &imageMutex() : nullptr);
    uint32_t rate = 0, scale = 0, frame = 0;
    getFrameRate(&rate, &scale);
    // The picture is the source frame at the in point, found from the entry's own rate, whatever
    // frame size is requested.
    if (TRStatus s = mapToSourceFrame(rate, scale, pointInValue(), 1.0, 0, &frame); s != kTROk) return s;
    const TRMediaServices* services = trMediaServices();
    if (!services || !services->decodeFrameToImage) return kTRBadArgument;
    // Held until the decoder returns, because userData() hands it a pointer that a concurrent
    // replacement would delete. It is taken after the image mutex.
    gcore::AutoLock data(userDataMutex());
    return services->decodeFrameToImage(m_fileName, frame, width, height, pixelFormat, bitDepth, userData(), image);
}

// ---- own operations

TRStatus Video::setTemplateSourceIgnoresImporterUserData(bool flag) {
    m_templateSourceIgnoresImporterUserData = flag;
    return kTROk;
}

// The flag counts only together with one of three template restrictions; under any other
// restriction, or on an invalid entry, the answer is false even if the flag is set.
bool Video::ignoresImporterUserData() const {
    const int32_t r = templateRestrictionValue();
    return isValid() && m_templateSourceIgnoresImporterUserData &&
           (r == kReplacementInvalid || r == kReplacementRequired || r == kReplacementOptionalTemplateSource);
}

TRStatus Video::addIntegerTag(int32_t value) {
    if (!isValid()) return kTRNotValid;
    integerTags.insert(value);
    return kTROk;
}

// Replaces the contents of the caller's set instead of adding to them.
TRStatus Video::getIntegerTags(std::set<int32_t>* tags) const {
    if (!isValid()) return kTRNotValid;
    if (!tags) return kTRBadArgument;
    if (tags != &integerTags) *tags = integerTags;
    return kTROk;
}

TRStatus Video::clearIntegerTags() {
    if (!isValid()) return kTRNotValid;
    integerTags.clear();
    return kTROk;
}

// Probes the file again on each call, so the answer follows the file's present state, and an entry
// can be valid while this returns false.
bool Video::isSourceUsable() const {
    VideoFileProperties probe;
    return probePlayableVideo(m_fileName, &probe);
}

TRStatus Video::AddRequiredSourceFrame(uint32_t frame) {
    if (!isValid()) return kTRNotValid;
    gcore::AutoLock hold(m_requiredLock);
    m_requiredSourceFrames.insert(frame);
    return kTROk;
}

// Returns a copy made under the lock, which the caller can walk while other threads add frames.
std::set<uint32_t> Video::getRequiredSourceFrames() const {
    gcore::AutoLock hold(m_requiredLock);
    return m_requiredSourceFrames;
}

TRStatus Video::getFilePath(std::string* path) const {
    if (!path) return kTRBadArgument;
    *path = m_fileName;
    return kTROk;
}

TRStatus Video::getCodecFourCC(uint32_t* code) const {
    if (!isValid()) return kTRNotValid;
    if (!code) return kTRBadArgument;
    *code = m_codecFourCC;
    return kTROk;
}

// Both kinds of slash count as separators, whichever comes last: "clips\day1/a.mov" becomes
// "a.mov". A name without a separator is unchanged, and one that ends in a separator becomes
// empty.
TRStatus Video::stripFileFolder() {
    if (!isValid()) return kTRNotValid;
    const size_t separator = m_fileName.find_last_of("/\\");
    if (separator != std::string::npos) m_fileName.erase(0, separator + 1);
    return kTROk;
}

TRStatus Video::setTelemetryRenderingEnabled(bool enabled) {
    m_telemetryRenderingEnabled = enabled;
    return kTROk;
}
