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
    // Virtual only because the serialisable base of every engine object
    // declares it so, as a delete through that base needs; the style itself
    // asks for nothing virtual here.
    ~TRMediaPlayerStringAttribute() override = default;

    TRMediaPlayerStringAttribute& assign(const TRMediaPlayerStringAttribute& other) { return *this = other; }
    static TRMediaPlayerStringAttribute copy(const TRMediaPlayerStringAttribute& source) { return source; }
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

    // Version 2; a node that cannot be made gives 6 with the node as it was.
    // Any other failure clears the node and answers its own status rather
    // than 0: a caller must not take an empty node for a written style.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // 2 (style unchanged) for a missing node or another class; otherwise 0:
    // versions 0 to 2 are read until the first missing or malformed property,
    // which keeps what was read before it.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    using FontMap = std::map<uint32_t, std::string>;
    using ColorValueMap = std::map<uint32_t, TRStringAttributeColor>;
    using ValueMap = std::map<uint32_t, float>;

    const FontMap& fontNameMap() const { return FontNameMap; }
    const FontMap& osSpecificFontTokenMap() const { return OSSpecificFontTokenMap; }
    const ColorValueMap& colorMap() const { return ColorMap; }
    const ColorValueMap& outlineColorMap() const { return OutlineColorMap; }
    const ValueMap& outlineWidthMap() const { return OutlineWidthMap; }
    const ValueMap& kerningMap() const { return KerningMap; }
    const ValueMap& baselineOffsetMap() const { return BaselineOffsetMap; }
    const ValueMap& heightMap() const { return HeightMap; }
    bool individuallyOutlined() const { return IndividuallyOutlined; }
    bool drawDropShadow() const { return DrawDropShadow; }
    TRStringAttributeColor dropShadowColor() const { return DropShadowColor; }
    float dropShadowOffsetX() const { return DropShadowOffsetX; }
    float dropShadowOffsetY() const { return DropShadowOffsetY; }
    float dropShadowBlur() const { return DropShadowBlur; }
    float dropShadowParallax() const { return DropShadowParallax; }

private:
    friend class TRStringAttributeReader;

    FontMap FontNameMap;
    FontMap OSSpecificFontTokenMap;
    ColorValueMap ColorMap;
    ColorValueMap OutlineColorMap;
    bool IndividuallyOutlined = false;
    ValueMap OutlineWidthMap;
    ValueMap KerningMap;
    ValueMap BaselineOffsetMap;
    ValueMap HeightMap;
    bool DrawDropShadow = true;
    TRStringAttributeColor DropShadowColor{0, 0, 0, 1};
    float DropShadowOffsetX = 10;
    float DropShadowOffsetY = 10;
    float DropShadowBlur = 0;
    float DropShadowParallax = 0;
};
