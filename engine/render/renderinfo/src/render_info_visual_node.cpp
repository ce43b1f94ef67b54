/*
 * Carries the data of one layer of a frame between render stages: placement and identity in the
 * base node, source details in the video, still-image, solid-colour, title, telemetry and
 * generator kinds. The assign functions copy plain values but move owned objects such as the time
 * mapper, attachments and user data, so the source gives those up. The fill functions write a node
 * into the request record of an importer or renderer, and buildPropertyLists then adds the
 * frame-wide values. collectKeys supplies the GUID texts under which a render description finds
 * the node.
 */
#include "engine/render/renderinfo/render_info_visual_node.h"

#include <cstdio>

#include "engine/render/renderinfo/render_properties.h"

#include "engine/entries/importer_user_data.h"
#include "engine/entries/telemetry_entry.h"
#include "engine/entries/time_mapper.h"

using Node = TRMediaPlayerPlayListRenderInfoVisualNode;
using VideoNode = TRMediaPlayerPlayListRenderInfoVisualNodeVideo;
using StillNode = TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet;
using GeneratorNode = TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator;

Node::TRMediaPlayerPlayListRenderInfoVisualNode() = default;
// Defined where time_mapper.h is included, because unique_ptr needs the complete class to delete
// the mapper.
Node::~TRMediaPlayerPlayListRenderInfoVisualNode() = default;

// Drops the owned objects and makes the placement neutral: opacity and scales 1.0, offsets 0. The
// GUIDs and frameNumber are kept, so the node still answers collectKeys with its keys afterwards.
void Node::releaseResources() {
    leftEyeObject.reset();
    rightEyeObject.reset();
    timeMapper.reset();
    attachments.clear();
    opacity = horizontalScale = verticalScale = 1.0;
    parallax = originX = originY = 0.0;
    parallaxApplied = originApplied = useImplicitAlpha = 0;
    cardinalRotation = decodeResolution = sourceWidth = sourceHeight = 0;
}

// Appends to the list without clearing it. An unset GUID adds an empty text, which the callers
// that register keys leave out.
void Node::collectKeys(bool stereo, std::vector<std::string>* keys) const {
    keys->push_back(guidToString(leftEyeGuid));
    if (stereo) keys->push_back(guidToString(rightEyeGuid));
}

void Node::dump() const {
    std::printf("  Left Eye GUID:%s\n", guidToString(leftEyeGuid).c_str());
    std::printf("  Right Eye GUID:%s\n", guidToString(rightEyeGuid).c_str());
}

// Leaves the source with its plain values but without its mapper, eye objects and attachments.
// Assigning a node to itself must return early, since the clear below would wipe its own
// attachments.
void Node::assignNodeValues(Node* target, Node* source) {
    if (!target || !source || target == source) return;
    target->copyBaseValues(*source);
    target->attachments = std::move(source->attachments);
    // A moved-from container has no guaranteed content, so it is emptied explicitly.
    source->attachments.clear();
    target->leftEyeObject = std::move(source->leftEyeObject);
    target->rightEyeObject = std::move(source->rightEyeObject);
    target->timeMapper = std::move(source->timeMapper);
}

// Plain values only; the owned objects are the business of assignNodeValues. A new plain field in
// the base has to be added here, or the assign functions and RenderInfoVisual::copyFrom drop it.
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
    rotationCode = other.rotationCode;
    angle = other.angle;
    noAngle = other.noAngle;
    offsetDivisor = other.offsetDivisor;
    leftLaid = other.leftLaid;
    rightLaid = other.rightLaid;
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
    // The indexes go back to -1, the value assignFromStillImageSet also gives a node that has no
    // track or entry.
    trackIndex = entryIndex = -1;
    swapChannels = 0;
    codecUserData.reset();
}

// importGuid is also the requestKey that fillImportProperties sends, so the node can be found by
// its request as well as by its images.
void VideoNode::collectKeys(bool stereo, std::vector<std::string>* keys) const {
    keys->push_back(guidToString(leftEyeGuid));
    keys->push_back(guidToString(importGuid));
    if (stereo) keys->push_back(guidToString(rightEyeGuid));
}

// Recasts a still as a video source: fileType becomes codecFourCC, imageCount becomes
// sourceFrameCount and imageSetGuid becomes importGuid. moveSourceToStillImageSet maps the same
// fields back. The still loses its user data and the objects that assignNodeValues moves.
void VideoNode::assignFromStillImageSet(VideoNode* video, StillNode* still) {
    if (!video || !still) return;
    assignNodeValues(video, still);
    video->fileName = still->fileName;
    video->sourceFrameIndex = 0;
    video->codecFourCC = still->fileType;
    video->sourceFrameCount = still->imageCount;
    video->importGuid = still->imageSetGuid;
    video->swapChannels = 0;
    video->trackIndex = video->entryIndex = -1;
    video->codecUserData = std::move(still->importerUserData);
    // buildPropertyLists reads this to choose stillDecodeResolution for the node, and
    // fillImportProperties passes it on as isStill.
    video->fromStillImage = 1;
}

