/*
 * Produces a visual entry whose picture is a single colour, so drawing allocates an image and
 * fills it instead of reading a source. The four channels are held as values from 0 to 1, and
 * alpha is also handed on as the entry's opacity. One field table serves both storing and loading,
 * which keeps the names and numbers of the two directions the same. A load that fails partway
 * shows in isValid, not in the returned status.
 */
#include "engine/entries/entry_solid_color.h"

#include "engine/render/image/image.h"
#include "entry_stored_form.h"
#include "new_object.h"

using SolidColor = TRMediaPlayerPlayListEntryVisualSolidColor;

namespace {

// NaN fails both comparisons, so it is refused like a value outside 0 to 1; the two ends
// themselves are accepted.
bool isColorChannel(double x) { return x >= 0.0 && x <= 1.0; }

}  // namespace

std::unique_ptr<SolidColor> SolidColor::create(double red, double green, double blue, double alpha, uint32_t frameCount,
                                               uint32_t rate, uint32_t scale) {
    for (double c : {red, green, blue, alpha})
        if (!isColorChannel(c)) return nullptr;
    std::unique_ptr<SolidColor> entry = trMakeObject<SolidColor>();
    if (!entry) return nullptr;
    entry->normalizedColorR = red;
    entry->normalizedColorG = green;
    entry->normalizedColorB = blue;
    entry->normalizedColorA = alpha;
    // Alpha lives in two places, the channel and the entry's opacity; setColor updates both as
    // well, and changing just one would let them drift apart.
    entry->setOpacityValue(alpha);
    entry->setSection(0.0, 1.0);
    // The owner's length and time base are taken as they are.
    entry->TRMediaPlayerPlayListEntry::setNumFrames(frameCount);
    entry->setFrameValues(rate, scale, 0, 0);
    return entry;
}

TRStatus SolidColor::setColor(double red, double green, double blue, double alpha) {
    if (!isValid()) return kTRNotValid;
    // All four channels are tested before the first one is stored, so a refused call leaves the
    // old colour whole.
    for (double c : {red, green, blue, alpha})
        if (!isColorChannel(c)) return kTRBadArgument;
    normalizedColorR = red;
    normalizedColorG = green;
    normalizedColorB = blue;
    normalizedColorA = alpha;
    setOpacityValue(alpha);
    // An image drawn earlier still shows the old colour, so it has to be marked stale with each
    // change.
    setImageStale(true);
    return kTROk;
}

TRStatus SolidColor::getColor(double* red, double* green, double* blue, double* alpha) const {
    if (red) *red = normalizedColorR;
    if (green) *green = normalizedColorG;
    if (blue) *blue = normalizedColorB;
    if (alpha) *alpha = normalizedColorA;
    return kTROk;
}

TRStatus SolidColor::drawImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                               uint32_t alphaChannels, TRMediaPlayerImage* image, bool lock) {
    if (!isValid()) return kTRNotValid;
    if (!image) return kTRBadArgument;
    // With lock false no mutex is passed on, which leaves the holding of imageMutex to the caller.
    gcore::AutoLock hold(lock ? &imageMutex() : nullptr);
    if (TRStatus s = image->allocate(width, height, pixelFormat, bitDepth, alphaChannels, 1.0, 1.0); s != kTROk)
        return s;
    return image->fill(normalizedColorR, normalizedColorG, normalizedColorB, normalizedColorA);
}

TRStatus SolidColor::fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                                   uint32_t alphaChannels, bool wantImage, PlayListEntryInfo* info) {
    return fillEntryInfoWithImage(width, height, pixelFormat, bitDepth, alphaChannels, wantImage,
                                  {kSolidColor, std::string(), 1, !systemOwnedPlaceholder}, info);
}

template <typename Fn>
TRStatus SolidColor::withStoredFields(Fn fn) {
    // The rows point into this entry and the array ends with the call, so fn must finish its work
    // before it returns and keep no pointer to the table.
    const TRStoredField fields[] = {
        {"NormalizedColorR", 1025, &normalizedColorR},
        {"NormalizedColorG", 1026, &normalizedColorG},
        {"NormalizedColorB", 1027, &normalizedColorB},
        {"NormalizedColorA", 1028, &normalizedColorA},
        {"SystemOwnedPlaceholder", 1029, &systemOwnedPlaceholder},
    };
    return fn(fields, sizeof fields / sizeof fields[0]);
}

TRStatus SolidColor::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer;
    writer.add("BaseClass",
               [this](TRMediaPlayerSerializedObject* c) { return TRMediaPlayerPlayListEntryVisual::serialize(c); });
    withStoredFields([&](const TRStoredField* fields, size_t count) {
        trWriteFields(writer, fields, count);
        return kTROk;
    });
    return writer.finish(node, getClassName(), kVersion);
}

TRStatus SolidColor::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    TRNodeChildren children;
    bool ok = trOpenEntryNode(node, kVersion, 1, &children, this, &deserializeBaseClass) == kTROk;
    // The fields are read only once the version check and the base part have succeeded; a failure
    // in either skips them and marks the entry invalid.
    ok = ok && withStoredFields([&](const TRStoredField* fields, size_t count) {
                   return trReadFields(children, fields, count);
               }) == kTROk;
    setValid(ok);
    return kTROk;
}
