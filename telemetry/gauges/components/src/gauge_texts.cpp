/*
 * Implements two gauge components that draw text in a box: one shows a fixed, optionally
 * translated string, the other formats a live or captured input value as a number, angle, running
 * time, clock time or date. Both load their settings, then need Configure to build the font, copy
 * the box size and, for the dynamic one, choose the format and bind the input. Drawing reads that
 * prepared state and skips the text while there is no font. The dynamic component's display type
 * is a name in the XML but a list position while formatting, so several tables here share one
 * order.
 */
#include "telemetry/gauges/components/gauge_texts.h"

#include <pugixml.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

#include "sdk-core/platform/text_utils.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/date_time.h"
#include "telemetry/data/helper.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/localization_manager.h"

namespace Kinetrax {

namespace {

constexpr char kStaticElement[] = "Text";
constexpr char kDynamicElement[] = "DynamicText";
const char kDegreeSign[] = "\xC2\xB0";

// These values are positions in DisplayTypes(). From kFirstDateType on the entries are clock times
// and dates, which are formatted from a DateTime instead of the number.
enum DisplayIndex {
    kInteger = 0,
    kDecimal = 1,
    kDegreesMinutes = 2,
    kDegrees = 3,
    kRunningTime = 4,
    kFirstDateType = 5,
};

std::shared_ptr<GaugeTextSettings> defaultTextSettings() {
    auto settings = std::make_shared<GaugeTextSettings>();
    settings->SetValues(true, 50, 25, "Arial", 12, false, Horizontal, TextAlignment::Left, TextVerticalAlignment::Top,
                        255, 255, 255, 255);
    return settings;
}

// Draws nothing when there are no settings or no font has been built yet. The brush and format are
// made anew on each call, so a colour or alignment change shows without another Configure.
void drawTextInBox(const GraphicsPtr& graphics, const std::string& text, const GaugeTextSettings* settings, float x,
                   float y) {
    if (!settings || !settings->GetFont()) return;
    graphics->DrawString(text, settings->GetFont(), settings->CreateBrush(),
                         RectF{x, y, settings->fontRectWidth, settings->fontRectHeight},
                         settings->CreateStringFormat());
}

// Truncation toward zero, held to the 32-bit range (NaN gives 0).
long long saturatedInt(double v) {
    if (std::isnan(v)) return 0;
    // Out-of-range values are caught before the cast, which would be undefined for infinity. So
    // 3e9 gives 2147483647, while -2.9 gives -2.
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return (long long)std::trunc(v);
}

// Decides which types obey restrictRange; the two degree types and the dates ignore the limits.
bool isNumeric(int index) { return index == kInteger || index == kDecimal || index == kRunningTime; }
// Decides which types can show a leading plus. Integer, decimal and degrees with minutes fall
// under the first comparison; plain degrees do not qualify.
bool carriesSign(int index) { return index <= kDegreesMinutes || index == kRunningTime; }

// How many fraction digits the time types show after the seconds.
int fractionDigits(int index) {
    // The cases are positions in DisplayTypes(): 8 to 10 are the 24-hour times with a fraction, 12
    // to 14 the "tt" ones. Inserting a type before them means renumbering here.
    switch (index) {
    case 8:
    case 12: return 1;
    case 9:
    case 13: return 2;
    case 10:
    case 14: return 3;
    default: return 0;
    }
}

}  // namespace

// StaticGaugeText

std::string StaticGaugeText::GetTypeName() const { return CatalogueTypeName(kStaticElement); }
std::string StaticGaugeText::GetElementName() const { return kStaticElement; }
std::string StaticGaugeText::GetDescription() const { return CatalogueDescription(kStaticElement); }
ComponentPtr StaticGaugeText::CreateInstance() const { return std::make_shared<StaticGaugeText>(); }

void StaticGaugeText::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    Component::LoadFromXml(gaugeFolder, element);
    const pugi::xpath_node e(element);
    text = GetRequiredStringAttribute(e, "text");
    localizationKey = GetOptionalStringAttribute(e, "localizationKey", "");
    textSettings = std::make_shared<GaugeTextSettings>(element, true);
    // Trimmed here so that the empty checks in Configure and SaveToXml work on the trimmed key.
    localizationKey = StringHelper::Trim(localizationKey);
    // Shows the source text until Configure looks up a translation.
    m_display = text;
}

void StaticGaugeText::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document,
                                pugi::xml_node& element) {
    Component::SaveToXml(gaugeFolder, document, element);
    SetStringAttribute(document, element, "text", text);
    if (!localizationKey.empty()) SetStringAttribute(document, element, "localizationKey", localizationKey);
    if (textSettings) textSettings->SaveToXml(document, element, "");
}

