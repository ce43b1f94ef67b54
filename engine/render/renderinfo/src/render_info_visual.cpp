/*
 * Describes one visual frame to render as an ordered queue of nodes plus frame-wide settings such
 * as formats, bit depth and stereo. addNode takes ownership of a node and registers its GUID texts
 * in m_nodeKeys, which holds raw pointers to the nodes in m_nodes, so the two containers have to
 * change together under m_lock. buildPropertyLists turns the queue into one request list per kind,
 * popFrontNode removes nodes from the front, and copyFrom duplicates another description. Set
 * stereo before adding nodes, since it decides whether right-eye keys are registered.
 */
#include "engine/render/renderinfo/render_info_visual.h"

#include <sys/time.h>

#include <cstdio>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/telemetry_entry.h"
#include "engine/entries/time_mapper.h"

using RenderInfoVisual = TRMediaPlayerPlayListRenderInfoVisual;
using RINode = TRMediaPlayerPlayListRenderInfoVisualNode;
using RIVideo = TRMediaPlayerPlayListRenderInfoVisualNodeVideo;
using RIStill = TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet;
using RISolid = TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor;
using RITitle = TRMediaPlayerPlayListRenderInfoVisualNodeTitle;
using RITelemetry = TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay;
using RIGenerator = TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator;

namespace {
// Microseconds since 1 January 1601, the time base of render descriptions:
// getCurrentFileTime's value, read here because its library (the importers')
// builds on this one.
uint64_t renderInfoFileTime() {
    // 11644473600 is the number of seconds from 1601 to the Unix epoch. A clock reading of 1 s and
    // 5 us thus becomes 11644473601000005.
    timeval now{};
    gettimeofday(&now, nullptr);
    return (uint64_t(now.tv_sec) + 11644473600ull) * 1000000ull + uint64_t(now.tv_usec);
}

// Whether the node's class is the one its kind code names.
bool nodeClassMatchesKind(const RINode* node) {
    // The kind code picks the class to test for, and the cast confirms it. buildPropertyLists
    // relies on this answer for its static_casts.
    switch (node->getKind()) {
    case kRenderNodeVideo: return dynamic_cast<const RIVideo*>(node) != nullptr;
    case kRenderNodeStillImageSet: return dynamic_cast<const RIStill*>(node) != nullptr;
    case kRenderNodeSolidColor: return dynamic_cast<const RISolid*>(node) != nullptr;
    case kRenderNodeTitle: return dynamic_cast<const RITitle*>(node) != nullptr;
    case kRenderNodeTelemetryOverlay: return dynamic_cast<const RITelemetry*>(node) != nullptr;
    case kRenderNodePixelGenerator: return dynamic_cast<const RIGenerator*>(node) != nullptr;
    default: return false;
    }
}

// Names the same six kinds as nodeClassMatchesKind. A new kind must be added to both, or addNode
// refuses it: with 2 if it is absent here, with 5 if it is absent there.
bool nodeKindHasKeys(uint32_t kind) {
    return kind == kRenderNodeVideo || kind == kRenderNodeStillImageSet || kind == kRenderNodeSolidColor ||
           kind == kRenderNodeTitle || kind == kRenderNodeTelemetryOverlay || kind == kRenderNodePixelGenerator;
}
}  // namespace

RenderInfoVisual::TRMediaPlayerPlayListRenderInfoVisual() : createdTime(renderInfoFileTime()) {
    // A lock without a native handle leaves the object uninitialised. clear, getNodeCount,
    // lockNodes, unlockNodes, findNodeByKey and copyFrom test this flag and return early.
    initialised = m_lock.native() ? 1 : 0;
}

RenderInfoVisual::~TRMediaPlayerPlayListRenderInfoVisual() { clear(true); }

