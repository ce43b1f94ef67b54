#pragma once
// What one render stage needs to know about one layer of one frame, detached
// from the render info so that it can wait in the stage's keyed queue while
// the render info travels on. Each record is keyed by the text of one of the
// node's GUIDs, which is also a key of the node in its render info.
//
// Every GUID member starts as a fresh GUID; the node's values overwrite them.
// The import records own the importer user data and the telemetry record its
// telemetry entry: moving a record hands the object over (the source keeps
// none); copying the telemetry record gives the copy its own clone.
//
// The still-image record's own class and fields are given where its import
// properties are specified, beside the codec user data; the render side's
// record table lists other names for the same fields, which are not a second
// class. The two import records name their members as the importers that read them
// do (FileName, SrcFrameIndex, requestKey, leftImageKey, CSpc, BD, DecodeRes,
// rangeFirst, ...), the same names their dump line prints.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/entries/string_attribute.h"
#include "engine/render/image/image.h"
#include "engine/render/image/keyed_queue_entry.h"
#include "engine/render/renderinfo/render_info_visual_node.h"

class TRMediaPlayerImporterUserData;
class TRMediaPlayerTelemetryEntry;

class TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties
    : public TRMediaPlayerKeyedQueueEntry<std::string> {
public:
    ImportProperties();
    ~ImportProperties() override;
    ImportProperties(const ImportProperties&) = delete;
    ImportProperties& operator=(const ImportProperties&) = delete;
    ImportProperties(ImportProperties&& other) noexcept;
    // Every member, the sequence number included; the user data moves.
    ImportProperties& operator=(ImportProperties&& other) noexcept;
    // A still image's request as a video request: frame 0 of a source of
    // imageCount frames, no range (-1, -1), isStill set; the still
    // record's user data moves here.
    explicit ImportProperties(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties& still);

    std::string getKey() const override { return guidToString(requestKey); }
    // Drops the user data held and keeps the given one.
    virtual void setUserData(std::unique_ptr<TRMediaPlayerImporterUserData> userData);
    virtual std::unique_ptr<TRMediaPlayerImporterUserData> takeUserData();
    TRMediaPlayerImporterUserData* getUserData() const { return userData.get(); }
    // Back to the values at creation; the GUIDs, the frame and the user data stay.
    virtual void reset();
    // The one-line description, cut to 255 characters.
    std::string dumpText() const;
    // Prints dumpText without a line end.
    virtual void dump() const;

    std::string FileName;
    uint64_t SrcFrameIndex = 0;
    uint32_t CodecFourCC = 0;
    uint8_t Swap = 0;
    uint32_t sourceFrameCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    TRMediaPlayerUUID requestKey;
    TRMediaPlayerUUID leftImageKey;
    TRMediaPlayerUUID rightImageKey;
    uint8_t isStill = 0;
    uint32_t frameNumber = 0;
    uint32_t CSpc = 6;
    uint32_t formatVariant = 3;
    uint32_t BD = 8;
    uint32_t DecodeRes = 0;
    uint8_t Stereo = 0;
    TRMediaPlayerUUID sourceKey;
    int32_t rangeFirst = -1;
    int32_t rangeLast = -1;

private:
    std::unique_ptr<TRMediaPlayerImporterUserData> userData;
};

class TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties
    : public TRMediaPlayerKeyedQueueEntry<std::string> {
public:
    ImportProperties();
    ~ImportProperties() override;
    ImportProperties(const ImportProperties&) = delete;
    ImportProperties& operator=(const ImportProperties&) = delete;
    ImportProperties(ImportProperties&& other) noexcept;
    ImportProperties& operator=(ImportProperties&& other) noexcept;

    std::string getKey() const override { return guidToString(requestKey); }
    virtual void setUserData(std::unique_ptr<TRMediaPlayerImporterUserData> userData);
    virtual std::unique_ptr<TRMediaPlayerImporterUserData> takeUserData();
    TRMediaPlayerImporterUserData* getUserData() const { return userData.get(); }
    // Back to the values at creation; the screennail size, the GUIDs, the
    // frame and the user data stay.
    virtual void reset();
    // Prints nothing.
    virtual void dump() const {}

    std::string FileName;
    uint32_t CodecFourCC = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t screennailWidth = 0;
    uint32_t screennailHeight = 0;
    uint32_t imageCount = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    TRMediaPlayerUUID requestKey;
    TRMediaPlayerUUID leftImageKey;
    TRMediaPlayerUUID rightImageKey;
    uint32_t frameNumber = 0;
    uint32_t CSpc = 6;
    uint32_t formatVariant = 3;
    uint32_t BD = 8;
    uint32_t DecodeRes = 0;
    uint8_t Stereo = 0;
    TRMediaPlayerUUID sourceKey;

private:
    std::unique_ptr<TRMediaPlayerImporterUserData> userData;
};

class TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor::RenderProperties
    : public TRMediaPlayerKeyedQueueEntry<std::string> {
public:
    std::string getKey() const override { return guidToString(leftEyeGuid); }

    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
    TRMediaPlayerUUID leftEyeGuid;
    TRMediaPlayerUUID rightEyeGuid;
    uint32_t frameNumber = 0;
    // The full output size before reduction.
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pixelFormat = 6;
    int32_t bitDepth = 8;
    int32_t decodeResolution = 0;
    uint8_t stereo = 0;
};

class TRMediaPlayerPlayListRenderInfoVisualNodeTitle::RenderProperties
    : public TRMediaPlayerKeyedQueueEntry<std::string> {
public:
    std::string getKey() const override { return guidToString(leftEyeGuid); }

    std::string text;
    TRMediaPlayerStringAttribute style;
    double parallax = 0.0;
    double originX = 0.0;
    double originY = 0.0;
    double horizontalScale = 1.0;
    double verticalScale = 1.0;
    TRMediaPlayerUUID leftEyeGuid;
    TRMediaPlayerUUID rightEyeGuid;
    uint32_t frameNumber = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pixelFormat = 6;
    int32_t bitDepth = 8;
    int32_t decodeResolution = 0;
    TRMediaPlayerUUID nodeGuid;
    uint8_t stereo = 0;
};

class TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::RenderProperties
    : public TRMediaPlayerKeyedQueueEntry<std::string> {
public:
    RenderProperties();
    ~RenderProperties() override;
    // The copy gets its own clone of the entry.
    RenderProperties(const RenderProperties& other);
    RenderProperties& operator=(const RenderProperties& other);
    RenderProperties(RenderProperties&& other) noexcept;
    RenderProperties& operator=(RenderProperties&& other) noexcept;

    std::string getKey() const override { return guidToString(leftEyeGuid); }
    // Drops the entry held and keeps the given one; 0.
    virtual uint32_t setTelemetryEntry(std::unique_ptr<TRMediaPlayerTelemetryEntry> entry);
    TRMediaPlayerTelemetryEntry* getTelemetryEntry() const { return telemetryEntry.get(); }

    int32_t telemetryRenderPoint = 0;
    TRMediaPlayerUUID leftEyeGuid;
    TRMediaPlayerUUID rightEyeGuid;
    uint32_t frameNumber = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pixelFormat = 6;
    int32_t bitDepth = 8;
    int32_t decodeResolution = 0;
    TRMediaPlayerUUID nodeGuid;
    // Both eyes' overlays are drawn for a stereo frame.
    uint8_t stereo = 0;

private:
    void copyValuesFrom(const RenderProperties& other);
    std::unique_ptr<TRMediaPlayerTelemetryEntry> telemetryEntry;
};