void StaticGaugeText::CopyFrom(const Component& source) {
    // The cast is unchecked, so source must really be a StaticGaugeText.
    const auto& s = static_cast<const StaticGaugeText&>(source);
    text = s.text;
    localizationKey = s.localizationKey;
    m_display = s.m_display;
    // Cloned so that scaling or configuring the copy leaves the source alone. The clone carries no
    // built font and needs Configure before drawing.
    textSettings = s.textSettings ? s.textSettings->Clone() : nullptr;
    Component::CopyFrom(source);
}

void StaticGaugeText::Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                                const std::string& language) {
    // The translation goes to m_display and text keeps the source text, on
    // purpose: replacing text would make a later language fall back to the
    // first translation, and SaveToXml would write that translation.
    m_display = localizationKey.empty()
                    ? text
                    : LocalizationManager::GetInstance().GetLocalizedString(language, localizationKey, text);
    if (textSettings) {
        textSettings->Configure(opacity, language);
        // The component takes its size from the text box, so a width or height set elsewhere is
        // replaced here whenever there are text settings.
        width = textSettings->fontRectWidth;
        height = textSettings->fontRectHeight;
    }
    Component::Configure(opacity, inputs, collections, language);
}

void StaticGaugeText::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY,
                           const CollectionList& collections, bool useCapturedValues) {
    drawTextInBox(graphics, m_display, textSettings.get(), offsetX + X, offsetY + Y);
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void StaticGaugeText::SetDefaults() {
    Component::SetDefaults();
    text = "text";
    m_display = text;
    textSettings = defaultTextSettings();
}

// Scales the box and font size as well as the component. The font already built keeps its size
// until Configure runs again.
void StaticGaugeText::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    if (textSettings) textSettings->Scale(xScale, yScale, sizeScale);
}

// DynamicGaugeText

const std::vector<std::string>& DynamicGaugeText::DisplayTypes() {
    // The order is shared with DisplayIndex, fractionDigits() and the date formats in Configure,
    // so an entry can't be moved or inserted on its own. The strings are also the values stored in
    // displayType; a renamed one is no longer found and is shown as a decimal.
    static const std::vector<std::string> types = {
        "Integer",
        "Decimal",
        "Degrees, Minutes, Seconds",
        "Degrees",
        "Running Time",
        "Time: Short",
        "Time: Long",
        "Time: HH:mm:ss",
        "Time: HH:mm:ss.f",
        "Time: HH:mm:ss.ff",
        "Time: HH:mm:ss.fff",
        "Time: hh:mm:ss tt",
        "Time: hh:mm:ss.f tt",
        "Time: hh:mm:ss.ff tt",
        "Time: hh:mm:ss.fff tt",
        "Date: Short",
        "Date: Long",
        "Date: yyyy/MM/dd",
        "Date: MM/dd/yyyy",
        "Date: dd/MM/yyyy",
    };
    return types;
}

std::string DynamicGaugeText::GetTypeName() const { return CatalogueTypeName(kDynamicElement); }
std::string DynamicGaugeText::GetElementName() const { return kDynamicElement; }
std::string DynamicGaugeText::GetDescription() const { return CatalogueDescription(kDynamicElement); }
ComponentPtr DynamicGaugeText::CreateInstance() const { return std::make_shared<DynamicGaugeText>(); }

const std::vector<std::string>& DynamicGaugeText::GetInputNames() const { return ValueInputNames(); }

void DynamicGaugeText::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    const pugi::xpath_node e(element);
    displayType = GetOptionalStringAttribute(e, "displayType", "Decimal");
    // "Time" is accepted as another spelling of "Running Time". The next save writes the long
    // form.
    if (displayType == "Time") displayType = "Running Time";
    // An element without this attribute gets 3 digits, whereas SetDefaults gives a new component
    // 2.
    decimalPrecision = GetOptionalIntAttribute(e, "decimalPrecision", 3);
    showZove = GetOptionalBoolAttribute(e, "showZove", false);
    restrictRange = GetOptionalBoolAttribute(e, "restrictRange", false);
    restrictedMinValue = GetOptionalDoubleAttribute(e, "restrictedMinValue", -3.4028234663852886e38);
    restrictedMaxValue = GetOptionalDoubleAttribute(e, "restrictedMaxValue", 3.4028234663852886e38);
    convertFromGMT = GetOptionalBoolAttribute(e, "convertFromGMT", true);
    textSettings = std::make_shared<GaugeTextSettings>(element, true);
}

