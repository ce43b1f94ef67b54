/*
 * Draws two gauge components driven by one input value: a bar filled with a colour gradient up to
 * the value's place in a range, and a single digit shown as one of ten pictures. Settings come
 * from XML, SetDefaults or CopyFrom; Configure then derives what drawing needs, namely gradient
 * end points and colours for the bar and scaled bitmaps for the digit, so it has to run before
 * Draw and again after the settings change. CaptureValues keeps the current input in storedValue,
 * and Draw uses that copy when asked for captured values or when there are no collections.
 */
#include "telemetry/gauges/components/bar_digit.h"

#include <pugixml.hpp>

#include <cmath>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/engine_boundary.h"

namespace Kinetrax {

namespace {

constexpr char kBar[] = "Bar";
constexpr char kDigit[] = "Digit";
// The position in this table is the numeric value of BarDirection: loading casts the index to the
// enum and saving indexes the table with it. Reordering either one alone would change the meaning
// of saved gauges.
const char* const kBarDirectionNames[] = {"LeftToRight", "RightToLeft", "TopToBottom", "BottomToTop"};
// Same rule as for the bar directions, here with DigitValueType.
const char* const kDigitTypeNames[] = {"Number", "Minutes", "Seconds"};

}  // namespace

// Bar

std::string Bar::GetTypeName() const { return CatalogueTypeName(kBar); }
std::string Bar::GetElementName() const { return kBar; }
std::string Bar::GetDescription() const { return CatalogueDescription(kBar); }
ComponentPtr Bar::CreateInstance() const { return std::make_shared<Bar>(); }
const std::vector<std::string>& Bar::GetInputNames() const { return ValueInputNames(); }

// The fields are assigned as they are read, so an exception from a later attribute leaves the
// earlier ones already changed.
void Bar::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    width = GetRequiredFloatAttribute(element, "width");
    height = GetRequiredFloatAttribute(element, "height");
    minValue = GetRequiredDoubleAttribute(element, "minValue");
    maxValue = GetRequiredDoubleAttribute(element, "maxValue");
    const std::string text = GetRequiredStringAttribute(element, "direction");
    start = ColorSettings::Read(element, "start");
    end = ColorSettings::Read(element, "end");
    bool found = false;
    // The match is exact, including case: "RightToLeft" stops at index 1 and becomes
    // BarDirection(1), while "righttoleft" is rejected below.
    for (int i = 0; i < 4 && !found; ++i) {
        if (text == kBarDirectionNames[i]) {
            direction = BarDirection(i);
            found = true;
        }
    }
    if (!found) throw KTException("Invalid bar direction string '" + text + "'");
    // Until a value is captured, the bar is drawn as if the input stood at the top of its range.
    storedValue = maxValue;
}

void Bar::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    SetFloatAttribute(document, element, "width", width);
    SetFloatAttribute(document, element, "height", height);
    SetDoubleAttribute(document, element, "minValue", minValue);
    SetDoubleAttribute(document, element, "maxValue", maxValue);
    SetStringAttribute(document, element, "direction", kBarDirectionNames[int(direction)]);
    if (start) start->Write(document, element, "start");
    if (end) end->Write(document, element, "end");
}

// The source must really be a Bar, as the cast is not checked. Colours are cloned because
// Configure changes them in place, and a shared object would carry one bar's opacity into the
// other. The gradient points are not copied, so the copy needs its own Configure.
void Bar::CopyFrom(const Component& source) {
    const auto& s = static_cast<const Bar&>(source);
    width = s.width;
    height = s.height;
    minValue = s.minValue;
    maxValue = s.maxValue;
    direction = s.direction;
    storedValue = s.storedValue;
    start = s.start ? s.start->Clone() : nullptr;
    end = s.end ? s.end->Clone() : nullptr;
    ComponentWithInputs::CopyFrom(source);
}

void Bar::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                    const std::string& language) {
    if (start) start->Configure(opacity);
    if (end) end->Configure(opacity);
    // The gradient spans the whole bar, not just the filled part, so a half-full bar shows only
    // the first half of the colour run. The points are relative to the bar's own corner, and the
    // start colour's point lies at the edge where filling begins. For LeftToRight and a width of
    // 75 it runs from -1 to 75.
    const float w = width, h = height;
    switch (direction) {
        case BarDirection::LeftToRight: gradientStart = {-1, 0}, gradientEnd = {w, 0}; break;
        case BarDirection::RightToLeft: gradientStart = {w, 0}, gradientEnd = {-1, 0}; break;
        case BarDirection::TopToBottom: gradientStart = {0, -1}, gradientEnd = {0, h}; break;
        case BarDirection::BottomToTop: gradientStart = {0, h}, gradientEnd = {0, -1}; break;
    }
    ComponentWithInputs::Configure(opacity, gaugeInputs, collections, language);
}

