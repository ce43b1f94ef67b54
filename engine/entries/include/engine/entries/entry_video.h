#pragma once
// The play-list entry of a video clip: one QuickTime/MP4 or AVI file on a
// visual track, with the properties its probe gave, the intermediate codec's
// importer user data and the optical-flow retiming settings (through the
// effects interface), at most one telemetry entry drawing gauges over the
// clip with the operations that forward gauge edits to it, and a set of
// integer tags callers may attach (never copied or stored).
//
// Status codes: 0 done; 1 not valid (or, for the telemetry forwards, no
// telemetry entry or overlay); 2 a bad argument or missing output; 4 not
// allowed, a stored value of the wrong type, or an overlay call that failed;
// 5 failed; 6 out of memory.
//
// Locks: the user-data lock guards the importer user data; the telemetry
// lock guards the telemetry entry pointer. The image lock comes before the
// user-data lock, an entry's telemetry lock before the process-wide
// telemetry lock, and in an assignment the target's lock before the
// source's. The path, probed values, retiming settings and tags take no lock.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/entries/effects_interface.h"
#include "engine/entries/entry_visual.h"

class TRMediaPlayerTelemetryEntry;

class TRMediaPlayerPlayListEntryVisualVideo : public TRMediaPlayerPlayListEntryVisualFixedLengthSource,
                                              public TRMediaPlayerPlayListEntryVisualEffects {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryVisualVideo"; }
    static constexpr uint32_t kVersion = 1;

    // An entry for a media file whose probe succeeds with a frame count, a
    // time base and a codec the engine decodes here (so never a JPEG), or
    // none. The section is the whole file.
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> create(const std::string& path);
    // An entry on another file carrying every setting of a valid old entry
    // (its guid and file identifier too), playing the same stretch of time;
    // none when the new file is too short for it.
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> createReplacement(
        const std::string& path, const TRMediaPlayerPlayListEntryVisualVideo* old);

    TRMediaPlayerPlayListEntryVisualVideo();
    // A new file identifier and no tags; the rest only from a valid source.
    TRMediaPlayerPlayListEntryVisualVideo(const TRMediaPlayerPlayListEntryVisualVideo& other);
    // Nothing from a source that is not valid; the file identifier and the
    // tags stay. A source without a telemetry entry leaves this one's.
    TRMediaPlayerPlayListEntryVisualVideo& operator=(const TRMediaPlayerPlayListEntryVisualVideo& other);
    ~TRMediaPlayerPlayListEntryVisualVideo() override;

    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // 2 for a missing node or another class (the entry unchanged, its user
    // data kept); otherwise 0 with the outcome in the valid flag.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getEntryType() const override { return kVideo; }
    TRStatus setPointInFrame(uint32_t frame) override;
    TRStatus setPointIn(double position) override;
    // Kind 2, the file path as name, and the prepared picture on request.
    TRStatus fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitsPerComponent,
                           uint32_t extraChannels, bool wantImage, PlayListEntryInfo* info) override;
    // The visual adoption; modes 1 and 3 also take a copy of the other's user data.
    TRStatus adoptTimingOf(TRMediaPlayerPlayListEntry* other, uint32_t outputRate, uint32_t outputScale,
                           int32_t mode) override;
    TRStatus printTerminalPoints() override;
    // The source frame at the in-point, decoded with the entry's user data.
    TRStatus drawImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth, uint32_t alphaChannels,
                       TRMediaPlayerImage* image, bool lock) override;

    virtual TRStatus setTemplateSourceIgnoresImporterUserData(bool flag);
    virtual bool getTemplateSourceIgnoresImporterUserData() const { return m_templateSourceIgnoresImporterUserData; }
    virtual bool ignoresImporterUserData() const;
    virtual TRStatus addIntegerTag(int32_t value);
    virtual TRStatus getIntegerTags(std::set<int32_t>* tags) const;
    virtual TRStatus clearIntegerTags();
    // Probes the file again: readable, with a frame count, a time base and a
    // codec decoded here. The entry is not changed.
    virtual bool isSourceUsable() const;

    // Source frames the render stages will need, recorded by the play list's
    // registration pass before playback (under their own lock; not copied).
    virtual TRStatus AddRequiredSourceFrame(uint32_t frame);
    std::set<uint32_t> getRequiredSourceFrames() const;

    TRStatus getFilePath(std::string* path) const;
    TRStatus getCodecFourCC(uint32_t* code) const;
    // The path becomes its last component. The play list's template lock calls
    // this reduceFileNameToLeaf; the video entry's own name for it holds.
    TRStatus stripFileFolder();
    TRMediaPlayerGUID getFileIdentifier() const { return m_fileNameGUID; }
    bool getSwapChannels() const { return m_swapChannels; }
    // A plain member: the edit-list reader sets it on a valid entry.
    TRStatus setSwapChannels(bool flag) {
        if (!isValid()) return kTRNotValid;
        m_swapChannels = flag;
        return kTROk;
    }
    uint32_t getStartingUniqueFrameNumber() const { return m_startingUniqueFrameNumber; }
    int32_t getVideoEncodeFormat() const { return m_videoEncodeFormat; }

    // ---- telemetry: each holds the telemetry lock and answers 1 without a
    // telemetry entry (the overlay calls also without its overlay entry).
    // Makes the telemetry entry when there is none; one that gets no overlay
    // from its first file is dropped again.
    TRStatus attachTelemetry(const std::string& path, int32_t* index);
    // The telemetry entry made when there is none (an overlay without data
    // files yet); one that gets no overlay is dropped again (1).
    TRStatus createTelemetry();
    // Deletes the telemetry entry once its last file is gone; 0 without one.
    TRStatus detachTelemetryDataFile(int32_t index);
    TRStatus getTelemetryDataFilePath(int32_t index, std::string* path);
    TRStatus setTelemetryLanguage(const std::string& language);
    TRStatus setTelemetryDataFileOffset(int32_t index, double seconds);
    TRStatus setTelemetryResolution(int32_t width, int32_t height);
    TRStatus applyGaugeTemplate(const std::string& name);
    TRStatus applyGaugeTemplateForUnits(const std::string& baseName, const std::string& units);
    TRStatus getGaugeTemplate(std::string* name);
    TRStatus setGaugePosition(int32_t index, float x, float y);
    TRStatus getGaugePosition(int32_t index, float* x, float* y);
    TRStatus setGaugeScale(int32_t index, float scale, bool absolute);
    TRStatus getTelemetryJson(std::string* text);
    TRStatus getTelemetryDataFileCount(int32_t* count);
    TRStatus getTelemetryDataFileOffset(int32_t index, double* seconds);
    TRStatus setTelemetryDataFileTime(int32_t index, double seconds);
    TRStatus getTelemetryDataFileTime(int32_t index, double* seconds);
    TRStatus getTelemetryDataFileSync(int32_t index, bool* sync);
    TRStatus setTelemetryDataFileSync(int32_t index, bool sync);
    // Seconds from the file's first to its last row.
    TRStatus getTelemetryDataFileDuration(int32_t index, double* seconds);
    TRStatus getTelemetryMaxSpeed(double* first, double* maximum, double* third);
    TRStatus configureGauges();
    TRStatus getGaugeIndexAtPoint(float x, float y, int32_t* index);
    // Kind 1 selects with a rectangle, 2 with corner marks, others clear it.
    TRStatus setGaugeSelected(int32_t index, int32_t kind);
    TRStatus getGaugeSelectionBox(int32_t index, float* x, float* y, float* width, float* height);
    TRStatus findGauge(const std::string& name, int32_t* index);
    TRStatus setGaugeVisible(int32_t index, bool visible);
    TRStatus SetTelemetryEntryEnabled(bool enabled);
    TRStatus setGaugeAlpha(int32_t index, double alpha);
    // The output holds -1.0 unless the overlay wrote a value.
    TRStatus getGaugeAlpha(int32_t index, double* alpha);
    // A copy for the renderer (sharing the gauges), or none.
    std::unique_ptr<TRMediaPlayerTelemetryEntry> cloneTelemetry();
    // A telemetry entry is held and its rendering is on.
    bool hasTelemetry();
    TRStatus setTelemetryRenderingEnabled(bool enabled);
    bool getTelemetryRenderingEnabled() const { return m_telemetryRenderingEnabled; }

protected:
    bool effectsOwnerValid() const override { return isValid(); }
    void effectsUserDataChanged() override { setImageStale(true); }

private:
    TRStatus initVideoMembers();
    void copyVideoValues(const TRMediaPlayerPlayListEntryVisualVideo& other);
    TRStatus readStored(TRMediaPlayerSerializedObject* node);
    template <typename Call>
    TRStatus withTelemetry(Call call);
    template <typename Call>
    TRStatus withOverlay(Call call);

    std::string m_fileName;
    uint32_t m_codecFourCC = 0;
    bool m_swapChannels = false;
    TRMediaPlayerGUID m_fileNameGUID;
    uint32_t m_startingUniqueFrameNumber = 1;
    int32_t m_videoEncodeFormat = 0;
    bool m_templateSourceIgnoresImporterUserData = false;
    std::unique_ptr<TRMediaPlayerTelemetryEntry> m_telemetryEntry;
    bool m_telemetryRenderingEnabled = true;
    std::set<int32_t> integerTags;
    mutable gcore::Mutex m_telemetryLock;
    std::set<uint32_t> m_requiredSourceFrames;
    mutable gcore::Mutex m_requiredLock;
};
