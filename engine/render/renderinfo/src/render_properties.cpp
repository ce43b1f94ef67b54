/*
 * Copies, moves, clears and prints the parameter records of video imports, still-image imports and
 * telemetry renders. Plain values are copied in each transfer, while the owned object, be it
 * importer user data or a telemetry entry, has a single owner and is moved or cloned. A still
 * import can be turned into a video import, which takes the still's user data with it. The reset
 * methods restore the source description and leave keys, frame number and user data alone.
 */
#include "engine/render/renderinfo/render_properties.h"

#include <cstdio>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/telemetry_entry.h"

using VideoImport = TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties;
using StillImport = TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties;
using TelemetryRender = TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::RenderProperties;

// ---- video import
VideoImport::ImportProperties() = default;
VideoImport::~ImportProperties() = default;
// The members start from their defaults and the assignment below then overwrites them, so both
// kinds of move follow one list of fields.
VideoImport::ImportProperties(ImportProperties&& other) noexcept { *this = std::move(other); }

VideoImport& VideoImport::operator=(ImportProperties&& other) noexcept {
    if (this == &other) return *this;
    setSequence(other.getSequence());
    FileName = other.FileName;
    SrcFrameIndex = other.SrcFrameIndex;
    CodecFourCC = other.CodecFourCC;
    Swap = other.Swap;
    sourceFrameCount = other.sourceFrameCount;
    width = other.width;
    height = other.height;
    scaleX = other.scaleX;
    scaleY = other.scaleY;
    requestKey = other.requestKey;
    leftImageKey = other.leftImageKey;
    rightImageKey = other.rightImageKey;
    isStill = other.isStill;
    frameNumber = other.frameNumber;
    CSpc = other.CSpc;
    formatVariant = other.formatVariant;
    BD = other.BD;
    DecodeRes = other.DecodeRes;
    Stereo = other.Stereo;
    sourceKey = other.sourceKey;
    rangeFirst = other.rangeFirst;
    rangeLast = other.rangeLast;
    // The one member that is really moved: other keeps its file name, keys and numbers, but its
    // user data is null afterwards.
    userData = std::move(other.userData);
    return *this;
}

// Takes a non-const still because its user data is moved out at the end. Sequence and Swap are not
// set here and keep the values of a fresh record.
VideoImport::ImportProperties(StillImport& still) {
    FileName = still.FileName;
    CodecFourCC = still.CodecFourCC;
    SrcFrameIndex = 0;
    // A set of 3 images becomes a video of 3 source frames, starting at index 0.
    sourceFrameCount = still.imageCount;
    width = still.width;
    height = still.height;
    scaleX = still.scaleX;
    scaleY = still.scaleY;
    requestKey = still.requestKey;
    leftImageKey = still.leftImageKey;
    rightImageKey = still.rightImageKey;
    sourceKey = still.sourceKey;
    isStill = 1;
    frameNumber = still.frameNumber;
    CSpc = still.CSpc;
    formatVariant = still.formatVariant;
    BD = still.BD;
    DecodeRes = still.DecodeRes;
    Stereo = still.Stereo;
    // Nothing is read from the still for the range, so both ends get the value that reset() uses.
    rangeFirst = rangeLast = -1;
    userData = still.takeUserData();
}

void VideoImport::setUserData(std::unique_ptr<TRMediaPlayerImporterUserData> data) {
    userData = std::move(data);
}

// Leaves the member null, so a second call returns null until setUserData supplies new data.
std::unique_ptr<TRMediaPlayerImporterUserData> VideoImport::takeUserData() { return std::move(userData); }

// Keys, sequence, frameNumber and user data stay as they are; a caller that reuses the record must
// replace or take those itself.
void VideoImport::reset() {
    FileName.clear();
    SrcFrameIndex = 0;
    CodecFourCC = 0;
    Swap = 0;
    sourceFrameCount = width = height = 0;
    isStill = 0;
    DecodeRes = 0;
    Stereo = 0;
    BD = 8;
    CSpc = 6;
    formatVariant = 3;
    scaleX = scaleY = 1.0;
    rangeFirst = rangeLast = -1;
}

std::string VideoImport::dumpText() const {
    // A long path is cut rather than overrunning the line.
    char line[256];
    // Variadic arguments are not converted to fit the format, hence the casts to exactly what %llu
    // and %d expect. FileName comes first: its label takes 9 of the 255 usable characters, so a
    // path of 246 characters or more leaves no room for the later fields.
    std::snprintf(line, sizeof line, "FileName:%s  SrcFrameIndex:%llu  CodecFourCC:%d  DecodeRes:%d  Stereo:%c  Swap:%c  CSpc:%d  BD:%d",
                  FileName.c_str(), static_cast<unsigned long long>(SrcFrameIndex), int(CodecFourCC),
                  int(DecodeRes), Stereo ? 'T' : 'F', Swap ? 'T' : 'F', int(CSpc),
                  int(BD));
    return line;
}