// The caller's pointer is emptied only on success. After 2 (null node or unlisted kind) or 5
// (class and kind disagree) the caller still owns the node.
uint32_t TRMediaPlayerPlayListRenderInfoVisual::addNode(std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node,
                                                        bool lock) {
    if (!node) return 2;
    if (!nodeKindHasKeys(node->getKind())) return 2;
    // Every kind's class is checked, not only those of video, still-image and
    // generator nodes: popFrontNode refuses a node whose class contradicts its
    // kind, so such a node would stay first for good and the compositor's
    // stage would lay and pop it again without end.
    if (!nodeClassMatchesKind(node.get())) return 5;
    // With lock false the caller must already hold the lock, as after lockNodes.
    gcore::AutoLock guard(lock ? &m_lock : nullptr);
    // Keys are registered before the move below, while node still points at the object. emplace
    // leaves an existing entry alone, so when two nodes share an import GUID, look-ups keep
    // finding the one added first.
    std::vector<std::string> keys;
    node->collectKeys(stereo != 0, &keys);
    // An unset GUID's text is empty: registered, the first such node would
    // answer every later look-up by an empty key (an image without an
    // identifier, say) as its own.
    for (const std::string& key : keys)
        if (!key.empty()) m_nodeKeys.emplace(key, node.get());
    m_nodes.push_back(std::move(node));
    return 0;
}

// Returns the frame to its defaults and drops the nodes. width, height, auxiliaryFormat and
// createdTime are not reset.
void TRMediaPlayerPlayListRenderInfoVisual::clear(bool lock) {
    if (!initialised) return;
    generatedPixelFormat = decodedPixelFormat = 6;
    bitDepth = 8;
    decodeResolution = 0;
    stillDecodeResolution = 1;
    frameNumber = 0;
    backgroundRed = backgroundGreen = backgroundBlue = backgroundAlpha = 0.0;
    stereo = 0;
    gcore::AutoLock guard(lock ? &m_lock : nullptr);
    for (auto& node : m_nodes)
        if (node) node->releaseResources();
    // The keys point at the nodes destroyed here, so both containers are emptied under one guard.
    // A key left behind would lead findNode to a dead node.
    m_nodes.clear();
    m_nodeKeys.clear();
}

uint32_t TRMediaPlayerPlayListRenderInfoVisual::getNodeCount(bool lock) const {
    if (!initialised) return 0;
    gcore::AutoLock guard(lock ? &m_lock : nullptr);
    return uint32_t(m_nodes.size());
}

uint32_t TRMediaPlayerPlayListRenderInfoVisual::setBackgroundColor(double red, double green, double blue,
                                                                   double alpha) {
    // The negated test also refuses NaN, for which both comparisons are false. All four values are
    // checked before the first is stored, so (0.5, 0.5, 1.2, 1.0) returns 2 and the old colour
    // stays whole.
    for (double v : {red, green, blue, alpha})
        if (!(v >= 0.0 && v <= 1.0)) return 2;
    backgroundRed = red;
    backgroundGreen = green;
    backgroundBlue = blue;
    backgroundAlpha = alpha;
    return 0;
}

// Keeps m_lock held after returning, for a caller that then uses findNodeByKey or passes lock as
// false. A result of 0 must be matched by one unlockNodes; 1 means the lock was not taken.
uint32_t TRMediaPlayerPlayListRenderInfoVisual::lockNodes() const {
    if (!initialised) return 1;
    return m_lock.lock() == 0 ? 0 : 1;
}

uint32_t TRMediaPlayerPlayListRenderInfoVisual::unlockNodes() const {
    if (!initialised) return 1;
    return m_lock.unlock() == 0 ? 0 : 1;
}

// Takes no lock. The caller should hold it through lockNodes for the call and for as long as it
// uses the result, because the node stays owned here and is destroyed by popFrontNode or clear.
TRMediaPlayerPlayListRenderInfoVisualNode* TRMediaPlayerPlayListRenderInfoVisual::findNode(
    const std::string& key) const {
    auto it = m_nodeKeys.find(key);
    return it == m_nodeKeys.end() ? nullptr : it->second;
}

// Does not lock either; an uninitialised or empty description answers null before the map is
// searched.
TRMediaPlayerPlayListRenderInfoVisualNode* RenderInfoVisual::findNodeByKey(const std::string& key) const {
    if (!initialised || m_nodes.empty()) return nullptr;
    return findNode(key);
}

// Destroys the first node, which ends the life of pointers that findNode gave out for it. The
// result 5 covers both an empty queue and a node whose class contradicts its kind, so a loop that
// pops until 5 may leave nodes behind.
uint32_t RenderInfoVisual::popFrontNode() {
    gcore::AutoLock guard(m_lock);
    if (m_nodes.empty()) return 5;
    RINode* node = m_nodes.front().get();
    if (node) {
        if (!nodeClassMatchesKind(node)) return 5;
        // Only the keys that still name this node: a key first taken by
        // another node stays with it.
        std::vector<std::string> keys;
        // Asks for the right-eye key whatever stereo says now. If the node came in with stereo 1
        // and the flag has since become 0, the key would otherwise stay in the map and point at
        // the destroyed node.
        node->collectKeys(true, &keys);
        for (const std::string& key : keys) {
            auto it = m_nodeKeys.find(key);
            if (it != m_nodeKeys.end() && it->second == node) m_nodeKeys.erase(it);
        }
    }
    m_nodes.erase(m_nodes.begin());
    return 0;
}

