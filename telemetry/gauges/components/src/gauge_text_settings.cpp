/*
 * Holds the font, colour, alignment and box of a piece of gauge text and turns them into drawing
 * objects. Settings come from XML attributes, from SetValues or from a clone; Configure then
 * resolves the localised face and builds the font, while the brush and string format are made on
 * request. The font is derived state: a change of face, size or style reaches it only when
 * Configure runs again. An optional prefix lets one XML element carry several sets of text
 * attributes.
 */
#include "telemetry/gauges/components/gauge_text_settings.h"

#include <pugixml.hpp>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/component.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/localization_manager.h"

namespace Kinetrax {

namespace {

// With prefix "title" the name "fontSize" becomes "title_fontSize"; with an empty prefix it stays
// "fontSize".
std::string textKey(const std::string& prefix, const char* name) {
    return prefix.empty() ? std::string(name) : prefix + "_" + name;
}

// The colour attributes get a prefix of their own: "font" without a prefix, "title_font" for
// prefix "title". Loading and saving both go through this helper so that the names agree.
std::string colourPrefix(const std::string& prefix) { return prefix.empty() ? "font" : prefix + "_font"; }

}  // namespace

GaugeTextSettings::GaugeTextSettings(const pugi::xml_node& element, bool withFontRect, const std::string& prefix) {
    Reset();
    // Has to stand between the two calls: Reset() clears the flag, and LoadFromXml() reads the box
    // attributes only when it is set.
    hasFontRect = withFontRect;
    LoadFromXml(element, prefix);
}

// Drops the built font together with its resolved face, so that neither outlives the settings it
// was made from. The colour becomes a fresh object, not null.
void GaugeTextSettings::Reset() {
    hasFontRect = false;
    fontRectWidth = fontRectHeight = -1;
    fontFace.clear();
    localizationFontFaceKey.clear();
    fontSize = -1;
    fontBold = fontItalic = fontUnderline = false;
    fontColor = std::make_shared<ColorSettings>();
    fontDirection = Horizontal;
    fontAlign = TextAlignment::Left;
    fontVAlign = TextVerticalAlignment::Top;
    fontStyle = 0;
    resolvedFontFace.clear();
    font.reset();
}

// The three enumerated strings must match exactly, in lower case, or a KTException is thrown. By
// then the earlier fields have already been overwritten, so an object whose load failed holds a
// mix of old and new values.
void GaugeTextSettings::LoadFromXml(const pugi::xml_node& e, const std::string& p) {
    if (hasFontRect) {
        fontRectWidth = GetRequiredFloatAttribute(e, textKey(p, "fontRectWidth"));
        fontRectHeight = GetRequiredFloatAttribute(e, textKey(p, "fontRectHeight"));
    }
    fontFace = GetRequiredStringAttribute(e, textKey(p, "fontFace"));
    localizationFontFaceKey = GetOptionalStringAttribute(e, textKey(p, "localizationFontFaceKey"), "");
    fontSize = GetRequiredFloatAttribute(e, textKey(p, "fontSize"));
    fontBold = GetRequiredBoolAttribute(e, textKey(p, "fontBold"));
    fontItalic = GetRequiredBoolAttribute(e, textKey(p, "fontItalic"));
    fontUnderline = GetRequiredBoolAttribute(e, textKey(p, "fontUnderline"));
    const std::string direction = GetRequiredStringAttribute(e, textKey(p, "fontDirection"));
    const std::string align = GetRequiredStringAttribute(e, textKey(p, "fontAlign"));
    const std::string valign = GetRequiredStringAttribute(e, textKey(p, "fontVAlign"));
    fontColor = ColorSettings::Read(e, colourPrefix(p));

    if (direction == "horizontal")
        fontDirection = Horizontal;
    else if (direction == "vertical")
        fontDirection = Vertical;
    else
        throw KTException("Invalid text direction string: '" + direction + "'");
    if (align == "left")
        fontAlign = TextAlignment::Left;
    else if (align == "center")
        fontAlign = TextAlignment::Center;
    else if (align == "right")
        fontAlign = TextAlignment::Right;
    else
        throw KTException("Invalid text alignment string: '" + align + "'");
    if (valign == "top")
        fontVAlign = TextVerticalAlignment::Top;
    else if (valign == "center")
        fontVAlign = TextVerticalAlignment::Center;
    else if (valign == "bottom")
        fontVAlign = TextVerticalAlignment::Bottom;
    else
        throw KTException("Invalid text vertical alignment string: '" + valign + "'");
}

// hasFontRect itself is not written, so whoever loads the element must know whether to ask for the
// box. The face saved is fontFace, not resolvedFontFace, which keeps the file independent of the
// language last configured.
void GaugeTextSettings::SaveToXml(pugi::xml_document& d, pugi::xml_node e, const std::string& p) const {
    if (hasFontRect) {
        SetFloatAttribute(d, e, textKey(p, "fontRectWidth"), fontRectWidth);
        SetFloatAttribute(d, e, textKey(p, "fontRectHeight"), fontRectHeight);
    }
    SetStringAttribute(d, e, textKey(p, "fontFace"), fontFace);
    SetStringAttribute(d, e, textKey(p, "localizationFontFaceKey"), localizationFontFaceKey);
    SetFloatAttribute(d, e, textKey(p, "fontSize"), fontSize);
    SetBoolAttribute(d, e, textKey(p, "fontBold"), fontBold);
    SetBoolAttribute(d, e, textKey(p, "fontItalic"), fontItalic);
    SetBoolAttribute(d, e, textKey(p, "fontUnderline"), fontUnderline);
    // The strings written here and below must stay the ones LoadFromXml accepts, since it throws
    // on any other.
    SetStringAttribute(d, e, textKey(p, "fontDirection"), fontDirection == Vertical ? "vertical" : "horizontal");
    SetStringAttribute(d, e, textKey(p, "fontAlign"),
                       fontAlign == TextAlignment::Left     ? "left"
                       : fontAlign == TextAlignment::Center ? "center"
                                                            : "right");
    SetStringAttribute(d, e, textKey(p, "fontVAlign"),
                       fontVAlign == TextVerticalAlignment::Top      ? "top"
                       : fontVAlign == TextVerticalAlignment::Center ? "center"
                                                                     : "bottom");
    if (fontColor) fontColor->Write(d, e, colourPrefix(p));
}

// Italic, underline and the localisation key have no parameter and are cleared. An already built
// font is left as it is until the next Configure.
void GaugeTextSettings::SetValues(bool withFontRect, float boxWidth, float boxHeight, const std::string& face,
                                  float size, bool bold, TextDirection direction, TextAlignment align,
                                  TextVerticalAlignment valign, int alpha, int red, int green, int blue) {
    hasFontRect = withFontRect;
    fontRectWidth = boxWidth;
    fontRectHeight = boxHeight;
    fontFace = face;
    localizationFontFaceKey.clear();
    fontSize = size;
    fontBold = bold;
    fontItalic = fontUnderline = false;
    fontDirection = direction;
    fontAlign = align;
    fontVAlign = valign;
    fontColor = ColorSettings::FromColor(Color{alpha, red, green, blue});
}

void GaugeTextSettings::Configure(float opacity, const std::string& language) {
    if (!fontColor) fontColor = std::make_shared<ColorSettings>();
    fontColor->Configure(opacity);
    // The flags are combined as bits: bold 1, italic 2, underline 4, so bold and underlined text
    // gives 5.
    fontStyle = (fontBold ? 1 : 0) + (fontItalic ? 2 : 0) + (fontUnderline ? 4 : 0);
    // Taken as a copy, because the lookup returns a reference either to fontFace or into the
    // localisation tables. An empty key or language yields fontFace.
    const std::string face =
        LocalizationManager::GetInstance().GetLocalizedString(language, localizationFontFaceKey, fontFace);
    font = CreateFont(face, fontSize, fontStyle);
    resolvedFontFace = face;
}

// Changes the stored values in place, so calls add up: size 12 scaled by 1.5 becomes 18, and a
// second call makes it 27. The font object keeps its old size until Configure builds a new one.
float GaugeTextSettings::Scale(double xScale, double yScale, double sizeScale) {
    if (hasFontRect) {
        fontRectWidth = ScaledGaugeLength(fontRectWidth, xScale);
        fontRectHeight = ScaledGaugeLength(fontRectHeight, yScale);
    }
    fontSize = float(double(fontSize) * sizeScale);
    return fontSize;
}

// Copies the settings but not the derived fontStyle, resolvedFontFace and font, so the clone needs
// its own Configure before it can be drawn with the right font.
std::shared_ptr<GaugeTextSettings> GaugeTextSettings::Clone() const {
    auto c = std::make_shared<GaugeTextSettings>();
    c->hasFontRect = hasFontRect;
    c->fontRectWidth = fontRectWidth;
    c->fontRectHeight = fontRectHeight;
    c->fontFace = fontFace;
    c->localizationFontFaceKey = localizationFontFaceKey;
    c->fontSize = fontSize;
    c->fontBold = fontBold;
    c->fontItalic = fontItalic;
    c->fontUnderline = fontUnderline;
    c->fontDirection = fontDirection;
    c->fontAlign = fontAlign;
    c->fontVAlign = fontVAlign;
    // The colour is cloned, not shared, because Configure changes the colour object through its
    // pointer and would otherwise affect both owners. A null colour becomes a new default one.
    c->fontColor = fontColor ? fontColor->Clone() : std::make_shared<ColorSettings>();
    return c;
}

BrushPtr GaugeTextSettings::CreateBrush() const {
    return CreateSolidBrush(fontColor ? fontColor->DrawingColor() : Color{});
}

StringFormatPtr GaugeTextSettings::CreateStringFormat() const {
    // The qualification is needed: inside this class the plain name finds the member function,
    // which would call itself without end.
    StringFormatPtr format = Kinetrax::CreateStringFormat();
    const int align = int(fontAlign), valign = int(fontVAlign);
    if (hasFontRect) {
        format->SetAlignment(align);
        format->SetLineAlignment(valign);
    } else {
        // Without a box the numbers are mirrored around 1: 0 becomes 2, 1 stays 1 and 2 becomes 0.
        format->SetAlignment(2 - align);
        format->SetLineAlignment(2 - valign);
    }
    format->SetDirection(int(fontDirection));
    return format;
}

}  // namespace Kinetrax
