#pragma once
// The asset-editing play list of a video clip of a story with its clip audio
// (kind 10): the clip's file properties, retiming (speed ramp, multiplier,
// direction, the template's speed flags and optical flow), telemetry overlay
// and the level of its sound.
//
// A speed edit is written to the source, the copy, the clip audio and its
// copy, in that order (the first failure ends it and leaves the earlier ones
// changed). The parent's other tracks follow the re-timed clip through the
// storyboard's attachment snapshot, taken before and restored after every
// speed edit. Every operation answers 1 when not initialised and 5 when the
// source is not a video.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/story/source_visual_fixed_length.h"

class TRMediaPlayerImporterUserData;

// What applyTelemetrySettings changes: empty texts and zero sizes are left.
struct VideoTelemetrySettings {
    std::string language;
    int32_t width = 0, height = 0;
    std::string gaugeTemplate;
};

class TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideo
    : public TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualFixedLength {
public:

    // None unless both sources are given, the neighbour pairs are given
    // together and agree on having transitions, and the clip binds.
    static std::unique_ptr<TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideo> create(
        TRMediaPlayerPlayListEntry* twoBeforeVisual,
        TRMediaPlayerPlayListEntry* twoBeforeAudible, TRMediaPlayerPlayListEntry* previousVisual,
        TRMediaPlayerPlayListEntry* previousAudible, TRMediaPlayerPlayListEntry* source,
        TRMediaPlayerPlayListEntry* sourceAudible, TRMediaPlayerPlayListEntry* nextVisual,
        TRMediaPlayerPlayListEntry* nextAudible);

    bool IsValid() const override {
        return m_videoInitialized && TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualFixedLength::IsValid();
    }
    uint32_t GetPlayListType() const override { return 10; }
    bool IsSourceVideoPlayList() const override { return true; }
    uint32_t GetAudioSampleRate(uint32_t* rate) const override;
    uint32_t renderSourceFrame(uint32_t width, uint32_t height, uint32_t pixelFormat, int32_t bitDepth,
                               int32_t alphaChannels, TRMediaPlayerImage* image) override;

    virtual uint32_t getSourceFileName(std::string* name);
    virtual uint32_t getSourceCodecFourCC(int32_t* value);
    virtual uint32_t getSourceStartingUniqueFrameNumber(int32_t* value);
    virtual uint32_t getSourceVideoEncodeFormat(int32_t* value);
    // The parent is marked changed only when intermediate-codec data changed.
    virtual uint32_t setSourceImporterUserData(const TRMediaPlayerImporterUserData* userData);
    virtual uint32_t getSourceImporterUserData(TRMediaPlayerImporterUserData* userData, uint32_t* codec);
    virtual uint32_t markSourceEffectsChanged();
    virtual uint32_t setSwapChannels(bool flag);
    virtual uint32_t getSwapChannels(bool* flag);

    virtual uint32_t insertSpeedNode(uint32_t index);
    virtual uint32_t setSpeedNodePosition(uint32_t index, double position);
    virtual uint32_t setSpeedNodeSpeed(uint32_t index, double speed);
    virtual uint32_t setSpeedNode(uint32_t index, double position, double speed);
    virtual uint32_t getSpeedNode(uint32_t index, double* position, double* speed);
    virtual uint32_t removeSpeedNode(uint32_t index);
    virtual uint32_t getSpeedNodeCount(uint32_t* count);
    virtual uint32_t resetSpeedRamp();
    virtual bool isSpeedVarying();
    virtual bool isSpeedConstant() { return !isSpeedVarying(); }
    virtual bool isNormalSpeed();
    virtual bool isOwnSpeedConstant();
    // Time mapping of the source at the parent's time base; the arguments
    // reach the entry unchanged.
    virtual uint32_t mapSourceRange(double from, double to, uint32_t outputFrame, uint32_t* sourceFrame);
    virtual uint32_t mapPositionToFrame(double position, uint32_t* frame);
    virtual uint32_t mapPosition(double position, double* sourcePosition);
    virtual uint32_t mapFrame(uint32_t frame, double* position);
    virtual uint32_t mapPositionInverse(double sourcePosition, double* position);
    virtual uint32_t setPlaybackForward(bool forward);
    virtual uint32_t isPlaybackForward(bool* forward);
    virtual uint32_t setSpeedAtPlayhead(double speed);
    virtual uint32_t getSpeedAtPlayhead(double* speed);
    // Leaving one node resets the multiplier to 1.
    virtual uint32_t removeSpeedNodeAtPlayhead();
    // The neighbouring node's position in the direction given.
    virtual uint32_t querySpeedNodeAtPlayhead(int32_t direction, double* position);
    virtual bool hasSpeedNodeAtPlayhead();
    virtual uint32_t setTemplateSourceIgnoresSpeed(bool flag);
    virtual bool getTemplateSourceIgnoresSpeed();
    virtual uint32_t setTemplateEntryOptionalReplaceIgnoresSpeedRamp(bool flag);
    virtual bool getTemplateEntryOptionalReplaceIgnoresSpeedRamp();
    virtual bool usesTemplateSpeedRamp();
    virtual uint32_t setTemplateSourceIgnoresImporterUserData(bool flag);
    virtual bool getTemplateSourceIgnoresImporterUserData();
    // 0 without change when already at that speed (also template-locked).
    virtual uint32_t setConstantSpeed(double speed);
    virtual uint32_t getConstantSpeed(double* speed);
    virtual uint32_t setSpeedMultiplier(double multiplier);
    virtual uint32_t getSpeedMultiplier(double* multiplier);

    virtual uint32_t setEngageKronos(bool flag);
    virtual bool getEngageKronos();
    virtual uint32_t setKronosScale(double value);
    virtual uint32_t getKronosScale(double* value);
    virtual uint32_t setKronosStrength(double value);
    virtual uint32_t getKronosStrength(double* value);
    virtual uint32_t setKronosShutterTime(double value);
    virtual uint32_t getKronosShutterTime(double* value);
    virtual uint32_t setKronosShutterSamples(double value);
    virtual uint32_t getKronosShutterSamples(double* value);
    virtual uint32_t setKronosAutoShutterTime(bool flag);
    virtual bool getKronosAutoShutterTime();

    // The overlay: the source gets the gauge template (options), the copy
    // the data only.
    virtual uint32_t attachTelemetry(const std::string& dataFile, const std::string& options);
    virtual uint32_t removeTelemetryDataFile(int32_t index);
    virtual uint32_t getTelemetryDataFile(int32_t index, std::string* file);
    // 0 when the source has a telemetry entry, 1 when not.
    virtual uint32_t checkTelemetry();
    virtual uint32_t getTelemetryDataFileCount(int32_t* count);
    virtual uint32_t setTelemetryDataFileSyncOffset(int32_t index, double offset);
    virtual uint32_t getTelemetrySyncOffset(double* offset);
    virtual uint32_t setTelemetryDataFileValue(int32_t index, double value);
    virtual uint32_t getTelemetryDataFileTime(int32_t index, double* time);
    virtual uint32_t getTelemetryDataFileFlag(int32_t index, bool* flag);
    virtual uint32_t setTelemetryDataFileFlag(int32_t index, bool flag);
    virtual uint32_t getTelemetryDataFileDuration(int32_t index, double* seconds);
    virtual uint32_t applyTelemetrySettings(const VideoTelemetrySettings& settings);
    virtual uint32_t getTelemetryText(std::string* text);
    virtual uint32_t setTelemetryRenderingEnabled(bool flag);
    virtual bool hasTelemetry();
    virtual uint32_t refreshTelemetry();

    // A silence reads as format and track 0, gain 0 and muted.
    virtual uint32_t getAttachedAudioDataFormat(int32_t* value);
    virtual uint32_t getAttachedAudioTrackIndex(int32_t* value);
    virtual uint32_t setAttachedAudioMasterGain(double gain);
    virtual uint32_t getAttachedAudioMasterGain(double* gain);
    virtual uint32_t setAttachedAudioMuted(bool flag);
    virtual uint32_t isAttachedAudioMuted(bool* flag);
    // Plays the clip the other way round; twice restores ramp and points.
    virtual uint32_t reversePlayback(bool lock);

    // One step of a speed edit, given each entry in turn.
    using SpeedStep = std::function<uint32_t(TRMediaPlayerPlayListEntry* entry, uint32_t rate, uint32_t scale)>;

protected:
    TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideo()
        : m_videoInitialized(TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualFixedLength::IsValid()) {}

    enum class SpeedRefusal { None, TemplateLock, AttributeCheck };
    // The speed-edit frame around one step applied to source, copy, audio
    // and audio copy; on success the playhead is set again where it was.
    // marksParent, when given, says after the step whether the edit marks
    // the parent changed.
    uint32_t speedEdit(SpeedRefusal refusal, const SpeedStep& step, bool restorePlayhead = true,
                       const std::function<bool()>& marksParent = nullptr);
    // fn(source, copy) under the editing lock, once both are videos.
    template <typename Fn>
    uint32_t sourceAndCopy(Fn fn);
    // Source and copy get the same change; the parent is marked changed.
    template <typename Fn>
    uint32_t bothVideos(Fn fn);
    template <typename Fn>
    uint32_t readVideo(Fn fn);
    // Reads of the source: a flag (false when unreadable), a value into *value,
    // with the edit rate and scale, with the playhead as playheadPosition gives
    // it, and a number of the attached clip sound (0 for a silence).
    template <typename Fn>
    bool readFlag(Fn get);
    template <typename T, typename Fn>
    uint32_t readInto(T* value, Fn get);
    template <typename Fn>
    uint32_t readTimed(Fn fn);
    template <typename Fn>
    uint32_t readAtPlayhead(Fn fn);
    template <typename Fn>
    uint32_t readAttachedAudio(int32_t* value, Fn get);
    // The playhead as the position the speed-at-playhead edits use.
    uint32_t playheadPosition(double* position, bool* asSource);

private:
    bool m_videoInitialized;
};

namespace kz::story {
// Fills the parent's creator row of kind 10.
void registerVideoCreator();
}  // namespace kz::story