// Adds to the set without emptying it first, so one set can gather the keys of several
// descriptions.
uint32_t RenderInfoVisual::collectNodeKeys(std::set<std::string>* keys) const {
    if (!keys) return 2;
    gcore::AutoLock guard(m_lock);
    for (const auto& entry : m_nodeKeys) keys->insert(entry.first);
    return 0;
}

namespace {
// A plain copy of one node for copyFrom; null for a kind it does not copy
// (pixel generators) with *status 2. The render-info store lends copies of
// a description that stays queued and in use: its nodes keep their time
// mappers and user data (the copy gets copies of the mapper and of
// intermediate-codec user data), where moving them would strip the
// description the stages still work from.
std::unique_ptr<RINode> plainCopyOfNode(RINode* source, uint32_t* status) {
    *status = 0;
    // assignNodeValues moves the mapper out of the source, so a duplicate is made beforehand and
    // given to the source at the end. The copy thus receives the original object and the source an
    // equal one; a raw pointer to the source's mapper does not keep its meaning across this call.
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoTimeMapper> keptMapper;
    if (source->timeMapper)
        keptMapper = std::make_unique<TRMediaPlayerPlayListRenderInfoTimeMapper>(*source->timeMapper);
    std::unique_ptr<RINode> copy;
    switch (source->getKind()) {
    case kRenderNodeVideo: {
        auto* src = dynamic_cast<RIVideo*>(source);
        // A class that contradicts the kind leaves copy null, which turns into status 5 below.
        // Nothing has been moved out of the source by then.
        if (!src) break;
        auto node = std::make_unique<RIVideo>();
        // The source keeps its user data: images of this frame still pass
        // through the originator, which reads it.
        std::unique_ptr<TRMediaPlayerImporterUserData> kept = std::move(src->codecUserData);
        RIVideo::assignVideoValues(node.get(), src);
        src->codecUserData = std::move(kept);
        // Cloned only once the original is back in the source, since that is where the clone reads
        // it.
        node->codecUserData = TRMediaPlayerImporterUserDataTRHD::clone(src->codecUserData.get());
        copy = std::move(node);
        break;
    }
    case kRenderNodeStillImageSet: {
        auto* src = dynamic_cast<RIStill*>(source);
        if (!src) break;
        auto node = std::make_unique<RIStill>();
        // Set aside as for video, so that the assign finds nothing to move. Here no clone follows,
        // and the copy has no importer user data.
        std::unique_ptr<TRMediaPlayerImporterUserData> kept = std::move(src->importerUserData);
        RIStill::assignStillImageSetValues(node.get(), src);
        src->importerUserData = std::move(kept);
        copy = std::move(node);
        break;
    }
    case kRenderNodeSolidColor: {
        auto* src = dynamic_cast<RISolid*>(source);
        if (!src) break;
        auto node = std::make_unique<RISolid>();
        // This covers the shared fields only. A field added to the class itself needs its own line
        // in this case, or copies go without it.
        RINode::assignNodeValues(node.get(), src);
        node->red = src->red;
        node->green = src->green;
        node->blue = src->blue;
        node->alpha = src->alpha;
        copy = std::move(node);
        break;
    }
    case kRenderNodeTitle: {
        auto* src = dynamic_cast<RITitle*>(source);
        if (!src) break;
        auto node = std::make_unique<RITitle>();
        RINode::assignNodeValues(node.get(), src);
        node->text = src->text;
        node->style = src->style;
        copy = std::move(node);
        break;
    }
    case kRenderNodeTelemetryOverlay: {
        auto* src = dynamic_cast<RITelemetry*>(source);
        if (!src) break;
        auto node = std::make_unique<RITelemetry>();
        RINode::assignNodeValues(node.get(), src);
        // The entry is cloned because the source node stays in use and keeps its own.
        node->telemetryEntry = TRMediaPlayerTelemetryEntry::clone(src->telemetryEntry.get(), true, false);
        node->telemetryRenderPoint = src->telemetryRenderPoint;
        copy = std::move(node);
        break;
    }
    default:
        *status = 2;
        // No case has touched the source on this path, so keptMapper can simply be dropped.
        return nullptr;
    }
    if (!copy) {
        *status = 5;
        return nullptr;
    }
    copy->attachments.clear();
    source->timeMapper = std::move(keptMapper);
    return copy;
}
}  // namespace

