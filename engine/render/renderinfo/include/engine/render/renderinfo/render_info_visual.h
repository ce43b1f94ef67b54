#pragma once
// The render description of one output frame: its layers in compositing
// order (first = bottom), indexed by their key texts, with the background
// colour and the output format the render stages need. The render info owns
// its nodes; its recursive lock guards the node list and the key map, and
// the render stages bracket their walks with lockNodes and unlockNodes.
//
// Kinds (getRenderInfoKind): 1 plain (the asynchronous pipeline), 2 Sync
// (single frames by index), 3 CollisionDetection (hit tests), 4 CutPointSlip
// (the two sides of a cut). The play list chooses node variants by it.
#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/render/image/keyed_queue_entry.h"
#include "engine/render/renderinfo/render_info.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/renderinfo/render_properties.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerPlayListRenderInfoVisual : public TRMediaPlayerPlayListRenderInfo,
                                              public TRMediaPlayerKeyedQueueEntry<unsigned> {
public:
    using NodeList = std::vector<std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>>;
    using VideoImportList = std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties>;
    using StillImportList = std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties>;
    using SolidColorRenderList = std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor::RenderProperties>;
    using TitleRenderList = std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeTitle::RenderProperties>;
    using TelemetryRenderList =
        std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::RenderProperties>;

    TRMediaPlayerPlayListRenderInfoVisual();
    ~TRMediaPlayerPlayListRenderInfoVisual() override;
    TRMediaPlayerPlayListRenderInfoVisual(const TRMediaPlayerPlayListRenderInfoVisual&) = delete;
    TRMediaPlayerPlayListRenderInfoVisual& operator=(const TRMediaPlayerPlayListRenderInfoVisual&) = delete;

    unsigned getKey() const override { return frameNumber; }
    virtual uint32_t getRenderInfoKind() const { return 1; }
    // 2 for no node or a kind without keys, 5 for a node whose class
    // contradicts its kind (the caller keeps the node in both cases);
    // otherwise takes the node (the pointer becomes null), registers its
    // keys (a key already present keeps its first node) and appends it on
    // top, under the lock when asked.
    virtual uint32_t addNode(std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node, bool lock);
    // Deletes every node and resets the frame fields (not the frame size,
    // the auxiliary format, the renderer mode or the time of creation).
    virtual void clear(bool lock);
    // Takes the frame description and the nodes of source as plain nodes
    // (the eye objects move; attachments are dropped; the source keeps its
    // time mappers and user data). 1 not initialised, 2 no source or a
    // pixel-generator node, 5 a node whose class contradicts its kind. The
    // two locks are never held together.
    virtual uint32_t copyFrom(TRMediaPlayerPlayListRenderInfoVisual* source, bool lock);

    uint32_t getNodeCount(bool lock) const;
    // 2 (nothing stored) when a component lies outside [0, 1].
    uint32_t setBackgroundColor(double red, double green, double blue, double alpha);
    uint32_t lockNodes() const;
    uint32_t unlockNodes() const;
    // Hold lockNodes while reading.
    const NodeList& getNodes() const { return m_nodes; }
    // The node registered under a key text, or null (hold lockNodes).
    TRMediaPlayerPlayListRenderInfoVisualNode* findNode(const std::string& key) const;
    // The same, null as well when the render info is not initialised.
    TRMediaPlayerPlayListRenderInfoVisualNode* findNodeByKey(const std::string& key) const;
    // Deletes the bottom node and its keys; 5 when there is none or its
    // class contradicts its kind (it then stays).
    uint32_t popFrontNode();
    // Every key text into keys; 0.
    uint32_t collectNodeKeys(std::set<std::string>* keys) const;
    // One record per node for the stages that produce its image (each list
    // emptied first); 2 when a list is missing.
    uint32_t buildPropertyLists(VideoImportList* videoImports, StillImportList* stillImports,
                                SolidColorRenderList* solidColorRenders, TitleRenderList* titleRenders,
                                TelemetryRenderList* telemetryRenders) const;
    // The frame and its layers, one per line group, on standard output.
    void dump() const;

    uint32_t frameNumber = 0;
    double backgroundRed = 0.0;
    double backgroundGreen = 0.0;
    double backgroundBlue = 0.0;
    double backgroundAlpha = 0.0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t generatedPixelFormat = 6;
    int32_t decodedPixelFormat = 6;
    int32_t auxiliaryFormat = 3;
    int32_t bitDepth = 8;
    int32_t decodeResolution = 0;
    int32_t stillDecodeResolution = 1;
    int32_t rendererMode = 2;
    // The compositor's rules call this stereoscopic; the render info's own
    // fields name it stereo, and that name holds.
    uint8_t stereo = 0;
    // Microseconds since 1 January 1601 at creation.
    uint64_t createdTime = 0;
    uint8_t initialised = 0;
    uint8_t rendererFlag = 1;
    // The frame was abandoned while in flight; stages may skip its work.
    std::atomic<bool> cancelled{false};

private:
    NodeList m_nodes;
    std::map<std::string, TRMediaPlayerPlayListRenderInfoVisualNode*> m_nodeKeys;
    mutable gcore::Mutex m_lock;
};

class TRMediaPlayerPlayListRenderInfoVisualSync : public TRMediaPlayerPlayListRenderInfoVisual {
public:
    uint32_t getRenderInfoKind() const override { return 2; }
    // 2 for a node without the Sync extension; else addNode with the lock.
    virtual uint32_t addTypedNode(std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node);
};

class TRMediaPlayerPlayListRenderInfoVisualCollisionDetection : public TRMediaPlayerPlayListRenderInfoVisual {
public:
    uint32_t getRenderInfoKind() const override { return 3; }
    // 2 for a node without the CollisionDetection extension.
    virtual uint32_t addTypedNode(std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node);
};

// The two sides of the cut at the start of an entry on one visual track.
class TRMediaPlayerPlayListRenderInfoVisualCutPointSlip : public TRMediaPlayerPlayListRenderInfoVisual {
public:
    explicit TRMediaPlayerPlayListRenderInfoVisualCutPointSlip(uint32_t track = 0) : m_track(track) {}
    uint32_t getRenderInfoKind() const override { return 4; }
    // 2 for a node that is not a CutPointSlip variant.
    virtual uint32_t addTypedNode(std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>& node);
    uint32_t getTrack() const { return m_track; }
    void setTrack(uint32_t track) { m_track = track; }

private:
    uint32_t m_track;
};
