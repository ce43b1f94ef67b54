/*
 * Reads, writes and copies the color and pen settings of gauge components as XML attributes. A pen
 * holds a width and a shared color object, and hands the same prefix down to the color, so several
 * pens or colors can sit on one element under different prefixes. Drawing code turns a pen's
 * settings into a drawing pen through CreatePen, or through DrawingPenOf when the settings may be
 * null.
 */
#include "telemetry/gauges/components/color_settings.h"

#include <pugixml.hpp>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/engine_boundary.h"

namespace Kinetrax {

namespace {

// The capitalised form joins onto a prefix: an empty prefix gives "red", while the prefix "border"
// gives "borderRed". Read and Write must build the same key, or saved files no longer load.
std::string colorKey(const std::string& prefix, const char* plain, const char* prefixed) {
    return prefix.empty() ? std::string(plain) : prefix + prefixed;
}

}  // namespace

std::shared_ptr<ColorSettings> ColorSettings::Read(const pugi::xml_node& element, const std::string& prefix) {
    auto c = std::make_shared<ColorSettings>();
    c->transparency = GetRequiredFloatAttribute(element, colorKey(prefix, "transparency", "Transparency"));
    c->red = GetRequiredIntAttribute(element, colorKey(prefix, "red", "Red"));
    c->green = GetRequiredIntAttribute(element, colorKey(prefix, "green", "Green"));
    c->blue = GetRequiredIntAttribute(element, colorKey(prefix, "blue", "Blue"));
    return c;
}

void ColorSettings::Write(pugi::xml_document& document, pugi::xml_node element, const std::string& prefix) const {
    SetFloatAttribute(document, element, colorKey(prefix, "transparency", "Transparency"), transparency);
    SetIntAttribute(document, element, colorKey(prefix, "red", "Red"), red);
    SetIntAttribute(document, element, colorKey(prefix, "green", "Green"), green);
    SetIntAttribute(document, element, colorKey(prefix, "blue", "Blue"), blue);
}

std::shared_ptr<ColorSettings> ColorSettings::Clone() const {
    auto c = std::make_shared<ColorSettings>();
    c->transparency = transparency;
    c->red = red;
    c->green = green;
    c->blue = blue;
    return c;
}

std::shared_ptr<ColorSettings> ColorSettings::FromColor(const Color& color) {
    auto c = std::make_shared<ColorSettings>();
    c->SetFromColor(color);
    return c;
}

void ColorSettings::SetFromColor(const Color& color) {
    // Maps the 0 to 255 alpha byte to a fraction: 255 becomes 1.0 and 51 becomes 0.2.
    transparency = float(color.A) / 255.0f;
    red = color.R;
    green = color.G;
    blue = color.B;
}

Color ColorSettings::DrawingColor() const { return Color{int(alpha * 255.0f), red, green, blue}; }

std::shared_ptr<PenSettings> PenSettings::Make(float width, const Color& color) {
    auto p = std::make_shared<PenSettings>();
    p->Set(width, color);
    return p;
}

std::shared_ptr<PenSettings> PenSettings::Create(const pugi::xml_node& element, const std::string& prefix) {
    auto p = std::make_shared<PenSettings>();
    p->Read(element, prefix);
    return p;
}

void PenSettings::Reset() {
    // A width of -1 with a null color marks settings that have not been filled in.
    penWidth = -1;
    color.reset();
}

void PenSettings::Read(const pugi::xml_node& element, const std::string& prefix) {
    // Clearing first means that if a read below throws, the old color cannot remain next to a new
    // width.
    Reset();
    penWidth = GetRequiredFloatAttribute(element, prefix.empty() ? std::string("penWidth") : prefix + "PenWidth");
    color = ColorSettings::Read(element, prefix);
}

void PenSettings::Write(pugi::xml_document& document, pugi::xml_node element, const std::string& prefix) const {
    SetFloatAttribute(document, element, prefix.empty() ? std::string("penWidth") : prefix + "PenWidth", penWidth);
    if (color) color->Write(document, element, prefix);
}

void PenSettings::Set(float width, const Color& c) {
    penWidth = width;
    color = ColorSettings::FromColor(c);
}

std::shared_ptr<PenSettings> PenSettings::Clone() const {
    auto p = std::make_shared<PenSettings>();
    p->penWidth = penWidth;
    // The color is cloned rather than shared, so changing the copy's color leaves the source pen
    // alone.
    if (color) p->color = color->Clone();
    return p;
}

PenPtr PenSettings::CreatePen() const {
    // Settings without a color fall back to a default-constructed Color.
    return Kinetrax::CreatePen(color ? color->DrawingColor() : Color{}, penWidth);
}

// Null settings give a pen of width 0, so callers can pass the result on without testing the
// settings.
PenPtr DrawingPenOf(const std::shared_ptr<PenSettings>& pen) { return pen ? pen->CreatePen() : CreatePen(Color{}, 0); }

}  // namespace Kinetrax
