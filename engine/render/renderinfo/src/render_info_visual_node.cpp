#include "engine/render/renderinfo/render_info_visual_node.h"

#include "engine/entries/importer_user_data.h"
#include "engine/entries/telemetry_entry.h"
#include "engine/entries/time_mapper.h"

using Node = TRMediaPlayerPlayListRenderInfoVisualNode;
using VideoNode = TRMediaPlayerPlayListRenderInfoVisualNodeVideo;
using StillNode = TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet;
using GeneratorNode = TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator;

Node::TRMediaPlayerPlayListRenderInfoVisualNode() = default;
Node::~TRMediaPlayerPlayListRenderInfoVisualNode() = default;

void Node::releaseResources() {
    timeMapper.reset();
    opacity = horizontalScale = verticalScale = 1.0;
    parallax = originX = originY = 0.0;
    parallaxApplied = originApplied = useImplicitAlpha = 0;
    cardinalRotation = decodeResolution = sourceWidth = sourceHeight = 0;
}

void Node::collectKeys(bool stereo, std::vector<std::string>* keys) const {
    keys->push_back(guidToString(leftEyeGuid));
    if (stereo) keys->push_back(guidToString(rightEyeGuid));
}

void Node::copyBaseValues(const Node& other) {
    opacity = other.opacity;
    parallax = other.parallax;
    parallaxApplied = other.parallaxApplied;
    originX = other.originX;
    originY = other.originY;
    originApplied = other.originApplied;
    horizontalScale = other.horizontalScale;
    verticalScale = other.verticalScale;
    cardinalRotation = other.cardinalRotation;
    useImplicitAlpha = other.useImplicitAlpha;
    nodeGuid = other.nodeGuid;
    frameNumber = other.frameNumber;
    leftEyeGuid = other.leftEyeGuid;
    rightEyeGuid = other.rightEyeGuid;
    decodeResolution = other.decodeResolution;
    sourceWidth = other.sourceWidth;
    sourceHeight = other.sourceHeight;
}

TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension::TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension() =
    default;
TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension::~TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension() =
    default;

// ---- video
VideoNode::TRMediaPlayerPlayListRenderInfoVisualNodeVideo() = default;
VideoNode::~TRMediaPlayerPlayListRenderInfoVisualNodeVideo() = default;

void VideoNode::releaseResources() {
    Node::releaseResources();
    fileName.clear();
    sourceFrameIndex = codecFourCC = sourceFrameCount = 0;
    trackIndex = entryIndex = -1;
    swapChannels = 0;
    codecUserData.reset();
}

void VideoNode::collectKeys(bool stereo, std::vector<std::string>* keys) const {
    keys->push_back(guidToString(leftEyeGuid));
    keys->push_back(guidToString(importGuid));
    if (stereo) keys->push_back(guidToString(rightEyeGuid));
}

void VideoNode::assignFromStillImageSet(VideoNode* video, StillNode* still) {
    if (!video || !still) return;
    video->copyBaseValues(*still);
    video->fileName = still->fileName;
    video->sourceFrameIndex = 0;
    video->codecFourCC = still->fileType;
    video->sourceFrameCount = still->imageCount;
    video->importGuid = still->imageSetGuid;
    video->swapChannels = 0;
    video->trackIndex = video->entryIndex = -1;
    video->codecUserData = std::move(still->importerUserData);
    video->fromStillImage = 1;
    video->timeMapper = std::move(still->timeMapper);
}

void VideoNode::assignVideoValues(VideoNode* target, VideoNode* source) {
    if (!target || !source) return;
    target->copyBaseValues(*source);
    target->fileName = source->fileName;
    target->sourceFrameIndex = source->sourceFrameIndex;
    target->codecFourCC = source->codecFourCC;
    target->sourceFrameCount = source->sourceFrameCount;
    target->importGuid = source->importGuid;
    target->swapChannels = source->swapChannels;
    target->trackIndex = source->trackIndex;
    target->entryIndex = source->entryIndex;
    target->codecUserData = std::move(source->codecUserData);
    target->fromStillImage = 0;
}

void TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync::assignFromStillImageSetSync(
    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync* video, StillNode* still) {
    assignFromStillImageSet(video, still);
    if (auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync*>(still)) {
        video->leftEyeImage = std::move(sync->leftEyeImage);
        video->rightEyeImage = std::move(sync->rightEyeImage);
    }
}

// ---- still-image set
StillNode::TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet() = default;
StillNode::~TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet() = default;

void StillNode::releaseResources() {
    Node::releaseResources();
    fileName.clear();
    fileType = imageCount = 0;
    importerUserData.reset();
}

void StillNode::collectKeys(bool stereo, std::vector<std::string>* keys) const {
    keys->push_back(guidToString(leftEyeGuid));
    keys->push_back(guidToString(imageSetGuid));
    if (stereo) keys->push_back(guidToString(rightEyeGuid));
}

void StillNode::assignStillImageSetValues(StillNode* target, StillNode* source) {
    if (!target || !source) return;
    target->copyBaseValues(*source);
    target->fileName = source->fileName;
    target->fileType = source->fileType;
    target->imageCount = source->imageCount;
    target->imageSetGuid = source->imageSetGuid;
    target->fileList = source->fileList;
    target->screennailWidth = source->screennailWidth;
    target->screennailHeight = source->screennailHeight;
    target->importerUserData = std::move(source->importerUserData);
}

// ---- solid colour
void TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor::releaseResources() {
    Node::releaseResources();
    red = green = blue = alpha = 0.0;
}

// ---- pixel generator
void GeneratorNode::releaseResources() {
    Node::releaseResources();
    generatorKind = 0;
    frameFraction = retimeScale = retimeStrength = retimeShutterTime = retimeShutterSamples = 0.0f;
    retimeAutoShutterTime = 0;
    sourceKind = 0;
    videoSource.releaseResources();
    stillImageSource.releaseResources();
}

void GeneratorNode::collectKeys(bool stereo, std::vector<std::string>* keys) const {
    keys->push_back(guidToString(leftEyeGuid));
    if (sourceKind == kRenderNodeVideo) keys->push_back(guidToString(videoSource.importGuid));
    if (sourceKind == kRenderNodeStillImageSet) keys->push_back(guidToString(stillImageSource.imageSetGuid));
    if (stereo) keys->push_back(guidToString(rightEyeGuid));
}

void GeneratorNode::assignFromVideo(GeneratorNode* generator, VideoNode* video) {
    if (!generator || !video) return;
    generator->releaseResources();
    generator->copyBaseValues(*video);
    generator->timeMapper = std::move(video->timeMapper);
    VideoNode::assignVideoValues(&generator->videoSource, video);
    generator->sourceKind = kRenderNodeVideo;
}

void GeneratorNode::assignFromStillImageSet(GeneratorNode* generator, StillNode* still) {
    if (!generator || !still) return;
    generator->releaseResources();
    generator->copyBaseValues(*still);
    generator->timeMapper = std::move(still->timeMapper);
    StillNode::assignStillImageSetValues(&generator->stillImageSource, still);
    generator->sourceKind = kRenderNodeStillImageSet;
}

// ---- telemetry overlay
TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay() =
    default;
TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::
    ~TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay() = default;

void TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::releaseResources() {
    Node::releaseResources();
    telemetryEntry.reset();
    telemetryRenderPoint = 0;
}

uint32_t TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::setTelemetryEntry(
    std::unique_ptr<TRMediaPlayerTelemetryEntry> entry) {
    telemetryEntry = std::move(entry);
    return 0;
}
