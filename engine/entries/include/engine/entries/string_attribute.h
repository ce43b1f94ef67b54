#pragma once
// The style of a title's text: font file, fill and outline colours, outline
// width, extra glyph spacing, line spacing, pixel height and drop-shadow
// settings. Every per-glyph property is a map from a character key to a
// value; the key 0xFFFFFFFF stands for the whole text and is the only one the
// setters write. Layout and drawing work on uniform styles only (the seven
// layout maps each holding exactly the whole-text entry); other keys arrive
// only through stored data and are kept, copied and stored alike.
// A plain value without a lock: its owner guards it.
#include <cstdint>
#include <map>
#include <string>

#include "engine/entries/serialized_object.h"

struct TRStringAttributeColor {
    float red = 1, green = 1, blue = 1, alpha = 1;
    bool operator==(const TRStringAttributeColor& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
};

class TRMediaPlayerStringAttribute : public TRMediaPlayerSerializable {
public:
    static constexpr uint32_t kWholeText = 0xFFFFFFFFu;
    static constexpr uint32_t kVersion = 2;
    static const char* getClassName() { return "TRMediaPlayerStringAttribute"; }

    // The defaults: arial.ttf of the font folder, white fill and outline, no
    // outline, no extra spacing, line spacing 1.1, height 12, a black drop
    // shadow offset by (10, 10).
    TRMediaPlayerStringAttribute();
    TRMediaPlayerStringAttribute(const TRMediaPlayerStringAttribute&) = default;
    TRMediaPlayerStringAttribute& operator=(const TRMediaPlayerStringAttribute&) = default;
    ~TRMediaPlayerStringAttribute() override = default;

    TRMediaPlayerStringAttribute& assign(const TRMediaPlayerStringAttribute& other) { return *this = other; }
    TRStatus resetToDefaults();
    // Empties every map and resets the flags and shadow; line spacing stays 1.1.
    TRStatus clear();

    // Each setter replaces the whole map by the whole-text entry, unchecked.
    TRStatus setFontName(const std::string& path);
    TRStatus setOSSpecificFontToken(const std::string& name);
    // No token at all (the text's font is then found by its file alone).
    TRStatus clearOSSpecificFontToken();
    TRStatus setColor(float red, float green, float blue, float alpha);
    TRStatus setOutlineColor(float red, float green, float blue, float alpha);
    TRStatus setHeight(float value);
    TRStatus setOutlineWidth(float value);
    TRStatus setKerning(float value);
    TRStatus setBaselineOffset(float value);
    TRStatus setIndividuallyOutlined(bool flag);
    TRStatus setDrawDropShadow(bool flag);
    TRStatus setDropShadowColor(float red, float green, float blue, float alpha);
    TRStatus setDropShadowOffsets(float x, float y);

    // A copy whose outline widths, kerning, heights and shadow offsets, blur
    // and parallax are multiplied by the factor; factors within 1e-9 of 0 or
    // of 1 give an unchanged copy.
    TRMediaPlayerStringAttribute scaled(double factor) const;
    // Whether the other style lays text out differently: font files and
    // tokens, outline widths, the outline flag and heights (values in key
    // order; colours, spacing and shadow are not compared).
    bool layoutDiffers(const TRMediaPlayerStringAttribute& other) const;
    bool isUniform() const;
    bool operator==(const TRMediaPlayerStringAttribute& other) const;

    // Version 2; a node that cannot be made gives 6, any other failure its
    // status with the node cleared.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // 2 (style unchanged) for a missing node or another class; otherwise 0:
    // versions 0 to 2 are read until the first missing or malformed property,
    // which keeps what was read before it.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    using FontMap = std::map<uint32_t, std::string>;
    using ColorMap = std::map<uint32_t, TRStringAttributeColor>;
    using ValueMap = std::map<uint32_t, float>;

    const FontMap& fontNameMap() const { return m_fontNameMap; }
    const FontMap& osSpecificFontTokenMap() const { return m_osSpecificFontTokenMap; }
    const ColorMap& colorMap() const { return m_colorMap; }
    const ColorMap& outlineColorMap() const { return m_outlineColorMap; }
    const ValueMap& outlineWidthMap() const { return m_outlineWidthMap; }
    const ValueMap& kerningMap() const { return m_kerningMap; }
    const ValueMap& baselineOffsetMap() const { return m_baselineOffsetMap; }
    const ValueMap& heightMap() const { return m_heightMap; }
    bool individuallyOutlined() const { return m_individuallyOutlined; }
    bool drawDropShadow() const { return m_drawDropShadow; }
    TRStringAttributeColor dropShadowColor() const { return m_dropShadowColor; }
    float dropShadowOffsetX() const { return m_dropShadowOffsetX; }
    float dropShadowOffsetY() const { return m_dropShadowOffsetY; }
    float dropShadowBlur() const { return m_dropShadowBlur; }
    float dropShadowParallax() const { return m_dropShadowParallax; }

private:
    friend class TRStringAttributeReader;

    FontMap m_fontNameMap;
    FontMap m_osSpecificFontTokenMap;
    ColorMap m_colorMap;
    ColorMap m_outlineColorMap;
    bool m_individuallyOutlined = false;
    ValueMap m_outlineWidthMap;
    ValueMap m_kerningMap;
    ValueMap m_baselineOffsetMap;
    ValueMap m_heightMap;
    bool m_drawDropShadow = true;
    TRStringAttributeColor m_dropShadowColor{0, 0, 0, 1};
    float m_dropShadowOffsetX = 10;
    float m_dropShadowOffsetY = 10;
    float m_dropShadowBlur = 0;
    float m_dropShadowParallax = 0;
};
