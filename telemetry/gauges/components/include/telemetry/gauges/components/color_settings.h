#pragma once
// Colour and pen records of components, read from and written to the
// component's own XML element under an optional key prefix.
#include <memory>
#include <string>

#include "telemetry/gauges/graphics/graphics.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace Kinetrax {

struct ColorSettings {
    // Stored opacity, 0 to 1.
    float transparency = 1.0f;
    // Effective opacity (gauge opacity x transparency), set by Configure; never
    // stored or copied.
    float alpha = 1.0f;
    int red = 0;
    int green = 0;
    int blue = 0;

    // "transparency", "red", "green", "blue", or the prefix followed by
    // "Transparency", "Red", "Green", "Blue"; all required.
    static std::shared_ptr<ColorSettings> Read(const pugi::xml_node& element, const std::string& prefix);
    void Write(pugi::xml_document& document, pugi::xml_node element, const std::string& prefix) const;
    // The copy's alpha is back at 1 until it is configured.
    std::shared_ptr<ColorSettings> Clone() const;
    static std::shared_ptr<ColorSettings> FromColor(const Color& color);
    // transparency = A / 255; alpha keeps its value.
    void SetFromColor(const Color& color);
    void Configure(float opacity) { alpha = opacity * transparency; }
    // A = alpha x 255 truncated.
    Color DrawingColor() const;
};

class PenSettings {
public:
    virtual ~PenSettings() = default;

    static std::shared_ptr<PenSettings> Create(const pugi::xml_node& element, const std::string& prefix);
    // A new pen record of that width and colour.
    static std::shared_ptr<PenSettings> Make(float width, const Color& color);
    void Reset();
    // "penWidth" (or prefix + "PenWidth"), then the colour under the same prefix.
    void Read(const pugi::xml_node& element, const std::string& prefix);
    void Write(pugi::xml_document& document, pugi::xml_node element, const std::string& prefix) const;
    void Set(float width, const Color& color);
    std::shared_ptr<PenSettings> Clone() const;
    PenPtr CreatePen() const;

    float penWidth = -1;
    std::shared_ptr<ColorSettings> color;
};

// The drawing pen of a record; a clear pen without one.
PenPtr DrawingPenOf(const std::shared_ptr<PenSettings>& pen);

}  // namespace Kinetrax