void DynamicGaugeText::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document,
                                 pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    SetStringAttribute(document, element, "displayType", displayType);
    SetIntAttribute(document, element, "decimalPrecision", decimalPrecision);
    SetBoolAttribute(document, element, "showZove", showZove);
    SetBoolAttribute(document, element, "restrictRange", restrictRange);
    SetDoubleAttribute(document, element, "restrictedMinValue", restrictedMinValue);
    SetDoubleAttribute(document, element, "restrictedMaxValue", restrictedMaxValue);
    SetBoolAttribute(document, element, "convertFromGMT", convertFromGMT);
    if (textSettings) textSettings->SaveToXml(document, element, "");
}

void DynamicGaugeText::CopyFrom(const Component& source) {
    // As in the static component, the cast is unchecked and source must be a DynamicGaugeText.
    const auto& s = static_cast<const DynamicGaugeText&>(source);
    displayType = s.displayType;
    decimalPrecision = s.decimalPrecision;
    showZove = s.showZove;
    restrictRange = s.restrictRange;
    restrictedMinValue = s.restrictedMinValue;
    restrictedMaxValue = s.restrictedMaxValue;
    convertFromGMT = s.convertFromGMT;
    textSettings = s.textSettings ? s.textSettings->Clone() : nullptr;
    // The captured value travels with the copy, so the copy can show the same reading without any
    // collections.
    capturedValue = s.capturedValue;
    ComponentWithInputs::CopyFrom(source);
}

void DynamicGaugeText::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                                 const std::string& language) {
    if (textSettings) {
        textSettings->Configure(opacity, language);
        width = textSettings->fontRectWidth;
        height = textSettings->fontRectHeight;
    }
    const std::vector<std::string>& types = DisplayTypes();
    const auto found = std::find(types.begin(), types.end(), displayType);
    // An unknown name falls back to decimal. displayType itself is left alone, so saving writes
    // the unknown name back unchanged.
    displayTypeIndex = found == types.end() ? kDecimal : int(found - types.begin());
    // A negative precision would make no printf format.
    const int p = std::max(decimalPrecision, 0);
    const std::string digits = std::to_string(p);
    // One strftime-style pattern for each display type from kFirstDateType on, in the same order:
    // index 5 uses the first entry and index 19 the last. Patterns stop at whole seconds;
    // FormatValue appends the fraction.
    static const char* const kDateFormats[] = {
        "%I:%M %p", "%I:%M:%S %p", "%H:%M:%S", "%H:%M:%S", "%H:%M:%S", "%H:%M:%S", "%I:%M:%S %p", "%I:%M:%S",
        "%I:%M:%S", "%I:%M:%S", "%m/%d/%Y", "%A, %B %d, %Y", "%Y/%m/%d", "%m/%d/%Y", "%d/%m/%Y"};
    // The field width is two digits, the point and p decimals, p + 3 in all. With p = 2 the format
    // is "%05.2f" and 5 seconds print as "05.00"; with p = 0 they print as "05". The sum is done
    // in long long so that a huge precision can't overflow int.
    if (displayTypeIndex == kRunningTime)
        valueFormat = p > 0 ? "%0" + std::to_string(static_cast<long long>(p) + 3) + "." + digits + "f" : "%02.0f";
    else if (displayTypeIndex >= kFirstDateType)
        valueFormat = kDateFormats[displayTypeIndex - kFirstDateType];
    else if (displayTypeIndex != kInteger)
        valueFormat = "%." + digits + "f";
    // Must come before the value is read, as it ties the component's inputs to the gauge's inputs
    // and collections.
    BindInputs(gaugeInputs, collections);
    Component::Configure(opacity, gaugeInputs, collections, language);
}

void DynamicGaugeText::CaptureValues(int64_t context, const CollectionList& collections) {
    // Stored as text; CurrentText parses it back when it is asked for captured values or has no
    // collections.
    capturedValue = doubleToString(InputValue(0, collections));
    ComponentWithInputs::CaptureValues(context, collections);
}

