#pragma once
// One uniform colour for a length its owner chooses. The colour's four
// normalised channels are drawn into the prepared picture (one fill per
// change); its alpha also becomes the entry's opacity whenever the colour is
// set. The play list puts a transparent one where it takes an entry out of a
// track, marked as a system-owned placeholder (not user content).
#include <cstdint>
#include <memory>

#include "engine/entries/entry_visual.h"

class TRMediaPlayerPlayListEntryVisualSolidColor : public TRMediaPlayerPlayListEntryVisualVariableLengthSource {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryVisualSolidColor"; }
    static constexpr uint32_t kVersion = 1;

    // Colour (0, 0, 0, 0), not a placeholder.
    TRMediaPlayerPlayListEntryVisualSolidColor() = default;
    TRMediaPlayerPlayListEntryVisualSolidColor(const TRMediaPlayerPlayListEntryVisualSolidColor&) = default;
    // The visual assignment, then the colour and the placeholder flag.
    TRMediaPlayerPlayListEntryVisualSolidColor& operator=(const TRMediaPlayerPlayListEntryVisualSolidColor&) = default;
    ~TRMediaPlayerPlayListEntryVisualSolidColor() override = default;

    // None when a channel lies outside 0..1; the section is the whole length.
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisualSolidColor> create(double red, double green, double blue,
                                                                              double alpha, uint32_t frameCount,
                                                                              uint32_t rate, uint32_t scale);

    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Versions 0 and 1, every member required; the stored opacity is the
    // visual part's.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getEntryType() const override { return kSolidColor; }
    // Kind 4, no name, stream count 1, user content unless a placeholder,
    // and the prepared picture.
    TRStatus fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitsPerComponent,
                           uint32_t extraChannels, bool wantImage, PlayListEntryInfo* info) override;
    TRStatus drawImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth, uint32_t alphaChannels,
                       TRMediaPlayerImage* image, bool lock) override;

    // 2 (nothing changes) for a channel outside 0..1; marks the picture stale.
    TRStatus setColor(double red, double green, double blue, double alpha);
    TRStatus getColor(double* red, double* green, double* blue, double* alpha) const;
    TRStatus setSystemOwnedPlaceholder(bool flag) {
        systemOwnedPlaceholder = flag;
        return kTROk;
    }
    bool isSystemOwnedPlaceholder() const { return systemOwnedPlaceholder; }

private:
    // fn(fields, count) over the stored members, shared by write and read.
    template <typename Fn>
    TRStatus withStoredFields(Fn fn);

    double normalizedColorR = 0.0;
    double normalizedColorG = 0.0;
    double normalizedColorB = 0.0;
    double normalizedColorA = 0.0;
    bool systemOwnedPlaceholder = false;
};
