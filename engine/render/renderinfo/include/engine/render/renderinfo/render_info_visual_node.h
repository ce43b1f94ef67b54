#pragma once
// One layer of one output frame: what it shows (a video frame, a still
// image, a solid colour, a title, an in-between frame of a pixel generator,
// a telemetry overlay), where it goes and how it blends, and the GUIDs under
// which its pieces travel through the render stages. The play list makes the
// nodes and hands them to a visual render info, which owns them.
//
// Every kind comes in three variants chosen by the render info's kind: the
// plain node, the Sync variant (two owned eye images for the synchronous
// stages) and the CollisionDetection variant (the entry that made it, not
// owned). The cut-point view adds CutPointSlip variants of video, title and
// solid colour on top of their Sync variants.
//
// Owned objects that move between nodes always leave a null behind, so
// exactly one node deletes each. Nodes take no lock: the render info's lock
// guards them while it holds them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/string_attribute.h"
#include "engine/render/image/image.h"

class TRMediaPlayerImporterUserData;
class TRMediaPlayerPlayListEntry;
class TRMediaPlayerPlayListRenderInfoTimeMapper;
class TRMediaPlayerTelemetryEntry;

enum TRMediaPlayerRenderNodeKind : uint32_t {
    kRenderNodeVideo = 1,
    kRenderNodeSolidColor = 2,
    kRenderNodeTitle = 4,
    kRenderNodeStillImageSet = 8,
    kRenderNodePixelGenerator = 16,
    kRenderNodeTelemetryOverlay = 32,
};

class TRMediaPlayerPlayListRenderInfoVisualNode {
public:
    TRMediaPlayerPlayListRenderInfoVisualNode();
    virtual ~TRMediaPlayerPlayListRenderInfoVisualNode();
    TRMediaPlayerPlayListRenderInfoVisualNode(const TRMediaPlayerPlayListRenderInfoVisualNode&) = delete;
    TRMediaPlayerPlayListRenderInfoVisualNode& operator=(const TRMediaPlayerPlayListRenderInfoVisualNode&) = delete;

    virtual uint32_t getKind() const = 0;
    // Deletes what the node owns and resets the placement values; the GUIDs
    // and the frame number stay.
    virtual void releaseResources();
    // The texts under which a render info indexes the node.
    virtual void collectKeys(bool stereo, std::vector<std::string>* keys) const;

    double opacity = 1.0;
    double parallax = 0.0;
    uint8_t parallaxApplied = 0;
    double originX = 0.0;
    double originY = 0.0;
    uint8_t originApplied = 0;
    double horizontalScale = 1.0;
    double verticalScale = 1.0;
    int32_t cardinalRotation = 0;
    uint8_t useImplicitAlpha = 0;
    TRMediaPlayerUUID nodeGuid;
    uint32_t frameNumber = 0;
    TRMediaPlayerUUID leftEyeGuid;
    TRMediaPlayerUUID rightEyeGuid;
    int32_t decodeResolution = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoTimeMapper> timeMapper;

protected:
    // The base values (placement, blending, eye GUIDs, frame, source size).
    void copyBaseValues(const TRMediaPlayerPlayListRenderInfoVisualNode& other);
};

// The two eye images the synchronous stages render the layer into.
struct TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension {
    TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension();
    ~TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension();
    std::unique_ptr<TRMediaPlayerImage> leftEyeImage;
    std::unique_ptr<TRMediaPlayerImage> rightEyeImage;
};

// The entry that made the node, for hit tests; not owned.
struct TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension {
    TRMediaPlayerPlayListEntry* playListEntry = nullptr;
};

// Marks the nodes the cut-point view accepts.
struct TRMediaPlayerPlayListRenderInfoVisualNodeCutPointSlipExtension {};

class TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet;

class TRMediaPlayerPlayListRenderInfoVisualNodeVideo : public TRMediaPlayerPlayListRenderInfoVisualNode {
public:
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo();
    ~TRMediaPlayerPlayListRenderInfoVisualNodeVideo() override;
    uint32_t getKind() const override { return kRenderNodeVideo; }
    void releaseResources() override;
    void collectKeys(bool stereo, std::vector<std::string>* keys) const override;

    // Shows a still image through the video path: the still node's image,
    // code, count and import GUID, its user data moved over, from-still set.
    static void assignFromStillImageSet(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* video,
                                        TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* still);
    // Base values and the video fields; the user data moves.
    static void assignVideoValues(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* target,
                                  TRMediaPlayerPlayListRenderInfoVisualNodeVideo* source);