// Relies on displayTypeIndex and valueFormat as Configure set them, and the two must belong
// together: the format is handed to printf-style or date formatting according to the index.
std::string DynamicGaugeText::FormatValue(double v, const DateTime& when) const {
    const int index = displayTypeIndex;
    const int p = std::max(decimalPrecision, 0);
    // Limiting comes before the sign is chosen, so the plus depends on the value shown. With
    // limits 0 and 100, an input of 120 reads as 100.
    if (isNumeric(index) && restrictRange) {
        if (v < restrictedMinValue)
            v = restrictedMinValue;
        else if (v > restrictedMaxValue)
            v = restrictedMaxValue;
    }
    std::string s = carriesSign(index) && showZove && v >= 0 ? "+" : "";
    switch (index) {
    // Truncates instead of rounding: 7.9 reads as 7.
    case kInteger: return s + intToString(int32_t(saturatedInt(v)));
    case kDecimal: return s + StringHelper::Format(valueFormat.c_str(), v);
    case kDegreesMinutes: {
        // Minutes come from the fraction of the magnitude, so they are never negative: 12.75
        // leaves 0.75, times 60 is 45, giving 12 degrees 45 minutes. Whole degrees below zero
        // bring their own minus from the signed value.
        const double magnitude = std::fabs(v);
        const long long minutes = saturatedInt((magnitude - std::trunc(magnitude)) * 60);
        // Between -1 and 0 the degrees are 0 and carry no sign of their own,
        // so the minus goes in front on purpose: without it -0.5 would read
        // as the positive 0° 30'.
        if (v < 0 && v > -1) s = "-";
        return s + std::to_string(saturatedInt(v)) + kDegreeSign + " " + std::to_string(minutes) + "' ";
    }
    case kDegrees: return StringHelper::Format(valueFormat.c_str(), v) + kDegreeSign;
    case kRunningTime: {
        // The sign is set aside and the magnitude split, so the minus appears once: -75 with
        // precision 0 reads as "-1:15".
        if (v < 0) {
            s = "-";
            v = -v;
        }
        // Rounded first, on purpose, so that a seconds field of 60 carries into
        // the minutes: formatted on their own, 59.999 s would read 0:60.00.
        const double scale = std::pow(10.0, p);
        // With a very large precision the product is not finite, and the value is then used
        // unrounded. Normally 83.456 at precision 2 becomes 83.46, which splits into 1 minute and
        // 23.46 seconds.
        const double rounded = std::isfinite(v * scale) ? std::round(v * scale) / scale : v;
        long long minutes = saturatedInt(rounded / 60);
        // The subtraction can come out a hair below zero in floating point; the lower bound stops
        // that from printing as a negative seconds field.
        double seconds = std::max(0.0, rounded - double(minutes) * 60);
        std::string secondsText = StringHelper::Format(valueFormat.c_str(), seconds);
        // Catches seconds that still print as 60, for instance when the rounding above was
        // skipped. At the saturated minute count the remainder can be huge and also begin with
        // "60", so no carry is made there.
        if (secondsText.compare(0, 2, "60") == 0 && minutes < INT_MAX) {
            ++minutes;
            secondsText = StringHelper::Format(valueFormat.c_str(), 0.0);
        }
        return s + std::to_string(minutes) + ":" + secondsText;
    }
    default: break;
    }
    std::string out = when.ToString(valueFormat);
    // Padded to three digits and then cut, not rounded: 456 ms with two digits gives ".45", and 7
    // ms with three gives ".007".
    if (const int n = fractionDigits(index)) {
        char millis[8];
        std::snprintf(millis, sizeof millis, "%03d", when.getMillisecond());
        out += "." + std::string(millis, size_t(n));
    }
    return out;
}

std::string DynamicGaugeText::CurrentText(const CollectionList& collections, bool useCapturedValues) const {
    double v = 0;
    // Without collections there is nothing live to read, so the captured text is used even if the
    // caller asked for live values.
    if (collections.empty() || useCapturedValues)
        Helper::TryParse(capturedValue, v);
    else
        v = InputValue(0, collections);
    // Fixed date shown when there is no collection or it has no current date and time.
    DateTime when(2000, 1, 31);
    if (displayTypeIndex >= kFirstDateType && !collections.empty())
        if (const std::shared_ptr<TelemetryCollection> collection = GetFirstInputCollection(collections))
            if (const std::shared_ptr<DateTime> now = collection->GetCurrentDateTime(convertFromGMT)) when = *now;
    return FormatValue(v, when);
}

void DynamicGaugeText::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY,
                            const CollectionList& collections, bool useCapturedValues) {
    drawTextInBox(graphics, CurrentText(collections, useCapturedValues), textSettings.get(), offsetX + X,
                  offsetY + Y);
    ComponentWithInputs::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void DynamicGaugeText::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    displayType = "Decimal";
    decimalPrecision = 2;
    showZove = false;
    restrictRange = false;
    restrictedMinValue = -3.4028234663852886e38;
    restrictedMaxValue = 3.4028234663852886e38;
    convertFromGMT = true;
    capturedValue = "Text";
    textSettings = defaultTextSettings();
}

void DynamicGaugeText::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    ComponentWithInputs::SetBounds(bounds, xScale, yScale, sizeScale);
    if (textSettings) textSettings->Scale(xScale, yScale, sizeScale);
}

}  // namespace Kinetrax