// Adds no newline, unlike puts; the text goes out exactly as dumpText() builds it.
void VideoImport::dump() const { std::fputs(dumpText().c_str(), stdout); }

// ---- still-image import
StillImport::ImportProperties() = default;
StillImport::~ImportProperties() = default;
StillImport::ImportProperties(ImportProperties&& other) noexcept { *this = std::move(other); }

StillImport& StillImport::operator=(ImportProperties&& other) noexcept {
    if (this == &other) return *this;
    setSequence(other.getSequence());
    FileName = other.FileName;
    CodecFourCC = other.CodecFourCC;
    width = other.width;
    height = other.height;
    screennailWidth = other.screennailWidth;
    screennailHeight = other.screennailHeight;
    imageCount = other.imageCount;
    scaleX = other.scaleX;
    scaleY = other.scaleY;
    requestKey = other.requestKey;
    leftImageKey = other.leftImageKey;
    rightImageKey = other.rightImageKey;
    frameNumber = other.frameNumber;
    CSpc = other.CSpc;
    formatVariant = other.formatVariant;
    BD = other.BD;
    DecodeRes = other.DecodeRes;
    Stereo = other.Stereo;
    sourceKey = other.sourceKey;
    userData = std::move(other.userData);
    return *this;
}

void StillImport::setUserData(std::unique_ptr<TRMediaPlayerImporterUserData> data) {
    userData = std::move(data);
}

std::unique_ptr<TRMediaPlayerImporterUserData> StillImport::takeUserData() { return std::move(userData); }

// Besides the keys, frameNumber and user data, the screennail size also survives a reset.
void StillImport::reset() {
    FileName.clear();
    CodecFourCC = width = height = imageCount = 0;
    DecodeRes = 0;
    Stereo = 0;
    BD = 8;
    CSpc = 6;
    formatVariant = 3;
    scaleX = scaleY = 1.0;
}

// ---- telemetry render
TelemetryRender::RenderProperties() = default;
TelemetryRender::~RenderProperties() = default;

// The base part is built fresh rather than copied; copyValuesFrom then brings over the sequence,
// and the entry is cloned so that each record destroys its own.
TelemetryRender::RenderProperties(const RenderProperties& other) : TRMediaPlayerKeyedQueueEntry<std::string>() {
    copyValuesFrom(other);
    telemetryEntry = TRMediaPlayerTelemetryEntry::clone(other.telemetryEntry.get(), true, false);
}

TelemetryRender& TelemetryRender::operator=(const RenderProperties& other) {
    // Without this check a self-assignment would replace the entry by its clone and destroy the
    // one that callers of getTelemetryEntry() may still point to.
    if (this == &other) return *this;
    copyValuesFrom(other);
    telemetryEntry = TRMediaPlayerTelemetryEntry::clone(other.telemetryEntry.get(), true, false);
    return *this;
}

TelemetryRender::RenderProperties(RenderProperties&& other) noexcept { *this = std::move(other); }

// Hands over the entry itself where the copy assignment clones it, leaving other without one.
TelemetryRender& TelemetryRender::operator=(RenderProperties&& other) noexcept {
    if (this == &other) return *this;
    copyValuesFrom(other);
    telemetryEntry = std::move(other.telemetryEntry);
    return *this;
}

// Shared by the copy and move paths. It leaves out telemetryEntry because those paths differ in
// how they transfer it; a new plain field added here reaches all of them.
void TelemetryRender::copyValuesFrom(const RenderProperties& other) {
    setSequence(other.getSequence());
    telemetryRenderPoint = other.telemetryRenderPoint;
    leftEyeGuid = other.leftEyeGuid;
    rightEyeGuid = other.rightEyeGuid;
    frameNumber = other.frameNumber;
    width = other.width;
    height = other.height;
    pixelFormat = other.pixelFormat;
    bitDepth = other.bitDepth;
    decodeResolution = other.decodeResolution;
    nodeGuid = other.nodeGuid;
    stereo = other.stereo;
}

// Takes ownership and destroys the entry held before; passing null just drops it. There is no
// failure path, so the result is 0 each time.
uint32_t TelemetryRender::setTelemetryEntry(std::unique_ptr<TRMediaPlayerTelemetryEntry> entry) {
    telemetryEntry = std::move(entry);
    return 0;
}
