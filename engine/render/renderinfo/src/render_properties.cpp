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
VideoImport::ImportProperties(ImportProperties&& other) noexcept { *this = std::move(other); }

VideoImport& VideoImport::operator=(ImportProperties&& other) noexcept {
    if (this == &other) return *this;
    setSequence(other.getSequence());
    fileName = other.fileName;
    sourceFrameIndex = other.sourceFrameIndex;
    codecFourCC = other.codecFourCC;
    swapChannels = other.swapChannels;
    sourceFrameCount = other.sourceFrameCount;
    sourceWidth = other.sourceWidth;
    sourceHeight = other.sourceHeight;
    horizontalScale = other.horizontalScale;
    verticalScale = other.verticalScale;
    requestKey = other.requestKey;
    leftImageKey = other.leftImageKey;
    rightImageKey = other.rightImageKey;
    isStill = other.isStill;
    frameNumber = other.frameNumber;
    pixelFormat = other.pixelFormat;
    auxiliaryFormat = other.auxiliaryFormat;
    bitDepth = other.bitDepth;
    decodeResolution = other.decodeResolution;
    stereo = other.stereo;
    nodeGuid = other.nodeGuid;
    trackIndex = other.trackIndex;
    entryIndex = other.entryIndex;
    codecUserData = std::move(other.codecUserData);
    return *this;
}

VideoImport::ImportProperties(StillImport& still) {
    fileName = still.fileName;
    codecFourCC = still.fileType;
    sourceFrameIndex = 0;
    sourceFrameCount = still.imageCount;
    sourceWidth = still.sourceWidth;
    sourceHeight = still.sourceHeight;
    horizontalScale = still.horizontalScale;
    verticalScale = still.verticalScale;
    requestKey = still.requestKey;
    leftImageKey = still.leftImageKey;
    rightImageKey = still.rightImageKey;
    nodeGuid = still.nodeGuid;
    isStill = 1;
    frameNumber = still.frameNumber;
    pixelFormat = still.pixelFormat;
    auxiliaryFormat = still.auxiliaryFormat;
    bitDepth = still.bitDepth;
    decodeResolution = still.decodeResolution;
    stereo = still.stereo;
    trackIndex = entryIndex = -1;
    codecUserData = still.takeUserData();
}

void VideoImport::setUserData(std::unique_ptr<TRMediaPlayerImporterUserData> userData) {
    codecUserData = std::move(userData);
}

std::unique_ptr<TRMediaPlayerImporterUserData> VideoImport::takeUserData() { return std::move(codecUserData); }

void VideoImport::reset() {
    fileName.clear();
    sourceFrameIndex = 0;
    codecFourCC = 0;
    swapChannels = 0;
    sourceFrameCount = sourceWidth = sourceHeight = 0;
    isStill = 0;
    decodeResolution = 0;
    stereo = 0;
    bitDepth = 8;
    pixelFormat = 6;
    auxiliaryFormat = 3;
    horizontalScale = verticalScale = 1.0;
    trackIndex = entryIndex = -1;
}

std::string VideoImport::dumpText() const {
    // A long path is cut rather than overrunning the line.
    char line[256];
    std::snprintf(line, sizeof line, "FileName:%s  SrcFrameIndex:%llu  CodecFourCC:%d  DecodeRes:%d  Stereo:%c  Swap:%c  CSpc:%d  BD:%d",
                  fileName.c_str(), static_cast<unsigned long long>(sourceFrameIndex), int(codecFourCC),
                  int(decodeResolution), stereo ? 'T' : 'F', swapChannels ? 'T' : 'F', int(pixelFormat),
                  int(bitDepth));
    return line;
}

void VideoImport::dump() const { std::fputs(dumpText().c_str(), stdout); }

// ---- still-image import
StillImport::ImportProperties() = default;
StillImport::~ImportProperties() = default;
StillImport::ImportProperties(ImportProperties&& other) noexcept { *this = std::move(other); }

StillImport& StillImport::operator=(ImportProperties&& other) noexcept {
    if (this == &other) return *this;
    setSequence(other.getSequence());
    fileName = other.fileName;
    fileType = other.fileType;
    sourceWidth = other.sourceWidth;
    sourceHeight = other.sourceHeight;
    screennailWidth = other.screennailWidth;
    screennailHeight = other.screennailHeight;
    imageCount = other.imageCount;
    horizontalScale = other.horizontalScale;
    verticalScale = other.verticalScale;
    requestKey = other.requestKey;
    leftImageKey = other.leftImageKey;
    rightImageKey = other.rightImageKey;
    frameNumber = other.frameNumber;
    pixelFormat = other.pixelFormat;
    auxiliaryFormat = other.auxiliaryFormat;
    bitDepth = other.bitDepth;
    decodeResolution = other.decodeResolution;
    stereo = other.stereo;
    nodeGuid = other.nodeGuid;
    importerUserData = std::move(other.importerUserData);
    return *this;
}

void StillImport::setUserData(std::unique_ptr<TRMediaPlayerImporterUserData> userData) {
    importerUserData = std::move(userData);
}

std::unique_ptr<TRMediaPlayerImporterUserData> StillImport::takeUserData() { return std::move(importerUserData); }

void StillImport::reset() {
    fileName.clear();
    fileType = sourceWidth = sourceHeight = imageCount = 0;
    decodeResolution = 0;
    stereo = 0;
    bitDepth = 8;
    pixelFormat = 6;
    auxiliaryFormat = 3;
    horizontalScale = verticalScale = 1.0;
}

// ---- telemetry render
TelemetryRender::RenderProperties() = default;
TelemetryRender::~RenderProperties() = default;

TelemetryRender::RenderProperties(const RenderProperties& other) : TRMediaPlayerKeyedQueueEntry<std::string>() {
    copyValuesFrom(other);
    telemetryEntry = TRMediaPlayerTelemetryEntry::clone(other.telemetryEntry.get(), true, false);
}

TelemetryRender& TelemetryRender::operator=(const RenderProperties& other) {
    if (this == &other) return *this;
    copyValuesFrom(other);
    telemetryEntry = TRMediaPlayerTelemetryEntry::clone(other.telemetryEntry.get(), true, false);
    return *this;
}

TelemetryRender::RenderProperties(RenderProperties&& other) noexcept { *this = std::move(other); }

TelemetryRender& TelemetryRender::operator=(RenderProperties&& other) noexcept {
    if (this == &other) return *this;
    copyValuesFrom(other);
    telemetryEntry = std::move(other.telemetryEntry);
    return *this;
}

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

uint32_t TelemetryRender::setTelemetryEntry(std::unique_ptr<TRMediaPlayerTelemetryEntry> entry) {
    telemetryEntry = std::move(entry);
    return 0;
}