void Bar::CaptureValues(int64_t context, const CollectionList& collections) {
    storedValue = InputValue(0, collections);
    Component::CaptureValues(context, collections);
}

// Returns the filled part in the bar's own coordinates. Bars growing left or up move their origin
// so that the far edge stays put: with width 75 and a fraction of 0.4, RightToLeft gives x = 45
// and width 30, ending at 75. LeftToRight leaves the switch and uses the final return.
RectF Bar::FilledRect(double value) {
    const double f = GetRangeFraction(minValue, maxValue, value);
    const double w = width, h = height;
    switch (direction) {
        case BarDirection::RightToLeft: return RectF{float(w - w * f), 0, float(w * f), height};
        case BarDirection::TopToBottom: return RectF{0, 0, width, float(h * f)};
        case BarDirection::BottomToTop: return RectF{0, float(h - h * f), width, float(h * f)};
        case BarDirection::LeftToRight: break;
    }
    return RectF{0, 0, float(w * f), height};
}

void Bar::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
               bool useCapturedValues) {
    const double v = useCapturedValues || collections.empty() ? storedValue : InputValue(0, collections);
    const RectF r = FilledRect(v);
    const float dx = offsetX + X, dy = offsetY + Y;
    // The rectangle and the gradient points are both relative to the bar, so the drawing surface
    // is shifted instead of each coordinate. The shift has to be undone on the exception path too,
    // or whatever is drawn next on this surface would be displaced.
    graphics->TranslateTransform(dx, dy);
    try {
        graphics->FillRectangle(CreateLinearGradientBrush(gradientStart, gradientEnd,
                                                          start ? start->DrawingColor() : Color{},
                                                          end ? end->DrawingColor() : Color{}),
                                r.X, r.Y, r.Width, r.Height);
    } catch (...) {
        graphics->TranslateTransform(-dx, -dy);
        throw;
    }
    graphics->TranslateTransform(-dx, -dy);
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void Bar::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    width = 75;
    height = 25;
    minValue = 0;
    maxValue = 100;
    direction = BarDirection::LeftToRight;
    start = ColorSettings::FromColor(Color{255, 255, 0, 0});
    end = ColorSettings::FromColor(Color{255, 0, 0, 255});
    storedValue = maxValue;
}

// Digit

Digit::Digit() : imageFiles(10), digitBitmaps(10) {}

std::string Digit::GetTypeName() const { return CatalogueTypeName(kDigit); }
std::string Digit::GetElementName() const { return kDigit; }
std::string Digit::GetDescription() const { return CatalogueDescription(kDigit); }
ComponentPtr Digit::CreateInstance() const { return std::make_shared<Digit>(); }
const std::vector<std::string>& Digit::GetInputNames() const { return ValueInputNames(); }

// A missing valueType means Number, but an unknown one is an error. Width and height default to
// -1, which marks them as not given, and all ten attributes src0 to src9 are required.
void Digit::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    transparency = GetRequiredFloatAttribute(element, "transparency");
    const std::string type = GetOptionalStringAttribute(element, "valueType", "Number");
    divisor = GetRequiredDoubleAttribute(element, "divisor");
    width = GetOptionalFloatAttribute(element, "width", -1);
    height = GetOptionalFloatAttribute(element, "height", -1);
    bool found = false;
    for (int i = 0; i < 3 && !found; ++i) {
        if (type == kDigitTypeNames[i]) {
            valueType = DigitValueType(i);
            found = true;
        }
    }
    if (!found) throw KTException("Invalid Digit value type string '" + type + "'");
    imageFiles.assign(10, std::string());
    for (int n = 0; n < 10; ++n) imageFiles[size_t(n)] = GetRequiredStringAttribute(element, "src" + std::to_string(n));
}

void Digit::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    SetFloatAttribute(document, element, "transparency", transparency);
    SetStringAttribute(document, element, "valueType", kDigitTypeNames[int(valueType)]);
    SetDoubleAttribute(document, element, "divisor", divisor);
    SetFloatAttribute(document, element, "width", width);
    SetFloatAttribute(document, element, "height", height);
    for (int n = 0; n < 10; ++n)
        SetStringAttribute(document, element, "src" + std::to_string(n), imageFiles[size_t(n)]);
}

