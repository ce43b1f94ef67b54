/*
 * Draws analog gauge needles, either as a line or as a rotated picture, at the angle that AngleOf
 * gives for the current or captured value. For both kinds X and Y are the pivot and not a corner,
 * and SetBounds puts them in the middle of the new bounds. Configure binds the inputs before it
 * sets up the range, then derives a square size from the needle's reach. Draw depends on that
 * preparation: it reads the configured range and pen or the prepared bitmap.
 */
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/analog_components.h"
#include "telemetry/gauges/components/engine_boundary.h"

namespace Kinetrax {

namespace {

constexpr char kNeedle[] = "Needle";
constexpr char kNonLinearNeedle[] = "NonLinearNeedle";
constexpr char kImageNeedle[] = "ImageNeedle";
constexpr char kNonLinearImageNeedle[] = "NonLinearImageNeedle";
constexpr double kPi = 3.14159265358979323846;

// Magnitude scaled and floored like any length, sign kept.
float scaledSignedLength(float value, double scale) {
    // The sign is taken off before scaling and put back afterwards because it carries a direction:
    // Draw reads a negative length or offset as a half turn.
    const float magnitude = ScaledGaugeLength(std::fabs(double(value)), scale);
    return value < 0 ? -magnitude : magnitude;
}

}  // namespace

std::string Needle::GetTypeName() const { return CatalogueTypeName(kNeedle); }
std::string Needle::GetElementName() const { return kNeedle; }
std::string Needle::GetDescription() const { return CatalogueDescription(kNeedle); }
ComponentPtr Needle::CreateInstance() const { return std::make_shared<Needle>(); }
std::string NonLinearNeedle::GetTypeName() const { return CatalogueTypeName(kNonLinearNeedle); }
std::string NonLinearNeedle::GetElementName() const { return kNonLinearNeedle; }
std::string NonLinearNeedle::GetDescription() const { return CatalogueDescription(kNonLinearNeedle); }
ComponentPtr NonLinearNeedle::CreateInstance() const { return std::make_shared<NonLinearNeedle>(); }

void Needle::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    length = GetRequiredFloatAttribute(element, "length");
    offset = GetOptionalFloatAttribute(element, "offset", 0);
    loop = GetOptionalBoolAttribute(element, "loop", false);
    rangeSettings = AnalogRangeSettings::Create(element);
    ReadSteps(element);
    pen = PenSettings::Create(element, "");
}

void Needle::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    SetFloatAttribute(document, element, "length", length);
    SetFloatAttribute(document, element, "offset", offset);
    SetBoolAttribute(document, element, "loop", loop);
    if (rangeSettings) rangeSettings->Write(document, element);
    WriteSteps(document, element);
    if (pen) pen->Write(document, element, "");
}

// The source must be a Needle or derived from it, as the cast is unchecked. The pen is cloned
// because SetBounds and Configure change it, and the two needles must not affect each other.
void Needle::CopyFrom(const Component& source) {
    const auto& s = static_cast<const Needle&>(source);
    length = s.length;
    offset = s.offset;
    pen = s.pen ? s.pen->Clone() : nullptr;
    AnalogValueComponent::CopyFrom(source);
}

void Needle::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                       const std::string& language) {
    BindInputs(gaugeInputs, collections);
    if (pen && pen->color) pen->color->Configure(opacity);
    ConfigureRange(collections);
    // The needle can point anywhere around its pivot, so the box is a square of twice its reach: a
    // length of 50 or of -50 gives 100.
    width = height = std::fabs(2 * length);
    Component::Configure(opacity, gaugeInputs, collections, language);
}