    std::string fileName;
    uint32_t sourceFrameIndex = 0;
    uint32_t codecFourCC = 0;
    uint32_t sourceFrameCount = 0;
    int32_t trackIndex = -1;
    int32_t entryIndex = -1;
    uint8_t fromStillImage = 0;
    TRMediaPlayerUUID importGuid;
    std::unique_ptr<TRMediaPlayerImporterUserData> codecUserData;
    uint8_t swapChannels = 0;
};

class TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet : public TRMediaPlayerPlayListRenderInfoVisualNode {
public:
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet();
    ~TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet() override;
    uint32_t getKind() const override { return kRenderNodeStillImageSet; }
    void releaseResources() override;
    void collectKeys(bool stereo, std::vector<std::string>* keys) const override;

    // Base values and the still-image fields; the user data moves.
    static void assignStillImageSetValues(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* target,
                                          TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* source);

    std::string fileName;
    uint32_t fileType = 0;
    uint32_t imageCount = 0;
    uint32_t screennailWidth = 0;
    uint32_t screennailHeight = 0;
    TRMediaPlayerUUID imageSetGuid;
    std::unique_ptr<TRMediaPlayerImporterUserData> importerUserData;
    std::vector<std::string> fileList;
};

class TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor : public TRMediaPlayerPlayListRenderInfoVisualNode {
public:
    uint32_t getKind() const override { return kRenderNodeSolidColor; }
    void releaseResources() override;

    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
};

class TRMediaPlayerPlayListRenderInfoVisualNodeTitle : public TRMediaPlayerPlayListRenderInfoVisualNode {
public:
    uint32_t getKind() const override { return kRenderNodeTitle; }

    std::string text;
    TRMediaPlayerStringAttribute style;
};

class TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator : public TRMediaPlayerPlayListRenderInfoVisualNode {
public:
    uint32_t getKind() const override { return kRenderNodePixelGenerator; }
    void releaseResources() override;
    void collectKeys(bool stereo, std::vector<std::string>* keys) const override;

    // Release the generator, then take the base values and the source
    // node's own fields into the matching embedded part (user data moves).
    static void assignFromVideo(TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator* generator,
                                TRMediaPlayerPlayListRenderInfoVisualNodeVideo* video);
    static void assignFromStillImageSet(TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator* generator,
                                        TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* still);

    int32_t generatorKind = 0;
    float frameFraction = 0.0f;
    float retimeScale = 0.0f;
    float retimeStrength = 0.0f;
    float retimeShutterTime = 0.0f;
    float retimeShutterSamples = 0.0f;
    int32_t retimeAutoShutterTime = 0;
    uint32_t sourceKind = 0;
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo videoSource;
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet stillImageSource;
};

class TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay : public TRMediaPlayerPlayListRenderInfoVisualNode {
public:
    TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay();
    ~TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay() override;
    uint32_t getKind() const override { return kRenderNodeTelemetryOverlay; }
    void releaseResources() override;
    // Drops the entry held and keeps the given one; 0.
    virtual uint32_t setTelemetryEntry(std::unique_ptr<TRMediaPlayerTelemetryEntry> entry);

    int32_t telemetryRenderPoint = 0;
    std::unique_ptr<TRMediaPlayerTelemetryEntry> telemetryEntry;
};

// ---- Sync variants
class TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync : public TRMediaPlayerPlayListRenderInfoVisualNodeVideo,
                                                           public TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension {
public:
    // assignFromStillImageSet, and the eye images move when the still node is a Sync one.
    static void assignFromStillImageSetSync(TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync* video,
                                            TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* still);
};
class TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync
    : public TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet,
      public TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorSync
    : public TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor,
      public TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodeTitleSync : public TRMediaPlayerPlayListRenderInfoVisualNodeTitle,
                                                           public TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodePixelGeneratorSync
    : public TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator,
      public TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlaySync
    : public TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay,
      public TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension {};

// ---- CollisionDetection variants
class TRMediaPlayerPlayListRenderInfoVisualNodeVideoCollisionDetection
    : public TRMediaPlayerPlayListRenderInfoVisualNodeVideo,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetCollisionDetection
    : public TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorCollisionDetection
    : public TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodeTitleCollisionDetection
    : public TRMediaPlayerPlayListRenderInfoVisualNodeTitle,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodePixelGeneratorCollisionDetection
    : public TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlayCollisionDetection
    : public TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension {};

// ---- CutPointSlip variants (the cut-point view's render info)
class TRMediaPlayerPlayListRenderInfoVisualNodeVideoCutPointSlip
    : public TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCutPointSlipExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodeTitleCutPointSlip
    : public TRMediaPlayerPlayListRenderInfoVisualNodeTitleSync,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCutPointSlipExtension {};
class TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorCutPointSlip
    : public TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorSync,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCutPointSlipExtension {};