// The bitmaps are dropped, not shared, so IsComplete is false for the copy until Configure has
// loaded its own pictures.
void Digit::CopyFrom(const Component& source) {
    const auto& s = static_cast<const Digit&>(source);
    transparency = s.transparency;
    valueType = s.valueType;
    divisor = s.divisor;
    width = s.width;
    height = s.height;
    storedValue = s.storedValue;
    imageFiles = s.imageFiles;
    digitBitmaps.assign(10, nullptr);
    ComponentWithInputs::CopyFrom(source);
}

// Loads the ten pictures and scales each once to the component's size, so Draw only has to paint a
// finished bitmap. A digit without a file name or picture stays null.
void Digit::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                      const std::string& language) {
    digitBitmaps.assign(10, nullptr);
    digitImageAttributes.reset();
    const std::string folder = GetGaugeDirectory();
    for (size_t n = 0; n < 10; ++n) {
        if (imageFiles[n].empty()) continue;
        // Anything that throws in this digit's step (memory running out
        // included) leaves its bitmap empty and goes on with the next one.
        try {
            ImagePtr picture;
            LoadImage(picture, folder, imageFiles[n]);
            if (!picture) continue;
            ImagePtr bitmap = CreateBitmap(int(std::ceil(width)), int(std::ceil(height)), 0);
            if (!bitmap) {
                LogMessage("Error creating Bitmap.");
                return;
            }
            bitmap->SetResolution(96, 96);
            CreateGraphics(bitmap)->DrawImage(picture, 0, 0, width, height, CreateImageAttributes(1));
            digitBitmaps[n] = bitmap;
        } catch (...) {
            digitBitmaps[n].reset();
        }
    }
    bool all = true;
    for (const ImagePtr& b : digitBitmaps) all = all && b;
    // digitImageAttributes doubles as the ready flag: Draw paints nothing while it is null, so one
    // absent picture hides the digit altogether. Opacity is kept here and applied at drawing time.
    if (all) {
        digitImageAttributes = CreateOpacityAttributes(opacity * transparency);
    } else {
        // With an incomplete set, a size still marked as not given becomes 25 by 50.
        if (width < 0) width = 25;
        if (height < 0) height = 50;
    }
    ComponentWithInputs::Configure(opacity, gaugeInputs, collections, language);
}

void Digit::CaptureValues(int64_t context, const CollectionList& collections) {
    storedValue = InputValue(0, collections);
    Component::CaptureValues(context, collections);
}

// Picks the decimal place selected by the divisor. As a Number, 347 with divisor 10 gives 34.7,
// cut to 34, so digit 4. For 754 seconds, Minutes gives 12 and Seconds gives 34; with divisor 10
// these show 1 and 3.
int Digit::DigitIndex(double v) const {
    if (valueType == DigitValueType::Minutes)
        v = std::floor(v / 60);
    else if (valueType == DigitValueType::Seconds)
        v = v - std::floor(v / 60) * 60;
    const double q = v / divisor;
    // Every quotient gives one of the ten pictures: NaN and infinite ones (a
    // divisor of 0) show 0, negative and huge ones the digit of their magnitude.
    if (!std::isfinite(q)) return 0;
    // The remainder is taken as a double before the conversion, because a huge quotient would not
    // fit in an int.
    return int(std::fmod(std::trunc(std::fabs(q)), 10.0));
}

void Digit::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                 bool useCapturedValues) {
    if (digitImageAttributes) {
        const double v = useCapturedValues || collections.empty() ? storedValue : InputValue(0, collections);
        const int index = DigitIndex(v);
        if (digitBitmaps[size_t(index)])
            graphics->DrawImage(digitBitmaps[size_t(index)], offsetX + X, offsetY + Y, width, height,
                                digitImageAttributes);
    }
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void Digit::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    transparency = 1;
    valueType = DigitValueType::Number;
    storedValue = 0;
    divisor = 1;
    digitBitmaps.assign(10, nullptr);
    imageFiles.assign(10, std::string());
}

// Relies on Configure having filled the bitmaps; before that it reports false even if all file
// names are set.
bool Digit::IsComplete() const {
    if (!HasAllInputSources()) return false;
    for (const ImagePtr& b : digitBitmaps)
        if (!b) return false;
    return true;
}

}  // namespace Kinetrax
