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
#include "engine/render/image/image_attachment.h"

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
    // The two eye GUID lines (kinds print their own values first).
    virtual void dump() const;

    // Copies the base values; the attachments, the eye objects and the time
    // mapper move (the source keeps none). Nothing for the same node.
    static void assignNodeValues(TRMediaPlayerPlayListRenderInfoVisualNode* target,
                                 TRMediaPlayerPlayListRenderInfoVisualNode* source);

    using AttachmentList = std::vector<std::unique_ptr<TRMediaPlayerImageAttachment>>;

    double opacity = 1.0;
    double parallax = 0.0;
    uint8_t parallaxApplied = 0;
    // Effect properties; never carried into a copy of a render info.
    AttachmentList attachments;
    double originX = 0.0;
    double originY = 0.0;
    // The compositor's placement rules call this noPosition; the render-info
    // node's own fields name it originApplied, and that name holds.
    uint8_t originApplied = 0;
    double horizontalScale = 1.0;
    double verticalScale = 1.0;
    int32_t cardinalRotation = 0;
    // Masks handed to the compositor's slice workers with each eye's pass
    // (leftMask and rightMask in the compositor's rules; the node's own fields
    // name them leftEyeObject and rightEyeObject, and those names hold).
    std::unique_ptr<TRMediaPlayerImageAttachment> leftEyeObject;
    std::unique_ptr<TRMediaPlayerImageAttachment> rightEyeObject;
    uint8_t useImplicitAlpha = 0;
    TRMediaPlayerUUID nodeGuid;
    uint32_t frameNumber = 0;
    TRMediaPlayerUUID leftEyeGuid;
    TRMediaPlayerUUID rightEyeGuid;
    int32_t decodeResolution = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    std::unique_ptr<TRMediaPlayerPlayListRenderInfoTimeMapper> timeMapper;
    // Free rotation for the compositor; nothing sets them yet, so the
    // scaler's quarter turns are the only turn a layer gets.
    int32_t rotationCode = 0;
    double angle = 0.0;
    uint8_t noAngle = 1;
    int32_t offsetDivisor = 0;
    // The compositor has laid this layer into the left or right eye.
    uint8_t leftLaid = 0;
    uint8_t rightLaid = 0;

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
    class ImportProperties;

    uint32_t getKind() const override { return kRenderNodeVideo; }
    void releaseResources() override;
    void collectKeys(bool stereo, std::vector<std::string>* keys) const override;
    // Writes this node's source back into a still-image node (the user data
    // moves there); nothing for a null target.
    virtual void moveSourceToStillImageSet(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* still);
    // The source fields into an import record; the intermediate codec's
    // user data moves into it, other codecs keep theirs.
    virtual void fillImportProperties(ImportProperties* p);

    // Shows a still image through the video path: the still node's image,
    // code, count and import GUID, its user data moved over, fromStillImage set.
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
    class ImportProperties;

    uint32_t getKind() const override { return kRenderNodeStillImageSet; }
    void releaseResources() override;
    void collectKeys(bool stereo, std::vector<std::string>* keys) const override;
    // The set's fields into an import record; the user data stays here.
    virtual void fillImportProperties(ImportProperties* p);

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
    class RenderProperties;

    uint32_t getKind() const override { return kRenderNodeSolidColor; }
    void releaseResources() override;
    void dump() const override;

    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
};

class TRMediaPlayerPlayListRenderInfoVisualNodeTitle : public TRMediaPlayerPlayListRenderInfoVisualNode {
public:
    class RenderProperties;

    uint32_t getKind() const override { return kRenderNodeTitle; }
    void dump() const override {}
    static void fillRenderProperties(const TRMediaPlayerPlayListRenderInfoVisualNodeTitle* node, RenderProperties* p);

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

    // The frame-description builder calls this retimeMode; the node's own
    // field name holds (1: an in-between frame made by retiming).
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
    class RenderProperties;

    uint32_t getKind() const override { return kRenderNodeTelemetryOverlay; }
    void releaseResources() override;
    void dump() const override;
    // A clone of the entry (the node keeps its own), the render point, the
    // eye GUIDs and the frame.
    virtual void fillRenderProperties(RenderProperties* p);
    // Drops the entry held and keeps the given one; 0.
    virtual uint32_t setTelemetryEntry(std::unique_ptr<TRMediaPlayerTelemetryEntry> entry);

    int32_t telemetryRenderPoint = 0;
    std::unique_ptr<TRMediaPlayerTelemetryEntry> telemetryEntry;
};

// ---- Sync variants
class TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync : public TRMediaPlayerPlayListRenderInfoVisualNodeVideo,
                                                           public TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension {
public:
    // The eye images move too when the target is a Sync still node.
    void moveSourceToStillImageSet(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* still) override;
    // assignFromStillImageSet, and the eye images move when the still node is a Sync one.
    static void assignFromStillImageSetSync(TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync* video,
                                            TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* still);
    // A still import's results back into its still node: the source, the
    // decode resolution and the scale; the eye images move to a Sync one. It
    // is more than moveSourceToStillImageSet, whose copy leaves the scale
    // alone: the importer manager needs the scale the import chose as well.
    void handOverImages(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* still);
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
// A hit-test still node made from a synchronous one keeps its images.
class TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetCollisionDetection
    : public TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet,
      public TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension {
public:
    // The still node's values (its user data moves) and, from a Sync one,
    // both eye images, which leave it. 2 for a null node; 4 while this node
    // still holds an image (nothing changes, so none is dropped).
    uint32_t takeImagesFrom(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* still);

    std::unique_ptr<TRMediaPlayerImage> leftEyeImage;
    std::unique_ptr<TRMediaPlayerImage> rightEyeImage;
};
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