// Moves the user data along with the base objects. A caller whose source must keep it has to set
// it aside first, as plainCopyOfNode does.
void VideoNode::assignVideoValues(VideoNode* target, VideoNode* source) {
    if (!target || !source || target == source) return;
    assignNodeValues(target, source);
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
    // Only the sync variant of a still holds eye images, so for other stills the cast gives null
    // and the video's images stay as they are.
    if (auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync*>(still)) {
        video->leftEyeImage = std::move(sync->leftEyeImage);
        video->rightEyeImage = std::move(sync->rightEyeImage);
    }
}

// Writes source, identity and size only. Opacity, scales, time mapper and attachments of the still
// keep their values, and the user data moves out of this node.
void VideoNode::moveSourceToStillImageSet(StillNode* still) {
    if (!still) return;
    still->fileName = fileName;
    still->fileType = codecFourCC;
    still->imageCount = sourceFrameCount;
    still->imageSetGuid = importGuid;
    still->leftEyeGuid = leftEyeGuid;
    still->rightEyeGuid = rightEyeGuid;
    still->frameNumber = frameNumber;
    still->decodeResolution = decodeResolution;
    still->sourceWidth = sourceWidth;
    still->sourceHeight = sourceHeight;
    still->importerUserData = std::move(codecUserData);
}

void TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync::moveSourceToStillImageSet(StillNode* still) {
    VideoNode::moveSourceToStillImageSet(still);
    // If the target is not the sync variant it has no place for the images, and they remain with
    // this node.
    if (auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync*>(still)) {
        sync->leftEyeImage = std::move(leftEyeImage);
        sync->rightEyeImage = std::move(rightEyeImage);
    }
}

// Adds the scales, which moveSourceToStillImageSet leaves out. The null test must be repeated here
// because the lines after that call write through the pointer.
void TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync::handOverImages(StillNode* still) {
    if (!still) return;
    moveSourceToStillImageSet(still);
    still->horizontalScale = horizontalScale;
    still->verticalScale = verticalScale;
}

namespace {
// The intermediate codec's code, stored in either byte order by the sources.
bool isIntermediateCodecCode(uint32_t code) { return code == 0x54524844u || code == 0x44485254u; }
}  // namespace