// Replaces the content of this description. A null or uninitialised source returns 2, but only
// after this one has been emptied. A node that cannot be copied stops the run with its status, and
// earlier copies stay: from video, generator, title only the video arrives and the result is 2.
uint32_t RenderInfoVisual::copyFrom(RenderInfoVisual* source, bool lock) {
    if (!initialised) return 1;
    // Clearing first would empty the source along with this render info.
    if (source == this) return 2;
    clear(true);
    if (!source || !source->initialised) return 2;
    frameNumber = source->frameNumber;
    backgroundRed = source->backgroundRed;
    backgroundGreen = source->backgroundGreen;
    backgroundBlue = source->backgroundBlue;
    backgroundAlpha = source->backgroundAlpha;
    width = source->width;
    height = source->height;
    generatedPixelFormat = source->generatedPixelFormat;
    decodedPixelFormat = source->decodedPixelFormat;
    auxiliaryFormat = source->auxiliaryFormat;
    bitDepth = source->bitDepth;
    decodeResolution = source->decodeResolution;
    stillDecodeResolution = source->stillDecodeResolution;
    stereo = source->stereo;
    // The copy keeps the source's creation time instead of the moment of copying.
    createdTime = source->createdTime;

    // The source's nodes are read under its lock and the copies added under
    // ours, one node at a time, so the two locks are never held together.
    size_t index = 0;
    for (;;) {
        std::unique_ptr<RINode> copy;
        uint32_t status = 0;
        {
            gcore::AutoLock sourceGuard(source->m_lock);
            // The size is read again on each round, because the source is unlocked between nodes
            // and its queue may have changed.
            if (index >= source->m_nodes.size()) break;
            // index moves on before the null test, so the continue below cannot meet the same
            // entry twice.
            RINode* node = source->m_nodes[index++].get();
            if (!node) continue;
            copy = plainCopyOfNode(node, &status);
        }
        if (status != 0) return status;
        gcore::AutoLock guard(lock ? &m_lock : nullptr);
        std::vector<std::string> keys;
        // stereo already holds the source's value here, so right-eye keys are registered for a
        // stereo source.
        copy->collectKeys(stereo != 0, &keys);
        // Empty keys stay out, as in addNode.
        for (const std::string& key : keys)
            if (!key.empty()) m_nodeKeys.emplace(key, copy.get());
        m_nodes.push_back(std::move(copy));
    }
    return 0;
}

