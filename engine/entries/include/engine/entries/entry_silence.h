#pragma once
// A stretch of silence in an audio track. Its length is a sample count at a
// sample rate; its video time base stays unset (every length computation
// answers 2) until its creator sets one. A silence marked as a system-owned
// placeholder stands in for audio a template expects the user to supply.
#include <cstdint>
#include <memory>

#include "engine/entries/entry_audible.h"

class TRMediaPlayerPlayListEntryAudibleSilence : public TRMediaPlayerPlayListEntryAudibleVariableLengthSource {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryAudibleSilence"; }
    static constexpr uint32_t kVersion = 1;

    // Sample rate, time base and length 0.
    TRMediaPlayerPlayListEntryAudibleSilence();
    TRMediaPlayerPlayListEntryAudibleSilence(const TRMediaPlayerPlayListEntryAudibleSilence&) = default;
    TRMediaPlayerPlayListEntryAudibleSilence& operator=(const TRMediaPlayerPlayListEntryAudibleSilence&) = default;
    ~TRMediaPlayerPlayListEntryAudibleSilence() override = default;

    static std::unique_ptr<TRMediaPlayerPlayListEntryAudibleSilence> create(uint32_t sampleCount, uint32_t sampleRate);
    // frames of (rate, scale) at sampleRate; 0 samples when any is 0.
    static std::unique_ptr<TRMediaPlayerPlayListEntryAudibleSilence> createForDuration(uint32_t rate, uint32_t scale,
                                                                                       uint32_t frames,
                                                                                       uint32_t sampleRate);

    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // "SystemOwnedPlaceHolder" is required.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getEntryType() const override { return kSilence; }
    // Kind 9, stream count 1, user content unless a placeholder; the record
    // names no entry (the play list sets it).
    TRStatus fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitsPerComponent,
                           uint32_t extraChannels, bool wantImage, PlayListEntryInfo* info) override;

    TRStatus setSystemOwnedPlaceHolder(bool flag) {
        systemOwnedPlaceHolder = flag;
        return kTROk;
    }
    bool isSystemOwnedPlaceHolder() const { return systemOwnedPlaceHolder; }

private:
    bool systemOwnedPlaceHolder = false;
};
