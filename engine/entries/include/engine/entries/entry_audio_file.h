#pragma once
// Audio that comes from a media file: the common file-based base, the sound
// of a video clip (matched in length to the clip's video) and a stand-alone
// audio file (music). The factories probe the file through the media
// services (engine/entries/media_services.h) and give none when the file
// cannot be read, the track index is out of range or the chosen track is
// empty.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/entries/entry_audible.h"

class TRMediaPlayerPlayListEntryAudibleFileBasedAudio : public TRMediaPlayerPlayListEntryAudibleFixedLengthSource {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryAudibleFileBasedAudio"; }
    static constexpr uint32_t kVersion = 1;

    ~TRMediaPlayerPlayListEntryAudibleFileBasedAudio() override = default;

    // Writes the master gain with the file's fields; version 1.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Versions 0 and 1; pitch correction is on unless a version-1 node says
    // otherwise, and a version-0 node leaves it as it was.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    // The file, stream count 1 and user content; no image.
    TRStatus fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitsPerComponent,
                           uint32_t extraChannels, bool wantImage, PlayListEntryInfo* info) override;

    virtual TRStatus getFileName(std::string* name) const;
    virtual TRStatus getDataFormat(uint32_t* format) const;
    virtual TRStatus getTrackIndex(uint32_t* index) const;
    virtual TRStatus setDataFormat(uint32_t format);
    virtual TRStatus setPitchCorrectRetimedAudio(bool flag);
    virtual TRStatus getPitchCorrectRetimedAudio(bool* flag) const;
    // Whether the file's audio tracks can still be listed (no validity check).
    virtual bool isSourceReadable() const;
    // Keeps only the text after the last "/" or "\". The play list's template
    // lock calls this reduceFileNameToLeaf; the audio entry's own name holds.
    TRStatus stripFilePathToFileName();

protected:
    TRMediaPlayerPlayListEntryAudibleFileBasedAudio() = default;
    TRMediaPlayerPlayListEntryAudibleFileBasedAudio(const TRMediaPlayerPlayListEntryAudibleFileBasedAudio&) = default;
    TRMediaPlayerPlayListEntryAudibleFileBasedAudio& operator=(const TRMediaPlayerPlayListEntryAudibleFileBasedAudio&) =
        default;

    void setFileFields(const std::string& path, uint32_t dataFormat, uint32_t trackIndex) {
        m_fileName = path;
        m_dataFormat = dataFormat;
        m_trackIndex = trackIndex;
    }
    // A replacement takes over the old entry's edits (gain, section,
    // identifier, envelopes, ramps, template state, fades, mute, transition).
    void takeEditsOf(TRMediaPlayerPlayListEntryAudibleFileBasedAudio& old);
    // Reads a clip or stand-alone node: only its "BaseClass" part.
    TRStatus readKindNode(TRMediaPlayerSerializedObject* node, const char* className);
    TRStatus writeKindNode(TRMediaPlayerSerializedObject* node, const char* className);

private:
    TRStatus readStored(const TRMediaPlayerSerializedObject* node);

    std::string m_fileName;
    uint32_t m_dataFormat = 0;
    uint32_t m_trackIndex = 0;
    bool pitchCorrectRetimedAudio = true;
};

class TRMediaPlayerPlayListEntryAudibleClipAudio : public TRMediaPlayerPlayListEntryAudibleFileBasedAudio {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryAudibleClipAudio"; }
    TRMediaPlayerPlayListEntryAudibleClipAudio() = default;
    TRMediaPlayerPlayListEntryAudibleClipAudio(const TRMediaPlayerPlayListEntryAudibleClipAudio&) = default;
    TRMediaPlayerPlayListEntryAudibleClipAudio& operator=(const TRMediaPlayerPlayListEntryAudibleClipAudio&) = default;
    ~TRMediaPlayerPlayListEntryAudibleClipAudio() override = default;

    // The clip's sound, as long as its shortest audio track, and exactly as
    // long as its video unless the audio ends inside the last video frame.
    static std::unique_ptr<TRMediaPlayerPlayListEntryAudibleClipAudio> create(const std::string& path,
                                                                              uint32_t trackIndex);
    // The old entry's edits on a new file; the old length stays unless the
    // two files agree to within a frame.
    static std::unique_ptr<TRMediaPlayerPlayListEntryAudibleClipAudio> createReplacement(
        const std::string& path, uint32_t trackIndex, TRMediaPlayerPlayListEntryAudibleClipAudio* old);

    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getEntryType() const override { return kClipAudio; }
    TRStatus fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitsPerComponent,
                           uint32_t extraChannels, bool wantImage, PlayListEntryInfo* info) override;
};

class TRMediaPlayerPlayListEntryAudibleStandaloneAudio : public TRMediaPlayerPlayListEntryAudibleFileBasedAudio {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryAudibleStandaloneAudio"; }
    TRMediaPlayerPlayListEntryAudibleStandaloneAudio() = default;
    TRMediaPlayerPlayListEntryAudibleStandaloneAudio(const TRMediaPlayerPlayListEntryAudibleStandaloneAudio&) = default;
    TRMediaPlayerPlayListEntryAudibleStandaloneAudio& operator=(
        const TRMediaPlayerPlayListEntryAudibleStandaloneAudio&) = default;
    ~TRMediaPlayerPlayListEntryAudibleStandaloneAudio() override = default;

    // All tracks of a stand-alone entry end together with the shortest.
    static std::unique_ptr<TRMediaPlayerPlayListEntryAudibleStandaloneAudio> create(const std::string& path,
                                                                                    uint32_t trackIndex);
    static std::unique_ptr<TRMediaPlayerPlayListEntryAudibleStandaloneAudio> createReplacement(
        const std::string& path, uint32_t trackIndex, TRMediaPlayerPlayListEntryAudibleStandaloneAudio* old);

    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getEntryType() const override { return kStandaloneAudio; }
    TRStatus fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitsPerComponent,
                           uint32_t extraChannels, bool wantImage, PlayListEntryInfo* info) override;
    // As the variable-length sources': stored only when both are non-zero.
    virtual TRStatus setVideoFrameRate(uint32_t rate, uint32_t scale);
};
