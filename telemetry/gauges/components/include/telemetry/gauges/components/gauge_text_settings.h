#pragma once
// The font, colour, layout box and alignment of one text of a component, kept
// as attributes of the owner's element under an optional key prefix.
#include <memory>
#include <string>

#include "telemetry/gauges/components/color_settings.h"
#include "telemetry/gauges/graphics/graphics.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace Kinetrax {

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };
enum class TextVerticalAlignment { Top = 0, Center = 1, Bottom = 2 };

class GaugeTextSettings {
public:
    GaugeTextSettings() { Reset(); }
    GaugeTextSettings(const pugi::xml_node& element, bool hasFontRect, const std::string& prefix = std::string());
    virtual ~GaugeTextSettings() = default;

    // Reads every attribute first, then checks the three words; throws KTException.
    void LoadFromXml(const pugi::xml_node& element, const std::string& prefix);
    void SaveToXml(pugi::xml_document& document, pugi::xml_node element, const std::string& prefix) const;
    void SetValues(bool withFontRect, float boxWidth, float boxHeight, const std::string& face, float size, bool bold,
                   TextDirection direction, TextAlignment align, TextVerticalAlignment valign, int alpha, int red,
                   int green, int blue);
    // Colour opacity, style bits, the face (localised by its key) and the font.
    void Configure(float opacity, const std::string& language);
    // Returns the new font size; box sides never fall below 1e-6, the size may.
    float Scale(double xScale, double yScale, double sizeScale);
    // A deep copy without the configured font.
    std::shared_ptr<GaugeTextSettings> Clone() const;
    FontPtr GetFont() const { return font; }
    BrushPtr CreateBrush() const;
    // Without a layout box the text hangs at a point: both alignments mirror.
    StringFormatPtr CreateStringFormat() const;
    void Reset();

    bool hasFontRect = false;
    float fontRectWidth = -1;
    float fontRectHeight = -1;
    std::string fontFace;
    std::string localizationFontFaceKey;
    float fontSize = -1;
    bool fontBold = false;
    bool fontItalic = false;
    bool fontUnderline = false;
    std::shared_ptr<ColorSettings> fontColor;
    TextDirection fontDirection = Horizontal;
    TextAlignment fontAlign = TextAlignment::Left;
    TextVerticalAlignment fontVAlign = TextVerticalAlignment::Top;
    int fontStyle = 0;
    std::string resolvedFontFace;
    FontPtr font;
};

}  // namespace Kinetrax