// Expects a fresh record, such as buildPropertyLists creates, and sets the values known to the
// node.
void VideoNode::fillImportProperties(ImportProperties* p) {
    if (!p) return;
    p->FileName = fileName;
    p->SrcFrameIndex = sourceFrameIndex;
    p->CodecFourCC = codecFourCC;
    p->requestKey = importGuid;
    p->leftImageKey = leftEyeGuid;
    p->rightImageKey = rightEyeGuid;
    p->Swap = swapChannels;
    p->frameNumber = frameNumber;
    p->DecodeRes = decodeResolution;
    p->sourceFrameCount = sourceFrameCount;
    p->width = uint32_t(sourceWidth);
    p->height = uint32_t(sourceHeight);
    // The node's track and its entry's place in it travel in the record's
    // range fields (the record has no others for them); no importer refuses
    // a request by its range, so they reach the importers unread.
    p->rangeFirst = trackIndex;
    p->rangeLast = entryIndex;
    p->scaleX = horizontalScale;
    p->scaleY = verticalScale;
    p->isStill = fromStillImage;
    // Only the intermediate codec sends its user data along. It is handed on by std::move, so a
    // later fill of the same node must not count on finding it; with other codecs it stays in the
    // node.
    if (isIntermediateCodecCode(codecFourCC)) p->setUserData(std::move(codecUserData));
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

// imageSetGuid takes the part that importGuid has in a video node: it is the requestKey of the
// import.
void StillNode::collectKeys(bool stereo, std::vector<std::string>* keys) const {
    keys->push_back(guidToString(leftEyeGuid));
    keys->push_back(guidToString(imageSetGuid));
    if (stereo) keys->push_back(guidToString(rightEyeGuid));
}

// fileList and the screennail size travel only on this path from still to still; the conversions
// to and from video do not carry them.
void StillNode::assignStillImageSetValues(StillNode* target, StillNode* source) {
    if (!target || !source || target == source) return;
    assignNodeValues(target, source);
    target->fileName = source->fileName;
    target->fileType = source->fileType;
    target->imageCount = source->imageCount;
    target->imageSetGuid = source->imageSetGuid;
    target->fileList = source->fileList;
    target->screennailWidth = source->screennailWidth;
    target->screennailHeight = source->screennailHeight;
    target->importerUserData = std::move(source->importerUserData);
}

uint32_t TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetCollisionDetection::takeImagesFrom(StillNode* still) {
    if (!still) return 2;
    // Tested before anything moves: with 4 the images already held here are not overwritten, and
    // the still keeps all of its data.
    if (leftEyeImage || rightEyeImage) return 4;
    assignStillImageSetValues(this, still);
    if (auto* sync = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync*>(still)) {
        leftEyeImage = std::move(sync->leftEyeImage);
        rightEyeImage = std::move(sync->rightEyeImage);
    }
    return 0;
}

// Unlike the video version this hands over no user data, so filling does not change the node and
// can be repeated.
void StillNode::fillImportProperties(ImportProperties* p) {
    if (!p) return;
    p->FileName = fileName;
    p->CodecFourCC = fileType;
    p->requestKey = imageSetGuid;
    p->leftImageKey = leftEyeGuid;
    p->rightImageKey = rightEyeGuid;
    p->frameNumber = frameNumber;
    p->DecodeRes = decodeResolution;
    p->width = uint32_t(sourceWidth);
    p->height = uint32_t(sourceHeight);
    p->screennailWidth = screennailWidth;
    p->screennailHeight = screennailHeight;
    p->imageCount = imageCount;
    p->scaleX = horizontalScale;
    p->scaleY = verticalScale;
}

// ---- solid colour
void TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor::dump() const {
    std::printf("Solid Color - R:%0.2f  G:%0.2f  B:%0.2f  A:%0.2f", red, green, blue, alpha);
    Node::dump();
}

// Goes back to zero in all four channels, alpha included, so a released node describes a fully
// transparent black.
void TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor::releaseResources() {
    Node::releaseResources();
    red = green = blue = alpha = 0.0;
}

// ---- pixel generator
void GeneratorNode::releaseResources() {
    Node::releaseResources();
    generatorKind = 0;
    frameFraction = retimeScale = retimeStrength = retimeShutterTime = 0.0f;
    sourceKind = 0;
    // Both embedded sources are released, whichever one sourceKind named. Their GUIDs survive
    // this, as in other nodes.
    videoSource.releaseResources();
    stillImageSource.releaseResources();
}

// Only the source named by sourceKind adds its key. The other one may still hold a GUID from
// earlier use, because releaseResources does not clear it, and would register a request this node
// does not make.
void GeneratorNode::collectKeys(bool stereo, std::vector<std::string>* keys) const {
    keys->push_back(guidToString(leftEyeGuid));
    if (sourceKind == kRenderNodeVideo) keys->push_back(guidToString(videoSource.importGuid));
    if (sourceKind == kRenderNodeStillImageSet) keys->push_back(guidToString(stillImageSource.imageSetGuid));
    if (stereo) keys->push_back(guidToString(rightEyeGuid));
}

void GeneratorNode::assignFromVideo(GeneratorNode* generator, VideoNode* video) {
    if (!generator || !video) return;
    // Zeroes generatorKind, sourceKind and the retime values, so the caller has to set the
    // generator's own parameters after this call, not before.
    generator->releaseResources();
    // The generator must come first: it takes the mapper, eye objects and attachments. The next
    // assign finds them gone and gives videoSource the plain values and the user data. In the
    // opposite order videoSource would end up with these objects.
    assignNodeValues(generator, video);
    VideoNode::assignVideoValues(&generator->videoSource, video);
    generator->sourceKind = kRenderNodeVideo;
}

void GeneratorNode::assignFromStillImageSet(GeneratorNode* generator, StillNode* still) {
    if (!generator || !still) return;
    generator->releaseResources();
    // The same order as in assignFromVideo, so the owned base objects go to the generator and not
    // to stillImageSource.
    assignNodeValues(generator, still);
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

void TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::dump() const {
    std::printf("telemetryRenderPointMilliseconds:%d\n", int(telemetryRenderPoint));
    Node::dump();
}

// Gives the record a clone of the entry, so the node keeps its own and can be filled again.
void TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::fillRenderProperties(RenderProperties* p) {
    if (!p) return;
    p->setTelemetryEntry(TRMediaPlayerTelemetryEntry::clone(telemetryEntry.get(), true, false));
    p->telemetryRenderPoint = telemetryRenderPoint;
    p->leftEyeGuid = leftEyeGuid;
    p->rightEyeGuid = rightEyeGuid;
    p->frameNumber = frameNumber;
}

// ---- title
void TRMediaPlayerPlayListRenderInfoVisualNodeTitle::fillRenderProperties(
    const TRMediaPlayerPlayListRenderInfoVisualNodeTitle* node, RenderProperties* p) {
    // Copies values from a const node, so repeated calls give the same record. Size, formats and
    // nodeGuid are left to buildPropertyLists.
    if (!node || !p) return;
    p->text = node->text;
    p->style = node->style;
    p->leftEyeGuid = node->leftEyeGuid;
    p->rightEyeGuid = node->rightEyeGuid;
    p->parallax = node->parallax;
    p->originX = node->originX;
    p->originY = node->originY;
    p->horizontalScale = node->horizontalScale;
    p->verticalScale = node->verticalScale;
    p->frameNumber = node->frameNumber;
}

uint32_t TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::setTelemetryEntry(
    std::unique_ptr<TRMediaPlayerTelemetryEntry> entry) {
    // Destroys the entry held before. A null entry is accepted and leaves the node without one.
    telemetryEntry = std::move(entry);
    return 0;
}