// Sorts the nodes into the list of their kind, in queue order, and completes each record with the
// frame-wide values. The lists are emptied first, so nothing from an earlier frame remains; a null
// list returns 2 and leaves the others as they were.
uint32_t RenderInfoVisual::buildPropertyLists(VideoImportList* videoImports, StillImportList* stillImports,
                                              SolidColorRenderList* solidColorRenders,
                                              TitleRenderList* titleRenders,
                                              TelemetryRenderList* telemetryRenders) const {
    if (!videoImports || !stillImports || !solidColorRenders || !titleRenders || !telemetryRenders) return 2;
    videoImports->clear();
    stillImports->clear();
    solidColorRenders->clear();
    titleRenders->clear();
    telemetryRenders->clear();
    gcore::AutoLock guard(m_lock);
    for (const auto& owned : m_nodes) {
        RINode* node = owned.get();
        // Makes the static_casts below valid. A node that fails is left out without an error.
        if (!node || !nodeClassMatchesKind(node)) continue;
        switch (node->getKind()) {
        case kRenderNodeVideo: {
            auto* video = static_cast<RIVideo*>(node);
            videoImports->emplace_back();
            auto& p = videoImports->back();
            video->fillImportProperties(&p);
            // The frame-wide values must come after the fill, which writes the node's own
            // DecodeRes into the record.
            p.CSpc = decodedPixelFormat;
            p.formatVariant = auxiliaryFormat;
            p.BD = bitDepth;
            p.Stereo = stereo;
            p.sourceKey = video->nodeGuid;
            // A video node made from a still follows the still setting. With the values clear
            // sets, decodeResolution 0 and stillDecodeResolution 1, such a node gets 1 and an
            // ordinary video gets 0.
            p.DecodeRes = video->fromStillImage ? stillDecodeResolution : decodeResolution;
            break;
        }
        case kRenderNodeStillImageSet: {
            auto* still = static_cast<RIStill*>(node);
            stillImports->emplace_back();
            auto& p = stillImports->back();
            still->fillImportProperties(&p);
            // Stills take the generated pixel format, whereas video records take the decoded one.
            p.CSpc = generatedPixelFormat;
            p.formatVariant = auxiliaryFormat;
            p.BD = bitDepth;
            p.Stereo = stereo;
            p.sourceKey = still->nodeGuid;
            p.DecodeRes = stillDecodeResolution;
            break;
        }
        case kRenderNodeSolidColor: {
            auto* solid = static_cast<RISolid*>(node);
            solidColorRenders->emplace_back();
            auto& p = solidColorRenders->back();
            p.red = solid->red;
            p.green = solid->green;
            p.blue = solid->blue;
            p.alpha = solid->alpha;
            p.frameNumber = solid->frameNumber;
            p.leftEyeGuid = solid->leftEyeGuid;
            p.rightEyeGuid = solid->rightEyeGuid;
            p.width = width;
            p.height = height;
            p.pixelFormat = generatedPixelFormat;
            p.bitDepth = bitDepth;
            p.decodeResolution = decodeResolution;
            p.stereo = stereo;
            break;
        }
        case kRenderNodeTitle: {
            auto* title = static_cast<RITitle*>(node);
            titleRenders->emplace_back();
            auto& p = titleRenders->back();
            RITitle::fillRenderProperties(title, &p);
            p.pixelFormat = generatedPixelFormat;
            p.bitDepth = bitDepth;
            p.stereo = stereo;
            p.decodeResolution = decodeResolution;
            p.width = width;
            p.height = height;
            p.nodeGuid = title->nodeGuid;
            break;
        }
        case kRenderNodeTelemetryOverlay: {
            auto* telemetry = static_cast<RITelemetry*>(node);
            telemetryRenders->emplace_back();
            auto& p = telemetryRenders->back();
            telemetry->fillRenderProperties(&p);
            p.pixelFormat = generatedPixelFormat;
            p.bitDepth = bitDepth;
            p.decodeResolution = decodeResolution;
            p.width = width;
            p.height = height;
            p.nodeGuid = telemetry->nodeGuid;
            // The telemetry renderer makes the right-eye overlay from this
            // flag: left unset, a stereo frame would lose it.
            p.stereo = stereo;
            break;
        }
        // Pixel generators pass the class check but have no list of their own, so they end up here
        // and add no record.
        default:
            break;
        }
    }
    return 0;
}

void RenderInfoVisual::dump() const {
    gcore::AutoLock guard(m_lock);
    std::printf("Frame:%u  Nodes:%u\n", unsigned(frameNumber), unsigned(m_nodes.size()));
    for (const auto& node : m_nodes)
        if (node) node->dump();
}

namespace {
// The cast asks whether the object also carries the extension. A node without it gives 2 and stays
// with the caller; one that has it still goes through addNode's own checks, under the lock.
template <typename Extension>
uint32_t addWithExtension(TRMediaPlayerPlayListRenderInfoVisual* info,
                          std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node) {
    if (!node || !dynamic_cast<Extension*>(node.get())) return 2;
    return info->addNode(node, true);
}
}  // namespace

// Narrows addNode to nodes with the sync extension. The two methods below do the same for their
// own extensions.
uint32_t TRMediaPlayerPlayListRenderInfoVisualSync::addTypedNode(
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node) {
    return addWithExtension<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension>(this, node);
}

uint32_t TRMediaPlayerPlayListRenderInfoVisualCollisionDetection::addTypedNode(
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node) {
    return addWithExtension<TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension>(this, node);
}

uint32_t TRMediaPlayerPlayListRenderInfoVisualCutPointSlip::addTypedNode(
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node) {
    return addWithExtension<TRMediaPlayerPlayListRenderInfoVisualNodeCutPointSlipExtension>(this, node);
}
