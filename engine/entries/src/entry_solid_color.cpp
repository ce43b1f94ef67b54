#include "engine/entries/entry_solid_color.h"

#include "engine/render/image/image.h"
#include "new_object.h"
#include "node_writer.h"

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

TRStatus SolidColor::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    const TRStoredField fields[] = {
        {"NormalizedColorR", 1025, &m_normalizedColorR},
        {"NormalizedColorG", 1026, &m_normalizedColorG},
        {"NormalizedColorB", 1027, &m_normalizedColorB},
        {"NormalizedColorA", 1028, &m_normalizedColorA},
        {"SystemOwnedPlaceholder", 1029, &m_systemOwnedPlaceholder},
    };
    TRNodeWriter writer;
    writer.add("BaseClass",
               [this](TRMediaPlayerSerializedObject* c) { return TRMediaPlayerPlayListEntryVisual::serialize(c); });
    trWriteFields(writer, fields, sizeof fields / sizeof fields[0]);
    return writer.finish(node, getClassName(), kVersion);
}

TRStatus SolidColor::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    const TRStoredField fields[] = {
        {"NormalizedColorR", 1025, &m_normalizedColorR},
        {"NormalizedColorG", 1026, &m_normalizedColorG},
        {"NormalizedColorB", 1027, &m_normalizedColorB},
        {"NormalizedColorA", 1028, &m_normalizedColorA},
        {"SystemOwnedPlaceholder", 1029, &m_systemOwnedPlaceholder},
    };
    const uint32_t version = node->getVersion();
    TRNodeChildren children;
    bool ok = version <= kVersion && children.open(node, version == 0) == kTROk;
    TRMediaPlayerSerializedObject* base = ok ? children.find("BaseClass", 1) : nullptr;
    ok = base && deserializeBaseClass(this, base) == kTROk;
    ok = ok && trReadFields(children, fields, sizeof fields / sizeof fields[0]) == kTROk;
    setValid(ok);
    return kTROk;
}