void Needle::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                  bool useCapturedValues) {
    const double a = AngleOf(DrawnValue(collections, useCapturedValues));
    // AngleOf returns degrees, and the sine and cosine need radians. Negative values are drawn as
    // positive distances in the opposite direction. With the pivot at (100, 100), an angle of 0, a
    // length of 50 and an offset of -10, the tail lies at (90, 100) and the tip at (150, 100). A
    // positive offset instead starts the line away from the pivot, on the tip's side.
    const double tail = (offset < 0 ? a + 180 : a) * kPi / 180;
    const double tip = (length < 0 ? a + 180 : a) * kPi / 180;
    const double cx = offsetX + X, cy = offsetY + Y;
    const double o = std::fabs(offset), l = std::fabs(length);
    graphics->DrawLine(DrawingPenOf(pen), float(cx + std::cos(tail) * o),
                       float(cy + std::sin(tail) * o), float(cx + std::cos(tip) * l), float(cy + std::sin(tip) * l));
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void Needle::SetDefaults() {
    AnalogValueComponent::SetDefaults();
    length = 50;
    offset = 0;
    pen = PenSettings::Make(1, Color{255, 255, 255, 255});
    capturedValue = 50;
}

void Needle::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    // Replaces whatever place the base call has set, because X and Y mean the pivot here. Bounds
    // at (10, 20) with a size of 100 by 100 put it at (60, 70).
    X = bounds.X + bounds.Width * 0.5f;
    Y = bounds.Y + bounds.Height * 0.5f;
    // Both lengths and the pen take the one sizeScale, so an uneven stretch does not change the
    // needle's proportions as it turns.
    length = scaledSignedLength(length, sizeScale);
    offset = scaledSignedLength(offset, sizeScale);
    if (pen) pen->penWidth = ScaledGaugeLength(pen->penWidth, sizeScale);
}

std::string ImageNeedle::GetTypeName() const { return CatalogueTypeName(kImageNeedle); }
std::string ImageNeedle::GetElementName() const { return kImageNeedle; }
std::string ImageNeedle::GetDescription() const { return CatalogueDescription(kImageNeedle); }
ComponentPtr ImageNeedle::CreateInstance() const { return std::make_shared<ImageNeedle>(); }
std::string NonLinearImageNeedle::GetTypeName() const { return CatalogueTypeName(kNonLinearImageNeedle); }
std::string NonLinearImageNeedle::GetElementName() const { return kNonLinearImageNeedle; }
std::string NonLinearImageNeedle::GetDescription() const { return CatalogueDescription(kNonLinearImageNeedle); }
ComponentPtr NonLinearImageNeedle::CreateInstance() const { return std::make_shared<NonLinearImageNeedle>(); }

void ImageNeedle::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    transparency = GetRequiredFloatAttribute(element, "transparency");
    // The attributes go to pictureWidth and pictureHeight because width and height hold the square
    // that sizeAboutPivot derives from them.
    pictureWidth = GetOptionalFloatAttribute(element, "width", -1);
    pictureHeight = GetOptionalFloatAttribute(element, "height", -1);
    src = GetRequiredStringAttribute(element, "src");
    axisX = GetRequiredFloatAttribute(element, "axisX");
    axisY = GetRequiredFloatAttribute(element, "axisY");
    loop = GetOptionalBoolAttribute(element, "loop", false);
    rangeSettings = AnalogRangeSettings::Create(element);
    ReadSteps(element);
}

void ImageNeedle::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    SetFloatAttribute(document, element, "transparency", transparency);
    SetFloatAttribute(document, element, "width", pictureWidth);
    SetFloatAttribute(document, element, "height", pictureHeight);
    SetStringAttribute(document, element, "src", src);
    SetFloatAttribute(document, element, "axisX", axisX);
    SetFloatAttribute(document, element, "axisY", axisY);
    SetBoolAttribute(document, element, "loop", loop);
    if (rangeSettings) rangeSettings->Write(document, element);
    WriteSteps(document, element);
}

void ImageNeedle::CopyFrom(const Component& source) {
    const auto& s = static_cast<const ImageNeedle&>(source);
    transparency = s.transparency;
    src = s.src;
    pictureWidth = s.pictureWidth;
    pictureHeight = s.pictureHeight;
    axisX = s.axisX;
    axisY = s.axisY;
    AnalogValueComponent::CopyFrom(source);
}

