#include "engine/entries/entry_solid_color.h"

#include "engine/render/image/image.h"
#include "entry_stored_form.h"
#include "new_object.h"

using SolidColor = TRMediaPlayerPlayListEntryVisualSolidColor;

namespace {

bool isColorChannel(double x) { return x >= 0.0 && x <= 1.0; }

}  // namespace

std::unique_ptr<SolidColor> SolidColor::create(double red, double green, double blue, double alpha, uint32_t frameCount,
                                               uint32_t rate, uint32_t scale) {
    for (double c : {red, green, blue, alpha})
        if (!isColorChannel(c)) return nullptr;
    std::unique_ptr<SolidColor> entry = trMakeObject<SolidColor>();
    if (!entry) return nullptr;
    entry->m_normalizedColorR = red;
    entry->m_normalizedColorG = green;
    entry->m_normalizedColorB = blue;
    entry->m_normalizedColorA = alpha;
    entry->setOpacityValue(alpha);
    entry->setSection(0.0, 1.0);
    // The owner's length and time base are taken as they are.
    entry->TRMediaPlayerPlayListEntry::setNumFrames(frameCount);
    entry->setFrameValues(rate, scale, 0, 0);
    return entry;
}

TRStatus SolidColor::setColor(double red, double green, double blue, double alpha) {
    if (!isValid()) return kTRNotValid;
    for (double c : {red, green, blue, alpha})
        if (!isColorChannel(c)) return kTRBadArgument;
    m_normalizedColorR = red;
    m_normalizedColorG = green;
    m_normalizedColorB = blue;
    m_normalizedColorA = alpha;
    setOpacityValue(alpha);
    setImageStale(true);
    return kTROk;
}

TRStatus SolidColor::getColor(double* red, double* green, double* blue, double* alpha) const {
    if (red) *red = m_normalizedColorR;
    if (green) *green = m_normalizedColorG;
    if (blue) *blue = m_normalizedColorB;
    if (alpha) *alpha = m_normalizedColorA;
    return kTROk;
}

TRStatus SolidColor::drawImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                               uint32_t alphaChannels, TRMediaPlayerImage* image, bool lock) {
    if (!image) return kTRBadArgument;
    gcore::AutoLock hold(lock ? &imageMutex() : nullptr);
    if (TRStatus s = image->allocate(width, height, pixelFormat, bitDepth, alphaChannels, 1.0, 1.0); s != kTROk)
        return s;
    return image->fill(m_normalizedColorR, m_normalizedColorG, m_normalizedColorB, m_normalizedColorA);
}

TRStatus SolidColor::fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                                   uint32_t alphaChannels, bool wantImage, PlayListEntryInfo* info) {
    return fillEntryInfoWithImage(width, height, pixelFormat, bitDepth, alphaChannels, wantImage,
                                  {kSolidColor, std::string(), 1, !m_systemOwnedPlaceholder}, info);
}

template <typename Fn>
TRStatus SolidColor::withStoredFields(Fn fn) {
    const TRStoredField fields[] = {
        {"NormalizedColorR", 1025, &m_normalizedColorR},
        {"NormalizedColorG", 1026, &m_normalizedColorG},
        {"NormalizedColorB", 1027, &m_normalizedColorB},
        {"NormalizedColorA", 1028, &m_normalizedColorA},
        {"SystemOwnedPlaceholder", 1029, &m_systemOwnedPlaceholder},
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
    ok = ok && withStoredFields([&](const TRStoredField* fields, size_t count) {
                   return trReadFields(children, fields, count);
               }) == kTROk;
    setValid(ok);
    return kTROk;
}
