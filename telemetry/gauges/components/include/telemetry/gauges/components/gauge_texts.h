#pragma once
// The two text components: a fixed, optionally translated label, and the
// current value of one input in one of twenty display forms (numbers,
// degrees, a running time, times of day and dates).
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/components/component_with_inputs.h"
#include "telemetry/gauges/components/gauge_text_settings.h"

namespace Kinetrax {

class DateTime;

class StaticGaugeText : public Component {
public:
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    // Writes the source text, never a translation.
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    // Looks the text up for the language (the source text when there is none).
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    // What Draw writes: the translation for the configured language.
    const std::string& DisplayText() const { return m_display; }

    std::string text;
    std::string localizationKey;
    std::shared_ptr<GaugeTextSettings> textSettings;

private:
    std::string m_display;
};

class DynamicGaugeText : public ComponentWithInputs {
public:
    // The display types in table order; an unknown name counts as "Decimal".
    static const std::vector<std::string>& DisplayTypes();

    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void CaptureValues(int64_t context, const CollectionList& collections) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    const std::vector<std::string>& GetInputNames() const override;

    // The text Draw shows for a value, or for an instant with the time and
    // date types (the configured display type; a negative precision taken as 0).
    std::string FormatValue(double value, const DateTime& when) const;
    // The text Draw would show now.
    std::string CurrentText(const CollectionList& collections, bool useCapturedValues) const;

    std::shared_ptr<GaugeTextSettings> textSettings;
    std::string displayType = "Decimal";
    int decimalPrecision = -1;
    bool showZove = false;
    bool restrictRange = false;
    double restrictedMinValue = -3.4028234663852886e38;
    double restrictedMaxValue = 3.4028234663852886e38;
    bool convertFromGMT = true;
    std::string capturedValue = "Text";
    int displayTypeIndex = 0;
    std::string valueFormat;
};

}  // namespace Kinetrax