// Takes the longer distance from the pivot to the picture's edges in each direction and makes a
// square of twice the larger one. A picture of 100 by 20 with its pivot at (10, 10) reaches 90 and
// 10, so the box is 180 by 180.
void ImageNeedle::sizeAboutPivot(float w, float h) {
    const float e = std::max(w - axisX, axisX), g = std::max(h - axisY, axisY);
    width = height = 2 * std::max(e, g);
}

void ImageNeedle::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                            const std::string& language) {
    BindInputs(gaugeInputs, collections);
    // Cleared first, so that a failed load does not leave the previous picture to be drawn.
    needleBitmap.reset();
    needleImageAttributes.reset();
    ConfigureRange(collections);
    if (!src.empty()) {
        needleImageAttributes = CreateOpacityAttributes(opacity * transparency);
        // One guarded step: anything it throws (memory running out included)
        // clears src, and the needle takes the picture-less size below.
        try {
            ImagePtr picture;
            LoadImage(picture, GetGaugeDirectory(), src);
            ImagePtr bitmap = CreateBitmap(int(std::ceil(pictureWidth)), int(std::ceil(pictureHeight)), 0);
            if (!bitmap) {
                LogMessage("Error creating Bitmap.");
                return;
            }
            bitmap->SetResolution(96, 96);
            // An empty picture is not drawn, and the needle then keeps a blank bitmap of the
            // requested size.
            if (picture && picture->GetWidth() > 0 && picture->GetHeight() > 0)
                CreateGraphics(bitmap)->DrawImage(picture, 0, 0, pictureWidth, pictureHeight,
                                                  CreateImageAttributes(1));
            // Stored after the drawing has succeeded, so a half-made bitmap never reaches Draw,
            // which tests nothing but this pointer.
            needleBitmap = bitmap;
            sizeAboutPivot(pictureWidth, pictureHeight);
        } catch (...) {
            needleBitmap.reset();
            src.clear();
        }
    }
    // Tested anew because the handler above may have cleared src. With the default pivot of (5, 5)
    // the reach is 45, so the box is 90 by 90.
    if (src.empty()) sizeAboutPivot(50, 50);
    Component::Configure(opacity, gaugeInputs, collections, language);
}

void ImageNeedle::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                       bool useCapturedValues) {
    if (needleBitmap) {
        const float a = AngleOf(DrawnValue(collections, useCapturedValues));
        // The point (axisX, axisY) inside the picture is placed on the pivot, and the picture
        // turns about it.
        graphics->DrawImageRotated(needleBitmap, offsetX + X, offsetY + Y, axisX, axisY, a, needleImageAttributes);
    }
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void ImageNeedle::SetDefaults() {
    AnalogValueComponent::SetDefaults();
    transparency = 1;
    axisX = axisY = 5;
}

// One factor serves both directions, so the picture keeps its shape. It is taken from the
// direction in which the needle reaches further from its pivot, and from X when both are equal.
// For 100 by 20 with the pivot at (10, 10), the reach is 90 against 10, so xScale applies: at 2
// the picture becomes 200 by 40 with its pivot at (20, 20).
void ImageNeedle::SetBounds(const RectF& bounds, double xScale, double yScale, double) {
    const double s = std::max(pictureWidth - axisX, axisX) < std::max(pictureHeight - axisY, axisY) ? yScale : xScale;
    pictureWidth = ScaledGaugeLength(pictureWidth, s);
    pictureHeight = ScaledGaugeLength(pictureHeight, s);
    // Scaled by plain multiplication, without the floor used for lengths, since this is a position
    // in the picture: a pivot at 0 has to stay on the edge.
    axisX = float(axisX * s);
    axisY = float(axisY * s);
    // Must follow the four changes above, as it computes the box from the scaled picture and
    // pivot.
    sizeAboutPivot(pictureWidth, pictureHeight);
    X = bounds.X + bounds.Width * 0.5f;
    Y = bounds.Y + bounds.Height * 0.5f;
}

}  // namespace Kinetrax
